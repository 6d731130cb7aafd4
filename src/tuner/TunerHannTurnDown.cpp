#include "tuner/TunerHannTurnDown.h"

#include <cmath>

namespace veldra
{
namespace
{
    constexpr double twoPi = 6.283185307179586476925286766559;
}

bool TunerHannTurnDown::prepare (double rate, double hz, int length, int origin) noexcept
{
    size = 0;
    if (length < 1 || length > longest || rate <= 0.0)
        return false;
    omega = twoPi * hz / rate;
    from = origin;
    // Sample m back from the newest carries the turn e^{iωm} back to it, weighted by the Hann
    // window's value at its middle; both advance by rotation.
    const std::complex<double> turn = std::polar (1.0, omega), hannTurn = std::polar (1.0, twoPi / length);
    std::complex<double> down = 1.0, hann = std::polar (1.0, twoPi * 0.5 / length);
    double weights = 0.0;
    for (int m = 0; m < length; ++m)
    {
        const double w = 0.5 - 0.5 * hann.real();
        re[(std::size_t) m] = w * down.real();
        im[(std::size_t) m] = w * down.imag();
        weights += w;
        down *= turn;
        hann *= hannTurn;
    }
    for (int m = 0; m < length; ++m)
    {
        re[(std::size_t) m] /= weights;
        im[(std::size_t) m] /= weights;
    }
    size = length;
    kernelRate = rate;
    kernelHz = hz;
    return true;
}

std::complex<double> TunerHannTurnDown::at (const float* x, int newest) const noexcept
{
    double a = 0.0, b = 0.0;
    for (int m = 0; m < size; ++m)
    {
        a += re[(std::size_t) m] * (double) x[newest - m];
        b += im[(std::size_t) m] * (double) x[newest - m];
    }
    return std::polar (1.0, omega * (double) (from - newest)) * std::complex<double> (a, b);
}
void TunerHannTurnDown::at (const float* x, int newest, int step, int count, std::complex<double>* out) const noexcept
{
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const float* x0 = x + (newest - i * step);
        const float* x1 = x0 - step;
        const float* x2 = x1 - step;
        const float* x3 = x2 - step;
        double a0 = 0.0, b0 = 0.0, a1 = 0.0, b1 = 0.0, a2 = 0.0, b2 = 0.0, a3 = 0.0, b3 = 0.0;
        for (int m = 0; m < size; ++m)
        {
            const double r = re[(std::size_t) m], q = im[(std::size_t) m];
            const double v0 = (double) x0[-m], v1 = (double) x1[-m], v2 = (double) x2[-m], v3 = (double) x3[-m];
            a0 += r * v0;
            b0 += q * v0;
            a1 += r * v1;
            b1 += q * v1;
            a2 += r * v2;
            b2 += q * v2;
            a3 += r * v3;
            b3 += q * v3;
        }
        const double sums[4][2] { { a0, b0 }, { a1, b1 }, { a2, b2 }, { a3, b3 } };
        for (int k = 0; k < 4; ++k)
            out[i + k] = std::polar (1.0, omega * (double) (from - (newest - (i + k) * step))) * std::complex<double> (sums[k][0], sums[k][1]);
    }
    for (; i < count; ++i)
        out[i] = at (x, newest - i * step);
}
} // namespace veldra
