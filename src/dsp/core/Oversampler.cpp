/*
 * Raises and lowers the sample rate by a whole factor with one Kaiser-windowed sinc low-pass,
 * split into branches on the way up and run whole on the way down. The design step computes the
 * taps, stores them reversed and zero-padded, and sizes the per-channel histories, so it has to
 * succeed before any audio is passed. Each direction keeps its own history, which carries the
 * filter state from one block to the next. A run copies new input behind the old, filters
 * contiguous windows, then slides the newest samples to the front. Kernels are picked per call
 * from shape and CPU path.
 */
#include "dsp/core/Oversampler.h"

#include "dsp/core/FastMath.h"
#include "dsp/core/SimdPath.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <immintrin.h>

namespace veldra::dsp
{
namespace
{
constexpr double kPi = 3.141592653589793;

// Rounds up to a multiple of four (5 gives 8, 8 stays 8), so the kernels that step four taps at a
// time need no remainder loop.
std::uint32_t roundUp4 (std::uint32_t v) noexcept { return (v + 3u) & ~3u; }

// The histories are linear: the newest `span` inputs of a channel sit after the `span` before
// them, so every filter window is one contiguous run read oldest first against reversed taps,
// with no wrap and no vector load over a sample stored the moment before.

// Interpolation of one channel. reversedByTap[j·L + k] is tap (span − 1 − j) of branch k, so
// each history sample multiplies all L branches at once; with L known at compile time the sums
// stay in registers, four independent chains so the additions do not wait on one another.
template <int L>
__attribute__ ((always_inline)) inline void interpolateRun (const float* __restrict window0, float* __restrict y, int m,
                                                            std::int32_t span, const float* __restrict reversedByTap,
                                                            float gain) noexcept
{
    // Window i starts one sample later than window i − 1 and ends on input i, so the L outputs of
    // an input already include that input.
    for (int i = 0; i < m; ++i)
    {
        const float* window = window0 + i;
        float acc[4][L] = {};
        // Steps by four without a tail, so span has to be a multiple of four; the padded branch
        // length guarantees it.
        for (std::int32_t j = 0; j < span; j += 4)
            for (int q = 0; q < 4; ++q)
            {
                const float w = window[j + q];
                const float* row = reversedByTap + static_cast<std::size_t> (j + q) * L;
                for (int k = 0; k < L; ++k)
                    acc[q][k] += row[k] * w;
            }
        float* out = y + static_cast<std::size_t> (i) * L;
        for (int k = 0; k < L; ++k)
            out[k] = gain * ((acc[0][k] + acc[1][k]) + (acc[2][k] + acc[3][k]));
    }
}

// n counts input samples and y receives n × factor outputs. The restrict qualifiers require x, y
// and hist not to overlap.
__attribute__ ((always_inline)) inline void interpolateBody (const float* __restrict x, float* __restrict y, int n, float* __restrict hist, std::int32_t span,
                  const float* __restrict reversedByTap, std::uint32_t factor, float gain) noexcept
{
    for (int done = 0; done < n;)
    {
        // hist holds 2 × span floats and the first half is the past, so one run can take at most
        // span new samples; longer blocks go round again.
        const int m = std::min (n - done, static_cast<int> (span));
        std::memcpy (hist + span, x + done, static_cast<std::size_t> (m) * sizeof (float));
        const float* window0 = hist + 1;   // window of output i: hist[i + 1 … i + span]
        float* out = y + static_cast<std::size_t> (done) * factor;
        // The listed factors become compile-time constants inside interpolateRun; any other factor
        // gives the same sums through the plain loop, one branch at a time.
        switch (factor)
        {
            case 2: interpolateRun<2> (window0, out, m, span, reversedByTap, gain); break;
            case 4: interpolateRun<4> (window0, out, m, span, reversedByTap, gain); break;
            case 8: interpolateRun<8> (window0, out, m, span, reversedByTap, gain); break;
            default:
                for (int i = 0; i < m; ++i)
                {
                    float* o = out + static_cast<std::size_t> (i) * factor;
                    for (std::uint32_t k = 0; k < factor; ++k)
                    {
                        float acc = 0.0f;
                        for (std::int32_t j = 0; j < span; ++j)
                            acc += reversedByTap[static_cast<std::size_t> (j) * factor + k] * window0[i + j];
                        o[k] = gain * acc;
                    }
                }
        }
        // Keeps the newest span samples for the next run. With span 16 and m 5, hist[5 … 20] moves
        // to hist[0 … 15]; the ranges overlap, hence memmove rather than memcpy.
        std::memmove (hist, hist + m, static_cast<std::size_t> (span) * sizeof (float));
        done += m;
    }
}

// Decimation of one channel: L samples in per output, the prototype's output for the newest.
__attribute__ ((always_inline)) inline void decimateBody (const float* __restrict x, float* __restrict y, int n, float* __restrict hist, std::int32_t span,
                      const float* __restrict reversedTaps, std::uint32_t factor) noexcept
{
    // The most outputs whose inputs fit in the second half of hist. It rounds down: factor 3 with
    // a padded span of 16 gives 5 outputs from 15 inputs. A result of zero would keep the loop
    // from advancing, but a design has at least four taps per branch, so it is at least 4.
    const int outputsPerRun = static_cast<int> (static_cast<std::uint32_t> (span) / factor);
    for (int done = 0; done < n;)
    {
        // n counts outputs here, so x must hold n × factor samples.
        const int m = std::min (n - done, outputsPerRun);
        const std::size_t count = static_cast<std::size_t> (m) * factor;
        std::memcpy (hist + span, x + static_cast<std::size_t> (done) * factor, count * sizeof (float));
        for (int i = 0; i < m; ++i)
        {
            // Newest sample at hist[span + (i + 1)·L − 1]; the window is the span samples up to it.
            const float* window = hist + static_cast<std::size_t> (i + 1) * factor;
            // Thirty-two independent sums let the vector additions overlap instead of waiting on
            // one another. The tail loop adds what is left, in fours, into the first four, which
            // relies on span being a multiple of four.
            float part[32] = {};
            std::int32_t j = 0;
            for (; j + 32 <= span; j += 32)
                for (int q = 0; q < 32; ++q)
                    part[q] += reversedTaps[j + q] * window[j + q];
            for (; j < span; j += 4)
                for (int q = 0; q < 4; ++q)
                    part[q] += reversedTaps[j + q] * window[j + q];
            float lanes[8];
            for (int q = 0; q < 8; ++q)
                lanes[q] = (part[q] + part[q + 8]) + (part[q + 16] + part[q + 24]);
            y[done + i] = ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
        }
        std::memmove (hist, hist + count, static_cast<std::size_t> (span) * sizeof (float));
        done += m;
    }
}
// The limiter's shape (×4, 16 taps per branch) with fused multiply-adds: each input's window
// is two registers, each branch's taps two more, and three horizontal adds leave the four
// outputs side by side.
__attribute__ ((target ("avx2,fma")))
void interpolate4x16 (const float* x, float* y, int n, float* hist, const float* reversedByTap, float gain) noexcept
{
    // Turns the tap-by-tap layout into one row per branch and folds the gain in, once per call, so
    // the inner loop has no separate scaling. The aligned loads below depend on the 32-byte
    // alignment.
    alignas (32) float rows[4][16];
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 16; ++j)
            rows[k][j] = reversedByTap[j * 4 + k] * gain;
    const __m256 r00 = _mm256_load_ps (rows[0]), r01 = _mm256_load_ps (rows[0] + 8);
    const __m256 r10 = _mm256_load_ps (rows[1]), r11 = _mm256_load_ps (rows[1] + 8);
    const __m256 r20 = _mm256_load_ps (rows[2]), r21 = _mm256_load_ps (rows[2] + 8);
    const __m256 r30 = _mm256_load_ps (rows[3]), r31 = _mm256_load_ps (rows[3] + 8);
    for (int done = 0; done < n;)
    {
        // Sixteen is the span here, so a run fills at most the second half of the 32-float
        // history.
        const int m = std::min (n - done, 16);
        std::memcpy (hist + 16, x + done, static_cast<std::size_t> (m) * sizeof (float));
        for (int i = 0; i < m; ++i)
        {
            const float* w = hist + 1 + i;
            const __m256 w0 = _mm256_loadu_ps (w), w1 = _mm256_loadu_ps (w + 8);
            const __m256 p0 = _mm256_fmadd_ps (w1, r01, _mm256_mul_ps (w0, r00));
            const __m256 p1 = _mm256_fmadd_ps (w1, r11, _mm256_mul_ps (w0, r10));
            const __m256 p2 = _mm256_fmadd_ps (w1, r21, _mm256_mul_ps (w0, r20));
            const __m256 p3 = _mm256_fmadd_ps (w1, r31, _mm256_mul_ps (w0, r30));
            // Horizontal adds work within each 128-bit half, so after two rounds each half holds
            // partial sums for branches 0 to 3 in order; adding the halves completes all four
            // outputs.
            const __m256 h = _mm256_hadd_ps (_mm256_hadd_ps (p0, p1), _mm256_hadd_ps (p2, p3));
            const __m128 sum = _mm_add_ps (_mm256_castps256_ps128 (h), _mm256_extractf128_ps (h, 1));
            _mm_storeu_ps (y + static_cast<std::size_t> (done + i) * 4, sum);
        }
        std::memmove (hist, hist + m, 16 * sizeof (float));
        done += m;
    }
}

// The limiter's decimator (×4, 64 taps): eight fused multiply-adds in two chains per output.
__attribute__ ((target ("avx2,fma")))
void decimate4x64 (const float* x, float* y, int n, float* hist, const float* reversedTaps) noexcept
{
    __m256 t[8];
    for (int q = 0; q < 8; ++q)
        t[q] = _mm256_loadu_ps (reversedTaps + 8 * q);
    for (int done = 0; done < n;)
    {
        // Sixteen outputs consume 64 inputs, exactly the free half of the 128-float history.
        const int m = std::min (n - done, 16);
        std::memcpy (hist + 64, x + static_cast<std::size_t> (done) * 4, static_cast<std::size_t> (m) * 4 * sizeof (float));
        for (int i = 0; i < m; ++i)
        {
            const float* w = hist + (i + 1) * 4;
            __m256 a = _mm256_mul_ps (_mm256_loadu_ps (w), t[0]);
            __m256 b = _mm256_mul_ps (_mm256_loadu_ps (w + 8), t[1]);
            a = _mm256_fmadd_ps (_mm256_loadu_ps (w + 16), t[2], a);
            b = _mm256_fmadd_ps (_mm256_loadu_ps (w + 24), t[3], b);
            a = _mm256_fmadd_ps (_mm256_loadu_ps (w + 32), t[4], a);
            b = _mm256_fmadd_ps (_mm256_loadu_ps (w + 40), t[5], b);
            a = _mm256_fmadd_ps (_mm256_loadu_ps (w + 48), t[6], a);
            b = _mm256_fmadd_ps (_mm256_loadu_ps (w + 56), t[7], b);
            const __m256 s = _mm256_add_ps (a, b);
            // Folds eight lanes to four, then two, then one; only the lowest lane is stored.
            __m128 r = _mm_add_ps (_mm256_castps256_ps128 (s), _mm256_extractf128_ps (s, 1));
            r = _mm_hadd_ps (r, r);
            r = _mm_hadd_ps (r, r);
            y[done + i] = _mm_cvtss_f32 (r);
        }
        std::memmove (hist, hist + static_cast<std::size_t> (m) * 4, 64 * sizeof (float));
        done += m;
    }
}

// The folder's vector path (AVX2 with FMA or wider), so QUEN_SIMD=portable runs the baseline.
bool hasAvx2Fma() noexcept { return simdPath() != SimdPath::portable; }

// Each kernel is compiled twice, for AVX2 and for the baseline, and picked at run time (an
// explicit choice rather than an ifunc, whose resolver runs before sanitiser runtimes start),
// by the same path; the AVX2 compile of the baseline serves the shapes the fused kernels do not.
bool hasAvx2() noexcept { return simdPath() != SimdPath::portable; }

// The always_inline body is compiled again inside this function, so it picks up the AVX2 target
// without a second copy of the source.
__attribute__ ((target ("avx2")))
void interpolateAvx2 (const float* x, float* y, int n, float* hist, std::int32_t span, const float* byTap, std::uint32_t factor, float gain) noexcept
{
    interpolateBody (x, y, n, hist, span, byTap, factor, gain);
}

// The span tested is the padded one, so a ×4 design with 13 to 16 taps per branch reaches the
// fused kernel, its missing taps being zeros.
void interpolate (const float* x, float* y, int n, float* hist, std::int32_t span, const float* byTap, std::uint32_t factor, float gain) noexcept
{
    if (factor == 4 && span == 16 && hasAvx2Fma())
        interpolate4x16 (x, y, n, hist, byTap, gain);
    else if (hasAvx2())
        interpolateAvx2 (x, y, n, hist, span, byTap, factor, gain);
    else
        interpolateBody (x, y, n, hist, span, byTap, factor, gain);
}

__attribute__ ((target ("avx2")))
void decimateAvx2 (const float* x, float* y, int n, float* hist, std::int32_t span, const float* taps, std::uint32_t factor) noexcept
{
    decimateBody (x, y, n, hist, span, taps, factor);
}

// Unlike the interpolator's test, a padded span of 64 at factor 4 means exactly 16 taps per
// branch: 13 taps give 52 and take the general body.
void decimateChannel (const float* x, float* y, int n, float* hist, std::int32_t span, const float* taps, std::uint32_t factor) noexcept
{
    if (factor == 4 && span == 64 && hasAvx2Fma())
        decimate4x64 (x, y, n, hist, taps);
    else if (hasAvx2())
        decimateAvx2 (x, y, n, hist, span, taps, factor);
    else
        decimateBody (x, y, n, hist, span, taps, factor);
}
} // namespace

