#include "tuner/TunerHannTurnDown.h"

#include <cmath>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace veldra
{
namespace
{
    constexpr double twoPi = 6.283185307179586476925286766559;

#if defined(__x86_64__)
    // The sums of four samples step apart, sample k's in lane k of one AVX register per sum:
    // each lane adds its products in the order the one-sample sum does, with no fused
    // multiply-add, so its bits are that sum's. The four samples' stretches are read four
    // values at a time and transposed, so lane k takes x_k[−m] for m = 0, 1, 2, ….
    __attribute__ ((target ("avx2"), always_inline)) inline void addProducts (__m256d& sa, __m256d& sb, const double* re, const double* im,
                                                                              __m128 v) noexcept
    {
        const __m256d d = _mm256_cvtps_pd (v);
        sa = _mm256_add_pd (sa, _mm256_mul_pd (_mm256_broadcast_sd (re), d));
        sb = _mm256_add_pd (sb, _mm256_mul_pd (_mm256_broadcast_sd (im), d));
    }

    __attribute__ ((target ("avx2"))) void fourSumsAvx2 (const double* re, const double* im, int size, const float* x0, int step,
                                                         double (&a)[4], double (&b)[4]) noexcept
    {
        const float* x1 = x0 - step;
        const float* x2 = x1 - step;
        const float* x3 = x2 - step;
        __m256d sa = _mm256_setzero_pd(), sb = _mm256_setzero_pd();
        int m = 0;
        for (; m + 4 <= size; m += 4)
        {
            // Row k holds x_k[−m−3 … −m]; after the transpose, vector j holds lane k's x_k[j−m−3].
            __m128 r0 = _mm_loadu_ps (x0 - m - 3), r1 = _mm_loadu_ps (x1 - m - 3), r2 = _mm_loadu_ps (x2 - m - 3),
                   r3 = _mm_loadu_ps (x3 - m - 3);
            _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
            addProducts (sa, sb, re + m, im + m, r3);
            addProducts (sa, sb, re + m + 1, im + m + 1, r2);
            addProducts (sa, sb, re + m + 2, im + m + 2, r1);
            addProducts (sa, sb, re + m + 3, im + m + 3, r0);
        }
        for (; m < size; ++m)
            addProducts (sa, sb, re + m, im + m, _mm_setr_ps (x0[-m], x1[-m], x2[-m], x3[-m]));
        _mm256_storeu_pd (a, sa);
        _mm256_storeu_pd (b, sb);
    }
#endif
} // namespace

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
    at (x, newest, step, count, out, dsp::simdPath());
}

void TunerHannTurnDown::at (const float* x, int newest, int step, int count, std::complex<double>* out, dsp::SimdPath path) const noexcept
{
    int i = 0;
#if defined(__x86_64__)
    if (path != dsp::SimdPath::portable)
    {
        for (; i + 4 <= count; i += 4)
        {
            double a[4], b[4];
            fourSumsAvx2 (re.data(), im.data(), size, x + (newest - i * step), step, a, b);
            for (int k = 0; k < 4; ++k)
                out[i + k] = std::polar (1.0, omega * (double) (from - (newest - (i + k) * step))) * std::complex<double> (a[k], b[k]);
        }
    }
#endif
    (void) path;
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
