#pragma once
// The walker sibling scene. For now only its deterministic maths, which every scene model calls
// instead of the platform's library wherever a result shapes the world, so that the same inputs
// give the same world, bit for bit, on every machine and build.

namespace veldra::marnock
{
class WalkerWorld
{
public:
    // Pure functions on binary64, each operation rounded by itself in a fixed order. sin, cos,
    // exp, atan2 and acos are the classic freely distributable double-precision routines; sin
    // and cos reduce arguments up to about 1.647e6 themselves and hand larger ones to the
    // platform. No state, no allocation, safe from any thread.
    struct Js
    {
        static double sin (double x);
        static double cos (double x);
        static double exp (double x);
        static double atan2 (double y, double x);
        static double acos (double x);
        static double hypot (double a, double b);
        static double hypot (double a, double b, double c);
        // Nearest integer, halves toward +inf (2.5 -> 3, -2.5 -> -2); the sign of zero follows x.
        static double round (double x);
    };
};
} // namespace veldra::marnock
