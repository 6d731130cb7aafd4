// The deterministic maths: the edge cases bit for bit, and every routine within one unit in the
// last place of a long-double reference over wide sweeps.
#include "worlds/WalkerWorld.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>

using Js = veldra::marnock::WalkerWorld::Js;

namespace
{
constexpr double inf = std::numeric_limits<double>::infinity();
const double qnan = std::numeric_limits<double>::quiet_NaN();

// Comparing bits separates +0 from -0, which == treats as equal.
std::uint64_t bits (double v) { return std::bit_cast<std::uint64_t> (v); }
double fromBits (std::uint64_t b) { return std::bit_cast<double> (b); }

// Distance of got from the reference in units of the last place of the rounded reference.
double ulpsOff (double got, long double ref)
{
    // The unit is the gap from the rounded reference up to the next double: for a reference of 1
    // it is 2^-52, so a result of 1 + 2^-52 is one unit off. The reference must round to a finite
    // double below the largest one, or the gap itself is no longer finite.
    const double r = std::fabs (double (ref));
    const double ulp = std::nextafter (r, inf) - r;
    return double (std::fabs ((long double) got - ref) / ulp);
}

struct Edge
{
    const char* what;
    double got;
    double want; // compared bit for bit; any NaN matches any NaN
};

// NaN gets its own branch because its sign and payload bits may differ between two equally valid
// NaNs. The checks are EXPECTs, so one wrong row does not hide those after it.
void expectEdges (std::initializer_list<Edge> edges)
{
    for (const Edge& e : edges)
    {
        if (std::isnan (e.want))
            EXPECT_TRUE (std::isnan (e.got)) << e.what << " = " << e.got;
        else
            EXPECT_EQ (bits (e.got), bits (e.want)) << e.what << " = " << e.got << ", want " << e.want;
    }
}
} // namespace

TEST (Js, SineAndCosineEdges)
{
    // The double nearest pi falls short of pi by about 1.22e-16, and near pi the sine equals that
    // shortfall, so sin(pi) must not be 0; cos(pi/2) is half of it for the same reason. For tiny
    // arguments the next series term is lost in rounding: cos(1e-9) is 1 - 5e-19, which rounds to
    // 1.
    expectEdges ({
        { "sin(+0)", Js::sin (0.0), 0.0 },
        { "sin(-0)", Js::sin (-0.0), -0.0 },
        { "cos(-0)", Js::cos (-0.0), 1.0 },
        { "sin(1e-300)", Js::sin (1e-300), 1e-300 },
        { "cos(1e-9)", Js::cos (1e-9), 1.0 },
        { "sin(inf)", Js::sin (inf), qnan },
        { "sin(-inf)", Js::sin (-inf), qnan },
        { "cos(inf)", Js::cos (inf), qnan },
        { "cos(nan)", Js::cos (qnan), qnan },
        { "sin(pi/2)", Js::sin (1.5707963267948966), 1.0 },
        { "sin(-pi/2)", Js::sin (-1.5707963267948966), -1.0 },
        { "sin(pi)", Js::sin (3.141592653589793), 1.2246467991473532e-16 },
        { "cos(pi)", Js::cos (3.141592653589793), -1.0 },
        { "cos(pi/2)", Js::cos (1.5707963267948966), 6.123233995736766e-17 },
    });
    // Past the reduction limit the platform answers.
    EXPECT_EQ (bits (Js::sin (1e7)), bits (std::sin (1e7)));
    // The negative argument shows that the limit goes by magnitude. The sweeps further down stay
    // within ±1.6e6, clear of both arguments used here.
    EXPECT_EQ (bits (Js::cos (-3e6)), bits (std::cos (-3e6)));
}

