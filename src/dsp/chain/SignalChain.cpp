#include "dsp/chain/SignalChain.h"

#include "dsp/amp/CaptureSide.h"
#include "dsp/core/DelayRing.h"
#include "dsp/amp/RigPlayer.h"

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
namespace
{
    using Clock = std::chrono::steady_clock;

    std::int64_t nsSince (Clock::time_point t0) noexcept
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds> (Clock::now() - t0).count();
    }

    // Flush-to-zero and denormals-are-zero for the duration of a chain call.
    struct ScopedNoDenormals
    {
#if VELDRA_HAS_MXCSR
        unsigned int saved = _mm_getcsr();
        ScopedNoDenormals() noexcept { _mm_setcsr (saved | 0x8040u); }
        ~ScopedNoDenormals() noexcept { _mm_setcsr (saved); }
#endif
    };

    float dbToGain (float db) noexcept { return db > -100.0f ? std::pow (10.0f, 0.05f * db) : 0.0f; }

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

    void copyChannels (const float* const* from, float* const* to, int nc, int n) noexcept
    {
        for (int c = 0; c < nc; ++c)
            std::memcpy (to[c], from[c], sizeof (float) * (size_t) n);
    }

    // Publishes the largest |sample| of the first `count` channels as a level in dB and raises
    // the clip latch above full scale; returns that peak.
    float meterChannels (const float* const* ch, int count, int n, std::atomic<float>& level,
                         std::atomic<std::uint8_t>& clip) noexcept
    {
        float peak = 0.0f;
        for (int c = 0; c < count; ++c)
            peak = std::max (peak, peakOf (ch[c], n));
        level.exchange (levelDb (peak));
        if (peak > 1.0f)
            clip.exchange (1);
        return peak;
    }

    void multiplyBy (float* x, const float* g, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            x[i] *= g[i];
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
    tunerMuteGain = 1.0f;
    cabOutGain = 1.0f;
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
    bypassRingLength = std::max (2, kestrune::nam::NamStage::maxLatencySamples (rate) + std::max (0, limiterLatency) + 63 + 1);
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
    const int total = reportedLatencyFor (lat, limiterLatency, guitarDrive);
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

    // 2. No non-finite parameter value reaches a stage.
    context.guard.apply();

    // An empty block moves no ramp; it only publishes silent levels.
    if (buffer.numSamples == 0)
    {
        context.meters.inputLevelDb.exchange (-90.0f);
        context.meters.outputLevelDb.exchange (-90.0f);
        buffer.isClear = false;
        return;
    }

    // 3. Clocks.
    const auto t0 = Clock::now();
    slotNs.fill (0);

    Block b;
    b.ch = buffer.channels;
    b.n = buffer.numSamples;
    b.bufCh = std::max (0, buffer.numChannels);
    b.bass = context.product.bassChain();

    clearOutputOnlyChannels (buffer, b);   // 4
    routeInput (b);                        // 5
    playDemoLoop (buffer, b);              // 6

    // 7. Chain channels.
    b.chainCh = std::min (totalIn, b.bufCh) < 2 ? 1 : 2;
    context.chainChannels.store (b.chainCh, std::memory_order_relaxed);

    feedHostBypassRing (b);                // 8

    // 9. Input trim (nothing to scale in a clear buffer).
    rampGain (b.ch, buffer.isClear ? 0 : b.bufCh, b.n, inTrimGain, dbToGain (valueOr (context.cells.in_trim, 0.0f)));

    feedTuner (b);                         // 10
    const StageParams p = takeStageSnapshot (buffer, b); // 12-14
    splitChannels (b);                     // 15

    // 16-24. Input meter, gate learner, filters, gate, compressor, octave, envelope, drive.
    runFront (b.ch, b.front, b.n, p, b.bass);
    if (buffer.isClear && b.front > 0)
        std::fill (b.ch[0], b.ch[0] + b.n, 0.0f);

    // 25-36. The amplifier stage with its bypass, equaliser and crossfade.
    runAmp (b.ch, b.front, b.n, p);

    spreadToBackChannels (buffer, b);      // 37
    runChorus (b, p);                      // 38
    runPlacedStages (buffer, b, p);        // 39-43
    applyAmpBoost (b);                     // 44

    // 45. Output trim; the OUT slot's clock starts here.
    const auto tOut = Clock::now();
    rampGain (b.ch, b.bufCh, b.n, outTrimGain, dbToGain (valueOr (context.cells.out_trim, 0.0f)));

    runLimiterStage (b);                   // 46-47
    followChannelZero (b);                 // 48
    mixHostBypass (b);                     // 49

    // 50. Tuner mute.
    const auto& cells = context.cells;
    const bool muted = isOn (cells.onSwitch[rowTuner]) && valueOr (cells.tuner_mute, 0.0f) > 0.5f;
    rampGain (b.ch, b.bufCh, b.n, tunerMuteGain, muted ? 0.0f : 1.0f);

    scrubNonFinite (b);                    // 51
    buffer.isClear = false;

    // 52. Output meter.
    meterChannels (b.ch, b.bufCh, b.n, context.meters.outputLevelDb, context.meters.outputClip);

    // 53. Load figures.
    slotNs[slotOut] = std::max<std::int64_t> (0, nsSince (tOut) - slotNs[slotLimit]);
    slotNs[slotTotal] = nsSince (t0);
    context.load.publish (slotNs, b.n, loadRate, (double) slotNs[slotTotal] * 1.0e-9);
}

