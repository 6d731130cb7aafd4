#include "panel/kit/Menus.h"

namespace veldra::face
{
namespace
{
// Deleted with the framework's other shutdown objects, after the last menu has gone.
class MenuLook final : public juce::LookAndFeel_V4, private juce::DeletedAtShutdown
{
public:
    ~MenuLook() override { clearSingletonInstance(); }
    juce::Font getPopupMenuFont() override { return juce::Font (Menus::menuTextHeight); }
    // The framework scales a menu by its target's transform: a face scaled down to fit the window
    // would shrink its menus' text with it.
    bool shouldPopupMenuScaleWithTargetComponent (const juce::PopupMenu::Options&) override { return false; }
    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (MenuLook)
};
JUCE_IMPLEMENT_SINGLETON (MenuLook)

class SystemMenus final : public Menus
{
public:
    void show (juce::PopupMenu menu, juce::Component* target, std::function<void (int)> done) override
    {
        auto options = juce::PopupMenu::Options();
        if (target != nullptr)
            options = options.withTargetComponent (target);
        menu.setLookAndFeel (&look());
        menu.showMenuAsync (options, [done = std::move (done)] (int result) { if (done) done (result); });
    }
};
} // namespace

juce::LookAndFeel& Menus::look() { return *MenuLook::getInstance(); }

Menus& Menus::system()
{
    static SystemMenus menus;
    return menus;
}
} // namespace veldra::face
