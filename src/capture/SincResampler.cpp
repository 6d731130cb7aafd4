#include "capture/SincResampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kestrune::nam::detail
{
namespace
{
constexpr double kaiserBeta = 8.6;

// Modified Bessel function of the first kind, order 0, by its power series.
double besselI0 (double z)
{
    const double u = (z * 0.5) * (z * 0.5);
    double sum = 1.0, term = 1.0;
    for (int k = 1; k <= 63; ++k)
    {
        term *= u / (double (k) * double (k));
        sum += term;
        if (term < 1e-18 * sum)
            break;
    }
    return sum;
}

bool finitePositive (double r) { return std::isfinite (r) && r > 0.0; }

// One output's step: the fraction takes the step and hands its whole samples to the index.
inline void advance (long long& index, double& fraction, double step) noexcept
{
    fraction += step;
    const double whole = std::floor (fraction);
    index += static_cast<long long> (whole);
    fraction -= whole;
}

// The output loop of a non-bypassed resampler: each sample is the table row at the fractional
// position, interpolated linearly towards the next row, dotted with the 64 samples around the
// read position, the products summed one after another in tap order in single precision.
// Eight outputs are made together: their products are formed as vectors, and the eight serial
// sums advance side by side, so each output keeps its tap-order sum while the additions of one
// output no longer wait on each other. The wide clone does the same arithmetic lane
// for lane, so both clones give identical results.
#if defined(__SANITIZE_THREAD__)
// The clone resolver runs while the program is relocated, before the thread sanitizer's runtime
// exists; sanitized builds keep the baseline code only.
#define QUEN_WIDE_CLONES
#else
#define QUEN_WIDE_CLONES __attribute__ ((target_clones ("avx2", "default")))
#endif
QUEN_WIDE_CLONES
int produce (const float* table, const float* delta, const float* data, int fill, long long& index, double& fraction,
             double step, float* out, int n)
{
    constexpr int taps = SincResampler::taps, phases = SincResampler::phases, group = 8;
    alignas (32) float products[group][taps] = {};
    int written = 0;
    long long i = index;
    double frac = fraction;
    while (written < n)
    {
        int count = 0;
        for (; count < group && written + count < n; ++count)
        {
            if (i >= fill - 32 || i < 31)
                break;
            const double f = frac * phases;
            const int r = std::clamp (int (f), 0, phases - 1);
            const float alpha = float (f - r);
            const float* base = table + std::size_t (r) * taps;
            const float* slope = delta + std::size_t (r) * taps;
            const float* x = data + (i - 31);
            for (int k = 0; k < taps; ++k)
                products[count][k] = (base[k] + alpha * slope[k]) * x[k];
            advance (i, frac, step);
        }
        if (count == 0)
            break;
        float acc[group] = {};
        for (int k = 0; k < taps; ++k)
            for (int l = 0; l < group; ++l)
                acc[l] += products[l][k];
        std::copy (acc, acc + count, out + written);
        written += count;
    }
    index = i;
    fraction = frac;
    return written;
}
} // namespace

void SincResampler::configure (int capacity, double from, double to, const SincResampler* tableOf, double delay)
{
    start = 64.0 - (delay >= 32.0 && delay <= 33.0 ? delay : 32.0);
    if (! finitePositive (from) || ! finitePositive (to))
        from = to = 1.0;
    step = from / to;
    if (! std::isfinite (step) || step < 1e-6 || step <= 0.0 || step > 1.0e6)
        step = 1.0;
    bypass = (from - to == 0.0);
    ready = false;
    fill = 0;
    restart();

    const long long room = std::min<long long> (std::max (capacity, 0), 2147483575LL) + slack;
    buffer.assign (std::size_t (room), 0.0f);

    if (bypass)
    {
        table.reset();
        fc = 0.0;
    }
    else if (tableOf != nullptr && tableOf->table && tableOf->fromRate == from && tableOf->toRate == to)
    {
        table = tableOf->table;
        fc = tableOf->fc;
    }
    else
        buildTable (from, to);
    fromRate = from;
    toRate = to;

    fill = history;
    ready = true;
}

void SincResampler::buildTable (double from, double to)
{
    constexpr double pi = 3.14159265358979323846;
    // Cutoff at 0.99 of the lower Nyquist frequency, as a fraction of the input Nyquist.
    fc = 0.99 * std::min (to / from, 1.0);
    const double i0Beta = besselI0 (kaiserBeta);

    const std::size_t rows = std::size_t (phases + 1) * taps;
    auto built = std::make_shared<std::vector<float>> (rows + std::size_t (phases) * taps, 0.0f);
    float* coefficients = built->data();
    double row[taps];
    for (int r = 0; r <= phases; ++r)
    {
        const double phi = double (r) / phases;
        double sum = 0.0;
        for (int k = 0; k < taps; ++k)
        {
            const double t = double (k - 31) - phi;
            const double sinc = std::fabs (t) < 1e-12 ? fc : std::sin (pi * fc * t) * fc / (pi * fc * t);
            const double x = t / 32.0;
            const double window = std::fabs (x) >= 1.0 ? 0.0 : besselI0 (kaiserBeta * std::sqrt (1.0 - x * x)) / i0Beta;
            row[k] = sinc * window;
            sum += row[k];
        }
        const double norm = sum == 0.0 ? 1.0 : sum;   // every row passes DC at unity
        for (int k = 0; k < taps; ++k)
            coefficients[std::size_t (r) * taps + std::size_t (k)] = float (row[k] / norm);
    }
    for (std::size_t i = 0; i < std::size_t (phases) * taps; ++i)
        coefficients[rows + i] = coefficients[i + taps] - coefficients[i];
    table = std::move (built);
}

void SincResampler::push (const float* samples, int n) noexcept
{
    if (n <= 0 || buffer.empty())
        return;
    const int size = int (buffer.size());
    if (n > size)
    {
        // Larger than the whole buffer: only the newest samples can be kept.
        fill = 0;
        index = 31;
        fraction = 0.0;
        samples += n - size;
        n = size;
    }
    else if (size - fill < n)
    {
        const int k = std::min (n + fill - size, fill);
        std::memmove (buffer.data(), buffer.data() + k, std::size_t (fill - k) * sizeof (float));
        fill -= k;
        index -= k;
        if (index < 31)
        {
            index = 31;
            fraction = 0.0;
        }
    }
    std::memcpy (buffer.data() + fill, samples, std::size_t (n) * sizeof (float));
    fill += n;
}

int SincResampler::process (float* out, int n) noexcept
{
    if (! ready || n <= 0)
        return 0;
    int written = 0;
    if (bypass)
    {
        const float* data = buffer.data();
        while (written < n)
        {
            if (index >= fill - 32 || index < 31)
                break;
            out[written++] = data[index];
            advance (index, fraction, step);
        }
    }
    else
        written = produce (table->data(), table->data() + std::size_t (phases + 1) * taps, buffer.data(), fill, index, fraction, step,
                           out, n);

    long long s = index - 31;
    s = std::min<long long> (s, fill);
    if (s > 0)
    {
        std::memmove (buffer.data(), buffer.data() + s, std::size_t (fill - s) * sizeof (float));
        fill -= int (s);
        index -= s;
    }
    return written;
}

void SincResampler::reset() noexcept
{
    if (! ready || buffer.size() < std::size_t (history))
        return;
    fill = history;
    std::fill (buffer.begin(), buffer.begin() + history, 0.0f);
    restart();
}

void SincResampler::restart() noexcept
{
    const double whole = std::floor (start);
    index = static_cast<long long> (whole);
    fraction = start - whole;
}
} // namespace kestrune::nam::detail
