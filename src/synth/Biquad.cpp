/*
 * Turns filter descriptions into normalised second-order sections and filters sample buffers with
 * them. One function works out the coefficients of a single section, a second chains sections into
 * a steeper pass by appending to the caller's list, and a third runs a finished list over a buffer
 * in place. No state outlives a call, so the list alone carries a filter from design to use.
 */
#include "synth/Biquad.h"

#include <cmath>
#include <numbers>

namespace cabir::synth
{
Biquad designBiquad (std::string_view type, double f0, double q, double gainDb, double fs)
{
    // Half the gain in dB as a linear factor: at f0 a peak's numerator and denominator each
    // contribute A, so the gain there is A squared. For 6 dB, A is 1.413 and the peak reaches
    // 1.995.
    const double A = std::pow (10.0, gainDb / 40.0);
    const double w = 2.0 * std::numbers::pi * f0 / fs;
    const double cw = std::cos (w);
    const double alpha = std::sin (w) / (2.0 * q);
    const double beta = 2.0 * std::sqrt (A) * alpha;
    double b0, b1, b2, a0, a1, a2;
    if (type == "hp")
    {
        b0 = (1.0 + cw) / 2.0, b1 = -(1.0 + cw), b2 = (1.0 + cw) / 2.0;
        a0 = 1.0 + alpha, a1 = -2.0 * cw, a2 = 1.0 - alpha;
    }
    else if (type == "lp")
    {
        b0 = (1.0 - cw) / 2.0, b1 = 1.0 - cw, b2 = (1.0 - cw) / 2.0;
        a0 = 1.0 + alpha, a1 = -2.0 * cw, a2 = 1.0 - alpha;
    }
    else if (type == "peak")
    {
        b0 = 1.0 + alpha * A, b1 = -2.0 * cw, b2 = 1.0 - alpha * A;
        a0 = 1.0 + alpha / A, a1 = -2.0 * cw, a2 = 1.0 - alpha / A;
    }
    else if (type == "lowshelf")
    {
        b0 = A * ((A + 1.0) - (A - 1.0) * cw + beta);
        b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * cw);
        b2 = A * ((A + 1.0) - (A - 1.0) * cw - beta);
        a0 = (A + 1.0) + (A - 1.0) * cw + beta;
        a1 = -2.0 * ((A - 1.0) + (A + 1.0) * cw);
        a2 = (A + 1.0) + (A - 1.0) * cw - beta;
    }
    else if (type == "highshelf")
    {
        b0 = A * ((A + 1.0) + (A - 1.0) * cw + beta);
        b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * cw);
        b2 = A * ((A + 1.0) + (A - 1.0) * cw - beta);
        a0 = (A + 1.0) - (A - 1.0) * cw + beta;
        a1 = 2.0 * ((A - 1.0) - (A + 1.0) * cw);
        a2 = (A + 1.0) - (A - 1.0) * cw - beta;
    }
    else
        return {};
    return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
}

void addPassBiquads (std::vector<Biquad>& list, bool highPass, double slope, double f0)
{
    constexpr double fs = 48000.0;
    if (slope <= 6.0)
    {
        const double c = std::tan (std::numbers::pi * f0 / fs);
        if (highPass)
            list.push_back ({ 1.0 / (1.0 + c), -1.0 / (1.0 + c), 0.0, (c - 1.0) / (1.0 + c), 0.0 });
        else
            list.push_back ({ c / (1.0 + c), c / (1.0 + c), 0.0, (c - 1.0) / (1.0 + c), 0.0 });
        return;
    }
    if (slope < 12.0)
        return;
    // The poles of an order-N Butterworth filter, taken in conjugate pairs.
    const int order = static_cast<int> (std::floor (slope / 6.0));
    const int sections = static_cast<int> (std::floor (slope / 12.0));
    for (int k = 0; k < sections; ++k)
    {
        // At 24 dB/octave the order is 4, and the two sections get q 0.541 and 1.307.
        const double q = 1.0 / (2.0 * std::cos ((2 * k + 1) * std::numbers::pi / (2.0 * order)));
        list.push_back (designBiquad (highPass ? "hp" : "lp", f0, q, 0.0, fs));
    }
}

void runBiquads (const std::vector<Biquad>& list, std::vector<double>& samples)
{
    for (const auto& s : list)
    {
        double z1 = 0.0, z2 = 0.0;
        for (auto& x : samples)
        {
            const double y = s.b0 * x + z1;
            z1 = s.b1 * x - s.a1 * y + z2;
            z2 = s.b2 * x - s.a2 * y;
            // The output replaces the input, so the next section filters what this one produced.
            x = y;
        }
    }
}
} // namespace cabir::synth
