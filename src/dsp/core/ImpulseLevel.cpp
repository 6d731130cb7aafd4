#include "dsp/core/ImpulseLevel.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace veldra::dsp
{
void complexFft (std::complex<float>* values, int count, bool inverse)
{
    if (count < 2)
        return;
    for (int i = 1, j = 0; i < count; ++i)
    {
        int bit = count >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (values[i], values[j]);
    }
    for (int span = 2; span <= count; span <<= 1)
    {
        const double angle = (inverse ? 2.0 : -2.0) * M_PI / span;
        const std::complex<double> step (std::cos (angle), std::sin (angle));
        for (int start = 0; start < count; start += span)
        {
            std::complex<double> w (1.0, 0.0);
            for (int k = 0; k < span / 2; ++k)
            {
                // Written out: the library's complex product checks for infinities on every call.
                const float wr = static_cast<float> (w.real()), wi = static_cast<float> (w.imag());
                const auto a = values[start + k];
                const auto c = values[start + k + span / 2];
                const std::complex<float> b (c.real() * wr - c.imag() * wi, c.real() * wi + c.imag() * wr);
                values[start + k] = a + b;
                values[start + k + span / 2] = a - b;
                w = { w.real() * step.real() - w.imag() * step.imag(), w.real() * step.imag() + w.imag() * step.real() };
            }
        }
    }
}

double weightedPower (std::span<const float> x, double rate, LevelWeighting weighting)
{
    if (x.empty() || ! (rate > 0.0))
        return 0.0;
    double second = std::round (rate);
    if (weighting == LevelWeighting::bassBand)
        second = std::min (second, 1'048'576.0);
    const auto m = static_cast<int> (std::min (static_cast<double> (x.size()), second));
    int f = 256;
    while (f < std::min (2 * m, 2'097'152))
        f *= 2;
    std::vector<std::complex<float>> spectrum (static_cast<std::size_t> (f));
    for (int i = 0; i < m; ++i)
        spectrum[static_cast<std::size_t> (i)] = x[static_cast<std::size_t> (i)];
    complexFft (spectrum.data(), f, false);

    const bool bass = weighting == LevelWeighting::bassBand;
    const int last = bass ? f / 2 - 1 : f / 2;
    double sumW = 0.0, sumWP = 0.0;
    for (int k = 1; k <= last; ++k)
    {
        const double hz = k * rate / f;
        double w;
        if (bass)
        {
            const double hi = hz / 120.0, lo = 40.0 / hz;
            w = 1.0 / ((1.0 + hi * hi * hi * hi) * (1.0 + lo * lo * lo * lo));
        }
        else
            w = 1.0 / (1.0 + (hz / 2000.0) * (hz / 2000.0));
        const auto& v = spectrum[static_cast<std::size_t> (k)];
        const double power = k == f / 2 ? static_cast<double> (v.real()) * v.real() : static_cast<double> (std::norm (v));
        sumW += w;
        sumWP += w * power;
    }
    return sumW > 0.0 ? sumWP / sumW : 0.0;
}

float gainForPower (double mean)
{
    if (mean < 1e-6)
        return 1.0f;
    const float d = -10.0f * std::log10 (static_cast<float> (mean));
    if (d < -30.0f)
        return 0.0316227749f;
    return static_cast<float> (std::pow (10.0, std::min (d, 30.0f) / 20.0));
}

float levelCorrection (std::span<const float> x, double rate, LevelWeighting weighting)
{
    if (x.empty() || ! (rate > 0.0))
        return 1.0f;
    return gainForPower (weightedPower (x, rate, weighting));
}
} // namespace veldra::dsp
