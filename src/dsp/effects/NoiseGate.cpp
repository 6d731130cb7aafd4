/*
 * Turns the level of up to two input channels into one gain value per sample; the audio itself is
 * only read. A clamped, high-passed copy of the input feeds an envelope follower, which drives an
 * open/hold/close state machine whose target the gain chases. An on/off mix then blends that gain
 * with unity. prepare must succeed before process accepts a block, and setup derives the
 * per-sample constants from the rate prepare stored. Detector, gain and hold state carry over from
 * block to block.
 */
#include "dsp/effects/NoiseGate.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/effects/EffectHelpers.h"

namespace veldra::dsp
{
namespace
{
// exp(−1 / (t · fs)) in double, stored as float and kept strictly inside [0, 1).
float onePoleCoef (double seconds, double fs)
{
    if (! (seconds > 0.0) || ! (fs > 0.0) || ! std::isfinite (seconds) || ! std::isfinite (fs))
        return 0.0f;
    // The time is in seconds: 0.5 ms at 48 kHz spans 24 samples, giving exp(−1/24) ≈ 0.959.
    auto c = static_cast<float> (fx::fastExp (-1.0 / (seconds * fs)));
    if (c < 1.0e-15f)
        return 0.0f;
    // Very long times round to 1.0f, which would freeze the follower at its old value, so the
    // largest float below 1 is used.
    if (c >= 1.0f)
        return 0.99999994f;
    return c;
}

float flushTiny (float v) { return std::fabs (v) < 1.0e-15f ? 0.0f : v; }
} // namespace

bool NoiseGate::prepare (double hostRate, int numChannels, int maxBlock)
{
    // Cleared first, so a refused call also takes a previously prepared gate out of service.
    prepared = false;
    if (numChannels < 1 || numChannels > 16 || maxBlock < 0)
        return false;
    // The comparison is false for NaN too, so an unusable rate falls back to 48 kHz.
    sampleRate = hostRate > 1000.0 ? hostRate : 48000.0;
    maxChannels = numChannels;
    gainCurve.assign (static_cast<size_t> (maxBlock), 1.0f);
    // Needs sampleRate, and must run before gain and meter are set from floorGain below.
    setup (settings);
    activeChannels = 0;
    sidechainIn[0] = sidechainIn[1] = sidechainOut[0] = sidechainOut[1] = 0.0f;
    envelope = 0.0f;
    gain = meter = floorGain;
    lastOut = 1.0f;
    onMix = 0.0f;
    open = false;
    holdCounter = 0;
    valid = 0;
    prepared = true;
    return true;
}

void NoiseGate::setup (const Settings& newSettings)
{
    settings = newSettings;
    const double fs = sampleRate;
    attackCoef = onePoleCoef (settings.attackMs * 0.001, fs);
    releaseCoef = onePoleCoef (settings.releaseMs * 0.001, fs);
    holdLength = static_cast<int> (std::lround (settings.holdMs * 0.001 * fs));
    sidechainCoef = static_cast<float> (fx::fastExp (-2.0 * M_PI * std::max (static_cast<double> (settings.sidechainHz), 0.0) / fs));
    floorGain = static_cast<float> (fx::dbToGain (settings.floorDb));
    const double no = fs * settings.openMs * 0.001;
    const double nc = fs * settings.closeMs * 0.001;
    // A linear step per sample: 0.3 ms at 48 kHz is 14.4 samples, so about 0.069 each. Times under
    // one sample give the whole rise in one step.
    rise = static_cast<float> ((1.0 - floorGain) / (no > 1.0 ? no : 1.0));
    // The nc-th root of the floor, so nc multiplications take 1 down to floorGain: −90 dB over
    // 4800 samples is a factor of about 0.99784.
    fall = static_cast<float> (fx::powerOf (fastLog2 (floorGain), nc > 1.0 ? 1.0 / nc : 1.0));
    switchStep = static_cast<float> (1.0 / std::max (fs * settings.switchMs * 0.001, 1.0));
    envelope = 0.0f;
    detectorMode = 0;
}

// lastOut is computed from the floor, which is the gain prepare leaves behind, so this belongs
// right after prepare.
void NoiseGate::setOnImmediately (bool on) noexcept
{
    onMix = on ? 1.0f : 0.0f;
    lastOut = (floorGain - 1.0f) * onMix + 1.0f;
}

namespace
{
// The gate's moving state, held in locals across a block so that the per-sample loop keeps it
// in registers (the gain curve is float too, so stores through it would otherwise force every
// member back to memory on every sample).
struct GateState
{
    float envelope, gain, onMix;
    int holdCounter;
    bool open;
};

// One sample of the detector, the open/hold/close state machine and the on/off switch.
inline __attribute__ ((always_inline)) void gateStep (GateState& s, float u, float attackCoef, float releaseCoef,
                                                      float openLevel, float closeLevel, float floorGain, int holdLength,
                                                      float rise, float fall, float switchTarget, float switchStep) noexcept
{
    // The coefficient weighs the old value, so 0 makes the envelope follow u at once.
    s.envelope = u + (s.envelope - u) * (u > s.envelope ? attackCoef : releaseCoef);

    float target;
    if (s.open)
    {
        if (s.envelope < closeLevel)
        {
            // The test uses the count before the decrement: a hold of 1920 closes on the 1920th
            // consecutive sample below closeLevel, a hold of 0 on the first.
            const int before = s.holdCounter--;
            if (before <= 1)
            {
                s.open = false;
                target = floorGain;
            }
            else
                target = 1.0f;
        }
        else
        {
            // Anything at or above closeLevel refills the hold, even when it is too quiet to open
            // a closed gate.
            s.holdCounter = holdLength;
            target = 1.0f;
        }
    }
    else if (s.envelope > openLevel)
    {
        s.open = true;
        s.holdCounter = holdLength;
        target = 1.0f;
    }
    else
        target = floorGain;

    // The min and max make the gain land exactly on its target, which the at-rest test in process
    // relies on.
    if (target > s.gain)
        s.gain = std::min (target, s.gain + rise);
    else if (target < s.gain)
        s.gain = std::max (target, s.gain * fall);

    s.onMix += std::clamp (switchTarget - s.onMix, -switchStep, switchStep);
}
} // namespace

void NoiseGate::step (float u, float openLevel, float closeLevel, float switchTarget) noexcept
{
    GateState s { envelope, gain, onMix, holdCounter, open };
    gateStep (s, u, attackCoef, releaseCoef, openLevel, closeLevel, floorGain, holdLength, rise, fall, switchTarget, switchStep);
    envelope = s.envelope;
    gain = s.gain;
    onMix = s.onMix;
    holdCounter = s.holdCounter;
    open = s.open;
}

int NoiseGate::process (const float* const* channels, int numChannels, int numSamples, bool on, float thresholdDb) noexcept
{
    if (numChannels < 0 || numSamples < 0 || ! prepared || numChannels > maxChannels || numSamples == 0
        || numSamples > static_cast<int> (gainCurve.size()) || (numChannels > 0 && channels == nullptr))
    {
        // A stale count would let the chain apply last block's curve to this block.
        valid = 0;
        return refused;
    }

    const int c = std::min (numChannels, 2);
    // A channel that dropped out, such as the right one when stereo turns mono, must not resume
    // later from old filter memory.
    for (int k = c; k < activeChannels; ++k)
        sidechainIn[k] = sidechainOut[k] = 0.0f;
    activeChannels = c;
    // Stays 0 through the zero-channel path, which writes no curve.
    valid = 0;

    if (! std::isfinite (thresholdDb))
        thresholdDb = -50.0f;
    const auto openLevel = static_cast<float> (fx::dbToGain (thresholdDb));
    const auto closeLevel = static_cast<float> (fx::dbToGain (thresholdDb - settings.hysteresisDb));
    const float switchTarget = on ? 1.0f : 0.0f;

    auto flushEnvelope = [this]
    {
        const float m = std::fabs (envelope);
        // The negated comparison is also true for NaN, so one test removes NaN, infinity and tiny
        // values.
        if (! (m <= std::numeric_limits<float>::max()) || m < 1.0e-15f)
            envelope = 0.0f;
    };

    if (numChannels == 0)
    {
        // No audio: time passes as silence. Stop as soon as the state machine is at rest.
        for (int i = 0; i < numSamples; ++i)
        {
            const float e0 = envelope, g0 = gain, m0 = onMix;
            const int h0 = holdCounter;
            const bool o0 = open;
            step (0.0f, openLevel, closeLevel, switchTarget);
            // The inputs are constant here, so a step that changes nothing means later ones cannot
            // either.
            if (envelope == e0 && gain == g0 && holdCounter == h0 && onMix == m0 && open == o0)
                break;
            // NaN never equals itself, so the test above would miss it; flushEnvelope then resets
            // the envelope.
            if (! std::isfinite (e0) && ! std::isfinite (envelope))
                break;
        }
        flushEnvelope();
        meter = gain;
        // Mix 0 gives exactly 1 whatever the gain; gain 0.5 at mix 0.5 gives 0.75.
        lastOut = (gain - 1.0f) * onMix + 1.0f;
        return done;
    }

    const float limit = settings.inputLimit;
    float* out = gainCurve.data();
    GateState s { envelope, gain, onMix, holdCounter, open };
    float in[2] { sidechainIn[0], sidechainIn[1] }, sc[2] { sidechainOut[0], sidechainOut[1] };
    const float coef = sidechainCoef;
    // The side-chain high-pass of one channel: x clamped (non-finite → 0), y its one-pole
    // high-pass; returns |y|.
    auto sidechain = [&] (int k, float x) noexcept
    {
        if (! std::isfinite (x))
            x = 0.0f;
        x = std::clamp (x, -limit, limit);
        float y = coef * sc[k] + (x - in[k]);
        if (! std::isfinite (y))
            y = 0.0f;
        in[k] = flushTiny (x);
        sc[k] = flushTiny (y);
        return std::fabs (y);
    };
    auto run = [&] (auto detectorOf) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
        {
            gateStep (s, detectorOf (i), attackCoef, releaseCoef, openLevel, closeLevel, floorGain, holdLength, rise, fall,
                      switchTarget, switchStep);
            out[i] = (s.gain - 1.0f) * s.onMix + 1.0f;
        }
    };
    if (c == 2)
    {
        const float* l = channels[0];
        const float* r = channels[1];
        // The louder channel drives the detector, so both share one gain and the stereo balance
        // holds.
        run ([&] (int i) noexcept { return std::max (std::max (0.0f, sidechain (0, l[i])), sidechain (1, r[i])); });
    }
    else
    {
        const float* l = channels[0];
        run ([&] (int i) noexcept { return std::max (0.0f, sidechain (0, l[i])); });
    }
    envelope = s.envelope;
    gain = s.gain;
    onMix = s.onMix;
    holdCounter = s.holdCounter;
    open = s.open;
    sidechainIn[0] = in[0];
    sidechainIn[1] = in[1];
    sidechainOut[0] = sc[0];
    sidechainOut[1] = sc[1];
    flushEnvelope();
    meter = gain;
    lastOut = out[numSamples - 1];
    // Set only once the whole curve is written.
    valid = numSamples;
    return done;
}
} // namespace veldra::dsp
