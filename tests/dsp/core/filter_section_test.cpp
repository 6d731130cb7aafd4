// SmoothedBiquad glide, snap and fade timing, and the CutFilterPair that drives two of them.
#include "dsp/core/CutFilterPair.h"
#include "dsp/core/SmoothedBiquad.h"

#include "RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <vector>

using namespace veldra::dsp;

namespace
{
double magnitudeDb (const SmoothedBiquad::Channel& c, double hz, double fs)
{
    const std::complex<double> z = std::polar (1.0, -2.0 * M_PI * hz / fs);
    const auto h = (c.b0 + c.b1 * z + c.b2 * z * z) / (1.0 + c.a1 * z + c.a2 * z * z);
    return 20.0 * std::log10 (std::abs (h));
}

struct Pair
{
    CutFilterPair pair;
    explicit Pair (double fs) { pair.prepare (fs); }
};
} // namespace

TEST (SmoothedBiquad, ButterworthCornerAndClamps)
{
    SmoothedBiquad hp, lp;
    hp.initialise (true, true, 1000.0, 48000.0);
    lp.initialise (false, true, 1000.0, 48000.0);
    EXPECT_NEAR (magnitudeDb (hp.channel[0], 1000.0, 48000.0), -3.0103, 1e-3);
    EXPECT_NEAR (magnitudeDb (lp.channel[1], 1000.0, 48000.0), -3.0103, 1e-3);
    EXPECT_NEAR (magnitudeDb (hp.channel[0], 100.0, 48000.0), -40.0, 0.05);   // 12 dB/oct, 2nd order

    // 0 Hz designs as 1 Hz; 30 kHz at 48 kHz as 0.45·fs = 21.6 kHz.
    SmoothedBiquad zero, one, high, top;
    zero.initialise (true, true, 0.0, 48000.0);
    one.initialise (true, true, 1.0, 48000.0);
    high.initialise (false, true, 30000.0, 48000.0);
    top.initialise (false, true, 21600.0, 48000.0);
    EXPECT_EQ (zero.channel[0].b0, one.channel[0].b0);
    EXPECT_EQ (zero.channel[0].a1, one.channel[0].a1);
    EXPECT_EQ (high.channel[0].b0, top.channel[0].b0);
    EXPECT_EQ (high.channel[0].a2, top.channel[0].a2);
}

