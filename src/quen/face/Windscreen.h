#pragma once
// The windscreen as the product editor holds it: the scene view behind the dashboard glass. This
// one has the members the editor uses and paints black glass; the scene view itself replaces it.
#include "worlds/Ear.h"

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <functional>

namespace veldra::quen
{
class QuenDrive;
}


namespace veldra::corlen
{
class Windscreen : public juce::Component
{
public:
    Windscreen() { setOpaque (true); }

    std::atomic<int> gear { 1 };
    std::atomic<bool> live { false }, parked { false };
    bool attached = false, glFailed = false;
    int mode = 0;        // 0 the GL world, 1 the 1993 landscape, 2 the still
    int fpsCap = 60;
    juce::String where { "a windscreen of no amp" };
    std::function<worlds::Ear::Heard()> heard;
    std::function<bool()> playing;
    std::function<double()> tempo;

    quen::QuenDrive* drive() const noexcept { return nullptr; }
    int gearCount() const noexcept { return 2; }
    void setMode (int m) { mode = juce::jlimit (0, 2, m); repaint(); }
    void useSharedContext (juce::OpenGLContext&)
    {
        attached = false;
        live.exchange (false);
        setOpaque (false);
    }
    void newOpenGLContextCreated() {}
    void drawFrame (juce::Rectangle<int>, int, int) {}
    void releaseGl() {}

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
};
} // namespace veldra::corlen
