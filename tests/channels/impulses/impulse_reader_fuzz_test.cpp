// A time-bounded mutation loop over the impulse reader (QUEN_FUZZ_SECONDS, default 2), seeded with
// the crafted impulses and a WAV and an AIFF written here: any bytes give a reader or none, and
// what is read never holds more samples than the data bytes carry, nor a sample that is not finite.
#include "FuzzPick.h"
#include "FuzzSeconds.h"
#include "CraftedImpulses.h"
#include "channels/impulses/CabIrStore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

TEST (ImpulseReaderFuzz, MutatedImpulsesReadOnlyTheirFiniteDataBytes)
{
    const double seconds = quen::test::fuzzSeconds();

    std::vector<juce::MemoryBlock> seeds;
    for (auto& c : quen::test::craftedImpulses())
        seeds.push_back (c.bytes);
    std::vector<float> x (600);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float> (quen::test::decay (600)[i]);
    seeds.push_back (veldra::cabir_bytes::encodeWav24 (x, 44100.0));
    {
        juce::MemoryBlock aiff;
        juce::AiffAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> w (format.createWriterFor (new juce::MemoryOutputStream (aiff, false), 48000.0, 2, 16, {}, 0));
        const float* ch[] = { x.data(), x.data() };
        w->writeFromFloatArrays (ch, 2, static_cast<int> (x.size()));
        w.reset();
        seeds.push_back (aiff);
    }

    quen::test::FuzzPick pick (quen::test::fuzzSeed (40));
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
    size_t runs = 0, read = 0;
    while (std::chrono::steady_clock::now() < end)
    {
        auto bytes = seeds[pick (seeds.size())];
        auto* b = static_cast<juce::uint8*> (bytes.getData());
        for (int m = 1 + static_cast<int> (pick (4)); m-- > 0;)
        {
            // Mostly the headers: the first 64 bytes hold the chunk sizes and formats.
            const size_t at = pick (4) == 0 ? pick (bytes.getSize()) : pick (std::min<size_t> (64, bytes.getSize()));
            switch (pick (4))
            {
                case 0: b[at] = static_cast<juce::uint8> (pick (256)); break;
                case 1: b[at] ^= static_cast<juce::uint8> (1u << pick (8)); break;
                case 2: b[at] = pick (2) == 0 ? 0xff : 0x00; break;
                default: bytes.setSize (std::max<size_t> (1, pick (bytes.getSize()) + 1)); b = static_cast<juce::uint8*> (bytes.getData()); break;
            }
        }
        if (auto reader = veldra::cabir_bytes::readerFor (bytes))
        {
            const auto samples = veldra::cabir_bytes::readFirstChannel (*reader);
            ASSERT_LE (samples.size(), bytes.getSize() / (reader->bitsPerSample / 8 * reader->numChannels));
            for (float v : samples)
                ASSERT_TRUE (std::isfinite (v));
            read += samples.empty() ? 0 : 1;
        }
        const auto decoded = veldra::cabir_bytes::decode (bytes);
        for (float v : decoded.samples)
            ASSERT_TRUE (std::isfinite (v));
        ++runs;
    }
    EXPECT_GT (runs, 50u);
    EXPECT_GT (read, 0u);   // the loop reaches the reading path, not only refusals
}
