/*
 * Moves a lever one detent per wheel event, while a 60 Hz timer springs the drawn position towards
 * the target and stops once springStep() returns true.
 */
#include "panel/kit/DetentLever.h"

#include "panel/kit/Spring.h"

namespace veldra::face
{
DetentLever::DetentLever (int n) : detents (n) {}

void DetentLever::timerCallback()
{
    if (springStep (position, velocity, target, stiffness, damping, 1.0f / 60.0f))
        stopTimer();
    repaint();
    if (onMove)
        onMove (position);
}

void DetentLever::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    if (wheel.deltaY == 0.0f || std::isnan (wheel.deltaY))
        return;
    const float delta = wheel.isReversed ? -wheel.deltaY : wheel.deltaY;
    // Scrolling up (positive deltaY) lowers the detent: with 4 detents, up from 2 gives 1, and
    // down from 3 stays at 3 without calling onDetent.
    const int step = delta < 0.0f ? 1 : -1;
    const int old = detent;
    detent = juce::jlimit (0, std::max (0, detents - 1), detent + step);
    target = (float) detent;
    startTimerHz (60);
    if (detent != old && onDetent)
        onDetent (detent);
}
} // namespace veldra::face
