// The chain driver end to end on marker stages: stage order, switch ramps, the mono bass path,
// non-finite parameters, latency with the limiter on and off, host bypass, trims and meters.
#include "chain_fakes.h"
#include "dsp/amp/RigPlayer.h"
#include "RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

using chain_test::BassChain;
using chain_test::Marker;

// Each stage appends its letter to a shared log, so after one block the log spells the order of
// the calls. The defaults leave these effects switched off, yet their letters are expected: the
// driver calls a stage whether or not its switch is on.
TEST (ChainDriver, StagesRunInChainOrderWithPlacementAroundTheCabinet)
{
    struct Case { float delayPlace, reverbPlace; const char* order; };
    // Place 0 puts an effect before the cabinet (X) and place 1 after it. When both sit on the
    // same side, the delay comes before the reverb.
    const Case cases[] = { { 0, 0, "OEQCDRX" }, { 1, 0, "OEQCRXD" }, { 0, 1, "OEQCDXR" }, { 1, 1, "OEQCXDR" } };
    for (const auto& c : cases)
    {
        std::string log;
        // Marker appends only while the log has spare capacity, so room is reserved up front and a
        // letter is not dropped.
        log.reserve (64);
        Marker octave (&log, 'O'), envelope (&log, 'E'), eq (&log, 'Q'), chorus (&log, 'C'), phaser (&log, 'P'),
            delay (&log, 'D'), reverb (&log, 'R');
        struct Cab final : veldra::dsp::CabinetStage
        {
            std::string* log;
            void process (float* const*, int, int, bool) noexcept override { log->push_back ('X'); }
            void idle (int) noexcept override {}
        } cab;
        cab.log = &log;

        BassChain b;
        auto& m = b.chain->context.modules;
        m.octave = &octave; m.envelope = &envelope; m.preampEq = &eq; m.chorus = &chorus;
        m.phaser = &phaser; m.delay = &delay; m.reverb = &reverb; m.cab = &cab;
        b.params["delay_place"] = c.delayPlace;
        b.params["reverb_place"] = c.reverbPlace;
        b.prepare();
        std::vector<float> l (64, 0.1f), r (64, 0.1f);
        b.run (l, r);
        // No phaser on the bass chain: its layout has no phaser parameters.
        EXPECT_EQ (log, c.order);
    }
}

TEST (ChainDriver, AmpSwitchRampsLinearlyOver15ms)
{
    BassChain b;
    Marker eq (nullptr, 'Q', 2.0f);     // the amplifier's equaliser doubles the signal
    b.chain->context.modules.preampEq = &eq;
    b.prepare (64);
    std::vector<float> l (64, 0.25f), r (64, 0.25f);
    b.run (l, r);
    for (float v : l)
        ASSERT_FLOAT_EQ (v, 0.5f);

    b.params["preamp_on"] = 0.0f;
    // The ramp lasts 0.015 × 48000 = 720 samples, so the gain falls by 1/720 a sample. The output
    // blends the plain 0.25 with the doubled 0.5: at sample 359 the gain is 0.5 and 0.375 is
    // expected.
    const double step = 1000.0 / (15.0 * 48000.0);
    int sample = 0;
    float previous = 0.5f;
    // 13 blocks are 832 samples, enough to pass the end of the 720-sample ramp and see the settled
    // level.
    for (int k = 0; k < 13; ++k)
    {
        std::fill (l.begin(), l.end(), 0.25f);
        std::fill (r.begin(), r.end(), 0.25f);
        b.run (l, r);
        for (int i = 0; i < 64; ++i, ++sample)
        {
            const float v = l[(size_t) i];
            const double g = 1.0 - (sample + 1) * step;
            // Each block's sample count is rounded up from the gain left, so the ramp's last
            // block may stretch by a sample; before it the ramp is exact.
            if (sample < 640)
            {
                ASSERT_NEAR (v, 0.25 + 0.25 * g, 2e-6) << "sample " << sample;
            }
            else if (sample >= 736)
            {
                ASSERT_EQ (v, 0.25f) << "sample " << sample;
            }
            // Between samples 640 and 735 this is the sole check: the level may not rise while the
            // ramp finishes.
            ASSERT_LE (v, previous);
            previous = v;
        }
    }
    EXPECT_GE (sample, 720);
}

