/*
 * Works out spectra for the renderer in double precision. The minimum phase and both tails build
 * their values in a buffer and pass it through the in-place transform, which never scales, so each
 * caller handles the scaling itself. The noise tail draws its generator's starting state from the
 * hashed cabinet dimensions, so equal descriptions give equal noise. The image sources are plain
 * geometry and use no transform.
 */
#include "synth/RenderRoutines.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace cabir::synth
{
void fftInPlace (Spectrum& x, bool inverse)
{
    const std::size_t n = x.size();
    if (n < 2)
        return;
    // Puts the values in bit-reversed order, with j counting by carrying from the top bit down:
    // for n = 8, i = 1, 2, 3 meet j = 4, 2, 6. Swapping only when i < j keeps a pair from being
    // swapped back.
    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        std::size_t b = n >> 1;
        while ((j & b) != 0)
        {
            j &= ~b;
            b >>= 1;
        }
        j |= b;
        if (i < j)
            std::swap (x[i], x[j]);
    }
    // Sized for the last stage; earlier stages fill and read only the first m / 2 entries.
    std::vector<Complex> twiddles (n / 2);
    for (std::size_t m = 2; m <= n; m <<= 1)
    {
        const double angle = 2.0 * std::numbers::pi / static_cast<double> (m);
        // The twiddle advances by repeated multiplication: its rounding is part of the result.
        // Every block of the stage walks the same sequence, so it is worked out once per stage.
        const Complex wm (std::cos (angle), inverse ? std::sin (angle) : -std::sin (angle));
        const std::size_t half = m / 2;
        Complex w (1.0, 0.0);
        for (std::size_t q = 0; q < half; ++q)
        {
            twiddles[q] = w;
            w = w * wm;
        }
        for (std::size_t s = 0; s < n; s += m)
        {
            Complex* low = x.data() + s;
            Complex* high = low + half;
            for (std::size_t q = 0; q < half; ++q)
            {
                // The textbook product: the library's differs only where both its parts are NaN.
                const double wr = twiddles[q].real(), wi = twiddles[q].imag(), hr = high[q].real(), hi = high[q].imag();
                const Complex t (wr * hr - wi * hi, wr * hi + wi * hr);
                const Complex u = low[q];
                low[q] = u + t;
                high[q] = u - t;
            }
        }
    }
}

Spectrum minimumPhase (const std::vector<double>& mag, std::size_t n)
{
    Spectrum c (n);
    // The log magnitude is even: the upper half is the lower one's values again.
    for (std::size_t k = 0; k < n; ++k)
    {
        if (k > n / 2)
        {
            c[k] = c[n - k];
            continue;
        }
        // Missing bins count as zero, and the floor of 1e-9 (-180 dB) keeps the logarithm finite.
        const double m = k < mag.size() ? mag[k] : 0.0;
        c[k] = Complex (std::log (std::max (m, 1e-9)), 0.0);
    }
    fftInPlace (c, true);
    for (auto& v : c)
        v /= static_cast<double> (n);
    // Folds the cepstrum onto its first half, which gives the log spectrum its minimum phase. For
    // n = 8, entries 1 to 3 are doubled and 5 to 7 cleared, while 0 and 4 stay, being their own
    // mirrors.
    if (n >= 4)
        for (std::size_t k = 1; k < n / 2; ++k)
        {
            c[k] *= 2.0;
            c[n - k] = 0.0;
        }
    fftInPlace (c, false);
    // The real part is the log magnitude and the imaginary part the phase in radians.
    for (auto& v : c)
        v = std::exp (v.real()) * Complex (std::cos (v.imag()), std::sin (v.imag()));
    return c;
}

