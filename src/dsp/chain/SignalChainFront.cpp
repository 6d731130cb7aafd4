// The chain's front, before the amplifier: input meter, gate learner feed, filters, gate,
// compressor, octave, envelope filter and drive, in the bass chain's and the guitar chain's orders.
#include "dsp/chain/SignalChain.h"

#include "dsp/chain/SignalChainOps.h"

#include <algorithm>

namespace veldra::dsp
{
using namespace chainops;

void SignalChain::runFront (float* const* ch, int front, int n, const StageParams& p, bool bass) noexcept
{
    // Input meter (the GATE slot starts here).
    const auto gateStart = ticksNow();
    const float peak = meterChannels (ch, front, n, context.meters.inputLevelDb, context.meters.inputClip);

    // Gate learner detector, and what the scene hears.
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
void SignalChain::finishGateSlot (Ticks gateStart) noexcept
{
    auto* gate = context.modules.gate;
    context.meters.gateLevelDb.exchange (levelDb (gate != nullptr ? gate->currentGain() : 1.0f));
    slotNs[slotGate] = ticksSince (gateStart);
}

// The bass chain's front: mono, cut filters around each stage.
void SignalChain::runBassFront (float* const* ch, int front, int n, const StageParams& p, Ticks gateStart) noexcept
{
    auto& m = context.modules;
    const auto& cells = context.cells;
    const CutSettings bassCut { p.bassHpfOn, p.bassHpfHz() / 3.0f, false, p.bassLpfHz() };

    // Input filter.
    if (front > 0 && m.inputFilter != nullptr)
        m.inputFilter->process (ch, 1, n, bassCut);

    // Gate; its curve applies here when it mutes at the start of the chain.
    if (m.gate != nullptr && front > 0)
    {
        syncGateDecay (p.gateDecay);
        m.gate->run (ch, 1, n, p.gateOn, p.gateThreshold);
        if (p.gatePreAmp)
            if (const float* g = m.gate->gainCurve (n))
                multiplyBy (ch[0], g, n);
    }
    finishGateSlot (gateStart);

    // The envelope filter's detector hears the signal before the compressor levels it.
    feedEnvelopeSideChain (ch, front, n, p);
    if (front > 0)
        runBassCompressor (ch, n, p, bassCut);

    // Octave.
    if (cells.octave != nullptr)
    {
        const auto ts = ticksNow();
        if (m.octave != nullptr)
            m.octave->process (ch, front, n, p);
        if (front > 0 && m.octaveFilter != nullptr)
            m.octaveFilter->process (ch, 1, n, bassCut);
        slotNs[slotOctave] = ticksSince (ts);
    }

    // Envelope filter.
    if (cells.filter != nullptr && m.envelope != nullptr && front > 0)
    {
        const auto ts = ticksNow();
        m.envelope->process (ch, 1, n, p);
        slotNs[slotEnvelope] = ticksSince (ts);
    }
}

// The envelope filter's detector hears the gated signal.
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

// Compressor (bass chain), with its cut filter after it.
void SignalChain::runBassCompressor (float* const* ch, int n, const StageParams& p, const CutSettings& bassCut) noexcept
{
    auto& m = context.modules;
    const auto ts = ticksNow();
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
    slotNs[slotComp] = ticksSince (ts);
}

// Guitar chains: fixed input filter, gate on the front channels, octave before the compressor,
// then the drive.
void SignalChain::runGuitarFront (float* const* ch, int front, int n, const StageParams& p, Ticks gateStart) noexcept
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
        const auto ts = ticksNow();
        m.octave->process (ch, std::min (front, 2), n, p);
        slotNs[slotOctave] = ticksSince (ts);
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
    const auto ts = ticksNow();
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
    slotNs[slotComp] = ticksSince (ts);
}

// Drive, against its fixed 63-sample dry path.
void SignalChain::runGuitarDrive (float* const* ch, int front, int n, const StageParams& p) noexcept
{
    auto& m = context.modules;
    const auto ts = ticksNow();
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
    slotNs[slotDrive] = ticksSince (ts);
}
} // namespace veldra::dsp