void SignalChain::rampGain (float* const* ch, int nc, int n, float& gain, float target) noexcept
{
    rampBlock (ch, nc, n, gain, target);
    gain = target;
}

// 4. Output-only channels start silent.
void SignalChain::clearOutputOnlyChannels (const ChainBuffer& buffer, const Block& b) noexcept
{
    if (! buffer.isClear)
        for (int c = std::min (totalIn, b.bufCh); c < std::min (totalOut, b.bufCh); ++c)
            std::fill (b.ch[c], b.ch[c] + b.n, 0.0f);
}

// 5. Input routing.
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

// 6. Demo loop, only when its lock is free right now.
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

// 8. Host-bypass ring: the dry input delayed by the reported latency.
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

// 10. Tuner feed.
void SignalChain::feedTuner (const Block& b) noexcept
{
    if (isOn (context.cells.onSwitch[rowTuner]) && b.bufCh > 0)
    {
        const auto ts = Clock::now();
        context.tuner.append (b.ch[0], b.n);
        slotNs[slotTuner] = nsSince (ts);
    }
}

// 12-14. Host tempo, the stage snapshot and the capture's level compensation.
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

// 15. Front and back channel counts: the bass chain runs its front in mono and widens after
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

// 37. Mono to stereo; fixes the channel count the stages after the amplifier run.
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

// 38. Chorus (bass chain).
void SignalChain::runChorus (const Block& b, const StageParams& p) noexcept
{
    auto& m = context.modules;
    if (b.bass && context.cells.chorus != nullptr && b.back >= 1 && m.chorus != nullptr)
    {
        const auto ts = Clock::now();
        m.chorus->process (b.ch, b.nc, b.n, p);
        slotNs[slotChorus] = nsSince (ts);
    }
}

// 39-43. Time effects before the cabinet, the cabinet, and those placed after it.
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

// 44. Amplifier boost (always unity on the bass chain).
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

// 46-47. Limiter and its meter.
void SignalChain::runLimiterStage (const Block& b) noexcept
{
    const auto ts = Clock::now();
    runLimiter (b.ch, std::min (b.bufCh, 2), b.n);
    slotNs[slotLimit] = nsSince (ts);
    LimiterStage* lim = context.modules.limiter;
    const float gr = (lim != nullptr && lim->isPrepared() && isOn (context.cells.onSwitch[rowLimit])) ? lim->gainDb() : 0.0f;
    context.meters.limiterGainReductionDb.exchange (gr);
}

// 48. Remaining channels follow channel 0.
void SignalChain::followChannelZero (const Block& b) noexcept
{
    for (int c = b.back; c < b.bufCh; ++c)
        if (c > 0)
            std::memcpy (b.ch[c], b.ch[0], sizeof (float) * (size_t) b.n);
}

// 49. Host bypass against the latency-aligned dry input.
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

// 51. Nothing non-finite leaves the chain. (Not finite: the exponent bits all set; written as a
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

