/*
 * Drives the frame sequence with a fake drive that records the name of each call, so order and
 * omissions can be checked without a GPU. Inputs and requests enter through the link, one
 * driveFrame passes them to the drive in a fixed order, and results, counters and the state of a
 * still come back through the link. A hand-set clock decides the step length. The remaining tests
 * cover the start of a context, the one-off first frame with its own build and release, and the
 * steering arithmetic.
 */
#include "FakeDrive.h"
#include "worlds/FrameSequence.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace veldra::corlen;
using fakes::FakeDrive;

namespace
{
// Member order matters: frames is built from drive and link and must come after them. Its clock
// captures this, so a copied or moved Rig would go on reading the old object's time.
struct Rig
{
    FakeDrive drive;
    WindscreenLink link;
    double now = 10.0;
    FrameSequence frames { drive, link, [this] { return now; } };
};

const std::vector<std::string> inputsOrder { "setGear", "setParked", "setSteer", "setLit", "setTempo" };

// Builds the expected call list. The inputs come first so that the advance already sees this
// frame's values, sound is heard just before it, and pixels are read back last, once there is a
// drawn picture.
std::vector<std::string> orderFor (bool heard, const char* advance, bool readBack)
{
    auto order = inputsOrder;
    if (heard)
        order.push_back ("hear");
    for (const char* s : { advance, "showDashboard", "setLightStep", "draw", "showsDashboard", "frameMs", "sceneWidth", "sceneHeight" })
        order.emplace_back (s);
    if (readBack)
        order.emplace_back ("readPixels");
    return order;
}
} // namespace

TEST (WindscreenFrame, StepsAndPosesInTheirOrder)
{
    // The two flags are independent. Sound reaches the drive whenever it is playing, also in a
    // posed frame, while posing replaces the step, hides the dashboard and adds the read-back.
    struct Case { bool playing; bool posed; };
    for (const Case c : { Case { false, false }, Case { true, false }, Case { true, true }, Case { false, true } })
    {
        Rig r;
        r.frames.playing = [&] { return c.playing; };
        r.frames.heard = [] { return veldra::worlds::Ear::Heard { 0.5f, 1.0f }; };
        r.link.gear = 2;
        r.link.foot = 1;
        r.link.renderScale = 0.75f;
        r.link.stillRequested = c.posed;
        r.frames.driveFrame (0, 0, 320, 200, 0);
        EXPECT_EQ (r.drive.calls, orderFor (c.playing, c.posed ? "pose" : "step", c.posed)) << c.playing << c.posed;
        EXPECT_EQ (r.drive.gear, 2);
        EXPECT_EQ (r.drive.lightStep, 1);
        EXPECT_FLOAT_EQ (r.drive.scale, 0.75f);
        EXPECT_EQ (r.drive.dashboard, ! c.posed);
        EXPECT_EQ (r.link.live.load(), ! c.posed);
        EXPECT_EQ (r.link.glFrames.load(), 1);
        EXPECT_EQ (r.link.frameWidth.load(), 320);
        // The frame takes the request down and raises stillReady, so one request yields one still.
        EXPECT_FALSE (r.link.stillRequested.load());
        EXPECT_EQ (r.link.stillReady.load(), c.posed);
    }
}

// Whatever else repaints the context (the face around the view), the scene steps and draws only
// when a paced frame is due or a still is posed; between them it shows its last frame again, and
// draws anew when it has none to show.
TEST (WindscreenFrame, RendersBetweenPacedFramesShowTheLastFrameAgain)
{
    // Its redraw reports whether an earlier frame could be shown again; false sends the sequence
    // on to a full draw.
    struct Redrawing : FakeDrive
    {
        bool canRedraw = true;
        bool redraw (int, int, unsigned, int, int) override
        {
            note ("redraw");
            return canRedraw;
        }
    };
    // A frame is drawn when one is wanted, a still is requested, or the redraw fails. The last
    // case has neither request and is drawn only for want of a picture.
    struct Case { bool wanted, still, canRedraw, drawn; };
    for (const Case c : { Case { true, false, true, true }, Case { false, false, true, false }, Case { false, true, true, true },
                          Case { false, false, false, true } })
    {
        Redrawing drive;
        drive.canRedraw = c.canRedraw;
        WindscreenLink link;
        FrameSequence frames { drive, link, [] { return 10.0; } };
        link.frameWanted = c.wanted;
        link.stillRequested = c.still;
        frames.driveFrame (0, 0, 320, 200, 0);
        const auto has = [&drive] (const char* call) { return std::count (drive.calls.begin(), drive.calls.end(), call) > 0; };
        EXPECT_EQ (has ("draw"), c.drawn) << c.wanted << c.still << c.canRedraw;
        EXPECT_EQ (has ("step") || has ("pose"), c.drawn) << c.wanted << c.still << c.canRedraw;
        EXPECT_EQ (link.glFrames.load(), c.drawn ? 1 : 0) << "only drawn frames count";
        // Also holds in the cases where nothing was wanted, so a plain repaint does not leave a
        // frame due.
        EXPECT_FALSE (link.frameWanted.load()) << "a due frame is taken by one render";
    }
}

