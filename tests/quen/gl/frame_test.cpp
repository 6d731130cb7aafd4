/*
 * Draws whole frames with the scene driver on the headless context and checks their pixels, the GL
 * work they cost and the state they leave. Most tests pose a driver, build its GL objects, draw
 * into an offscreen target, read the pixels back and release; the stills go through
 * WindscreenStandIn instead. A draw gives pixels only between a successful build and the release.
 * Tests that measure work switch counting on in their own copy of the table and compare
 * differences, because the counts are shared by the whole class.
 */
#include "GlTestContext.h"

#include "quen/WindscreenStandIn.h"
#include "quen/gl/QuenDrive.h"

#include <set>

using namespace veldra::quen;

namespace
{
// A frame read back, four bytes per pixel. The row order depends on who filled it: readPixels()
// puts the bottom row first, still() the top row first, so an index that suits one is upside down
// for the other.
struct Drawn
{
    std::vector<std::uint8_t> rgba;
    int w = 0, h = 0;
};

// Returns a driver without a dashboard picture, posed and moved on in half-second steps: 2 seconds
// make four steps, 0 makes none. The GL objects are not built yet; each caller does that with
// buildGl() and checks the result.
std::unique_ptr<QuenDrive> builtDrive (const GlApi& api, double seconds)
{
    auto d = std::make_unique<QuenDrive> (SceneArt {});
    d->useGl (&api);
    d->pose (1, false);
    for (double t = 0; t < seconds; t += 0.5)
        d->step (0.5);
    return d;
}
} // namespace

TEST (SceneFrame, DrawsAFrameThatCanBeReadBack)
{
    QUEN_REQUIRE_GL (gl);
    auto d = builtDrive (gl->gl(), 2);
    ASSERT_TRUE (d->buildGl()) << d->glError();
    HeadlessGl::Target window (gl->gl(), 320, 180);
    d->draw (320, 180, window.framebuffer, 0, 0, 1);
    Drawn a;
    ASSERT_TRUE (d->readPixels (a.rgba, a.w, a.h));
    EXPECT_EQ (a.w, 320);
    EXPECT_EQ (a.h, 180);
    EXPECT_EQ (gl->gl().drainErrors(), GLenum (GL_NO_ERROR));
    std::set<std::uint32_t> colours;
    for (std::size_t i = 0; i < a.rgba.size(); i += 4)
        colours.insert (std::uint32_t (a.rgba[i]) | std::uint32_t (a.rgba[i + 1]) << 8 | std::uint32_t (a.rgba[i + 2]) << 16);
    EXPECT_GT (colours.size(), 50u);
    d->releaseGl();
}

TEST (SceneFrame, LaterFramesLookUpNoUniformMakeNoObjectAndRaiseNoError)
{
    QUEN_REQUIRE_GL (gl);
    GlApi api = gl->gl();
    api.countCalls();
    auto d = builtDrive (api, 1);
    ASSERT_TRUE (d->buildGl()) << d->glError();
    HeadlessGl::Target window (api, 64, 36);
    d->draw (64, 36, window.framebuffer, 0, 0, 1);
    d->step (1.0 / 60);
    d->draw (64, 36, window.framebuffer, 0, 0, 1);
    // The baseline is taken after two frames, so whatever the first ones look up or create is
    // allowed. The 298 that follow bring the total to 300, and those may add nothing.
    const auto after = GlApi::counts();
    for (int i = 0; i < 298; ++i)
    {
        d->step (1.0 / 60);
        d->draw (64, 36, window.framebuffer, 0, 0, 1);
    }
    EXPECT_EQ (GlApi::counts().uniformLookups, after.uniformLookups);
    EXPECT_EQ (GlApi::counts().liveObjects, after.liveObjects);
    EXPECT_EQ (api.drainErrors(), GLenum (GL_NO_ERROR));
    d->releaseGl();
}

TEST (SceneFrame, FrameTimeComesFromQueriesOrFromEverySixtiethFrame)
{
    QUEN_REQUIRE_GL (gl);
    GlApi api = gl->gl();
    api.countCalls();
    HeadlessGl::Target window (api, 32, 18);
    {
        auto d = builtDrive (api, 0);
        ASSERT_TRUE (d->buildGl()) << d->glError();
        // Applies only where timer queries work. A query's result arrives later, so after one draw
        // the time still stands at -1, meaning nothing measured yet.
        if (d->gl.objects.timersWork)
        {
            d->draw (32, 18, window.framebuffer, 0, 0, 1);
            EXPECT_EQ (d->frameMs(), -1) << "no result is read in the frame that began it";
        }
        d->releaseGl();
    }
    auto d = builtDrive (api, 0);
    ASSERT_TRUE (d->buildGl()) << d->glError();
    // Forces the fallback even on a context whose queries work, so that path is tested everywhere.
    d->gl.objects.timersWork = false;
    const auto finishes = GlApi::counts().finishes;
    // Frames 0 to 119 contain two multiples of sixty, 0 and 60. One more draw would be frame 120
    // and measure again, raising the four finishes to six.
    for (int i = 0; i < 120; ++i)
        d->draw (32, 18, window.framebuffer, 0, 0, 1);
    EXPECT_EQ (GlApi::counts().finishes - finishes, 4) << "two on frame 0 and two on frame 60";
    EXPECT_GE (d->frameMs(), 0);
    d->releaseGl();
}