// Sums the power series of the modified Bessel function I0, getting each term from the one before
// by multiplying by (x²/4)/k². For x = 2 the terms run 1, 1, 0.25, 0.0278 … towards 2.2796. It
// stops once a term is too small to change a double sum, or after 63 terms.
double Oversampler::besselI0 (double x) noexcept
{
    const double q = x * x / 4.0;
    double sum = 1.0, term = 1.0;
    for (int k = 1; k <= 63; ++k)
    {
        term *= q / (static_cast<double> (k) * static_cast<double> (k));
        if (term < 1e-17 * sum)
            break;
        sum += term;
    }
    return sum;
}

// Builds the filter and silences every history. Bad arguments are refused before anything is
// written, so an earlier design stays usable. It allocates, and the limits keep the total at
// 65,536 taps or fewer.
bool Oversampler::designFir (std::uint32_t factorL, std::uint32_t numChannels, std::uint32_t taps)
{
    if (factorL < 2 || factorL > 64 || taps < 4 || taps > 1024)
        return false;

    factor = factorL;
    tapsPerPhase = taps;
    totalTaps = factorL * taps;
    // Channels beyond maxChannels get no history, and the processing calls clamp to this count.
    channels = std::min (numChannels, maxChannels);
    // Factor 3 with 5 taps shows the two paddings: branches grow from 5 to 8, the whole prototype
    // from 15 to 16.
    paddedPhase = roundUp4 (taps);
    paddedTotal = roundUp4 (totalTaps);
    prototype.assign (paddedTotal, 0.0f);

    const double n = static_cast<double> (totalTaps);
    // Cutoff in cycles per high-rate sample: 0.45 of the low rate, or 0.9 of its Nyquist. For
    // factor 4 that is 0.1125.
    const double fc = 0.45 / static_cast<double> (factorL);
    const double centre = (n - 1.0) / 2.0;
    const double norm = besselI0 (9.0);
    double sum = 0.0;
    for (std::uint32_t j = 0; j < totalTaps; ++j)
    {
        const double o = static_cast<double> (j) - centre;
        // An odd total, such as 15 with its centre at 7, has a tap exactly on the centre, where
        // the quotient would be 0/0; its limit is 2·fc.
        const double h = std::fabs (o) < 1e-9 ? 2.0 * fc : fastSin (2.0 * kPi * fc * o) / (kPi * o);
        const double a = (2.0 * static_cast<double> (j) - n + 1.0) / (n - 1.0);
        // a runs from −1 to 1 across the taps; the max keeps rounding at the ends from handing
        // sqrt a negative number.
        const double w = besselI0 (9.0 * std::sqrt (std::max (1.0 - a * a, 0.0))) / norm;
        const double tap = h * w;
        prototype[j] = static_cast<float> (tap);
        sum += tap;
    }
    // Makes the taps sum to one, so a constant signal passes the decimator at its own level.
    const float scale = static_cast<float> (1.0 / sum);
    for (float& t : prototype)
        t *= scale;

    // Branch p takes every factorL-th tap from p on: for factor 4, branch 1 holds taps 1, 5, 9 and
    // so forth.
    phases.assign (static_cast<std::size_t> (factorL) * paddedPhase, 0.0f);
    for (std::uint32_t p = 0; p < factorL; ++p)
        for (std::uint32_t k = 0; k < taps; ++k)
            phases[p * paddedPhase + k] = prototype[p + k * factorL];

    // Reversing over the padded length puts the zeros on the oldest samples, so padding adds no
    // delay. Five taps padded to eight leave rows 0 to 2 zero, and the last row meets the newest
    // input.
    reversedByTap.assign (static_cast<std::size_t> (factorL) * paddedPhase, 0.0f);
    for (std::uint32_t p = 0; p < factorL; ++p)
        for (std::uint32_t j = 0; j < paddedPhase; ++j)
            reversedByTap[j * factorL + p] = phases[p * paddedPhase + (paddedPhase - 1 - j)];
    reversedPrototype.assign (paddedTotal, 0.0f);
    for (std::uint32_t j = 0; j < paddedTotal; ++j)
        reversedPrototype[j] = prototype[paddedTotal - 1 - j];

    // Each channel gets twice the span: the past in the first half, room for a run's new input in
    // the second. The kernels' run lengths depend on this size.
    upHistory.assign (static_cast<std::size_t> (paddedPhase) * 2 * channels, 0.0f);
    downHistory.assign (static_cast<std::size_t> (paddedTotal) * 2 * channels, 0.0f);
    upPosition.assign (channels, 0);
    downPosition.assign (channels, 0);
    return true;
}

