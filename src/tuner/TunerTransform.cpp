/*
 * Reorders the samples by bit-reversed index, then combines them in passes of doubling span, with
 * one table of roots serving every length.
 */
#include "tuner/TunerTransform.h"

#include <utility>

namespace veldra
{
std::vector<std::complex<double>> tunerTwiddles()
{
    constexpr double twoPi = 6.283185307179586476925286766559;
    std::vector<std::complex<double>> t (4096);
    for (std::size_t k = 0; k < t.size(); ++k)
        t[k] = std::polar (1.0, -twoPi * (double) k / 8192.0);
    return t;
}

void tunerTransform (std::complex<double>* x, int m, const std::complex<double>* twiddles) noexcept
{
    for (int i = 1, j = 0; i < m; ++i)
    {
        int bit = m >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        // Without this test each pair would be swapped twice and end up where it began.
        if (i < j)
            std::swap (x[i], x[j]);
    }
    for (int s = 2; s <= m; s <<= 1)
        for (int b = 0; b < m; b += s)
            for (int j = 0; j < s / 2; ++j)
            {
                // The stride fits the table to the span: s = 8, j = 1 reads entry 1024.
                const auto t = twiddles[j * (8192 / s)] * x[b + j + s / 2];
                x[b + j + s / 2] = x[b + j] - t;
                x[b + j] = x[b + j] + t;
            }
}
} // namespace veldra