TEST (SceneFrame, DrawLeavesTheCleanUpStateAndTheCallersFramebufferBound)
{
    QUEN_REQUIRE_GL (gl);
    const GlApi& api = gl->gl();
    auto d = builtDrive (api, 0);
    ASSERT_TRUE (d->buildGl()) << d->glError();
    HeadlessGl::Target window (api, 3, 3);
    d->draw (3, 3, window.framebuffer, 0, 0, 0.5f);
    // Half of 3 is 1.5 and must come out as 2; cutting the fraction off would give 1.
    EXPECT_EQ (d->sceneWidth(), 2);
    EXPECT_EQ (d->sceneHeight(), 2);
    // Starts at -1 so that a query which writes nothing cannot pass for the expected 0.
    GLint value = -1;
    api.GetIntegerv (GL_CURRENT_PROGRAM, &value);
    EXPECT_EQ (value, 0);
    api.GetIntegerv (GL_VERTEX_ARRAY_BINDING, &value);
    EXPECT_EQ (value, 0);
    api.GetIntegerv (GL_ACTIVE_TEXTURE, &value);
    EXPECT_EQ (value, GL_TEXTURE0);
    api.GetIntegerv (GL_TEXTURE_BINDING_2D, &value);
    EXPECT_EQ (value, 0);
    api.GetIntegerv (GL_FRAMEBUFFER_BINDING, &value);
    EXPECT_EQ (GLuint (value), window.framebuffer);
    for (GLenum cap : { GL_DEPTH_TEST, GL_BLEND, GL_SCISSOR_TEST, GL_CULL_FACE, GL_POLYGON_OFFSET_FILL })
        EXPECT_FALSE (api.IsEnabled (cap)) << cap;
    d->releaseGl();
    d->draw (3, 3, window.framebuffer, 0, 0, 0.5f);
    Drawn none;
    EXPECT_FALSE (d->readPixels (none.rgba, none.w, none.h)) << "released: nothing is drawn or read";
}

TEST (SceneFrame, StillsAreRepeatableAndDaylightCoversTheGround)
{
    QUEN_REQUIRE_GL (gl);
    const GlApi& api = gl->gl();
    HeadlessGl::Target window (api, 640, 360);
    Drawn stills[2];
    for (Drawn& s : stills)
    {
        // Each still gets a new driver, so equal pictures cannot come from state or pixels the
        // first one kept.
        QuenDrive d (SceneArt {});
        d.useGl (&api);
        WindscreenStandIn screen (d);
        screen.feedKnobs (1, 1, 0.2);
        WindscreenStandIn::Inputs in;
        in.width = 640, in.height = 360, in.framebuffer = window.framebuffer;
        ASSERT_TRUE (screen.still (in, s.rgba, s.w, s.h)) << d.glError();
    }
    ASSERT_EQ (stills[0].w, 640);
    EXPECT_TRUE (stills[0].rgba == stills[1].rgba) << "two stills of one run differ";
    // Top row first: the lower 40 % of rows is ground, and none of it is the clear colour.
    int cleared = 0;
    // Row 216 is 60 % of 360, which leaves 144 rows of 640 pixels to check. Exact black counts as
    // the clear colour, so a single black ground pixel fails the test.
    for (int y = 216; y < 360; ++y)
        for (int x = 0; x < 640; ++x)
        {
            const auto* p = &stills[0].rgba[(std::size_t (y) * 640 + std::size_t (x)) * 4];
            cleared += p[0] == 0 && p[1] == 0 && p[2] == 0;
        }
    EXPECT_EQ (cleared, 0);
}

