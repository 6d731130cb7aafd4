#include "panel/kit/Menus.h"

namespace veldra::face
{
namespace
{
class SystemMenus final : public Menus
{
public:
    void show (juce::PopupMenu menu, juce::Component* target, std::function<void (int)> done) override
    {
        auto options = juce::PopupMenu::Options();
        if (target != nullptr)
            options = options.withTargetComponent (target);
        menu.showMenuAsync (options, [done = std::move (done)] (int result) { if (done) done (result); });
    }
};
} // namespace

Menus& Menus::system()
{
    static SystemMenus menus;
    return menus;
}
} // namespace veldra::face
