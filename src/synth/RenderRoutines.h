#pragma once
// The numerical routines of the cabinet renderer: its own radix-2 complex FFT, the real-cepstrum
// minimum phase, the integer hash and xorshift generator with their seeding, the image sources
// of the rectangular room and the spectra of the room's diffuse tail and of a decaying noise
// tail. Every constant, order and seed here reaches the impulse response bit for bit, so the
// same description sounds the same on every machine. Pure functions, any thread.
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <vector>

#include "synth/CabDescription.h"

namespace cabir::synth
{
using Complex = std::complex<double>;
using Spectrum = std::vector<Complex>;

// e^(-j a) = cos a - j sin a, written out in plain double arithmetic, so the same bits on every
// machine (the C library picks its sine by the processor it finds, and spends most of its time
// saving and restoring the rounding mode): a reduced by pi/2 with a two-part pi/2 (n times the
// first part is exact for |a| below 2^19 pi/2, and the reduced angle keeps its rounding error as a
// tail), then the minimax sine and cosine polynomials on [-pi/4, pi/4], within an ulp or so. An
// angle beyond 2^19 pi/2 (about 8e5), or not finite, takes the library's sine and cosine.
namespace detail
{
constexpr double phasorLimit = 823549.6;   // 2^19 pi/2, rounded down

// The reduction and polynomials without a branch or a conversion to integer, so a loop of them
// runs on vectors; meaningless beyond phasorLimit.
[[gnu::always_inline]] inline void phasorCore (double a, double& re, double& im)
{
    constexpr double invHalfPi = 6.36619772367581382433e-01;
    constexpr double halfPi1 = 1.57079632673412561417e+00;       // the first 33 bits of pi/2
    constexpr double halfPi1Tail = 6.07710050650619224932e-11;   // pi/2 - halfPi1
    constexpr double shifter = 0x1.8p52;                        // adding it rounds to an integer
    const double n = (a * invHalfPi + shifter) - shifter;
    const double t = a - n * halfPi1;                           // exact
    const double w = n * halfPi1Tail;
    const double x = t - w, y = (t - x) - w;                    // the reduced angle and its tail
    const double z = x * x, zz = z * z;
    const double rs = 8.33333333332248946124e-03 + z * (-1.98412698298579493134e-04 + z * 2.75573137070700676789e-06)
                      + z * zz * (-2.50507602534068634195e-08 + z * 1.58969099521155010221e-10);
    const double v = z * x;
    const double sine = x - ((z * (0.5 * y - v * rs) - y) - v * -1.66666666666666324348e-01);
    const double rc = z * (4.16666666666666019037e-02 + z * (-1.38888888888741095749e-03 + z * 2.48015872894767294178e-05))
                      + zz * zz * (-2.75573143513906633035e-07 + z * (2.08757232129817482790e-09 + z * -1.13596475577881948265e-11));
    const double hz = 0.5 * z, h = 1.0 - hz;
    const double cosine = h + (((1.0 - h) - hz) + (z * rc - x * y));
    // The quarter turn n mod 4, as -2 … 2: cos a, -sin a are (c, -s), (-s, -c), (-c, s), (s, c).
    // The choices are products with 0 and ±1 (exact), so there is nothing to branch on. (3 and 12
    // times the doubles nearest a third and a twelfth round to 1 exactly: no division needed.)
    const double q = n - 4.0 * ((0.25 * n + shifter) - shifter);
    const double q2 = q * q, odd = q2 * (4.0 - q2) * (1.0 / 3.0);   // 1 for ±1, else 0
    const double half = q2 * (q2 - 1.0) * (1.0 / 12.0);              // 1 for ±2, else 0
    const double up = 0.5 * (q + q2) * (1.0 - half);         // 1 for 1, else 0
    re = (odd * sine + (1.0 - odd) * cosine) * (1.0 - 2.0 * (up + half));
    im = (odd * cosine + (1.0 - odd) * sine) * (1.0 - 2.0 * (1.0 - odd - half + up));
}
} // namespace detail

inline Complex unitPhasor (double a)
{
    if (! (std::abs (a) < detail::phasorLimit))
        return { std::cos (a), -std::sin (a) };
    double re, im;
    detail::phasorCore (a, re, im);
    return { re, im };
}

// out[i] = unitPhasor (omega * delays[i]), the same bits, many at once.
inline void unitPhasors (double omega, const double* delays, std::size_t count, Complex* out)
{
    auto* values = reinterpret_cast<double*> (out);   // a complex is its two parts in order
    for (std::size_t i = 0; i < count; ++i)
        detail::phasorCore (omega * delays[i], values[2 * i], values[2 * i + 1]);
    for (std::size_t i = 0; i < count; ++i)
        if (const double a = omega * delays[i]; ! (std::abs (a) < detail::phasorLimit))
            out[i] = { std::cos (a), -std::sin (a) };
}

// 10^y written out in plain double arithmetic, like the phasor and for the same reasons: y ln 10
// carried as an exact head (y split in halves, each times a 27-bit head of ln 10) and a tail,
// less the nearest whole number of ln 2 (a two-part ln 2), then the classic rational form of e^x
// on [-ln 2 / 2, ln 2 / 2], within an ulp, and the power of two put straight into the exponent.
// For |y| up to 300; beyond that, or not finite, the library's pow.
namespace detail
{
constexpr double tenToLimit = 300.0;

// Without a branch or a conversion to integer, so a loop of them runs on vectors; meaningless
// beyond tenToLimit.
[[gnu::always_inline]] inline double tenToCore (double y)
{
    constexpr double ln10Head = 0x1.26bb1b8p+1, ln10Tail = 0x1.daaa8ac16ea57p-26;   // ln 10 = head + tail
    constexpr double ln2Head = 6.93147180369123816490e-01, ln2Tail = 1.90821492927058770002e-10;
    constexpr double invLn2 = 1.44269504088896338700e+00, shifter = 0x1.8p52;
    const double split = y * 134217729.0;   // 2^27 + 1: y = yh + yl, 26 bits each
    const double yh = split - (split - y), yl = y - yh;
    const double a1 = yh * ln10Head, a2 = yl * ln10Head, a3 = y * ln10Tail;   // a1, a2 exact
    const double k = ((a1 + a2) * invLn2 + shifter) - shifter;
    const double d = a1 - k * ln2Head;                                       // exact
    const double hi = d + a2, back = hi - d;
    const double e = (d - (hi - back)) + (a2 - back);                        // d + a2 = hi + e
    const double lo = (k * ln2Tail - a3) - e;                                // y ln 10 - k ln 2 = hi - lo
    const double x = hi - lo, t = x * x;
    const double c = x - t * (1.66666666666666019037e-01 + t * (-2.77777777770155933842e-03 + t * (6.61375632143793436117e-05
                                 + t * (-1.65339022054652515390e-06 + t * 4.13813679705723846039e-08))));
    const double m = 1.0 - ((lo - (x * c) / (2.0 - c)) - hi);                 // e^(hi - lo)
    // 2^k: k sits in the low bits of k + shifter; moved into the exponent field.
    std::uint64_t bits;
    const double kShifted = k + shifter;
    std::memcpy (&bits, &kShifted, sizeof bits);
    const std::uint64_t scaleBits = (bits - 0x4338000000000000ull + 1023u) << 52;
    double scale;
    std::memcpy (&scale, &scaleBits, sizeof scale);
    return m * scale;
}
} // namespace detail

inline double tenTo (double y) { return std::abs (y) <= detail::tenToLimit ? detail::tenToCore (y) : std::pow (10.0, y); }

// values[i] = tenTo (values[i]), the same bits, many at once.
inline void tensTo (double* values, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
    {
        const double y = values[i];
        const double v = detail::tenToCore (y);
        values[i] = std::abs (y) <= detail::tenToLimit ? v : std::pow (10.0, y);
    }
}

// In place, length a power of two; forward kernel e^(-2 pi i k t / N), inverse e^(+...), no scaling.
void fftInPlace (Spectrum& values, bool inverse);
// From n/2 + 1 magnitudes (bins 0 .. n/2) the n-value minimum-phase spectrum.
Spectrum minimumPhase (const std::vector<double>& magnitude, std::size_t n);

std::uint32_t hash32 (std::uint32_t x);   // the lowbias32 mixer

struct XorShift32
{
    std::uint32_t state = 0;
    std::uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    double draw() { return next() * 0x1p-31 - 1.0; }   // in [-1, 1)
};

// The low 32 bits of nearest(v * 1000 + 1000000): one parameter value as a seed word.
std::uint32_t paramWord (double v);
// FNV-1a over whole 32-bit words.
std::uint32_t fnvWords (std::initializer_list<std::uint32_t> words);

struct ImageSource
{
    double x = 0.0, y = 0.0, z = 0.0;
    double gain = 1.0;          // the image's facing: flipped by each mirroring in a wall parallel to the baffle
    std::int32_t order = 0;     // reflections off walls and ceiling, the floor not counted
    std::int32_t floorHits = 0;
};

struct RoomWalls
{
    double xLow = 0.0, xHigh = 0.0, yLow = 0.0, yHigh = 0.0, zLow = 0.0, zHigh = 0.0;
};

// The 23 first- and second-order images of a point source, the lone floor image left out.
std::vector<ImageSource> imageSources (const RoomWalls& walls, double x, double y, double z, double gain);

struct RoomTailInput
{
    double volume = 0.0, surface = 0.0;   // m^3, m^2
    const Cab* cab = nullptr;
    double distance = 0.0;                // microphone to the first driver's cone apex, m
    double onset = 0.0, full = 0.0;       // s
    std::size_t n = 0;
    const std::vector<double>* noise = nullptr;
    std::size_t count = 0;                // noise samples used for the energy
    std::size_t limit = 0;                // samples stored
};

Spectrum roomTailSpectrum (const RoomTailInput& input, double absorption);
Spectrum noiseTailSpectrum (const Cab& cab, std::size_t n, std::uint32_t seed, double decayMs);

// nearest(x): halves away from zero.
inline long long nearest (double x) { return std::llround (x); }
} // namespace cabir::synth
