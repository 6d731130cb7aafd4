#include "dsp/core/RealFftEngine.h"

#include <fftw3.h>
#include <immintrin.h>

#include <cstring>
#include <mutex>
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

// Measured plans are the fastest, but measuring very large sizes takes seconds.
unsigned planFlags (std::int32_t n) noexcept
{
    return n <= (1 << 13) ? FFTW_MEASURE : FFTW_ESTIMATE;
}
} // namespace

RealFftEngine::RealFftEngine (RealFftEngine&& other) noexcept
    : forwardPlan (std::exchange (other.forwardPlan, nullptr)),
      inversePlan (std::exchange (other.inversePlan, nullptr)),
      input (std::move (other.input)), output (std::move (other.output)), work (std::move (other.work)),
      n (std::exchange (other.n, 0))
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
        n = std::exchange (other.n, 0);
    }
    return *this;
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
    }
    catch (const std::bad_alloc&)
    {
        release();
        return false;
    }

    {
        std::lock_guard<std::mutex> lock (plannerMutex());
        const unsigned flags = planFlags (size);
        auto* spectrum = reinterpret_cast<fftwf_complex*> (work.data());
        // Measuring overwrites the arrays; they are zeroed again below.
        forwardPlan = fftwf_plan_dft_r2c_1d (size, input.data(), spectrum, flags | FFTW_PRESERVE_INPUT);
        inversePlan = fftwf_plan_dft_c2r_1d (size, spectrum, output.data(), flags);
    }
    if (forwardPlan == nullptr || inversePlan == nullptr)
    {
        release();
        return false;
    }
    input.clear();
    output.clear();
    work.clear();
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
    work.release();
    output.release();
    input.release();
}

