#include "dsp/core/Convolver.h"

#include <algorithm>
#include <cmath>

namespace veldra::dsp
{
std::int32_t impulseResampleLead (double fromRate, double toRate)
{
    const double ratio = toRate / fromRate;
    const double cutoff = 0.95 * 0.5 * std::min (1.0, ratio);   // cycles per input sample
    const double halfWidth = 64.0 / (2.0 * cutoff);               // input samples each side
    return static_cast<std::int32_t> (std::ceil (halfWidth * ratio));
}

std::vector<float> resampleImpulse (const float* x, std::int32_t length, double fromRate, double toRate)
{
    const double ratio = toRate / fromRate;
    const double cutoff = 0.95 * 0.5 * std::min (1.0, ratio);
    const double halfWidth = 64.0 / (2.0 * cutoff);
    const double beta = 8.0;
    // The kernel is centred on every input sample: output sample lead + m sits on input time
    // m / ratio, so the ringing before the first input sample and after the last one is kept
    // and the level and onset of an impulse that starts at its first sample stay whole.
    const std::int32_t lead = impulseResampleLead (fromRate, toRate);
    const auto outLength = static_cast<std::size_t> (std::ceil (static_cast<double> (length) * ratio)) + 2 * static_cast<std::size_t> (lead);
    std::vector<float> y (outLength, 0.0f);
    auto besselI0 = [] (double v)
    {
        double sum = 1.0, term = 1.0;
        for (int k = 1; k < 64 && term > 1e-17 * sum; ++k)
        {
            term *= (v * v / 4.0) / (static_cast<double> (k) * k);
            sum += term;
        }
        return sum;
    };
    const double norm = besselI0 (beta);
    for (std::size_t m = 0; m < outLength; ++m)
    {
        const double centre = (static_cast<double> (m) - lead) / ratio;
        const auto first = static_cast<std::int64_t> (std::ceil (centre - halfWidth));
        const auto last = static_cast<std::int64_t> (std::floor (centre + halfWidth));
        double acc = 0.0;
        for (std::int64_t n = std::max<std::int64_t> (0, first); n <= std::min<std::int64_t> (length - 1, last); ++n)
        {
            const double t = static_cast<double> (n) - centre;
            const double a = t / halfWidth;
            const double window = besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - a * a))) / norm;
            const double arg = 2.0 * cutoff * t;
            const double sinc = std::fabs (arg) < 1e-12 ? 1.0 : std::sin (M_PI * arg) / (M_PI * arg);
            acc += x[n] * 2.0 * cutoff * sinc * window;
        }
        y[m] = static_cast<float> (acc);
    }
    return y;
}

bool Convolver::prepare (double rate, int numChannels, int hostMaxBlock, double maxSeconds)
{
    ready = false;
    pending = false;
    pendingChannels.clear();
    pendingChannelCount = pendingLength = 0;
    if (! (rate > 0.0 && rate <= 3000000.0) || (numChannels != 1 && numChannels != 2))
        return false;
    sampleRate = rate;
    channels = numChannels;
    maxBlock = std::max (1, hostMaxBlock);
    const double wanted = std::ceil (maxSeconds * rate);
    const std::int32_t maxLength = wanted > 0.0 ? static_cast<std::int32_t> (std::min (wanted, static_cast<double> (PartitionedConvolver::maxImpulseLength))) : 0;
    const auto fade = static_cast<std::int32_t> (std::max (1L, std::lround (0.05 * rate)));
    ready = engine.prepare (maxLength, fade, numChannels);
    return ready;
}

Convolver::ImpulseLoad Convolver::setImpulse (const float* samples, std::int32_t length, double impulseRate)
{
    if (length <= 0 || samples == nullptr)
        return ImpulseLoad::empty;

    std::vector<float> impulse;
    double scale = 1.0;
    const bool resample = std::isfinite (impulseRate) && impulseRate >= 8000.0
                          && std::fabs (impulseRate - sampleRate) > 1e-6 * sampleRate;
    if (resample)
    {
        // Refuse before the work when even the resampled length cannot fit.
        if (ready && std::ceil (static_cast<double> (length) * sampleRate / impulseRate) + 2.0 * impulseResampleLead (impulseRate, sampleRate)
                         > static_cast<double> (engine.maxLength()))
            return ImpulseLoad::tooLong;
        impulse = resampleImpulse (samples, length, impulseRate, sampleRate);
        // More (or fewer) taps per second: scale so the frequency response keeps its level.
        scale = impulseRate / sampleRate;
    }
    else
    {
        if (ready && length > engine.maxLength())
            return ImpulseLoad::tooLong;
        impulse.assign (samples, samples + length);
    }

    if (normalise)
    {
        double energy = 0.0;
        for (float v : impulse)
            energy += static_cast<double> (v) * v;
        scale = energy > 0.0 ? 1.0 / std::sqrt (energy) : 1.0;
    }
    if (scale != 1.0)
        for (float& v : impulse)
            v = static_cast<float> (v * scale);
    gain = static_cast<float> (scale);
    gainDb = static_cast<float> (20.0 * std::log10 (scale));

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
