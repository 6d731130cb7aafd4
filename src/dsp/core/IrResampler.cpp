#include "dsp/core/IrResampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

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
// below 1e-17 of the sum or 63 terms have been added.
double besselI0 (double x)
{
    const double q = x * x / 4.0;
    double sum = 1.0, term = 1.0;
    for (int i = 1; i < 64; ++i)
    {
        term *= q * inverseSquares.v[i];
        sum += term;
        if (term < 1e-17 * sum)
            break;
    }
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
} // namespace

std::vector<float> IrResampler::resample (const float* samples, int count, double inRate, double outRate,
                                          IrResamplerSettings settings, bool useCache)
{
    if (! std::isfinite (inRate) || ! std::isfinite (outRate) || samples == nullptr || count <= 0 || inRate <= 0.0
        || outRate <= 0.0)
        return {};
    const double ratio = outRate / inRate;
    if (! std::isfinite (ratio) || ratio <= 0.0)
        return {};
    const double wanted = static_cast<double> (count) * ratio;
    if (wanted >= 2147483647.0)
        return {};
    const double rounded = std::round (wanted);
    if (rounded > 16'777'216.0 || settings.halfTaps > 4096 || settings.beta > 53.0)
        return {};
    const int u = std::max (settings.halfTaps, 1);
    const int n = std::max (static_cast<int> (rounded), 1);
    if ((n - 0.5) / ratio - 0.5 + u + 2 >= 2147483647.0)
        return {};

    const double beta = settings.beta >= 0.0 ? settings.beta : 8.0;
    const double i0Beta = besselI0 (beta);
    const double cutoff = settings.cutoff > 0.0 && settings.cutoff <= 1.0 ? settings.cutoff : 0.95;
    const double fc = 0.5 * std::min (ratio, 1.0) * cutoff;   // cycles per input sample

    std::vector<float> out (static_cast<std::size_t> (n), 0.0f);
    const int taps = 2 * u;
    std::vector<double> kernel (static_cast<std::size_t> (taps) + 1);
    KernelCache cache (taps + 1, n);
    cache.enabled = useCache;

    // The sine of consecutive taps by rotating a phasor: x falls by 1 from tap to tap.
    const double step = 2.0 * M_PI * fc;
    const double stepCos = std::cos (step), stepSin = std::sin (step);
    auto computeKernel = [&] (double K, std::int64_t L) {
        double sum = 0.0;
        const double x0 = K - static_cast<double> (L - u + 1);
        double sn = std::sin (step * x0), cs = std::cos (step * x0);
        for (int t = 0; t < taps; ++t)
        {
            const double x = x0 - t;
            const double sincPart = std::fabs (x) < 1e-12 ? 2.0 * fc : sn / (M_PI * x);
            const double r = x / u;
            const double window = std::fabs (r) < 1.0 ? besselI0 (beta * std::sqrt (1.0 - r * r)) / i0Beta : 0.0;
            kernel[static_cast<std::size_t> (t)] = sincPart * window;
            sum += kernel[static_cast<std::size_t> (t)];
            const double nextSn = sn * stepCos - cs * stepSin;   // sin (a − step)
            cs = cs * stepCos + sn * stepSin;
            sn = nextSn;
        }
        kernel[static_cast<std::size_t> (taps)] = sum;
    };

    for (int j = 0; j < n; ++j)
    {
        const double K = (j + 0.5) / ratio - 0.5;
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
                computeKernel (K, L);
                weights = kernel.data();
                if (cache.enabled)
                    cache.store (key, slot, weights);
            }
        }
        else
        {
            computeKernel (K, L);
            weights = kernel.data();
        }
        const std::int64_t first = L - u + 1;
        const std::int64_t from = std::max<std::int64_t> (first, 0), to = std::min<std::int64_t> (L + u, count - 1);
        // Four running sums, so the multiply-adds overlap instead of waiting on one another.
        const float* in = samples + from;
        const double* w = weights + (from - first);
        const auto span = static_cast<int> (to - from + 1);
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
        const double s = (s0 + s1) + (s2 + s3);
        const double sw = weights[taps];
        out[static_cast<std::size_t> (j)] = sw != 0.0 ? static_cast<float> (s / sw) : 0.0f;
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

double impulseOnset (double inRate, double outRate)
{
    const double ratio = outRate / inRate;
    const int pad = impulseLeadPadding (inRate, outRate);
    const double start = std::round (ratio * pad) - impulseResampleLead (inRate, outRate);
    return (pad + 0.5) * ratio - 0.5 - start;
}

std::vector<float> resampleImpulseWhole (const float* samples, int count, double inRate, double outRate)
{
    if (samples == nullptr || count <= 0 || ! (inRate > 0.0) || ! (outRate > 0.0))
        return {};
    const int lead = impulseLeadPadding (inRate, outRate);
    const auto converted = convertPadded (samples, count, inRate, outRate, lead);
    const double ratio = outRate / inRate;
    const int ring = impulseResampleLead (inRate, outRate);
    const auto first = std::max<long> (0, std::lround (ratio * lead) - ring);
    const auto last = std::min<long> (static_cast<long> (converted.size()), std::lround (ratio * (lead + count)) + ring);
    if (first >= last)
        return {};
    return { converted.begin() + first, converted.begin() + last };
}
} // namespace veldra::dsp
