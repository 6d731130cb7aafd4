#pragma once
// The evaluation core of the fast maths: the range reduction and the series of sin, cos and
// exp2, written out so every product and sum is rounded on its own in a fixed order (this
// folder builds with -ffp-contract=off and without fast-math). FastMath.cpp builds its
// functions from these, and the effects' inline copies (EffectMath.h) call the same code, so
// both return the same bits. Pure functions: callable from any thread.
#include <bit>
#include <cstdint>

namespace veldra::dsp::core
{
// Half away from zero: add ±0.5 and truncate towards zero.
inline std::int64_t roundHalfAway (double x) noexcept
{
    return static_cast<std::int64_t> (x >= 0.0 ? x + 0.5 : x - 0.5);
}

// Exact 2^n for −1022 ≤ n ≤ 1023.
inline double powerOfTwo (std::int64_t n) noexcept
{
    return std::bit_cast<double> (static_cast<std::uint64_t> (n + 1023) << 52);
}

// x − n·π/2 with π/2 split in three parts so that n·part is exact for |n| < 2^24 and the
// subtraction loses nothing; r and r².
struct Remainder
{
    std::int64_t n;
    double r, q;
};

inline Remainder reduce (double x) noexcept
{
    const std::int64_t n = roundHalfAway (x * 0.6366197723675814);
    const double nd = static_cast<double> (n);
    const double r = ((x - nd * 1.5707963267341256) - nd * 6.077100506303966e-11) - nd * 2.0222662487959506e-21;
    return { n, r, r * r };
}

inline double sinSeries (double r, double q) noexcept
{
    const double sinPoly =
        -1.0 / 6.0 + q * (1.0 / 120.0 + q * (-1.0 / 5040.0 + q * (1.0 / 362880.0
        + q * (-1.0 / 39916800.0 + q * (1.0 / 6227020800.0 + q * (-1.0 / 1307674368000.0))))));
    return r + (r * q) * sinPoly;
}

inline double cosSeries (double q) noexcept
{
    return 1.0 + q * (-1.0 / 2.0 + q * (1.0 / 24.0 + q * (-1.0 / 720.0 + q * (1.0 / 40320.0
        + q * (-1.0 / 3628800.0 + q * (1.0 / 479001600.0 + q * (-1.0 / 87178291200.0
        + q * (1.0 / 20922789888000.0))))))));
}

// NaN fails every comparison, ±∞ is beyond the limit.
inline bool reducible (double x) noexcept { return x > -16777216.0 && x < 16777216.0; }

// e^r to r^13 for |r| ≤ ln2/2, with r = (x − n)·ln 2.
inline double exp2Series (double x, std::int64_t n) noexcept
{
    const double r = (x - static_cast<double> (n)) * 0.6931471805599453;
    return 1.0 + r * (1.0 + r * (1.0 / 2.0 + r * (1.0 / 6.0 + r * (1.0 / 24.0 + r * (1.0 / 120.0
        + r * (1.0 / 720.0 + r * (1.0 / 5040.0 + r * (1.0 / 40320.0 + r * (1.0 / 362880.0
        + r * (1.0 / 3628800.0 + r * (1.0 / 39916800.0 + r * (1.0 / 479001600.0
        + r * (1.0 / 6227020800.0)))))))))))));
}
} // namespace veldra::dsp::core
