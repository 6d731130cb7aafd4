// The amplifier stage: its switch crossfaded against the latency-aligned bypass wire, the capture
// with its input gain and trim, the amplifier's equaliser, the spectrum and scope taps, and the
// bass chain's output filter and post-amplifier gate.
#include "dsp/chain/SignalChain.h"

#include "dsp/amp/RigPlayer.h"
#include "dsp/chain/SignalChainOps.h"

#include <algorithm>
#include <cmath>

namespace veldra::dsp
{
using namespace chainops;

bool SignalChain::runAmp (float* const* ch, int front, int n, const StageParams& p) noexcept
{
    auto& ctx = context;
    auto& m = ctx.modules;

    // AMP switch.
    const RampSpan r = ampRamp.advance (isOn (ctx.cells.onSwitch[rowAmp]) ? 1.0f : 0.0f, n);
    const int fc = std::min (front, 2);
    float* dry[2] = { dryBuf[0].data(), dryBuf[1].data() };

    // Bypass wire.
    const AmpRoute route = routeAmpWire (ch, dry, fc, n, r);
    if (route == AmpRoute::bypassed)
        return false;

    runCapture (ch, front, fc, n);

    // AMP EQ, spectrum A showing the capture's output before it.
    const auto ts = ticksNow();
    if (front > 0)
        ctx.spectrumA.push (ch[0], n, analysisOrderNow(), rate);
    if (m.preampEq != nullptr)
        m.preampEq->process (ch, fc, n, p);
    slotNs[slotAmpEq] = ticksSince (ts);

    // AMP switch crossfade.
    if (route == AmpRoute::crossfading)
        crossfade (ch, dry, fc, n, r);

    // Spectrum B: what leaves the amplifier stage.
    if (front > 0)
        ctx.spectrumB.push (ch[0], n, analysisOrderNow(), rate);

    // Bass output filter and the post-amplifier gate.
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

// The bypass wire carries the dry path at the capture's latency: into `dry` while the AMP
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

// The AMP slot: the capture with its input gain and trim, then the analysers.
void SignalChain::runCapture (float* const* ch, int front, int fc, int n) noexcept
{
    auto& ctx = context;
    auto* amp = ctx.modules.amp;
    const auto ts = ticksNow();
    if (front > 0)
        std::memcpy (ampInput.data(), ch[0], sizeof (float) * (size_t) n);
    else
        std::fill (ampInput.begin(), ampInput.begin() + n, 0.0f);

    // Capture input gain, ramped over the block on a change.
    const float g = ctx.captureInputGain.load (std::memory_order_relaxed);
    if (! (g == 1.0f && lastCaptureGain == 1.0f))
        for (int c = 0; c < fc; ++c)
            for (int i = 0; i < n; ++i)
                ch[c][i] *= lastCaptureGain + (float) i * (g - lastCaptureGain) / (float) n;
    lastCaptureGain = g;

    // Capture trim, gliding 20 ms on a change.
    captureTrim.aim (dbToGain (ctx.captureTrimDb.load (std::memory_order_relaxed)), (int) std::floor (0.02 * rate));
    captureTrim.apply (ch, fc, n);

    // The amplifier.
    if (amp != nullptr && fc > 0)
    {
        float* ptrs[2] = { ch[0], fc > 1 ? ch[1] : nullptr };
        amp->process (ptrs, fc, n);
    }

    // Scope and transfer analyser: the capture's input before its gain against its output.
    if (front > 0)
    {
        ctx.scope.push (ampInput.data(), ch[0], n);
        ctx.transfer.push (ampInput.data(), ch[0], n);
    }
    slotNs[slotAmp] = ticksSince (ts);
}
} // namespace veldra::dsp
