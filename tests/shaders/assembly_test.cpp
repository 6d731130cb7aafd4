/*
 * Checks the built-in shader table, the exact-path lookup in it, the expansion of include lines
 * and the rewriting of shader text to a newer dialect. The include tests feed assemble small
 * texts, with quoted names resolved through an in-memory map and bracketed names through a list of
 * written entries. That map is shared by the tests that use quoted includes, so each of them fills
 * it before calling assemble. A failed assembly shows as an empty string, which is what the
 * refusal cases compare against.
 */
#include "shaders/ShaderData.h"
#include "shaders/ShaderSources.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace veldra::shaders;

namespace
{
// A small file system for include chains: the resolver reads from this map.
std::map<std::string, std::string, std::less<>>& fixtureFiles()
{
    // The transparent comparator lets find take a string_view without building a std::string key.
    static std::map<std::string, std::string, std::less<>> files;
    return files;
}

std::string_view fromFixture (std::string_view path)
{
    // The returned view points into the map's own string, so it holds only until that entry is
    // changed or the map is cleared. An unknown path gives a view with null data.
    const auto it = fixtureFiles().find (path);
    return it == fixtureFiles().end() ? std::string_view {} : std::string_view (it->second);
}

// f1 includes f2 … up to fN, which holds "leaf\n".
void makeChain (int n)
{
    // Files left by a longer chain or another test must go, or a shorter chain could still resolve
    // names it does not define.
    fixtureFiles().clear();
    const auto named = [] (const char* stem, int i) { return std::string (stem).append (std::to_string (i)); };
    // For n = 3, f1 holds "a1" and includes f2, f2 holds "a2" and includes f3, and f3 is the leaf.
    // For n = 1 the loop does not run and f1 itself is the leaf.
    for (int i = 1; i < n; ++i)
        fixtureFiles()[named ("f", i)] = named ("a", i).append ("\n#include \"").append (named ("f", i + 1)).append ("\"\n");
    fixtureFiles()[named ("f", n)] = "leaf\n";
}
} // namespace

TEST (ShaderTable, HoldsOurSourcesInPathOrderWithTheirNames)
{
    ASSERT_EQ (ShaderData::count, 31);
    int quen = 0, common = 0;
    for (int row = 0; row < ShaderData::count; ++row)
    {
        const std::string path = ShaderData::paths[row];
        const auto& data = ShaderData::rows[row];
        EXPECT_EQ (data.resource, "file" + std::to_string (row));
        EXPECT_EQ (path.substr (path.rfind ('/') + 1), data.fileName);
        // The terminator sits just past the stated size, so size does not count it.
        EXPECT_EQ (data.bytes[data.size], '\0') << path;
        ASSERT_GT (data.size, 0) << path;
        EXPECT_EQ (data.bytes[data.size - 1], '\n') << path << " must end with a newline";
        if (row > 0)
        {
            // Strictly less, so a duplicate path fails as well as a misplaced one.
            EXPECT_LT (std::string (ShaderData::paths[row - 1]), path);
        }
        quen += path.starts_with ("quen/");
        common += path.starts_with ("common/");
    }
    // 25 and 6 add up to the 31 rows, so no path lies outside these two folders.
    EXPECT_EQ (quen, 25);
    EXPECT_EQ (common, 6);
}

TEST (ShaderFile, FindsOnlyTheExactPath)
{
    const auto text = file ("quen/vtex.glsl");
    ASSERT_FALSE (text.empty());
    EXPECT_NE (text.find ("#define BTEX"), std::string_view::npos);
    // Wrong case, a missing folder, an unnormalised path, a trailing blank, an empty name and a
    // bare folder must all miss.
    for (const char* path : { "QUEN/vtex.glsl", "quen/VTEX.glsl", "vtex.glsl", "quen/../quen/vtex.glsl",
                              "quen/vtex.glsl ", "", "quen/" })
    {
        const auto none = file (path);
        EXPECT_TRUE (none.empty()) << path;
        // Null data tells a miss from a view of an existing but empty text.
        EXPECT_EQ (none.data(), nullptr) << path;
    }
}

