/*
 * Turns a host rate into smoothing steps per sample and per 32 samples, then runs each block
 * through the high-pass and the low-pass, in one combined pass when both are settled and otherwise
 * one after the other.
 */
#include "dsp/core/CutFilterPair.h"

#include "dsp/core/FastMath.h"

#include <algorithm>
#include <cmath>

namespace veldra::dsp
{
void CutFilterPair::prepare (double hostRate) noexcept
{
    sampleRate = hostRate > 0.0 && std::isfinite (hostRate) ? hostRate : 48000.0;
    // At 48 kHz the fade spans 720 samples, and glide comes to about 0.903: 45 steps of 32 samples
    // (30 ms) leave e^-4.6, about 1 %, of a jump.
    rampStep = static_cast<float> (1000.0 / (15.0 * sampleRate));
    // e^x as 2^(x/ln 2), so the factor is the same on every machine.
    glide = fastExp2 (-32.0 / (0.03 * sampleRate / 4.6) * 1.4426950408889634);
    initialised = false;
}

void CutFilterPair::process (float* const* channels, int numChannels, int numSamples, const Settings& settings) noexcept
{
    numChannels = std::min (numChannels, 2);
    if (! initialised)
    {
        highPassSection.initialise (true, settings.hpOn, settings.hpHz, sampleRate);
        lowPassSection.initialise (false, settings.lpOn, settings.lpHz, sampleRate);
        initialised = true;
    }
    // Both sections simply filtering: one pass over the samples instead of two.
    if (highPassSection.isSteady (settings.hpOn, settings.hpHz, sampleRate)
        && lowPassSection.isSteady (settings.lpOn, settings.lpHz, sampleRate)
        && SmoothedBiquad::processSteadyPair (highPassSection, lowPassSection, channels, numChannels, numSamples))
        return;
    // Also reached when the combined pass declines by returning false.
    highPassSection.process (channels, numChannels, numSamples, settings.hpOn, settings.hpHz, sampleRate, rampStep, glide);
    lowPassSection.process (channels, numChannels, numSamples, settings.lpOn, settings.lpHz, sampleRate, rampStep, glide);
}
} // namespace veldra::dsp
