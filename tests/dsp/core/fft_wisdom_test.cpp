// The FFT engine's wisdom file: damaged, foreign or missing files start cleanly and are replaced
// by a valid file on the next save; a save into a missing folder creates it.
#include "dsp/core/RealFftEngine.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;
using veldra::dsp::RealFftEngine;

std::string slurp (const fs::path& p)
{
    std::ifstream in (p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void spit (const fs::path& p, const std::string& text)
{
    std::ofstream (p, std::ios::binary) << text;
}

// One setup that must plan (a size no other test in this process uses as a measured plan is not
// needed: forgetPlans leaves nothing known) and a working transform afterwards.
void planAndCheck()
{
    RealFftEngine e;
    ASSERT_TRUE (e.setup (512));
    std::vector<float> x (512), s (512), back (512);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float> ((i * 37) % 11) - 5.0f;
    e.forward (x.data(), s.data());
    e.inverse (s.data(), back.data());
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR (back[i], x[i], 1e-4f);
}

struct WisdomFile : ::testing::Test
{
    fs::path dir = fs::temp_directory_path() / ("quen-wisdom-" + std::to_string (::getpid()));
    void SetUp() override
    {
        fs::remove_all (dir);
        fs::create_directories (dir);
        RealFftEngine::forgetPlans();
    }
    void TearDown() override
    {
        RealFftEngine::useWisdomFile ("");
        RealFftEngine::forgetPlans();
        fs::remove_all (dir);
    }
};
} // namespace

TEST_F (WisdomFile, UnusableFilesAreIgnoredAndReplaced)
{
    // A valid file first: its text is what every replacement must look like.
    const fs::path good = dir / "good";
    RealFftEngine::useWisdomFile (good.string());
    planAndCheck();
    ASSERT_TRUE (RealFftEngine::saveWisdom());
    const std::string valid = slurp (good);
    ASSERT_NE (valid.find ("fftwf_wisdom"), std::string::npos);
    const auto headerEnd = valid.find ('\n') + 1;
    std::string otherBuild = valid;
    otherBuild[otherBuild.find ("fftw-") + 5] = '9';   // "(fftw-9.…": another FFTW version
    std::string otherCpu = valid;
    otherCpu.insert (headerEnd - 1, " elsewhere");

    struct Case { const char* name; std::string text; };
    const Case cases[] = {
        { "empty", "" },
        { "truncated", valid.substr (0, valid.size() / 2) },
        { "foreign", "not a wisdom file at all\n(fftw-3 nothing)" },
        { "another FFTW build", otherBuild },
        { "another CPU", otherCpu },
        { "binary", std::string ("\0\1\2\3", 4) + valid },
    };
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RealFftEngine::forgetPlans();
        const fs::path file = dir / ("case" + std::to_string (n++));
        spit (file, c.text);
        RealFftEngine::useWisdomFile (file.string());
        planAndCheck();
        ASSERT_TRUE (RealFftEngine::saveWisdom());
        const std::string after = slurp (file);
        EXPECT_EQ (after.substr (0, headerEnd), valid.substr (0, headerEnd));
        EXPECT_NE (after.find ("fftwf_wisdom"), std::string::npos);
    }

    // An unreadable path (a folder where the file should be) plans without it.
    RealFftEngine::forgetPlans();
    fs::create_directories (dir / "folder");
    RealFftEngine::useWisdomFile ((dir / "folder").string());
    planAndCheck();
    EXPECT_FALSE (RealFftEngine::saveWisdom());
    EXPECT_TRUE (fs::is_directory (dir / "folder"));
}

TEST_F (WisdomFile, SaveCreatesAMissingFolderAndLeavesNoTemporaryFiles)
{
    const fs::path file = dir / "not" / "yet" / "wisdom";
    RealFftEngine::useWisdomFile (file.string());
    planAndCheck();
    ASSERT_TRUE (RealFftEngine::saveWisdom());
    EXPECT_TRUE (fs::is_regular_file (file));
    EXPECT_TRUE (RealFftEngine::saveWisdom());   // nothing new measured: nothing to write
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator (file.parent_path()))
        ++entries;
    EXPECT_EQ (entries, 1);

    // The saved plans are imported by the next start: the same setup then measures nothing new.
    RealFftEngine::forgetPlans();
    RealFftEngine::useWisdomFile ("");
    RealFftEngine::useWisdomFile (file.string());
    const auto before = fs::last_write_time (file);
    planAndCheck();
    EXPECT_TRUE (RealFftEngine::saveWisdom());
    EXPECT_EQ (fs::last_write_time (file), before);
}

// A start that finds its plans in the file takes them without measuring: they transform bit for
// bit as the plans measured when the file was written.
TEST_F (WisdomFile, PlansTakenFromTheFileTransformAsTheMeasuredOnes)
{
    const fs::path file = dir / "wisdom";
    auto spectrum = [] {
        RealFftEngine e;
        EXPECT_TRUE (e.setup (4096));
        std::vector<float> x (4096), s (4096);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = std::sin (0.37f * static_cast<float> (i)) + static_cast<float> ((i * 37) % 11) * 0.01f;
        e.forward (x.data(), s.data());
        return s;
    };
    RealFftEngine::useWisdomFile (file.string());
    const auto measured = spectrum();
    ASSERT_TRUE (RealFftEngine::saveWisdom());

    RealFftEngine::forgetPlans();
    RealFftEngine::useWisdomFile ("");
    RealFftEngine::useWisdomFile (file.string());
    const auto before = fs::last_write_time (file);
    const auto taken = spectrum();
    EXPECT_TRUE (RealFftEngine::saveWisdom());
    EXPECT_EQ (fs::last_write_time (file), before);   // nothing new was measured
    ASSERT_EQ (taken.size(), measured.size());
    for (size_t i = 0; i < taken.size(); ++i)
        ASSERT_EQ (std::bit_cast<std::uint32_t> (taken[i]), std::bit_cast<std::uint32_t> (measured[i])) << "float " << i;
}
