#pragma once
// Placing a rig's knob positions between its captures: numeric keys, the capture that fits a
// set of discrete control settings, the two captured sweep positions around the gain knob and
// the crossfade between them, and the dry/wet gains of a blend section.
//
// Pure functions of the manifest records; message thread.
#include "rigs/RigManifest.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kestrune::rigplayer
{
using Settings = std::map<std::string, std::string>;

// A trimmed text of 1 to 6 decimal digits is a numeric key; its value, or -1 for any other text.
std::int64_t numericKey (const std::string& text);

struct SweepPoint
{
    std::uint64_t capture = 0;
    double position = 0.0;
};

struct BlendState
{
    std::vector<SweepPoint> points;
    std::int32_t lowerPoint = -1, upperPoint = -1;
    double mix = 0.0;
    double beyondDb = 0.0;
    std::int32_t lowerCapture = -1, upperCapture = -1;
    double position = 0.0;
};

// Index of the first file whose settings equal `settings` exactly; -1 when none.
int findCaptureBySettings (const std::vector<veldra::device::CaptureFile>& files, const Settings& settings);

// Sets one control and finds the capture that fits best; on success `settings` becomes that
// capture's settings, otherwise it is left as it was. Returns the file index or -1.
int chooseCapture (const veldra::device::CaptureSet& set, Settings& settings, const std::string& control,
                   const std::string& value);

BlendState blendAt (const veldra::device::CaptureSet& set, const Settings& settings, const std::string& sweepName,
                    double position, double switchPoint, double blendWidth, double beyondSlopeDb);

// (dry, wet) gains of a blend section at a position text.
std::pair<double, double> blendGainsAt (const veldra::device::BlendSection& section, const std::string& key);

// Normalised position of a numeric key of a continuous section: clamp(key / sweep, 0, 1);
// false (out untouched) for a stepped section or a key that is not numeric.
bool positionOfKey (const veldra::device::ToneSection& section, const std::string& key, double& out);

// The stage's tone sections, each replaced by the same-named replacement, followed by the
// replacements that match no stage section.
std::vector<veldra::device::ToneSection> collectRigSections (const std::vector<veldra::device::ToneSection>& stage,
                                                             const std::vector<veldra::device::ToneSection>& replacements);

// 1.0 for |dB| < 0.0005, else 10^(dB / 20).
float levelGain (double db) noexcept;
} // namespace kestrune::rigplayer
