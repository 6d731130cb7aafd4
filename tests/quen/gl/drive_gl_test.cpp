/*
 * Builds and releases the scene driver's GL side and checks what is left behind. A driver gets its
 * entry points either as a table, through useGl() before buildGl(), or as a lookup function passed
 * along with firstFrame(); with neither, the build fails and glError() says why. The tests take a
 * driver through build, release and rebuild, through two failing builds, and through a first frame
 * read back as pixels. Object and call counts are read from the GlApi class rather than from one
 * table, so they are compared as differences.
 */
#include "GlTestContext.h"

#include "quen/gl/QuenDrive.h"
#include "worlds/FrameSequence.h"

#include <set>

using namespace veldra::quen;

namespace
{
// An opaque plate with a transparent window in its upper half.
SceneArt withPlate()
{
    SceneArt art;
    art.dashboard = [] {
        SceneArt::Picture p;
        p.width = 64;
        p.height = 32;
        p.rgba.assign (64 * 32 * 4, 200);
        // Clears just the fourth byte, the alpha, of columns 8 to 55 in rows 4 to 13; the window
        // so stays within the upper 16 of the 32 rows.
        for (int y = 4; y < 14; ++y)
            for (int x = 8; x < 56; ++x)
                p.rgba[std::size_t (y * 64 + x) * 4 + 3] = 0;
        return p;
    };
    return art;
}
} // namespace

TEST (SceneDriveGl, BuildGlBuildsTheRendererOnTheContextItIsGivenAndReleaseFreesIt)
{
    QUEN_REQUIRE_GL (gl);
    GlApi api = gl->gl();
    api.countCalls();
    const auto live = GlApi::counts().liveObjects;

    QuenDrive d (withPlate());
    d.useGl (&api);
    ASSERT_TRUE (d.buildGl()) << d.glError();
    EXPECT_EQ (d.glError(), "");
    EXPECT_TRUE (d.gl.built());
    std::set<GLuint> names;
    for (const auto& p : d.gl.objects.programs)
        names.insert (p.name);
    // A set drops repeats, so 16 here means sixteen different names. The next check rules out 0,
    // which GL returns when it could not create a program.
    EXPECT_EQ (names.size(), 16u);
    EXPECT_EQ (names.count (0), 0u);
    EXPECT_TRUE (d.showsDashboard()) << "the plate's size is known once it is loaded";
    EXPECT_EQ (api.drainErrors(), GLenum (GL_NO_ERROR));

    d.releaseGl();
    EXPECT_FALSE (d.gl.built());
    EXPECT_FALSE (d.showsDashboard());
    EXPECT_EQ (GlApi::counts().liveObjects, live);

    ASSERT_TRUE (d.buildGl()) << d.glError();
    EXPECT_TRUE (d.showsDashboard()) << "a build after release remakes the dashboard";
    d.releaseGl();
    EXPECT_EQ (GlApi::counts().liveObjects, live);
}

TEST (SceneDriveGl, BuildGlWithoutAUsableContextFailsWithItsTextAndNoCall)
{
    QUEN_REQUIRE_GL (gl);
    GlApi lacking = gl->gl();
    lacking.GenVertexArrays = nullptr;
    lacking.countCalls();

    struct Case
    {
        const GlApi* api;
        const char* error;
    };
    for (const Case& c : { Case { nullptr, "no GL context was current to build it in" },
                           Case { &lacking, "the GL context lacks glGenVertexArrays" } })
    {
        QuenDrive d (withPlate());
        d.useGl (c.api);
        // Read after the driver is made and given its table, so that the comparison below covers
        // buildGl() alone.
        const auto calls = GlApi::counts().calls;
        EXPECT_FALSE (d.buildGl());
        EXPECT_EQ (d.glError(), c.error);
        EXPECT_EQ (GlApi::counts().calls, calls) << c.error;
        EXPECT_TRUE (d.world.built) << "the world is built either way";
        EXPECT_FALSE (d.gl.built());
        d.draw (64, 32, 0, 0, 0, 1);
        d.releaseGl();
    }
}

// A driver made by the product's factory and never handed a table (as the windscreen's fresh
// first-frame scene is) builds through the loader the Drive interface hands it, and not without.
TEST (SceneDriveGl, AFreshDriverBuildsWithTheLoaderTheWindscreenHandsIt)
{
    QUEN_REQUIRE_GL (gl);
    auto bare = makeQuenDrive (withPlate());
    std::vector<std::uint8_t> px;
    int w = 0, h = 0;
    EXPECT_FALSE (veldra::corlen::FrameSequence::firstFrame (*bare, 1, false, 64, 32, 0, px, w, h));
    EXPECT_EQ (bare->glError(), "no GL context was current to build it in");

    auto fresh = makeQuenDrive (withPlate());
    HeadlessGl::Target target (gl->gl(), 64, 32);
    ASSERT_TRUE (veldra::corlen::FrameSequence::firstFrame (*fresh, 1, false, 64, 32, target.framebuffer, px, w, h,
                                                            &HeadlessGl::lookup, nullptr)) << fresh->glError();
    ASSERT_EQ (w, 64);
    ASSERT_EQ (h, 32);
    ASSERT_EQ (px.size(), 64u * 32u * 4u);
    std::set<std::uint32_t> colours;
    // Packs red, green and blue into one number, so (1, 2, 3) becomes 0x010203. Alpha is left out,
    // so pixels that differ only there count as one colour.
    for (std::size_t i = 0; i < px.size(); i += 4)
        colours.insert (std::uint32_t (px[i]) << 16 | std::uint32_t (px[i + 1]) << 8 | px[i + 2]);
    EXPECT_GT (colours.size(), 8u) << "a drawn scene, not a cleared frame";
}