// Forgets past audio but keeps the design, without allocating; the next block is filtered as if
// silence came before it.
void Oversampler::clear() noexcept
{
    std::fill (upHistory.begin(), upHistory.end(), 0.0f);
    std::fill (downHistory.begin(), downHistory.end(), 0.0f);
    std::fill (upPosition.begin(), upPosition.end(), 0);
    std::fill (downPosition.begin(), downPosition.end(), 0);
}

// Takes n samples per channel and writes n × factor. Each branch holds roughly 1/factor of the
// prototype's unit sum, so the gain of factor restores the level. Channels past the designed count
// are skipped and their outputs left unwritten.
void Oversampler::upsample (const float* const* in, int count, int n, float* const* out) noexcept
{
    count = std::min (count, static_cast<int> (channels));
    for (int c = 0; c < count; ++c)
        interpolate (in[c], out[c], n, upHistory.data() + static_cast<std::size_t> (c) * 2 * paddedPhase,
                     static_cast<std::int32_t> (paddedPhase), reversedByTap.data(), factor, static_cast<float> (factor));
}

// Reads n × factor samples per channel and writes n. Up and straight back down delays a signal by
// taps − 1 low-rate samples: at ×4 with 16 taps, each filter delays 31.5 high-rate samples, 63
// together, less 3 because an output is taken at the last of its four inputs, leaving 60, or 15 at
// the low rate.
void Oversampler::decimate (const float* const* in, int count, int n, float* const* out) noexcept
{
    count = std::min (count, static_cast<int> (channels));
    for (int c = 0; c < count; ++c)
        decimateChannel (in[c], out[c], n, downHistory.data() + static_cast<std::size_t> (c) * 2 * paddedTotal,
                         static_cast<std::int32_t> (paddedTotal), reversedPrototype.data(), factor);
}
} // namespace veldra::dsp
