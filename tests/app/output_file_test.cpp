// The tool's output road in-process: an output that is one of the command's own input files, by
// any name (a link, a hard link, a path through another folder), is refused and the input kept;
// a different file of the same content is not an input. (The writer's own cases, links, modes,
// names, full disks and FIFOs are in tests/appkit/files; the commands' in cli_files.sh.)
#include "Command.h"
#include "InputFile.h"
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

TEST (OutputFile, AnInputOfTheCommandIsRefusedAsItsOutputByEveryName)
{
    const fs::path root = fs::temp_directory_path() / ("quen-output-" + std::to_string (::getpid()));
    fs::remove_all (root);
    fs::create_directories (root / "sub");
    std::ofstream (root / "in.toml") << "input";
    std::ofstream (root / "twin.toml") << "input";
    fs::create_symlink ("in.toml", root / "link.toml");
    fs::create_hard_link (root / "in.toml", root / "hard.toml");
    quen::cli::checkInputFile ((root / "in.toml").string(), 100, "cabinet file");

    struct Case { fs::path out; bool refused; };
    const Case cases[] = {
        { root / "in.toml", true },
        { root / "link.toml", true },
        { root / "hard.toml", true },
        { root / "sub/../in.toml", true },
        { root / "twin.toml", false },
        { root / "new.wav", false },
    };
    for (const auto& c : cases)
    {
        const std::string text = "output";
        try
        {
            quen::cli::writeOutputFile (c.out.string(), text.data(), text.size());
            EXPECT_FALSE (c.refused) << c.out;
            EXPECT_EQ (contents (c.out), text) << c.out;
        }
        catch (const quen::cli::InputError& e)
        {
            EXPECT_TRUE (c.refused) << c.out << ": " << e.what();
            EXPECT_NE (std::string (e.what()).find ("of this command; not replaced"), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ (contents (root / "in.toml"), "input");
    EXPECT_TRUE (fs::is_symlink (fs::symlink_status (root / "link.toml")));
    fs::remove_all (root);
}
} // namespace
