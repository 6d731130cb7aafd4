/*
 * Wraps FFTW's single-precision real transforms for power-of-two sizes and stores spectra in a
 * layout suited to vector code. setup() allocates the buffers and creates both plans; until it
 * succeeds n is 0 and the transform calls return without touching their arguments. forward() and
 * inverse() convert between FFTW's interleaved bins and the packed groups, and
 * convolveAccumulate() multiplies spectra directly in packed form. Both transforms use the shared
 * work buffer, so one engine must not run them on two threads at once.
 */
#include "dsp/RealFftEngine.h"

#include <fftw3.h>

#include <cstring>
#include <mutex>
#include <utility>

#if defined(__SANITIZE_THREAD__)
// The clone resolver runs while the program is relocated, before the thread sanitizer's runtime
// exists; sanitized builds keep the baseline code only.
#define QUEN_AVX2_CLONES
#else
#define QUEN_AVX2_CLONES __attribute__ ((target_clones ("avx2", "default")))
#endif

// When the FFTW threads library is linked, its own planner lock serialises every planner in the
// process (also those outside this file); plan creation here is serialised in any case.
#pragma weak fftwf_make_planner_thread_safe

namespace veldra::dsp
{
namespace
{
// One mutex for all engines: FFTW lets plans be executed concurrently, but not created or
// destroyed. A function-local static is initialised once, even if several threads arrive first.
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
        // The weak symbol has a null address when the threads library is not linked.
        if (&fftwf_make_planner_thread_safe != nullptr)
            fftwf_make_planner_thread_safe();
    });
}

// A power of two has a single set bit, which n − 1 clears: 16 & 15 is 0, whereas 12 & 11 is 8 and
// is rejected.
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

// Nulling the plans and n in other keeps one plan from being destroyed twice and turns calls on
// other into no-ops.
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
        // The plans held so far would leak if they were overwritten first.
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
    // Releasing first means that every failure below leaves an empty engine, not the previous
    // size.
    release();
    if (! isAcceptedSize (size))
        return false;

    makePlannerThreadSafeOnce();
    try
    {
        input.assignZeros (static_cast<std::size_t> (size));
        output.assignZeros (static_cast<std::size_t> (size));
        // N/2 + 1 complex bins take N + 2 floats: size 1024 gives 513 bins and 1026 floats.
        work.assignZeros (static_cast<std::size_t> (size) + 2);
    }
    catch (const std::bad_alloc&)
    {
        release();
        return false;
    }

    {
        // The block ends before the check below because release() locks the same non-recursive
        // mutex and would deadlock inside it.
        std::lock_guard<std::mutex> lock (plannerMutex());
        const unsigned flags = planFlags (size);
        auto* spectrum = reinterpret_cast<fftwf_complex*> (work.data());
        // Measuring overwrites the arrays; they are zeroed again below.
        forwardPlan = fftwf_plan_dft_r2c_1d (size, input.data(), spectrum, flags);
        inversePlan = fftwf_plan_dft_c2r_1d (size, spectrum, output.data(), flags);
    }
    // One plan may exist without the other; release() destroys whichever was made.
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
QUEN_AVX2_CLONES
void packSpectrum (const float* __restrict interleaved, float* __restrict packed, std::size_t n) noexcept
{
    // Bin 10 lies in the group at g = 16 with k = 2, so its real part moves from float 20 to 18
    // and its imaginary part from 21 to 26.
    for (std::size_t g = 0; g < n; g += 2 * kGroup)
    {
        const float* src = interleaved + g;
        float* re = packed + g;
        float* im = re + kGroup;
        for (std::size_t k = 0; k < kGroup; ++k)
        {
            re[k] = src[2 * k];
            im[k] = src[2 * k + 1];
        }
    }
    // Float 8 held the imaginary part of DC, which is zero for real input, so Nyquist fits there
    // and the packed spectrum needs exactly n floats.
    packed[kGroup] = interleaved[n];
}

QUEN_AVX2_CLONES
void unpackSpectrum (const float* __restrict packed, float* __restrict interleaved, std::size_t n) noexcept
{
    for (std::size_t g = 0; g < n; g += 2 * kGroup)
    {
        const float* re = packed + g;
        const float* im = re + kGroup;
        float* dst = interleaved + g;
        for (std::size_t k = 0; k < kGroup; ++k)
        {
            dst[2 * k] = re[k];
            dst[2 * k + 1] = im[k];
        }
    }
    // The loop copied Nyquist here as the imaginary part of DC; it belongs in the last bin.
    interleaved[1] = 0.0f;
    interleaved[n] = packed[kGroup];
    interleaved[n + 1] = 0.0f;
}

QUEN_AVX2_CLONES
void multiplyAccumulate (const float* __restrict a, const float* __restrict b, float* __restrict acc, std::size_t n) noexcept
{
    // DC and Nyquist are real: they must not mix through the complex product of group 0.
    const float dc = acc[0] + a[0] * b[0];
    // Both sums are taken before the loop, which overwrites these two places in acc with mixed
    // products.
    const float nyquist = acc[kGroup] + a[kGroup] * b[kGroup];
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
    acc[0] = dc;
    acc[kGroup] = nyquist;
}

QUEN_AVX2_CLONES
void scaleInto (const float* __restrict in, float* __restrict out, float scale, std::size_t n) noexcept
{
    for (std::size_t k = 0; k < n; ++k)
        out[k] = in[k] * scale;
}
} // namespace

void RealFftEngine::forward (const float* time, float* spectrum) noexcept
{
    if (n <= 0)
        return;
    const auto count = static_cast<std::size_t> (n);
    // The plan was made for the engine's own arrays; copying lets callers pass memory of any
    // alignment.
    std::memcpy (input.data(), time, count * sizeof (float));
    fftwf_execute_dft_r2c (static_cast<fftwf_plan> (forwardPlan), input.data(),
                           reinterpret_cast<fftwf_complex*> (work.data()));
    packSpectrum (work.data(), spectrum, count);
}

void RealFftEngine::inverse (const float* spectrum, float* time) noexcept
{
    if (n <= 0)
        return;
    const auto count = static_cast<std::size_t> (n);
    unpackSpectrum (spectrum, work.data(), count);
    // The complex-to-real transform destroys its input; work is ours to lose.
    fftwf_execute_dft_c2r (static_cast<fftwf_plan> (inversePlan), reinterpret_cast<fftwf_complex*> (work.data()),
                           output.data());
    // FFTW does not normalise: forward followed by inverse multiplies by n. Dividing here alone
    // makes the round trip exact up to rounding.
    scaleInto (output.data(), time, 1.0f / static_cast<float> (n), count);
}

// The sum stays in the frequency domain, so several products can be added to acc before a single
// inverse(). The result is a circular convolution of length n, so callers must zero-pad if they
// need a linear one.
void RealFftEngine::convolveAccumulate (const float* a, const float* b, float* acc) const noexcept
{
    if (n <= 0)
        return;
    multiplyAccumulate (a, b, acc, static_cast<std::size_t> (n));
}
} // namespace veldra::dsp