TEST (ChainDriver, BassChainPlaysMonoAndDuplicatesItToBothChannels)
{
    BassChain b;
    b.prepare (64);
    std::vector<float> l (64), r (64);
    // The channels carry different waves, so any share of the right input in the output would
    // break the exact comparison with the left one.
    for (int i = 0; i < 64; ++i)
    {
        l[(size_t) i] = std::sin (0.1f * (float) i);
        r[(size_t) i] = 0.7f * std::cos (0.23f * (float) i);
    }
    const auto left = l;
    b.run (l, r);
    for (int i = 0; i < 64; ++i)
    {
        ASSERT_EQ (l[(size_t) i], r[(size_t) i]);
        ASSERT_EQ (l[(size_t) i], left[(size_t) i]);   // input mode Left, every stage passing
    }
}

TEST (ChainDriver, NonFiniteParametersKeepTheirLastValueOrRevertToDefault)
{
    BassChain b;
    // Preparing comes before any change, because prepare() records each cell's current value as
    // its default. Setting in_trim to -6 first would make -6 the value it reverts to.
    b.prepare (64);
    std::vector<float> l (64, 0.1f), r (64, 0.1f);
    struct Case { const char* id; float set; float expect; };
    const Case cases[] = {
        { "comp_ratio", 7.0f, 7.0f },   // one of the six that keep their last finite value
        { "comp", 0.8f, 0.8f },
        { "octave", 0.3f, 0.3f },
        { "in_trim", -6.0f, 0.0f },     // every other one reverts to its default
        { "cab_mix", 40.0f, 100.0f },
    };
    for (const auto& c : cases)
    {
        b.params[c.id] = c.set;
        // This block lets the chain see the finite value, which is what the first three cases must
        // restore. The repaired value is written back to the parameter cell itself, where the test
        // reads it.
        b.run (l, r);
        b.params[c.id] = std::numeric_limits<float>::quiet_NaN();
        b.run (l, r);
        EXPECT_EQ (b.params[c.id].load(), c.expect) << c.id;
        b.params[c.id] = std::numeric_limits<float>::infinity();
        b.run (l, r);
        EXPECT_EQ (b.params[c.id].load(), c.expect) << c.id;
    }
}

TEST (ChainDriver, NonFiniteSamplesFromAStageNeverReachTheHost)
{
    struct Poison final : veldra::dsp::InsertStage
    {
        void process (float* const* ch, int, int n, const veldra::dsp::StageParams&) noexcept override
        {
            // Samples 0, 3, 6 and so on up to 63 are poisoned, in channel 0 alone; the bass chain
            // copies that channel to both outputs, so both are checked.
            for (int i = 0; i < n; i += 3)
                ch[0][i] = std::numeric_limits<float>::quiet_NaN();
        }
    } poison;
    BassChain b;
    b.chain->context.modules.chorus = &poison;
    b.params["chorus"] = 0.5f;   // the chorus stage runs only when its parameter exists
    b.prepare (64);
    std::vector<float> l (64, 0.1f), r (64, 0.1f);
    b.run (l, r);
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE (std::isfinite (l[(size_t) i]) && std::isfinite (r[(size_t) i]));
    EXPECT_EQ (l[0], 0.0f);
}

TEST (ChainDriver, UnpreparedChainLeavesTheBufferUnchanged)
{
    BassChain b;
    b.bind();
    // The two sides differ, so even the bass chain's usual copy of left to right would be noticed
    // here.
    std::vector<float> l (64, 0.3f), r (64, -0.2f);
    b.run (l, r);
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE (l[(size_t) i] == 0.3f && r[(size_t) i] == -0.2f);
}

