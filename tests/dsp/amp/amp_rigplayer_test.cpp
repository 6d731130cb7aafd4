// The amplifier stage's crossfade controller, warm-up, alignment, dry tap and sub-block
// splitting, with captures that delay and scale so each side can be told apart.
#include "chain/chain_fakes.h"
#include "dsp/amp/RigPlayer.h"
#include "RealtimeGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

using kestrune::rigplayer::RigPlayer;
using chain_test::DelayCapture;

namespace
{
struct Rig
{
    RigPlayer rp;
    DelayCapture* a = nullptr;
    DelayCapture* b = nullptr;
    int block;

    Rig (int block_ = 64, float gainA = 1.0f, float gainB = 2.0f, int latency = 0, int channels = 1) : block (block_)
    {
        rp.stageA = std::make_unique<DelayCapture> (latency, gainA);
        rp.stageB = std::make_unique<DelayCapture> (latency, gainB);
        a = static_cast<DelayCapture*> (rp.stageA.get());
        b = static_cast<DelayCapture*> (rp.stageB.get());
        rp.exchangeSide (0, a);
        rp.exchangeSide (1, b);
        EXPECT_TRUE (rp.prepare (48000.0, block, channels));
    }

    // Runs one block of constant 1 and answers the output.
    std::vector<float> run (int n = -1, float value = 1.0f)
    {
        if (n < 0)
            n = block;
        std::vector<float> x ((size_t) n, value);
        float* ch[1] = { x.data() };
        rp.process (ch, 1, n);
        return x;
    }

    void loadBoth()
    {
        rp.setWanted (1, 2, 0.0f);
        rp.postInstall (0, 1, 0, 0);
        run();
        rp.postInstall (1, 2, 0, 0);
        for (int i = 0; i < 6; ++i)
            run();
    }
};
} // namespace

TEST (AmpStage, NoCaptureOnEitherSideIsSilentAndRequestsNothing)
{
    Rig rig;
    for (int k = 0; k < 4; ++k)
        rig.run();
    for (float v : rig.run())
        ASSERT_EQ (v, 0.0f);
    EXPECT_EQ (rig.rp.crossfadeState().level, 0.0);
    EXPECT_EQ (rig.rp.loadRequest.load(), 0u);
}

TEST (AmpStage, PositionMovesAQuarterPerSubBlockWithALinearCrossfadeInside)
{
    Rig rig;
    rig.loadBoth();
    EXPECT_EQ (rig.rp.crossfadeState().level, 1.0);
    for (float v : rig.run())
        ASSERT_FLOAT_EQ (v, 1.0f);   // side 0 alone, gain 1

    rig.rp.setWanted (1, 2, 1.0f);
    double from = 0.0;
    for (int k = 0; k < 4; ++k)
    {
        const auto out = rig.run();
        const double to = std::min (1.0, from + 0.25);
        EXPECT_FLOAT_EQ (rig.rp.positionOut.load(), (float) to);
        for (int i = 0; i < rig.block; i += 21)
        {
            const double g = from + (i + 1) * (to - from) / rig.block;
            ASSERT_NEAR (out[(size_t) i], (1.0 - g) * 1.0 + g * 2.0, 1e-6) << "block " << k << " sample " << i;
        }
        from = to;
    }
    for (float v : rig.run())
        ASSERT_FLOAT_EQ (v, 2.0f);   // side 1 alone
}

TEST (AmpStage, MissingCaptureIsRequestedAndHeardOnlyAfterItsWarmUp)
{
    Rig rig;
    rig.rp.setWanted (1, 2, 0.5f);
    rig.rp.postInstall (0, 1, 0, 0);
    for (int k = 0; k < 5; ++k)
        rig.run();
    EXPECT_EQ (rig.rp.positionOut.load(), 0.0f);                 // only A is usable
    EXPECT_EQ (rig.rp.takeLoadRequest(), 2u * 2u + 1u);          // B asked for on side 1
    EXPECT_TRUE (rig.rp.crossfadeState().requested[1]);

    rig.rp.postInstall (1, 2, 4 * rig.block, 0);                 // warm-up of four blocks
    for (int k = 0; k < 4; ++k)
    {
        rig.run();
        EXPECT_EQ (rig.rp.positionOut.load(), 0.0f) << "block " << k;
    }
    rig.run();
    EXPECT_FLOAT_EQ (rig.rp.positionOut.load(), 0.25f);
}

TEST (AmpStage, RefusedLoadIsNotAskedAgainUntilTheWantedKeysChange)
{
    Rig rig;
    rig.rp.setWanted (1, 2, 0.0f);
    rig.rp.postInstall (0, 1, 0, 0);
    rig.run();
    rig.run();
    EXPECT_EQ (rig.rp.takeLoadRequest(), 5u);
    rig.rp.postClear (1);
    for (int k = 0; k < 4; ++k)
        rig.run();
    EXPECT_EQ (rig.rp.takeLoadRequest(), 0u);
    EXPECT_EQ (rig.rp.crossfadeState().refusedKey[1], 2u);

    rig.rp.setWanted (1, 3, 0.0f);
    rig.run();
    EXPECT_EQ (rig.rp.takeLoadRequest(), 3u * 2u + 1u);
}

