// Clean-path fitting: measured phase against lag, polarity and all-pass corners.
#include "rigs/CleanFit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <numbers>
#include <string>

namespace
{
using namespace kestrune::rigplayer;

// A capture that is a pure delay (optionally inverted) followed by first-order all-passes.
struct DelayAllpass
{
    int delay = 0;
    double sign = 1.0;
    std::vector<double> k;   // coefficients of the all-pass sections
    std::deque<float> line;
    std::vector<double> x1, y1;

    DelayAllpass (int d, double s, std::vector<double> corners, double rate) : delay (d), sign (s), line ((size_t) d, 0.0f)
    {
        for (double c : corners)
        {
            const double t = std::tan (std::numbers::pi * c / rate);
            k.push_back ((t - 1) / (t + 1));
        }
        x1.assign (k.size(), 0.0);
        y1.assign (k.size(), 0.0);
    }
    bool operator() (float* x, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            line.push_back (x[i]);
            double v = line.front();
            line.pop_front();
            for (size_t s = 0; s < k.size(); ++s)
            {
                const double y = k[s] * v + x1[s] - k[s] * y1[s];
                x1[s] = v;
                y1[s] = y;
                v = y;
            }
            x[i] = (float) (sign * v);
        }
        return true;
    }
};

std::optional<CleanMatch> fit (int delay, double sign, std::vector<double> corners, double rate = 48000.0, int start = 0)
{
    DelayAllpass capture (delay, sign, corners, rate);
    const auto h = measureResponse ([&] (float* x, int n) { return capture (x, n); }, rate, 0.1);
    EXPECT_TRUE (h.has_value());
    return fitCleanPath (*h, rate, start, false);
}

TEST (RpCleanFit, PureDelayInvertedCopyAndAllpass)
{
    const auto plain = fit (12, 1.0, {});
    ASSERT_TRUE (plain);
    EXPECT_EQ (plain->lagSamples, 12);
    EXPECT_FALSE (plain->invert);
    EXPECT_EQ (plain->allpassHz[0], 0.0);
    EXPECT_EQ (plain->allpassHz[1], 0.0);
    EXPECT_EQ (plain->sampleRate, 48000.0);

    const auto inverted = fit (12, -1.0, {});
    ASSERT_TRUE (inverted);
    EXPECT_EQ (inverted->lagSamples, 12);
    EXPECT_TRUE (inverted->invert);

    // Delay plus an 80 Hz all-pass: the low corner within 5 %. A short lag and a corner far
    // above the test tones have nearly the same phase there, so the search may trade part of
    // the lag for a second, high corner; the fitted path must still match the capture's phase.
    const auto shifted = fit (12, 1.0, { 80.0 });
    ASSERT_TRUE (shifted);
    EXPECT_NEAR (shifted->allpassHz[0], 80.0, 4.0);
    EXPECT_FALSE (shifted->invert);
    for (double f : fitFrequencies)
    {
        const auto ap = [&] (double c) {
            if (c <= 0.0)
                return 0.0;
            const double t = std::tan (std::numbers::pi * f / 48000.0) / std::tan (std::numbers::pi * c / 48000.0);
            return -2.0 * std::atan (t);
        };
        const double wanted = -2.0 * std::numbers::pi * f * 12 / 48000.0 + ap (80.0);
        const double fitted = -2.0 * std::numbers::pi * f * shifted->lagSamples / 48000.0 + ap (shifted->allpassHz[0]) + ap (shifted->allpassHz[1]);
        EXPECT_NEAR (fitted, wanted, 0.05 * std::abs (wanted)) << f << " Hz";
    }

    const auto at441 = fit (12, 1.0, {}, 44100.0);
    ASSERT_TRUE (at441);
    EXPECT_EQ (at441->lagSamples, 12);
    EXPECT_EQ (at441->sampleRate, 44100.0);
}

TEST (RpCleanFit, StartingAlignmentThatIsAlreadyBestGivesNoEntry)
{
    EXPECT_FALSE (fit (12, 1.0, {}, 48000.0, 12));
    Response silent {};
    EXPECT_FALSE (fitCleanPath (silent, 48000.0, 0, false));
}

// The whole path through a capture file: a linear model whose only tap delays by 12 samples.
TEST (RpCleanFit, CaptureFileThroughItsOwnStage)
{
    std::string model = R"({"version":"0.5.4","architecture":"Linear","config":{"receptive_field":16,"bias":false},"weights":[)";
    for (int i = 0; i < 16; ++i)
    {
        if (i > 0)
            model += ',';
        model += i == 12 ? '1' : '0';
    }
    model += "]}";
    veldra::device::CaptureSet set;
    set.files.resize (2);
    set.files[0].file = "delay.nam";
    set.files[1].file = "missing.nam";
    int reads = 0;
    const auto loader = [&] (const std::string& name) {
        ++reads;
        std::vector<std::byte> b;
        if (name == "delay.nam")
            for (char c : model)
                b.push_back ((std::byte) c);
        return b;
    };
    const auto fits = fitCaptures (set, 0.0, {}, loader);
    ASSERT_EQ (fits.size(), 1u);
    const auto& m = fits.at ("delay.nam");
    EXPECT_FALSE (m.invert);
    EXPECT_EQ (m.allpassHz[0], 0.0);
    EXPECT_EQ (m.lagSamples, 12);   // weight i multiplies the input i samples back

    // Asked to stop (the pool is going): before the first capture nothing is read; during the
    // measurement of the first, it gets no entry and the second is never read.
    for (const int stopAfter : { 0, 5 })
    {
        reads = 0;
        int polls = 0;
        const auto stopped = fitCaptures (set, 0.0, {}, loader, [&] { return ++polls > stopAfter; });
        EXPECT_TRUE (stopped.empty()) << stopAfter;
        EXPECT_EQ (reads, stopAfter == 0 ? 0 : 1) << stopAfter;
    }
}
} // namespace
