// The decoder's samples for every encoding the guard passes, at their extremes: integers over
// 2^(bits-1) of their width (WAV's 8-bit offset by 128), floats as stored; frames read from any
// start, channels skipped; a file read as its bytes in memory read.
#include "CraftedAudio.h"
#include "audiofile/FrameDecoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using namespace quen::test::audio;
using veldra::audiofile::MemorySource;

// Runs a file through inspect and readFrames as a caller would and returns channel 0. A refused
// file gives an empty vector, which then fails the size check in the test that called.
std::vector<float> firstChannel (const Bytes& file)
{
    MemorySource source (file.data(), file.size());
    const auto verdict = veldra::audiofile::inspect (source);
    if (! verdict.layout)
        return {};
    // Each channel gets a buffer of its own, as long as the frames the layout reports, because
    // readFrames writes planar output through one pointer per channel.
    std::vector<std::vector<float>> channels (static_cast<size_t> (verdict.layout->channels), std::vector<float> (verdict.layout->frames));
    std::vector<float*> out;
    for (auto& c : channels)
        out.push_back (c.data());
    // The return value is the number of frames decoded; a short read would leave zeros at the end
    // of the buffers.
    EXPECT_EQ (veldra::audiofile::readFrames (source, *verdict.layout, 0, verdict.layout->frames, out.data()), verdict.layout->frames);
    return channels[0];
}

// Writes the low bytes of each value, little-endian unless told otherwise. 0x8000 in two bytes
// becomes 00 80, or 80 00 with bigEndian set.
Bytes le (std::initializer_list<std::uint64_t> values, int bytes, bool bigEndian = false)
{
    Bytes b;
    for (auto v : values)
        put (b, v, bytes, bigEndian);
    return b;
}

// Stores floats by bit pattern, so NaN and infinity arrive unchanged. 0.25f is 0x3E800000 and is
// written as 00 00 80 3E, or reversed for big-endian.
template <typename T>
Bytes floats (std::initializer_list<T> values, bool bigEndian)
{
    Bytes b;
    for (T v : values)
    {
        // Zeroed first, since a float fills only four of the eight bytes.
        std::uint64_t bits = 0;
        std::memcpy (&bits, &v, sizeof v);
        put (b, bits, sizeof v, bigEndian);
    }
    return b;
}
} // namespace

