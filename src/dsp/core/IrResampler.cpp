#include "dsp/core/IrResampler.h"

#include "dsp/core/SimdPath.h"
#include "simd/Avx512.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

// GCC 12 reports the deliberately undefined pass-through operand inside its own AVX-512
// conversion and extraction intrinsics as maybe-uninitialised where they are inlined.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace veldra::dsp
{
namespace
{
// 1 / i² for the Bessel series, so each term costs a multiply instead of a division.
struct InverseSquares
{
    double v[64] {};
    InverseSquares()
    {
        for (int i = 1; i < 64; ++i)
            v[i] = 1.0 / (static_cast<double> (i) * i);
    }
};
const InverseSquares inverseSquares;

// Zeroth-order modified Bessel function by its power series, term by term until a term is
// below 1e-17 of the sum or 63 terms have been added. `terms` receives how many were added.
double besselI0 (double x, int& terms)
{
    const double q = x * x / 4.0;
    double sum = 1.0, term = 1.0;
    int i = 1;
    for (; i < 64; ++i)
    {
        term *= q * inverseSquares.v[i];
        sum += term;
        if (term < 1e-17 * sum)
            break;
    }
    terms = std::min (i, 63);
    return sum;
}

std::uint64_t splitMix (std::uint64_t z)
{
    z += 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// Kernels keyed by the bit pattern of the fractional position, for one call. Each stored kernel
// is its 2u weights followed by their sum.
class KernelCache
{
public:
    KernelCache (int kernelLength, int outputs)
        : length (kernelLength), capacity (std::max (1, std::min (outputs, 1'048'576 / kernelLength)))
    {
        std::size_t size = 1;
        while (size < 2 * static_cast<std::size_t> (capacity))
            size <<= 1;
        mask = size - 1;
        keys.assign (size, ~std::uint64_t { 0 });
        index.assign (size, 0u);
        pool.reserve (static_cast<std::size_t> (capacity) * static_cast<std::size_t> (length));
    }

    // The stored kernel for key, or null; on a miss `slot` is where it would go.
    const double* find (std::uint64_t key, std::size_t& slot)
    {
        slot = static_cast<std::size_t> (splitMix (key)) & mask;
        while (keys[slot] != ~std::uint64_t { 0 })
        {
            if (keys[slot] == key)
            {
                hadHit = true;
                return pool.data() + static_cast<std::size_t> (index[slot]) * static_cast<std::size_t> (length);
            }
            slot = (slot + 1) & mask;
        }
        if (! hadHit && ++misses >= 4096)
            enabled = false;
        return nullptr;
    }

    void store (std::uint64_t key, std::size_t slot, const double* kernel)
    {
        if (stored >= capacity)
            return;
        keys[slot] = key;
        index[slot] = static_cast<unsigned> (stored++);
        pool.insert (pool.end(), kernel, kernel + length);
    }

    bool enabled = true;

private:
    int length, capacity;
    std::size_t mask = 0;
    std::vector<std::uint64_t> keys;
    std::vector<unsigned> index;
    std::vector<double> pool;
    int stored = 0, misses = 0;
    bool hadHit = false;
};

// What every kernel of one call shares. The taps are evaluated all at once, lane by lane, so the
// loops below vectorise: the sine of each tap from the sine and cosine of the first by the angle
// sum (tables of cos and sin of step × t), and the window's series as one polynomial in
// q = β²/4 (1 − (x/u)²) = β²/(4u²) (u − x)(u + x), evaluated by Horner's rule to the number of
// terms the series needs at its widest argument β (smaller arguments need fewer; the extra terms
// are below 1e-17 of the sum). The tap count is padded to a multiple of 64 lanes; the padding
// lies beyond the window, so its weights are zero.
struct KernelPlan
{
    static constexpr int laneBlock = 64;

    KernelPlan (int halfTaps, double beta, double fcIn)
        : u (halfTaps), taps (2 * halfTaps), lanes ((2 * halfTaps + laneBlock - 1) / laneBlock * laneBlock), fc (fcIn)
    {
        int terms = 0;
        const double i0Beta = besselI0 (beta, terms);
        inverseI0 = 1.0 / i0Beta;
        degree = terms;
        coefficients[0] = 1.0;
        for (int i = 1; i <= degree; ++i)
            coefficients[i] = coefficients[i - 1] * inverseSquares.v[i];
        qScale = beta * beta / (4.0 * u * static_cast<double> (u));
        step = 2.0 * M_PI * fc;
        const auto n = static_cast<std::size_t> (lanes);
        tap.resize (n);
        cosTap.resize (n);
        sinTap.resize (n);
        q.resize (n);
        sinc.resize (n);
        kernel.resize (n + 1);
        for (int t = 0; t < lanes; ++t)
        {
            tap[static_cast<std::size_t> (t)] = t;
            cosTap[static_cast<std::size_t> (t)] = std::cos (step * t);
            sinTap[static_cast<std::size_t> (t)] = std::sin (step * t);
        }
    }

    int u, taps, lanes;
    double fc, step = 0.0, qScale = 0.0, inverseI0 = 1.0;
    int degree = 0;
    double coefficients[64] {};
    std::vector<double> tap, cosTap, sinTap, q, sinc;
    std::vector<double> kernel;   // lanes weights (the padding zero), then the sum at index taps
};

// The 2u weights for position K (L = floor K) into plan.kernel, their sum at index 2u. Fused:
// Horner's steps as fused multiply-adds (the vector paths), else a multiply and an add. Block:
// lanes carried through Horner's steps together, enough independent chains to hide the latency
// of each step while staying in registers.
template <bool fused, int block>
__attribute__ ((always_inline)) inline void evaluateKernel (KernelPlan& p, double K, std::int64_t L)
{
    const double x0 = K - static_cast<double> (L - p.u + 1);
    const double sinX0 = std::sin (p.step * x0), cosX0 = std::cos (p.step * x0);
    const double u = p.u, twoFc = 2.0 * p.fc, scale = p.qScale, inverseI0 = p.inverseI0;
    const int lanes = p.lanes, degree = p.degree;
    const double* coefficients = p.coefficients;
    double* __restrict q = p.q.data();
    double* __restrict sinc = p.sinc.data();
    double* __restrict w = p.kernel.data();
    const double* __restrict tap = p.tap.data();
    const double* __restrict cosTap = p.cosTap.data();
    const double* __restrict sinTap = p.sinTap.data();
    for (int t = 0; t < lanes; ++t)
    {
        const double x = x0 - tap[t];
        const double sn = sinX0 * cosTap[t] - cosX0 * sinTap[t];   // sin (step x)
        // Every lane computes every value and then chooses (x = 0 divides to a value that is
        // not chosen), so the loop vectorises without masked arithmetic.
        const double ratio = sn / (M_PI * x);
        const double scaled = (std::fabs (x) < 1e-12 ? twoFc : ratio) * inverseI0;
        const double window = scale * (u - x) * (u + x);
        const bool inside = std::fabs (x) < u;
        sinc[t] = inside ? scaled : 0.0;
        q[t] = inside ? window : 0.0;
    }
    double partial[block] {};
    for (int t = 0; t < lanes; t += block)
    {
        double value[block];
        for (int k = 0; k < block; ++k)
            value[k] = coefficients[degree];
        for (int i = degree - 1; i >= 0; --i)
        {
            const double c = coefficients[i];
            for (int k = 0; k < block; ++k)
                value[k] = fused ? std::fma (value[k], q[t + k], c) : value[k] * q[t + k] + c;
        }
        for (int k = 0; k < block; ++k)
        {
            w[t + k] = sinc[t + k] * value[k];
            partial[k] += w[t + k];
        }
    }
    double sum = 0.0;
    for (double v : partial)
        sum += v;
    w[p.taps] = sum;
}

// Σ in[m] w[m] over a kernel's span, in double precision.
__attribute__ ((always_inline)) inline double dotPortable (const float* in, const double* w, int span)
{
    // Four running sums, so the multiply-adds overlap instead of waiting on one another.
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int m = 0;
    for (; m + 4 <= span; m += 4)
    {
        s0 += in[m] * w[m];
        s1 += in[m + 1] * w[m + 1];
        s2 += in[m + 2] * w[m + 2];
        s3 += in[m + 3] * w[m + 3];
    }
    for (; m < span; ++m)
        s0 += in[m] * w[m];
    return (s0 + s1) + (s2 + s3);
}

__attribute__ ((target ("avx2,fma"))) double dotAvx2 (const float* in, const double* w, int span)
{
    __m256d a0 = _mm256_setzero_pd(), a1 = _mm256_setzero_pd(), a2 = _mm256_setzero_pd(), a3 = _mm256_setzero_pd();
    int m = 0;
    for (; m + 16 <= span; m += 16)
    {
        a0 = _mm256_fmadd_pd (_mm256_cvtps_pd (_mm_loadu_ps (in + m)), _mm256_loadu_pd (w + m), a0);
        a1 = _mm256_fmadd_pd (_mm256_cvtps_pd (_mm_loadu_ps (in + m + 4)), _mm256_loadu_pd (w + m + 4), a1);
        a2 = _mm256_fmadd_pd (_mm256_cvtps_pd (_mm_loadu_ps (in + m + 8)), _mm256_loadu_pd (w + m + 8), a2);
        a3 = _mm256_fmadd_pd (_mm256_cvtps_pd (_mm_loadu_ps (in + m + 12)), _mm256_loadu_pd (w + m + 12), a3);
    }
    for (; m + 4 <= span; m += 4)
        a0 = _mm256_fmadd_pd (_mm256_cvtps_pd (_mm_loadu_ps (in + m)), _mm256_loadu_pd (w + m), a0);
    const __m256d a = _mm256_add_pd (_mm256_add_pd (a0, a1), _mm256_add_pd (a2, a3));
    const __m128d h = _mm_add_pd (_mm256_castpd256_pd128 (a), _mm256_extractf128_pd (a, 1));
    double s = _mm_cvtsd_f64 (_mm_add_sd (h, _mm_unpackhi_pd (h, h)));
    for (; m < span; ++m)
        s += in[m] * w[m];
    return s;
}

QUEN_AVX512 ("avx512f,avx512dq,avx2,fma") double dotAvx512 (const float* in, const double* w, int span)
{
    __m512d a0 = _mm512_setzero_pd(), a1 = _mm512_setzero_pd(), a2 = _mm512_setzero_pd(), a3 = _mm512_setzero_pd();
    int m = 0;
    for (; m + 32 <= span; m += 32)
    {
        a0 = _mm512_fmadd_pd (_mm512_cvtps_pd (_mm256_loadu_ps (in + m)), _mm512_loadu_pd (w + m), a0);
        a1 = _mm512_fmadd_pd (_mm512_cvtps_pd (_mm256_loadu_ps (in + m + 8)), _mm512_loadu_pd (w + m + 8), a1);
        a2 = _mm512_fmadd_pd (_mm512_cvtps_pd (_mm256_loadu_ps (in + m + 16)), _mm512_loadu_pd (w + m + 16), a2);
        a3 = _mm512_fmadd_pd (_mm512_cvtps_pd (_mm256_loadu_ps (in + m + 24)), _mm512_loadu_pd (w + m + 24), a3);
    }
    for (; m + 8 <= span; m += 8)
        a0 = _mm512_fmadd_pd (_mm512_cvtps_pd (_mm256_loadu_ps (in + m)), _mm512_loadu_pd (w + m), a0);
    // The halves folded pairwise, written out rather than left to the compiler's reduction.
    const __m512d a = _mm512_add_pd (_mm512_add_pd (a0, a1), _mm512_add_pd (a2, a3));
    const __m256d q = _mm256_add_pd (_mm512_extractf64x4_pd (a, 1), _mm512_castpd512_pd256 (a));
    const __m128d h = _mm_add_pd (_mm256_extractf128_pd (q, 1), _mm256_castpd256_pd128 (q));
    double s = _mm_cvtsd_f64 (_mm_add_sd (h, _mm_unpackhi_pd (h, h)));
    for (; m < span; ++m)
        s += in[m] * w[m];
    return s;
}

// One call's outputs: the block, the plan and cache, and where the samples go.
struct Conversion
{
    const float* samples;
    int count;
    double ratio;
    IrResampler::Placement placement;
    int n;
    KernelPlan& plan;
    KernelCache& cache;
    float* out;
};

// Every output j: its position K, its kernel (from the cache where it repeats) and the weighted
// sum of the inputs it covers, divided by the kernel's sum.
template <bool fused, int block, double (*dot) (const float*, const double*, int)>
__attribute__ ((always_inline)) inline void convert (Conversion& c)
{
    KernelPlan& plan = c.plan;
    KernelCache& cache = c.cache;
    const int u = plan.u, taps = plan.taps;
    for (int j = 0; j < c.n; ++j)
    {
        const double K = (j + c.placement.output) / c.ratio - c.placement.input;
        const auto L = static_cast<std::int64_t> (std::floor (K));
        const double* weights = nullptr;
        if (L >= 0 && cache.enabled)
        {
            const double fraction = K - static_cast<double> (L);
            std::uint64_t key;
            std::memcpy (&key, &fraction, sizeof key);
            std::size_t slot = 0;
            weights = cache.find (key, slot);
            if (weights == nullptr)
            {
                evaluateKernel<fused, block> (plan, K, L);
                weights = plan.kernel.data();
                if (cache.enabled)
                    cache.store (key, slot, weights);
            }
        }
        else
        {
            evaluateKernel<fused, block> (plan, K, L);
            weights = plan.kernel.data();
        }
        const std::int64_t first = L - u + 1;
        const std::int64_t from = std::max<std::int64_t> (first, 0), to = std::min<std::int64_t> (L + u, c.count - 1);
        const auto span = static_cast<int> (to - from + 1);
        // Inside the block the whole kernel takes the vector path; at its ends the part that
        // overlaps the block takes the plain sum.
        const double s = span == taps ? dot (c.samples + from, weights, span)
                         : span > 0   ? dotPortable (c.samples + from, weights + (from - first), span)
                                      : 0.0;
        const double sw = weights[taps];
        c.out[j] = sw != 0.0 ? static_cast<float> (s / sw) : 0.0f;
    }
}

void convertPortable (Conversion& c) { convert<false, 16, dotPortable> (c); }

__attribute__ ((target ("avx2,fma"))) void convertAvx2 (Conversion& c) { convert<true, 32, dotAvx2> (c); }

// GCC 12's own AVX-512 conversion and extraction intrinsics start from a deliberately undefined
// register, which its uninitialised-use check then reports wherever they are inlined; nothing of
// ours is read uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
QUEN_AVX512 ("avx512f,avx512dq,avx2,fma,prefer-vector-width=512") void convertAvx512 (Conversion& c)
{
    convert<true, 64, dotAvx512> (c);
}
#pragma GCC diagnostic pop
} // namespace

std::vector<float> IrResampler::resample (const float* samples, int count, double inRate, double outRate,
                                          IrResamplerSettings settings, bool useCache)
{
    if (! (inRate > 0.0) || ! std::isfinite (inRate) || ! std::isfinite (outRate) || ! (outRate > 0.0))
        return {};
    const double wanted = static_cast<double> (count) * (outRate / inRate);
    if (! (wanted < 2147483647.0))
        return {};
    const int n = std::max (static_cast<int> (std::round (wanted)), 1);
    return resampleOnto (samples, count, inRate, outRate, settings, {}, n, useCache);
}

std::vector<float> IrResampler::resampleOnto (const float* samples, int count, double inRate, double outRate,
                                              IrResamplerSettings settings, Placement placement, int outputs, bool useCache)
{
    if (! std::isfinite (inRate) || ! std::isfinite (outRate) || samples == nullptr || count <= 0 || inRate <= 0.0
        || outRate <= 0.0 || ! std::isfinite (placement.output) || ! std::isfinite (placement.input))
        return {};
    const double ratio = outRate / inRate;
    if (! std::isfinite (ratio) || ratio <= 0.0)
        return {};
    if (static_cast<double> (count) * ratio >= 2147483647.0)
        return {};
    if (outputs < 1 || outputs > 16'777'216 || settings.halfTaps > 4096 || settings.beta > 53.0)
        return {};
    const int u = std::max (settings.halfTaps, 1);
    const int n = outputs;
    // The last output's kernel must stay within the index range.
    const double last = (n - 1 + placement.output) / ratio - placement.input;
    if (! (std::fabs (last) + u + 2 < 2147483647.0) || ! (std::fabs (placement.output / ratio - placement.input) + u + 2 < 2147483647.0))
        return {};

    const double beta = settings.beta >= 0.0 ? settings.beta : 8.0;
    const double cutoff = settings.cutoff > 0.0 && settings.cutoff <= 1.0 ? settings.cutoff : 0.95;
    const double fc = 0.5 * std::min (ratio, 1.0) * cutoff;   // cycles per input sample

    std::vector<float> out (static_cast<std::size_t> (n), 0.0f);
    KernelPlan plan (u, beta, fc);
    KernelCache cache (2 * u + 1, n);
    cache.enabled = useCache;
    Conversion conversion { samples, count, ratio, placement, n, plan, cache, out.data() };
    switch (simdPath())
    {
        case SimdPath::avx512: convertAvx512 (conversion); break;
        case SimdPath::avx2: convertAvx2 (conversion); break;
        case SimdPath::portable: convertPortable (conversion); break;
    }
    return out;
}

int impulseLeadPadding (double inRate, double outRate)
{
    const bool whole = inRate == std::floor (inRate) && outRate == std::floor (outRate) && inRate >= 1.0 && outRate >= 1.0;
    if (! whole || outRate > 16'000'000.0 || inRate > 9.0e18)
        return 64;
    const auto a = static_cast<std::int64_t> (inRate), b = static_cast<std::int64_t> (outRate);
    const std::int64_t q = a / std::gcd (a, b);
    if (q > 65'536)
        return 64;
    return static_cast<int> (q + 63 - ((q + 63) % q));
}

namespace
{
// The block with impulseLeadPadding zeros before it and 64 after, converted.
std::vector<float> convertPadded (const float* samples, int count, double inRate, double outRate, int lead)
{
    std::vector<float> buffer (static_cast<std::size_t> (lead) + static_cast<std::size_t> (count) + 64, 0.0f);
    std::copy (samples, samples + count, buffer.begin() + lead);
    return IrResampler::resample (buffer.data(), static_cast<int> (buffer.size()), inRate, outRate, {});
}
} // namespace

std::vector<float> resampleImpulse (const float* samples, int count, double inRate, double outRate)
{
    if (samples == nullptr || count <= 0 || ! (inRate > 0.0) || ! (outRate > 0.0))
        return {};
    const int lead = impulseLeadPadding (inRate, outRate);
    const auto converted = convertPadded (samples, count, inRate, outRate, lead);
    const double ratio = outRate / inRate;
    const double wanted = std::max (std::round (count * ratio), 1.0);
    if (! std::isfinite (wanted) || wanted > 16'777'216.0)
        return {};
    std::vector<float> out (static_cast<std::size_t> (wanted), 0.0f);
    const auto offset = static_cast<std::size_t> (std::llround (ratio * lead));
    for (std::size_t i = 0; i < out.size() && offset + i < converted.size(); ++i)
        out[i] = converted[offset + i];
    return out;
}

int impulseResampleLead (double inRate, double outRate)
{
    // The kernel reaches 32 input samples either side of its centre.
    return static_cast<int> (std::ceil (32.0 * outRate / inRate)) + 1;
}

std::vector<float> resampleImpulseWhole (const float* samples, int count, double inRate, double outRate)
{
    if (samples == nullptr || count <= 0 || ! (inRate > 0.0) || ! (outRate > 0.0) || ! std::isfinite (outRate / inRate))
        return {};
    const double ratio = outRate / inRate;
    const double body = std::max (std::round (count * ratio), 1.0);
    if (! (body < 16'777'216.0))
        return {};
    const int ring = impulseResampleLead (inRate, outRate);
    // Input outside the block counts as silence while its weights still count, as zeros padded
    // around it would.
    return IrResampler::resampleOnto (samples, count, inRate, outRate, {}, { -static_cast<double> (ring), 0.0 },
                                      static_cast<int> (body) + 2 * ring);
}
} // namespace veldra::dsp
