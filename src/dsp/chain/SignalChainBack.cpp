// The chain's back: the time effects on either side of the cabinet, the cabinet stage with its
// dry mix and switch fade taken at the impulse's lead, the missing-impulse mute and the limiter.
#include "dsp/chain/SignalChain.h"

#include "dsp/chain/SignalChainOps.h"
#include "dsp/core/DelayRing.h"

#include <algorithm>
#include <utility>

namespace veldra::dsp
{
using namespace chainops;

void SignalChain::runTimeEffects (float* const* ch, int nc, int n, const StageParams& p, bool after, bool phaserAfter) noexcept
{
    auto& m = context.modules;
    if (context.cells.phaser_mix != nullptr && phaserAfter == after && m.phaser != nullptr)
    {
        const auto ts = ticksNow();
        m.phaser->process (ch, nc, n, p);
        slotNs[slotPhaser] += ticksSince (ts);
    }
    if (p.delayPlace == after && m.delay != nullptr)
    {
        const auto ts = ticksNow();
        m.delay->process (ch, nc, n, p);
        if (m.delay->ranLastBlock())
            slotNs[slotDelay] += ticksSince (ts);
    }
    if (p.reverbPlace == after && m.reverb != nullptr)
    {
        const auto ts = ticksNow();
        m.reverb->process (ch, nc, n, p);
        if (m.reverb->ranLastBlock())
            slotNs[slotReverb] += ticksSince (ts);
    }
}

void SignalChain::runCabinet (float* const* ch, int nc, int n, bool clear, const StageParams& p) noexcept
{
    auto& ctx = context;
    auto& m = ctx.modules;
    const bool bass = ctx.product.bassChain();
    const auto ts = ticksNow();
    nc = std::min (nc, 2);

    // The cabinet tap's copy of its input, taken before the convolver changes the channels.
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

    // CAB switch.
    const bool cabOn = bass ? p.cabOn : isOn (ctx.cells.onSwitch[rowCab]);
    const RampSpan r = cabRamp.advance (cabOn ? 1.0f : 0.0f, n);
    const bool active = r.moving || cabRamp.steadyAt (1.0f);
    const float d = std::clamp ((100.0f - valueOr (ctx.cells.cab_mix, 70.0f)) * 0.01f, 0.0f, 1.0f);

    // Sources for the switch fade and the dry mix: the input, taken as late as the current
    // impulse's lead so both stay aligned with what the convolver plays.
    float* fade[2] = { cabFadeSource[0].data(), cabFadeSource[1].data() };
    float* mix[2] = { cabMixSource[0].data(), cabMixSource[1].data() };
    const bool fits = n <= maxBlock;
    const bool fadeTaken = r.moving && fits;
    const bool mixTaken = active && (d > 0.0f || cabDryCurrent > 0.0f) && fits;
    const int lead = m.cab != nullptr ? std::clamp (m.cab->leadSamples(), 0, maxCabLead) : 0;
    // Off, the signal passes as late as the impulse's lead too: the latency the host is told
    // counts the lead, and switching the cabinet moves nothing in time.
    const bool leadTaken = ! active && lead > 0 && fits;
    takeCabinetDry (ch, fadeTaken || mixTaken || leadTaken ? mix : nullptr, nc, n, lead);
    if (fadeTaken)
        copyChannels (mix, fade, nc, n);
    if (leadTaken)
        copyChannels (mix, ch, nc, n);
    if (! active)
        cabDryCurrent = d;

    // The convolver and its switch fade.
    if (m.cab != nullptr)
        m.cab->process (ch, nc, n, ! cabRamp.steadyAt (0.0f) || r.moving);
    if (fadeTaken)
        crossfade (ch, fade, nc, n, r);

    // Dry mix.
    if (mixTaken)
        mixCabinetDry (ch, mix, nc, n, d);

    // An inactive cabinet keeps its engine running on silence, so switching on continues from a
    // silent history.
    if (! active && m.cab != nullptr)
        m.cab->idle (n);

    silenceMissingImpulse (ch, nc, n, active);

    // Cabinet tap (the bass chain shows it only while the cabinet plays).
    if (bass && active && copied)
        ctx.cabTap.push (cabCopy.data(), n, 11, rate);

    // Bass output filter after the cabinet.
    if (bass && m.cabFilter != nullptr && nc > 0)
        m.cabFilter->process (ch, nc, n, CutSettings { p.bassHpfOn, p.bassHpfHz(), p.bassLpfOn, p.bassLpfHz() });
    slotNs[slotCab] = ticksSince (ts);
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

// The dry share of the cabinet's mix glides 20 ms toward the wanted proportion d.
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

// A missing impulse file silences the cabinet rather than passing the raw amplifier.
void SignalChain::silenceMissingImpulse (float* const* ch, int nc, int n, bool active) noexcept
{
    const float target = (active && context.cabMissingImpulse.load (std::memory_order_relaxed) != 0) ? 0.0f : 1.0f;
    if (std::exchange (cabOutFresh, false))
        cabOutGain = target;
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