TEST (WindscreenFrame, TimesStepsAndRingsGpuTimes)
{
    Rig r;
    // Starting the context at 10.0 sets the time the first step is measured from; the frame at
    // 10.02 then steps 0.02 s.
    r.frames.contextStarted (true);
    r.now = 10.02;
    r.drive.ms = 2.5f;
    r.frames.driveFrame (0, 0, 8, 8, 0);
    EXPECT_NEAR (r.drive.dt, 0.02, 1e-12);
    // 0.98 s have passed since the last frame, but the step is cut to 0.05.
    r.now = 11.0; // a stall is stepped as 50 ms at most
    r.drive.ms = -1.0f;
    r.frames.driveFrame (0, 0, 8, 8, 0);
    EXPECT_DOUBLE_EQ (r.drive.dt, 0.05);
    // The head moves only for a known time, so slot 0 keeps 2.5. The latest value is still
    // published as -1, which lets a reader see that it is unknown.
    EXPECT_EQ (r.link.ringHead.load(), 1); // an unknown time is not ringed
    EXPECT_FLOAT_EQ (r.link.gpuMsRing[0].load(), 2.5f);
    EXPECT_FLOAT_EQ (r.link.lastGpuMs.load(), -1.0f);
}

TEST (WindscreenFrame, EmptyAreaOrFailedGlCallsNothing)
{
    // A zero width, a zero height and a failed context each end the frame before the first drive
    // call, and such a frame is not counted.
    for (const auto& [w, h, failed] : { std::tuple { 320, 0, false }, { 0, 200, false }, { 320, 200, true } })
    {
        Rig r;
        r.link.glFailed = failed;
        r.frames.driveFrame (0, 0, w, h, 0);
        EXPECT_TRUE (r.drive.calls.empty());
        EXPECT_EQ (r.link.glFrames.load(), 0);
    }
}

TEST (WindscreenFrame, FailedReadKeepsTheStillUnready)
{
    Rig r;
    r.drive.hasFrame = false;
    r.link.stillRequested = true;
    r.frames.driveFrame (0, 0, 4, 4, 0);
    EXPECT_FALSE (r.link.stillReady.load());
    r.drive.hasFrame = true;
    // Requested again for the second try, this time with a frame to read.
    r.link.stillRequested = true;
    r.frames.driveFrame (0, 0, 4, 4, 0);
    EXPECT_TRUE (r.link.stillReady.load());
    // The still carries the size the read reported, not the 4 x 4 of the draw area: the width is 2
    // here, and the buffer holds four bytes for each of those pixels.
    r.frames.withStill ([] (const std::vector<std::uint8_t>& px, int w, int h) {
        EXPECT_EQ (w * h * 4, (int) px.size());
        EXPECT_EQ (w, 2);
    });
}

TEST (WindscreenContext, StartMessages)
{
    struct Case { bool canRun; bool fails; const char* error; const char* message; bool builds; };
    // An empty message means success. Without shaders the build is never tried; a failed build
    // gives the drive's own error, or a general sentence when that error is empty.
    for (const Case c : { Case { true, false, "", "", true },
                          Case { false, false, "", "Fake: this GL runs no shaders", false },
                          Case { true, true, "", "Fake: its GPU view would not start", true },
                          Case { true, true, "link error 7", "Fake: link error 7", true } })
    {
        Rig r;
        r.drive.buildFails = c.fails;
        r.drive.buildError = c.error;
        EXPECT_EQ (r.frames.contextStarted (c.canRun), c.message);
        // The failure flag must agree with the message, since driveFrame later skips its work on
        // that flag alone.
        EXPECT_EQ (r.link.glFailed.load(), std::string (c.message) != "");
        EXPECT_EQ (r.drive.calls.size(), c.builds ? 1u : 0u);
    }
}