TEST (Js, ExponentialEdges)
{
    // The ends of the range are pinned from both sides. 709.78 is still finite and 709.79
    // overflows. In units of the smallest subnormal, 2^-1074, exp(-745) is about 0.57 and rounds
    // up to one unit, while exp(-746) is about 0.21 and rounds to 0.
    expectEdges ({
        { "exp(1)", Js::exp (1.0), fromBits (0x4005BF0A8B145769) },
        { "exp(0)", Js::exp (0.0), 1.0 },
        { "exp(-0)", Js::exp (-0.0), 1.0 },
        { "exp(1e-30)", Js::exp (1e-30), 1.0 },
        { "exp(-inf)", Js::exp (-inf), 0.0 },
        { "exp(inf)", Js::exp (inf), inf },
        { "exp(nan)", Js::exp (qnan), qnan },
        { "exp(709.79)", Js::exp (709.79), inf },
        { "exp(-746)", Js::exp (-746.0), 0.0 },
        { "exp(709.78)", Js::exp (709.78), std::exp (709.78) },
        { "exp(-745)", Js::exp (-745.0), 4.9406564584124654e-324 },
        { "exp(-1)", Js::exp (-1.0), 0.36787944117144233 },
    });
}

TEST (Js, ArcTangentQuadrantsAndEdges)
{
    const double pi = 3.141592653589793;
    // The sign of a zero counts: x = -0 lies on the negative side, so y = ±0 gives ±pi there but
    // ±0 at x = +0. The 1e300 rows have quotients outside the double range: 1e600 overflows and
    // must still give pi/2, 1e-600 underflows and must still give pi.
    expectEdges ({
        { "atan2(+0,-0)", Js::atan2 (0.0, -0.0), pi },
        { "atan2(-0,-0)", Js::atan2 (-0.0, -0.0), -pi },
        { "atan2(+0,+0)", Js::atan2 (0.0, 0.0), 0.0 },
        { "atan2(-0,+0)", Js::atan2 (-0.0, 0.0), -0.0 },
        { "atan2(-0,-1)", Js::atan2 (-0.0, -1.0), -pi },
        { "atan2(1,0)", Js::atan2 (1.0, 0.0), 1.5707963267948966 },
        { "atan2(-1,-0)", Js::atan2 (-1.0, -0.0), -1.5707963267948966 },
        { "atan2(+inf,-inf)", Js::atan2 (inf, -inf), 2.356194490192345 },
        { "atan2(-inf,+inf)", Js::atan2 (-inf, inf), -0.7853981633974483 },
        { "atan2(1,+inf)", Js::atan2 (1.0, inf), 0.0 },
        { "atan2(-1,+inf)", Js::atan2 (-1.0, inf), -0.0 },
        { "atan2(1,-inf)", Js::atan2 (1.0, -inf), pi },
        { "atan2(-inf,5)", Js::atan2 (-inf, 5.0), -1.5707963267948966 },
        { "atan2(nan,1)", Js::atan2 (qnan, 1.0), qnan },
        { "atan2(1,nan)", Js::atan2 (1.0, qnan), qnan },
        { "atan2(1,1)", Js::atan2 (1.0, 1.0), 0.7853981633974483 },
        { "atan2(1e300,1e-300)", Js::atan2 (1e300, 1e-300), 1.5707963267948966 },
        { "atan2(1e-300,-1e300)", Js::atan2 (1e-300, -1e300), pi },
        { "atan2(1e-10,1)", Js::atan2 (1e-10, 1.0), 1e-10 },
    });
}

TEST (Js, ArcCosineEdges)
{
    // 1.0000000000000002 is the next double after 1, so the domain has to end exactly at 1,
    // without clamping. For 1e-20 the true result differs from pi/2 by far less than half a unit.
    expectEdges ({
        { "acos(1)", Js::acos (1.0), 0.0 },
        { "acos(-1)", Js::acos (-1.0), 3.141592653589793 },
        { "acos(1.0000000000000002)", Js::acos (1.0000000000000002), qnan },
        { "acos(-1.5)", Js::acos (-1.5), qnan },
        { "acos(nan)", Js::acos (qnan), qnan },
        { "acos(1e-20)", Js::acos (1e-20), 1.5707963267948966 },
        { "acos(0)", Js::acos (0.0), 1.5707963267948966 },
        { "acos(0.5)", Js::acos (0.5), 1.0471975511965979 },
    });
}

