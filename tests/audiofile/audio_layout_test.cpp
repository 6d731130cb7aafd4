// The guard's verdicts: every crafted header that broke the framework's readers is refused with
// its reason, and legal files read in any chunk order and flavour, with the frames they hold.
#include "CraftedAudio.h"
#include "audiofile/AudioLayout.h"

#include <gtest/gtest.h>

namespace
{
using namespace quen::test::audio;
using veldra::audiofile::Encoding;
using veldra::audiofile::inspect;
using veldra::audiofile::MemorySource;

// The source is a temporary over the caller's bytes and is gone once the verdict returns, so a
// test that also wants to read frames has to keep a source of its own.
veldra::audiofile::Inspection inspectBytes (const Bytes& b)
{
    return inspect (MemorySource (b.data(), b.size()));
}

// Builds the 28-byte body of a ds64 chunk, little-endian. Only the data size carries a value; the
// RF64 case below expects to be read with the RIFF size and the sample count left at zero.
Bytes ds64 (std::uint64_t dataBytes)
{
    Bytes b;
    put (b, 0, 8);          // the RIFF size
    put (b, dataBytes, 8);  // the data size
    put (b, 0, 8);          // the sample count
    put (b, 0, 4);          // no table
    return b;
}
} // namespace

TEST (AudioLayout, CraftedHeadersAreRefusedWithTheirReason)
{
    for (const auto& c : craftedAudio())
    {
        const auto verdict = inspectBytes (c.bytes);
        EXPECT_FALSE (verdict.layout.has_value()) << c.name;
        // rfind with position 0 matches at the start only, so a crafted case may name just the
        // opening words of its reason and leave out the numbers that follow.
        EXPECT_EQ (verdict.refusal.rfind (c.refusal, 0), 0u) << c.name << ": " << verdict.refusal;
        EXPECT_EQ (verdict.refusal.find ('\n'), std::string::npos) << c.name;
    }
    // No bytes at all is a case of its own, with its own wording.
    EXPECT_EQ (inspectBytes ({}).refusal, "is empty");

    // A walk over thousands of empty chunks ends at the cap, with its reason.
    std::vector<Chunk> many (5000, Chunk { "JUNK", {} });
    // A readable format and samples follow the 5000 empty chunks, so the file would be legal but
    // for their number, and the cap is the one reason left to refuse it.
    many.push_back ({ "fmt ", fmt (1, 1, 48000, 16) });
    many.push_back ({ "data", pcm16 (8) });
    EXPECT_EQ (inspectBytes (riff (many)).refusal, "has more than 4096 chunks before its samples");
}

