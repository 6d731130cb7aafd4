#pragma once
// The input conventions the continuous widgets share: a new 0..1 position is clamped and counts
// only when it moves by at least 1e-6 (then the widget repaints and reports it once); hover
// repaints and reports; a double click or wheel step is one whole gesture; a popup click goes to
// the popup callback when there is one. Message thread.
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <functional>

namespace veldra::face::input
{
// A popup click: the right button, or the primary button with the control key (on every
// platform, not only where the framework counts it).
inline bool isPopupClick (const juce::ModifierKeys& mods) noexcept
{
    return mods.isPopupMenu() || (mods.isCtrlDown() && mods.isLeftButtonDown());
}

// True when the position was taken.
inline bool take (float& value, float position, juce::Component& widget, const std::function<void (float)>& onChange)
{
    if (std::isnan (position))
        return false;
    position = juce::jlimit (0.0f, 1.0f, position);
    if (std::abs (position - value) < 1e-6f)
        return false;
    value = position;
    widget.repaint();
    if (onChange)
        onChange (value);
    return true;
}

inline void hover (juce::Component& widget, const std::function<void (bool)>& onHover, bool inside)
{
    widget.repaint();
    if (onHover)
        onHover (inside);
}

template <typename Body>
void gesture (const std::function<void()>& onStart, Body&& body, const std::function<void()>& onEnd)
{
    if (onStart)
        onStart();
    body();
    if (onEnd)
        onEnd();
}

// A plate's or fader's press. Without travel it is ignored; a popup click with `onPopup` goes
// there and the press ends; any other press (a popup click without `onPopup` too) drags and
// starts the gesture. True when the press drives the widget; `pressed` records that.
inline bool beginPress (const juce::MouseEvent& e, float travel, bool& dragging, bool& pressed,
                        const std::function<void (const juce::MouseEvent&)>& onPopup, const std::function<void()>& onDragStart)
{
    pressed = false;
    if (travel <= 0.0f)
        return false;
    if (isPopupClick (e.mods) && onPopup)
    {
        dragging = false;
        onPopup (e);
        return false;
    }
    dragging = pressed = true;
    if (onDragStart)
        onDragStart();
    return true;
}
} // namespace veldra::face::input
