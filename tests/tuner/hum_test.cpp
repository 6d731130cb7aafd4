// Mains hum looked for in a stretch before a pluck that is no quiet: another string rang there.
// Hum is a line at a mains multiple that keeps its level and turns as a steady line does; a
// ringing string's line near such a multiple falls, and its neighbour's lobe turns it.
#include "TunerSignals.h"
#include "tuner/TunerHum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

using tuner_test::DampedLine;

TEST (TunerHum, AStretchWhereAStringRangHoldsHumOnlyWhereASteadyMainsLineStandsOut)
{
    constexpr double rate = 12000.0, seconds = 0.7;
    // Decays in nepers a second: 4 dB a second is 0.46, 30 dB a second 3.45.
    struct Case { const char* what; std::vector<DampedLine> lines; bool hum; };
    const Case cases[] {
        { "hum alone", { { 50.0, 0.01, 0.0, 0.3 }, { 100.0, 0.005, 0.0, 1.0 }, { 150.0, 0.003, 0.0, 2.0 } }, true },
        { "hum 20 dB under a string ringing 5 Hz over it",
          { { 55.0, 0.3, 0.46, 0.0 }, { 110.0, 0.15, 0.7, 0.4 }, { 50.0, 0.03, 0.0, 0.3 }, { 100.0, 0.015, 0.0, 1.0 } }, true },
        { "a string ringing a fourth under A1", { { 41.2, 0.3, 0.46, 0.0 }, { 82.4, 0.15, 0.7, 0.4 }, { 123.6, 0.1, 0.9, 0.8 } }, false },
        { "a string's line 0.3 Hz over 100 Hz falling 30 dB a second", { { 100.3, 0.3, 3.45, 0.0 }, { 200.6, 0.1, 4.0, 0.4 } }, false },
        { "nothing", {}, false },
    };
    veldra::TunerHum hum;
    hum.prepare (8192);
    for (const auto& c : cases)
    {
        auto x = tuner_test::dampedLines (c.lines, rate, seconds);
        ASSERT_TRUE (hum.look (x.data(), (int) x.size(), 0, rate)) << c.what;
        EXPECT_EQ (hum.lookedHoldsHum(), c.hum) << c.what;
        EXPECT_FALSE (hum.known()) << c.what;
    }
}

TEST (TunerHum, TakingHumOutGivesOneSampleAfterAnothersBitsOnEveryPath)
{
    // The lines' rotations carried sample by sample from their phase at each 1024th sample, each
    // sample's lines summed in order: the hum taken out this way must come out bit for bit
    // however the stretch is split into stretches run side by side (shorter than one, one and
    // a sample, a whole group of four or eight, a ragged last group) and for one line up to all of them.
    // Hum alone taken out of itself leaves nothing above the samples' rounding.
    constexpr double fs = 12000.0, twoPi = 6.283185307179586476925286766559;
    const int lengths[] { 1, 15, 1024, 1025, 4 * 1024, 5 * 1024 + 330, 8 * 1024, 9000, 17000 };
    const int lineCounts[] { 1, 5, 9, veldra::TunerHum::maxLines };
    // The AVX-512 path's eight lanes run on a machine without AVX-512 too, built for its own
    // target, so their arrangement is held to the same bits everywhere.
    std::vector<veldra::dsp::SimdPath> paths { veldra::dsp::SimdPath::portable, veldra::dsp::SimdPath::avx512 };
    if (veldra::dsp::simdPath() != veldra::dsp::SimdPath::portable)
        paths.push_back (veldra::dsp::SimdPath::avx2);
    const std::uint64_t start = 123457;
    for (int lines : lineCounts)
    {
        veldra::TunerHum hum;
        hum.mainsHz = 50.02;
        hum.lineCount = lines;
        hum.origin = 1000;
        for (int i = 0; i < lines; ++i)
        {
            hum.harmonic[(std::size_t) i] = i + 1;
            hum.amplitude[(std::size_t) i] = 0.02 / (i + 1);
            hum.phase[(std::size_t) i] = 0.7 * i - 2.0;
        }
        for (int n : lengths)
        {
            std::vector<float> x ((std::size_t) n), expected;
            for (int j = 0; j < n; ++j)
            {
                double sum = 0.0;
                for (int i = 0; i < lines; ++i)
                {
                    const double hz = hum.harmonic[(std::size_t) i] * hum.mainsHz;
                    sum += hum.amplitude[(std::size_t) i] * std::cos (hum.phase[(std::size_t) i] + twoPi * hz * (double) (start + (std::uint64_t) j - hum.origin) / fs);
                }
                x[(std::size_t) j] = (float) sum;
            }
            // One sample after another, as the rotations run.
            expected = x;
            std::array<double, veldra::TunerHum::maxLines> w {}, first {}, tc {}, ts {};
            for (int i = 0; i < lines; ++i)
            {
                const double hz = hum.harmonic[(std::size_t) i] * hum.mainsHz;
                w[(std::size_t) i] = twoPi * hz / fs;
                first[(std::size_t) i] = hum.phase[(std::size_t) i] + twoPi * std::fmod ((double) (std::int64_t) (start - hum.origin) * hz / fs, 1.0);
            }
            for (int j = 0; j < n; ++j)
            {
                double sum = 0.0;
                for (int i = 0; i < lines; ++i)
                {
                    if (j % 1024 == 0)
                    {
                        const double p = first[(std::size_t) i] + w[(std::size_t) i] * j;
                        tc[(std::size_t) i] = hum.amplitude[(std::size_t) i] * std::cos (p);
                        ts[(std::size_t) i] = hum.amplitude[(std::size_t) i] * std::sin (p);
                    }
                    sum += tc[(std::size_t) i];
                    const double c = std::cos (w[(std::size_t) i]), s = std::sin (w[(std::size_t) i]);
                    const double t = tc[(std::size_t) i] * c - ts[(std::size_t) i] * s;
                    ts[(std::size_t) i] = tc[(std::size_t) i] * s + ts[(std::size_t) i] * c;
                    tc[(std::size_t) i] = t;
                }
                expected[(std::size_t) j] -= (float) sum;
            }
            for (auto path : paths)
            {
                auto y = x;
                hum.subtract (y.data(), n, start, fs, path);
                EXPECT_EQ (std::memcmp (y.data(), expected.data(), sizeof (float) * (std::size_t) n), 0)
                    << lines << " lines, " << n << " samples, path " << (int) path;
                float worst = 0.0f;
                for (float v : y)
                    worst = std::max (worst, std::abs (v));
                EXPECT_LT (worst, 1e-5f) << lines << " lines, " << n << " samples";
            }
        }
    }
}
