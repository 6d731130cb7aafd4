// Envelope filter: the amount law, the cutoff ends of the sweep in both directions, keep-lows,
// the idle path, the cutoff history and the two-channel path against the one-channel one.
#include "dsp/effects/EnvelopeFilter.h"

#include "RealtimeGuard.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

using veldra::dsp::EnvelopeFilter;
using veldra::dsp::EnvelopeHistory;

namespace
{
constexpr double fs = 48000.0;
constexpr int block = 480;

EnvelopeFilter::Settings settings (float amount, int mode = 0, int direction = 0, bool keepLows = false, int range = 1)
{
    return EnvelopeFilter::settingsFor (true, amount, mode, direction, 4.0f, range, keepLows, 150.0f, 120.0f);
}

// Runs a sine through the filter; returns the output peak of the last 100 ms.
float run (EnvelopeFilter& f, double hz, float amplitude, double seconds)
{
    std::vector<float> x (block);
    float peak = 0.0f;
    long n = 0;
    const int blocks = static_cast<int> (seconds * fs / block);
    for (int b = 0; b < blocks; ++b)
    {
        for (auto& v : x)
            v = amplitude * static_cast<float> (std::sin (2.0 * M_PI * hz * static_cast<double> (n++) / fs));
        float* ch[1] = { x.data() };
        f.process (ch, 1, block, nullptr);
        if (b >= blocks - 10)
            for (float v : x)
                peak = std::max (peak, std::fabs (v));
    }
    return peak;
}
} // namespace

TEST (FxEnvelope, AmountSetsSensitivityAndWetLevel)
{
    struct Case
    {
        float amount, sensitivityDb, wet;
    };
    for (const Case c : { Case { 0.0f, -6.0f, 0.0f }, Case { 0.25f, 0.0f, 0.5f }, Case { 0.5f, 6.0f, 1.0f }, Case { 1.0f, 18.0f, 1.0f } })
    {
        const auto s = settings (c.amount);
        EXPECT_FLOAT_EQ (s.sensitivityDb, c.sensitivityDb) << c.amount;
        EXPECT_FLOAT_EQ (s.wet, c.wet);
    }
    EXPECT_EQ (EnvelopeFilter::settingsFor (false, 1.0f, 0, 0, 4.0f, 1, false, 150.0f, 120.0f).wet, 0.0f);
}

TEST (FxEnvelope, CutoffSpansTheRangeFromTheFloorToFullLevel)
{
    struct Case
    {
        int range, direction;
        float amplitude;
        double expectedHz;
    };
    const Case cases[] = {
        { 1, 0, 0.0f, 150.0 },  { 1, 0, 1.0f, 3000.0 }, { 1, 1, 0.0f, 3000.0 }, { 1, 1, 1.0f, 150.0 },
        { 0, 0, 1.0f, 1500.0 }, { 2, 0, 0.0f, 300.0 },  { 2, 0, 0.7f, 6000.0 },
    };
    for (const Case& c : cases)
    {
        EnvelopeFilter f;
        f.applySettings (settings (0.5f, 0, c.direction, false, c.range));
        ASSERT_TRUE (f.prepare (fs, block, 1));
        run (f, 1000.0, c.amplitude, 0.5);
        EXPECT_NEAR (f.cutoffHz(), c.expectedHz, c.expectedHz * 1e-6) << c.range << " " << c.direction << " " << c.amplitude;
    }
}