void SignalChain::runFront (float* const* ch, int front, int n, const StageParams& p, bool bass) noexcept
{
    // 16. Input meter (the GATE slot starts here).
    const auto gateStart = Clock::now();
    const float peak = meterChannels (ch, front, n, context.meters.inputLevelDb, context.meters.inputClip);

    // 17. Gate learner detector, and what the scene hears.
    context.gateLearner.feed (peak);
    context.listening.feed (peak);

    if (bass)
        runBassFront (ch, front, n, p, gateStart);
    else
        runGuitarFront (ch, front, n, p, gateStart);
}

void SignalChain::syncGateDecay (int decay) noexcept
{
    const float cell = valueOr (context.cells.gate_decay, 0.0f);
    if (cell != lastGateDecay)
    {
        context.modules.gate->setDecay (decay);
        lastGateDecay = cell;
    }
}

// The gate meter and the GATE slot close the gate step on either chain.
void SignalChain::finishGateSlot (Clock::time_point gateStart) noexcept
{
    auto* gate = context.modules.gate;
    context.meters.gateLevelDb.exchange (levelDb (gate != nullptr ? gate->currentGain() : 1.0f));
    slotNs[slotGate] = nsSince (gateStart);
}

// 18-23 on the bass chain: mono front, cut filters around each stage.
void SignalChain::runBassFront (float* const* ch, int front, int n, const StageParams& p, Clock::time_point gateStart) noexcept
{
    auto& m = context.modules;
    const auto& cells = context.cells;
    const CutSettings bassCut { p.bassHpfOn, p.bassHpfHz() / 3.0f, false, p.bassLpfHz() };

    // 18. Input filter.
    if (front > 0 && m.inputFilter != nullptr)
        m.inputFilter->process (ch, 1, n, bassCut);

    // 19. Gate; its curve applies here when it mutes at the start of the chain.
    if (m.gate != nullptr && front > 0)
    {
        syncGateDecay (p.gateDecay);
        m.gate->run (ch, 1, n, p.gateOn, p.gateThreshold);
        if (p.gatePreAmp)
            if (const float* g = m.gate->gainCurve (n))
                multiplyBy (ch[0], g, n);
    }
    finishGateSlot (gateStart);

    feedEnvelopeSideChain (ch, front, n, p); // 20
    if (front > 0)
        runBassCompressor (ch, n, p, bassCut); // 21

    // 22. Octave.
    if (cells.octave != nullptr)
    {
        const auto ts = Clock::now();
        if (m.octave != nullptr)
            m.octave->process (ch, front, n, p);
        if (front > 0 && m.octaveFilter != nullptr)
            m.octaveFilter->process (ch, 1, n, bassCut);
        slotNs[slotOctave] = nsSince (ts);
    }

    // 23. Envelope filter.
    if (cells.filter != nullptr && m.envelope != nullptr && front > 0)
    {
        const auto ts = Clock::now();
        m.envelope->process (ch, 1, n, p);
        slotNs[slotEnvelope] = nsSince (ts);
    }
}

// 20. The envelope filter's detector hears the gated signal.
void SignalChain::feedEnvelopeSideChain (float* const* ch, int front, int n, const StageParams& p) noexcept
{
    auto& m = context.modules;
    if (context.cells.filter == nullptr || m.envelope == nullptr || front <= 0)
        return;
    if (float* side = m.envelope->sideChainBuffer (n))
    {
        std::memcpy (side, ch[0], sizeof (float) * (size_t) n);
        if (! p.gatePreAmp && m.gate != nullptr)
            if (const float* g = m.gate->gainCurve (n))
                multiplyBy (side, g, n);
    }
}

// 21. Compressor (bass chain), with its cut filter after it.
void SignalChain::runBassCompressor (float* const* ch, int n, const StageParams& p, const CutSettings& bassCut) noexcept
{
    auto& m = context.modules;
    const auto ts = Clock::now();
    const RampSpan r = compRamp.advance (p.compOn && p.compAmount > 0.0f ? 1.0f : 0.0f, n);
    if (m.comp != nullptr)
    {
        const CompSettings s { p.compAmount, p.compThreshold, p.compRatio, std::clamp (p.compAttack, 0, 2),
                               std::clamp (p.compRelease, 0, 2), std::clamp (p.compCharacter, 0, 4) };
        m.comp->process (ch[0], n, s, r);
        context.meters.compGainReduction.store (m.comp->gainReduction(), std::memory_order_relaxed);
    }
    if (m.compFilter != nullptr)
        m.compFilter->process (ch, 1, n, bassCut);
    slotNs[slotComp] = nsSince (ts);
}