TEST (AmpStage, SilentUnwantedSideRetiresAfterTheHoldTimeOnlyWhenOneIsSet)
{
    for (const std::int64_t hold : { std::int64_t { 0 }, std::int64_t { 256 } })
    {
        Rig rig;
        rig.loadBoth();
        rig.rp.holdSamples.store (hold);
        rig.rp.setWanted (1, 0, 0.0f);   // B no longer wanted, side 1 silent at position 0
        rig.run();
        for (int k = 0; k < 8; ++k)
            rig.run();
        EXPECT_EQ (rig.rp.crossfadeState().retired[1], hold > 0) << "hold " << hold;
        EXPECT_FALSE (rig.rp.crossfadeState().retired[0]);
        if (hold > 0)
        {
            EXPECT_EQ (rig.b->lastChannels, 0);   // a parked side only drains its tails
        }
    }
}

TEST (AmpStage, LongCallEqualsConsecutiveSubBlocks)
{
    Rig whole (64), pieces (64);
    whole.loadBoth();
    pieces.loadBoth();
    whole.rp.setWanted (1, 2, 0.8f);
    pieces.rp.setWanted (1, 2, 0.8f);
    std::vector<float> x (256), y;
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (float) ((i * 37) % 101) / 101.0f - 0.5f;
    y = x;
    float* ch[1] = { x.data() };
    whole.rp.process (ch, 1, 256);
    for (int o = 0; o < 256; o += 64)
    {
        float* p[1] = { y.data() + o };
        pieces.rp.process (p, 1, 64);
    }
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ (x[i], y[i]) << i;
}

TEST (AmpStage, AlignmentChangeCrossfadesOnASoundingSideAndJumpsOnASilentOne)
{
    Rig rig;
    rig.loadBoth();   // position 0: side 0 sounding, side 1 silent
    rig.rp.setSideDelay (0, 1, 10);
    rig.rp.setSideDelay (1, 2, 20);
    rig.run();
    EXPECT_EQ (rig.rp.alignOf (0).current, 10);
    EXPECT_EQ (rig.rp.alignOf (0).length, 480);     // 10 ms at 48 kHz
    EXPECT_EQ (rig.rp.alignOf (1).current, 20);
    EXPECT_EQ (rig.rp.alignOf (1).length, 0);

    // Within the fade an impulse appears at both delays, weighted by the fade position.
    rig.run (-1, 0.0f);
    std::vector<float> x ((size_t) rig.block, 0.0f);
    x[0] = 1.0f;
    float* ch[1] = { x.data() };
    rig.rp.process (ch, 1, rig.block);
    const int progress = 2 * rig.block;   // two blocks into the fade before this one
    EXPECT_NEAR (x[0], 1.0f - (float) (progress + 1) / 480.0f, 1e-6);
    EXPECT_NEAR (x[10], (float) (progress + 11) / 480.0f, 1e-6);
}

TEST (AmpStage, ProcessGuardsAndRealtimeSafety)
{
    Rig rig;
    rig.loadBoth();
    std::vector<float> x (64, 0.5f);
    float* ch[2] = { x.data(), x.data() };
    const auto before = rig.rp.processCalls();
    rig.rp.process (ch, 2, 64);       // more channels than prepared
    rig.rp.process (nullptr, 1, 64);
    rig.rp.process (ch, 1, 0);
    EXPECT_EQ (rig.rp.processCalls(), before + 3);
    for (float v : x)
        ASSERT_EQ (v, 0.5f);

    quen::test::RealtimeGuard guard;
    for (int k = 0; k < 16; ++k)
    {
        rig.rp.setWanted (1, 2, (float) (k % 5) / 4.0f);
        rig.rp.process (ch, 1, 64);
    }
    EXPECT_EQ (guard.allocations(), 0);
    EXPECT_EQ (guard.locks(), 0);
}

