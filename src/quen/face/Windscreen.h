#pragma once
// The windscreen as the product editor holds it: the scene view behind the dashboard glass. This
// one holds the scene driver and has the members the editor uses, but paints black glass and
// draws no frame; the scene view itself replaces it.
#include "quen/QuenDrive.h"
#include "worlds/Ear.h"

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <functional>


namespace veldra::corlen
{
class Windscreen : public juce::Component
{
public:
    explicit Windscreen (std::unique_ptr<Drive> d) : sceneDrive (std::move (d)) { setOpaque (true); }

    std::unique_ptr<Drive> sceneDrive;
    std::atomic<int> gear { 1 };
    std::atomic<bool> live { false }, parked { false };
    bool attached = false, glFailed = false;
    int mode = 0;        // 0 the GL world, 1 the 1993 landscape, 2 the still
    int fpsCap = 60;
    juce::String where { "a windscreen of no amp" };
    std::function<worlds::Ear::Heard()> heard;
    std::function<bool()> playing;
    std::function<double()> tempo;

    quen::QuenDrive* drive() const noexcept { return dynamic_cast<quen::QuenDrive*> (sceneDrive.get()); }
    int gearCount() const noexcept { return sceneDrive != nullptr ? sceneDrive->gearCount() : 1; }
    void setMode (int m) { mode = juce::jlimit (0, 2, m); repaint(); }
    void useSharedContext (juce::OpenGLContext&)
    {
        attached = false;
        live.exchange (false);
        setOpaque (false);
    }
    void newOpenGLContextCreated() {}
    void drawFrame (juce::Rectangle<int>, int, int) {}
    void releaseGl()
    {
        if (sceneDrive != nullptr)
            sceneDrive->releaseGl();
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
};
} // namespace veldra::corlen