// Guitar chains: fixed input filter, gate on the front channels, octave before the compressor,
// then the drive.
void SignalChain::runGuitarFront (float* const* ch, int front, int n, const StageParams& p, Clock::time_point gateStart) noexcept
{
    auto& m = context.modules;
    const auto& cells = context.cells;
    if (front > 0 && m.inputFilter != nullptr)
        m.inputFilter->process (ch, front, n, CutSettings { true, 50.0f, false, 4500.0f });
    if (m.gate != nullptr && front > 0)
    {
        syncGateDecay (std::max (0, choiceOr (cells.gate_decay, 0)));
        m.gate->run (ch, front, n, isOn (cells.onSwitch[rowGate]), valueOr (cells.gate_threshold, -50.0f));
        if (choiceOr (cells.gate_pos, 1) == 0)
            if (const float* g = m.gate->gainCurve (n))
                for (int c = 0; c < front; ++c)
                    multiplyBy (ch[c], g, n);
    }
    finishGateSlot (gateStart);

    if (front > 0 && cells.octave != nullptr && m.octave != nullptr)
    {
        const auto ts = Clock::now();
        m.octave->process (ch, std::min (front, 2), n, p);
        slotNs[slotOctave] = nsSince (ts);
    }

    if (context.product.hasCompressor && front > 0)
        runGuitarCompressor (ch, front, n);
    lastFrontChannels = front;

    // A drive taken out of the strip is not in the signal at all, so it adds no delay, as the
    // reported latency counts it only in the strip.
    if (context.product.hasDrive && cells.drive_gain != nullptr && front > 0 && isOn (cells.inStrip[rowDrive]))
        runGuitarDrive (ch, front, n, p);
}

// Guitar compressor: its settings come straight from the cells; a second one runs the right
// channel of a stereo front.
void SignalChain::runGuitarCompressor (float* const* ch, int front, int n) noexcept
{
    auto& m = context.modules;
    const auto& cells = context.cells;
    const auto ts = Clock::now();
    const bool compOn = isOn (cells.inStrip[rowComp]) && isOn (cells.onSwitch[rowComp]);
    const RampSpan r = compRampGuitar.advance (compOn ? 1.0f : 0.0f, n);
    const CompSettings s { valueOr (cells.comp, 0.0f), valueOr (cells.comp_threshold, -24.0f), valueOr (cells.comp_ratio, 4.0f),
                           std::clamp (choiceOr (cells.comp_attack, 1), 0, 2), std::clamp (choiceOr (cells.comp_release, 0), 0, 2),
                           std::clamp (choiceOr (cells.comp_character, 2), 0, 4) };
    if (m.comp != nullptr)
    {
        m.comp->process (ch[0], n, s, r);
        context.meters.compGainReduction.store (m.comp->gainReduction(), std::memory_order_relaxed);
    }
    if (front >= 2 && m.compSecond != nullptr)
        m.compSecond->process (ch[1], n, s, r);
    slotNs[slotComp] = nsSince (ts);
}

// Drive, against its fixed 63-sample dry path.
void SignalChain::runGuitarDrive (float* const* ch, int front, int n, const StageParams& p) noexcept
{
    auto& m = context.modules;
    const auto ts = Clock::now();
    const bool driveOn = isOn (context.cells.onSwitch[rowDrive]);
    const RampSpan r = driveRamp.advance (driveOn ? 1.0f : 0.0f, n);
    const int dc = std::min (front, 2);
    float* dry[2] = { driveDry[0].data(), driveDry[1].data() };
    if (r.moving)
    {
        driveWire.process (ch, dry, dc, n, 63);
        if (m.drive != nullptr)
            m.drive->process (ch, dc, n, p);
        crossfade (ch, dry, dc, n, r);
    }
    else if (driveRamp.steadyAt (0.0f))
        driveWire.process (ch, ch, dc, n, 63);
    else
    {
        driveWire.process (ch, nullptr, dc, n, 0);
        if (m.drive != nullptr)
            m.drive->process (ch, dc, n, p);
    }
    slotNs[slotDrive] = nsSince (ts);
}

