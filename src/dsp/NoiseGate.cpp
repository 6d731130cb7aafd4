/*
 * Computes a per-sample gain curve for a noise gate and leaves the audio itself untouched.
 * prepare() sizes the curve and calls setup(), which turns times in milliseconds into per-sample
 * coefficients. For each sample process() high-passes up to two channels, hands the larger
 * magnitude to step() and writes the resulting gain to the curve. step() runs the envelope, the
 * open, hold and closed decision, the gain ramp and the on/off crossfade. valid counts the curve
 * entries that belong to the latest block and is 0 after a refused or audio-free call.
 */
#include "dsp/NoiseGate.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/EffectHelpers.h"

namespace veldra::dsp
{
namespace
{
// exp(−1 / (t · fs)) in double, stored as float and kept strictly inside [0, 1).
float onePoleCoef (double seconds, double fs)
{
    if (! (seconds > 0.0) || ! (fs > 0.0) || ! std::isfinite (seconds) || ! std::isfinite (fs))
        return 0.0f;
    auto c = static_cast<float> (fx::fastExp (-1.0 / (seconds * fs)));
    if (c < 1.0e-15f)
        return 0.0f;
    // A long time constant can round to 1.0f, which would freeze the envelope; this is the largest
    // float below 1.
    if (c >= 1.0f)
        return 0.99999994f;
    return c;
}

float flushTiny (float v) { return std::fabs (v) < 1.0e-15f ? 0.0f : v; }
} // namespace

bool NoiseGate::prepare (double hostRate, int numChannels, int maxBlock)
{
    prepared = false;
    if (numChannels < 1 || numChannels > 16 || maxBlock < 0)
        return false;
    sampleRate = hostRate > 1000.0 ? hostRate : 48000.0;
    maxChannels = numChannels;
    gainCurve.assign (static_cast<size_t> (maxBlock), 1.0f);
    // Needs sampleRate from above and yields the floorGain that the gain starts from below.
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
    rise = static_cast<float> ((1.0 - floorGain) / (no > 1.0 ? no : 1.0));
    // Used as a factor per sample, so closing is geometric, while rise is added and opens the gate
    // linearly.
    fall = static_cast<float> (fx::powerOf (fastLog2 (floorGain), nc > 1.0 ? 1.0 / nc : 1.0));
    switchStep = static_cast<float> (1.0 / std::max (fs * settings.switchMs * 0.001, 1.0));
    envelope = 0.0f;
    detectorMode = 0;
}

void NoiseGate::setOnImmediately (bool on) noexcept
{
    onMix = on ? 1.0f : 0.0f;
    lastOut = (floorGain - 1.0f) * onMix + 1.0f;
}

void NoiseGate::step (float u, float openLevel, float closeLevel, float switchTarget) noexcept
{
    // A coefficient of 0 makes the envelope jump straight to u; nearer 1 it keeps more of its old
    // value.
    envelope = u + (envelope - u) * (u > envelope ? attackCoef : releaseCoef);

    float target;
    if (open)
    {
        if (envelope < closeLevel)
        {
            // The counter is reloaded whenever the envelope is back at closeLevel or above, so
            // only an unbroken run below it closes the gate. With holdLength 3, before is 3, 2, 1
            // and the third such sample closes; with 0 the first one does.
            const int before = holdCounter--;
            if (before <= 1)
            {
                open = false;
                target = floorGain;
            }
            else
                target = 1.0f;
        }
        else
        {
            holdCounter = holdLength;
            target = 1.0f;
        }
    }
    else if (envelope > openLevel)
    {
        open = true;
        holdCounter = holdLength;
        target = 1.0f;
    }
    else
        target = floorGain;

    if (target > gain)
        gain = std::min (target, gain + rise);
    else if (target < gain)
        gain = std::max (target, gain * fall);

    onMix += std::clamp (switchTarget - onMix, -switchStep, switchStep);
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
    // A channel that has dropped out must not bring old filter state along when it returns.
    for (int k = c; k < activeChannels; ++k)
        sidechainIn[k] = sidechainOut[k] = 0.0f;
    activeChannels = c;
    valid = 0;

    if (! std::isfinite (thresholdDb))
        thresholdDb = -50.0f;
    const auto openLevel = static_cast<float> (fx::dbToGain (thresholdDb));
    const auto closeLevel = static_cast<float> (fx::dbToGain (thresholdDb - settings.hysteresisDb));
    const float switchTarget = on ? 1.0f : 0.0f;

    auto flushEnvelope = [this]
    {
        const float m = std::fabs (envelope);
        // The negated comparison catches NaN as well as infinity, either of which would otherwise
        // stay in the recursion.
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
            // Input and targets are constant here, so a step that changes nothing would repeat for
            // the rest of the block.
            if (envelope == e0 && gain == g0 && holdCounter == h0 && onMix == m0 && open == o0)
                break;
            // NaN never equals itself, so the test above could not end the loop.
            if (! std::isfinite (e0) && ! std::isfinite (envelope))
                break;
        }
        flushEnvelope();
        meter = gain;
        lastOut = (gain - 1.0f) * onMix + 1.0f;
        return done;
    }

    const float limit = settings.inputLimit;
    float* out = gainCurve.data();
    for (int i = 0; i < numSamples; ++i)
    {
        float detector = 0.0f;
        for (int k = 0; k < c; ++k)
        {
            float x = channels[k][i];
            if (! std::isfinite (x))
                x = 0.0f;
            x = std::clamp (x, -limit, limit);
            // First-order high-pass: a constant input gives x − sidechainIn = 0 and y decays by
            // sidechainCoef, so DC does not hold the gate open.
            float y = sidechainCoef * sidechainOut[k] + (x - sidechainIn[k]);
            if (! std::isfinite (y))
                y = 0.0f;
            sidechainIn[k] = flushTiny (x);
            sidechainOut[k] = flushTiny (y);
            detector = std::max (detector, std::fabs (y));
        }
        step (detector, openLevel, closeLevel, switchTarget);
        // onMix 0 gives unity gain and onMix 1 the full gate gain, so switching fades between
        // them.
        out[i] = (gain - 1.0f) * onMix + 1.0f;
    }
    flushEnvelope();
    meter = gain;
    lastOut = out[numSamples - 1];
    valid = numSamples;
    return done;
}
} // namespace veldra::dsp
