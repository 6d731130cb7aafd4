// The amplifier stage's crossfade controller, warm-up, alignment and sub-block splitting,
// with captures that delay and scale so each side can be told apart.
#include "chain_fakes.h"
#include "dsp/RigPlayer.h"
#include "RealtimeGuard.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using kestrune::rigplayer::RigPlayer;
using chain_test::DelayCapture;

namespace
{
// Sets up a RigPlayer with two fake captures whose gains differ, 1 on side 0 and 2 on side 1 by
// default. With a constant input of 1 the output is then 1 plus the crossfade position, so the mix
// can be read straight from the samples. Tests set the wanted keys and position, post installs or
// clears, and run blocks, since the controller moves on inside process. Most start from loadBoth,
// which leaves side 0 sounding alone at full level.
struct Rig
{
    RigPlayer rp;
    // a and b point into the captures that rp holds, so they are valid as long as stageA and
    // stageB are not replaced.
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

// No key is wanted here, so there is nothing to request, and the input of 1 must come out as
// silence rather than pass through.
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
        // Steps of 21 land on samples 0, 21, 42 and 63, so the last sample of the block is checked
        // too.
        for (int i = 0; i < rig.block; i += 21)
        {
            // The ramp reaches its target on the last sample. In the first block, sample 0 has g =
            // 0.25 / 64, about 0.0039, and sample 63 has g = 0.25, which gives an output of 1.25.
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
    // A request packs key and side into one number as key * 2 + side, so key 2 on side 1 is 5, and
    // 0 means no request.
    EXPECT_EQ (rig.rp.takeLoadRequest(), 2u * 2u + 1u);          // B asked for on side 1
    EXPECT_TRUE (rig.rp.crossfadeState().requested[1]);

    // The position has to stay at 0 for these 256 samples. The fifth block then takes one quarter
    // step towards 0.5.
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
    // Clearing side 1 while key 2 is awaited counts as a refusal: the key is kept in refusedKey,
    // and the four blocks that follow must not request it again.
    rig.rp.postClear (1);
    for (int k = 0; k < 4; ++k)
        rig.run();
    EXPECT_EQ (rig.rp.takeLoadRequest(), 0u);
    EXPECT_EQ (rig.rp.crossfadeState().refusedKey[1], 2u);

    rig.rp.setWanted (1, 3, 0.0f);
    rig.run();
    // Key 3 differs from the refused key, so one block is enough for a new request, 3 * 2 + 1 = 7.
    EXPECT_EQ (rig.rp.takeLoadRequest(), 3u * 2u + 1u);
}

TEST (AmpStage, SilentUnwantedSideRetiresAfterTheHoldTimeOnlyWhenOneIsSet)
{
    // A hold of 0 turns retiring off. A hold of 256 samples is four blocks, well within the nine
    // blocks, or 576 samples, run below.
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

// The stage is prepared for 64 samples, so a call of 256 has to be split into four. The position
// is still moving towards 0.8 meanwhile, so a different split would change the crossfade and break
// the exact match.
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
    // Taken before processing, because process overwrites x in place.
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
    // current shows the new delay at once, even while the fade from the old one is still running;
    // length tells whether there is a fade.
    EXPECT_EQ (rig.rp.alignOf (0).current, 10);
    EXPECT_EQ (rig.rp.alignOf (0).length, 480);     // 10 ms at 48 kHz
    EXPECT_EQ (rig.rp.alignOf (1).current, 20);
    EXPECT_EQ (rig.rp.alignOf (1).length, 0);

    // Within the fade an impulse appears at both delays, weighted by the fade position.
    rig.run (-1, 0.0f);
    // The silent block just run pushes the earlier constant 1 out of the last 10 samples of
    // history, so x[10] holds the impulse alone.
    std::vector<float> x ((size_t) rig.block, 0.0f);
    x[0] = 1.0f;
    float* ch[1] = { x.data() };
    rig.rp.process (ch, 1, rig.block);
    const int progress = 2 * rig.block;   // two blocks into the fade before this one
    // With progress 128 the old delay of 0 still weighs 1 - 129 / 480, about 0.731, and the new
    // delay of 10 weighs 139 / 480, about 0.290.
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
    // Calls turned away by the guards are counted as well, but they leave the buffer as it was.
    EXPECT_EQ (rig.rp.processCalls(), before + 3);
    for (float v : x)
        ASSERT_EQ (v, 0.5f);

    quen::test::RealtimeGuard guard;
    for (int k = 0; k < 16; ++k)
    {
        // The position cycles through 0, 0.25, 0.5, 0.75 and 1, so the crossfade is at work while
        // allocations and locks are counted.
        rig.rp.setWanted (1, 2, (float) (k % 5) / 4.0f);
        rig.rp.process (ch, 1, 64);
    }
    EXPECT_EQ (guard.allocations(), 0);
    EXPECT_EQ (guard.locks(), 0);
}
