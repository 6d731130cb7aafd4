// quenmar render from the command line: every common WAV flavour renders, and bad input
// exits 2 with a message.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// Appends the low `bytes` bytes of v, least significant first, the order RIFF fields use: put (s,
// 0x0102, 2) adds 02, then 01. `bytes` must not exceed 4, because shifting a 32-bit value by 32 or
// more is undefined.
void put (std::string& s, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        s.push_back (static_cast<char> ((v >> (8 * i)) & 0xff));
}

// A canonical WAV: integer PCM (format 1) or IEEE float (format 3).
std::string wav (int channels, int rate, int bits, bool isFloat, int frames)
{
    std::string data;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
        {
            // The channel index shifts the phase by one radian, so the channels of a frame carry
            // different samples.
            const double x = 0.4 * std::sin (0.03 * i + c);
            // Float samples are stored bit for bit. Integer ones are scaled by the largest
            // positive value of their width: at 16 bits, 0.4 becomes 0.4 * 32767 = 13106.8, stored
            // as 13107.
            if (isFloat && bits == 32)
            {
                float f = static_cast<float> (x);
                std::uint32_t u;
                std::memcpy (&u, &f, 4);
                put (data, u, 4);
            }
            else if (isFloat)
            {
                std::uint64_t u;
                std::memcpy (&u, &x, 8);
                // put takes 32 bits at a time, so the low half goes first to keep all eight bytes
                // little-endian.
                put (data, static_cast<std::uint32_t> (u), 4);
                put (data, static_cast<std::uint32_t> (u >> 32), 4);
            }
            else
                put (data, static_cast<std::uint32_t> (static_cast<std::int64_t> (std::lround (x * ((1LL << (bits - 1)) - 1)))),
                     bits / 8);
        }
    std::string s = "RIFF";
    // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 24 for the fmt chunk and 8 for
    // the data chunk's header make the 36.
    put (s, static_cast<std::uint32_t> (36 + data.size()), 4);
    s += "WAVEfmt ";
    put (s, 16, 4);
    put (s, isFloat ? 3 : 1, 2);
    put (s, static_cast<std::uint32_t> (channels), 2);
    put (s, static_cast<std::uint32_t> (rate), 4);
    // Bytes per second, then bytes per frame: stereo 24-bit at 44100 gives 264600 and 6.
    put (s, static_cast<std::uint32_t> (rate * channels * bits / 8), 4);
    put (s, static_cast<std::uint32_t> (channels * bits / 8), 2);
    put (s, static_cast<std::uint32_t> (bits), 2);
    s += "data";
    put (s, static_cast<std::uint32_t> (data.size()), 4);
    return s + data;
}

struct RenderCli : ::testing::Test
{
    // The process id keeps test processes running at the same time out of each other's folders.
    fs::path dir = fs::temp_directory_path() / ("quen-render-" + std::to_string (::getpid()));
    void SetUp() override { fs::create_directories (dir); }
    void TearDown() override { fs::remove_all (dir); }

    fs::path write (const std::string& name, const std::string& bytes)
    {
        auto p = dir / name;
        // The unnamed stream closes at the end of this statement, so the bytes are on file before
        // a command reads them.
        std::ofstream (p, std::ios::binary) << bytes;
        return p;
    }

    // Returns the exit code, or -1 when the shell did not exit normally. Each run overwrites the
    // log, so log() shows the latest run only. The shell parses `arguments`, so callers quote
    // their paths.
    int run (const std::string& arguments)
    {
        const auto command = std::string ("HOME='") + dir.string() + "' '" QUEN_QUENMAR "' render " + arguments + " > '"
                             + (dir / "log").string() + "' 2>&1";
        const int status = std::system (command.c_str());
        return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }

    std::string log()
    {
        std::ifstream in (dir / "log");
        return { std::istreambuf_iterator<char> (in), {} };
    }
};

TEST_F (RenderCli, EveryCommonWavFlavourRenders)
{
    struct Case
    {
        int channels, rate, bits;
        bool isFloat;
    };
    for (const auto& c : { Case { 1, 48000, 16, false }, Case { 2, 44100, 24, false }, Case { 1, 96000, 32, false },
                           Case { 2, 48000, 32, true }, Case { 1, 22050, 64, true } })
    {
        const auto in = write ("in.wav", wav (c.channels, c.rate, c.bits, c.isFloat, 4000));
        const auto out = dir / "out.wav";
        // Each case writes to the same path; without this, an earlier case's output would satisfy
        // the exists check.
        fs::remove (out);
        ASSERT_EQ (run ("--in '" + in.string() + "' --out '" + out.string() + "'"), 0) << c.bits << "-bit: " << log();
        ASSERT_TRUE (fs::exists (out));
        std::ifstream result (out, std::ios::binary);
        const std::string bytes { std::istreambuf_iterator<char> (result), {} };
        const auto fmt = bytes.find ("fmt ");
        ASSERT_EQ (bytes.substr (0, 4), "RIFF");
        ASSERT_NE (fmt, std::string::npos);
        // The channel count sits 10 bytes past the chunk's start: 4 of id, 4 of size, 2 of format
        // tag. Its low byte is enough for 1 or 2.
        EXPECT_EQ (static_cast<int> (static_cast<unsigned char> (bytes[fmt + 10])), c.channels);
        EXPECT_NE (log().find ("latency: "), std::string::npos) << log();
        EXPECT_NE (log().find ("real-time factor"), std::string::npos);
        EXPECT_NE (log().find ("wall time: "), std::string::npos) << log();
    }
}

TEST_F (RenderCli, InputItCannotPlayExitsTwoWithAMessage)
{
    const auto text = write ("text.wav", "this is not audio");
    EXPECT_EQ (run ("--in '" + text.string() + "' --out '" + (dir / "o.wav").string() + "'"), 2);
    EXPECT_NE (log().find ("quenmar: "), std::string::npos);

    // This file is well formed, so the refusal comes from its six channels, not from parsing.
    const auto surround = write ("six.wav", wav (6, 48000, 16, false, 100));
    EXPECT_EQ (run ("--in '" + surround.string() + "' --out '" + (dir / "o.wav").string() + "'"), 2);
    EXPECT_NE (log().find ("mono or stereo"), std::string::npos) << log();

    EXPECT_EQ (run ("--out '" + (dir / "o.wav").string() + "'"), 1);   // neither --demo nor --in
}
} // namespace
