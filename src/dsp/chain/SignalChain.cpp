#include "dsp/chain/SignalChain.h"

#include "dsp/amp/CaptureSide.h"
#include "dsp/amp/RigPlayer.h"
#include "dsp/chain/SignalChainOps.h"
#include "dsp/core/DelayRing.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define VELDRA_HAS_MXCSR 1
#endif

namespace veldra::dsp
{
using namespace chainops;

namespace
{
    // Flush-to-zero and denormals-are-zero for the duration of a chain call.
    struct ScopedNoDenormals
    {
#if VELDRA_HAS_MXCSR
        unsigned int saved = _mm_getcsr();
        ScopedNoDenormals() noexcept { _mm_setcsr (saved | 0x8040u); }
        ~ScopedNoDenormals() noexcept { _mm_setcsr (saved); }
#endif
    };

    // Sample i of a block gets g0 + i × (g1 − g0) / n.
    void rampBlock (float* const* ch, int nc, int n, float g0, float g1) noexcept
    {
        if (n <= 0 || (g0 == 1.0f && g1 == 1.0f))
            return;
        const float d = (g1 - g0) / (float) n;
        for (int c = 0; c < nc; ++c)
            if (ch[c] != nullptr)
                for (int i = 0; i < n; ++i)
                    ch[c][i] *= g0 + (float) i * d;
    }
} // namespace

RampSpan SignalChain::SwitchRamp::advance (float target, int n) noexcept
{
    RampSpan r { gain, gain, 0, false };
    const float diff = std::abs (gain - target);
    if (n <= 0 || diff <= std::numeric_limits<float>::min()
        || diff <= std::max (std::abs (gain), std::abs (target)) * 1.1920928955078125e-7f)
    {
        if (n > 0)
            gain = target;
        r.from = r.to = gain;
        return r;
    }
    const int k = std::clamp ((int) std::ceil (diff / std::max (step, 1.0e-9f)), 1, n);
    const float end = std::clamp (target > gain ? gain + (float) k * step : gain - (float) k * step, 0.0f, 1.0f);
    r.to = end;
    r.samples = k;
    r.moving = true;
    gain = end;
    return r;
}

void SignalChain::LinearGlide::aim (float t, int count) noexcept
{
    if (t == target)
        return;
    target = t;
    if (count < 1)
    {
        current = t;
        remaining = 0;
        return;
    }
    remaining = count;
    step = (t - current) / (float) count;
}

void SignalChain::LinearGlide::apply (float* const* ch, int nc, int n) noexcept
{
    if (remaining > 0)
    {
        const int left = remaining;
        const float start = current;
        for (int c = 0; c < nc; ++c)
        {
            float g = start;
            int r = left;
            for (int i = 0; i < n; ++i)
            {
                if (r > 0)
                {
                    g = --r == 0 ? target : g + step;
                }
                ch[c][i] *= g;
            }
        }
        const int used = std::min (n, left);
        remaining = left - used;
        current = remaining == 0 ? target : start + step * (float) used;
        return;
    }
    if (current != 1.0f)
        for (int c = 0; c < nc; ++c)
            for (int i = 0; i < n; ++i)
                ch[c][i] *= current;
}

SignalChain::SignalChain() = default;

bool SignalChain::prepare (const ChainSetup& setup)
{
    prepared = false;
    if (setup.maxBlock < 1 || ! (setup.sampleRate >= 0.0) || setup.sampleRate > 3.0e6)
        return false;
    rate = setup.sampleRate > 0.0 ? setup.sampleRate : 48000.0;
    loadRate = setup.loadRate < 0.0 ? rate : setup.loadRate;
    maxBlock = setup.maxBlock;
    workChannels = setup.workChannels < 2 ? 1 : 2;
    totalIn = std::max (0, setup.totalInputChannels);
    totalOut = std::max (0, setup.totalOutputChannels);
    auto& ctx = context;

    const float step = setup.sampleRate > 0.0 ? (float) (1000.0 / (15.0 * setup.sampleRate)) : 1.0f;
    auto initRamp = [&] (SwitchRamp& r, bool on) { r.step = step; r.gain = on ? 1.0f : 0.0f; };
    const auto& on = ctx.cells.onSwitch;
    initRamp (compRamp, isOn (on[rowComp]) && valueOr (ctx.cells.comp, 0.0f) > 0.0f);
    initRamp (compRampGuitar, isOn (on[rowComp]));
    initRamp (driveRamp, isOn (on[rowDrive]));
    initRamp (ampRamp, isOn (on[rowAmp]));
    initRamp (cabRamp, isOn (on[rowCab]));
    initRamp (limitRamp, isOn (on[rowLimit]));
    initRamp (bypassRamp, ! (ctx.cells.hostBypass != nullptr && ctx.cells.hostBypass->load() >= 0.5f));

    cabMixStep = (float) (1000.0 / (20.0 * std::max (rate, 8000.0)));
    cabDryCurrent = std::clamp ((100.0f - valueOr (ctx.cells.cab_mix, 70.0f)) * 0.01f, 0.0f, 1.0f);
    inTrimGain = dbToGain (valueOr (ctx.cells.in_trim, 0.0f));
    outTrimGain = dbToGain (valueOr (ctx.cells.out_trim, 0.0f));
    // A chain prepared muted starts silent, as the trims start at their gains: a ramp from
    // unity would last the first block, as long as the host made it.
    tunerMuteGain = tunerMuted() ? 0.0f : 1.0f;
    cabOutGain = 1.0f;
    cabOutFresh = true;
    lastCaptureGain = ctx.captureInputGain.load();
    captureTrim = {};
    captureTrim.current = captureTrim.target = dbToGain (ctx.captureTrimDb.load());
    ampBoost = {};
    lastGateDecay = -12345.0f;
    lastLimiterCeiling = -12345.0f;
    lastFrontChannels = 0;

    routerScratch.assign ((size_t) maxBlock, 0.0f);
    routerPrepared = false;

    // The host-bypass ring carries the largest latency the chain can report at this rate.
    const int limiterLatency = ctx.modules.limiter != nullptr ? ctx.modules.limiter->latencySamples() : 0;
    bypassRingLength = std::max (2, kestrune::nam::NamStage::maxLatencySamples (rate) + std::max (0, limiterLatency) + 63 + maxCabLead + 1);
    bypassRingPos = 0;
    cabDryRingPos = 0;
    for (int c = 0; c < 2; ++c)
    {
        bypassRing[c].assign ((size_t) bypassRingLength, 0.0f);
        hostDry[c].assign ((size_t) maxBlock, 0.0f);
        dryBuf[c].assign ((size_t) maxBlock, 0.0f);
        cabFadeSource[c].assign ((size_t) maxBlock, 0.0f);
        cabMixSource[c].assign ((size_t) maxBlock, 0.0f);
        cabDryRing[c].assign ((size_t) maxCabLead + 1, 0.0f);
        driveDry[c].assign ((size_t) maxBlock, 0.0f);
    }
    ampInput.assign ((size_t) maxBlock, 0.0f);
    cabCopy.assign ((size_t) maxBlock, 0.0f);

    wire.prepare (maxBlock);
    driveWire.prepare (std::max (maxBlock, 64));

    ctx.transfer.prepare (rate);
    ctx.spectrumA.restart();
    ctx.spectrumB.restart();
    ctx.cabTap.restart();

    prepared = true;
    resizeBypassWire();
    return true;
}

int SignalChain::resizeBypassWire (const std::function<void (const std::string&)>& log)
{
    auto& ctx = context;
    const int lat = ctx.modules.amp != nullptr ? ctx.modules.amp->latencySamples() : 0;
    const int need = std::clamp (lat, 0, BypassWire::maxLength);
    wire.requestLength (need);

    if (wire.hadShortfall() && ! shortfallReported)
    {
        shortfallReported = true;
        const int asked = ctx.modules.amp != nullptr ? ctx.modules.amp->latencySamples() : 0;
        const std::string line = bypassShortfallMessage (rate, asked, wire.currentLength());
        if (log)
            log (line);
        else
        {
            std::fputs ((line + "\n").c_str(), stderr);
            std::fflush (stderr);
        }
    }

    const auto& cells = ctx.cells;
    const bool guitarDrive = ! ctx.product.bassChain() && ctx.product.hasDrive && cells.drive_gain != nullptr
                          && isOn (cells.inStrip[rowDrive]);
    const int limiterLatency = ctx.modules.limiter != nullptr ? ctx.modules.limiter->latencySamples() : 0;
    // The cabinet's impulse, converted to this rate, starts its lead late, and with it (on or
    // off) everything after the cabinet.
    const int cabLead = ctx.modules.cab != nullptr ? std::clamp (ctx.modules.cab->leadSamples(), 0, maxCabLead) : 0;
    const int total = reportedLatencyFor (lat, limiterLatency, guitarDrive) + cabLead;
    ctx.reportedLatency.store (total, std::memory_order_release);
    return total;
}

void SignalChain::runChain (ChainBuffer& buffer) noexcept
{
    // An unprepared chain leaves the host's audio as it came.
    if (! prepared || buffer.channels == nullptr || buffer.numSamples < 0)
        return;
    if (buffer.numSamples <= maxBlock)
    {
        runBlock (buffer);
        return;
    }
    std::array<float*, 32> view {};
    const int nc = std::min (buffer.numChannels, (int) view.size());
    for (int offset = 0; offset < buffer.numSamples; offset += maxBlock)
    {
        for (int c = 0; c < nc; ++c)
            view[(size_t) c] = buffer.channels[c] + offset;
        ChainBuffer piece = buffer;
        piece.channels = view.data();
        piece.numChannels = nc;
        piece.numSamples = std::min (maxBlock, buffer.numSamples - offset);
        runBlock (piece);
        buffer.isClear = piece.isClear;
    }
}

void SignalChain::crossfade (float* const* wet, const float* const* dry, int nc, int n, const RampSpan& r) noexcept
{
    for (int c = 0; c < nc; ++c)
        for (int i = 0; i < n; ++i)
            wet[c][i] = dry[c][i] + (wet[c][i] - dry[c][i]) * r.at (i);
}

int SignalChain::analysisOrderNow() const noexcept
{
    return std::clamp ((int) context.analysisOrder.load (std::memory_order_relaxed), 0, 14);
}

void SignalChain::runBlock (ChainBuffer& buffer) noexcept
{
    ScopedNoDenormals noDenormals;

    // No non-finite parameter value reaches a stage.
    context.guard.apply();

    // An empty block moves no ramp; it only publishes silent levels.
    if (buffer.numSamples == 0)
    {
        context.meters.inputLevelDb.exchange (-90.0f);
        context.meters.outputLevelDb.exchange (-90.0f);
        buffer.isClear = false;
        return;
    }

    // The block's clock and its per-stage clocks.
    const auto t0 = Clock::now();
    const auto ticks0 = ticksNow();
    slotNs.fill (0);

    Block b;
    b.ch = buffer.channels;
    b.n = buffer.numSamples;
    b.bufCh = std::max (0, buffer.numChannels);
    b.bass = context.product.bassChain();

    // The demo loop replaces the input after the routing, so the input mode never mixes the loop's
    // channels.
    clearOutputOnlyChannels (buffer, b);
    routeInput (b);
    playDemoLoop (buffer, b);

    // The channels the chain carries: two only when the host gives two inputs.
    b.chainCh = std::min (totalIn, b.bufCh) < 2 ? 1 : 2;
    context.chainChannels.store (b.chainCh, std::memory_order_relaxed);

    // The host-bypass ring takes the input before the trim: a bypassed block keeps the input's level.
    feedHostBypassRing (b);

    // Input trim (nothing to scale in a clear buffer).
    rampGain (b.ch, buffer.isClear ? 0 : b.bufCh, b.n, inTrimGain, dbToGain (valueOr (context.cells.in_trim, 0.0f)));

    feedTuner (b);
    const StageParams p = takeStageSnapshot (buffer, b);
    splitChannels (b);

    // Input meter, gate learner, filters, gate, compressor, octave, envelope, drive.
    runFront (b.ch, b.front, b.n, p, b.bass);
    if (buffer.isClear && b.front > 0)
        std::fill (b.ch[0], b.ch[0] + b.n, 0.0f);

    // The amplifier stage with its bypass, equaliser and crossfade.
    runAmp (b.ch, b.front, b.n, p);

    spreadToBackChannels (buffer, b);
    runChorus (b, p);
    runPlacedStages (buffer, b, p);
    applyAmpBoost (b);

    // Output trim; the OUT slot's clock starts here.
    const auto tOut = ticksNow();
    rampGain (b.ch, b.bufCh, b.n, outTrimGain, dbToGain (valueOr (context.cells.out_trim, 0.0f)));

    // The host bypass mixes in after the limiter so a bypassed block is the dry input alone; the
    // tuner mute follows it, so muting for the tuner silences a bypassed block too.
    runLimiterStage (b);
    followChannelZero (b);
    mixHostBypass (b);

    // Tuner mute.
    rampGain (b.ch, b.bufCh, b.n, tunerMuteGain, tunerMuted() ? 0.0f : 1.0f);

    scrubNonFinite (b);
    buffer.isClear = false;

    // Output meter.
    meterChannels (b.ch, b.bufCh, b.n, context.meters.outputLevelDb, context.meters.outputClip);

    // Load figures: the stages' counts in nanoseconds by the block's span on the steady clock.
    slotNs[slotOut] = std::max<std::int64_t> (0, ticksSince (tOut) - slotNs[slotLimit]);
    const auto blockTicks = ticksSince (ticks0);
    const auto blockNs = nsSince (t0);
    const double nsPerTick = blockTicks > 0 ? static_cast<double> (blockNs) / static_cast<double> (blockTicks) : 0.0;
    for (auto& slot : slotNs)
        slot = std::llround (static_cast<double> (slot) * nsPerTick);
    slotNs[slotTotal] = blockNs;
    context.load.publish (slotNs, b.n, loadRate, (double) slotNs[slotTotal] * 1.0e-9);
}

bool SignalChain::tunerMuted() const noexcept
{
    return isOn (context.cells.onSwitch[rowTuner]) && valueOr (context.cells.tuner_mute, 0.0f) > 0.5f;
}

void SignalChain::rampGain (float* const* ch, int nc, int n, float& gain, float target) noexcept
{
    rampBlock (ch, nc, n, gain, target);
    gain = target;
}

// Output-only channels start silent.
void SignalChain::clearOutputOnlyChannels (const ChainBuffer& buffer, const Block& b) noexcept
{
    if (! buffer.isClear)
        for (int c = std::min (totalIn, b.bufCh); c < std::min (totalOut, b.bufCh); ++c)
            std::fill (b.ch[c], b.ch[c] + b.n, 0.0f);
}

// Input routing: two inputs become the mono signal on channel 0 the input mode asks for (left,
// right or their half-sum), except on a guitar chain in full stereo (stereo mode 1).
void SignalChain::routeInput (const Block& b) noexcept
{
    const auto& cells = context.cells;
    const std::uint32_t word = InputRouter::routingWordFor (context.inputMode.load (std::memory_order_relaxed));
    const bool stereoMode1 = choiceOr (cells.stereo_mode, 0) == 1;
    if (b.bufCh >= 2 && totalIn >= 2 && maxBlock > 0 && (b.bass || ! stereoMode1))
    {
        if (! routerPrepared)
        {
            router.prepare (3, rate);
            routerPrepared = true;
        }
        for (int o = 0; o < b.n; o += maxBlock)
        {
            const int p = std::min (maxBlock, b.n - o);
            router.processPiece (b.ch[0] + o, b.ch[1] + o, b.ch[0] + o, routerScratch.data(), p, word);
        }
    }
    else
        routerPrepared = false;
}

// Demo loop, only when its lock is free right now.
void SignalChain::playDemoLoop (ChainBuffer& buffer, const Block& b) noexcept
{
    auto& demo = context.demo;
    if (! demo.active.load (std::memory_order_acquire))
        return;
    int expected = 0;
    if (! demo.lock.compare_exchange_strong (expected, 1, std::memory_order_acquire))
        return;
    if (demo.channels != nullptr && demo.numChannels > 0 && demo.length > 0)
    {
        const double ratio = (demo.loopRate > 0.0 && demo.hostRate > 0.0) ? demo.loopRate / demo.hostRate : 1.0;
        double pos = demo.readPosition;
        for (int i = 0; i < b.n; ++i)
        {
            const auto idx = (std::int64_t) pos % demo.length;
            for (int c = 0; c < b.bufCh; ++c)
                b.ch[c][i] = demo.channels[std::min (c, demo.numChannels - 1)][idx];
            pos += ratio;
            while (pos >= (double) demo.length)
                pos -= (double) demo.length;
        }
        demo.readPosition = pos;
        buffer.isClear = false;
    }
    demo.lock.exchange (0, std::memory_order_release);
}

// Host-bypass ring: the dry input delayed by the reported latency.
void SignalChain::feedHostBypassRing (const Block& b) noexcept
{
    const int l = bypassRingLength;
    const int d = std::clamp ((int) context.reportedLatency.load (std::memory_order_acquire), 0, l - 1);
    const int rc = std::min ({ 2, b.chainCh, b.bufCh });
    int pos = bypassRingPos;
    for (int c = 0; c < rc; ++c)
        pos = delayThroughRing (bypassRing[c].data(), l, bypassRingPos, d, b.ch[c], hostDry[c].data(), b.n);
    if (rc == 0)
        pos = (bypassRingPos + b.n) % l;
    bypassRingPos = pos;
}

// Tuner feed.
void SignalChain::feedTuner (const Block& b) noexcept
{
    if (isOn (context.cells.onSwitch[rowTuner]) && b.bufCh > 0)
    {
        const auto ts = ticksNow();
        context.tuner.append (b.ch[0], b.n);
        slotNs[slotTuner] = ticksSince (ts);
    }
}

// Host tempo, the stage snapshot and the capture's level compensation.
StageParams SignalChain::takeStageSnapshot (const ChainBuffer& buffer, const Block& b) noexcept
{
    auto& ctx = context;
    const double bpm = buffer.hostBpm > 0.0 ? buffer.hostBpm : 0.0;
    ctx.hostTempo.store ((float) bpm, std::memory_order_relaxed);
    const StageParams p = b.bass ? readStageParams (ctx.cells, ctx.product, bpm) : StageParams {};
    if (ctx.modules.amp != nullptr)
        ctx.modules.amp->levelCompensation.store (valueOr (ctx.cells.pack_level_comp, 0.0f) > 0.5f, std::memory_order_relaxed);
    return p;
}

// Front and back channel counts: the bass chain runs its front in mono and widens after
// the amplifier; guitar chains follow the stereo mode.
void SignalChain::splitChannels (Block& b) const noexcept
{
    if (b.bass)
    {
        b.front = std::min (b.bufCh, 1);
        b.back = std::min ({ std::max (workChannels, 1), b.bufCh, 2 });
        return;
    }
    const int s = choiceOr (context.cells.stereo_mode, 0);
    if (s <= 0)
        b.front = b.back = std::min (b.bufCh, 1);
    else if (s == 1)
        b.front = b.back = std::min (b.bufCh, 2);
    else
    {
        b.front = std::min (b.bufCh, 1);
        b.back = std::min (b.bufCh, 2);
    }
}

// Mono to stereo; fixes the channel count the stages after the amplifier run.
void SignalChain::spreadToBackChannels (const ChainBuffer& buffer, Block& b) noexcept
{
    if (b.bass)
    {
        for (int c = 1; c < std::min (b.chainCh, b.back); ++c)
            std::memcpy (b.ch[c], b.ch[0], sizeof (float) * (size_t) b.n);
    }
    else if (! buffer.isClear)
        for (int c = b.front; c < b.back; ++c)
            std::memcpy (b.ch[c], b.ch[0], sizeof (float) * (size_t) b.n);

    b.nc = b.bass ? std::min (b.chainCh, b.back) : b.back;
}

// Chorus (bass chain).
void SignalChain::runChorus (const Block& b, const StageParams& p) noexcept
{
    auto& m = context.modules;
    if (b.bass && context.cells.chorus != nullptr && b.back >= 1 && m.chorus != nullptr)
    {
        const auto ts = ticksNow();
        m.chorus->process (b.ch, b.nc, b.n, p);
        slotNs[slotChorus] = ticksSince (ts);
    }
}

// Time effects placed before the cabinet, the cabinet, and those placed after it.
void SignalChain::runPlacedStages (const ChainBuffer& buffer, const Block& b, const StageParams& p) noexcept
{
    const auto& cells = context.cells;
    const bool phaserAfter = valueOr (cells.phaser_place, 0.0f) > 0.5f;
    StageParams placed = p;
    if (! b.bass)
    {
        placed.delayPlace = valueOr (cells.delay_place, 0.0f) > 0.5f;
        placed.reverbPlace = valueOr (cells.reverb_place, 0.0f) > 0.5f;
    }
    runTimeEffects (b.ch, b.nc, b.n, placed, false, phaserAfter);
    runCabinet (b.ch, b.nc, b.n, buffer.isClear, p);
    runTimeEffects (b.ch, b.nc, b.n, placed, true, phaserAfter);
}

// Amplifier boost (always unity on the bass chain).
void SignalChain::applyAmpBoost (const Block& b) noexcept
{
    const auto& cells = context.cells;
    float target = 1.0f;
    if (! b.bass && isOn (cells.onSwitch[rowAmp]))
    {
        const int sel = context.boostSelector.load (std::memory_order_relaxed);
        const bool boosted = sel >= 2 ? valueOr (cells.preamp_boost, 0.0f) > 0.5f
                                      : choiceOr (context.preampCells[(size_t) std::clamp (sel, 0, 1)], 0) > 0;
        if (boosted)
            target = dbToGain (valueOr (cells.out_boost, 0.0f));
    }
    ampBoost.aim (target, (int) std::floor (0.015 * rate));
    ampBoost.apply (b.ch, b.bufCh, b.n);
}

// Limiter and its meter.
void SignalChain::runLimiterStage (const Block& b) noexcept
{
    const auto ts = ticksNow();
    runLimiter (b.ch, std::min (b.bufCh, 2), b.n);
    slotNs[slotLimit] = ticksSince (ts);
    LimiterStage* lim = context.modules.limiter;
    const float gr = (lim != nullptr && lim->isPrepared() && isOn (context.cells.onSwitch[rowLimit])) ? lim->gainDb() : 0.0f;
    context.meters.limiterGainReductionDb.exchange (gr);
}

// Remaining channels follow channel 0.
void SignalChain::followChannelZero (const Block& b) noexcept
{
    for (int c = b.back; c < b.bufCh; ++c)
        if (c > 0)
            std::memcpy (b.ch[c], b.ch[0], sizeof (float) * (size_t) b.n);
}

// Host bypass against the latency-aligned dry input.
void SignalChain::mixHostBypass (const Block& b) noexcept
{
    const auto* hostBypass = context.cells.hostBypass;
    const bool bypassed = hostBypass != nullptr && hostBypass->load (std::memory_order_relaxed) >= 0.5f;
    const RampSpan r = bypassRamp.advance (bypassed ? 0.0f : 1.0f, b.n);
    if (! r.moving && ! bypassRamp.steadyAt (0.0f))
        return;
    const int bc = std::min (b.bufCh, 8);
    for (int c = 0; c < bc; ++c)
    {
        float* x = b.ch[c];
        const float* d = hostDry[c < b.chainCh ? std::min (c, 1) : 0].data();
        if (r.moving)
            for (int i = 0; i < b.n; ++i)
                x[i] = d[i] + (x[i] - d[i]) * r.at (i);
        else
            std::memcpy (x, d, sizeof (float) * (size_t) b.n);
    }
}

// Nothing non-finite leaves the chain. (Not finite: the exponent bits all set; written as a
// select on the bits so the loop runs four or eight samples at a time.)
void SignalChain::scrubNonFinite (const Block& b) noexcept
{
    for (int c = 0; c < b.bufCh; ++c)
    {
        float* x = b.ch[c];
        for (int i = 0; i < b.n; ++i)
        {
            const auto bits = std::bit_cast<std::uint32_t> (x[i]);
            x[i] = (bits & 0x7f800000u) == 0x7f800000u ? 0.0f : x[i];
        }
    }
}
} // namespace veldra::dsp
