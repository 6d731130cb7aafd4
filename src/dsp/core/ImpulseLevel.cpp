#include "dsp/core/ImpulseLevel.h"

#include "dsp/core/SimdPath.h"
#include "simd/Avx512.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

// GCC 12 reports the deliberately undefined pass-through operand inside its own AVX-512 shuffle
// intrinsics as maybe-uninitialised where they are inlined.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace veldra::dsp
{
namespace
{
// One span's butterflies over every block. tw holds the span's twiddles interleaved (re, im), as
// the double-precision recurrence gives them rounded to single precision. Each product is
// rounded before its sum, in every path: b = (c.re wr − c.im wi, c.im wr + c.re wi).
void butterfliesPortable (std::complex<float>* values, int count, int half, const float* tw) noexcept
{
    for (int start = 0; start < count; start += 2 * half)
        for (int k = 0; k < half; ++k)
        {
            const float wr = tw[2 * k], wi = tw[2 * k + 1];
            const auto a = values[start + k];
            const auto c = values[start + k + half];
            const std::complex<float> b (c.real() * wr - c.imag() * wi, c.real() * wi + c.imag() * wr);
            values[start + k] = a + b;
            values[start + k + half] = a - b;
        }
}

// Four complex values per vector; half a multiple of 4.
__attribute__ ((target ("avx2,fma"))) void butterfliesAvx2 (std::complex<float>* values, int count, int half, const float* tw) noexcept
{
    auto* v = reinterpret_cast<float*> (values);
    for (int start = 0; start < count; start += 2 * half)
        for (int k = 0; k < half; k += 4)
        {
            float* pa = v + 2 * (start + k);
            float* pc = pa + 2 * half;
            const __m256 a = _mm256_loadu_ps (pa), c = _mm256_loadu_ps (pc), t = _mm256_loadu_ps (tw + 2 * k);
            const __m256 direct = _mm256_mul_ps (c, _mm256_moveldup_ps (t));                                 // c.re wr, c.im wr
            const __m256 crossed = _mm256_mul_ps (_mm256_permute_ps (c, 0xB1), _mm256_movehdup_ps (t));     // c.im wi, c.re wi
            const __m256 b = _mm256_addsub_ps (direct, crossed);
            _mm256_storeu_ps (pa, _mm256_add_ps (a, b));
            _mm256_storeu_ps (pc, _mm256_sub_ps (a, b));
        }
}

// Eight complex values per vector; half a multiple of 8.
QUEN_AVX512 ("avx512f,avx512dq,avx2,fma") void butterfliesAvx512 (std::complex<float>* values, int count, int half, const float* tw) noexcept
{
    auto* v = reinterpret_cast<float*> (values);
    for (int start = 0; start < count; start += 2 * half)
        for (int k = 0; k < half; k += 8)
        {
            float* pa = v + 2 * (start + k);
            float* pc = pa + 2 * half;
            const __m512 a = _mm512_loadu_ps (pa), c = _mm512_loadu_ps (pc), t = _mm512_loadu_ps (tw + 2 * k);
            const __m512 direct = _mm512_mul_ps (c, _mm512_moveldup_ps (t));
            const __m512 crossed = _mm512_mul_ps (_mm512_permute_ps (c, 0xB1), _mm512_movehdup_ps (t));
            // Real lanes (even) take the difference, imaginary lanes the sum.
            const __m512 b = _mm512_mask_sub_ps (_mm512_add_ps (direct, crossed), 0x5555, direct, crossed);
            _mm512_storeu_ps (pa, _mm512_add_ps (a, b));
            _mm512_storeu_ps (pc, _mm512_sub_ps (a, b));
        }
}
} // namespace

namespace
{
// One span's twiddles, interleaved (re, im), as the double-precision recurrence gives them
// rounded to single precision.
void spanTwiddles (int span, bool inverse, float* out)
{
    const double angle = (inverse ? 2.0 : -2.0) * M_PI / span;
    const std::complex<double> step (std::cos (angle), std::sin (angle));
    std::complex<double> w (1.0, 0.0);
    for (int k = 0; k < span / 2; ++k)
    {
        out[2 * k] = static_cast<float> (w.real());
        out[2 * k + 1] = static_cast<float> (w.imag());
        // Written out: the library's complex product checks for infinities on every call.
        w = { w.real() * step.real() - w.imag() * step.imag(), w.real() * step.imag() + w.imag() * step.real() };
    }
}

// A span's twiddles depend on nothing but the span and the direction, and their recurrence is a
// chain each step of which waits on the last: spans up to 2^19 are made once per process and
// kept (at most 4 MiB per direction). A table, once made, never changes or moves, so callers
// read it after the lock is released.
constexpr int keptSpanBits = 19;

const float* keptTwiddles (int span, bool inverse)
{
    static std::mutex mutex;
    static std::unique_ptr<float[]> tables[2][keptSpanBits + 1];
    int bits = 0;
    while ((1 << bits) < span)
        ++bits;
    const std::lock_guard lock (mutex);
    auto& table = tables[inverse ? 1 : 0][bits];
    if (table == nullptr)
    {
        table = std::make_unique<float[]> (static_cast<std::size_t> (span));
        spanTwiddles (span, inverse, table.get());
    }
    return table.get();
}
} // namespace

namespace
{
// The butterflies of every span, on values already in bit-reversed order.
void transformStages (std::complex<float>* values, int count, bool inverse)
{
    // The twiddle recurrence restarts at 1 in every block of a span, so every block sees the same
    // twiddles: they are worked out once per span (and kept, for spans up to 2^19).
    std::vector<float> wide;
    const SimdPath path = simdPath();
    for (int span = 2; span <= count; span <<= 1)
    {
        const int half = span / 2;
        const float* twiddles = nullptr;
        if (span <= (1 << keptSpanBits))
            twiddles = keptTwiddles (span, inverse);
        else
        {
            wide.resize (static_cast<std::size_t> (span));
            spanTwiddles (span, inverse, wide.data());
            twiddles = wide.data();
        }
        if (path == SimdPath::avx512 && half % 8 == 0)
            butterfliesAvx512 (values, count, half, twiddles);
        else if (path != SimdPath::portable && half % 4 == 0)
            butterfliesAvx2 (values, count, half, twiddles);
        else
            butterfliesPortable (values, count, half, twiddles);
    }
}

// j, the bit reversal of i among count's bits, becomes that of i + 1.
inline void nextReversed (int& j, int count)
{
    int bit = count >> 1;
    for (; j & bit; bit >>= 1)
        j ^= bit;
    j ^= bit;
}

// Per-bin weights w[1 … last] of the level measure, each exactly as its plain expression gives it
// (no products fused), in a loop that vectorises.
template <bool bass>
__attribute__ ((always_inline)) inline void binWeights (double* __restrict w, int last, double rate, int f)
{
    for (int k = 1; k <= last; ++k)
    {
        const double hz = k * rate / f;
        if constexpr (bass)
        {
            const double hi = hz / 120.0, lo = 40.0 / hz;
            w[k] = 1.0 / ((1.0 + hi * hi * hi * hi) * (1.0 + lo * lo * lo * lo));
        }
        else
            w[k] = 1.0 / (1.0 + (hz / 2000.0) * (hz / 2000.0));
    }
}

void binWeightsPortable (double* w, int last, double rate, int f, bool bass)
{
    bass ? binWeights<true> (w, last, rate, f) : binWeights<false> (w, last, rate, f);
}

__attribute__ ((target ("avx2,fma"))) void binWeightsAvx2 (double* w, int last, double rate, int f, bool bass)
{
    bass ? binWeights<true> (w, last, rate, f) : binWeights<false> (w, last, rate, f);
}

QUEN_AVX512 ("avx512f,avx512dq,avx2,fma,prefer-vector-width=512") void binWeightsAvx512 (double* w, int last, double rate, int f, bool bass)
{
    bass ? binWeights<true> (w, last, rate, f) : binWeights<false> (w, last, rate, f);
}
} // namespace

void complexFft (std::complex<float>* values, int count, bool inverse)
{
    if (count < 2)
        return;
    for (int i = 1, j = 0; i < count; ++i)
    {
        nextReversed (j, count);
        if (i < j)
            std::swap (values[i], values[j]);
    }
    transformStages (values, count, inverse);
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
    // The samples go straight to their bit-reversed places (the rest of the buffer is zero), which
    // is where complexFft's first step would move them.
    std::vector<std::complex<float>> spectrum (static_cast<std::size_t> (f));
    for (int i = 0, j = 0; i < m; ++i, nextReversed (j, f))
        spectrum[static_cast<std::size_t> (j)] = x[static_cast<std::size_t> (i)];
    transformStages (spectrum.data(), f, false);

    const bool bass = weighting == LevelWeighting::bassBand;
    const int last = bass ? f / 2 - 1 : f / 2;
    std::vector<double> weights (static_cast<std::size_t> (last) + 1);
    switch (simdPath())
    {
        case SimdPath::avx512: binWeightsAvx512 (weights.data(), last, rate, f, bass); break;
        case SimdPath::avx2: binWeightsAvx2 (weights.data(), last, rate, f, bass); break;
        case SimdPath::portable: binWeightsPortable (weights.data(), last, rate, f, bass); break;
    }
    // Summed in bin order.
    double sumW = 0.0, sumWP = 0.0;
    for (int k = 1; k <= last; ++k)
    {
        const double w = weights[static_cast<std::size_t> (k)];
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