TEST (FxEnvelope, KeepLowsLeavesTheBandBelowTheSplitDry)
{
    struct Case
    {
        int mode;
        bool keep;
        double minDb, maxDb;
    };
    // 40 Hz at −40 dBFS keeps the sweep at its 150 Hz floor; without keep-lows the resonant path's
    // gain compensation (1/√Q) takes 6 dB off the lows.
    const Case cases[] = { { 0, true, -1.0, 1.0 }, { 1, true, -1.0, 1.0 }, { 0, false, -7.0, -5.0 } };
    for (const Case& c : cases)
    {
        EnvelopeFilter f;
        f.applySettings (settings (1.0f, c.mode, 0, c.keep));
        ASSERT_TRUE (f.prepare (fs, block, 1));
        const float peak = run (f, 40.0, 0.01f, 1.0);
        const double db = 20.0 * std::log10 (peak / 0.01);
        EXPECT_GT (db, c.minDb) << c.mode << " " << c.keep;
        EXPECT_LT (db, c.maxDb) << c.mode << " " << c.keep;
    }
}

TEST (FxEnvelope, ZeroAmountRestsAndPassesBitForBit)
{
    EnvelopeFilter f;
    f.applySettings (settings (0.8f));
    ASSERT_TRUE (f.prepare (fs, block, 1));
    run (f, 300.0, 0.5f, 0.2);
    f.applySettings (settings (0.0f));
    run (f, 300.0, 0.5f, 0.05);   // the 10 ms fade-out
    EXPECT_TRUE (f.isResting());
    std::vector<float> x (block);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin (0.05f * static_cast<float> (i));
    const auto in = x;
    float* ch[1] = { x.data() };
    f.process (ch, 1, block, nullptr);
    EXPECT_EQ (x, in);
}

TEST (FxEnvelope, HistoryStopsAfter48UnchangedValues)
{
    EnvelopeHistory h;
    h.clear();
    for (int i = 0; i < 10; ++i)
        h.append (200.0f + 50.0f * static_cast<float> (i));
    EXPECT_EQ (h.writeIndex(), 10u);
    for (int i = 0; i < 200; ++i)
        h.append (650.0f * (1.0f + 0.0001f * static_cast<float> (i % 3)));   // within 0.1 %
    EXPECT_EQ (h.writeIndex(), 10u + 48u);
    h.append (900.0f);   // a move starts writing again
    h.append (-1.0f);    // never recorded
    EXPECT_EQ (h.writeIndex(), 59u);
    float hz = 0.0f;
    ASSERT_TRUE (h.readEntry (58, hz));
    EXPECT_EQ (hz, 900.0f);
}

TEST (FxEnvelope, ProcessNeverAllocatesOrLocks)
{
    EnvelopeFilter f;
    ASSERT_TRUE (f.prepare (fs, block, 2));
    std::vector<float> l (block, 0.2f), r (block, -0.1f), side (block, 0.3f);
    float* ch[2] = { l.data(), r.data() };
    quen::test::RealtimeGuard guard;
    for (int b = 0; b < 10; ++b)
    {
        f.applySettings (settings (0.1f * static_cast<float> (b), b % 2, b % 3 == 0 ? 1 : 0, b % 4 == 0));
        f.process (ch, 2, block, b % 2 == 0 ? side.data() : nullptr);
    }
    EXPECT_EQ (guard.allocations(), 0);
    EXPECT_EQ (guard.locks(), 0);
}