TEST (SceneFrame, ThePlateShowsItsColourAndAnUnchangedSkyRepaintsOnlyGlassAndDial)
{
    QUEN_REQUIRE_GL (gl);
    GlApi api = gl->gl();
    SceneArt art;
    // Plate of (90, 120, 150), glass over its upper half's middle.
    art.dashboard = [] {
        SceneArt::Picture p;
        p.width = 160, p.height = 90;
        p.rgba.resize (160 * 90 * 4);
        for (int y = 0; y < 90; ++y)
            for (int x = 0; x < 160; ++x)
            {
                auto* q = &p.rgba[std::size_t (y * 160 + x) * 4];
                // Glass covers rows 10 to 39 and columns 40 to 119, with row 0 at the top of the
                // picture. Only alpha tells it from the plate; the colour bytes are the same
                // everywhere.
                const bool glass = y >= 10 && y < 40 && x >= 40 && x < 120;
                q[0] = 90, q[1] = 120, q[2] = 150, q[3] = glass ? 0 : 255;
            }
        return p;
    };
    QuenDrive d (art);
    d.useGl (&api);
    d.pose (1, false);
    ASSERT_TRUE (d.buildGl()) << d.glError();
    ASSERT_TRUE (d.showsDashboard());
    HeadlessGl::Target window (api, 160, 90);
    d.draw (160, 90, window.framebuffer, 0, 0, 1);
    Drawn a;
    ASSERT_TRUE (d.readPixels (a.rgba, a.w, a.h));
    // GL rows: y = 10 is near the bottom of the picture, inside the plate, away from glass and dial.
    const auto at = [&] (const Drawn& f, int x, int y) { return &f.rgba[(std::size_t (y) * 160 + std::size_t (x)) * 4]; };
    // Row 10 from the bottom is picture row 89 - 10 = 79, well below the glass, and column 140
    // lies to the right of its last column, 119.
    EXPECT_EQ (at (a, 140, 10)[0], 90);
    EXPECT_EQ (at (a, 140, 10)[1], 120);
    EXPECT_EQ (at (a, 140, 10)[2], 150);

    // A marker outside the union survives the next frame at the same sunlight.
    api.BindFramebuffer (GL_FRAMEBUFFER, d.gl.outFramebuffer);
    api.Enable (GL_SCISSOR_TEST);
    // Limits the clear to columns 150 to 153 and rows 2 to 5, so the pixel read at (151, 3) is
    // inside the marker. Had the next draw repainted the whole plate, that pixel would be back at
    // 90, 120, 150 instead of magenta.
    api.Scissor (150, 2, 4, 4);
    api.ClearColor (1, 0, 1, 1);
    api.Clear (GL_COLOR_BUFFER_BIT);
    // The scissor is context state, so it goes off again before the driver draws rather than
    // reaching into its passes.
    api.Disable (GL_SCISSOR_TEST);
    d.draw (160, 90, window.framebuffer, 0, 0, 1);
    Drawn b;
    ASSERT_TRUE (d.readPixels (b.rgba, b.w, b.h));
    EXPECT_EQ (at (b, 151, 3)[0], 255);
    EXPECT_EQ (at (b, 151, 3)[1], 0);
    EXPECT_EQ (at (b, 140, 10)[0], 90) << "the plate elsewhere is as it was";
    d.releaseGl();
}

TEST (SceneFrame, TheDetailStepDropsTheShadowPassesAndTheyComeBackWhole)
{
    QUEN_REQUIRE_GL (gl);
    GlApi api = gl->gl();
    api.countCalls();
    QuenDrive d (SceneArt {});
    d.useGl (&api);
    WindscreenStandIn (d).feedKnobs (1, 1, 0.2); // daylight, as the stills above
    ASSERT_TRUE (d.buildGl()) << d.glError();
    HeadlessGl::Target window (api, 320, 180);
    // A posed frame at a light step: its pixels and its GL calls.
    const auto posed = [&] (int step, std::int64_t& calls) {
        d.setLightStep (step);
        d.pose (1, false);
        // Only the draw lies between the two readings; setting the step, posing and reading back
        // are not counted.
        const auto before = GlApi::counts().calls;
        d.draw (320, 180, window.framebuffer, 0, 0, 1);
        calls = GlApi::counts().calls - before;
        Drawn out;
        EXPECT_TRUE (d.readPixels (out.rgba, out.w, out.h));
        return out.rgba;
    };
    // The same pose throughout: a frame at step 0 reuses the cascades of the one before.
    std::int64_t first = 0, reused = 0, plain = 0, back = 0;
    // The order matters: the first frame fills the cascades, the second reuses them and gives the
    // cheapest cost at step 0, the third leaves them out, and the fourth has to draw them anew.
    // Only then do equal pixels in the first and last frames show that the shadows came back
    // complete.
    const auto a = posed (0, first);
    posed (0, reused);
    const auto b = posed (1, plain);
    const auto c = posed (0, back);
    EXPECT_LE (plain, reused) << "the step draws no more than a frame with its shadows at hand";
    EXPECT_GT (back, plain) << "after the step both cascades are drawn again, not reused stale";
    EXPECT_FALSE (a == b) << "daylight casts shadows that the step leaves out";
    EXPECT_TRUE (a == c) << "and the frame is the one before the step";
    EXPECT_EQ (api.drainErrors(), GLenum (GL_NO_ERROR));
    d.releaseGl();
}