TEST (ChainDriver, ImpulseLandsAtTheReportedLatencyWithTheLimiterOnOrOff)
{
    struct Case { int captureLatency; float ampOn; float limiterOn; };
    // The delays add up whether or not their stage is switched on: 0 + 48 = 48 and 61 + 48 = 109.
    // With the impulse at sample 5, the output peak belongs at 53 or 114, inside the 256 samples
    // played.
    const Case cases[] = { { 0, 1, 1 }, { 0, 1, 0 }, { 61, 0, 1 }, { 61, 0, 0 } };
    for (const auto& c : cases)
    {
        BassChain b;
        chain_test::DelayLimiter limiter (48);
        kestrune::rigplayer::RigPlayer amp;
        amp.stageA = std::make_unique<chain_test::DelayCapture> (c.captureLatency, 1.0f);
        amp.exchangeSide (0, amp.stageA.get());
        ASSERT_TRUE (amp.prepare (48000.0, 64, 2));
        auto& m = b.chain->context.modules;
        m.limiter = &limiter;
        m.amp = c.captureLatency > 0 ? &amp : nullptr;   // no capture: the stage passes
        b.params["preamp_on"] = c.ampOn;
        b.params["limiter_on"] = c.limiterOn;
        b.prepare (64);
        const int reported = b.chain->resizeBypassWire();
        EXPECT_EQ (reported, c.captureLatency + 48);
        b.chain->resizeBypassWire();

        std::vector<float> all;
        for (int k = 0; k < 4; ++k)
        {
            std::vector<float> l (64, 0.0f), r (64, 0.0f);
            if (k == 0)
                l[5] = r[5] = 1.0f;
            b.run (l, r);
            all.insert (all.end(), l.begin(), l.end());
        }
        // Samples away from the peak must be zero as well, so an undelayed copy leaking past the
        // amplifier or limiter fails the test.
        for (size_t i = 0; i < all.size(); ++i)
            ASSERT_NEAR (all[i], (int) i == 5 + reported ? 1.0f : 0.0f, 1e-6)
                << "capture " << c.captureLatency << " limiter " << c.limiterOn << " sample " << i;
    }
}

TEST (ChainDriver, HostBypassCrossfadesAgainstTheLatencyAlignedDryPath)
{
    BassChain b;
    chain_test::DelayLimiter limiter (48);
    b.chain->context.modules.limiter = &limiter;
    b.prepare (64);
    const int latency = b.chain->resizeBypassWire();
    ASSERT_EQ (latency, 48);

    // Bypass goes on and off again while a sine plays: no comb filter, no level dip.
    std::vector<float> in, out;
    for (int k = 0; k < 60; ++k)
    {
        if (k == 10)
            b.params["bypass"] = 1.0f;
        if (k == 40)
            b.params["bypass"] = 0.0f;
        std::vector<float> l (64), r (64);
        for (int i = 0; i < 64; ++i)
            l[(size_t) i] = r[(size_t) i] = (float) std::sin (2.0 * std::numbers::pi * 440.0 * (k * 64 + i) / 48000.0);
        in.insert (in.end(), l.begin(), l.end());
        b.run (l, r);
        out.insert (out.end(), l.begin(), l.end());
    }
    // Both paths carry the same sine 48 samples late, so the output matches the delayed input only
    // if the two fade gains add up to 1. Equal-power gains would give 0.707 + 0.707 = 1.41
    // halfway. The first 48 samples are skipped while the delay fills.
    for (size_t i = (size_t) latency; i < out.size(); ++i)
        ASSERT_NEAR (out[i], in[i - (size_t) latency], 1e-5) << i;
}

TEST (ChainDriver, TrimsTunerMuteAndEmptyBlocks)
{
    BassChain b;
    b.prepare (64);
    auto& ctx = b.chain->context;
    std::vector<float> l (64, 0.5f), r (64, 0.5f);

    // Input trim at -100 dB: silence after a one-block ramp.
    b.params["in_trim"] = -100.0f;
    b.run (l, r);
    // The gain starts at 1 and falls by 1/64 a sample, so sample 32 is at half. The next block
    // must be exactly 0, where a literal -100 dB would leave 0.000005.
    EXPECT_FLOAT_EQ (l[0], 0.5f);
    EXPECT_NEAR (l[32], 0.25f, 1e-6);
    std::fill (l.begin(), l.end(), 0.5f);
    b.run (l, r);
    for (float v : l)
        ASSERT_EQ (v, 0.0f);
    b.params["in_trim"] = 0.0f;
    // The buffer is already silent; this block just brings the trim gain back to 1 before the
    // tuner checks.
    b.run (l, r);

    // Tuner on and muting: the ring keeps receiving the trimmed input while the output fades.
    b.params["tuner_on"] = 1.0f;
    b.params["tuner_mute"] = 1.0f;
    const auto total = ctx.tuner.total.load();
    std::fill (l.begin(), l.end(), 0.5f);
    b.run (l, r);
    EXPECT_EQ (ctx.tuner.total.load(), total + 64);
    EXPECT_EQ (ctx.tuner.sequence.load() % 2, 0u);
    // Adding 32767 modulo 32768 steps back one slot without going negative at index 0. The newest
    // sample there is the full 0.5, while the faded output ends at 0.5 / 64.
    EXPECT_EQ (ctx.tuner.samples[(ctx.tuner.writeIndex.load() + 32767) % 32768].load(), 0.5f);
    EXPECT_NEAR (l[63], 0.5f / 64.0f, 1e-6);
    std::fill (l.begin(), l.end(), 0.5f);
    b.run (l, r);
    for (float v : l)
        ASSERT_EQ (v, 0.0f);

    // A block of no samples publishes -90 dB levels.
    std::vector<float> none;
    std::vector<float> none2;
    b.run (none, none2);
    EXPECT_EQ (ctx.meters.inputLevelDb.load(), -90.0f);
    EXPECT_EQ (ctx.meters.outputLevelDb.load(), -90.0f);
}