bool SignalChain::runAmp (float* const* ch, int front, int n, const StageParams& p) noexcept
{
    auto& ctx = context;
    auto& m = ctx.modules;

    // 25. AMP switch.
    const RampSpan r = ampRamp.advance (isOn (ctx.cells.onSwitch[rowAmp]) ? 1.0f : 0.0f, n);
    const int fc = std::min (front, 2);
    float* dry[2] = { dryBuf[0].data(), dryBuf[1].data() };

    // 26. Bypass wire.
    const AmpRoute route = routeAmpWire (ch, dry, fc, n, r);
    if (route == AmpRoute::bypassed)
        return false;

    runCapture (ch, front, fc, n); // 27-31

    // 32. AMP EQ.
    const auto ts = Clock::now();
    if (front > 0)
        ctx.spectrumA.push (ch[0], n, analysisOrderNow(), rate);
    if (m.preampEq != nullptr)
        m.preampEq->process (ch, fc, n, p);
    slotNs[slotAmpEq] = nsSince (ts);

    // 33. AMP switch crossfade.
    if (route == AmpRoute::crossfading)
        crossfade (ch, dry, fc, n, r);

    // 34. Spectrum B.
    if (front > 0)
        ctx.spectrumB.push (ch[0], n, analysisOrderNow(), rate);

    // 35-36. Bass output filter and the post-amplifier gate.
    if (ctx.product.bassChain() && front > 0)
    {
        if (m.outputFilter != nullptr)
            m.outputFilter->process (ch, 1, n, CutSettings { p.bassHpfOn, p.bassHpfHz() / 3.0f, false, p.bassLpfHz() });
        if (! p.gatePreAmp && m.gate != nullptr)
            if (const float* g = m.gate->gainCurve (n))
                multiplyBy (ch[0], g, n);
    }
    return true;
}

// 26. The bypass wire carries the dry path at the capture's latency: into `dry` while the AMP
// switch fades, through the signal itself while bypassed (the signal keeps the amplifier's
// latency), and only its history otherwise.
SignalChain::AmpRoute SignalChain::routeAmpWire (float* const* ch, float* const* dry, int fc, int n, const RampSpan& r) noexcept
{
    auto* amp = context.modules.amp;
    const int latency = amp != nullptr ? amp->latencySamples() : 0;
    const bool dryFits = n <= maxBlock && fc <= 2;
    if (r.moving && dryFits)
    {
        if (latency >= 1)
            wire.process (ch, dry, fc, n, latency);
        else
        {
            copyChannels (ch, dry, fc, n);
            wire.process (ch, nullptr, fc, n, 0);
        }
        return AmpRoute::crossfading;
    }
    if (! r.moving && ampRamp.steadyAt (0.0f))
    {
        if (latency >= 1)
            wire.process (ch, ch, fc, n, latency);
        else
            wire.process (ch, nullptr, fc, n, 0);
        return AmpRoute::bypassed;
    }
    wire.process (ch, nullptr, fc, n, 0);
    return AmpRoute::playing;
}

// 27-31 (AMP slot): the capture with its input gain and trim, then the analysers.
void SignalChain::runCapture (float* const* ch, int front, int fc, int n) noexcept
{
    auto& ctx = context;
    auto* amp = ctx.modules.amp;
    const auto ts = Clock::now();
    if (front > 0)
        std::memcpy (ampInput.data(), ch[0], sizeof (float) * (size_t) n);
    else
        std::fill (ampInput.begin(), ampInput.begin() + n, 0.0f);

    // 28. Capture input gain.
    const float g = ctx.captureInputGain.load (std::memory_order_relaxed);
    if (! (g == 1.0f && lastCaptureGain == 1.0f))
        for (int c = 0; c < fc; ++c)
            for (int i = 0; i < n; ++i)
                ch[c][i] *= lastCaptureGain + (float) i * (g - lastCaptureGain) / (float) n;
    lastCaptureGain = g;

    // 29. Capture trim, gliding 20 ms on a change.
    captureTrim.aim (dbToGain (ctx.captureTrimDb.load (std::memory_order_relaxed)), (int) std::floor (0.02 * rate));
    captureTrim.apply (ch, fc, n);

    // 30. The amplifier.
    if (amp != nullptr && fc > 0)
    {
        float* ptrs[2] = { ch[0], fc > 1 ? ch[1] : nullptr };
        amp->process (ptrs, fc, n);
    }

    // 31. Scope and transfer analyser.
    if (front > 0)
    {
        ctx.scope.push (ampInput.data(), ch[0], n);
        ctx.transfer.push (ampInput.data(), ch[0], n);
    }
    slotNs[slotAmp] = nsSince (ts);
}

