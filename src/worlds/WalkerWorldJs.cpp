#include "worlds/WalkerWorld.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

// The constants are given by their bit patterns (high and low 32-bit words) so that they are
// exactly the published ones; the decimal forms in the comments are for reading.

namespace veldra::marnock
{
namespace
{
constexpr double fromWords (std::uint32_t hi, std::uint32_t lo)
{
    return std::bit_cast<double> ((std::uint64_t (hi) << 32) | lo);
}

std::int32_t highWord (double x) { return std::int32_t (std::bit_cast<std::uint64_t> (x) >> 32); }
std::uint32_t lowWord (double x) { return std::uint32_t (std::bit_cast<std::uint64_t> (x)); }
double withLowWordCleared (double x) { return std::bit_cast<double> (std::bit_cast<std::uint64_t> (x) & 0xFFFFFFFF00000000ull); }

// ---- sine and cosine kernels on [-pi/4, pi/4]; y is the tail of a reduced argument

constexpr double S1 = fromWords (0xBFC55555, 0x55555549); // -1.66666666666666324348e-01
constexpr double S2 = fromWords (0x3F811111, 0x1110F8A6); //  8.33333333332248946124e-03
constexpr double S3 = fromWords (0xBF2A01A0, 0x19C161D5); // -1.98412698298579493134e-04
constexpr double S4 = fromWords (0x3EC71DE3, 0x57B1FE7D); //  2.75573137070700676789e-06
constexpr double S5 = fromWords (0xBE5AE5E6, 0x8A2B9CEB); // -2.50507602534068634195e-08
constexpr double S6 = fromWords (0x3DE5D93A, 0x5ACFD57C); //  1.58969099521155010221e-10

constexpr double C1 = fromWords (0x3FA55555, 0x5555554C); //  4.16666666666666019037e-02
constexpr double C2 = fromWords (0xBF56C16C, 0x16C15177); // -1.38888888888741095749e-03
constexpr double C3 = fromWords (0x3EFA01A0, 0x19CB1590); //  2.48015872894767294178e-05
constexpr double C4 = fromWords (0xBE927E4F, 0x809C52AD); // -2.75573143513906633035e-07
constexpr double C5 = fromWords (0x3E21EE9E, 0xBDB4B1C4); //  2.08757232129817482790e-09
constexpr double C6 = fromWords (0xBDA8FAE9, 0xBE8838D4); // -1.13596475577881948265e-11

double kernelSin (double x, double y, bool hasTail)
{
    const std::int32_t ix = highWord (x) & 0x7FFFFFFF;
    if (ix < 0x3E400000) // |x| < 2^-27: x itself, which keeps the sign of a zero
        return x;
    const double z = x * x;
    const double v = z * x;
    const double r = S2 + z * (S3 + z * (S4 + z * (S5 + z * S6)));
    if (! hasTail)
        return x + v * (S1 + z * r);
    return x - ((z * (0.5 * y - v * r) - y) - v * S1);
}

double kernelCos (double x, double y)
{
    const std::int32_t ix = highWord (x) & 0x7FFFFFFF;
    if (ix < 0x3E400000) // |x| < 2^-27
        return 1.0;
    const double z = x * x;
    const double r = z * (C1 + z * (C2 + z * (C3 + z * (C4 + z * (C5 + z * C6)))));
    if (ix < 0x3FD33333) // |x| < 0.3
        return 1.0 - (0.5 * z - (z * r - x * y));
    // Above 0.3, 1 - z/2 would lose bits: take a quarter of x (rounded to a short value) out
    // of both terms first so that the subtraction is exact.
    const double qx = ix > 0x3FE90000 ? 0.28125 : fromWords (std::uint32_t (ix - 0x00200000), 0);
    const double hz = 0.5 * z - qx;
    const double a = 1.0 - qx;
    return a - (hz - (z * r - x * y));
}

// ---- reduction by pi/2 for |x| up to about 2^20 * pi/2

constexpr double invpio2 = fromWords (0x3FE45F30, 0x6DC9C883); // 6.36619772367581382433e-01
constexpr double pio2_1 = fromWords (0x3FF921FB, 0x54400000);  // first 33 bits of pi/2
constexpr double pio2_1t = fromWords (0x3DD0B461, 0x1A626331); // pi/2 - pio2_1
constexpr double pio2_2 = fromWords (0x3DD0B461, 0x1A600000);  // second 33 bits
constexpr double pio2_2t = fromWords (0x3BA3198A, 0x2E037073); // pi/2 - (pio2_1 + pio2_2)
constexpr double pio2_3 = fromWords (0x3BA3198A, 0x2E000000);  // third 33 bits
constexpr double pio2_3t = fromWords (0x397B839A, 0x252049C1); // pi/2 - (pio2_1 + pio2_2 + pio2_3)

// High words of n * pi/2 for n = 1 ... 32: arguments near these lose the most bits.
constexpr std::int32_t npio2HighWords[32] = {
    0x3FF921FB, 0x400921FB, 0x4012D97C, 0x401921FB, 0x401F6A7A, 0x4022D97C, 0x4025FDBB, 0x402921FB,
    0x402C463A, 0x402F6A7A, 0x4031475C, 0x4032D97C, 0x40346B9C, 0x4035FDBB, 0x40378FDB, 0x403921FB,
    0x403AB41B, 0x403C463A, 0x403DD85A, 0x403F6A7A, 0x40407E4C, 0x4041475C, 0x4042106C, 0x4042D97C,
    0x4043A28C, 0x40446B9C, 0x404534AC, 0x4045FDBB, 0x4046C6CB, 0x40478FDB, 0x404858EB, 0x404921FB,
};

struct Reduced
{
    bool done;     // false: |x| is beyond the range reduced here
    int n;         // x = n * pi/2 + (y0 + y1)
    double y0, y1;
};

Reduced reducePio2 (double x)
{
    const std::int32_t hx = highWord (x);
    const std::int32_t ix = hx & 0x7FFFFFFF;
    if (ix < 0x4002D97C) // |x| < 3pi/4: one step of pi/2, with more bits next to pi/2 itself
    {
        if (hx > 0)
        {
            double z = x - pio2_1;
            if (ix != 0x3FF921FB)
            {
                const double y0 = z - pio2_1t;
                return { true, 1, y0, (z - y0) - pio2_1t };
            }
            z -= pio2_2;
            const double y0 = z - pio2_2t;
            return { true, 1, y0, (z - y0) - pio2_2t };
        }
        double z = x + pio2_1;
        if (ix != 0x3FF921FB)
        {
            const double y0 = z + pio2_1t;
            return { true, -1, y0, (z - y0) + pio2_1t };
        }
        z += pio2_2;
        const double y0 = z + pio2_2t;
        return { true, -1, y0, (z - y0) + pio2_2t };
    }
    if (ix > 0x413921FB)
        return { false, 0, 0.0, 0.0 };

    const double t = std::fabs (x);
    const int n = int (t * invpio2 + 0.5);
    const double fn = double (n);
    double r = t - fn * pio2_1;
    double w = fn * pio2_1t;
    double y0 = r - w;
    if (n >= 32 || ix == npio2HighWords[n - 1])
    {
        // Cancellation: refine with the next 33 bits of pi/2 while the result lost too many.
        const std::int32_t j = ix >> 20;
        std::int32_t i = j - ((highWord (y0) >> 20) & 0x7FF);
        if (i > 16)
        {
            double u = r;
            w = fn * pio2_2;
            r = u - w;
            w = fn * pio2_2t - ((u - r) - w);
            y0 = r - w;
            i = j - ((highWord (y0) >> 20) & 0x7FF);
            if (i > 49)
            {
                u = r;
                w = fn * pio2_3;
                r = u - w;
                w = fn * pio2_3t - ((u - r) - w);
                y0 = r - w;
            }
        }
    }
    const double y1 = (r - y0) - w;
    if (hx < 0)
        return { true, -n, -y0, -y1 };
    return { true, n, y0, y1 };
}

// ---- arc tangent of one argument, used by atan2

constexpr double atanhi[4] = {
    fromWords (0x3FDDAC67, 0x0561BB4F), // atan(0.5) high part
    fromWords (0x3FE921FB, 0x54442D18), // atan(1)
    fromWords (0x3FEF730B, 0xD281F69B), // atan(1.5)
    fromWords (0x3FF921FB, 0x54442D18), // atan(inf)
};
constexpr double atanlo[4] = {
    fromWords (0x3C7A2B7F, 0x222F65E2),
    fromWords (0x3C81A626, 0x33145C07),
    fromWords (0x3C700788, 0x7AF0CBBD),
    fromWords (0x3C91A626, 0x33145C07),
};
constexpr double aT[11] = {
    fromWords (0x3FD55555, 0x5555550D), //  3.33333333333329318027e-01
    fromWords (0xBFC99999, 0x9998EBC4), // -1.99999999998764832476e-01
    fromWords (0x3FC24924, 0x920083FF), //  1.42857142725034663711e-01
    fromWords (0xBFBC71C6, 0xFE231671), // -1.11111104054623557880e-01
    fromWords (0x3FB745CD, 0xC54C206E), //  9.09088713343650656196e-02
    fromWords (0xBFB3B0F2, 0xAF749A6D), // -7.69187620504482999495e-02
    fromWords (0x3FB10D66, 0xA0D03D51), //  6.66107313738753120669e-02
    fromWords (0xBFADDE2D, 0x52DEFD9A), // -5.83357013379057348645e-02
    fromWords (0x3FA97B4B, 0x24760DEB), //  4.97687799461593236017e-02
    fromWords (0xBFA2B444, 0x2C6A6C2F), // -3.65315727442169155270e-02
    fromWords (0x3F90AD3A, 0xE322DA11), //  1.62858201153657823623e-02
};

double atan1 (double x)
{
    const std::int32_t hx = highWord (x);
    const std::int32_t ix = hx & 0x7FFFFFFF;
    if (ix >= 0x44100000) // |x| >= 2^66, infinities and NaN
    {
        if (ix > 0x7FF00000 || (ix == 0x7FF00000 && lowWord (x) != 0))
            return x + x;
        return hx > 0 ? atanhi[3] + atanlo[3] : -atanhi[3] - atanlo[3];
    }
    int id = -1;
    if (ix < 0x3FDC0000) // |x| < 0.4375
    {
        if (ix < 0x3E400000) // |x| < 2^-27
            return x;
    }
    else
    {
        // Reduce into |x| < 0.4375 about one of atan(0.5), atan(1), atan(1.5) or atan(inf).
        x = std::fabs (x);
        if (ix < 0x3FF30000) // |x| < 1.1875
        {
            if (ix < 0x3FE60000) { id = 0; x = (2.0 * x - 1.0) / (2.0 + x); }
            else                 { id = 1; x = (x - 1.0) / (x + 1.0); }
        }
        else
        {
            if (ix < 0x40038000) { id = 2; x = (x - 1.5) / (1.0 + 1.5 * x); }
            else                 { id = 3; x = -1.0 / x; }
        }
    }
    const double z = x * x;
    const double w = z * z;
    // Odd and even halves of the polynomial, evaluated in w = x^4.
    const double s1 = z * (aT[0] + w * (aT[2] + w * (aT[4] + w * (aT[6] + w * (aT[8] + w * aT[10])))));
    const double s2 = w * (aT[1] + w * (aT[3] + w * (aT[5] + w * (aT[7] + w * aT[9]))));
    if (id < 0)
        return x - x * (s1 + s2);
    const double r = atanhi[id] - ((x * (s1 + s2) - atanlo[id]) - x);
    return hx < 0 ? -r : r;
}

// ---- exponential

constexpr double ln2HI[2] = { fromWords (0x3FE62E42, 0xFEE00000), fromWords (0xBFE62E42, 0xFEE00000) }; // +-0.6931471803691238
constexpr double ln2LO[2] = { fromWords (0x3DEA39EF, 0x35793C76), fromWords (0xBDEA39EF, 0x35793C76) }; // +-1.9082149292705877e-10
constexpr double halF[2] = { 0.5, -0.5 };
constexpr double invln2 = fromWords (0x3FF71547, 0x652B82FE); // 1.4426950408889634
constexpr double o_threshold = fromWords (0x40862E42, 0xFEFA39EF); //  7.09782712893383973096e+02
constexpr double u_threshold = fromWords (0xC0874910, 0xD52D3051); // -7.45133219101941108420e+02
constexpr double twom1000 = fromWords (0x01700000, 0x00000000);    // 2^-1000
constexpr double P1 = fromWords (0x3FC55555, 0x5555553E); //  1.66666666666666019037e-01
constexpr double P2 = fromWords (0xBF66C16C, 0x16BEBD93); // -2.77777777770155933842e-03
constexpr double P3 = fromWords (0x3F11566A, 0xAF25DE2C); //  6.61375632143793436117e-05
constexpr double P4 = fromWords (0xBEBBBD41, 0xC5D26BF1); // -1.65339022054652515390e-06
constexpr double P5 = fromWords (0x3E663769, 0x72BEA4D0); //  4.13813679705723846039e-08
constexpr double eNearest = fromWords (0x4005BF0A, 0x8B145769); // the double nearest e

// 2^k for a k in the normal range, built from its exponent field.
double powerOfTwo (int k) { return fromWords (0x3FF00000u + (std::uint32_t (k) << 20), 0); }

// ---- arc cosine

constexpr double pi = fromWords (0x400921FB, 0x54442D18);
constexpr double pio2_hi = fromWords (0x3FF921FB, 0x54442D18);
constexpr double pio2_lo = fromWords (0x3C91A626, 0x33145C07);
constexpr double pS0 = fromWords (0x3FC55555, 0x55555555); //  1.66666666666666657415e-01
constexpr double pS1 = fromWords (0xBFD4D612, 0x03EB6F7D); // -3.25565818622400915405e-01
constexpr double pS2 = fromWords (0x3FC9C155, 0x0E884455); //  2.01212532134862925881e-01
constexpr double pS3 = fromWords (0xBFA48228, 0xB5688F3B); // -4.00555345006794114027e-02
constexpr double pS4 = fromWords (0x3F49EFE0, 0x7501B288); //  7.91534994289814532176e-04
constexpr double pS5 = fromWords (0x3F023DE1, 0x0DFDF709); //  3.47933107596021167570e-05
constexpr double qS1 = fromWords (0xC0033A27, 0x1C8A2D4B); // -2.40339491173441421878e+00
constexpr double qS2 = fromWords (0x40002AE5, 0x9C598AC8); //  2.02094576023350569471e+00
constexpr double qS3 = fromWords (0xBFE6066C, 0x1B8D0159); // -6.88283971605453293030e-01
constexpr double qS4 = fromWords (0x3FB3B8C5, 0xB12E9282); //  7.70381505559019352791e-02

// The rational part of asin about 0: r(z) = p(z) / q(z).
double acosRatio (double z)
{
    const double p = z * (pS0 + z * (pS1 + z * (pS2 + z * (pS3 + z * (pS4 + z * pS5)))));
    const double q = 1.0 + z * (qS1 + z * (qS2 + z * (qS3 + z * qS4)));
    return p / q;
}

// ---- two-argument arc tangent

constexpr double pi_o_2 = pio2_hi;
constexpr double pi_lo = fromWords (0x3CA1A626, 0x33145C07); // 1.2246467991473532e-16
constexpr double atan2InfInf[4] = { 0.7853981633974483, -0.7853981633974483, 2.356194490192345, -2.356194490192345 };
constexpr double atan2InfX[4] = { 0.0, -0.0, pi, -pi };
} // namespace

double WalkerWorld::Js::sin (double x)
{
    const std::int32_t ix = highWord (x) & 0x7FFFFFFF;
    if (ix <= 0x3FE921FB)
        return kernelSin (x, 0.0, false);
    if (ix >= 0x7FF00000)
        return x - x;
    const Reduced r = reducePio2 (x);
    if (! r.done)
        return std::sin (x);
    switch (r.n & 3)
    {
        case 0: return kernelSin (r.y0, r.y1, true);
        case 1: return kernelCos (r.y0, r.y1);
        case 2: return -kernelSin (r.y0, r.y1, true);
        default: return -kernelCos (r.y0, r.y1);
    }
}

double WalkerWorld::Js::cos (double x)
{
    const std::int32_t ix = highWord (x) & 0x7FFFFFFF;
    if (ix <= 0x3FE921FB)
        return kernelCos (x, 0.0);
    if (ix >= 0x7FF00000)
        return x - x;
    const Reduced r = reducePio2 (x);
    if (! r.done)
        return std::cos (x);
    switch (r.n & 3)
    {
        case 0: return kernelCos (r.y0, r.y1);
        case 1: return -kernelSin (r.y0, r.y1, true);
        case 2: return -kernelCos (r.y0, r.y1);
        default: return kernelSin (r.y0, r.y1, true);
    }
}

double WalkerWorld::Js::exp (double x)
{
    if (x == 1.0)
        return eNearest; // the polynomial path lands one unit in the last place below
    std::int32_t hx = highWord (x);
    const int xsb = (hx >> 31) & 1;
    hx &= 0x7FFFFFFF;

    if (hx >= 0x40862E42) // |x| >= 709.78...
    {
        if (hx >= 0x7FF00000)
        {
            if (((hx & 0xFFFFF) | std::int32_t (lowWord (x))) != 0)
                return x + x; // NaN
            return xsb == 0 ? x : 0.0;
        }
        if (x > o_threshold)
            return HUGE_VAL;
        if (x < u_threshold)
            return 0.0;
    }

    // x = k ln2 + r with |r| <= 0.5 ln2, r carried as hi - lo.
    double hi = 0.0, lo = 0.0;
    int k = 0;
    if (hx > 0x3FD62E42) // |x| > 0.5 ln2
    {
        if (hx < 0x3FF0A2B2) // and < 1.5 ln2
        {
            hi = x - ln2HI[xsb];
            lo = ln2LO[xsb];
            k = 1 - xsb - xsb;
        }
        else
        {
            k = int (invln2 * x + halF[xsb]);
            const double t = k;
            hi = x - t * ln2HI[0];
            lo = t * ln2LO[0];
        }
        x = hi - lo;
    }
    else if (hx < 0x3E300000) // |x| < 2^-28
        return 1.0 + x;

    const double t = x * x;
    const double c = x - t * (P1 + t * (P2 + t * (P3 + t * (P4 + t * P5))));
    if (k == 0)
        return 1.0 - ((x * c) / (c - 2.0) - x);
    const double y = 1.0 - ((lo - (x * c) / (2.0 - c)) - hi);
    if (k >= -1021)
    {
        if (k == 1024)
            return y * 2.0 * fromWords (0x7FE00000, 0); // 2^1023
        return y * powerOfTwo (k);
    }
    return y * powerOfTwo (k + 1000) * twom1000;
}

double WalkerWorld::Js::atan2 (double y, double x)
{
    const std::int32_t hx = highWord (x), ix = hx & 0x7FFFFFFF;
    const std::int32_t hy = highWord (y), iy = hy & 0x7FFFFFFF;
    const std::uint32_t lx = lowWord (x), ly = lowWord (y);
    if (std::isnan (x) || std::isnan (y))
        return x + y;
    if (hx == 0x3FF00000 && lx == 0) // x = 1
        return atan1 (y);
    int m = ((hy >> 31) & 1) | ((hx >> 30) & 2); // sign of y + 2 * sign of x

    if ((iy | std::int32_t (ly)) == 0) // y = +-0
    {
        switch (m)
        {
            case 0:
            case 1: return y;
            case 2: return pi;
            default: return -pi;
        }
    }
    if ((ix | std::int32_t (lx)) == 0) // x = +-0
        return hy < 0 ? -pi_o_2 : pi_o_2;
    if (ix == 0x7FF00000) // x = +-inf
        return iy == 0x7FF00000 ? atan2InfInf[m] : atan2InfX[m];
    if (iy == 0x7FF00000) // y = +-inf
        return hy < 0 ? -pi_o_2 : pi_o_2;

    double z;
    const std::int32_t k = (iy - ix) >> 20;
    if (k > 60) // |y/x| > 2^60
    {
        z = pi_o_2;
        m &= 1;
    }
    else if (hx < 0 && k < -60) // |y/x| < 2^-60 with x < 0
        z = 0.0;
    else
        z = atan1 (std::fabs (y / x));
    switch (m)
    {
        case 0: return z;
        case 1: return -z;
        case 2: return pi - (z - pi_lo);
        default: return (z - pi_lo) - pi;
    }
}

double WalkerWorld::Js::acos (double x)
{
    const std::int32_t hx = highWord (x);
    const std::int32_t ix = hx & 0x7FFFFFFF;
    if (ix >= 0x3FF00000) // |x| >= 1 or NaN
    {
        if (((ix - 0x3FF00000) | std::int32_t (lowWord (x))) == 0)
            return hx > 0 ? 0.0 : pi + 2.0 * pio2_lo;
        return (x - x) / (x - x);
    }
    if (ix < 0x3FE00000) // |x| < 0.5
    {
        if (ix <= 0x3C600000) // |x| <= 2^-57
            return pio2_hi + pio2_lo;
        const double z = x * x;
        return pio2_hi - (x - (pio2_lo - x * acosRatio (z)));
    }
    if (hx < 0) // x <= -0.5
    {
        const double z = (1.0 + x) * 0.5;
        const double s = std::sqrt (z);
        const double w = acosRatio (z) * s - pio2_lo;
        return pi - 2.0 * (s + w);
    }
    // x >= 0.5: 2 asin(sqrt((1 - x) / 2)), with sqrt split into a short head and a tail.
    const double z = (1.0 - x) * 0.5;
    const double s = std::sqrt (z);
    const double df = withLowWordCleared (s);
    const double c = (z - df * df) / (s + df);
    const double w = acosRatio (z) * s + c;
    return 2.0 * (df + w);
}

namespace
{
// sqrt(sum of squares) scaled by the largest magnitude, summed in argument order with a
// compensation term, so that neither the squares overflow nor underflow.
double hypotOf (const double* v, int count)
{
    double largest = 0.0;
    bool anyNan = false;
    for (int i = 0; i < count; ++i)
    {
        if (std::isnan (v[i]))
        {
            anyNan = true;
            continue;
        }
        const double a = std::fabs (v[i]);
        if (a > largest)
            largest = a;
    }
    if (largest == HUGE_VAL)
        return HUGE_VAL;
    if (anyNan)
        return std::numeric_limits<double>::quiet_NaN();
    if (largest == 0.0)
        return 0.0;
    double sum = 0.0, comp = 0.0;
    for (int i = 0; i < count; ++i)
    {
        const double n = std::fabs (v[i]) / largest;
        const double summand = n * n - comp;
        const double prelim = sum + summand;
        comp = (prelim - sum) - summand;
        sum = prelim;
    }
    return std::sqrt (sum) * largest;
}
} // namespace

double WalkerWorld::Js::hypot (double a, double b)
{
    const double v[2] = { a, b };
    return hypotOf (v, 2);
}

double WalkerWorld::Js::hypot (double a, double b, double c)
{
    const double v[3] = { a, b, c };
    return hypotOf (v, 3);
}

double WalkerWorld::Js::round (double x)
{
    // Testing c - 0.5 rather than x + 0.5 keeps 0.49999999999999994 from rounding up.
    const double c = std::ceil (x);
    return c - 0.5 <= x ? c : c - 1.0;
}
} // namespace veldra::marnock