TEST (ChainDriver, MissingCabinetImpulseSilencesOnlyWhileTheCabinetIsOn)
{
    for (const float cabOn : { 1.0f, 0.0f })
    {
        BassChain b;
        b.params["cab_on"] = cabOn;
        b.prepare (64);
        b.chain->context.cabMissingImpulse.store (1);
        std::vector<float> l (64, 0.5f), r (64, 0.5f);
        b.run (l, r);
        // The first block leaves time for a fade, so the level is judged on the second, with the
        // input refilled because run() works in place.
        std::fill (l.begin(), l.end(), 0.5f);
        b.run (l, r);
        EXPECT_EQ (l[10], cabOn > 0.5f ? 0.0f : 0.5f);
    }
}

TEST (ChainDriver, RunsWithoutAllocatingOrLocking)
{
    BassChain b;
    Marker octave (nullptr, 'O'), eq (nullptr, 'Q'), chorus (nullptr, 'C');
    chain_test::DelayLimiter limiter (48);
    kestrune::rigplayer::RigPlayer amp;
    ASSERT_TRUE (amp.prepare (48000.0, 64, 2));
    auto& m = b.chain->context.modules;
    m.octave = &octave; m.preampEq = &eq; m.chorus = &chorus; m.limiter = &limiter; m.amp = &amp;
    b.params["tuner_on"] = 1.0f;
    b.prepare (64);
    std::vector<float> l (64, 0.1f), r (64, 0.1f);
    // The guard starts after the buffers are built and the chain is prepared, so their allocations
    // are not counted. Parameter ids used inside the loop become std::string keys, and a long one
    // could allocate by itself.
    quen::test::RealtimeGuard guard;
    for (int k = 0; k < 64; ++k)
    {
        // The amplifier flips every 8 blocks, or 512 samples, which is shorter than its 720-sample
        // ramp, so ramps are reversed midway.
        b.params["preamp_on"] = (k / 8) % 2 == 0 ? 1.0f : 0.0f;
        b.params["cab_mix"] = (k % 3) * 40.0f;
        b.chain->context.inputMode.store (k % 3);
        b.run (l, r);
    }
    EXPECT_EQ (guard.allocations(), 0);
    EXPECT_EQ (guard.locks(), 0);
}

TEST (ChainDriver, BlockLongerThanPreparedIsPlayedInPiecesWithoutAllocating)
{
    BassChain whole, pieces;
    Marker eq1 (nullptr, 'Q', 1.5f), eq2 (nullptr, 'Q', 1.5f);
    whole.chain->context.modules.preampEq = &eq1;
    pieces.chain->context.modules.preampEq = &eq2;
    whole.prepare (64);
    pieces.prepare (64);
    // The trim changes after prepare, so its one-block ramp falls in the first 64 samples.
    // Spreading it over all 200 would give different output from the pieces.
    whole.params["in_trim"] = -6.0f;
    pieces.params["in_trim"] = -6.0f;
    std::vector<float> l (200), r (200);
    for (size_t i = 0; i < l.size(); ++i)
        l[i] = r[i] = 0.001f * (float) i;
    auto l2 = l, r2 = r;
    {
        quen::test::RealtimeGuard guard;
        whole.run (l, r);
        EXPECT_EQ (guard.allocations(), 0);
    }
    for (int o = 0; o < 200; o += 64)
    {
        // 200 samples split into 64 + 64 + 64 + 8, so the last piece is a short one.
        const int n = std::min (64, 200 - o);
        std::vector<float> pl (l2.begin() + o, l2.begin() + o + n), pr (r2.begin() + o, r2.begin() + o + n);
        pieces.run (pl, pr);
        std::copy (pl.begin(), pl.end(), l2.begin() + o);
    }
    for (size_t i = 0; i < l.size(); ++i)
        ASSERT_EQ (l[i], l2[i]) << i;
}
