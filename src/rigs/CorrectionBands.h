#pragma once
// Correction of a rig's tone sections: cookbook biquads (bell, shelves, tilt) for band
// sections, summed measured curves on a 121-point grid, and the 1024-tap minimum-phase FIR
// that a curve becomes (real cepstrum of an 8192-point transform).
//
// Pure functions; message thread (the FIR design allocates and plans a transform).
#include "dsp/amp/RigFilters.h"
#include "rigs/RigBlend.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrune::rigplayer
{
using Biquad = Section;

// One band: type 0 low shelf, 2 high shelf, 3 tilt (high shelf lowered by g × pivot), anything
// else a peaking bell. Frequency below 10 Hz is taken at 10, above 0.49 × rate at 0.49 × rate;
// q above 20 at 20, below 0.05 at 0.05. A rate that is not positive is taken as 48000.
Biquad bandBiquad (std::int32_t type, double hz, double q, double gainDb, double pivot, double rate) noexcept;

// 20 × 1000^(i / 120) Hz for i = 0..119, then exactly 20000 Hz.
std::vector<double> makeCurveGrid();

// A section's own grid: max(2, points) log-spaced frequencies fLo..fHi; empty when points < 1.
std::vector<double> sectionGrid (const veldra::device::AnalysisGrid& grid);

// Holds the curve flat below `low` and above `high` (see the implementation for the exact
// points held); a curve of the wrong length is returned as it is; low ≥ high gives all zeros.
std::vector<double> holdOutside (std::vector<double> curve, const std::vector<double>& grid, double low, double high);

// A section's trusted range applied to a copy of one of its curves.
std::vector<double> trustedCurve (std::vector<double> curve, const veldra::device::TrustedRange& trusted);

// The 1024-tap minimum-phase impulse whose magnitude follows the dB curve on `grid`; empty
// when the curve is unusable or deviates less than 0.05 dB anywhere.
std::vector<float> minimumPhaseFir (const std::vector<double>& curveDb, const std::vector<double>& grid, double rate);

// The bands of one side (0 "pre", 1 "post") at the current section positions.
struct SideBands
{
    BandSet set {};
    std::vector<Biquad> list;
    std::int32_t dropped = 0;
};
SideBands sideBands (const std::vector<veldra::device::ToneSection>& sections, Settings& positions, int side, double rate);

// The summed correction curve of one side on `grid` (dB); none when no section contributes.
std::optional<std::vector<double>> sideCurve (const std::vector<veldra::device::ToneSection>& sections,
                                              Settings& positions, int side, const std::vector<double>& grid);

// The curve of a blend section's dry path on its own grid (empty when it has none).
std::vector<double> dryPathCurve (const veldra::device::BlendSection& blend, std::vector<double>& grid);

// Section placement: 0 "pre", 1 "post", -1 any other text.
int sideOf (const veldra::device::ToneSection& section) noexcept;
bool isFrequencySection (const veldra::device::ToneSection& section) noexcept;
bool hasPositionBands (const veldra::device::ToneSection& section) noexcept;
} // namespace kestrune::rigplayer
