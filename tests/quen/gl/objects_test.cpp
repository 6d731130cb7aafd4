/*
 * Builds the GL objects for a finished world, checks what exists afterwards and releases them, and
 * also covers builds that are refused or fail halfway. Leak checks read GlApi's shared live-object
 * count before a build and again after release or failure, with the calls going through a copy of
 * the context's table that has counting turned on. Pictures and mesh files are made in memory and
 * handed over through SceneArt's callbacks, so a test decides what the build receives.
 */
#include "GlTestContext.h"

#include "BuiltWorld.h"
#include "quen/gl/QuenGlObjects.h"

#include <cstring>

using namespace veldra::quen;

namespace
{
// A dashboard fixture: opaque plate with a transparent glass rectangle and a dark ink dot.
SceneArt::Picture plate (int w, int h)
{
    // Every byte starts at 200, alpha included; the loop then clears alpha alone. In a 64 by 32
    // plate the cleared rectangle spans x 16 to 47 and y 8 to 15; with a height of 1 both row
    // bounds are 0 and nothing is cleared.
    SceneArt::Picture p;
    p.width = w;
    p.height = h;
    p.rgba.assign (std::size_t (w) * std::size_t (h) * 4, 200);
    for (int y = h / 4; y < h / 2; ++y)
        for (int x = w / 4; x < 3 * w / 4; ++x)
            p.rgba[(std::size_t (y) * std::size_t (w) + std::size_t (x)) * 4 + 3] = 0;
    return p;
}

// A mesh file: header, vertices of 40 bytes, 32-bit indices.
std::vector<std::uint8_t> meshFile (std::uint32_t vertices, std::vector<std::uint32_t> indices)
{
    // Three vertices and three indices give 16 + 120 + 12 = 148 bytes, the indices starting at
    // 136. The zero fill supplies the byte after the seven-character tag and every vertex's
    // contents.
    std::vector<std::uint8_t> out (16 + 40 * vertices + 4 * indices.size(), 0);
    std::memcpy (out.data(), "CBMESH1", 7);
    const auto count = std::uint32_t (indices.size());
    std::memcpy (out.data() + 8, &vertices, 4);
    std::memcpy (out.data() + 12, &count, 4);
    std::memcpy (out.data() + 16 + 40 * vertices, indices.data(), 4 * indices.size());
    return out;
}

// Holds the function table by value so that countCalls is applied to this copy; a leak check has
// to pass api to the build, not the context's own table.
struct Counted
{
    GlApi api;
    explicit Counted (const HeadlessGl& gl) : api (gl.gl()) { api.countCalls(); }
};

// Samples some names, not each handle, so an object added to QuenGlObjects is covered only once it
// gets a term here.
bool allNamesZero (const QuenGlObjects& o)
{
    for (const auto& p : o.programs)
        if (p.name != 0 || ! p.uniforms.empty())
            return false;
    return o.base == 0 && o.feature == 0 && o.history == 0 && o.dashDay == 0 && o.dashDark == 0 && o.grids.empty()
        && o.artMeshes.empty() && o.rocks[0].array == 0 && o.structures[0].array == 0 && o.billboards[3].array == 0
        && o.zeroBuffer == 0 && o.nearCascade.depth == 0 && o.scene.framebuffer == 0 && o.queries[0] == 0;
}
} // namespace

