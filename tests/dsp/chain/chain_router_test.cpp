// The input router's routing words, mixes and 20 ms slews, and the block peak of the meters.
#include "dsp/chain/InputRouter.h"
#include "dsp/chain/LevelMeters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

using veldra::dsp::InputRouter;

TEST (InputRouter, RoutingWordsOfTheInputModes)
{
    struct Case { int mode; std::uint32_t word; };
    const Case cases[] = { { 0, 0u }, { 1, 256u }, { 2, 65537u }, { 3, 0u }, { -1, 0u }, { 99, 0u } };
    for (const auto& c : cases)
        EXPECT_EQ (InputRouter::routingWordFor (c.mode), c.word) << "mode " << c.mode;
}

TEST (InputRouter, MixesAndMetersTheLanes)
{
    struct Case { int mode; float left, right, expect; };
    const Case cases[] = {
        { 2, 0.4f, 0.4f, 0.4f },   // L+R of identical inputs: unchanged
        { 2, 0.4f, 0.0f, 0.2f },   // left only: half its level
        { 1, 0.4f, -0.3f, -0.3f },
        { 0, 0.4f, -0.3f, 0.4f },
        { 7, 0.4f, -0.3f, 0.4f },  // out of range behaves as Left
    };
    for (const auto& c : cases)
    {
        InputRouter router;
        router.prepare (3, 48000.0);
        std::vector<float> l (64), r (64, c.right), scratch (64);
        for (int k = 0; k < 17; ++k)   // past the 20 ms slew
        {
            std::fill (l.begin(), l.end(), c.left);
            router.processPiece (l.data(), r.data(), l.data(), scratch.data(), 64, InputRouter::routingWordFor (c.mode));
        }
        for (float v : l)
            ASSERT_FLOAT_EQ (v, c.expect) << "mode " << c.mode;
        EXPECT_FLOAT_EQ (router.laneMeter (0), std::abs (c.left));
        EXPECT_FLOAT_EQ (router.laneMeter (1), std::abs (c.right));
        EXPECT_EQ (router.laneMeter (2), 0.0f);
    }
}

TEST (InputRouter, ModeChangeSlewsOver20msInAnyPieceSizeAndLandsExactly)
{
    for (const int piece : { 64, 37, 960 })
    {
        InputRouter router;
        router.prepare (3, 48000.0);
        std::vector<float> l (4096, 1.0f), r (4096, 0.0f), scratch (4096);
        std::vector<float> out;
        const std::uint32_t right = InputRouter::routingWordFor (1);
        for (int o = 0; o < 2000; o += piece)
        {
            const int p = std::min (piece, 2000 - o);
            router.processPiece (l.data(), r.data(), l.data(), scratch.data(), p, right);
            out.insert (out.end(), l.begin(), l.begin() + p);
            std::fill (l.begin(), l.begin() + p, 1.0f);
        }
        // Lane 0 fades out at 1/960 per sample: no click, and it is silent after 20 ms.
        const float step = 1.0f / 960.0f;
        for (int i = 0; i < 959; ++i)
            ASSERT_NEAR (out[(size_t) i], 1.0f - (float) (i + 1) * step, 1e-5) << "piece " << piece << " sample " << i;
        for (int i = 960; i < 2000; ++i)
            ASSERT_EQ (out[(size_t) i], 0.0f);
        EXPECT_EQ (router.currentGain (0, 1), 1.0f);
        EXPECT_EQ (router.currentGain (0, 0), 0.0f);
        EXPECT_EQ (router.rampCountdown(), 0);
    }
}

// The block peak is taken four samples at a time; it must equal one running min/max pair over
// the block, bit for bit: a negative peak, a NaN passed over (or sticking when it comes first),
// and an all-zero block keeping the first sample's sign of zero, at lengths around the
// vector width.
TEST (LevelMeters, PeakOfMatchesOneRunningPairBitForBit)
{
    auto plain = [] (const float* x, int n) {
        float lo = x[0], hi = x[0];
        for (int i = 1; i < n; ++i)
        {
            lo = std::min (lo, x[i]);
            hi = std::max (hi, x[i]);
        }
        return std::max (hi, -lo);
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    for (int n : { 1, 3, 8, 9, 12, 13, 64, 67 })
        for (int shape = 0; shape < 5; ++shape)
        {
            std::vector<float> x ((size_t) n);
            for (auto& v : x)
                v = shape == 3 ? (d (rng) > 0.0f ? 0.0f : -0.0f) : d (rng);
            if (shape == 1)
                x[(size_t) n / 2] = -2.0f;        // negative peak in the middle
            if (shape == 2)
                x[(size_t) (n - 1)] = nan;        // passed over
            if (shape == 3)
                x[0] = -0.0f;                     // all zero, the first one negative
            if (shape == 4)
                x[0] = nan;                       // sticks
            const float want = plain (x.data(), n), got = veldra::dsp::peakOf (x.data(), n);
            EXPECT_EQ (std::bit_cast<std::uint32_t> (got), std::bit_cast<std::uint32_t> (want)) << "n " << n << ", shape " << shape;
        }
}
