/*
 * Designs thirteen biquads from one Settings value and runs the enabled ones in series over a
 * block. update forces the bass chain's restrictions, compares with the stored settings and calls
 * design only on a difference; design spreads the work over designCut, designShelf and
 * designMatchedPeak, which all deliver their result through setSlot. The designs work on squared
 * magnitudes, which are linear in their unknown weights, and take square roots at the end to get
 * coefficients. Coefficients and filter state sit side by side in sections, so a redesign can
 * replace the former while process carries the latter on.
 */
#include "dsp/effects/PreampEq.h"

#include <algorithm>
#include <cmath>

namespace veldra::dsp
{
namespace
{
constexpr double kPi = 3.141592653589793;

// Squared-magnitude weights can come out slightly negative for extreme corners. Both those and NaN
// give 0 here, as the comparison is false for NaN.
double rootOrZero (double v) noexcept { return v > 0.0 ? std::sqrt (v) : 0.0; }

// The matched-z quantities of a pole pair at ω: poles from the prototype, and the prototype's
// squared-magnitude weights the zeros are solved against.
struct Matched
{
    double a1, a2, phi0, phi1, phi2, A0, A1, A2, W;
};

// Writes |1 + a1·z⁻¹ + a2·z⁻²|² at ω as A0·phi0 + A1·phi1 + A2·phi2, where phi1 is sin²(ω/2). A0
// is its value at DC and A1 its value at Nyquist, since at ω = 0 only phi0 is non-zero and at ω =
// π only phi1. W is the value at the corner itself, which the numerators have to match.
Matched matched (double w, double a1, double a2) noexcept
{
    Matched m {};
    m.a1 = a1;
    m.a2 = a2;
    const double s = std::sin (w / 2.0);
    m.phi1 = s * s;
    m.phi0 = 1.0 - m.phi1;
    m.phi2 = 4.0 * m.phi0 * m.phi1;
    m.A0 = (1.0 + a1 + a2) * (1.0 + a1 + a2);
    m.A1 = (1.0 - a1 + a2) * (1.0 - a1 + a2);
    m.A2 = -4.0 * a2;
    m.W = m.A0 * m.phi0 + m.A1 * m.phi1 + m.A2 * m.phi2;
    return m;
}

// Two conditions fix the two zeros' weights: unity at DC, which makes the numerator's sum equal
// the denominator's, and a squared magnitude of q² at the corner, which gives B1. The root of B1
// is b0 − b1 and sum is b0 + b1, so half their total is b0.
BiquadCoefficients matchedLowPass (const Matched& m, double q) noexcept
{
    BiquadCoefficients c;
    const double B1 = (m.W * q * q - m.A0 * m.phi0) / m.phi1;
    const double sum = 1.0 + m.a1 + m.a2;
    c.b0 = (rootOrZero (B1) + sum) / 2.0;
    c.b1 = sum - c.b0;
    c.b2 = 0.0;
    c.a1 = m.a1;
    c.a2 = m.a2;
    return c;
}

// A double zero at DC has magnitude 4 · phi1 · b0 at the corner. Setting that to q times the
// denominator's root of W leaves b0 as the only unknown.
BiquadCoefficients matchedHighPass (const Matched& m, double q) noexcept
{
    BiquadCoefficients c;
    c.b0 = rootOrZero (m.W) * q / (4.0 * m.phi1);
    c.b1 = -2.0 * c.b0;
    c.b2 = c.b0;
    c.a1 = m.a1;
    c.a2 = m.a2;
    return c;
}

BiquadCoefficients firstOrderHighPass (double f, double fs) noexcept
{
    // The tangent places the half-power point exactly at f. The zero sits at DC, and b0 − b1
    // equals 1 − a1, so the gain at Nyquist is 1.
    const double k = std::tan (kPi * f / fs);
    BiquadCoefficients c;
    c.b0 = 1.0 / (1.0 + k);
    c.b1 = -c.b0;
    c.b2 = 0.0;
    c.a1 = (k - 1.0) / (k + 1.0);
    c.a2 = 0.0;
    return c;
}

// Unity at DC and the analogue magnitude at Nyquist.
BiquadCoefficients firstOrderLowPass (double f, double fs) noexcept
{
    // C is the analogue magnitude at Nyquist. Asking for half power at f as well gives u·p² + v·p
    // + u = 0 for the pole p.
    const double ratio = fs / (2.0 * f);
    const double C = 1.0 / std::sqrt (ratio * ratio + 1.0);
    const double cw = std::cos (2.0 * kPi * f / fs);
    const double s = (1.0 + cw) / 2.0;
    const double k = C * C / 2.0;
    const double v = 2.0 * (k * (1.0 - cw) - s) + cw;
    const double u = s + k * (1.0 - cw) - 0.5;
    // The two roots are reciprocals of each other, and dividing by the larger denominator picks
    // the one inside the unit circle. This form also avoids dividing by u, which passes through
    // zero where the pole does; p is then simply 0.
    const double r = rootOrZero (v * v - 4.0 * u * u) - v;
    const double p = r > 1e-12 ? 2.0 * u / r : 0.0;
    const double Cp = C * (1.0 + p);
    BiquadCoefficients c;
    // b0 + b1 equals 1 − p, for unity at DC, and b0 − b1 equals C · (1 + p), for magnitude C at
    // Nyquist.
    c.b0 = (Cp + 1.0 - p) / 2.0;
    c.b1 = (1.0 - p - Cp) / 2.0;
    c.b2 = 0.0;
    c.a1 = -p;
    c.a2 = 0.0;
    return c;
}

// Butterworth pole pairs per slope: damping d (cosine weight), frequency factor √(1 − d²), Q,
// and the doubled damping used in e^(−2dω).
struct PolePair
{
    double d, factor, q, doubled;
};

struct CutLayout
{
    bool firstOrder;
    int pairCount;
    PolePair pairs[4];
};

// Odd orders put a first-order section ahead of the pairs: 18 dB is one plus a pair of Q 1, 48 dB
// is four pairs. No layout takes more than four slots, the room designCut has. An unlisted slope
// gets the 12 dB layout.
const CutLayout& cutLayout (int slope) noexcept
{
    static const CutLayout six { true, 0, {} };
    static const CutLayout twelve { false, 1, { { 0.707106782373095, 0.70710678, 0.70710678, 1.41421356474619 } } };
    static const CutLayout eighteen { true, 1, { { 0.5, 0.8660254037844386, 1.0, 1.0 } } };
    static const CutLayout twentyFour { false, 2, { { 0.9238795327608607, 0.3826834317625651, 0.5411961, 1.8477590655217213 },
                                                    { 0.3826834337933474, 0.9238795319196831, 1.30656296, 0.7653668675866948 } } };
    static const CutLayout fortyEight { false, 4, { { 0.9807852786797405, 0.19509033068069703, 0.50979558, 1.961570557359481 },
                                                    { 0.8314696080646831, 0.5555702393620111, 0.60134489, 1.6629392161293661 },
                                                    { 0.5555702349557636, 0.8314696110088435, 0.89997622, 1.1111404699115273 },
                                                    { 0.19509032184421066, 0.980785280437427, 2.56291545, 0.3901806436884213 } } };
    switch (slope)
    {
        case 6: return six;
        case 18: return eighteen;
        case 24: return twentyFour;
        case 48: return fortyEight;
        default: return twelve;
    }
}

// NaN counts as different even from itself, so a NaN setting makes update redesign on each call.
bool differsDouble (double a, double b) noexcept { return a != b || a != a || b != b; }
} // namespace

BiquadCoefficients designMatchedPeak (double f, double fs, double q, double gain) noexcept
{
    // A cut is designed as the boost of 1/gain with numerator and denominator exchanged, then
    // divided by the boost's b0 so that the leading denominator coefficient is 1 again. For gain
    // 0.5 the inner call gets 2, so the recursion goes one level deep.
    if (gain > 0.0 && gain < 1.0)
    {
        const BiquadCoefficients boost = designMatchedPeak (f, fs, q, 1.0 / gain);
        BiquadCoefficients c;
        c.b0 = 1.0 / boost.b0;
        c.b1 = boost.a1 / boost.b0;
        c.b2 = boost.a2 / boost.b0;
        c.a1 = boost.b1 / boost.b0;
        c.a2 = boost.b2 / boost.b0;
        return c;
    }
    const double w = 2.0 * kPi * f / fs;
    const double d = 1.0 / (2.0 * q);
    const double decay = std::exp (-d * w);
    // d is the damping: q 1 gives 0.5 and a complex pole pair. Below q 0.5 it exceeds 1, the poles
    // become real and the cosine has to turn into a hyperbolic cosine.
    const double a1 = -2.0 * decay * (d <= 1.0 ? std::cos (std::sqrt (1.0 - d * d) * w) : std::cosh (std::sqrt (d * d - 1.0) * w));
    const double a2 = std::exp (-2.0 * d * w);
    const Matched m = matched (w, a1, a2);
    const double g2 = gain * gain;
    // R1 asks for the squared magnitude gain² at f, and R2 for a zero slope there, so that the top
    // of the peak lies on f. With unity at DC these are three linear conditions for B0, B1 and B2.
    const double R2 = g2 * (4.0 * (m.phi0 - m.phi1) * m.A2 + m.A1 - m.A0);
    const double R1 = g2 * m.W;
    const double B2 = (R1 - R2 * m.phi1 - m.A0) / (4.0 * m.phi1 * m.phi1);
    const double B0 = std::max (0.0, m.A0);
    const double B1 = std::max (0.0, R2 + m.A0 + 4.0 * (m.phi1 - m.phi0) * B2);
    const double root0 = std::sqrt (B0), root1 = std::sqrt (B1);
    const double mid = (root0 + root1) / 2.0;
    BiquadCoefficients c;
    // root0 is b0 + b1 + b2 and root1 is b0 − b1 + b2, so mid is b0 + b2. B2 is −4 · b0 · b2,
    // which makes b0 and b2 the roots of a quadratic; the larger one becomes b0.
    c.b0 = (mid + rootOrZero (mid * mid + B2)) / 2.0;
    c.b1 = (root0 - root1) / 2.0;
    c.b2 = c.b0 == 0.0 ? 0.0 : -B2 / (4.0 * c.b0);
    c.a1 = a1;
    c.a2 = a2;
    return c;
}

// Writes the same coefficients for both channels and leaves z1 and z2 alone, which lets a redesign
// happen between blocks without restarting the filters.
void PreampEq::setSlot (int slot, bool on, const BiquadCoefficients& c) noexcept
{
    sectionOn[slot] = on;
    for (auto& s : sections[slot])
    {
        s.b0 = c.b0; s.b1 = c.b1; s.b2 = c.b2; s.a1 = c.a1; s.a2 = c.a2;
    }
}

void PreampEq::designCut (int firstSlot, bool on, bool highPass, int slope, double hz) noexcept
{
    const double fs = sampleRate;
    // Keeps the corner below Nyquist, where the tangent in the first-order high-pass has its pole.
    const double f = std::clamp (hz, 10.0, 0.49 * fs);
    const double w = 2.0 * kPi * f / fs;
    const CutLayout& layout = cutLayout (slope);
    int slot = firstSlot;
    if (layout.firstOrder)
        setSlot (slot++, on, highPass ? firstOrderHighPass (f, fs) : firstOrderLowPass (f, fs));
    for (int i = 0; i < layout.pairCount; ++i)
    {
        const PolePair& pair = layout.pairs[i];
        const double a1 = -2.0 * std::exp (-pair.d * w) * std::cos (pair.factor * w);
        const double a2 = std::exp (-pair.doubled * w);
        const Matched m = matched (w, a1, a2);
        setSlot (slot++, on, highPass ? matchedHighPass (m, pair.q) : matchedLowPass (m, pair.q));
    }
    // Unused slots of the cascade are switched off, or sections of a steeper earlier slope would
    // go on filtering. At 18 dB the first two slots are in use and the other two are turned off
    // here.
    while (slot < firstSlot + 4)
        setSlot (slot++, false, BiquadCoefficients {});
}

void PreampEq::designShelf (int slot, bool highShelf, double db, double hz) noexcept
{
    const double fs = sampleRate;
    const double f = hz < 10.0 ? 10.0 : std::min (hz, 0.49 * fs);
    const double c0 = 2.0 * f / fs;
    const double G = std::pow (10.0, db / 20.0);
    double g = highShelf ? G : 1.0 / G;
    // At 0 dB every sampled value below would be 1 and the solution 0/0. A gain a hair from 1
    // keeps the coefficients finite, although setSlot leaves the slot off for exactly 0 dB.
    if (std::fabs (1.0 - G) < 1e-6)
        g = 1.00001;

    // Frequencies here are fractions of Nyquist. p1 and p2 are the two match points, which follow
    // the corner and stay below 1: for c0 = 0.1 they fall at about 0.239 and 0.101.
    const double p1 = c0 / std::sqrt (1.543 * c0 * c0 + 0.16);
    const double p2 = c0 / std::sqrt (3.806 * c0 * c0 + 0.947);
    const double s1 = std::sin (kPi / 2.0 * p1), s2 = std::sin (kPi / 2.0 * p2);
    const double psi1 = s1 * s1, psi2 = s2 * s2;
    const double c4 = c0 * c0 * c0 * c0;
    // Squared magnitude of the analogue shelf: 1 far below the corner, g² far above it and g at
    // the corner, so hz is where half the decibels are reached. A +6 dB shelf is at +3 dB there.
    auto prototype = [g, c4] (double x)
    {
        const double x4 = x * x * x * x;
        return (g * x4 + c4) / (x4 / g + c4);
    };
    const double Y = prototype (1.0), V = prototype (p1), S = prototype (p2);

    const double z = V - 1.0;
    const double m0 = (Y - S) * psi2 * psi2;
    const double m1 = -psi1 * z * (1.0 - psi1);
    const double n = (Y - V) * psi1 * psi1;
    const double k = (1.0 - psi2) * (S - 1.0);
    // e and t solve two linear equations, one per match point. t is the denominator's squared
    // magnitude at Nyquist and Y · t the numerator's, with both scaled to 1 at DC.
    const double e = ((1.0 - psi1) * z * m0 - n * k) / (psi2 * psi2 * (Y - S) * m1 + n * k * psi2);
    const double t = (z * (1.0 - psi1) - m1 * e) / n;

    const double ap = (rootOrZero (t) + 1.0) / 2.0;
    const double gp = (e - t) / 4.0;
    const double h0 = (1.0 + rootOrZero (Y * t)) / 2.0;
    const double h1 = (ap + rootOrZero (ap * ap + gp)) / 2.0;
    const double ep = (e - Y * t) / 4.0;

    // h1 is the leading denominator coefficient; multiplying everything by its inverse gives the
    // form without a0 that process expects.
    const double j = 1.0 / h1;
    BiquadCoefficients c;
    c.b0 = j * (rootOrZero (h0 * h0 + ep) + h0) / 2.0;
    c.b1 = j * (1.0 - h0);
    c.b2 = -ep * j * j / (4.0 * c.b0);
    c.a1 = j * (1.0 - ap);
    c.a2 = -gp * j * j / 4.0;
    if (! highShelf)
    {
        // Gain G at DC and unity at Nyquist: the high shelf of 1/G scaled by G.
        c.b0 /= g;
        c.b1 /= g;
        c.b2 /= g;
    }
    setSlot (slot, db != 0.0, c);
}

void PreampEq::design (const Settings& s, bool resetState) noexcept
{
    designCut (0, s.hpOn, true, s.hpSlope, s.hpHz);
    designCut (4, s.lpOn, false, s.lpSlope, s.lpHz);
    designShelf (lowShelfSlot, false, s.loDb, s.loHz);
    for (int b = 0; b < 3; ++b)
    {
        const Band& band = s.band[b];
        const double f = std::clamp (band.hz, 10.0, 0.49 * sampleRate);
        // A band at exactly 0 dB is skipped by process altogether. The last band needs its own
        // switch as well.
        const bool on = band.db != 0.0 && (b < 2 || s.band3On);
        setSlot (firstBandSlot + b, on, designMatchedPeak (f, sampleRate, band.q, std::pow (10.0, band.db / 20.0)));
    }
    designShelf (highShelfSlot, true, s.hiDb, s.hiHz);
    // Stored as received, before the clamps above, so that update compares like with like.
    settings = s;
    if (resetState)
        for (auto& slot : sections)
            for (auto& sec : slot)
                sec.z1 = sec.z2 = 0.0f;
}

bool PreampEq::differs (const Settings& a, const Settings& b) noexcept
{
    if (a.hpOn != b.hpOn || a.hpSlope != b.hpSlope || a.band3On != b.band3On || a.lpOn != b.lpOn || a.lpSlope != b.lpSlope)
        return true;
    if (differsDouble (a.hpHz, b.hpHz) || differsDouble (a.loDb, b.loDb) || differsDouble (a.loHz, b.loHz)
        || differsDouble (a.hiDb, b.hiDb) || differsDouble (a.hiHz, b.hiHz) || differsDouble (a.lpHz, b.lpHz))
        return true;
    for (int i = 0; i < 3; ++i)
        if (differsDouble (a.band[i].db, b.band[i].db) || differsDouble (a.band[i].hz, b.band[i].hz)
            || differsDouble (a.band[i].q, b.band[i].q))
            return true;
    return false;
}

bool PreampEq::update (Settings read, bool bassChain) noexcept
{
    // The overrides come before the comparison, so on the bass chain turning a control that is
    // forced here, such as band[1].db, causes no redesign.
    if (bassChain)
    {
        read.hpOn = read.lpOn = read.band3On = false;
        read.band[1].db = 0.0;
        read.band[2].db = 0.0;
        read.band[0].hz = std::clamp (read.band[0].hz, 200.0, 3000.0);
    }
    if (! differs (read, settings))
        return false;
    design (read, false);
    return true;
}

std::int32_t PreampEq::slopeFromChoice (double choice) noexcept
{
    static constexpr std::int32_t table[] = { 6, 12, 18, 24, 48 };
    if (choice != choice)
        return 12;
    // 2.5 rounds to 2 and gives 18 dB; 7 is held at 4 and gives 48 dB.
    const double index = std::clamp (std::nearbyint (choice), 0.0, 4.0);   // default rounding: ties to even
    return table[static_cast<int> (index)];
}

void PreampEq::process (float* const* ch, int channels, int n) noexcept
{
    const int count = std::min (channels, static_cast<int> (numChannels));
    if (count <= 0 || n <= 0)
        return;
    // Each slot runs over the whole block before the next one starts and reads what the previous
    // one wrote, so the slots are in series.
    for (int slot = 0; slot < slotCount; ++slot)
    {
        if (! sectionOn[slot])
            continue;
        for (int c = 0; c < std::min (count, 2); ++c)
        {
            Section& s = sections[slot][c];
            float* x = ch[c];
            float z1 = s.z1, z2 = s.z2;
            for (int i = 0; i < n; ++i)
            {
                const double in = x[i];
                // Transposed direct form II: z1 and z2 hold the sums due one and two samples
                // later. y stays in double for both updates and is rounded only on output and in
                // the state.
                const double y = s.b0 * in + z1;
                z1 = static_cast<float> (z2 + (s.b1 * in - s.a1 * y));
                z2 = static_cast<float> (s.b2 * in - s.a2 * y);
                x[i] = static_cast<float> (y);
            }
            // Checked once per section and block. Both states are dropped together, so the next
            // block starts from silence; the tiny values below are zeroed so that a decaying tail
            // does not linger in slow denormal arithmetic.
            if (! std::isfinite (z1) || ! std::isfinite (z2))
                z1 = z2 = 0.0f;
            if (std::fabs (z1) < 1e-15f) z1 = 0.0f;
            if (std::fabs (z2) < 1e-15f) z2 = 0.0f;
            s.z1 = z1;
            s.z2 = z2;
        }
    }
}
} // namespace veldra::dsp
