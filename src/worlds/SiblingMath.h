#pragma once
// Small helpers the two sibling scene models share: clamping, wrapping, easing, the slope byte
// of their detail maps and the single-precision unit value of a hash.
#include "WalkerWorld.h"

#include <cmath>
#include <cstdint>

namespace veldra::worlds::sibling
{
inline double clampTo (double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

inline double noNan (double v) { return std::isnan (v) ? 0.0 : v; }

// Non-negative remainder, for cell indices on a repeating grid.
inline int wrapIndex (long long i, long long p) { return (int) (((i % p) + p) % p); }

// The texel of a repeating map of `side` texels at the integer-valued coordinate f, wrapped into
// the tile; a NaN or infinite f names no texel and takes texel 0, as the moon world's tap does
// (the blend weights then carry the NaN, and nothing is read out of the map).
inline int wrapTexel (double f, int side)
{
    return std::isfinite (f) ? (int) std::fmod (std::fmod (f, (double) side) + side, (double) side) : 0;
}

// v wrapped into [0, period), the tile a world repeats over; a NaN or infinite v, which names no
// place, is taken as 0, as the moon world's start on its loop does.
inline double wrapInto (double v, double period)
{
    if (! std::isfinite (v))
        return 0;
    const double w = std::fmod (std::fmod (v, period) + period, period);
    return w < period ? w : 0;
}

// A time step that is not finite is taken as no time at all, so no NaN enters a world's state.
inline double finiteStep (double dt) { return std::isfinite (dt) ? dt : 0; }

// v eases toward target with time constant tau over dt.
inline void ease (double& v, double target, double dt, double tau) { v += (1 - marnock::WalkerWorld::Js::exp (-dt / tau)) * (target - v); }

// A slope of a detail map as a byte: 128 flat, 1 ... 255, never 0.
inline std::uint8_t slopeByte (double g)
{
    if (g > 127)
        return 255;
    return (std::uint8_t) (int) ((g < -127 ? -127 : g) + 128);
}

// A 32-bit hash as a value in [0, 1], rounded to single precision (exactly 1 for the 128 largest).
inline double unitOf (std::uint32_t h) { return (double) (float) ((double) h * 2.3283064365386963e-10); }
// The draw of attribute `key` for item n of a fixed list (jellies, branches, tentacles).
inline double drawFor (std::uint32_t n, std::uint32_t key) { return unitOf (marnock::WalkerWorld::ih ((n + 1) * 0x9E3779B1u ^ key)); }

// (3 - 2t) t², the smooth step of t in [0, 1].
inline double ease01 (double t) { return (3 - 2 * t) * t * t; }

inline double smoothstep (double e0, double e1, double s)
{
    const double t = clampTo ((s - e0) / (e1 - e0), 0, 1);
    return t * t * (3 - 2 * t);
}
} // namespace veldra::worlds::sibling