TEST (Js, HypotenuseAndRoundingEdges)
{
    // An infinity outranks a NaN in whichever position it stands, and zeros of either sign give
    // +0. Halves round towards +infinity, so -2.5 gives -2 where std::round gives -3, and results
    // between -0.5 and 0 keep the minus sign. 0.49999999999999994 catches floor(x + 0.5): that sum
    // rounds to 1 in doubles, yet the answer must be 0.
    expectEdges ({
        { "hypot(3,4)", Js::hypot (3.0, 4.0), 5.0 },
        { "hypot(+inf,nan)", Js::hypot (inf, qnan), inf },
        { "hypot(nan,-inf)", Js::hypot (qnan, -inf), inf },
        { "hypot(nan,1)", Js::hypot (qnan, 1.0), qnan },
        { "hypot(0,-0)", Js::hypot (0.0, -0.0), 0.0 },
        { "hypot(1,2,2)", Js::hypot (1.0, 2.0, 2.0), 3.0 },
        { "hypot(1,nan,inf)", Js::hypot (1.0, qnan, inf), inf },
        { "hypot(-0,-0,-0)", Js::hypot (-0.0, -0.0, -0.0), 0.0 },
        { "hypot(1e-300,1e-300)", Js::hypot (1e-300, 1e-300), 1.4142135623730952e-300 },
        { "round(2.5)", Js::round (2.5), 3.0 },
        { "round(-2.5)", Js::round (-2.5), -2.0 },
        { "round(-0.5)", Js::round (-0.5), -0.0 },
        { "round(-0.4)", Js::round (-0.4), -0.0 },
        { "round(-0)", Js::round (-0.0), -0.0 },
        { "round(0.49999999999999994)", Js::round (0.49999999999999994), 0.0 },
        { "round(0.3)", Js::round (0.3), 0.0 },
        { "round(-2.6)", Js::round (-2.6), -3.0 },
        { "round(nan)", Js::round (qnan), qnan },
        { "round(-inf)", Js::round (-inf), -inf },
        { "round(2^53+2)", Js::round (9007199254740994.0), 9007199254740994.0 },
    });
    // Squaring 1e300 would overflow to infinity, so the result is finite only if the operands are
    // scaled or widened first. Dividing by 1e300 turns the tolerance into a relative one.
    const double big = Js::hypot (1e300, 1e300);
    EXPECT_TRUE (std::isfinite (big));
    EXPECT_NEAR (big / 1e300, 1.4142135623730951, 1e-15);
}

// Every routine against its long-double counterpart over a sweep; at most one unit off.
struct Sweep
{
    const char* what;
    // Takes the generator by reference so that every draw advances the sweep's own sequence.
    std::function<double (std::mt19937_64&)> argument;
    std::function<double (double)> ours;
    std::function<long double (double)> reference;
    int count;
};

