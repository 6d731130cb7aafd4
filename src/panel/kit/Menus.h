#pragma once
// Popup menus, shown asynchronously; `done` receives the chosen item id (0: dismissed).
// Message thread.
#include "panel/kit/Seam.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace veldra::face
{
class Menus : public Seam<Menus>
{
public:
    virtual ~Menus() = default;
    virtual void show (juce::PopupMenu menu, juce::Component* target, std::function<void (int)> done) = 0;
    static Menus& system();
};
} // namespace veldra::face