TEST (QuenGlObjects, BuildMakesEveryObjectAndReleaseFreesThemAll)
{
    QUEN_REQUIRE_GL (gl);
    Counted counted (*gl);
    auto world = quen::test::builtCopy();
    SceneArt art;
    art.dashboard = [] { return plate (64, 32); };
    // The baseline is taken before the build, since the count is shared by the whole process and
    // need not be zero here.
    const auto live = GlApi::counts().liveObjects;

    QuenGlObjects o;
    ASSERT_TRUE (o.build (&counted.api, *world, art)) << o.error;
    EXPECT_EQ (o.error, "");
    for (const auto& p : o.programs)
        EXPECT_NE (p.name, 0u);
    for (GLuint t : { o.base, o.detail, o.noise, o.cells, o.road, o.feature, o.history, o.dashDay })
        EXPECT_NE (t, 0u);
    EXPECT_EQ (o.dashDark, o.dashDay) << "no dark picture: the day one serves";
    EXPECT_TRUE (o.nearCascade.complete && o.farCascade.complete);
    EXPECT_EQ (o.nearCascade.size, 1536);
    EXPECT_EQ (o.farCascade.size, 1024);
    ASSERT_EQ (o.grids.size(), 2u);
    // Six indices for each cell of a 96 by 96 grid, 55296 in all; the map key is the number of
    // cells along a side.
    EXPECT_EQ (o.grids.at (96).indexCount, 6 * 96 * 96);
    EXPECT_EQ (o.grids.at (112).indexCount, 6 * 112 * 112);
    EXPECT_EQ (o.rocks[0].vertexCount, 240);
    EXPECT_EQ (o.rocks[1].vertexCount, 60);
    for (const auto& s : o.structures)
        EXPECT_GT (s.vertexCount, 0);
    EXPECT_TRUE (o.glass.present);
    EXPECT_EQ (counted.api.GetError(), GLenum (GL_NO_ERROR));

    o.release();
    EXPECT_EQ (GlApi::counts().liveObjects, live);
    EXPECT_TRUE (allNamesZero (o));
    ASSERT_TRUE (o.build (&counted.api, *world, art)) << o.error;
    EXPECT_NE (o.dashDay, 0u) << "release then build remakes the dashboard";
    // A further release and build must come back to this same count, so repeating the cycle does
    // not pile up objects.
    const auto before = GlApi::counts().liveObjects;
    o.release();
    ASSERT_TRUE (o.build (&counted.api, *world, art));
    EXPECT_EQ (GlApi::counts().liveObjects, before);
    o.release();
    EXPECT_EQ (GlApi::counts().liveObjects, live);
}

TEST (QuenGlObjects, ASecondBuildWithoutReleaseKeepsTheDashboardTextures)
{
    QUEN_REQUIRE_GL (gl);
    auto world = quen::test::builtCopy();
    SceneArt art;
    int fetched = 0;
    art.dashboard = [&fetched] { ++fetched; return plate (64, 32); };
    QuenGlObjects o;
    ASSERT_TRUE (o.build (&gl->gl(), *world, art));
    const GLuint day = o.dashDay;
    ASSERT_TRUE (o.build (&gl->gl(), *world, art));
    EXPECT_EQ (o.dashDay, day);
    // The picture callback ran for the first build alone; the second kept the texture and had no
    // need to fetch.
    EXPECT_EQ (fetched, 1);
    o.release();
}

TEST (QuenGlObjects, WithoutAContextOrWithMissingEntryPointsNothingIsCalled)
{
    auto world = quen::test::builtCopy();
    QuenGlObjects o;
    EXPECT_FALSE (o.build (nullptr, *world, {}));
    EXPECT_EQ (o.error, "no GL context was current to build it in");

    GlApi lacking;
    lacking.load (
        [] (const char* name, void*) -> void* {
            // Drops exactly the names containing VertexArray, such as glBindVertexArray, and gives
            // every other name a non-null address so that it counts as present.
            return std::strstr (name, "VertexArray") != nullptr ? nullptr : reinterpret_cast<void*> (&HeadlessGl::lookup);
        },
        nullptr);
    // Every present entry point is an address that must never be called (calling one would
    // crash the test): the build stops before its first GL call.
    EXPECT_FALSE (o.build (&lacking, *world, {}));
    EXPECT_EQ (o.error, "the GL context lacks glGenVertexArrays, glDeleteVertexArrays, glBindVertexArray");
}

TEST (QuenGlObjects, AProgramThatDoesNotCompileNamesItselfAndLeavesNothingBehind)
{
    QUEN_REQUIRE_GL (gl);
    Counted counted (*gl);
    auto world = quen::test::builtCopy();
    const auto live = GlApi::counts().liveObjects;
    QuenGlObjects o;
    o.sourceOf = [] (std::string_view path, const std::vector<veldra::shaders::Written>& written) {
        auto text = veldra::shaders::source (path, written);
        // Spoils just this one stage; the other sources come through unchanged, so the error must
        // name rock and its fragment stage.
        if (path == "quen/rock.frag")
            text += "this is not a statement\n";
        return text;
    };
    EXPECT_FALSE (o.build (&counted.api, *world, {}));
    const std::string opening = "the rock shader did not build \u2014 fragment: ";
    EXPECT_TRUE (o.error.starts_with (opening)) << o.error;
    EXPECT_GT (o.error.size(), opening.size());
    // No release has been called here: the failed build itself has to free what it had made.
    EXPECT_EQ (GlApi::counts().liveObjects, live);
    EXPECT_TRUE (allNamesZero (o));
}