// Each case pairs a whole file with the layout it must give. The expected frames are the sample
// bytes held divided by the bytes of one frame: 24 bytes of 20-bit stereo in 3-byte samples make
// 24 / (2 * 3) = 4 frames.
TEST (AudioLayout, LegalFilesReadInAnyOrderAndFlavour)
{
    struct Case
    {
        const char* name;
        Bytes bytes;
        // bits counts the bits that carry the sample and width the bytes that store it, so 24 bits
        // in a 32-bit container are 24 and 4.
        int channels, bits, width;
        Encoding encoding;
        bool bigEndian;
        double rate;
        // frames is what the file holds and stated what its header claims. They differ only for
        // the cut file, which states 32 bytes (16 frames) and holds 16 bytes (8 frames). A size of
        // 0xFFFFFFFF claims nothing, so there stated follows the bytes held.
        std::uint64_t frames, stated;
    };
    // The arguments are the format tag, channels, rate and bits. A fifth one, used by the 12-bit
    // and 20-bit cases, sets the bytes of a whole frame, not of one sample: 6 for 20-bit stereo.
    const auto mono = fmt (1, 1, 48000, 16);
    // Eight samples of two bytes, so every mono 16-bit case that holds them all has 8 frames.
    const auto data = pcm16 (8);
    // A case that bends one header field keeps the rest legal, so a failure points at that field.
    // Where COMM states 5 frames over data for 8, the smaller number wins for both counts. The
    // bext chunk claims 0xC0000000 bytes (3 GiB) and holds 8, which does no harm because the
    // samples come before it.
    const Case cases[] = {
        { "16-bit mono", riff ({ { "fmt ", mono }, { "data", data } }), 1, 16, 2, Encoding::integer, false, 48000, 8, 8 },
        { "data before fmt", riff ({ { "data", data }, { "fmt ", mono } }), 1, 16, 2, Encoding::integer, false, 48000, 8, 8 },
        { "RIFF size stale (0)", riff ({ { "fmt ", mono }, { "data", data } }, "RIFF", 0), 1, 16, 2, Encoding::integer, false, 48000, 8, 8 },
        { "odd chunk, padded", riff ({ { "fmt ", mono }, { "LIST", text ("odd") }, { "data", data } }), 1, 16, 2, Encoding::integer, false,
          48000, 8, 8 },
        { "odd chunk, pad byte missing", riff ({ { "fmt ", mono }, { "LIST", text ("odd"), std::nullopt, false }, { "data", data } }), 1, 16, 2,
          Encoding::integer, false, 48000, 8, 8 },
        { "8-bit unsigned", riff ({ { "fmt ", fmt (1, 2, 22050, 8) }, { "data", Bytes (8, 0x80) } }), 2, 8, 1, Encoding::offsetInteger, false,
          22050, 4, 4 },
        { "12 bits in 2 bytes", riff ({ { "fmt ", fmt (1, 1, 48000, 12, 2) }, { "data", data } }), 1, 12, 2, Encoding::integer, false, 48000, 8, 8 },
        { "20 bits in 3 bytes", riff ({ { "fmt ", fmt (1, 2, 48000, 20, 6) }, { "data", Bytes (24, 0) } }), 2, 20, 3, Encoding::integer, false,
          48000, 4, 4 },
        { "extensible 24 in 32", riff ({ { "fmt ", extensible (2, 96000, 32, 24, 1) }, { "data", Bytes (32, 0) } }), 2, 24, 4,
          Encoding::integer, false, 96000, 4, 4 },
        { "extensible float", riff ({ { "fmt ", extensible (1, 44100, 32, 32, 3) }, { "data", Bytes (32, 0) } }), 1, 32, 4, Encoding::float32,
          false, 44100, 8, 8 },
        { "64-bit float", riff ({ { "fmt ", fmt (3, 1, 48000, 64) }, { "data", Bytes (64, 0) } }), 1, 64, 8, Encoding::float64, false, 48000, 8, 8 },
        { "RF64 with ds64", riff ({ { "ds64", ds64 (16) }, { "fmt ", mono }, { "data", data, 0xffffffffu } }, "RF64", 0xffffffffu), 1, 16, 2,
          Encoding::integer, false, 48000, 8, 8 },
        { "streamed, size 0xFFFFFFFF", riff ({ { "fmt ", mono }, { "data", data, 0xffffffffu } }), 1, 16, 2, Encoding::integer, false, 48000, 8, 8 },
        { "cut: states 16 frames, holds 8", riff ({ { "fmt ", mono }, { "data", data, 32 } }), 1, 16, 2, Encoding::integer, false, 48000, 8, 16 },
        { "bext of 3 GiB after the samples", riff ({ { "fmt ", mono }, { "data", data }, { "bext", Bytes (8, 0), 0xC0000000u } }), 1, 16, 2,
          Encoding::integer, false, 48000, 8, 8 },
        { "1 Hz, 64 channels", riff ({ { "fmt ", fmt (1, 64, 1, 16) }, { "data", Bytes (128, 0) } }), 64, 16, 2, Encoding::integer, false, 1, 1, 1 },
        { "3 MHz", riff ({ { "fmt ", fmt (1, 1, 3'000'000, 16) }, { "data", data } }), 1, 16, 2, Encoding::integer, false, 3e6, 8, 8 },
        { "AIFF 16-bit", form ({ { "COMM", comm (1, 8, 16, 44100) }, { "SSND", ssnd (pcm16 (8, true)) } }), 1, 16, 2, Encoding::integer, true,
          44100, 8, 8 },
        { "SSND before COMM", form ({ { "SSND", ssnd (pcm16 (8, true)) }, { "COMM", comm (1, 8, 16, 44100) } }), 1, 16, 2, Encoding::integer,
          true, 44100, 8, 8 },
        { "SSND offset 4", form ({ { "COMM", comm (1, 8, 16, 44100) }, { "SSND", ssnd (pcm16 (8, true), 4) } }), 1, 16, 2, Encoding::integer,
          true, 44100, 8, 8 },
        { "COMM frames below the data", form ({ { "COMM", comm (1, 5, 16, 44100) }, { "SSND", ssnd (pcm16 (8, true)) } }), 1, 16, 2,
          Encoding::integer, true, 44100, 5, 5 },
        { "AIFF 8-bit signed", form ({ { "COMM", comm (2, 4, 8, 8000) }, { "SSND", ssnd (Bytes (8, 0)) } }), 2, 8, 1, Encoding::integer, true,
          8000, 4, 4 },
        { "AIFF 12-bit", form ({ { "COMM", comm (1, 8, 12, 44100) }, { "SSND", ssnd (pcm16 (8, true)) } }), 1, 12, 2, Encoding::integer, true,
          44100, 8, 8 },
        { "AIFF-C sowt", form ({ { "COMM", comm (1, 8, 16, 44100, "sowt") }, { "SSND", ssnd (data) } }, "AIFC"), 1, 16, 2, Encoding::integer,
          false, 44100, 8, 8 },
        { "AIFF-C fl32", form ({ { "COMM", comm (1, 8, 32, 44100, "fl32") }, { "SSND", ssnd (Bytes (32, 0)) } }, "AIFC"), 1, 32, 4,
          Encoding::float32, true, 44100, 8, 8 },
        { "AIFF-C FL64", form ({ { "COMM", comm (1, 8, 64, 44100, "FL64") }, { "SSND", ssnd (Bytes (64, 0)) } }, "AIFC"), 1, 64, 8,
          Encoding::float64, true, 44100, 8, 8 },
        { "AIFF-C, COMM without a type", form ({ { "COMM", comm (1, 8, 16, 44100) }, { "SSND", ssnd (pcm16 (8, true)) } }, "AIFC"), 1, 16, 2,
          Encoding::integer, true, 44100, 8, 8 },
        { "AIFF fractional rate", form ({ { "COMM", comm (1, 8, 16, 22254.54545) }, { "SSND", ssnd (pcm16 (8, true)) } }), 1, 16, 2,
          Encoding::integer, true, 22254.54545, 8, 8 },
    };
    for (const auto& c : cases)
    {
        const auto verdict = inspectBytes (c.bytes);
        // This has to be an ASSERT: the next line dereferences the layout, which is empty after a
        // refusal.
        ASSERT_TRUE (verdict.layout.has_value()) << c.name << ": " << verdict.refusal;
        const auto& l = *verdict.layout;
        EXPECT_EQ (l.channels, c.channels) << c.name;
        EXPECT_EQ (l.bits, c.bits) << c.name;
        EXPECT_EQ (l.width, c.width) << c.name;
        EXPECT_EQ (l.encoding, c.encoding) << c.name;
        EXPECT_EQ (l.bigEndian, c.bigEndian) << c.name;
        // AIFF stores its rate as an 80-bit extended float, so a fractional rate such as
        // 22254.54545 is compared with a tolerance instead of bit by bit.
        EXPECT_NEAR (l.sampleRate, c.rate, 1e-6) << c.name;
        EXPECT_EQ (l.frames, c.frames) << c.name;
        EXPECT_EQ (l.statedFrames, c.stated) << c.name;
        // The frames reported must end inside the file, whatever its header states. For the cut
        // file, 8 frames of 2 bytes fit, while the 16 stated ones would run past the end.
        EXPECT_LE (l.dataOffset + l.frames * static_cast<std::uint64_t> (l.frameBytes()), c.bytes.size()) << c.name;
    }
}

