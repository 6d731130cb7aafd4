#pragma once
// Written-out log2, exp2, sin and tan in double precision. Every product and sum is rounded on
// its own in a fixed order (this folder builds with -ffp-contract=off and without fast-math), so
// the coefficients that modules derive from these functions are identical on every machine and
// every build. Pure functions: callable from any thread.

namespace veldra::dsp
{
// Base-2 logarithm. NaN → the same NaN; x < 0 → NaN; ±0 → −∞; +∞ → +∞. Subnormals are exact
// in the exponent (fastLog2 (2^−1074) = −1074). Within about 4e−15 of the true value.
double fastLog2 (double x) noexcept;

// 2^x. NaN → NaN; x ≥ 1024 → +∞ (just below 1024 the finite power, up to about 1.8e308);
// x ≤ −1075 → +0; reaches the subnormals down to 2^−1074.
// Within about 2.2e−16 relative.
double fastExp2 (double x) noexcept;

// Sine and tangent of x radians. |x| ≥ 2^24, NaN or ±∞ → NaN. Near an odd multiple of π/2
// fastTan returns a large finite value. fastSin is within about 1e−16 for |x| ≤ 1000.
double fastSin (double x) noexcept;
double fastTan (double x) noexcept;
} // namespace veldra::dsp