TEST (QuenGlObjects, DashboardPictures)
{
    QUEN_REQUIRE_GL (gl);
    auto world = quen::test::builtCopy();
    struct Case
    {
        const char* what;
        SceneArt::Picture day, dark;
        bool dayTexture, darkOwn, glass;
    };
    SceneArt::Picture wrongSize = plate (64, 32);
    // One byte short: 8191 instead of 64 * 32 * 4 = 8192.
    wrongSize.rgba.pop_back();
    const Case cases[] = {
        { "day and dark", plate (64, 32), plate (64, 32), true, true, true },
        { "dark of the wrong byte count", plate (64, 32), wrongSize, true, false, true },
        { "no day picture: the dark one stands alone, no glass", {}, plate (64, 32), false, true, false },
        { "larger than the largest texture", plate (1 << 15, 1), {}, false, false, false },
    };
    for (const auto& c : cases)
    {
        SceneArt art;
        art.dashboard = [&c] { return c.day; };
        art.dashboardDark = [&c] { return c.dark; };
        QuenGlObjects o;
        ASSERT_TRUE (o.build (&gl->gl(), *world, art)) << o.error;
        EXPECT_EQ (o.dashDay != 0, c.dayTexture) << c.what;
        // A dark texture counts as its own only when it differs from the day name, because build
        // falls back to sharing the day texture.
        EXPECT_EQ (o.dashDark != 0 && o.dashDark != o.dashDay, c.darkOwn) << c.what;
        EXPECT_EQ (o.glass.present, c.glass) << c.what;
        if (! c.darkOwn)
        {
            EXPECT_EQ (o.inkDark, o.inkDay) << c.what;
        }
        o.release();
    }
}

TEST (QuenGlObjects, TheLastArtMeshOfARoleWinsAndBadOnesAreSkipped)
{
    QUEN_REQUIRE_GL (gl);
    Counted counted (*gl);
    auto world = quen::test::builtCopy();
    const auto live = GlApi::counts().liveObjects;
    SceneArt art;
    // The order matters: two must replace one, and bad, coming after both, must not displace two.
    // The name nothing/x receives empty bytes.
    art.names = [] { return std::vector<std::string> { "lander/one", "lander/two", "lander/bad", "nothing/x" }; };
    art.bytes = [] (const std::string& name) {
        if (name == "lander/one.mesh")
            return meshFile (3, { 0, 1, 2 });
        if (name == "lander/two.mesh")
            return meshFile (4, { 0, 1, 2, 2, 3, 0 });
        if (name == "lander/bad.mesh")
            return meshFile (3, { 0, 1, 3 }); // an index past the last vertex
        return std::vector<std::uint8_t> {};
    };
    QuenGlObjects o;
    ASSERT_TRUE (o.build (&counted.api, *world, art)) << o.error;
    ASSERT_EQ (o.artMeshes.size(), 1u);
    EXPECT_EQ (o.artMeshes.at (QuenWorld::roleOf ("lander")).indexCount, 6);
    EXPECT_EQ (counted.api.GetError(), GLenum (GL_NO_ERROR));
    // Everything made is freed by release: the first lander's objects were deleted when replaced.
    o.release();
    EXPECT_EQ (GlApi::counts().liveObjects, live);
}

TEST (GlApi, ErrorDrainStopsAfter64Reads)
{
    static int reads = 0;
    GlApi lost;
    // Reports an error on each read, so a drain that waited for GL_NO_ERROR alone would never end.
    lost.GetError = [] () -> GLenum { ++reads; return GL_CONTEXT_LOST; };
    reads = 0;
    EXPECT_EQ (lost.drainErrors(), GLenum (GL_CONTEXT_LOST));
    EXPECT_EQ (reads, 64);
}
