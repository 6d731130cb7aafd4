#include "channels/CabIrSlot.h"

#include "dsp/core/ButterworthFilter.h"
#include "dsp/core/ImpulseLevel.h"
#include "dsp/core/IrResampler.h"

#include <algorithm>
#include <cmath>

namespace veldra::channels
{
namespace
{
bool nearly (float a, float b)
{
    const float diff = std::fabs (a - b);
    return diff <= 0x1p-126f || diff <= 0x1p-23f * std::max (std::fabs (a), std::fabs (b));
}

bool sameRate (double a, double b) { return std::fabs (a - b) <= 1e-6 * std::max (a, b); }
} // namespace

bool CabIrShaping::same (const CabIrShaping& o) const
{
    return trimOn == o.trimOn && nearly (trim, o.trim) && hpfOn == o.hpfOn && nearly (hpfHz, o.hpfHz)
           && hpfSlope == o.hpfSlope && lpfOn == o.lpfOn && nearly (lpfHz, o.lpfHz) && lpfSlope == o.lpfSlope
           && phaseInvert == o.phaseInvert;
}

int cabSlopeFromChoice (float index)
{
    static constexpr int slopes[] = { 6, 12, 18, 24, 48 };
    const float r = std::isfinite (index) ? std::round (index) : 0.0f;
    return slopes[static_cast<int> (std::clamp (r, 0.0f, 4.0f))];
}

void CabIrSlot::applyShaping (std::vector<float>& x, double rate) const
{
    const auto n = static_cast<long> (x.size());
    long t = n;
    // An impulse shorter than 64 samples is never trimmed (a fraction of it could round to
    // nothing); a longer one keeps at least 64.
    if (shaping.trimOn && n >= 64)
        t = std::clamp (std::lround (static_cast<double> (n) * shaping.trim), 64L, n);
    x.resize (static_cast<std::size_t> (t));
    if (t < n)
    {
        // A four-millisecond raised-cosine fade (a quarter of what is kept at most) so the cut
        // end does not click; the last kept sample becomes 0.
        const long c = std::min (t / 4, std::lround (rate * 0.004));
        for (long i = 0; i < c; ++i)
            x[static_cast<std::size_t> (t - c + i)] *= static_cast<float> (0.5 + 0.5 * std::cos (M_PI * (i + 1) / c));
    }
    if (shaping.hpfOn)
        dsp::filterButterworth (rate, x, true, shaping.hpfSlope, shaping.hpfHz);
    if (shaping.lpfOn)
        dsp::filterButterworth (rate, x, false, shaping.lpfSlope, shaping.lpfHz);
    if (shaping.phaseInvert)
        for (float& v : x)
            v = -v;
}

CabIrSlot::Conditioned CabIrSlot::conditioned()
{
    Conditioned result;
    std::vector<float> work = ir;
    applyShaping (work, irRate);
    result.gain = dsp::levelCorrection (work, irRate, bassMode == 1 ? dsp::LevelWeighting::bassBand : dsp::LevelWeighting::lowPass2k);
    irSeconds = static_cast<float> (static_cast<double> (work.size()) / std::max (irRate, 1.0));
    for (float& v : work)
        v *= result.gain;

    // Near-silent lead-in and tail go; an impulse with nothing audible is one zero sample.
    constexpr float silentBelow = 0.0001f;
    const auto audible = [] (float v) { return std::fabs (v) >= silentBelow; };
    const auto first = std::find_if (work.begin(), work.end(), audible);
    if (first == work.end())
    {
        result.impulse.assign (1, 0.0f);
        return result;
    }
    const auto last = std::find_if (work.rbegin(), work.rend(), audible).base();
    if (sameRate (hostRate, irRate))
    {
        result.impulse.assign (first, last);
        return result;
    }

    // Another rate plays what the impulse's own rate plays, from the same moment: that impulse
    // converted whole, on a grid that puts its first sample exactly on output `ring`, with the
    // band-limiting kernel's ringing on both sides kept (cut at its ends, an impulse that starts
    // at full level would lose level at the top of the band). The dry mix waits for what is kept
    // of the ringing ahead, so dry and cabinet meet as at the impulse's own rate, to the sample.
    // The conversion is made again only when that impulse changed.
    const std::vector<float> own (first, last);
    if (resampled.empty() || resampledFrom != own)
    {
        resampled = dsp::resampleImpulseWhole (own.data(), static_cast<int> (own.size()), irRate, hostRate);
        if (resampled.empty())   // refused: the conditioned impulse is one zero sample
            resampled.assign (1, 0.0f);
        // Scaled by irRate / hostRate, so its gain at every frequency stays the same.
        const auto scale = static_cast<float> (irRate / hostRate);
        for (float& v : resampled)
            v *= scale;
        resampledFrom = own;
    }
    const auto size = static_cast<std::ptrdiff_t> (resampled.size());
    const auto ring = std::min<std::ptrdiff_t> (dsp::impulseResampleLead (irRate, hostRate), size);
    const auto end = std::clamp<std::ptrdiff_t> (ring + std::llround (static_cast<double> (own.size()) * hostRate / irRate), ring, size);
    // Of the ringing, what rises above the floor is kept (the floor scaled with the conversion's
    // gain, so the same stretch is kept at every rate).
    const float floor = silentBelow * static_cast<float> (irRate / hostRate);
    const auto above = [floor] (float v) { return std::fabs (v) >= floor; };
    const auto begin = resampled.begin();
    const auto from = std::find_if (begin, begin + ring, above);
    const auto to = std::find_if (resampled.rbegin(), resampled.rend() - end, above).base();
    result.impulse.assign (from, std::max (to, begin + end));
    if (result.impulse.empty())
        result.impulse.assign (1, 0.0f);
    result.lead = static_cast<int> (begin + ring - from);
    return result;
}

void CabIrSlot::condition()
{
    const auto c = conditioned();
    lead = c.lead;
    convolver->setImpulse (c.impulse.data(), static_cast<std::int32_t> (c.impulse.size()), hostRate);
    ready = ! convolver->pending;
}

void CabIrSlot::load (std::vector<float> samples, double rate)
{
    ir = std::move (samples);
    irRate = rate;
    resampled.clear();
    condition();
}

bool CabIrSlot::setShaping (const CabIrShaping& next)
{
    if (shaping.same (next))
        return false;
    shaping = next;
    if (! ir.empty())
        condition();
    return true;
}

void CabIrSlot::setBassMode (int mode)
{
    if (mode == bassMode)
        return;
    bassMode = mode;
    if (! ir.empty())
        condition();
}

bool CabIrSlot::commit()
{
    if (convolver->pending && convolver->commitPending())
        ready = true;
    return ! convolver->pending;
}
} // namespace veldra::channels
