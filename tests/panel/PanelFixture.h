/*
 * Builds mouse and wheel events by hand and reads single pixels, so that tests can call a
 * component's handlers directly and probe what it drew. The helpers keep no state; pressAt() goes
 * through mouseAt() with the press position equal to the current one, a press that has not moved.
 */
#pragma once
// Helpers of the editor-kit tests: synthetic mouse events and pixel probes.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace quen::test
{
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> at, juce::Point<float> pressAt,
                                 juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier, int clicks = 1)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    // The last argument says the mouse was not dragged, so a drag shows only as the distance
    // between at and pressAt.
    return juce::MouseEvent (source, at, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, juce::Time::getCurrentTime(), pressAt,
                             juce::Time::getCurrentTime(), clicks, false);
}

inline juce::MouseEvent pressAt (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    return mouseAt (c, at, at, mods);
}

inline juce::MouseWheelDetails wheel (float dy, bool reversed = false)
{
    juce::MouseWheelDetails w {};
    w.deltaX = 0.0f;
    w.deltaY = dy;
    w.isReversed = reversed;
    w.isSmooth = false;
    w.isInertial = false;
    return w;
}

// An ARGB image of one colour (premultiplied from the given ARGB).
inline juce::Image filled (int w, int h, juce::Colour c)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    image.clear (image.getBounds(), c);
    return image;
}

inline juce::Colour pixel (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y); }
} // namespace quen::test
