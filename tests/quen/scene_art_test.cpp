// The scene's art over files in a folder: dashboard pictures decoded from WebP files made here,
// the art meshes of "finds" by folder rules, and the folder-backed files that keep every path
// inside their folder.
#include "SceneFixtures.h"

#include "quen/SceneArt.h"
#include "worlds/Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace
{
namespace fs = std::filesystem;
using quen::test::TempFolder;
using quen::test::webpOf;
using veldra::quen::SceneArt;

TEST (SceneArt, DashboardPicturesDecodeOrComeOutEmpty)
{
    TempFolder dir;
    dir.write ("dashboard.webp", webpOf (1, 1, [] (int, int) { return std::array<std::uint8_t, 4> { 10, 20, 30, 255 }; }));
    SceneArt art = veldra::quen::makeSceneArt (veldra::worlds::directoryFiles (dir.path));
    ASSERT_TRUE (art.dashboard);
    EXPECT_FALSE (art.dashboardDark); // no such file when the art was made
    const SceneArt::Picture p = art.dashboard();
    EXPECT_EQ (p.width, 1);
    EXPECT_EQ (p.height, 1);
    EXPECT_EQ (p.rgba, (std::vector<std::uint8_t> { 10, 20, 30, 255 }));

    // Each failure gives the empty picture, never an error.
    const auto empty = [] (const SceneArt::Picture& q) { return q.width == 0 && q.height == 0 && q.rgba.empty(); };
    fs::remove (dir.path / "dashboard.webp");
    EXPECT_TRUE (empty (art.dashboard())) << "deleted after the accessor was made";
    dir.write ("dashboard.webp", std::vector<std::uint8_t> (300, 0x5a));
    EXPECT_TRUE (empty (art.dashboard())) << "garbage";
    dir.write ("dashboard.webp", webpOf (8193, 1, [] (int, int) { return std::array<std::uint8_t, 4> { 0, 0, 0, 255 }; }));
    EXPECT_TRUE (empty (art.dashboard())) << "wider than 8192";

    veldra::worlds::Files noRead = veldra::worlds::directoryFiles (dir.path);
    noRead.read = nullptr;
    dir.write ("dashboard_dark.webp", webpOf (2, 2, [] (int, int) { return std::array<std::uint8_t, 4> { 1, 2, 3, 4 }; }));
    const SceneArt unreadable = veldra::quen::makeSceneArt (noRead);
    ASSERT_TRUE (unreadable.dashboardDark);
    EXPECT_TRUE (empty (unreadable.dashboardDark())) << "unset read";
}

TEST (SceneArt, ArtMeshNamesFollowTheFolderRules)
{
    TempFolder dir;
    dir.write ("finds/b3d/zeta.mesh", "z");
    dir.write ("finds/b3d/alpha.mesh", "a");     // two meshes: the first by name only
    dir.write ("finds/3d/.mesh", "");             // a two-letter folder, an empty stem
    dir.write ("finds/c3D/x.mesh", "");           // the test is case-sensitive
    dir.write ("finds/d3d/inner.mesh/y.mesh", ""); // a folder named like a mesh is skipped
    dir.write ("finds/d3d/real.mesh", "r");
    dir.write ("finds/e3d/notes.txt", "");        // no mesh: no name
    dir.write ("finds/f3d.mesh", "");             // a file, not a folder
    dir.write ("finds/mast/m.mesh", "");          // not ending in 3d
    const SceneArt art = veldra::quen::artOf (veldra::worlds::directoryFiles (dir.path));
    EXPECT_EQ (art.names(), (std::vector<std::string> { "3d/", "b3d/alpha", "d3d/real" }));
    EXPECT_EQ (art.text ("b3d/zeta.mesh"), "z");
    EXPECT_EQ (art.bytes ("d3d/real.mesh"), (std::vector<std::uint8_t> { 'r' }));
    EXPECT_EQ (art.text ("b3d/none.txt"), "");
    EXPECT_TRUE (art.bytes ("../outside").empty());

    const SceneArt nothing = veldra::quen::artOf ({});
    EXPECT_TRUE (nothing.names().empty());
    EXPECT_EQ (nothing.text ("b3d/zeta.mesh"), "");
}

// Art files past their format's cap are refused before a byte is read, as are FIFOs: sparse
// files of a few blocks that claim more than any picture, mesh or text holds.
TEST (SceneArt, OversizedFilesAndFifosAreNotRead)
{
    TempFolder dir;
    const auto sparse = [&] (const std::string& name, std::uintmax_t size)
    {
        dir.write (name, "CBMESH1");
        fs::resize_file (dir.path / name, size);
    };
    sparse ("dashboard.webp", (std::uintmax_t (64) << 20) + 1);
    sparse ("finds/a3d/big.mesh", (std::uintmax_t (128) << 20) + 1);
    sparse ("finds/a3d/big.txt", (std::uintmax_t (1) << 20) + 1);
    dir.write ("finds/a3d/small.mesh", "CBMESH1");
    fs::create_directories (dir.path / "finds/b3d");
    ASSERT_EQ (::mkfifo ((dir.path / "finds/b3d/pipe.mesh").c_str(), 0600), 0);

    const SceneArt art = veldra::quen::makeSceneArt (veldra::worlds::directoryFiles (dir.path));
    ASSERT_TRUE (art.dashboard);
    EXPECT_EQ (art.dashboard().width, 0);
    EXPECT_TRUE (art.bytes ("a3d/big.mesh").empty());
    EXPECT_TRUE (art.text ("a3d/big.txt").empty());
    EXPECT_TRUE (art.bytes ("b3d/pipe.mesh").empty());
    EXPECT_EQ (art.bytes ("a3d/small.mesh").size(), 7u);

    const auto files = veldra::worlds::directoryFiles (dir.path);
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE (files.read ("finds/a3d/small.mesh", bytes, 7));
    EXPECT_FALSE (files.read ("finds/a3d/small.mesh", bytes, 6));
    EXPECT_TRUE (bytes.empty());
}

TEST (DirectoryFiles, PathsStayInsideTheFolder)
{
    TempFolder dir;
    dir.write ("a/b.txt", "inside");
    dir.write ("../" + dir.path.filename().string() + "-outside.txt", "outside");
    const auto files = veldra::worlds::directoryFiles (dir.path);
    std::vector<std::uint8_t> bytes;
    struct Case { std::string path; bool found; };
    const Case cases[] = {
        { "a/b.txt", true },  { "./a//b.txt", true }, { "a/../a/b.txt", false }, { "/etc/hostname", false },
        { "../" + dir.path.filename().string() + "-outside.txt", false }, { "a", false }, { "", false },
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ (files.exists (c.path), c.found) << c.path;
        EXPECT_EQ (files.read (c.path, bytes, 64), c.found) << c.path;
        EXPECT_EQ (bytes.empty(), ! c.found) << c.path;
    }
    const auto root = files.list ("");
    ASSERT_EQ (root.size(), 1u);
    EXPECT_EQ (root[0].name, "a");
    EXPECT_TRUE (root[0].directory);
    EXPECT_TRUE (files.list ("..").empty());
    EXPECT_TRUE (files.list ("/").empty());
    EXPECT_TRUE (files.list ("missing").empty());
    fs::remove (dir.path.parent_path() / (dir.path.filename().string() + "-outside.txt"));
}
} // namespace
