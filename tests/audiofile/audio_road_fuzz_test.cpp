// A time-bounded mutation loop over the audio road (QUEN_FUZZ_SECONDS, default 2), seeded with
// legal files of every flavour and the crafted headers: any bytes give one refusal line or a
// layout within its bounds whose frames all decode, from bytes the file holds.
#include "CraftedAudio.h"
#include "audiofile/FrameDecoder.h"

#include <gtest/gtest.h>

#include <chrono>

TEST (AudioRoadFuzz, MutatedFilesGiveOneRefusalOrFramesTheyHold)
{
    const auto seeds = quen::test::audio::fuzzSeeds();
    std::mt19937 rng (quen::test::fuzzSeed (5050));
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (quen::test::audio::fuzzSeconds());
    std::size_t runs = 0, read = 0;
    quen::test::audio::Bytes bytes;
    std::vector<float> samples;
    while (std::chrono::steady_clock::now() < end)
    {
        quen::test::audio::nextFuzzInput (bytes, runs, seeds, rng);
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
    RecordProperty ("runs", static_cast<int> (runs));
    EXPECT_GT (runs, 100u);
    EXPECT_GT (read, runs / 100);   // the loop reaches the decoder, not only refusals
}