// Each file here lies just outside one limit. The limits themselves, 1 Hz, 3 MHz and 64 channels,
// are read in the legal cases above. The whole refusal text is compared, so a change to a limit or
// to its wording has to be made here too.
TEST (AudioLayout, BoundsAreInclusive)
{
    const auto data = pcm16 (8);
    EXPECT_EQ (inspectBytes (riff ({ { "fmt ", fmt (1, 1, 3'000'001, 16) }, { "data", data } })).refusal,
               "has a sample rate of 3000001 Hz; 1 to 3000000 Hz are read");
    EXPECT_EQ (inspectBytes (riff ({ { "fmt ", fmt (1, 65, 48000, 16) }, { "data", data } })).refusal, "has 65 channels; 1 to 64 channels are read");
    EXPECT_EQ (inspectBytes (riff ({ { "fmt ", fmt (1, 1, 48000, 33) }, { "data", data } })).refusal,
               "states 33 bits per sample; integer samples of 1 to 32 bits are read");
    // Zero bits must be refused before any frame size is worked out from them, with the same
    // reason as too many bits.
    EXPECT_EQ (inspectBytes (riff ({ { "fmt ", fmt (1, 1, 48000, 0) }, { "data", data } })).refusal,
               "states 0 bits per sample; integer samples of 1 to 32 bits are read");
    // A WAV header holds its rate as a whole number, so a rate between 0 and 1 Hz can only be
    // tried through AIFF.
    EXPECT_EQ (inspectBytes (form ({ { "COMM", comm (1, 8, 16, 0.5) }, { "SSND", ssnd (data) } })).refusal,
               "has a sample rate of 0.5 Hz; 1 to 3000000 Hz are read");
}