TEST (ShaderAssemble, IncludeLines)
{
    struct Case
    {
        const char* text;
        std::vector<Written> written;
        const char* expected; // "" for a failure
    };
    // Where two entries share a name the first one wins, and entries that no line asks for are
    // ignored. A line that starts exactly with "#include" and a blank must be well formed or the
    // whole assembly fails; near misses are copied through unchanged.
    const std::vector<Case> cases = {
        { "a\n#include <hole>\nb\n", { { "hole", "" } }, "a\nb\n" },
        { "a\n#include <hole>\nb\n", { { "hole", "#define HOLE 1\n" } }, "a\n#define HOLE 1\nb\n" },
        { "#include <hole>", { { "hole", "X\n" } }, "X\n" },                          // last line without newline
        { "#include <hole>\n", { { "hole", "#include <hole>\n" } }, "#include <hole>\n" }, // written text is not scanned
        { "#include <hole>\n", { { "other", "" }, { "hole", "1\n" }, { "hole", "2\n" } }, "1\n" },
        { "a\n#include <hole>\n", {}, "" },                        // no such entry
        { "#include  <hole>\n", { { "hole", "" } }, "" },          // two blanks
        { "#include <>\n", { { "", "" } }, "" },                   // empty name: 11 characters
        { "#include 'f'\n", {}, "" },                              // single quotes
        { "#include <hole> \n", { { "hole", "" } }, "" },          // trailing blank
        { "#include <hole>\r\n", { { "hole", "" } }, "" },         // carriage return
        { "#include <hole\"\n", { { "hole", "" } }, "" },          // mismatched delimiters
        { "#include \"f1\"\n", {}, "" },                           // no resolver in this case table
        { " #include <hole>\n", {}, " #include <hole>\n" },        // indented: copied
        { "#include<hole>\n", {}, "#include<hole>\n" },            // no blank: copied
        { "#includes\n", {}, "#includes\n" },
        { "#inc\n", {}, "#inc\n" },
        { "", { { "hole", "x" } }, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (assemble (c.text, nullptr, c.written), c.expected) << c.text;
}

TEST (ShaderAssemble, QuotedIncludesNestEightDeep)
{
    // The top level includes f1; the chain f1 … fN lies below it, N files deep.
    struct Case
    {
        int depth;
        bool builds;
    };
    for (const auto c : { Case { 1, true }, Case { 8, true }, Case { 9, false } })
    {
        makeChain (c.depth);
        const auto out = assemble ("top\n#include \"f1\"\nend\n", &fromFixture, {});
        if (! c.builds)
        {
            EXPECT_EQ (out, "") << c.depth;
            continue;
        }
        std::string expected = "top\n";
        // Only the files above the leaf add an "a" line: depth 3 gives top, a1, a2, leaf, end.
        for (int i = 1; i < c.depth; ++i)
            expected.append ("a").append (std::to_string (i)).append ("\n");
        expected += "leaf\nend\n";
        EXPECT_EQ (out, expected) << c.depth;
    }
}

TEST (ShaderAssemble, QuotedIncludeFailuresFailTheWhole)
{
    // Assigning the whole map also drops whatever an earlier test left in it.
    fixtureFiles() = { { "twice", "t\n" }, { "loop", "#include \"loop\"\n" }, { "bad", "#include <nothing>\n" } };
    // Including the same file twice in a row is no cycle, and its text is inserted both times.
    EXPECT_EQ (assemble ("#include \"twice\"\n#include \"twice\"\n", &fromFixture, {}), "t\nt\n");
    // The "a" line before the bad include must not survive as partial output.
    EXPECT_EQ (assemble ("a\n#include \"missing\"\n", &fromFixture, {}), "");
    EXPECT_EQ (assemble ("a\n#include \"loop\"\n", &fromFixture, {}), "");
    EXPECT_EQ (assemble ("a\n#include \"bad\"\n", &fromFixture, {}), "");
    // Written entries also reach the bracketed includes inside a resolved file, so the text that
    // failed above now builds.
    EXPECT_EQ (assemble ("a\n#include \"bad\"\n", &fromFixture, { { "nothing", "n\n" } }), "a\nn\n");
}

TEST (ShaderSource, ExpandsTheBuiltInIncludes)
{
    const auto ground = source ("quen/ground.frag", { { "hole", "#define HOLE 1\n" } });
    ASSERT_FALSE (ground.empty());
    EXPECT_EQ (ground.find ("#include"), std::string::npos);
    // A missing define would make the left side npos, which is less than nothing, so this also
    // proves that the line was inserted.
    EXPECT_LT (ground.find ("#define HOLE 1\n"), ground.find ("uniform sampler2D uDetail"));
    EXPECT_NE (ground.find ("float floorH(vec2 pr)"), std::string::npos);
    EXPECT_EQ (source ("quen/ground.frag", {}), "") << "its hole line needs a written entry";
    EXPECT_EQ (source ("quen/nothing.frag", {}), "");
}

TEST (ShaderDialect, Rewrites)
{
    // The replacement works on plain text and not on whole words, which is why myvaryingx turns
    // into myoutx.
    EXPECT_EQ (vertexToV3 ("attribute vec3 p;\nvarying vec2 v;\nfloat myvaryingx;\n", "#version 150\n"),
               "#version 150\nin vec3 p;\nout vec2 v;\nfloat myoutx;\n");
    EXPECT_EQ (vertexToV3 ("attribute vec3 p;\n", ""), "attribute vec3 p;\n");
    // In a fragment shader varying becomes in, where the vertex side has out, and the declared
    // fragColor output goes between the header and the shader's own text.
    EXPECT_EQ (fragmentToV3 ("varying vec2 v;\nvoid main(){gl_FragColor=texture2D(t,v);}\n", "#version 150\n"),
               "#version 150\nout  vec4 fragColor;\nin vec2 v;\nvoid main(){fragColor=texture(t,v);}\n");
    EXPECT_EQ (fragmentToV3 ("varying vec2 v; gl_FragColor\n", ""), "varying vec2 v; gl_FragColor\n");
}