// The sections follow the analogue Butterworth section, and so each other, at every rate: a
// low-pass corner of 2 to 9.5 kHz within 0.05 dB of it up to 10 kHz from 44.1 to 192 kHz, one
// of 16 kHz within 0.12 dB (the bilinear design was 1.3 dB under it an octave above a 4.5 kHz
// corner at 44.1 kHz, 1.1 dB at 48 kHz and 0.3 dB at 88.2 kHz), and the chain's high-pass
// corners within 0.01 dB of it.
TEST (SmoothedBiquad, TheResponseIsTheAnalogueSectionsAtEveryRate)
{
    auto analogueDb = [] (bool highPass, double hz, double corner) {
        const double r = highPass ? corner / hz : hz / corner;
        return -10.0 * std::log10 (1.0 + r * r * r * r);
    };
    struct Case { bool highPass; double corner, top, tolerance; };
    const Case cases[] = { { false, 2000.0, 10000.0, 0.05 }, { false, 4500.0, 10000.0, 0.05 }, { false, 9500.0, 10000.0, 0.05 },
                           { false, 16000.0, 10000.0, 0.12 }, { true, 15.0, 1000.0, 0.01 }, { true, 60.0, 1000.0, 0.01 } };
    for (const double fs : { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
        for (const auto& c : cases)
        {
            SmoothedBiquad section;
            section.initialise (c.highPass, true, c.corner, fs);
            double worst = 0.0;
            for (double hz = 10.0; hz <= c.top; hz *= 1.02)
                worst = std::max (worst, std::abs (magnitudeDb (section.channel[0], hz, fs) - analogueDb (c.highPass, hz, c.corner)));
            EXPECT_LT (worst, c.tolerance) << (c.highPass ? "high-pass " : "low-pass ") << c.corner << " Hz at " << fs;
        }
}

// A 100 → 1000 Hz move while heard covers 99 % of the log distance in 30 ms and snaps after about
// 50 ms, at every rate; the coefficients move only on the 32-sample grid of the stream.
TEST (SmoothedBiquad, GlideAndSnapTiming)
{
    for (double fs : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (fs);
        Pair p (fs);
        std::vector<float> buf (1, 0.0f);
        float* ch[] = { buf.data() };
        CutFilterPair::Settings s { true, 100.0, false, 20000.0 };
        p.pair.process (ch, 1, 1, s);   // starts at 100 Hz, heard at once
        s.hpHz = 1000.0;

        double b0 = p.pair.highPassSection.channel[0].b0;
        long at99 = -1, snapAt = -1;
        const long total = static_cast<long> (0.08 * fs);
        for (long i = 1; i < total; ++i)
        {
            p.pair.process (ch, 1, 1, s);
            const auto& sec = p.pair.highPassSection;
            if (sec.channel[0].b0 != b0)
            {
                EXPECT_EQ ((i % 32), 0) << "coefficients moved off the grid at sample " << i;
                b0 = sec.channel[0].b0;
            }
            const double remaining = std::log (1000.0 / sec.currentHz) / std::log (10.0);
            if (at99 < 0 && remaining <= 0.01 + 1e-9)
                at99 = i;
            if (snapAt < 0 && sec.currentHz == 1000.0)
                snapAt = i;
        }
        EXPECT_NEAR (at99 / fs, 0.030, 32.0 / fs + 1e-4);
        EXPECT_NEAR (snapAt / fs, 0.0505, 0.0015);
    }

    // The same move while bypassed takes effect at once.
    Pair p (48000.0);
    std::vector<float> buf (64, 0.0f);
    float* ch[] = { buf.data() };
    CutFilterPair::Settings s { false, 100.0, false, 20000.0 };
    p.pair.process (ch, 1, 64, s);
    s.hpHz = 1000.0;
    p.pair.process (ch, 1, 7, s);
    EXPECT_EQ (p.pair.highPassSection.currentHz, 1000.0);
}

TEST (SmoothedBiquad, FadeInAndFadeOut)
{
    const double fs = 48000.0;
    // On at the first block after set-up: filtered from the first sample, no fade.
    {
        Pair p (fs);
        std::vector<float> x (256, 1.0f);
        float* ch[] = { x.data() };
        p.pair.process (ch, 1, 256, { true, 1000.0, false, 20000.0 });
        SmoothedBiquad ref;
        ref.initialise (true, true, 1000.0, fs);
        EXPECT_FLOAT_EQ (x[0], static_cast<float> (ref.channel[0].b0));
        EXPECT_EQ (p.pair.highPassSection.mix, 1.0f);
    }
    // Switched on later: the first sample is mixed with mix = rampStep; the fade lasts 15 ms.
    {
        Pair p (fs);
        std::vector<float> x (720, 1.0f);
        float* ch[] = { x.data() };
        p.pair.process (ch, 1, 32, { false, 1000.0, false, 20000.0 });
        std::fill (x.begin(), x.end(), 1.0f);
        p.pair.process (ch, 1, 720, { true, 1000.0, false, 20000.0 });
        const double y0 = p.pair.highPassSection.channel[0].b0;
        const float m = p.pair.rampStep;
        EXPECT_FLOAT_EQ (x[0], static_cast<float> (1.0 + (y0 - 1.0) * m));
        EXPECT_NEAR (p.pair.highPassSection.mix, 1.0f, 1e-5f);
    }
    // A fade-out that ends inside a block leaves the rest of the block bit-identical to the input.
    {
        Pair p (fs);
        std::vector<float> x (2048);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = static_cast<float> (std::sin (0.01 * i));
        const std::vector<float> in = x;
        float* ch[] = { x.data() };
        p.pair.process (ch, 1, 64, { true, 1000.0, false, 20000.0 });
        std::copy (in.begin(), in.end(), x.begin());
        p.pair.process (ch, 1, 2048, { false, 1000.0, false, 20000.0 });
        const int fadeLength = static_cast<int> (std::ceil (1.0f / p.pair.rampStep));
        const int passFrom = (fadeLength + 31) / 32 * 32;
        EXPECT_NE (x[10], in[10]);
        for (int i = passFrom; i < 2048; ++i)
            ASSERT_EQ (x[i], in[i]) << i;
        EXPECT_EQ (p.pair.highPassSection.channel[0].z1, 0.0);
        EXPECT_EQ (p.pair.highPassSection.mix, 0.0f);
    }
}

TEST (CutFilterPair, FiltersOnlyTwoChannelsAndRecoversFromNaN)
{
    Pair p (48000.0);
    std::vector<float> a (128, 1.0f), b (128, 1.0f), c (128, 1.0f);
    float* ch[] = { a.data(), b.data(), c.data() };
    quen::test::RealtimeGuard guard;
    p.pair.process (ch, 3, 128, { true, 200.0, true, 5000.0 });
    EXPECT_EQ (guard.allocations(), 0);
    EXPECT_NE (a[100], 1.0f);
    EXPECT_EQ (a[100], b[100]);
    for (float v : c)
        ASSERT_EQ (v, 1.0f);

    // A NaN costs at most the rest of its 32-sample chunk.
    std::fill (a.begin(), a.end(), 0.0f);
    a[5] = std::numeric_limits<float>::quiet_NaN();
    p.pair.process (ch, 1, 128, { true, 200.0, true, 5000.0 });
    EXPECT_TRUE (std::isnan (a[6]));
    for (int i = 32; i < 128; ++i)
        ASSERT_EQ (a[i], 0.0f) << i;
}

// A corner of 0 Hz at set-up and a later target of 0 Hz glide inside the design range instead of
// sticking at 0 or turning the corner into NaN.
TEST (SmoothedBiquad, GlideFromAndToZeroHertzStaysFinite)
{
    Pair p (48000.0);
    std::vector<float> x (64, 0.0f);
    float* ch[] = { x.data() };
    CutFilterPair::Settings s { true, 0.0, false, 20000.0 };
    p.pair.process (ch, 1, 64, s);
    s.hpHz = 100.0;
    for (int i = 0; i < 100; ++i)
        p.pair.process (ch, 1, 64, s);
    EXPECT_EQ (p.pair.highPassSection.currentHz, 100.0);
    s.hpHz = 0.0;
    for (int i = 0; i < 200; ++i)
        p.pair.process (ch, 1, 64, s);
    EXPECT_EQ (p.pair.highPassSection.currentHz, 1.0);
    EXPECT_TRUE (std::isfinite (p.pair.highPassSection.channel[0].b0));
}

// A stereo call runs both channels side by side; each channel must come out bit for bit as a
// mono run of its own would, through glides, fades, odd block lengths and a NaN in one channel.
// Two channel pointers onto one buffer filter it twice in a row, channel 0 first.
TEST (CutFilterPair, StereoCallMatchesTwoMonoRunsBitForBit)
{
    Pair stereo (44100.0), left (44100.0), right (44100.0);
    const CutFilterPair::Settings steps[] = {
        { true, 80.0, true, 3000.0 }, { true, 400.0, true, 3000.0 }, { false, 400.0, true, 9000.0 },
        { true, 30.0, false, 9000.0 }, { true, 30.0, true, 600.0 },
    };
    const int lengths[] = { 1, 31, 64, 77, 500, 33 };
    unsigned noise = 1;
    auto next = [&noise] { noise = noise * 1664525u + 1013904223u; return static_cast<float> (noise >> 8) / 8388608.0f - 1.0f; };
    int block = 0;
    for (const auto& s : steps)
        for (int n : lengths)
        {
            std::vector<float> a (static_cast<size_t> (n)), b (a.size());
            for (int i = 0; i < n; ++i)
                a[static_cast<size_t> (i)] = next(), b[static_cast<size_t> (i)] = next();
            if (++block == 9)
                b[3] = std::numeric_limits<float>::quiet_NaN();
            std::vector<float> a1 = a, b1 = b;
            float* both[] = { a.data(), b.data() };
            float* l[] = { a1.data() };
            float* r[] = { b1.data() };
            stereo.pair.process (both, 2, n, s);
            left.pair.process (l, 1, n, s);
            right.pair.process (r, 1, n, s);
            for (int i = 0; i < n; ++i)
            {
                const auto k = static_cast<size_t> (i);
                ASSERT_EQ (std::memcmp (&a[k], &a1[k], sizeof (float)), 0) << "block " << block << " sample " << i;
                ASSERT_EQ (std::memcmp (&b[k], &b1[k], sizeof (float)), 0) << "block " << block << " sample " << i;
            }
        }

    SmoothedBiquad shared, first, second;
    for (auto* s : { &shared, &first, &second })
        s->initialise (true, false, 200.0, 48000.0);
    for (int blockIndex = 0; blockIndex < 8; ++blockIndex)
    {
        std::vector<float> x (32), y (32);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = y[i] = next();
        float* twice[] = { x.data(), x.data() };
        float* once[] = { y.data() };
        shared.process (twice, 2, 32, true, 300.0, 48000.0, 0.05f, 0.5);
        first.process (once, 1, 32, true, 300.0, 48000.0, 0.05f, 0.5);
        second.process (once, 1, 32, true, 300.0, 48000.0, 0.05f, 0.5);
        ASSERT_EQ (std::memcmp (x.data(), y.data(), x.size() * sizeof (float)), 0) << "block " << blockIndex;
    }
}