std::uint32_t hash32 (std::uint32_t x)
{
    // Each step can be undone, so different inputs never share a result; 0 maps to 0.
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

std::uint32_t paramWord (double v)
{
    // Keeps steps of 0.001: 0.5 becomes 1000500. The offset keeps values down to -1000 from going
    // negative.
    return static_cast<std::uint32_t> (static_cast<std::uint64_t> (nearest (v * 1000.0 + 1000000.0)));
}

std::uint32_t fnvWords (std::initializer_list<std::uint32_t> words)
{
    std::uint32_t h = 2166136261u;
    for (auto w : words)
        h = (h ^ w) * 16777619u;
    return h;
}

std::vector<ImageSource> imageSources (const RoomWalls& walls, double x, double y, double z, double gain)
{
    struct Candidate
    {
        double p;
        int low, high;
    };
    auto axis = [] (double p, double lo, double hi) {
        // The source itself, its mirror in each wall, and two images that met both walls. With
        // walls at 0 and 4 and p = 1 these lie at 1, -1, 7, 9 and -7.
        return std::array<Candidate, 5> { { { p, 0, 0 },
                                            { 2.0 * lo - p, 1, 0 },
                                            { 2.0 * hi - p, 0, 1 },
                                            { p + 2.0 * (hi - lo), 1, 1 },
                                            { p - 2.0 * (hi - lo), 1, 1 } } };
    };
    const auto cx = axis (x, walls.xLow, walls.xHigh);
    const auto cy = axis (y, walls.yLow, walls.yHigh);
    const auto cz = axis (z, walls.zLow, walls.zHigh);
    std::vector<ImageSource> images;
    images.reserve (23);
    for (const auto& a : cx)
        for (const auto& b : cy)
            for (const auto& c : cz)
            {
                const int total = a.low + a.high + b.low + b.high + c.low + c.high;
                // Leaves out the source and anything beyond two reflections. That is 6 of first
                // order, less the floor one, plus 18 of second order: 23.
                if (total < 1 || total > 2)
                    continue;
                if (total == 1 && b.low == 1)
                    continue;   // the lone floor image belongs to the per-bin model
                // Two mirrorings along z cancel, so only an odd number flips the sign.
                const bool flipped = (c.low + c.high) % 2 == 1;
                images.push_back ({ a.p, b.p, c.p, flipped ? -gain : gain, total - b.low, b.low });
            }
    return images;
}

Spectrum roomTailSpectrum (const RoomTailInput& in, double absorption)
{
    // The clamp keeps the decay time finite and 1 - alpha above zero. A volume of 50, a surface of
    // 85 and alpha 0.2 give about 0.47 s.
    const double alpha = std::clamp (absorption, 0.01, 0.99);
    const double rt = 0.161 * in.volume / (in.surface * alpha);
    const double onsetGain = std::exp (-6.9 * (in.onset + in.full) / rt);
    const double fs = in.cab->sampleRate;
    Spectrum out (in.n);
    double sum = 0.0;
    for (std::size_t i = 0; i < in.count; ++i)
    {
        const double t = static_cast<double> (i) / fs;
        // Rises from 0 at onset to 1 at full, so full must lie above onset.
        const double ramp = std::clamp ((t - in.onset) / (in.full - in.onset), 0.0, 1.0);
        const double e = std::exp (-6.91 * t / rt) * ramp * (*in.noise)[i];
        // The energy is summed over all count samples even when fewer are stored, so a short
        // buffer does not raise the tail's level. limit must not exceed n, and the noise must hold
        // count samples.
        if (i < in.limit)
            out[i] = Complex (e, 0.0);
        sum += e * e;
    }
    const double scale = sum > 0.0 ? std::sqrt (in.cab->roomTail * 8.0 * std::numbers::pi * in.distance * in.distance * onsetGain
                                                * (1.0 - alpha) / (in.surface * alpha) / sum)
                                   : 0.0;
    for (auto& v : out)
        v *= scale;
    fftInPlace (out, false);
    return out;
}

Spectrum noiseTailSpectrum (const Cab& cab, std::size_t n, std::uint32_t seed, double decayMs)
{
    XorShift32 gen { fnvWords ({ paramWord (cab.baffleWidthM), paramWord (cab.baffleHeightM), paramWord (cab.baffleDepthM),
                                 paramWord (static_cast<double> (cab.drivers.size())) })
                     ^ seed };
    Spectrum out (n);
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i)
    {
        const double t = static_cast<double> (i) * 1000.0 / cab.sampleRate;
        // Silent for the first millisecond, half way at 3.5 ms and full from 6 ms. The generator
        // still advances during the silence, so each sample's draw depends only on its index and
        // the seed.
        const double ramp = std::clamp ((t - 1.0) / 5.0, 0.0, 1.0);
        const double v = std::exp (-t / decayMs) * (gen.next() * 0x1p-31 - 1.0) * ramp;
        out[i] = Complex (v, 0.0);
        sum += v * v;
    }
    // A tail of no energy (a zero decay, or no samples) stays silent rather than dividing by zero.
    const double root = std::sqrt (sum);
    // Scales the tail to unit energy. The comparison also fails for NaN, which a zero decay
    // produces as 0 / 0 at the first sample.
    for (auto& v : out)
        v = sum > 0.0 ? Complex (v.real() / root, 0.0) : Complex();
    fftInPlace (out, false);
    return out;
}
} // namespace cabir::synth
