#pragma once
// Conversions and easing curves shared by the world's makers and queries.
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace veldra::quen::world
{
// A double to a 32-bit word: truncated, wrapped modulo 2^32 (u32 (-1) = 4294967295); NaN and
// the infinities give 0.
inline std::uint32_t u32 (double v)
{
    if (! std::isfinite (v))
        return 0;
    // Below 2^63 the conversion truncates and the 64-bit word wraps exactly as the reduction does.
    if (std::fabs (v) < 9223372036854775808.0)
        return std::uint32_t (std::uint64_t (std::int64_t (v)));
    double t = std::fmod (std::trunc (v), 4294967296.0);
    if (t < 0)
        t += 4294967296.0;
    return std::uint32_t (std::uint64_t (t));
}

inline std::uint8_t byteOf (double v) { return std::uint8_t (u32 (v) & 255u); }

// min (max (t, 0), 1), with NaN passing through.
inline double clamp01 (double t) { return std::min (std::max (t, 0.0), 1.0); }

// The smooth step c^2 (3 - 2c) of the clamped t.
inline double smooth (double t)
{
    const double c = clamp01 (t);
    return c * c * (3.0 - 2.0 * c);
}
} // namespace veldra::quen::world
