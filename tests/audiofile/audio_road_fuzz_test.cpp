// A time-bounded mutation loop over the audio road (QUEN_FUZZ_SECONDS, default 2), seeded with
// legal files of every flavour and the crafted headers: any bytes give one refusal line or a
// layout within its bounds whose frames all decode, from bytes the file holds.
#include "CraftedAudio.h"
#include "audiofile/FrameDecoder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>

namespace
{
using namespace quen::test::audio;

// Legal files of each flavour first, then the crafted headers.
std::vector<Bytes> seeds()
{
    const auto data = pcm16 (64);
    std::vector<Bytes> out {
        riff ({ { "fmt ", fmt (1, 2, 44100, 16) }, { "LIST", text ("INFOodd") }, { "data", data } }),
        riff ({ { "data", data }, { "fmt ", fmt (1, 1, 48000, 24) } }),
        riff ({ { "fmt ", fmt (1, 1, 48000, 12, 2) }, { "data", data } }),
        riff ({ { "fmt ", extensible (2, 96000, 32, 24, 1) }, { "data", data } }),
        riff ({ { "fmt ", fmt (3, 1, 48000, 64) }, { "data", data } }),
        riff ({ { "fmt ", fmt (1, 4, 8000, 8) }, { "cue ", Bytes (28, 0) }, { "data", data } }),
        form ({ { "COMM", comm (2, 32, 16, 44100) }, { "SSND", ssnd (pcm16 (64, true)) } }),
        form ({ { "SSND", ssnd (pcm16 (64, true), 2) }, { "COMM", comm (1, 64, 12, 22050) } }),
        form ({ { "COMM", comm (1, 16, 32, 48000, "fl32") }, { "SSND", ssnd (data) } }, "AIFC"),
        form ({ { "COMM", comm (1, 64, 16, 48000, "sowt") }, { "SSND", ssnd (data) } }, "AIFC"),
    };
    for (const auto& c : craftedAudio())
        out.push_back (c.bytes);
    return out;
}

// Byte edits, header fields overwritten with boundary values (where sizes, counts and rates
// live), cuts, insertions and splices from another seed.
template <typename Rng>
void mutate (Bytes& b, const std::vector<Bytes>& all, Rng& rng)
{
    auto pick = [&] (std::size_t n) { return std::uniform_int_distribution<std::size_t> (0, n == 0 ? 0 : n - 1) (rng); };
    static constexpr std::uint32_t boundary[] = { 0, 1, 2, 7, 8, 64, 65, 0x7fff, 0x8000, 0xffff, 0x7fffffff, 0x80000000u, 0xfffffff8u, 0xffffffffu };
    for (int m = 1 + static_cast<int> (pick (3)); m-- > 0;)
    {
        // Mostly in the headers, where the chunk sizes and formats are.
        const std::size_t at = pick (4) == 0 ? pick (b.size() + 1) : pick (std::min<std::size_t> (b.size() + 1, 80));
        switch (pick (6))
        {
            case 0: if (! b.empty()) b[pick (b.size())] = static_cast<std::uint8_t> (pick (256)); break;
            case 1: if (at + 4 <= b.size()) { const auto v = boundary[pick (std::size (boundary))]; std::memcpy (&b[at], &v, pick (2) == 0 ? 2 : 4); } break;
            case 2: if (at < b.size()) b.erase (b.begin() + static_cast<std::ptrdiff_t> (at), b.begin() + static_cast<std::ptrdiff_t> (std::min (b.size(), at + 1 + pick (16)))); break;
            case 3: b.insert (b.begin() + static_cast<std::ptrdiff_t> (at), 1 + pick (8), static_cast<std::uint8_t> (pick (256))); break;
            case 4: b.resize (pick (b.size() + 1)); break;
            default:
            {
                const auto& other = all[pick (all.size())];
                const std::size_t from = pick (other.size());
                b.insert (b.begin() + static_cast<std::ptrdiff_t> (at), other.begin() + static_cast<std::ptrdiff_t> (from),
                          other.begin() + static_cast<std::ptrdiff_t> (std::min (other.size(), from + 1 + pick (32))));
            }
        }
    }
}
} // namespace

TEST (AudioRoadFuzz, MutatedFilesGiveOneRefusalOrFramesTheyHold)
{
    const char* env = std::getenv ("QUEN_FUZZ_SECONDS");
    const double seconds = env != nullptr ? std::max (0.1, std::atof (env)) : 2.0;
    const auto all = seeds();
    const std::size_t legal = all.size() - craftedAudio().size();
    std::mt19937 rng (5050);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
    std::size_t runs = 0, read = 0;
    Bytes bytes;
    std::vector<float> samples;
    while (std::chrono::steady_clock::now() < end)
    {
        // Mostly from a legal file, so the mutations reach the decoder as well as the refusals.
        if (runs % 8 == 0)
            bytes = all[runs / 8 % 4 != 0 ? runs / 32 % legal : runs / 32 % all.size()];
        mutate (bytes, all, rng);
        if (bytes.size() > 8192)
            bytes.resize (8192);
        ++runs;
        const veldra::audiofile::MemorySource source (bytes.data(), bytes.size());
        const auto verdict = veldra::audiofile::inspect (source);
        if (! verdict.layout)
        {
            ASSERT_FALSE (verdict.refusal.empty());
            ASSERT_EQ (verdict.refusal.find ('\n'), std::string::npos) << verdict.refusal;
            continue;
        }
        const auto& l = *verdict.layout;
        ASSERT_TRUE (verdict.refusal.empty());
        ASSERT_GE (l.channels, 1);
        ASSERT_LE (l.channels, veldra::audiofile::maxChannels);
        ASSERT_GE (l.width, 1);
        ASSERT_LE (l.width, 8);
        ASSERT_GE (l.sampleRate, veldra::audiofile::lowestRate);
        ASSERT_LE (l.sampleRate, veldra::audiofile::highestRate);
        ASSERT_LE (l.frames, l.statedFrames);
        ASSERT_TRUE (l.frames == 0 || l.dataOffset + l.frames * static_cast<std::uint64_t> (l.frameBytes()) <= bytes.size());
        samples.assign (static_cast<std::size_t> (l.frames) * static_cast<std::size_t> (l.channels), 0.0f);
        std::vector<float*> out;
        for (int c = 0; c < l.channels; ++c)
            out.push_back (samples.data() + static_cast<std::size_t> (c) * l.frames);
        ASSERT_EQ (veldra::audiofile::readFrames (source, l, 0, l.frames, out.data()), l.frames);
        const bool integers = l.encoding == veldra::audiofile::Encoding::integer || l.encoding == veldra::audiofile::Encoding::offsetInteger;
        for (float v : samples)
            ASSERT_TRUE (! integers || (v >= -1.0f && v <= 1.0f)) << v;
        ++read;
    }
    EXPECT_GT (runs, 100u);
    EXPECT_GT (read, runs / 100);   // the loop reaches the decoder, not only refusals
}
