// The string detector's front end: rates, the scheduling of analysis runs after a pluck, and
// the mains hum measured in the quiet.
#include "TunerSignals.h"

#include <gtest/gtest.h>

using namespace veldra;

namespace
{
std::vector<float> silence (double seconds) { return std::vector<float> ((std::size_t) (seconds * 48000.0), 0.0f); }
} // namespace

TEST (TunerDetectorFrontEnd, RateSetsDecimationAndTheAnalysedBand)
{
    struct Case { double rate; int decimation; double decimated; };
    for (const auto& c : { Case { 44100.0, 18, 2450.0 }, Case { 8000.0, 3, 8000.0 / 3.0 }, Case { 4000.0, 3, 8000.0 / 3.0 },
                           Case { 96000.0, 40, 2400.0 }, Case { 48000.0, 20, 2400.0 } })
    {
        TunerDetector d;
        d.prepare (c.rate);
        EXPECT_EQ (d.decimation, c.decimation) << c.rate;
        EXPECT_NEAR (d.rate, c.decimated, 1e-9) << c.rate;
        EXPECT_EQ (d.settle, std::lround (0.25 * d.rate));
    }
    TunerDetector d;
    d.prepare (48000.0);
    d.applyTuning (tunerTunings[4], 440);
    EXPECT_NEAR (d.upperHz, 275.94, 1e-2);
}

TEST (TunerDetectorFrontEnd, APluckIsAnalysedAfterItSettlesAndAgainEveryFifthOfASecond)
{
    auto d = std::make_unique<TunerDetector>();
    auto ring = std::make_unique<veldra::dsp::TunerRing>();
    d->prepare (48000.0);
    EXPECT_FALSE (d->ringSynced);
    auto x = silence (0.5);
    auto p = tuner_test::pluck (55.0, 3.0, 48000.0);
    std::mt19937 gen (3);
    std::normal_distribution<double> click (0.0, 0.3);
    for (int i = 0; i < 240; ++i)   // a 5 ms pick noise above 1 kHz marks the attack
        p[(std::size_t) i] += (float) click (gen);
    x.insert (x.end(), p.begin(), p.end());

    std::vector<std::uint64_t> runs;
    std::uint64_t onsetAt = 0;
    tuner_test::pushTicks (*d, *ring, x, [&] (double) {
        if (d->onsetSeen && onsetAt == 0)
            onsetAt = d->onsetPos;
        if (d->ranOnsetNumber >= 0 && (runs.empty() || runs.back() != d->lastRunCount))
            runs.push_back (d->lastRunCount);
    });
    ASSERT_EQ (d->onsetNumber, 1);   // the pluck, once; later hops of the same pluck only move it
    ASSERT_GE (runs.size(), 5u);
    // The first run once 0.25 s settle plus 1 s of input are there (3000 decimated samples).
    EXPECT_GE (runs[0] - onsetAt, 3000u);
    EXPECT_LT (runs[0] - onsetAt, 3000u + 80u);
    for (std::size_t i = 1; i < runs.size(); ++i)
    {
        EXPECT_GE (runs[i] - runs[i - 1], 480u);
        EXPECT_LE (runs[i] - runs[i - 1], 560u);
    }
    EXPECT_LE (d->runLength, 4096);
}

TEST (TunerDetectorFrontEnd, SteadyFiftyHertzHumIsMeasuredWithItsHarmonics)
{
    auto d = std::make_unique<TunerDetector>();
    auto ring = std::make_unique<veldra::dsp::TunerRing>();
    d->prepare (48000.0);
    std::vector<float> x ((std::size_t) (2.5 * 48000.0));
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const double t = (double) i / 48000.0;
        double s = 0.0;
        for (int h = 1; h <= 5; ++h)
            s += 0.01 / h * std::sin (tuner_test::twoPi * 50.0 * h * t + h);
        x[i] = (float) s;
    }
    tuner_test::pushTicks (*d, *ring, x, [] (double) {});
    EXPECT_NEAR (d->humHz, 50.0, 0.05);
    EXPECT_EQ (d->humMask, 0x3eu);   // bits 1 … 5
    EXPECT_GT (d->work, 0.0);

    // A silent stretch clears the hum.
    tuner_test::pushTicks (*d, *ring, silence (2.0), [] (double) {});
    EXPECT_EQ (d->humHz, 0.0);
    EXPECT_EQ (d->humMask, 0u);
}

TEST (TunerDetectorFrontEnd, NothingBeforePrepareAndALostStretchCountsAsAnOnset)
{
    auto d = std::make_unique<TunerDetector>();
    auto ring = std::make_unique<veldra::dsp::TunerRing>();
    const auto x = silence (1.0);   // silence: no onset can come from the samples themselves
    ring->append (x.data(), (int) x.size());
    d->push (*ring);
    EXPECT_EQ (d->count, 0u);   // never prepared: nothing read

    d->prepare (48000.0);
    d->push (*ring);
    EXPECT_EQ (d->count, 24576u / 20u);   // the first push reads at most the newest 24576 samples
    EXPECT_FALSE (d->onsetSeen);
    ring->append (x.data(), (int) x.size());   // 48000 new samples: more than one push takes
    d->push (*ring);
    EXPECT_TRUE (d->onsetSeen);
    EXPECT_FALSE (d->running);
}

TEST (TunerDetectorFrontEnd, ASecondPickWithin150MsOnlyMovesTheOnset)
{
    struct Case { double gap; int onsets; };
    for (const auto& c : { Case { 0.1, 1 }, Case { 0.3, 2 } })
    {
        auto d = std::make_unique<TunerDetector>();
        auto ring = std::make_unique<veldra::dsp::TunerRing>();
        d->prepare (48000.0);
        auto x = silence (2.0);
        std::mt19937 gen (5);
        std::normal_distribution<double> click (0.0, 1.0);
        // The second pick three times as strong, so that it stands out of the first one's tail.
        for (auto [at, amplitude] : { std::pair { 0.5, 0.1 }, std::pair { 0.5 + c.gap, 0.3 } })
            for (int i = 0; i < 240; ++i)
                x[(std::size_t) (at * 48000.0) + (std::size_t) i] += (float) (amplitude * click (gen));
        std::uint64_t firstOnset = 0;
        tuner_test::pushTicks (*d, *ring, x, [&] (double) {
            if (firstOnset == 0 && d->onsetSeen)
                firstOnset = d->onsetPos;
        });
        EXPECT_EQ (d->onsetNumber, c.onsets) << c.gap;
        EXPECT_NEAR ((double) (d->onsetPos - firstOnset) / d->rate, c.gap, 0.03) << c.gap;
    }
}
