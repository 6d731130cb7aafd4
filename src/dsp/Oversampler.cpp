/*
 * Raises and lowers the sample rate by an integer factor with one windowed-sinc low-pass.
 * designFir() builds the prototype, splits it into one sub-filter per output phase and allocates
 * the per-channel histories, so it has to succeed before upsample() or decimate() does useful
 * work. upsample() evaluates every phase for each input sample; decimate() takes in factor samples
 * and evaluates the whole prototype once. Each direction has its own history and position, which
 * carry over between blocks until clear() or a new design.
 */
#include "dsp/Oversampler.h"

#include "dsp/FastMath.h"

#include <algorithm>
#include <cmath>

#if defined(__SANITIZE_THREAD__)
// The clone resolver runs while the program is relocated, before the thread sanitizer's runtime
// exists; sanitized builds keep the baseline code only.
#define QUEN_AVX2_CLONES
#else
// Builds an AVX2 and a baseline version of a function; the loader picks one for the running CPU.
#define QUEN_AVX2_CLONES __attribute__ ((target_clones ("avx2", "default")))
#endif

namespace veldra::dsp
{
namespace
{
constexpr double kPi = 3.141592653589793;

// 5 becomes 8, and 8 stays 8.
std::uint32_t roundUp4 (std::uint32_t v) noexcept { return (v + 3u) & ~3u; }

// n must be a multiple of four, since there is no loop for a remainder; callers pass the padded
// lengths.
QUEN_AVX2_CLONES
float dot (const float* __restrict a, const float* __restrict b, std::uint32_t n) noexcept
{
    // Four partial sums in a fixed order: vectorisable, and the same result on every run.
    float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
    for (std::uint32_t i = 0; i < n; i += 4)
    {
        s0 += a[i] * b[i];
        s1 += a[i + 1] * b[i + 1];
        s2 += a[i + 2] * b[i + 2];
        s3 += a[i + 3] * b[i + 3];
    }
    return (s0 + s1) + (s2 + s3);
}
} // namespace

double Oversampler::besselI0 (double x) noexcept
{
    // Power series in x²/4: each term is the previous one times q/k², and summing stops once a
    // term no longer matters in double precision.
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

bool Oversampler::designFir (std::uint32_t factorL, std::uint32_t numChannels, std::uint32_t taps)
{
    // Rejected before any member changes, so an earlier design stays usable.
    if (factorL < 2 || factorL > 64 || taps < 4 || taps > 1024)
        return false;

    factor = factorL;
    tapsPerPhase = taps;
    totalTaps = factorL * taps;
    channels = std::min (numChannels, maxChannels);
    paddedPhase = roundUp4 (taps);
    paddedTotal = roundUp4 (totalTaps);
    prototype.assign (paddedTotal, 0.0f);

    const double n = static_cast<double> (totalTaps);
    // In cycles per high-rate sample, so the cutoff is 0.45 of the low rate, just under its
    // Nyquist limit of 0.5.
    const double fc = 0.45 / static_cast<double> (factorL);
    const double centre = (n - 1.0) / 2.0;
    const double norm = besselI0 (9.0);
    double sum = 0.0;
    for (std::uint32_t j = 0; j < totalTaps; ++j)
    {
        const double o = static_cast<double> (j) - centre;
        // The sinc is 0/0 at its centre, where its limit is 2·fc. An even tap count has its centre
        // between two taps and never gets there.
        const double h = std::fabs (o) < 1e-9 ? 2.0 * fc : fastSin (2.0 * kPi * fc * o) / (kPi * o);
        const double a = (2.0 * static_cast<double> (j) - n + 1.0) / (n - 1.0);
        // Kaiser window with shape 9; max() keeps rounding at the edges from giving sqrt a
        // negative argument.
        const double w = besselI0 (9.0 * std::sqrt (std::max (1.0 - a * a, 0.0))) / norm;
        const double tap = h * w;
        prototype[j] = static_cast<float> (tap);
        sum += tap;
    }
    // Makes the taps sum to 1, for unity gain at DC.
    const float scale = static_cast<float> (1.0 / sum);
    for (float& t : prototype)
        t *= scale;

    phases.assign (static_cast<std::size_t> (factorL) * paddedPhase, 0.0f);
    // Phase p takes every factorL-th tap: with factor 2, phase 0 gets taps 0, 2, 4 … and phase 1
    // gets 1, 3, 5 …. The padding after them stays 0 and adds nothing to dot().
    for (std::uint32_t p = 0; p < factorL; ++p)
        for (std::uint32_t k = 0; k < taps; ++k)
            phases[p * paddedPhase + k] = prototype[p + k * factorL];

    upHistory.assign (static_cast<std::size_t> (paddedPhase) * 2 * channels, 0.0f);
    downHistory.assign (static_cast<std::size_t> (paddedTotal) * 2 * channels, 0.0f);
    upPosition.assign (channels, 0);
    downPosition.assign (channels, 0);
    return true;
}

void Oversampler::clear() noexcept
{
    std::fill (upHistory.begin(), upHistory.end(), 0.0f);
    std::fill (downHistory.begin(), downHistory.end(), 0.0f);
    std::fill (upPosition.begin(), upPosition.end(), 0);
    std::fill (downPosition.begin(), downPosition.end(), 0);
}

void Oversampler::upsample (const float* const* in, int count, int n, float* const* out) noexcept
{
    count = std::min (count, static_cast<int> (channels));
    // The taps sum to 1 over all phases, so one phase sums to only about 1/factor; this restores
    // the level.
    const auto gain = static_cast<float> (factor);
    const std::int32_t span = static_cast<std::int32_t> (paddedPhase);
    for (int c = 0; c < count; ++c)
    {
        // Each input is stored at pos and pos + span, so hist[pos …] is always the newest span
        // samples in order, newest first, without wrapping.
        float* hist = upHistory.data() + static_cast<std::size_t> (c) * 2 * paddedPhase;
        std::int32_t pos = upPosition[static_cast<std::size_t> (c)];
        const float* x = in[c];
        float* y = out[c];
        for (int i = 0; i < n; ++i)
        {
            // With span 8, pos 0 is followed by 7: the sample goes to 7 and 15, and the window 7
            // to 14 finds the previous one at 8.
            pos = pos == 0 ? span - 1 : pos - 1;
            hist[pos] = x[i];
            hist[pos + span] = x[i];
            const float* window = hist + pos;
            for (std::uint32_t k = 0; k < factor; ++k)
                y[static_cast<std::size_t> (i) * factor + k] = gain * dot (window, phases.data() + k * paddedPhase, paddedPhase);
        }
        upPosition[static_cast<std::size_t> (c)] = pos;
    }
}

void Oversampler::decimate (const float* const* in, int count, int n, float* const* out) noexcept
{
    count = std::min (count, static_cast<int> (channels));
    const std::int32_t span = static_cast<std::int32_t> (paddedTotal);
    for (int c = 0; c < count; ++c)
    {
        float* hist = downHistory.data() + static_cast<std::size_t> (c) * 2 * paddedTotal;
        std::int32_t pos = downPosition[static_cast<std::size_t> (c)];
        const float* x = in[c];
        float* y = out[c];
        for (int i = 0; i < n; ++i)
        {
            // All factor samples enter the history, but the filter runs only for the one output
            // that is kept.
            for (std::uint32_t k = 0; k < factor; ++k)
            {
                pos = pos == 0 ? span - 1 : pos - 1;
                const float v = x[static_cast<std::size_t> (i) * factor + k];
                hist[pos] = v;
                hist[pos + span] = v;
            }
            y[i] = dot (hist + pos, prototype.data(), paddedTotal);
        }
        downPosition[static_cast<std::size_t> (c)] = pos;
    }
}
} // namespace veldra::dsp
