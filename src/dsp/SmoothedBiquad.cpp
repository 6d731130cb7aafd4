/*
 * Runs a second-order high-pass or low-pass on up to two channels, with a corner that glides and a
 * switch that fades. process() cuts each block on a grid of gridLength samples, lets moveCorner()
 * redesign the filter at grid starts only, and has runChunk() filter and crossfade the samples
 * between. The grid phase carries over from call to call, so the glide's speed does not depend on
 * the block size. initialise() must come first, as it sets the type, corner, mix and state that
 * the rest build on.
 */
#include "dsp/SmoothedBiquad.h"

#include "dsp/FastMath.h"

#include <algorithm>
#include <cmath>

namespace veldra::dsp
{
namespace
{
constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kLn2 = 0.6931471805599453;
// The corner snaps once it is within 0.001 of its target in natural-log distance.
constexpr double kSnapLog2 = 0.001 / kLn2;

bool finite (double v) noexcept { return std::isfinite (v); }
} // namespace

double SmoothedBiquad::clampCorner (double hz, double sampleRate) noexcept
{
    // NaN goes back unchanged so that the callers can decide: initialise() falls back to 1000 Hz,
    // the others keep the present corner.
    if (hz != hz)
        return hz;
    const double top = 0.45 * sampleRate;
    if (hz > top)
        hz = top;
    // Tested after the upper limit, so 1 Hz wins if the rate is so low that the two cross.
    if (hz < 1.0)
        hz = 1.0;
    return hz;
}

void SmoothedBiquad::design (double hz, double sampleRate) noexcept
{
    const double f = clampCorner (hz, sampleRate);
    const double w = 2.0 * kPi * f / sampleRate;
    const double sinW = fastSin (w);
    // The cosine is taken as a shifted sine. With the corner at most 0.45 of the rate, the
    // argument stays below about 1.4 pi, which fastSin has to cover.
    const double cosW = fastSin (w + kHalfPi);
    // Dividing by the square root of two sets a Q of 0.707, the Butterworth response without a
    // peak.
    const double alpha = sinW / 1.4142135623730951;
    const double v = highPass ? (1.0 + cosW) / 2.0 : (1.0 - cosW) / 2.0;
    const double norm = 1.0 + alpha;

    Channel c;
    c.b0 = v / norm;
    c.b1 = (highPass ? -2.0 * v : 2.0 * v) / norm;
    c.b2 = v / norm;
    c.a1 = -2.0 * cosW / norm;
    c.a2 = (1.0 - alpha) / norm;
    for (auto& ch : channel)
    {
        // Only coefficients are copied; z1 and z2 stay, so a redesign during playback does not
        // interrupt the signal.
        ch.b0 = c.b0; ch.b1 = c.b1; ch.b2 = c.b2; ch.a1 = c.a1; ch.a2 = c.a2;
    }
}

void SmoothedBiquad::clearState() noexcept
{
    for (auto& ch : channel)
        ch.z1 = ch.z2 = 0.0;
}

void SmoothedBiquad::initialise (bool isHighPass, bool on, double hz, double sampleRate) noexcept
{
    // Has to be set before design(), which reads it. The mix goes straight to its end value,
    // without a fade.
    highPass = isHighPass;
    mix = on ? 1.0f : 0.0f;
    const double f = clampCorner (hz, sampleRate);
    currentHz = f == f ? f : clampCorner (1000.0, sampleRate);
    phase = 0;
    design (currentHz, sampleRate);
    clearState();
}

void SmoothedBiquad::moveCorner (double targetHz, double sampleRate, double glide) noexcept
{
    // Glides run inside the design range, so a corner of 0 Hz or beyond 0.45·fs cannot drive
    // the logarithms to ±∞ and leave the corner stuck or NaN.
    const double target = clampCorner (targetHz, sampleRate);
    if (target != target)
        return;
    // A current corner that is NaN, infinite or below 1 Hz is no starting point for a logarithmic
    // glide, so the target applies at once.
    if (! (currentHz >= 1.0 && finite (currentHz)))
    {
        currentHz = target;
        design (currentHz, sampleRate);
        return;
    }
    const double logTarget = fastLog2 (target);
    const double logCurrent = fastLog2 (currentHz);
    if (std::fabs (logTarget - logCurrent) > kSnapLog2)
    {
        // glide is the share of the distance in octaves that remains after a step. At 0.5, going
        // from 1000 to 4000 Hz, the corner moves to about 2000 and then to about 2828 Hz.
        currentHz = fastExp2 ((logCurrent - logTarget) * glide + logTarget);
        design (currentHz, sampleRate);
    }
    else if (currentHz != target)
    {
        // Landing exactly on the target ends the redesigning: later calls find both equal and do
        // nothing.
        currentHz = target;
        design (currentHz, sampleRate);
    }
}

void SmoothedBiquad::runChunk (float* const* channels, int numChannels, int offset, int length, bool on,
                               float rampStep) noexcept
{
    const float goal = on ? 1.0f : 0.0f;
    const float startMix = mix;
    float endMix = startMix;

    auto rampedMix = [on, rampStep] (float m) noexcept
    { return on ? std::min (m + rampStep, 1.0f) : std::max (m - rampStep, 0.0f); };

    for (int c = 0; c < numChannels; ++c)
    {
        Channel& s = channel[c];
        float* x = channels[c] + offset;
        double z1 = s.z1, z2 = s.z2;
        // Every channel fades from the same starting mix, and the shared mix is stored only after
        // the loop.
        float m = startMix;
        // This branch writes the filtered signal alone, so it suits a settled "on". process()
        // returns before coming here with the filter off and the mix at 0.
        if (m == goal)
        {
            for (int i = 0; i < length; ++i)
            {
                const double in = x[i];
                const double y = s.b0 * in + z1;
                z1 = s.b1 * in - s.a1 * y + z2;
                z2 = s.b2 * in - s.a2 * y;
                x[i] = static_cast<float> (y);
            }
        }
        else
        {
            for (int i = 0; i < length; ++i)
            {
                const double in = x[i];
                const double y = s.b0 * in + z1;
                z1 = s.b1 * in - s.a1 * y + z2;
                z2 = s.b2 * in - s.a2 * y;
                m = rampedMix (m);
                x[i] = static_cast<float> (in + (y - in) * static_cast<double> (m));
            }
        }
        // Checked once per chunk, so a NaN or infinity cannot stay in the feedback and silence the
        // channel for good.
        if (! finite (z1) || ! finite (z2))
            z1 = z2 = 0.0;
        s.z1 = z1;
        s.z2 = z2;
        endMix = m;
    }

    // Without channels the fade still moves on by length samples and ends on time.
    if (numChannels <= 0 && startMix != goal)
        for (int i = 0; i < length; ++i)
            endMix = rampedMix (endMix);
    mix = endMix;
}

void SmoothedBiquad::process (float* const* channels, int numChannels, int numSamples, bool on,
                              double targetHz, double sampleRate, float rampStep, double glide) noexcept
{
    if (numSamples <= 0)
        return;
    numChannels = std::clamp (numChannels, 0, 2);

    if (! on && mix <= 0.0f)
    {
        // Bypassed and quiet: a new corner applies at once, the audio is not touched.
        const double target = clampCorner (targetHz, sampleRate);
        // Both comparisons are false for NaN, so an invalid target leaves the corner alone.
        if (target < currentHz || target > currentHz)
        {
            currentHz = target;
            design (currentHz, sampleRate);
        }
        // The remainder is taken before adding, so a huge block cannot overflow the sum.
        phase = static_cast<std::int32_t> ((phase + numSamples % gridLength) % gridLength);
        return;
    }

    int done = 0;
    while (done < numSamples)
    {
        const int length = std::min (gridLength - phase, numSamples - done);
        if (phase == 0)
            moveCorner (targetHz, sampleRate, glide);
        runChunk (channels, numChannels, done, length, on, rampStep);
        done += length;
        phase = (phase + length) % gridLength;

        if (! on && mix <= 0.0f)
        {
            // The fade-out is over: forget the state and pass the rest of the block unchanged.
            clearState();
            phase = static_cast<std::int32_t> ((phase + (numSamples - done) % gridLength) % gridLength);
            return;
        }
    }
}
} // namespace veldra::dsp
