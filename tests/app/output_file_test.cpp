// The one output writer of the tool, in-process: what each kind of path becomes, and that no
// temporary file is left beside it. (FIFOs, /dev/null and concurrent writers are tried through
// the commands in cli_files.sh.)
#include "Command.h"
#include "OutputFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;

std::string contents (const fs::path& p)
{
    std::ifstream in (p, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), {} };
}

TEST (OutputFile, RegularFilesAreReplacedAndLinksFollowedToTheirTarget)
{
    const fs::path root = fs::temp_directory_path() / ("quen-output-" + std::to_string (::getpid()));
    fs::remove_all (root);
    fs::create_directories (root / "a");
    fs::create_directories (root / "b");
    std::ofstream (root / "a/old.txt") << "old";
    std::ofstream (root / "b/target.txt") << "old";
    fs::create_symlink ("../b/target.txt", root / "a/link.txt");      // relative, into another folder
    fs::create_symlink ("link.txt", root / "a/chain.txt");            // a link to a link
    fs::create_symlink ("../b/new.txt", root / "a/dangling.txt");     // names a file still to make
    fs::create_symlink ("loop2", root / "a/loop1");
    fs::create_symlink ("loop1", root / "a/loop2");

    struct Case { const char* path; const char* written; bool ok; };
    const Case cases[] = {
        { "a/fresh.txt", "a/fresh.txt", true },
        { "a/old.txt", "a/old.txt", true },
        { "a/link.txt", "b/target.txt", true },
        { "a/chain.txt", "b/target.txt", true },
        { "a/dangling.txt", "b/new.txt", true },
        { "a/loop1", nullptr, false },
        { "b", nullptr, false },
        { "missing/x.txt", nullptr, false },
    };
    for (const auto& c : cases)
    {
        const std::string text = std::string ("written to ") + c.path;
        try
        {
            quen::cli::writeOutputFile ((root / c.path).string(), text.data(), text.size());
            EXPECT_TRUE (c.ok) << c.path;
            EXPECT_EQ (contents (root / c.written), text) << c.path;
        }
        catch (const quen::cli::InputError& e)
        {
            EXPECT_FALSE (c.ok) << c.path << ": " << e.what();
        }
    }
    for (const char* link : { "a/link.txt", "a/chain.txt", "a/dangling.txt" })
        EXPECT_TRUE (fs::is_symlink (fs::symlink_status (root / link))) << link;
    // Nothing but what was there and what was written: no temporary file is left.
    std::size_t entries = 0;
    for (const auto& folder : { root / "a", root / "b" })
        entries += std::size_t (std::distance (fs::directory_iterator (folder), fs::directory_iterator()));
    EXPECT_EQ (entries, 9u);
    fs::remove_all (root);
}
} // namespace
