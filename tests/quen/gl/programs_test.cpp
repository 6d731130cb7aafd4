/*
 * Compiles and links every entry of the program table, then feeds buildProgram sources that cannot
 * compile and checks the message and that no GL object remains. Success is a nonzero name with an
 * empty error, and the caller owns and deletes that program. Failure is 0 with an error that opens
 * with the program's label and the failing stage, followed by the log.
 */
#include "GlTestContext.h"

#include "quen/gl/GlPrograms.h"

#include <set>

using namespace veldra::quen;

TEST (GlPrograms, AllSixteenCompileAndLink)
{
    QUEN_REQUIRE_GL (gl);
    const auto& api = gl->gl();
    const auto& table = programSources();
    ASSERT_EQ (table.size(), 16u);
    std::set<GLuint> names;
    for (const auto& source : table)
    {
        std::string error;
        const GLuint program = buildProgram (api, source, error);
        EXPECT_NE (program, 0u) << error;
        EXPECT_EQ (error, "") << source.label;
        names.insert (program);
        api.DeleteProgram (program);
    }
    EXPECT_EQ (names.size(), 16u);
    EXPECT_EQ (api.GetError(), GLenum (GL_NO_ERROR));
}

TEST (GlPrograms, AFailedStageNamesTheProgramAndLeavesNoObject)
{
    QUEN_REQUIRE_GL (gl);
    GlApi api = gl->gl();
    // Counting is turned on in a local copy of the table, and the baseline is read before the
    // first case; each case must return to it.
    api.countCalls();
    const auto live = GlApi::counts().liveObjects;

    struct Case
    {
        ProgramSource source;
        std::string opening;
    };
    const Case cases[] = {
        // A path not in the table gives an empty text, which does not compile.
        { { "rock", "quen/rock.vert", "quen/no-such.frag", {} }, "the rock shader did not build \u2014 fragment: " },
        { { "sky", "quen/no-such.vert", "quen/sky.frag", {} }, "the sky shader did not build \u2014 vertex: " },
        // An unresolved written include empties the whole fragment text.
        { { "ground", "quen/ground.vert", "quen/ground.frag", {} }, "the ground shader did not build \u2014 fragment: " },
    };
    for (const auto& c : cases)
    {
        std::string error;
        EXPECT_EQ (buildProgram (api, c.source, error), 0u);
        EXPECT_TRUE (error.starts_with (c.opening)) << error;
        EXPECT_GT (error.size(), c.opening.size()) << "the compiler's log follows";
        EXPECT_EQ (GlApi::counts().liveObjects, live) << c.source.label;
    }
    EXPECT_EQ (api.GetError(), GLenum (GL_NO_ERROR));
}