TEST (WindscreenFirstFrame, ReleasesInEveryCase)
{
    struct Case { bool fails; bool hasFrame; bool read; std::vector<std::string> calls; };
    // The last call is releaseGl whether or not the read succeeds, and a failed build is released
    // too. The scene is posed and never stepped, because a single picture has no time to pass.
    const std::vector<std::string> posed { "buildGl", "setGear", "setParked", "showDashboard", "setSteer", "pose", "draw", "readPixels", "releaseGl" };
    for (const Case& c : { Case { false, true, true, posed }, Case { false, false, false, posed },
                           Case { true, true, false, { "buildGl", "releaseGl" } } })
    {
        FakeDrive d;
        d.buildFails = c.fails;
        d.hasFrame = c.hasFrame;
        std::vector<std::uint8_t> px;
        int w = -1, h = -1;
        EXPECT_EQ (FrameSequence::firstFrame (d, 2, true, 64, 32, 0, px, w, h), c.read);
        EXPECT_EQ (d.calls, c.calls);
        if (c.read)
        {
            EXPECT_EQ (d.gear, 2);
            EXPECT_TRUE (d.parked);
            EXPECT_FALSE (d.dashboard);
            EXPECT_EQ (d.drawWidth, 64);
        }
        else
            EXPECT_EQ (w, -1);
    }
}

// Whoever runs the context hands the scene its loader before the build, the fresh scene of a
// first frame included; a context that cannot run shaders hands nothing.
TEST (WindscreenFrame, TheSceneGetsTheLoaderBeforeItBuilds)
{
    // Static, so the lambda can use it without a capture; only a lambda without captures converts
    // to the plain function pointer that the lookup needs.
    static int marker = 0;
    const Drive::GlLookup lookup = [] (const char*, void*) -> void* { return &marker; };
    struct Case { bool canRun; bool withLookup; std::vector<std::string> calls; };
    for (const Case& c : { Case { true, true, { "loadGl", "buildGl" } }, Case { true, false, { "buildGl" } },
                           Case { false, true, {} } })
    {
        Rig r;
        if (c.withLookup)
        {
            r.frames.glLookup = lookup;
            r.frames.glUser = &marker;
        }
        r.frames.contextStarted (c.canRun);
        EXPECT_EQ (r.drive.calls, c.calls) << c.canRun << c.withLookup;
        // Without shaders the loader is held back even when one was given, so the drive must still
        // have null for both the function and its user pointer.
        EXPECT_EQ (r.drive.lookup, c.canRun && c.withLookup ? lookup : nullptr);
        EXPECT_EQ (r.drive.lookupUser, c.canRun && c.withLookup ? &marker : nullptr);
    }

    FakeDrive fresh;
    std::vector<std::uint8_t> px;
    int w = 0, h = 0;
    EXPECT_TRUE (FrameSequence::firstFrame (fresh, 1, false, 8, 8, 0, px, w, h, lookup, &marker));
    ASSERT_GE (fresh.calls.size(), 2u);
    EXPECT_EQ (fresh.calls[0], "loadGl");
    EXPECT_EQ (fresh.calls[1], "buildGl");
    EXPECT_EQ (fresh.lookup, lookup);
}

TEST (WindscreenSteer, KeysDragsAndTheirSum)
{
    EXPECT_EQ (WindscreenLink::keysSteer (true, true), 0.0f);
    EXPECT_EQ (WindscreenLink::keysSteer (false, true), 1.0f);
    EXPECT_EQ (WindscreenLink::keysSteer (true, false), -1.0f);
    // The drag is divided by a quarter of the width, but by no less than 40 pixels: 400 / 400 = 1
    // and 200 / 400 = 0.5. At width 100 a quarter is only 25, so -20 / 40 = -0.5.
    EXPECT_EQ (WindscreenLink::dragSteerFor (400.0f, 1600.0f), 1.0f);   // a quarter of the width
    EXPECT_EQ (WindscreenLink::dragSteerFor (200.0f, 1600.0f), 0.5f);
    EXPECT_EQ (WindscreenLink::dragSteerFor (-20.0f, 100.0f), -0.5f);   // at least 40 pixels
    WindscreenLink l;
    l.dragSteer = 0.75f;
    l.keySteer = 1.0f;
    // Keys and drag add up and are then clamped: 0.75 + 1 is held at 1, while 0.75 - 1 = -0.25
    // passes unchanged.
    EXPECT_EQ (l.steer(), 1.0f);
    l.keySteer = -1.0f;
    EXPECT_EQ (l.steer(), -0.25f);
}
