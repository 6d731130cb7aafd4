#pragma once
// A spring lever with detents: the wheel moves it a detent at a time, and a 60 Hz spring
// (stiffness 260, damping 22, velocity first) carries the drawn position to the detent. The
// subclass adds press, drag, release, painting and the mapping between positions and y.
// Message thread.
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace veldra::face
{
class DetentLever : public juce::Component, public juce::Timer
{
public:
    explicit DetentLever (int detents);

    std::function<void (int)> onDetent;
    std::function<void()> onGrab;      // a press takes the lever; onRelease lets it go
    std::function<void()> onRelease;
    std::function<void (float)> onMove;
    int detents;
    int detent = 0;
    bool dragging = false;
    float grabOffset = 0.0f;
    float position = 0.0f, target = 0.0f, velocity = 0.0f;
    float stiffness = 260.0f, damping = 22.0f;

    virtual float detentY (float position) = 0;
    virtual float positionAt (float y) = 0;

    void timerCallback() override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
};
} // namespace veldra::face