// The dry tap delays the stage input by the capture latency, in pieces of any length (shorter
// than the latency, crossing the ring's end): with the device mix all dry the output is the
// input exactly that many samples late.
TEST (AmpStage, DryTapIsTheInputDelayedByTheCaptureLatencyInAnyPieceSize)
{
    constexpr int latency = 37;
    RigPlayer rp;
    rp.stageA = std::make_unique<DelayCapture> (latency, 1.0f);
    rp.stageB = std::make_unique<DelayCapture> (latency, 2.0f);
    rp.exchangeSide (0, rp.stageA.get());
    rp.exchangeSide (1, rp.stageB.get());
    rp.dryMixOn.store (true);
    rp.dryMixGain.store (1.0f);
    rp.wetMixGain.store (0.0f);
    ASSERT_TRUE (rp.prepare (48000.0, 64, 1));
    rp.setWanted (1, 2, 0.0f);
    rp.postInstall (0, 1, 0, 0);
    rp.postInstall (1, 2, 0, 0);

    std::vector<float> in (6000), out;
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = (float) ((i * 53) % 97) / 97.0f - 0.5f;
    out = in;
    const int pieces[] = { 1, 5, 64, 30, 36, 64, 2 };
    for (size_t at = 0, k = 0; at < out.size(); ++k)
    {
        const int n = std::min<int> (pieces[k % 7], (int) (out.size() - at));
        float* ch[1] = { out.data() + at };
        rp.process (ch, 1, n);
        at += (size_t) n;
    }
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ (out[i], i < (size_t) latency ? 0.0f : in[i - latency]) << "sample " << i;
}

// The alignment delay in pieces of 1 to 200 samples (longer than its 128-sample history), held
// delays of 0 to 128 and crossfaded changes: every output is the input d samples back (the
// fade mixing the old and new delays with its linear weight), taken from this piece or from
// the history as the delay asks.
TEST (AmpStage, AlignmentDelayTakesEachSampleFromThePieceOrTheHistory)
{
    kestrune::rigplayer::AlignDelay align;
    align.jumpTo (0);
    std::vector<float> all, scratch (200);
    auto back = [&all] (std::int64_t t, int d) { return t - d < 0 ? 0.0f : all[(size_t) (t - d)]; };
    const int pieces[] = { 1, 200, 7, 64, 128, 3, 129, 50 };
    const int delays[] = { 0, 5, 128, 37, 1, 90 };
    std::int64_t t0 = 0;
    for (int k = 0; k < 120; ++k)
    {
        if (k % 9 == 4)
            align.retarget (delays[(k / 9) % 6], 100);
        const int n = pieces[k % 8];
        std::vector<float> x ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            x[(size_t) i] = std::sin (0.05f * (float) (t0 + i)) + (float) ((t0 + i) % 11) * 0.01f;
            all.push_back (x[(size_t) i]);
        }
        std::vector<float> want ((size_t) n);
        const int remaining = align.length - align.progress;
        for (int i = 0; i < n; ++i)
        {
            const float fresh = back (t0 + i, align.current);
            if (i < remaining)
            {
                const float old = back (t0 + i, align.previous);
                want[(size_t) i] = old + (fresh - old) * (float) (align.progress + 1 + i) / (float) align.length;
            }
            else
                want[(size_t) i] = fresh;
        }
        align.process (0, x.data(), n, scratch.data());
        align.advance (n);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ (x[(size_t) i], want[(size_t) i]) << "piece " << k << ", sample " << i;
        t0 += n;
    }
}

TEST (AmpStage, CurveSwitchedOnOrOffFadesAndNeverReplaysOldInput)
{
    // A curve that delays by 300 samples and halves: dry and convolved differ a lot, and the
    // convolver's history matters for 300 samples.
    std::vector<float> ir (301, 0.0f);
    ir[300] = 0.5f;
    Rig rig;
    rig.loadBoth();
    ASSERT_EQ (rig.rp.preCurveHolder.convolver.setImpulse (ir.data(), (std::int32_t) ir.size(), 48000.0),
               veldra::dsp::Convolver::ImpulseLoad::committed);

    // Toggled on, off and on again while a 0.29 sine plays: no step larger than the sine's own.
    const double w = 2.0 * M_PI * 220.0 / 48000.0;
    const float ownStep = (float) (0.29 * w);
    long t = 0;
    float last = 0.0f, largest = 0.0f;
    const auto play = [&] (int blocks, bool off, float amplitude) {
        rig.rp.preCurveOff.store (off);
        float peak = 0.0f;
        for (int k = 0; k < blocks; ++k)
        {
            std::vector<float> x ((size_t) rig.block);
            for (auto& v : x)
                v = (float) (amplitude * std::sin (w * (double) t++));
            float* ch[1] = { x.data() };
            rig.rp.process (ch, 1, rig.block);
            for (float v : x)
            {
                largest = std::max (largest, std::abs (v - last));
                peak = std::max (peak, std::abs (v));
                last = v;
            }
        }
        return peak;
    };
    play (40, true, 0.29f);
    play (80, false, 0.29f);
    play (80, true, 0.29f);
    play (80, false, 0.29f);
    EXPECT_LE (largest, ownStep * 1.01f);

    // Off, a second of silence, then on again in the silence: nothing of the old sine returns.
    play (80, true, 0.29f);
    play (750, true, 0.0f);
    EXPECT_EQ (play (20, false, 0.0f), 0.0f);
}
