#include "../../worlds/FakeDrive.h"
#include "panel/windscreen/GpuLog.h"
#include "panel/windscreen/Windscreen.h"

#include <gtest/gtest.h>

using namespace veldra::corlen;
using fakes::FakeDrive;

namespace
{
struct Screen
{
    FakeDrive* fake = new FakeDrive();
    Windscreen view { std::unique_ptr<Drive> (fake) };
    double now = 50.0;

    Screen (int w = 200, int h = 60)
    {
        view.clock = [this] { return now; };
        view.daySeconds = [] { return 3600.0; };
        view.setSize (w, h);
    }

    juce::Image painted()
    {
        juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
        image.clear (image.getBounds(), juce::Colours::red);
        juce::Graphics g (image);
        view.paint (g);
        return image;
    }
};

std::vector<std::string> logged;
void capture (const std::string& who, const std::string&, const std::string& message) { logged.push_back (who + "|" + message); }
} // namespace

TEST (Windscreen, ClicksReachItOnlyThroughClearGlass)
{
    Screen s;
    s.fake->glass = true;
    EXPECT_TRUE (s.view.hitTest (10, 10));
    s.fake->glass = false; // the dashboard is opaque there: the click falls through
    EXPECT_FALSE (s.view.hitTest (10, 10));
    s.fake->glass = true;
    s.view.setInterceptsMouseClicks (false, false);
    EXPECT_FALSE (s.view.hitTest (10, 10));
}

TEST (Windscreen, ArrowKeysAreConsumed)
{
    Screen s;
    EXPECT_TRUE (s.view.keyPressed (juce::KeyPress (juce::KeyPress::leftKey)));
    EXPECT_TRUE (s.view.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_FALSE (s.view.keyPressed (juce::KeyPress ('a')));
}

TEST (Windscreen, SoftwareLandscapeAndStillPaintOverBlack)
{
    Screen s;
    s.view.setMode (1);
    ASSERT_TRUE (s.view.getLandscapeImage().isValid());
    EXPECT_EQ (s.view.getLandscapeImage().getHeight(), 60);
    EXPECT_TRUE (s.fake->calls.empty()); // the software view never touches the scene's GL side
    const auto image = s.painted();
    EXPECT_NE (image.getPixelAt (100, 30), juce::Colours::red);

    s.view.link.glFailed = true; // a still without GL is the software frame
    s.view.setMode (2);
    ASSERT_TRUE (s.view.getStillImage().isValid());
    EXPECT_EQ (s.view.getStillImage().getHeight(), 60);
}

// Off screen the caller composes the face over its own scene: the shared context's view paints
// nothing in the world (in a window, tests/quen/face/window/face_window_test.cpp).
TEST (Windscreen, SharedContextInTheWorldPaintsNothing)
{
    Screen s;
    juce::OpenGLContext shared;
    s.view.useSharedContext (shared);
    s.view.setMode (0);
    EXPECT_EQ (s.painted().getPixelAt (5, 5), juce::Colours::red);
    s.view.link.glFailed = true;
    s.view.link.stillReady = false;
    s.view.setMode (2);
    EXPECT_NE (s.painted().getPixelAt (5, 5), juce::Colours::red); // in the still mode it paints again
}

TEST (Windscreen, FailedGlFallsToTheLandscapeAtTheNextSecond)
{
    Screen s;
    s.view.setMode (0);
    s.view.link.glFailed = true;
    s.now += 0.5;
    s.view.pulseStep();
    EXPECT_EQ (s.view.getMode(), 0);
    s.now += 0.6;
    s.view.pulseStep();
    EXPECT_EQ (s.view.getMode(), 1);
    EXPECT_EQ (s.view.getChosenMode(), 0);
    EXPECT_EQ (s.view.pacing.status, "the GPU's shaders did not build");
    EXPECT_TRUE (s.view.getLandscapeImage().isValid());
}

TEST (Windscreen, ContextWithoutShadersLogsOneLineAndBuildsNothing)
{
    Screen s;
    s.view.where = "Quenmar Bass  windscreen";
    logged.clear();
    auto* before = veldra::face::gpuLogHook.exchange (&capture);
    s.view.newOpenGLContextCreated(); // no current context on this thread
    veldra::face::gpuLogHook.store (before);
    EXPECT_EQ (logged, std::vector<std::string> { "Quenmar Bass  windscreen|Fake: this GL runs no shaders" });
    EXPECT_TRUE (s.fake->calls.empty());
    EXPECT_TRUE (s.view.link.glFailed.load());
}

TEST (Windscreen, FirstFrameAfterAFailureIsInvalidAndTouchesNothing)
{
    struct Case { bool failed; int w, h; };
    for (const Case c : { Case { true, 64, 32 }, Case { false, 64, 32 }, Case { false, 0, 32 } })
    {
        Screen s;
        s.view.link.glFailed = c.failed;
        auto* fresh = new FakeDrive();
        int calls = 0;
        bool valid = true;
        std::unique_ptr<Drive> owned (fresh);
        s.view.firstFrame (std::move (owned), c.w, c.h, [&] (juce::Image i) { ++calls; valid = i.isValid(); });
        EXPECT_EQ (calls, 1); // the context is not attached either: handed back at once
        EXPECT_FALSE (valid);
    }
}

TEST (Windscreen, PixelsArriveBottomRowFirst)
{
    // 2 x 2: bottom row red, green; top row blue, white.
    const std::vector<std::uint8_t> px { 255, 0, 0, 9, 0, 255, 0, 9, 0, 0, 255, 9, 255, 255, 255, 9 };
    const auto image = Windscreen::imageFromPixels (px, 2, 2);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getPixelAt (0, 0).getARGB(), 0xff0000ffu);
    EXPECT_EQ (image.getPixelAt (1, 0).getARGB(), 0xffffffffu);
    EXPECT_EQ (image.getPixelAt (0, 1).getARGB(), 0xffff0000u);
    EXPECT_FALSE (Windscreen::imageFromPixels ({ 1, 2, 3 }, 2, 2).isValid());
    EXPECT_FALSE (Windscreen::imageFromPixels (px, 0, 2).isValid());
}

// The owner of a shared context is told when the scene needs it and when it may let it go: the
// 1993 view and a taken still need none, so the face then paints without GL.
TEST (Windscreen, SharedContextIsWantedOnlyWhileTheSceneDrawsThroughIt)
{
    Screen s;
    juce::OpenGLContext shared;
    s.view.useSharedContext (shared);
    std::vector<bool> told;
    s.view.onSharedGl = [&told] (bool wanted) { told.push_back (wanted); };

    s.view.setMode (1);
    EXPECT_TRUE (told.empty()); // never wanted yet: nothing to let go
    s.view.setMode (0);
    s.view.setMode (1);
    EXPECT_EQ (told, (std::vector<bool> { true, false }));

    told.clear();
    s.view.setMode (2); // a still is posed through the context, then it rests
    EXPECT_EQ (told, (std::vector<bool> { true }));
    s.view.link.stillReady = true;
    s.view.pulseStep();
    EXPECT_EQ (told, (std::vector<bool> { true, false }));

    told.clear();
    bool done = false; // a first frame wakes it for its job; here none runs, so it rests at once
    s.view.firstFrame (std::make_unique<FakeDrive>(), 32, 18, [&done] (juce::Image i) { done = ! i.isValid(); });
    EXPECT_TRUE (done);
    EXPECT_EQ (told, (std::vector<bool> { true, false }));
    EXPECT_FALSE (s.view.isSharedGlWanted());
}