TEST (Js, OneArgumentRoutinesWithinOneUlpOfReference)
{
    const auto uniform = [] (double lo, double hi) {
        // lo and hi are captured by value because the returned function outlives this call.
        return [lo, hi] (std::mt19937_64& g) { return std::uniform_real_distribution<double> (lo, hi) (g); };
    };
    // The doubles nearest n pi/2 (and their neighbours), where a short reduction loses bits.
    const auto nearMultiple = [] (std::mt19937_64& g) {
        // The product is formed in long double and rounded once to double; with a double constant
        // its error would grow with n and miss the nearest double.
        const long double pio2 = 1.5707963267948966192313216916397514L;
        // The largest n gives about 1.5708e6, inside the ±1.6e6 of the plain sweeps.
        const auto n = std::uniform_int_distribution<int> (1, 1000000) (g);
        double x = double (n * pio2);
        x = std::nextafter (x, (g() & 1) ? inf : -inf);
        // The value already sits one double from the nearest. Half the draws keep it there; the
        // rest take another step, which either returns to the nearest double or ends two away.
        return (g() & 2) ? x : std::nextafter (x, (g() & 1) ? inf : -inf);
    };
    // The exponential's bounds keep the reference finite, as ulpsOff needs: exp(709.78) is still
    // below the largest double. At the lower end the results are subnormal, where the unit stays
    // fixed at 2^-1074.
    const Sweep sweeps[] = {
        { "sin", uniform (-1.6e6, 1.6e6), Js::sin, [] (double x) { return sinl (x); }, 1000000 },
        { "cos", uniform (-1.6e6, 1.6e6), Js::cos, [] (double x) { return cosl (x); }, 1000000 },
        { "sin near n pi/2", nearMultiple, Js::sin, [] (double x) { return sinl (x); }, 1000000 },
        { "cos near n pi/2", nearMultiple, Js::cos, [] (double x) { return cosl (x); }, 1000000 },
        { "sin small", uniform (-4, 4), Js::sin, [] (double x) { return sinl (x); }, 200000 },
        { "cos small", uniform (-4, 4), Js::cos, [] (double x) { return cosl (x); }, 200000 },
        { "exp", uniform (-745, 709.78), Js::exp, [] (double x) { return expl (x); }, 300000 },
        { "exp near 0", uniform (-2, 2), Js::exp, [] (double x) { return expl (x); }, 200000 },
        { "acos", uniform (-1, 1), Js::acos, [] (double x) { return acosl (x); }, 300000 },
    };
    for (const Sweep& s : sweeps)
    {
        // A fresh generator with a fixed seed for each sweep keeps its arguments repeatable and
        // independent of the sweeps before it.
        std::mt19937_64 g (7);
        int bad = 0;
        double worstArg = 0, worst = 0;
        for (int i = 0; i < s.count; ++i)
        {
            const double x = s.argument (g);
            const double off = ulpsOff (s.ours (x), s.reference (x));
            if (off > 1.0)
                ++bad;
            // The worst argument is kept so that the single failure message per sweep names an
            // input to reproduce it with.
            if (off > worst)
                worst = off, worstArg = x;
        }
        EXPECT_EQ (bad, 0) << s.what << ": worst " << worst << " ulp at " << worstArg;
    }
}

// atan2 rounds y / x before its arc tangent and then adds pi in two steps, so over all quadrants
// it stays within two units of the exact angle (1.46 measured); its arc tangent alone (x = 1)
// stays within one.
TEST (Js, ArcTangentOfTwoNearReferenceOverAllQuadrantsAndRatios)
{
    std::mt19937_64 g (11);
    std::uniform_real_distribution<double> mantissa (-1, 1);
    // Scaling by 2^-70 to 2^70 spreads the quotient y / x over more than 2^±140, while the signed
    // mantissas reach all four quadrants.
    std::uniform_int_distribution<int> exponent (-70, 70);
    double worstAtan2 = 0, worstAtan = 0;
    for (int i = 0; i < 400000; ++i)
    {
        const double y = std::ldexp (mantissa (g), exponent (g)), x = std::ldexp (mantissa (g), exponent (g));
        worstAtan2 = std::max (worstAtan2, ulpsOff (Js::atan2 (y, x), atan2l (y, x)));
        // Dividing by 1 is exact and x is positive, so neither the quotient's rounding nor the
        // added pi enters this figure.
        worstAtan = std::max (worstAtan, ulpsOff (Js::atan2 (y, 1.0), atan2l (y, 1.0)));
    }
    EXPECT_LE (worstAtan2, 2.0);
    EXPECT_LE (worstAtan, 1.0);
}