// All files are mono, so firstChannel returns every sample they hold.
TEST (FrameDecoder, EveryEncodingAtItsExtremes)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* name;
        Bytes file;
        std::vector<float> samples;
    };
    // Samples narrower than their container sit in its high bits: 12-bit 0x7ff0 is 32752 / 32768,
    // the same as 2047 / 2048. 24-bit 0xffffff is -1 and gives -1 / 8388608. Floats are not
    // clamped, so -1.5 stays as it is, and the double 1e300, too large for a float, becomes
    // infinity.
    const Case cases[] = {
        { "WAV 8-bit (unsigned)", riff ({ { "fmt ", fmt (1, 1, 8000, 8) }, { "data", Bytes { 0x00, 0x80, 0xff } } }), { -1.0f, 0.0f, 127.0f / 128 } },
        { "WAV 16-bit", riff ({ { "fmt ", fmt (1, 1, 8000, 16) }, { "data", le ({ 0x8000, 0x7fff, 1 }, 2) } }),
          { -1.0f, 32767.0f / 32768, 1.0f / 32768 } },
        { "WAV 24-bit", riff ({ { "fmt ", fmt (1, 1, 8000, 24) }, { "data", le ({ 0x800000, 0x7fffff, 0xffffff }, 3) } }),
          { -1.0f, 8388607.0f / 8388608, -1.0f / 8388608 } },
        // The nearest float to (2^31 - 1) / 2^31 is 1.
        { "WAV 32-bit", riff ({ { "fmt ", fmt (1, 1, 8000, 32) }, { "data", le ({ 0x80000000u, 0x7fffffffu, 0x100 }, 4) } }),
          { -1.0f, 1.0f, 0x1p-23f } },
        { "WAV 12 bits in 2 bytes", riff ({ { "fmt ", fmt (1, 1, 8000, 12, 2) }, { "data", le ({ 0x7ff0, 0x8000, 0x0010 }, 2) } }),
          { 2047.0f / 2048, -1.0f, 1.0f / 2048 } },
        { "WAV 20 bits in 3 bytes", riff ({ { "fmt ", fmt (1, 1, 8000, 20, 3) }, { "data", le ({ 0x7ffff0, 0x800000 }, 3) } }),
          { 524287.0f / 524288, -1.0f } },
        { "WAV extensible 24 in 32", riff ({ { "fmt ", extensible (1, 8000, 32, 24, 1) }, { "data", le ({ 0x7fffff00u, 0x80000000u }, 4) } }),
          { 8388607.0f / 8388608, -1.0f } },
        { "WAV float", riff ({ { "fmt ", fmt (3, 1, 8000, 32) }, { "data", floats<float> ({ 0.25f, -1.5f, nan }, false) } }), { 0.25f, -1.5f, nan } },
        { "WAV 64-bit float", riff ({ { "fmt ", fmt (3, 1, 8000, 64) }, { "data", floats<double> ({ 0.1, -2.0, 1e300 }, false) } }),
          { 0.1f, -2.0f, inf } },
        { "AIFF 8-bit (signed)", form ({ { "COMM", comm (1, 3, 8, 8000) }, { "SSND", ssnd (Bytes { 0x80, 0x00, 0x7f }) } }),
          { -1.0f, 0.0f, 127.0f / 128 } },
        { "AIFF 16-bit", form ({ { "COMM", comm (1, 2, 16, 8000) }, { "SSND", ssnd (le ({ 0x8000, 0x4000 }, 2, true)) } }), { -1.0f, 0.5f } },
        { "AIFF 24-bit", form ({ { "COMM", comm (1, 2, 24, 8000) }, { "SSND", ssnd (le ({ 0x800000, 0x400000 }, 3, true)) } }), { -1.0f, 0.5f } },
        { "AIFF-C sowt", form ({ { "COMM", comm (1, 2, 16, 8000, "sowt") }, { "SSND", ssnd (le ({ 0x8000, 0x4000 }, 2)) } }, "AIFC"), { -1.0f, 0.5f } },
        { "AIFF-C fl32", form ({ { "COMM", comm (1, 2, 32, 8000, "fl32") }, { "SSND", ssnd (floats<float> ({ 0.75f, -0.125f }, true)) } }, "AIFC"),
          { 0.75f, -0.125f } },
        { "AIFF-C fl64", form ({ { "COMM", comm (1, 2, 64, 8000, "fl64") }, { "SSND", ssnd (floats<double> ({ 0.75, -0.125 }, true)) } }, "AIFC"),
          { 0.75f, -0.125f } },
    };
    for (const auto& c : cases)
    {
        const auto got = firstChannel (c.file);
        // Stops here on a wrong length, because the loop below indexes both vectors with the same
        // i.
        ASSERT_EQ (got.size(), c.samples.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i)
            if (std::isnan (c.samples[i]))
                EXPECT_TRUE (std::isnan (got[i])) << c.name << " #" << i;
            else
                EXPECT_EQ (got[i], c.samples[i]) << c.name << " #" << i;
    }
}

