#include "dsp/core/RealFftEngine.h"

#include "dsp/core/SimdPath.h"
#include "simd/Avx512.h"

#include <fftw3.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <numbers>
#include <utility>

// When the FFTW threads library is linked, its own planner lock serialises every planner in the
// process (also those outside this file); plan creation here is serialised in any case.
#pragma weak fftwf_make_planner_thread_safe

namespace veldra::dsp
{
namespace
{
std::mutex& plannerMutex()
{
    static std::mutex m;
    return m;
}

void makePlannerThreadSafeOnce()
{
    static std::once_flag once;
    std::call_once (once, []
    {
        if (&fftwf_make_planner_thread_safe != nullptr)
            fftwf_make_planner_thread_safe();
    });
}

bool isAcceptedSize (std::int32_t n) noexcept
{
    return n >= RealFftEngine::minSize && n <= RealFftEngine::maxSize && (n & (n - 1)) == 0;
}

// Plans by FFTW's estimate: its choice follows from the size alone (an operation count), never
// from a timing, so every start, a first one on a fresh account included, transforms with the
// same algorithm and so the same rounding, and a render repeats byte for byte. Measured plans
// were about a tenth faster in the convolver, but the fastest candidate of a measurement differs
// from run to run on a busy machine, and with it the bits of every transform.
constexpr unsigned planFlags = FFTW_ESTIMATE;
} // namespace

RealFftEngine::RealFftEngine (RealFftEngine&& other) noexcept
    : forwardPlan (std::exchange (other.forwardPlan, nullptr)),
      inversePlan (std::exchange (other.inversePlan, nullptr)),
      input (std::move (other.input)), output (std::move (other.output)), work (std::move (other.work)),
      twiddles (std::move (other.twiddles)), n (std::exchange (other.n, 0))
{
}

RealFftEngine& RealFftEngine::operator= (RealFftEngine&& other) noexcept
{
    if (this != &other)
    {
        release();
        forwardPlan = std::exchange (other.forwardPlan, nullptr);
        inversePlan = std::exchange (other.inversePlan, nullptr);
        input = std::move (other.input);
        output = std::move (other.output);
        work = std::move (other.work);
        twiddles = std::move (other.twiddles);
        n = std::exchange (other.n, 0);
    }
    return *this;
}

void RealFftEngine::preparePlanner() noexcept
{
    auto* pairs = static_cast<fftwf_complex*> (fftwf_malloc (2 * 16 * sizeof (fftwf_complex)));
    if (pairs == nullptr)
        return;
    {
        std::lock_guard<std::mutex> lock (plannerMutex());
        if (auto plan = fftwf_plan_dft_1d (16, pairs, pairs + 16, FFTW_FORWARD, planFlags | FFTW_PRESERVE_INPUT))
            fftwf_destroy_plan (plan);
    }
    fftwf_free (pairs);
}

bool RealFftEngine::setup (std::int32_t size)
{
    release();
    if (! isAcceptedSize (size))
        return false;

    makePlannerThreadSafeOnce();
    try
    {
        input.assignZeros (static_cast<std::size_t> (size));
        output.assignZeros (static_cast<std::size_t> (size));
        work.assignZeros (static_cast<std::size_t> (size) + 2);
        twiddles.assignZeros (static_cast<std::size_t> (size));
    }
    catch (const std::bad_alloc&)
    {
        release();
        return false;
    }

    {
        std::lock_guard<std::mutex> lock (plannerMutex());
        // Complex transforms of the N/2 sample pairs (see splitSpectrum).
        auto* bins = reinterpret_cast<fftwf_complex*> (work.data());
        auto* in = reinterpret_cast<fftwf_complex*> (input.data());
        auto* out = reinterpret_cast<fftwf_complex*> (output.data());
        const int half = size / 2;
        forwardPlan = fftwf_plan_dft_1d (half, in, bins, FFTW_FORWARD, planFlags | FFTW_PRESERVE_INPUT);
        inversePlan = fftwf_plan_dft_1d (half, bins, out, FFTW_BACKWARD, planFlags | FFTW_DESTROY_INPUT);
    }
    if (forwardPlan == nullptr || inversePlan == nullptr)
    {
        release();
        return false;
    }
    input.clear();
    output.clear();
    work.clear();
    const std::size_t half = static_cast<std::size_t> (size) / 2;
    for (std::size_t k = 0; k < half; ++k)
    {
        const double w = 2.0 * std::numbers::pi * static_cast<double> (k) / static_cast<double> (size);
        twiddles.data()[k] = static_cast<float> (0.5 * std::cos (w));
        twiddles.data()[half + k] = static_cast<float> (0.5 * std::sin (w));
    }
    n = size;
    return true;
}

void RealFftEngine::release() noexcept
{
    if (forwardPlan != nullptr || inversePlan != nullptr)
    {
        std::lock_guard<std::mutex> lock (plannerMutex());
        if (forwardPlan != nullptr)
            fftwf_destroy_plan (static_cast<fftwf_plan> (forwardPlan));
        if (inversePlan != nullptr)
            fftwf_destroy_plan (static_cast<fftwf_plan> (inversePlan));
    }
    forwardPlan = inversePlan = nullptr;
    n = 0;
    twiddles.release();
    work.release();
    output.release();
    input.release();
}

namespace
{
constexpr std::size_t kGroup = 8;

// The real transform of N samples runs as a complex transform of M = N/2 points over the samples
// read as pairs, z[m] = x[2m] + i·x[2m + 1]; its bins Z[k] give the real transform's bins through
// the split step
//   X[k] = ½ (Z[k] + Z*[M − k]) − ½ i·W^k (Z[k] − Z*[M − k]),   W = e^(−2πi/N), Z[M] = Z[0],
// which is written straight into the grouped layout. FFTW's complex transforms use its vector
// kernels at every size, where its real ones mostly do not: the complex transform costs about
// half the real one, and a forward and inverse pair with the split and merge steps about a
// quarter less than FFTW's real pair (bench_dsp_bench_fft).
// The tables hold ½ cos (2πk/N) and ½ sin (2πk/N) for k < M.
void splitScalar (const float* __restrict z, const float* __restrict hc, const float* __restrict hs, float* __restrict packed,
                  std::size_t m) noexcept
{
    for (std::size_t k = 0; k < m; ++k)
    {
        const float ar = z[2 * k], ai = z[2 * k + 1];
        const float br = z[2 * (m - k)], bi = z[2 * (m - k) + 1];
        const float er = 0.5f * (ar + br), ei = 0.5f * (ai - bi), sr = ai + bi, sd = br - ar;
        float* g = packed + 2 * (k & ~(kGroup - 1)) + (k & (kGroup - 1));
        g[0] = er + hc[k] * sr + hs[k] * sd;
        g[kGroup] = ei + hc[k] * sd - hs[k] * sr;
    }
}

// Eight interleaved bins from `p` as (re, im) vectors in order, or reversed (bin 7 first).
struct Bins8
{
    __m256 re, im;
};

__attribute__ ((target ("avx2,fma"), always_inline)) inline Bins8 loadBins (const float* p, bool reversed) noexcept
{
    const __m256 v0 = _mm256_loadu_ps (p), v1 = _mm256_loadu_ps (p + 8);
    // Per lane: re0 re1 re4 re5 | re2 re3 re6 re7; the permutation puts the bins in order.
    const __m256 re = _mm256_shuffle_ps (v0, v1, _MM_SHUFFLE (2, 0, 2, 0));
    const __m256 im = _mm256_shuffle_ps (v0, v1, _MM_SHUFFLE (3, 1, 3, 1));
    const __m256i order = reversed ? _mm256_setr_epi32 (7, 6, 3, 2, 5, 4, 1, 0) : _mm256_setr_epi32 (0, 1, 4, 5, 2, 3, 6, 7);
    return { _mm256_permutevar8x32_ps (re, order), _mm256_permutevar8x32_ps (im, order) };
}

__attribute__ ((target ("avx2,fma")))
void splitAvx (const float* __restrict z, const float* __restrict hc, const float* __restrict hs, float* __restrict packed,
               std::size_t m) noexcept
{
    const __m256 half = _mm256_set1_ps (0.5f);
    for (std::size_t k = 0; k < m; k += kGroup)
    {
        const Bins8 a = loadBins (z + 2 * k, false);
        const Bins8 b = loadBins (z + 2 * (m - k - 7), true);   // Z[M − k − j] for j = 0 … 7
        const __m256 c = _mm256_load_ps (hc + k), s = _mm256_load_ps (hs + k);
        const __m256 er = _mm256_mul_ps (half, _mm256_add_ps (a.re, b.re));
        const __m256 ei = _mm256_mul_ps (half, _mm256_sub_ps (a.im, b.im));
        const __m256 sr = _mm256_add_ps (a.im, b.im), sd = _mm256_sub_ps (b.re, a.re);
        _mm256_storeu_ps (packed + 2 * k, _mm256_fmadd_ps (s, sd, _mm256_fmadd_ps (c, sr, er)));
        _mm256_storeu_ps (packed + 2 * k + kGroup, _mm256_fnmadd_ps (s, sr, _mm256_fmadd_ps (c, sd, ei)));
    }
}

// The inverse step: from X[k] and X[M − k] (X[0] and X[M] real), the complex bins of the pairs,
//   Z'[k] = (X[k] + X*[M − k]) + i·W^−k (X[k] − X*[M − k]) = 2 Z[k],
// scaled by `scale` (1/N makes the unscaled inverse of Z' the samples themselves).
void mergeScalar (const float* __restrict packed, const float* __restrict hc, const float* __restrict hs, float* __restrict z,
                  std::size_t m, float scale, std::size_t end) noexcept
{
    const auto at = [] (std::size_t k) { return 2 * (k & ~(kGroup - 1)) + (k & (kGroup - 1)); };
    const auto re = [packed, m, at] (std::size_t k) { return k == m ? packed[kGroup] : packed[at (k)]; };
    const auto im = [packed, m, at] (std::size_t k) { return k == 0 || k == m ? 0.0f : packed[at (k) + kGroup]; };
    for (std::size_t k = 0; k < end; ++k)
    {
        const float ar = re (k), ai = im (k), br = re (m - k), bi = im (m - k);
        // hc, hs are halves: the twiddle terms take them twice.
        const float c = 2.0f * hc[k], s = 2.0f * hs[k];
        const float d = ar - br, t = ai + bi;
        z[2 * k] = scale * ((ar + br) - s * d - c * t);
        z[2 * k + 1] = scale * ((ai - bi) + c * d - s * t);
    }
}

// One group of the merge: bins k … k + 7 (a), their mirrors M − k … M − k − 7 (b), into z.
__attribute__ ((target ("avx2,fma"), always_inline)) inline void mergeGroup (__m256 ar, __m256 ai, __m256 br, __m256 bi, __m256 c,
                                                                             __m256 s, __m256 scale, float* z) noexcept
{
    const __m256 d = _mm256_sub_ps (ar, br), t = _mm256_add_ps (ai, bi);
    const __m256 zr = _mm256_fnmadd_ps (c, t, _mm256_fnmadd_ps (s, d, _mm256_mul_ps (scale, _mm256_add_ps (ar, br))));
    const __m256 zi = _mm256_fnmadd_ps (s, t, _mm256_fmadd_ps (c, d, _mm256_mul_ps (scale, _mm256_sub_ps (ai, bi))));
    const __m256 lo = _mm256_unpacklo_ps (zr, zi);   // re0 im0 re1 im1 | re4 im4 re5 im5
    const __m256 hi = _mm256_unpackhi_ps (zr, zi);   // re2 im2 re3 im3 | re6 im6 re7 im7
    _mm256_store_ps (z, _mm256_permute2f128_ps (lo, hi, 0x20));
    _mm256_store_ps (z + 8, _mm256_permute2f128_ps (lo, hi, 0x31));
}

__attribute__ ((target ("avx2,fma")))
void mergeAvx (const float* __restrict packed, const float* __restrict hc, const float* __restrict hs, float* __restrict z,
               std::size_t m, float scale) noexcept
{
    const __m256 sc = _mm256_set1_ps (scale), twice = _mm256_set1_ps (2.0f * scale), zero = _mm256_setzero_ps();
    // Mirror of bins k … k + 7: bin M − k (first of group (M − k)/8), then bins M − k − 1 …
    // M − k − 7 (the last seven of the group before), descending.
    const __m256i mirror = _mm256_setr_epi32 (0, 7, 6, 5, 4, 3, 2, 1);
    {
        // Group 0: the DC bin is real (its imaginary slot holds the Nyquist bin), and the
        // mirror of bin 0 is the real Nyquist bin.
        const float* last = packed + 2 * m - 2 * kGroup;
        const __m256 ai = _mm256_blend_ps (_mm256_loadu_ps (packed + kGroup), zero, 1);
        const __m256 br = _mm256_permutevar8x32_ps (_mm256_blend_ps (_mm256_loadu_ps (last), _mm256_set1_ps (packed[kGroup]), 1), mirror);
        const __m256 bi = _mm256_permutevar8x32_ps (_mm256_blend_ps (_mm256_loadu_ps (last + kGroup), zero, 1), mirror);
        mergeGroup (_mm256_loadu_ps (packed), ai, br, bi, _mm256_mul_ps (twice, _mm256_load_ps (hc)),
                    _mm256_mul_ps (twice, _mm256_load_ps (hs)), sc, z);
    }
    for (std::size_t k = kGroup; k < m; k += kGroup)
    {
        const float* mine = packed + 2 * k;
        const float* before = packed + 2 * (m - k) - 2 * kGroup;
        const float* after = packed + 2 * (m - k);
        const __m256 br = _mm256_permutevar8x32_ps (_mm256_blend_ps (_mm256_loadu_ps (before), _mm256_loadu_ps (after), 1), mirror);
        const __m256 bi = _mm256_permutevar8x32_ps (_mm256_blend_ps (_mm256_loadu_ps (before + kGroup), _mm256_loadu_ps (after + kGroup), 1), mirror);
        mergeGroup (_mm256_loadu_ps (mine), _mm256_loadu_ps (mine + kGroup), br, bi, _mm256_mul_ps (twice, _mm256_load_ps (hc + k)),
                    _mm256_mul_ps (twice, _mm256_load_ps (hs + k)), sc, z + 2 * k);
    }
}

bool hasAvx2() noexcept
{
    return simdPath() != SimdPath::portable;
}

// The complex transform's M + 1 bins (Z[M] a copy of Z[0]) → the grouped real spectrum, the
// Nyquist bin into float 8.
void splitSpectrum (float* z, const float* hc, const float* hs, float* packed, std::size_t n) noexcept
{
    const std::size_t m = n / 2;
    z[2 * m] = z[0];
    z[2 * m + 1] = z[1];
    if (hasAvx2())
        splitAvx (z, hc, hs, packed, m);
    else
        splitScalar (z, hc, hs, packed, m);
    packed[kGroup] = z[0] - z[1];
}

void mergeSpectrum (const float* packed, const float* hc, const float* hs, float* z, std::size_t n, float scale) noexcept
{
    if (hasAvx2())
        mergeAvx (packed, hc, hs, z, n / 2, scale);
    else
        mergeScalar (packed, hc, hs, z, n / 2, scale, n / 2);
}

void multiplyAccumulateGeneric (const float* __restrict a, const float* __restrict b, float* __restrict acc, std::size_t n) noexcept
{
    for (std::size_t g = 0; g < n; g += 2 * kGroup)
    {
        const float* ar = a + g;
        const float* ai = ar + kGroup;
        const float* br = b + g;
        const float* bi = br + kGroup;
        float* cr = acc + g;
        float* ci = cr + kGroup;
        for (std::size_t k = 0; k < kGroup; ++k)
        {
            cr[k] += ar[k] * br[k] - ai[k] * bi[k];
            ci[k] += ar[k] * bi[k] + ai[k] * br[k];
        }
    }
}

__attribute__ ((target ("avx2,fma")))
void multiplyAccumulateAvx (const float* __restrict a, const float* __restrict b, float* __restrict acc, std::size_t n) noexcept
{
    for (std::size_t g = 0; g < n; g += 2 * kGroup)
    {
        const __m256 ar = _mm256_loadu_ps (a + g), ai = _mm256_loadu_ps (a + g + kGroup);
        const __m256 br = _mm256_loadu_ps (b + g), bi = _mm256_loadu_ps (b + g + kGroup);
        __m256 cr = _mm256_loadu_ps (acc + g), ci = _mm256_loadu_ps (acc + g + kGroup);
        cr = _mm256_fnmadd_ps (ai, bi, _mm256_fmadd_ps (ar, br, cr));
        ci = _mm256_fmadd_ps (ai, br, _mm256_fmadd_ps (ar, bi, ci));
        _mm256_storeu_ps (acc + g, cr);
        _mm256_storeu_ps (acc + g + kGroup, ci);
    }
}

__attribute__ ((target ("avx2,fma")))
void multiplyAccumulatePairAvx (const float* __restrict a0, const float* __restrict a1, const float* __restrict b,
                                float* __restrict acc0, float* __restrict acc1, std::size_t n) noexcept
{
    for (std::size_t g = 0; g < n; g += 2 * kGroup)
    {
        const __m256 br = _mm256_loadu_ps (b + g), bi = _mm256_loadu_ps (b + g + kGroup);
        const __m256 xr = _mm256_loadu_ps (a0 + g), xi = _mm256_loadu_ps (a0 + g + kGroup);
        const __m256 yr = _mm256_loadu_ps (a1 + g), yi = _mm256_loadu_ps (a1 + g + kGroup);
        _mm256_storeu_ps (acc0 + g, _mm256_fnmadd_ps (xi, bi, _mm256_fmadd_ps (xr, br, _mm256_loadu_ps (acc0 + g))));
        _mm256_storeu_ps (acc0 + g + kGroup, _mm256_fmadd_ps (xi, br, _mm256_fmadd_ps (xr, bi, _mm256_loadu_ps (acc0 + g + kGroup))));
        _mm256_storeu_ps (acc1 + g, _mm256_fnmadd_ps (yi, bi, _mm256_fmadd_ps (yr, br, _mm256_loadu_ps (acc1 + g))));
        _mm256_storeu_ps (acc1 + g + kGroup, _mm256_fmadd_ps (yi, br, _mm256_fmadd_ps (yr, bi, _mm256_loadu_ps (acc1 + g + kGroup))));
    }
}

// The sums of two groups of bins (32 floats) held in registers, and one partition's products
// added to them: each bin's real part takes ar·br, then −ai·bi; its imaginary part ar·bi, then
// ai·br (the order multiplyAccumulateAvx uses).
struct Sums2
{
    __m256 r0, i0, r1, i1;
};

__attribute__ ((target ("avx2,fma"), always_inline)) inline Sums2 startSums (const float* acc, bool fromZero) noexcept
{
    if (fromZero)
        return { _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps() };
    return { _mm256_loadu_ps (acc), _mm256_loadu_ps (acc + kGroup), _mm256_loadu_ps (acc + 2 * kGroup), _mm256_loadu_ps (acc + 3 * kGroup) };
}

__attribute__ ((target ("avx2,fma"), always_inline)) inline void storeSums (float* acc, const Sums2& c) noexcept
{
    _mm256_storeu_ps (acc, c.r0);
    _mm256_storeu_ps (acc + kGroup, c.i0);
    _mm256_storeu_ps (acc + 2 * kGroup, c.r1);
    _mm256_storeu_ps (acc + 3 * kGroup, c.i1);
}

// h: the partition spectrum's two groups (re, im, re, im), loaded once for every window it meets.
__attribute__ ((target ("avx2,fma"), always_inline)) inline void addProducts (Sums2& c, const float* x, const __m256 (&h)[4]) noexcept
{
    const __m256 ar0 = _mm256_loadu_ps (x), ai0 = _mm256_loadu_ps (x + kGroup);
    const __m256 ar1 = _mm256_loadu_ps (x + 2 * kGroup), ai1 = _mm256_loadu_ps (x + 3 * kGroup);
    c.r0 = _mm256_fnmadd_ps (ai0, h[1], _mm256_fmadd_ps (ar0, h[0], c.r0));
    c.i0 = _mm256_fmadd_ps (ai0, h[0], _mm256_fmadd_ps (ar0, h[1], c.i0));
    c.r1 = _mm256_fnmadd_ps (ai1, h[3], _mm256_fmadd_ps (ar1, h[2], c.r1));
    c.i1 = _mm256_fmadd_ps (ai1, h[2], _mm256_fmadd_ps (ar1, h[3], c.i1));
}

__attribute__ ((target ("avx2,fma"), always_inline)) inline void loadGroups (const float* p, __m256 (&h)[4]) noexcept
{
    for (std::size_t v = 0; v < 4; ++v)
        h[v] = _mm256_loadu_ps (p + v * kGroup);
}

// acc += Σ a[i] × b[i] over `count` partitions on floats from … to − 1, each bin's products added
// in the order i = 0, 1, … exactly as `count` calls of multiplyAccumulateAvx would, but with two
// groups of bins held in registers across all partitions: the accumulator is read and written
// once instead of per partition, and the four independent chains of fused multiply-adds overlap.
__attribute__ ((target ("avx2,fma")))
void multiplyAccumulateSeriesAvx (const float* const* a, const float* const* b, int count, float* __restrict acc,
                                  std::size_t from, std::size_t to, bool fromZero) noexcept
{
    for (std::size_t g = from; g < to; g += 4 * kGroup)
    {
        Sums2 c = startSums (acc + g, fromZero);
        for (int i = 0; i < count; ++i)
        {
            __m256 h[4];
            loadGroups (b[i] + g, h);
            addProducts (c, a[i] + g, h);
        }
        storeSums (acc + g, c);
    }
}

// The pair form of the series: two channels' windows against one impulse's partitions, each
// partition spectrum read once for both. Channel c's sums are those of
// multiplyAccumulateSeriesAvx on a_c, bit for bit.
__attribute__ ((target ("avx2,fma")))
void multiplyAccumulatePairSeriesAvx (const float* const* a0, const float* const* a1, const float* const* b, int count,
                                      float* __restrict acc0, float* __restrict acc1, std::size_t from, std::size_t to,
                                      bool fromZero) noexcept
{
    for (std::size_t g = from; g < to; g += 4 * kGroup)
    {
        Sums2 x = startSums (acc0 + g, fromZero), y = startSums (acc1 + g, fromZero);
        for (int i = 0; i < count; ++i)
        {
            __m256 h[4];
            loadGroups (b[i] + g, h);
            addProducts (x, a0[i] + g, h);
            addProducts (y, a1[i] + g, h);
        }
        storeSums (acc0 + g, x);
        storeSums (acc1 + g, y);
    }
}

// GCC 12 reports the deliberately undefined pass-through operand inside its own AVX-512 shuffle
// intrinsics as uninitialised where they are inlined.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// ----- 512-bit multiply-accumulate ----------------------------------------------------------------
// One register holds a whole group: its eight real parts, then its eight imaginary parts. With
// a = [ar | ai], b = [br | bi] and acc = [cr | ci], the two fused steps of the 256-bit kernel
//   cr = cr + ar·br − ai·bi,  ci = ci + ar·bi + ai·br   (each: the ar term first, then the ai term)
// become t = [ar | ar]·[br | bi] + acc, then acc = [−ai | ai]·[bi | br] + t: the same products
// added in the same order, so this path writes the same floats as the 256-bit one.
#define QUEN_SPECTRUM_512 QUEN_AVX512 ("avx512f,avx512dq,avx2,fma") __attribute__ ((always_inline)) inline

QUEN_SPECTRUM_512 __m512 complexStep512 (__m512 a, __m512 b, __m512 acc) noexcept
{
    const __m512 negateLow = _mm512_castsi512_ps (_mm512_set_epi32 (0, 0, 0, 0, 0, 0, 0, 0, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN,
                                                                    INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN));
    const __m512 arar = _mm512_shuffle_f32x4 (a, a, _MM_SHUFFLE (1, 0, 1, 0));
    const __m512 aiai = _mm512_xor_ps (_mm512_shuffle_f32x4 (a, a, _MM_SHUFFLE (3, 2, 3, 2)), negateLow);
    const __m512 bibr = _mm512_shuffle_f32x4 (b, b, _MM_SHUFFLE (1, 0, 3, 2));
    return _mm512_fmadd_ps (aiai, bibr, _mm512_fmadd_ps (arar, b, acc));
}

QUEN_AVX512 ("avx512f,avx512dq,avx2,fma")
void multiplyAccumulate512 (const float* __restrict a, const float* __restrict b, float* __restrict acc, std::size_t n) noexcept
{
    for (std::size_t g = 0; g < n; g += 2 * kGroup)
        _mm512_storeu_ps (acc + g, complexStep512 (_mm512_loadu_ps (a + g), _mm512_loadu_ps (b + g), _mm512_loadu_ps (acc + g)));
}

QUEN_AVX512 ("avx512f,avx512dq,avx2,fma")
void multiplyAccumulatePair512 (const float* __restrict a0, const float* __restrict a1, const float* __restrict b,
                                float* __restrict acc0, float* __restrict acc1, std::size_t n) noexcept
{
    for (std::size_t g = 0; g < n; g += 2 * kGroup)
    {
        const __m512 h = _mm512_loadu_ps (b + g);
        _mm512_storeu_ps (acc0 + g, complexStep512 (_mm512_loadu_ps (a0 + g), h, _mm512_loadu_ps (acc0 + g)));
        _mm512_storeu_ps (acc1 + g, complexStep512 (_mm512_loadu_ps (a1 + g), h, _mm512_loadu_ps (acc1 + g)));
    }
}

// Four groups held in registers across all partitions (eight dependent steps in flight).
QUEN_AVX512 ("avx512f,avx512dq,avx2,fma")
void multiplyAccumulateSeries512 (const float* const* a, const float* const* b, int count, float* __restrict acc,
                                  std::size_t from, std::size_t to, bool fromZero) noexcept
{
    constexpr std::size_t span = 2 * kGroup;
    std::size_t g = from;
    for (; g + 4 * span <= to; g += 4 * span)
    {
        __m512 c[4];
        for (std::size_t v = 0; v < 4; ++v)
            c[v] = fromZero ? _mm512_setzero_ps() : _mm512_loadu_ps (acc + g + v * span);
        for (int i = 0; i < count; ++i)
            for (std::size_t v = 0; v < 4; ++v)
                c[v] = complexStep512 (_mm512_loadu_ps (a[i] + g + v * span), _mm512_loadu_ps (b[i] + g + v * span), c[v]);
        for (std::size_t v = 0; v < 4; ++v)
            _mm512_storeu_ps (acc + g + v * span, c[v]);
    }
    for (; g < to; g += span)
    {
        __m512 c = fromZero ? _mm512_setzero_ps() : _mm512_loadu_ps (acc + g);
        for (int i = 0; i < count; ++i)
            c = complexStep512 (_mm512_loadu_ps (a[i] + g), _mm512_loadu_ps (b[i] + g), c);
        _mm512_storeu_ps (acc + g, c);
    }
}

bool hasFusedAvx() noexcept
{
    return simdPath() != SimdPath::portable;
}

bool hasAvx512() noexcept
{
    return simdPath() == SimdPath::avx512;
}

void multiplyAccumulate (const float* a, const float* b, float* acc, std::size_t n) noexcept
{
    // DC and Nyquist are real: they must not mix through the complex product of group 0.
    const float dc = acc[0] + a[0] * b[0];
    const float nyquist = acc[kGroup] + a[kGroup] * b[kGroup];
    if (hasAvx512())
        multiplyAccumulate512 (a, b, acc, n);
    else if (hasFusedAvx())
        multiplyAccumulateAvx (a, b, acc, n);
    else
        multiplyAccumulateGeneric (a, b, acc, n);
    acc[0] = dc;
    acc[kGroup] = nyquist;
}

bool simdAligned (const void* p) noexcept
{
    return fftwf_alignment_of (static_cast<float*> (const_cast<void*> (p))) == 0;
}
} // namespace

void RealFftEngine::forward (const float* time, float* spectrum) noexcept
{
    if (n <= 0)
        return;
    const auto count = static_cast<std::size_t> (n);
    // The forward plan preserves its input, so an aligned caller block is read in place.
    const float* source = time;
    if (! simdAligned (time))
    {
        std::memcpy (input.data(), time, count * sizeof (float));
        source = input.data();
    }
    fftwf_execute_dft (static_cast<fftwf_plan> (forwardPlan), reinterpret_cast<fftwf_complex*> (const_cast<float*> (source)),
                       reinterpret_cast<fftwf_complex*> (work.data()));
    splitSpectrum (work.data(), twiddles.data(), twiddles.data() + count / 2, spectrum, count);
}

void RealFftEngine::inverse (const float* spectrum, float* time) noexcept
{
    if (n <= 0)
        return;
    const auto count = static_cast<std::size_t> (n);
    mergeSpectrum (spectrum, twiddles.data(), twiddles.data() + count / 2, work.data(), count, 1.0f / static_cast<float> (n));
    // The inverse plan may destroy its input; work is ours to lose. Its output, the sample
    // pairs, is the time block in order.
    auto* bins = reinterpret_cast<fftwf_complex*> (work.data());
    if (simdAligned (time))
    {
        fftwf_execute_dft (static_cast<fftwf_plan> (inversePlan), bins, reinterpret_cast<fftwf_complex*> (time));
        return;
    }
    fftwf_execute_dft (static_cast<fftwf_plan> (inversePlan), bins, reinterpret_cast<fftwf_complex*> (output.data()));
    std::memcpy (time, output.data(), count * sizeof (float));
}

void RealFftEngine::convolveAccumulate (const float* a, const float* b, float* acc) const noexcept
{
    if (n <= 0)
        return;
    multiplyAccumulate (a, b, acc, static_cast<std::size_t> (n));
}
void RealFftEngine::convolveAccumulateSeries (const float* const* a, const float* const* b, int count,
                                              float* acc, bool fromZero) const noexcept
{
    convolveAccumulateSeriesRange (a, b, count, acc, 0, n, fromZero);
}

void RealFftEngine::convolveAccumulateSeriesRange (const float* const* a, const float* const* b, int count, float* acc,
                                                   std::int32_t from, std::int32_t to, bool fromZero) const noexcept
{
    if (n <= 0 || ! isRange (from, to))
        return;
    const auto lo = static_cast<std::size_t> (from), hi = static_cast<std::size_t> (to);
    if (fromZero && (count <= 0 || ! hasFusedAvx()))
        std::memset (acc + lo, 0, (hi - lo) * sizeof (float));
    if (count > 0)
        seriesRange (a, b, count, acc, lo, hi, fromZero);
}

void RealFftEngine::convolveAccumulatePairSeries (const float* const* a0, const float* const* a1, const float* const* b, int count,
                                                  float* acc0, float* acc1, std::int32_t from, std::int32_t to,
                                                  bool fromZero) const noexcept
{
    if (n <= 0 || ! isRange (from, to))
        return;
    const auto lo = static_cast<std::size_t> (from), hi = static_cast<std::size_t> (to);
    if (count <= 0 || ! hasFusedAvx())
    {
        convolveAccumulateSeriesRange (a0, b, count, acc0, from, to, fromZero);
        convolveAccumulateSeriesRange (a1, b, count, acc1, from, to, fromZero);
        return;
    }
    // The AVX-512 series writes the same floats as the 256-bit one, so the pair runs the
    // 256-bit kernel on every fused path.
    float dc0 = fromZero ? 0.0f : acc0[0], ny0 = fromZero ? 0.0f : acc0[kGroup];
    float dc1 = fromZero ? 0.0f : acc1[0], ny1 = fromZero ? 0.0f : acc1[kGroup];
    if (lo == 0)
        for (int i = 0; i < count; ++i)
        {
            dc0 = dc0 + a0[i][0] * b[i][0];
            ny0 = ny0 + a0[i][kGroup] * b[i][kGroup];
            dc1 = dc1 + a1[i][0] * b[i][0];
            ny1 = ny1 + a1[i][kGroup] * b[i][kGroup];
        }
    multiplyAccumulatePairSeriesAvx (a0, a1, b, count, acc0, acc1, lo, hi, fromZero);
    if (lo == 0)
    {
        acc0[0] = dc0;
        acc0[kGroup] = ny0;
        acc1[0] = dc1;
        acc1[kGroup] = ny1;
    }
}

bool RealFftEngine::isRange (std::int32_t from, std::int32_t to) const noexcept
{
    return from >= 0 && from < to && to <= n && from % rangeStep == 0 && to % rangeStep == 0;
}

void RealFftEngine::seriesRange (const float* const* a, const float* const* b, int count, float* acc, std::size_t from,
                                 std::size_t to, bool fromZero) const noexcept
{
    // Floats from … to − 1 of every spectrum; the range holding group 0 also takes the real DC
    // and Nyquist bins, which must not mix through the complex product.
    if (! hasFusedAvx())
    {
        for (int i = 0; i < count; ++i)
        {
            if (from == 0)
                multiplyAccumulate (a[i], b[i], acc, to);
            else
                multiplyAccumulateGeneric (a[i] + from, b[i] + from, acc + from, to - from);
        }
        return;
    }
    float dc = fromZero ? 0.0f : acc[0], nyquist = fromZero ? 0.0f : acc[kGroup];
    if (from == 0)
        for (int i = 0; i < count; ++i)
        {
            dc = dc + a[i][0] * b[i][0];
            nyquist = nyquist + a[i][kGroup] * b[i][kGroup];
        }
    if (hasAvx512())
        multiplyAccumulateSeries512 (a, b, count, acc, from, to, fromZero);
    else
        multiplyAccumulateSeriesAvx (a, b, count, acc, from, to, fromZero);
    if (from == 0)
    {
        acc[0] = dc;
        acc[kGroup] = nyquist;
    }
}

void RealFftEngine::convolveAccumulatePair (const float* a0, const float* a1, const float* b, float* acc0,
                                            float* acc1) const noexcept
{
    if (n <= 0)
        return;
    const auto count = static_cast<std::size_t> (n);
    if (! hasFusedAvx())
    {
        multiplyAccumulate (a0, b, acc0, count);
        multiplyAccumulate (a1, b, acc1, count);
        return;
    }
    const float dc0 = acc0[0] + a0[0] * b[0], ny0 = acc0[kGroup] + a0[kGroup] * b[kGroup];
    const float dc1 = acc1[0] + a1[0] * b[0], ny1 = acc1[kGroup] + a1[kGroup] * b[kGroup];
    if (hasAvx512())
        multiplyAccumulatePair512 (a0, a1, b, acc0, acc1, count);
    else
        multiplyAccumulatePairAvx (a0, a1, b, acc0, acc1, count);
    acc0[0] = dc0;
    acc0[kGroup] = ny0;
    acc1[0] = dc1;
    acc1[kGroup] = ny1;
}
} // namespace veldra::dsp