void SignalChain::runTimeEffects (float* const* ch, int nc, int n, const StageParams& p, bool after, bool phaserAfter) noexcept
{
    auto& m = context.modules;
    if (context.cells.phaser_mix != nullptr && phaserAfter == after && m.phaser != nullptr)
    {
        const auto ts = Clock::now();
        m.phaser->process (ch, nc, n, p);
        slotNs[slotPhaser] += nsSince (ts);
    }
    if (p.delayPlace == after && m.delay != nullptr)
    {
        const auto ts = Clock::now();
        m.delay->process (ch, nc, n, p);
        if (m.delay->ranLastBlock())
            slotNs[slotDelay] += nsSince (ts);
    }
    if (p.reverbPlace == after && m.reverb != nullptr)
    {
        const auto ts = Clock::now();
        m.reverb->process (ch, nc, n, p);
        if (m.reverb->ranLastBlock())
            slotNs[slotReverb] += nsSince (ts);
    }
}

void SignalChain::runCabinet (float* const* ch, int nc, int n, bool clear, const StageParams& p) noexcept
{
    auto& ctx = context;
    auto& m = ctx.modules;
    const bool bass = ctx.product.bassChain();
    const auto ts = Clock::now();
    nc = std::min (nc, 2);

    // 1. The cabinet tap's copy of its input.
    const bool copied = nc > 0 && n <= (int) cabCopy.size();
    if (copied)
    {
        if (clear)
            std::fill (cabCopy.begin(), cabCopy.begin() + n, 0.0f);
        else
            std::memcpy (cabCopy.data(), ch[0], sizeof (float) * (size_t) n);
    }
    if (! bass && copied)
        ctx.cabTap.push (cabCopy.data(), n, 11, rate);

    // 2. CAB switch.
    const bool cabOn = bass ? p.cabOn : isOn (ctx.cells.onSwitch[rowCab]);
    const RampSpan r = cabRamp.advance (cabOn ? 1.0f : 0.0f, n);
    const bool active = r.moving || cabRamp.steadyAt (1.0f);
    const float d = std::clamp ((100.0f - valueOr (ctx.cells.cab_mix, 70.0f)) * 0.01f, 0.0f, 1.0f);

    // 3. Sources for the switch fade and the dry mix: the input, taken as late as the current
    // impulse's lead so both stay aligned with what the convolver plays.
    float* fade[2] = { cabFadeSource[0].data(), cabFadeSource[1].data() };
    float* mix[2] = { cabMixSource[0].data(), cabMixSource[1].data() };
    const bool fits = n <= maxBlock;
    const bool fadeTaken = r.moving && fits;
    const bool mixTaken = active && (d > 0.0f || cabDryCurrent > 0.0f) && fits;
    const int lead = m.cab != nullptr ? std::clamp (m.cab->leadSamples(), 0, maxCabLead) : 0;
    takeCabinetDry (ch, fadeTaken || mixTaken ? mix : nullptr, nc, n, lead);
    if (fadeTaken)
        copyChannels (mix, fade, nc, n);
    if (! active)
        cabDryCurrent = d;

    // 4-5. The convolver and its switch fade.
    if (m.cab != nullptr)
        m.cab->process (ch, nc, n, ! cabRamp.steadyAt (0.0f) || r.moving);
    if (fadeTaken)
        crossfade (ch, fade, nc, n, r);

    // 6. Dry mix.
    if (mixTaken)
        mixCabinetDry (ch, mix, nc, n, d);

    // 7. Idle step.
    if (! active && m.cab != nullptr)
        m.cab->idle (n);

    silenceMissingImpulse (ch, nc, n, active); // 8

    // 9. Cabinet tap.
    if (bass && active && copied)
        ctx.cabTap.push (cabCopy.data(), n, 11, rate);

    // Bass output filter after the cabinet.
    if (bass && m.cabFilter != nullptr && nc > 0)
        m.cabFilter->process (ch, nc, n, CutSettings { p.bassHpfOn, p.bassHpfHz(), p.bassLpfOn, p.bassLpfHz() });
    slotNs[slotCab] = nsSince (ts);
}

