#pragma once
// The level correction of an impulse response: its weighted mean power over one second at most,
// brought to 1 and limited to ±30 dB; a band that is nearly empty (power below 1e-6) keeps gain 1.
//
// Threads: any but the audio thread (allocates).
#include <complex>
#include <span>

namespace veldra::dsp
{
enum class LevelWeighting
{
    bassBand,    // 40 … 120 Hz band power response, bins 1 … F/2 − 1
    lowPass2k    // 1 / (1 + (f / 2000)²), bins 1 … F/2
};

// Unscaled radix-2 DFT in place; count a power of two (below 2 leaves the values unchanged).
// Twiddles advance in double precision, butterflies in single precision.
void complexFft (std::complex<float>* values, int count, bool inverse);

// The gain that brings the weighted power of x (at rate) to 1, within ±30 dB.
float levelCorrection (std::span<const float> x, double rate, LevelWeighting weighting);

// The weighted mean power itself (0 when the weights sum to nothing): shared by the measure
// above and by callers that average it over channels.
double weightedPower (std::span<const float> x, double rate, LevelWeighting weighting);

// A weighted power turned into the limited gain (1 below 1e-6).
float gainForPower (double mean);
} // namespace veldra::dsp
