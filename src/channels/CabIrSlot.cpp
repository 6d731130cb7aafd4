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

    std::vector<float> out;
    int onset = 0;
    // The conversion scales the impulse by irRate / hostRate so its gain at every frequency stays
    // the same; the floor below which its ends count as silent is scaled with it, so the same
    // stretch of the cabinet's tail is kept at every host rate.
    float silentBelow = 0.0001f;
    if (sameRate (hostRate, irRate))
        out = std::move (work);
    else
    {
        // The whole conversion: cut at the first sample's place, an impulse that starts at full
        // level would lose the ringing ahead of it, and with it level at the top of the band.
        onset = static_cast<int> (std::lround (dsp::impulseOnset (irRate, hostRate)));
        if (resampled.empty())
        {
            resampled = dsp::resampleImpulseWhole (ir.data(), static_cast<int> (ir.size()), irRate, hostRate);
            if (resampled.empty())   // refused: a cache of zeros
                resampled.assign (static_cast<std::size_t> (std::clamp (std::round (ir.size() * hostRate / irRate), 1.0, 16'777'216.0)), 0.0f);
            const auto scale = static_cast<float> (irRate / hostRate);
            for (float& v : resampled)
                v *= scale;
        }
        silentBelow *= static_cast<float> (irRate / hostRate);
        out = resampled;
        applyShaping (out, hostRate);
    }
    for (float& v : out)
        v *= result.gain;

    // Near-silent lead-in and tail go; an impulse with nothing audible is one zero sample.
    const auto audible = [silentBelow] (float v) { return std::fabs (v) >= silentBelow; };
    const auto first = std::find_if (out.begin(), out.end(), audible);
    if (first == out.end())
        result.impulse.assign (1, 0.0f);
    else
    {
        const auto last = std::find_if (out.rbegin(), out.rend(), audible).base();
        result.impulse.assign (first, last);
        result.lead = std::max (0, onset - static_cast<int> (first - out.begin()));
    }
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