// The cabinet's input goes onto its ring every block (so a lead that appears finds its
// history); when `out` is given it receives the input `lead` samples late.
void SignalChain::takeCabinetDry (const float* const* ch, float* const* out, int nc, int n, int lead) noexcept
{
    const int length = maxCabLead + 1;
    int pos = cabDryRingPos;
    for (int c = 0; c < nc; ++c)
        pos = delayThroughRing (cabDryRing[c].data(), length, cabDryRingPos, lead, ch[c], out != nullptr ? out[c] : nullptr, n);
    cabDryRingPos = nc > 0 ? pos : (cabDryRingPos + n) % length;
}

// 6. The dry share of the cabinet's mix glides 20 ms toward the wanted proportion d.
void SignalChain::mixCabinetDry (float* const* ch, const float* const* mix, int nc, int n, float d) noexcept
{
    if (cabDryCurrent == d)
    {
        if (d >= 1.0f)
            copyChannels (mix, ch, nc, n);
        else if (d > 0.0f)
            for (int c = 0; c < nc; ++c)
                for (int i = 0; i < n; ++i)
                    ch[c][i] = (1.0f - d) * ch[c][i] + d * mix[c][i];
        return;
    }
    float cur = cabDryCurrent;
    for (int c = 0; c < nc; ++c)
    {
        cur = cabDryCurrent;
        for (int i = 0; i < n; ++i)
        {
            cur = cur < d ? std::min (d, cur + cabMixStep) : std::max (d, cur - cabMixStep);
            ch[c][i] = (1.0f - cur) * ch[c][i] + cur * mix[c][i];
        }
    }
    cabDryCurrent = cur;
}

// 8. A missing impulse file silences the cabinet rather than passing the raw amplifier.
void SignalChain::silenceMissingImpulse (float* const* ch, int nc, int n, bool active) noexcept
{
    const float target = (active && context.cabMissingImpulse.load (std::memory_order_relaxed) != 0) ? 0.0f : 1.0f;
    if (target != cabOutGain)
        rampGain (ch, nc, n, cabOutGain, target);
    else if (cabOutGain < 0.5f)
        for (int c = 0; c < nc; ++c)
            std::fill (ch[c], ch[c] + n, 0.0f);
}

void SignalChain::runLimiter (float* const* ch, int nc, int n) noexcept
{
    LimiterStage* lim = context.modules.limiter;
    if (lim == nullptr || ! lim->isPrepared() || nc <= 0)
        return;
    const float ceiling = valueOr (context.cells.limiter_ceiling, 0.0f);
    if (ceiling != lastLimiterCeiling)
    {
        lim->setCeiling (ceiling - 1.0f);
        lastLimiterCeiling = ceiling;
    }
    const RampSpan r = limitRamp.advance (isOn (context.cells.onSwitch[rowLimit]) ? 1.0f : 0.0f, n);
    float* dry[2] = { dryBuf[0].data(), dryBuf[1].data() };
    const bool fits = n <= maxBlock && nc <= 2;
    if (r.moving && fits)
    {
        lim->delayThrough (ch, dry, nc, n);
        lim->limit (ch, nc, n);
        crossfade (ch, dry, nc, n, r);
    }
    else if (limitRamp.steadyAt (1.0f) || ! fits)
    {
        lim->pushHistory (ch, nc, n);
        lim->limit (ch, nc, n);
    }
    else
    {
        // Off: the detector keeps running on a copy and the signal keeps the lookahead delay.
        copyChannels (ch, dry, nc, n);
        lim->limit (dry, nc, n);
        lim->delayThrough (ch, ch, nc, n);
    }
}
} // namespace veldra::dsp
