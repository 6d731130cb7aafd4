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
} // namespace veldra