// A stereo block runs both channels side by side; each channel must come out exactly as a mono
// filter listening to the same side chain gives it, in both modes, across a mode cross-fade and
// with a non-finite sample on one channel only (it passes and leaves that channel's state alone).
TEST (FxEnvelope, StereoChannelsMatchMonoFiltersBitForBit)
{
    for (int mode : { 0, 1 })
    {
        EnvelopeFilter stereo, left, right;
        for (EnvelopeFilter* f : { &stereo, &left, &right })
        {
            f->applySettings (settings (0.6f, mode, 0, true));
            f->prepare (fs, block, 2);
        }
        std::vector<float> side (block), a (block), b (block), monoA (block), monoB (block);
        long n = 0;
        for (int blk = 0; blk < 60; ++blk)
        {
            if (blk == 30)   // cross-fade to the other mode and move the keep corner
                for (EnvelopeFilter* f : { &stereo, &left, &right })
                    f->applySettings (EnvelopeFilter::settingsFor (true, 0.4f, 1 - mode, 0, 6.0f, 2, true, 250.0f, 120.0f));
            for (int i = 0; i < block; ++i, ++n)
            {
                const double t = static_cast<double> (n) / fs;
                const double swell = 0.5 + 0.45 * std::sin (2.0 * M_PI * 3.0 * t);
                side[i] = static_cast<float> (swell * std::sin (2.0 * M_PI * 110.0 * t));
                a[i] = side[i];
                b[i] = static_cast<float> (0.7 * std::sin (2.0 * M_PI * 310.0 * t + 1.0));
            }
            if (blk == 12)
            {
                a[100] = std::numeric_limits<float>::quiet_NaN();
                b[300] = std::numeric_limits<float>::infinity();
            }
            monoA = a;
            monoB = b;
            float* both[2] = { a.data(), b.data() };
            float* onlyA[1] = { monoA.data() };
            float* onlyB[1] = { monoB.data() };
            stereo.process (both, 2, block, side.data());
            left.process (onlyA, 1, block, side.data());
            right.process (onlyB, 1, block, side.data());
            for (int i = 0; i < block; ++i)
            {
                ASSERT_EQ (std::bit_cast<std::uint32_t> (a[i]), std::bit_cast<std::uint32_t> (monoA[i])) << mode << " " << blk << " " << i;
                ASSERT_EQ (std::bit_cast<std::uint32_t> (b[i]), std::bit_cast<std::uint32_t> (monoB[i])) << mode << " " << blk << " " << i;
            }
        }
    }
}

TEST (FxEnvelope, OneChannelOutputDoesNotDependOnBlockLengthOrChannelCount)
{
    // The one-channel body keeps its states in locals through a block; a missed hand-back at a
    // block end or around the 64-sample scrub shows up as a difference against the same signal
    // cut into other block lengths, or against the any-count body of a three-channel filter.
    const int total = 8 * block;
    std::vector<float> x (total);
    for (int i = 0; i < total; ++i)
    {
        const double t = static_cast<double> (i) / fs;
        x[i] = static_cast<float> ((0.5 + 0.45 * std::sin (2.0 * M_PI * 4.0 * t)) * std::sin (2.0 * M_PI * 82.0 * t));
    }
    x[1000] = std::numeric_limits<float>::quiet_NaN();
    for (int mode : { 0, 1 })
    {
        EnvelopeFilter whole, odd, three;
        for (EnvelopeFilter* f : { &whole, &odd, &three })
            f->applySettings (settings (0.6f, mode, 0, true));
        whole.prepare (fs, block, 1);
        odd.prepare (fs, block, 1);
        three.prepare (fs, block, 3);
        std::vector<float> a = x, b = x, c0 = x, c1 (total, 0.0f), c2 = x;
        for (int i = 0; i < total; i += block)
        {
            float* p[1] = { a.data() + i };
            whole.process (p, 1, block, nullptr);
            float* q[3] = { c0.data() + i, c1.data() + i, c2.data() + i };
            three.process (q, 3, block, nullptr);
        }
        const int lengths[] = { 67, 1, 13, 64, 200 };
        for (int i = 0, k = 0; i < total; ++k)
        {
            const int len = std::min (lengths[k % 5], total - i);
            float* p[1] = { b.data() + i };
            odd.process (p, 1, len, nullptr);
            i += len;
        }
        for (int i = 0; i < total; ++i)
        {
            const auto bits = std::bit_cast<std::uint32_t> (a[i]);
            ASSERT_EQ (bits, std::bit_cast<std::uint32_t> (b[i])) << mode << " " << i;
            ASSERT_EQ (bits, std::bit_cast<std::uint32_t> (c0[i])) << mode << " " << i;
            ASSERT_EQ (bits, std::bit_cast<std::uint32_t> (c2[i])) << mode << " " << i;
        }
    }
}
