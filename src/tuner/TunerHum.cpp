#include "tuner/TunerHum.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <optional>

namespace veldra
{
namespace
{
    constexpr double twoPi = 6.283185307179586476925286766559;
    constexpr double highestLine = 1000.0;

    // Σ w_j x_j e^(−iωj) over the Hann window of n samples, the phasor re-derived every 1024.
    std::complex<double> windowedSum (const float* x, int n, double w) noexcept
    {
        std::complex<double> sum {}, turn;
        const std::complex<double> step = std::polar (1.0, -w);
        for (int j = 0; j < n; ++j)
        {
            if ((j & 1023) == 0)
                turn = std::polar (1.0, -w * j);
            sum += (0.5 - 0.5 * std::cos (twoPi * j / n)) * (double) x[j] * turn;
            turn *= step;
        }
        return sum;
    }
} // namespace

bool TunerHum::measure (const float* x, int n, std::uint64_t start, double fs, TunerPartial& scratch)
{
    if (n < 64)
        return false;
    double energy = 0.0;
    for (int j = 0; j < n; ++j)
        energy += (double) x[j] * x[j];
    if (energy <= 0.0)
        return false;

    struct Family { double hz = 0.0; int count = 0; std::array<int, maxLines> k {}; double energy = 0.0; };
    Family best;
    for (double nominal : { 50.0, 60.0 })
    {
        Family f;
        // The mains frequency from the lowest line that stands out; then every multiple that
        // does, each a steady peak within 0.3 of a bin of its place on the series.
        auto lineAt = [&] (double hz) -> std::optional<TunerPartial::Peak> {
            scratch.load (x, n, hz, fs);
            const auto p = scratch.peak();
            if (! p || p->flank < 0.25 * p->power || std::abs (p->hz - hz) > 0.3 * scratch.bin())
                return {};
            return p;
        };
        for (int k = 1; k <= 3 && f.hz == 0.0; ++k)
            if (const auto p = lineAt (k * nominal); p && std::abs (p->hz / k - nominal) <= 0.01 * nominal)
                f.hz = p->hz / k;
        if (f.hz == 0.0)
            continue;
        double num = 0.0, den = 0.0;
        for (int k = 1; k <= maxLines && k * f.hz <= std::min (highestLine, 0.45 * fs); ++k)
            if (const auto p = lineAt (k * f.hz))
            {
                f.k[(std::size_t) f.count++] = k;
                // A steady sinusoid of amplitude a has |X|² = (a n / 4)² under the window and
                // a² n / 2 of the stretch's energy: 8 |X|² / n.
                f.energy += 8.0 * p->power / n;
                num += p->power * k * p->hz;
                den += p->power * k * k;
            }
        if (f.count == 0)
            continue;
        f.hz = num / den;
        if (f.energy > best.energy)
            best = f;
    }
    if (best.count == 0 || best.energy < 0.25 * energy)
        return false;

    mainsHz = best.hz;
    lineCount = best.count;
    origin = start;
    for (int i = 0; i < lineCount; ++i)
    {
        const int k = best.k[(std::size_t) i];
        // x = a cos(ωj + φ) gives Σ w x e^(−iωj) = (a / 2) e^(iφ) Σ w, with Σ w = n / 2.
        const auto X = windowedSum (x, n, twoPi * k * mainsHz / fs);
        harmonic[(std::size_t) i] = k;
        amplitude[(std::size_t) i] = 4.0 * std::abs (X) / n;
        phase[(std::size_t) i] = std::arg (X);
    }
    return true;
}

void TunerHum::subtract (float* x, int n, std::uint64_t start, double fs) const noexcept
{
    for (int i = 0; i < lineCount; ++i)
    {
        const double w = twoPi * harmonic[(std::size_t) i] * mainsHz / fs;
        // The line's phase at x[0], carried from the origin in whole turns first.
        const double turns = std::fmod ((double) (std::int64_t) (start - origin) * harmonic[(std::size_t) i] * mainsHz / fs, 1.0);
        const double first = phase[(std::size_t) i] + twoPi * turns;
        const double a = amplitude[(std::size_t) i];
        std::complex<double> turn;
        const std::complex<double> step = std::polar (1.0, w);
        for (int j = 0; j < n; ++j)
        {
            if ((j & 1023) == 0)
                turn = std::polar (1.0, first + w * j);
            x[j] -= (float) (a * turn.real());
            turn *= step;
        }
    }
}
} // namespace veldra
