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

    // The look of every menu the system's seam shows, its sub-menus included: one text size
    // (menuTextHeight, the framework's own at the desktop's scale) whatever the component it
    // opens from, so a menu of a control on a face scaled into a small window reads as large as
    // one opened at the mouse, and one on a large window no larger.
    static constexpr float menuTextHeight = 17.0f;
    static juce::LookAndFeel& look();
};
} // namespace veldra::face