TEST (FrameDecoder, FramesFromAnyStartWithChannelsSkippedAndFilesAsBytes)
{
    // Three channels of 16-bit frames: channel c of frame i holds i * 3 + c.
    Bytes data;
    // The largest value is 4999 * 3 + 2 = 14999, which fits a signed 16-bit sample, so each sample
    // names its frame and channel without wrapping.
    for (int i = 0; i < 5000; ++i)
        for (int c = 0; c < 3; ++c)
            put (data, static_cast<std::uint64_t> (i * 3 + c), 2);
    const auto file = riff ({ { "fmt ", fmt (1, 3, 48000, 16) }, { "data", data } });
    MemorySource memory (file.data(), file.size());
    const auto layout = *veldra::audiofile::inspect (memory).layout;

    // 4,000 frames from frame 900 (past the decoder's first 64 KiB block), channel 1 skipped.
    std::vector<float> a (4000, -7.0f), c (4000, -7.0f);
    // The pointers stand in channel order, and a null one skips its channel. The buffers start at
    // -7, a value no sample here can have, so a frame left unwritten shows up.
    float* out[] = { a.data(), nullptr, c.data() };
    ASSERT_EQ (veldra::audiofile::readFrames (memory, layout, 900, 4000, out), 4000u);
    for (int i = 0; i < 4000; ++i)
    {
        // Output starts at index 0 whatever the start frame: a[0] is frame 900, channel 0, which
        // holds 2700. Dividing by 32768 is exact in a float, so equality is fair.
        ASSERT_EQ (a[static_cast<size_t> (i)], static_cast<float> ((900 + i) * 3) / 32768.0f) << i;
        ASSERT_EQ (c[static_cast<size_t> (i)], static_cast<float> ((900 + i) * 3 + 2) / 32768.0f) << i;
    }
    // Past the end: only the frames held.
    std::vector<float> tail (4000);
    float* last[] = { tail.data(), nullptr, nullptr };
    // The file has 5000 frames, so 10 remain from 4990 on. A start right at the end is no error
    // and gives 0.
    EXPECT_EQ (veldra::audiofile::readFrames (memory, layout, 4990, 4000, last), 10u);
    EXPECT_EQ (veldra::audiofile::readFrames (memory, layout, 5000, 1, last), 0u);
    // The tenth frame read is the last in the file, 4999, holding 14997 in channel 0.
    EXPECT_EQ (tail[9], static_cast<float> (4999 * 3) / 32768.0f);

    // The same file on disk reads the same frames.
    const auto path = std::filesystem::temp_directory_path() / ("quen-frames-" + std::to_string (::getpid()) + ".wav");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the file is opened for reading.
    std::ofstream (path, std::ios::binary).write (reinterpret_cast<const char*> (file.data()), static_cast<std::streamsize> (file.size()));
    std::string why;
    auto disk = veldra::audiofile::FileSource::open (path.string(), why);
    ASSERT_NE (disk, nullptr) << why;
    ASSERT_EQ (disk->size(), file.size());
    std::vector<float> fromDisk (4000);
    // Only channel 2 is asked for this time, to be compared with what the memory source gave for
    // it.
    float* one[] = { nullptr, nullptr, fromDisk.data() };
    ASSERT_EQ (veldra::audiofile::readFrames (*disk, *veldra::audiofile::inspect (*disk).layout, 900, 4000, one), 4000u);
    EXPECT_EQ (fromDisk, c);
    // The source is released before its file is removed.
    disk.reset();
    std::filesystem::remove (path);

    // What is no regular file is not opened.
    EXPECT_EQ (veldra::audiofile::FileSource::open (path.string(), why), nullptr);
    // Only the start of the reason is compared; the rest is left open. The path was removed just
    // above, so this is the missing-file case.
    EXPECT_EQ (why.rfind ("cannot be read: ", 0), 0u) << why;
    EXPECT_EQ (veldra::audiofile::FileSource::open (std::filesystem::temp_directory_path().string(), why), nullptr);
    EXPECT_EQ (why, "is not a regular file");
    const auto fifo = std::filesystem::temp_directory_path() / ("quen-frames-" + std::to_string (::getpid()) + ".fifo");
    // Mode 0600 lets this process read the FIFO, so the refusal has to come from its kind and not
    // from its permissions.
    ASSERT_EQ (::mkfifo (fifo.c_str(), 0600), 0);
    EXPECT_EQ (veldra::audiofile::FileSource::open (fifo.string(), why), nullptr);   // without waiting for a writer
    EXPECT_EQ (why, "is not a regular file");
    std::filesystem::remove (fifo);
}
