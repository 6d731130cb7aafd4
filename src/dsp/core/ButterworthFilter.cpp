/*
 * Designs a Butterworth response as a cascade of first-order sections and pole pairs, then runs it
 * over a block in place. butterworthSections limits the cutoff and picks the sections for the
 * slope, firstOrder and matchedPair compute their coefficients, and filterButterworth feeds each
 * section's output to the next. No state outlives a call, so a signal filtered in two pieces
 * differs from one filtered whole.
 */
#include "dsp/core/ButterworthFilter.h"

#include "dsp/core/FastMath.h"

#include <algorithm>
#include <cmath>

namespace veldra::dsp
{
namespace
{
struct Pair
{
    double zeta, q;
};

ButterworthSection firstOrder (double rate, double fc, bool highPass)
{
    ButterworthSection c;
    if (highPass)
    {
        // Bilinear transform with the corner prewarped: at a quarter of the rate k is 1, so b0 =
        // 0.5, b1 = -0.5 and a1 = 0. The opposite b0 and b1 put a zero at DC.
        const double k = std::tan (M_PI * fc / rate);
        c.b0 = 1.0 / (k + 1.0);
        c.b1 = -c.b0;
        c.a1 = (k - 1.0) / (k + 1.0);
        return c;
    }
    // Low-pass: DC at gain 1 and half the rate at the analogue section's magnitude there.
    const double v = std::min (fc, 0.495 * rate);
    const double cw = std::cos (2.0 * M_PI * v / rate);
    const double h = 1.0 / std::sqrt ((rate / (2.0 * v)) * (rate / (2.0 * v)) + 1.0);
    const double u = h * h / 2.0;
    const double C = (cw + 1.0) / 2.0;
    const double E = 2.0 * (u * (1.0 - cw) - C) + cw;
    const double G = C + u * (1.0 - cw) - 0.5;
    const double D = std::sqrt (std::max (E * E - 4.0 * G * G, 0.0)) - E;
    // p solves G p² + E p + G = 0, which sets half power at the cutoff. The roots multiply to 1,
    // and this form takes the one inside the unit circle, the stable pole. At a quarter of the
    // rate E = -0.8 and G = 0.1 give p ≈ 0.127.
    const double p = D > 1e-12 ? 2.0 * G / D : 0.0;
    c.b0 = (1.0 - p + (1.0 + p) * h) / 2.0;
    c.b1 = (1.0 - p - (1.0 + p) * h) / 2.0;
    c.a1 = -p;
    return c;
}
} // namespace

// Needs zeta of at most 1 for the square root, and an omega above 0, since both numerators divide
// by s.
ButterworthSection matchedPair (double omega, double zeta, double q, bool highPass) noexcept
{
    constexpr double log2e = 1.4426950408889634, halfPi = 1.5707963267948966;
    const double half = fastSin (omega / 2.0);
    const double s = half * half;
    ButterworthSection c;
    c.a1 = -2.0 * fastExp2 (-zeta * omega * log2e) * fastSin (std::sqrt (1.0 - zeta * zeta) * omega + halfPi);
    c.a2 = fastExp2 (-2.0 * zeta * omega * log2e);
    const double rootA0 = 1.0 + c.a1 + c.a2;
    const double a0 = rootA0 * rootA0;
    const double a1 = (1.0 - c.a1 + c.a2) * (1.0 - c.a1 + c.a2);
    // The squared magnitude of the denominator at the corner, built from its squares at DC (a0)
    // and at half the rate (a1).
    const double m = a0 * (1.0 - s) + a1 * s - 16.0 * c.a2 * s * (1.0 - s);
    if (highPass)
    {
        // The double zero at DC has magnitude 4s at the corner, so dividing by it leaves a gain of
        // q there.
        c.b0 = std::sqrt (std::max (m, 0.0)) * q / (4.0 * s);
        c.b1 = -2.0 * c.b0;
        c.b2 = c.b0;
    }
    else
    {
        const double b1 = (m * q * q - a0 * (1.0 - s)) / s;
        // b0 + b1 equals rootA0, which makes the DC gain 1; b1 above is the squared numerator at
        // half the rate, held at 0 before the root.
        c.b0 = (rootA0 + std::sqrt (std::max (b1, 0.0))) / 2.0;
        c.b1 = rootA0 - c.b0;
        c.b2 = 0.0;
    }
    return c;
}

int butterworthSections (double rate, bool highPass, int slope, float cutoff, ButterworthSection (&out)[4])
{
    const double fc = cutoff < 10.0f ? 10.0 : std::min (static_cast<double> (cutoff), 0.49 * rate);
    const double omega = 2.0 * M_PI * fc / rate;
    int count = 0;
    auto pairs = [&] (std::initializer_list<Pair> list) {
        for (const auto& p : list)
            out[count++] = matchedPair (omega, p.zeta, p.q, highPass);
    };
    switch (slope)
    {
        case 6: out[count++] = firstOrder (rate, fc, highPass); break;
        case 18:
            out[count++] = firstOrder (rate, fc, highPass);
            pairs ({ { 0.5, 1.0 } });
            break;
        // Each q is 1 / (2 zeta), and their product is 0.7071, or -3 dB at the cutoff.
        case 24: pairs ({ { 0.9238795, 0.5411961 }, { 0.3826834, 1.30656296 } }); break;
        case 48:
            pairs ({ { 0.98078528, 0.50979558 }, { 0.83146961, 0.60134489 }, { 0.55557023, 0.89997622 },
                     { 0.19509032, 2.56291545 } });
            break;
        default: pairs ({ { 0.70710678, 0.70710678 } }); break;
    }
    return count;
}

void filterButterworth (double rate, std::span<float> samples, bool highPass, int slope, float cutoff)
{
    ButterworthSection sections[4];
    const int count = butterworthSections (rate, highPass, slope, cutoff, sections);
    for (int k = 0; k < count; ++k)
    {
        const auto& c = sections[k];
        float z1 = 0.0f, z2 = 0.0f;   // transposed direct form II, states in single precision
        for (float& sample : samples)
        {
            const double x = sample;
            const double y = c.b0 * x + z1;
            // z1 takes the old z2, so it must be updated first.
            z1 = static_cast<float> (z2 + c.b1 * x - c.a1 * y);
            z2 = static_cast<float> (c.b2 * x - c.a2 * y);
            sample = static_cast<float> (y);
        }
    }
}
} // namespace veldra::dsp
