#include "quen/face/HeadlessFace.h"

#include "quen/face/HeadlessFaceGl.h"
#include "quen/face/QuenEditor.h"

#include <algorithm>
#include <cmath>

namespace veldra::quen
{
namespace
{
constexpr double frameStep = 1.0 / 60.0;
}

HeadlessFace::HeadlessFace (QuenEditor& e, std::shared_ptr<HeadlessGl> context, const std::string& reason)
    : editor (e), gl (std::move (context)), why (reason)
{
    auto& w = *editor.windscreen;
    ownClock = w.clock;
    ownDay = w.daySeconds;
    // The shot's own time, and midnight's landscape seed so the same command draws the same land.
    w.clock = [this] { return now; };
    w.daySeconds = [] { return 0.0; };
    w.pacing.lastTick = w.pacing.lastSecond = now;

    if (gl != nullptr && headless::makeCurrent (*gl))
    {
        w.frames.glLookup = &headless::lookup;
        w.frames.glUser = nullptr;
        const std::string message = w.frames.contextStarted (true);
        running = message.empty();
        why = running ? headless::describe (*gl) : message;
    }
    else
    {
        why = "no OpenGL context" + (why.empty() ? std::string() : ": " + why);
        w.frames.contextStarted (false);
    }
}

HeadlessFace::~HeadlessFace()
{
    auto& w = *editor.windscreen;
    if (running && headless::makeCurrent (*gl))
        w.openGLContextClosing();
    w.frames.glLookup = nullptr;
    w.clock = ownClock;
    w.daySeconds = ownDay;
}

void HeadlessFace::setMode (int mode) { editor.windscreen->setMode (mode); }

void HeadlessFace::run (double seconds)
{
    auto& w = *editor.windscreen;
    if (! (seconds > 0))
        return;
    // Each view's scene is moved on as its 60 Hz frames would move it, without drawing them; the
    // one frame drawn then comes at no further time.
    const int gear = w.link.gear.load();
    const bool parked = w.link.parked.load();
    const float steer = w.link.steer();
    if (w.getMode() == 1)
    {
        for (double left = seconds; left > 1e-9; left -= frameStep)
            w.software.rover.advance (std::min (frameStep, left), gear, false, parked, steer);
        now += seconds;
        w.software.lastCpuTime = now;
        w.pulseStep(); // the paced frame: the landscape drawn where the rover now is
        return;
    }
    if (! running || ! headless::makeCurrent (*gl))
        return;
    // The GL clock stands still from the context's start, so the drawn frame adds no time.
    auto& d = *w.drive;
    d.setGear (gear);
    d.setParked (parked);
    d.setSteer (steer);
    d.setLit (w.frames.playing ? w.frames.playing() : false);
    for (double left = seconds; left > 1e-9; left -= frameStep)
        d.step (std::min (frameStep, left));
}

juce::Image HeadlessFace::shot (float scale)
{
    auto& w = *editor.windscreen;
    const int width = juce::roundToInt ((float) editor.getWidth() * scale);
    const int height = juce::roundToInt ((float) editor.getHeight() * scale);
    juce::Image scene;
    if (running && w.getMode() != 1 && width > 0 && height > 0 && headless::makeCurrent (*gl))
    {
        // As the editor's context renders: black, then the scene into the glass rectangle in
        // physical pixels with GL's origin at the bottom left.
        const auto canvas = headless::canvas (*gl, width, height);
        const auto r = (double) scale;
        const juce::Rectangle<int> area ((int) std::lround (editor.glRect[0].load() * r), (int) std::lround (editor.glRect[1].load() * r),
                                         (int) std::lround (editor.glRect[2].load() * r), (int) std::lround (editor.glRect[3].load() * r));
        w.frames.driveFrame (area.getX(), height - (area.getY() + area.getHeight()), area.getWidth(), area.getHeight(), canvas.framebuffer);
        if (w.getMode() == 0)
            scene = corlen::Windscreen::imageFromPixels (headless::read (*gl, canvas), width, height);
        // The pulse sees the live frame (the dashboard then leaves its glass to the scene) or
        // takes the posed still's pixels into the picture the windscreen paints.
        w.pulseStep();
    }
    auto face = editor.createComponentSnapshot (editor.getLocalBounds(), true, scale);
    if (! scene.isValid())
        return face;
    {
        juce::Graphics g (scene);
        g.drawImageAt (face, 0, 0);
    }
    return scene;
}
} // namespace veldra::quen
