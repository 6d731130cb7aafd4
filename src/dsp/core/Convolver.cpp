/*
 * Takes a single-channel impulse from raw samples to the engine's inactive slot in two stages:
 * setImpulse converts and scales it into the pending buffer, and commitPending hands that buffer
 * to the engine. A refused hand-over leaves the buffer and the pending flag as they were, so the
 * call can simply be repeated. Nothing is committed until prepare has succeeded; prepare also sets
 * the rate that impulses are converted to, so an impulse still waiting from before it is dropped
 * rather than replayed at the new rate.
 */
#include "dsp/core/Convolver.h"

#include "dsp/core/ImpulseLevel.h"
#include "dsp/core/IrResampler.h"

#include <algorithm>
#include <cmath>

namespace veldra::dsp
{

bool Convolver::prepare (double rate, int numChannels, int hostMaxBlock, double maxSeconds)
{
    ready = false;
    pending = false;
    pendingChannels.clear();
    pendingChannelCount = pendingLength = 0;
    // Written as a negated range so that a NaN rate is refused too; sampleRate and channels then
    // keep their former values while ready stays false.
    if (! (rate > 0.0 && rate <= 3000000.0) || (numChannels != 1 && numChannels != 2))
        return false;
    sampleRate = rate;
    channels = numChannels;
    maxBlock = std::max (1, hostMaxBlock);
    const double wanted = std::ceil (maxSeconds * rate);
    // Clamped while still a double, so the cast cannot overflow; a zero, negative or NaN
    // maxSeconds gives 0.
    const std::int32_t maxLength = wanted > 0.0 ? static_cast<std::int32_t> (std::min (wanted, static_cast<double> (PartitionedConvolver::maxImpulseLength))) : 0;
    const auto fade = static_cast<std::int32_t> (std::max (1L, std::lround (0.05 * rate)));
    ready = engine.prepare (maxLength, fade, numChannels);
    return ready;
}

Convolver::ImpulseLoad Convolver::setImpulse (const float* samples, std::int32_t length, double impulseRate)
{
    if (length <= 0 || samples == nullptr)
        return ImpulseLoad::empty;

    // An impulse with an unusable rate is taken as being at sampleRate already.
    const bool convert = std::isfinite (impulseRate) && impulseRate >= 8000.0
                         && std::fabs (impulseRate - sampleRate) > 1e-6 * std::max (sampleRate, impulseRate);
    // Refuse before the work when even the converted length cannot fit.
    const double wanted = convert ? std::round (static_cast<double> (length) * sampleRate / impulseRate)
                                        + 2.0 * impulseResampleLead (impulseRate, sampleRate)
                                  : length;
    // An impulse of 48000 samples at 96 kHz needs 24000 + 2 · 17 = 24034 samples at 48 kHz.
    if (ready && wanted > static_cast<double> (engine.maxLength()))
        return ImpulseLoad::tooLong;
    std::vector<float> impulse = convert ? resampleImpulseWhole (samples, length, impulseRate, sampleRate)
                                         : std::vector<float> (samples, samples + length);
    if (impulse.empty())
        return ImpulseLoad::empty;

    double scale = 1.0;
    if (normalise)
        scale = levelCorrection (impulse, sampleRate, LevelWeighting::lowPass2k);
    else if (convert)
    {
        // More (or fewer) taps per second: scale so the frequency response keeps its level.
        scale = impulseRate / sampleRate;
        if (! std::isfinite (scale) || scale <= 0.0)
            scale = 1.0;
    }
    if (scale != 1.0)
        for (float& v : impulse)
            v = static_cast<float> (v * scale);
    gain = static_cast<float> (scale);
    gainDb = static_cast<float> (20.0 * std::log10 (std::max (scale, 1e-20)));

    // Read before the move below empties the vector.
    pendingLength = static_cast<std::int32_t> (impulse.size());
    pendingChannels.clear();
    pendingChannels.push_back (std::move (impulse));
    pendingChannelCount = 1;
    pending = true;
    return commitPending() && ! pending ? ImpulseLoad::committed : ImpulseLoad::pending;
}

bool Convolver::commitPending()
{
    if (! pending)
        return true;
    if (! ready)
        return false;
    if (pendingChannelCount < 1 || static_cast<int> (pendingChannels.size()) < pendingChannelCount)
        return false;
    const float* sources[PartitionedConvolver::maxChannels] = {};
    const int count = std::min (pendingChannelCount, PartitionedConvolver::maxChannels);
    for (int c = 0; c < count; ++c)
        sources[c] = pendingChannels[static_cast<std::size_t> (c)].data();
    if (! engine.loadInactiveSlot (sources, count, pendingLength))
        return false;
    pending = false;
    return true;
}
} // namespace veldra::dsp