namespace
{
constexpr std::size_t kGroup = 8;

// FFTW's N/2 + 1 interleaved bins → groups of eight (re ×8, im ×8), Nyquist into float 8.
void packScalar (const float* __restrict interleaved, float* __restrict packed, std::size_t n) noexcept
{
    for (std::size_t g = 0; g < n; g += 2 * kGroup)
        for (std::size_t k = 0; k < kGroup; ++k)
        {
            packed[g + k] = interleaved[g + 2 * k];
            packed[g + kGroup + k] = interleaved[g + 2 * k + 1];
        }
}

__attribute__ ((target ("avx2")))
void packAvx (const float* __restrict interleaved, float* __restrict packed, std::size_t n) noexcept
{
    for (std::size_t g = 0; g < n; g += 2 * kGroup)
    {
        const __m256 v0 = _mm256_loadu_ps (interleaved + g);
        const __m256 v1 = _mm256_loadu_ps (interleaved + g + 8);
        // Per lane: re0 re1 re4 re5 | re2 re3 re6 re7, then the 64-bit pairs back in order.
        const __m256 re = _mm256_shuffle_ps (v0, v1, _MM_SHUFFLE (2, 0, 2, 0));
        const __m256 im = _mm256_shuffle_ps (v0, v1, _MM_SHUFFLE (3, 1, 3, 1));
        _mm256_storeu_ps (packed + g, _mm256_castpd_ps (_mm256_permute4x64_pd (_mm256_castps_pd (re), _MM_SHUFFLE (3, 1, 2, 0))));
        _mm256_storeu_ps (packed + g + 8, _mm256_castpd_ps (_mm256_permute4x64_pd (_mm256_castps_pd (im), _MM_SHUFFLE (3, 1, 2, 0))));
    }
}

void unpackScalar (const float* __restrict packed, float* __restrict interleaved, std::size_t n, float scale) noexcept
{
    for (std::size_t g = 0; g < n; g += 2 * kGroup)
        for (std::size_t k = 0; k < kGroup; ++k)
        {
            interleaved[g + 2 * k] = packed[g + k] * scale;
            interleaved[g + 2 * k + 1] = packed[g + kGroup + k] * scale;
        }
}

__attribute__ ((target ("avx2")))
void unpackAvx (const float* __restrict packed, float* __restrict interleaved, std::size_t n, float scale) noexcept
{
    const __m256 s = _mm256_set1_ps (scale);
    for (std::size_t g = 0; g < n; g += 2 * kGroup)
    {
        const __m256 re = _mm256_mul_ps (_mm256_loadu_ps (packed + g), s);
        const __m256 im = _mm256_mul_ps (_mm256_loadu_ps (packed + g + 8), s);
        const __m256 lo = _mm256_unpacklo_ps (re, im);   // re0 im0 re1 im1 | re4 im4 re5 im5
        const __m256 hi = _mm256_unpackhi_ps (re, im);   // re2 im2 re3 im3 | re6 im6 re7 im7
        _mm256_storeu_ps (interleaved + g, _mm256_permute2f128_ps (lo, hi, 0x20));
        _mm256_storeu_ps (interleaved + g + 8, _mm256_permute2f128_ps (lo, hi, 0x31));
    }
}

bool hasAvx2() noexcept
{
    static const bool yes = __builtin_cpu_supports ("avx2");
    return yes;
}

void packSpectrum (const float* interleaved, float* packed, std::size_t n) noexcept
{
    if (hasAvx2())
        packAvx (interleaved, packed, n);
    else
        packScalar (interleaved, packed, n);
    packed[kGroup] = interleaved[n];
}

// The inverse of packSpectrum, scaling every bin by `scale` on the way (the 1/N of the inverse
// transform costs no pass of its own).
void unpackSpectrum (const float* packed, float* interleaved, std::size_t n, float scale) noexcept
{
    if (hasAvx2())
        unpackAvx (packed, interleaved, n, scale);
    else
        unpackScalar (packed, interleaved, n, scale);
    interleaved[1] = 0.0f;
    interleaved[n] = packed[kGroup] * scale;
    interleaved[n + 1] = 0.0f;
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

// acc += Σ a[i] × b[i] over `count` partitions, each bin's products added in the order i = 0, 1, …
// exactly as `count` calls of multiplyAccumulateAvx would, but with two groups of bins held in
// registers across all partitions: the accumulator is read and written once instead of per
// partition, and the four independent chains of fused multiply-adds overlap.
__attribute__ ((target ("avx2,fma")))
void multiplyAccumulateSeriesAvx (const float* const* a, const float* const* b, int count, float* __restrict acc,
                                  std::size_t n, bool fromZero) noexcept
{
    for (std::size_t g = 0; g < n; g += 4 * kGroup)
    {
        const __m256 zero = _mm256_setzero_ps();
        __m256 cr0 = fromZero ? zero : _mm256_loadu_ps (acc + g), ci0 = fromZero ? zero : _mm256_loadu_ps (acc + g + kGroup);
        __m256 cr1 = fromZero ? zero : _mm256_loadu_ps (acc + g + 2 * kGroup);
        __m256 ci1 = fromZero ? zero : _mm256_loadu_ps (acc + g + 3 * kGroup);
        for (int i = 0; i < count; ++i)
        {
            const float* x = a[i] + g;
            const float* h = b[i] + g;
            const __m256 ar0 = _mm256_loadu_ps (x), ai0 = _mm256_loadu_ps (x + kGroup);
            const __m256 br0 = _mm256_loadu_ps (h), bi0 = _mm256_loadu_ps (h + kGroup);
            const __m256 ar1 = _mm256_loadu_ps (x + 2 * kGroup), ai1 = _mm256_loadu_ps (x + 3 * kGroup);
            const __m256 br1 = _mm256_loadu_ps (h + 2 * kGroup), bi1 = _mm256_loadu_ps (h + 3 * kGroup);
            cr0 = _mm256_fnmadd_ps (ai0, bi0, _mm256_fmadd_ps (ar0, br0, cr0));
            ci0 = _mm256_fmadd_ps (ai0, br0, _mm256_fmadd_ps (ar0, bi0, ci0));
            cr1 = _mm256_fnmadd_ps (ai1, bi1, _mm256_fmadd_ps (ar1, br1, cr1));
            ci1 = _mm256_fmadd_ps (ai1, br1, _mm256_fmadd_ps (ar1, bi1, ci1));
        }
        _mm256_storeu_ps (acc + g, cr0);
        _mm256_storeu_ps (acc + g + kGroup, ci0);
        _mm256_storeu_ps (acc + g + 2 * kGroup, cr1);
        _mm256_storeu_ps (acc + g + 3 * kGroup, ci1);
    }
}

bool hasFusedAvx() noexcept
{
    static const bool yes = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    return yes;
}

void multiplyAccumulate (const float* a, const float* b, float* acc, std::size_t n) noexcept
{
    // DC and Nyquist are real: they must not mix through the complex product of group 0.
    const float dc = acc[0] + a[0] * b[0];
    const float nyquist = acc[kGroup] + a[kGroup] * b[kGroup];
    if (hasFusedAvx())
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
    // A real-to-complex plan never writes its input, so an aligned caller block is read in place.
    const float* source = time;
    if (! simdAligned (time))
    {
        std::memcpy (input.data(), time, count * sizeof (float));
        source = input.data();
    }
    fftwf_execute_dft_r2c (static_cast<fftwf_plan> (forwardPlan), const_cast<float*> (source),
                           reinterpret_cast<fftwf_complex*> (work.data()));
    packSpectrum (work.data(), spectrum, count);
}

void RealFftEngine::inverse (const float* spectrum, float* time) noexcept
{
    if (n <= 0)
        return;
    const auto count = static_cast<std::size_t> (n);
    unpackSpectrum (spectrum, work.data(), count, 1.0f / static_cast<float> (n));
    // The complex-to-real transform destroys its input; work is ours to lose.
    auto* bins = reinterpret_cast<fftwf_complex*> (work.data());
    if (simdAligned (time))
    {
        fftwf_execute_dft_c2r (static_cast<fftwf_plan> (inversePlan), bins, time);
        return;
    }
    fftwf_execute_dft_c2r (static_cast<fftwf_plan> (inversePlan), bins, output.data());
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
    if (n <= 0)
        return;
    const auto size = static_cast<std::size_t> (n);
    if (fromZero && (count <= 0 || ! hasFusedAvx()))
        std::memset (acc, 0, size * sizeof (float));
    if (count <= 0)
        return;
    if (! hasFusedAvx())
    {
        for (int i = 0; i < count; ++i)
            multiplyAccumulate (a[i], b[i], acc, size);
        return;
    }
    float dc = fromZero ? 0.0f : acc[0], nyquist = fromZero ? 0.0f : acc[kGroup];
    for (int i = 0; i < count; ++i)
    {
        dc = dc + a[i][0] * b[i][0];
        nyquist = nyquist + a[i][kGroup] * b[i][kGroup];
    }
    multiplyAccumulateSeriesAvx (a, b, count, acc, size, fromZero);
    acc[0] = dc;
    acc[kGroup] = nyquist;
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
    multiplyAccumulatePairAvx (a0, a1, b, acc0, acc1, count);
    acc0[0] = dc0;
    acc0[kGroup] = ny0;
    acc1[0] = dc1;
    acc1[kGroup] = ny1;
}
} // namespace veldra::dsp
