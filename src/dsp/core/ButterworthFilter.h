#pragma once
// A Butterworth high-pass or low-pass of 6, 12, 18, 24 or 48 dB per octave (any other slope acts
// as 12), designed for the rate and cutoff as a cascade of at most four sections: pole pairs
// mapped pole by pole from the analogue prototype with numerators matched to the analogue
// magnitude at the cutoff, and a first-order section for the odd orders. Run once over a block
// in place, every section starting from rest. The cutoff is held to 10 Hz … 0.49 × rate.
//
// Threads: any; nothing is kept between calls. Used offline on impulse responses.
#include <span>

namespace veldra::dsp
{
struct ButterworthSection
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

// The sections filterButterworth runs, in running order; returns their count (1 … 4).
int butterworthSections (double rate, bool highPass, int slope, float cutoff, ButterworthSection (&out)[4]);

// One pole pair of damping zeta mapped pole by pole from the analogue prototype (corner
// omega = 2π fc / rate radians per sample), its numerator matched to the analogue magnitude at
// the corner, where the section's magnitude is q: a response that follows the analogue section
// whatever the rate, up to close to half the rate. Derived with the written-out maths
// (FastMath.h), so it is the same on every machine.
ButterworthSection matchedPair (double omega, double zeta, double q, bool highPass) noexcept;

void filterButterworth (double rate, std::span<float> samples, bool highPass, int slope, float cutoff);
} // namespace veldra::dsp
