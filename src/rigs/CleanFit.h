#pragma once
// Clean-path fitting: measures how a capture shifts the phase of 15 low test tones, then finds
// the lag, polarity and up to two first-order all-pass corners that bring the clean signal's
// phase closest to the capture's.
//
// Runs on a pool thread; everything it touches is its own (the request, a copy of the rig's
// loader and stages it builds itself).
#include "rigs/DelayAlignment.h"
#include "rigs/RigManifest.h"

#include <array>
#include <complex>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::rigplayer
{
inline constexpr std::array<double, 15> fitFrequencies { 30, 35, 41.2, 46, 55, 62, 73.4, 82.4, 98, 110, 130, 150, 180, 220, 260 };

using Response = std::array<std::complex<double>, fitFrequencies.size()>;
using CaptureLoader = std::function<std::vector<std::byte> (const std::string&)>;

// Runs each test tone (amplitude `amplitude`, 0.1 s lead plus at least 0.15 s) through `run`
// in place, in chunks of at most 512 samples; none when a call fails.
std::optional<Response> measureResponse (const std::function<bool (float*, int)>& run, double rate, double amplitude);

// The search: the best clean match for a measured response, starting from lag L0 and the
// polarity invert0; none when nothing beats the starting alignment.
std::optional<CleanMatch> fitCleanPath (const Response& response, double rate, std::int64_t startLag, bool startInvert);

// Measures and fits every named capture of `set` that can be loaded and run; `rigInputDb` is
// the stage's input level. Captures that fail or give no response get no entry. `cancelled`
// is polled before each capture and between the chunks of its measurement; once it answers
// true the fit stops: the capture being measured gets no entry and no further one is read.
CleanMatchMap fitCaptures (const veldra::device::CaptureSet& set, double rigInputDb, const AlignmentSpec& spec,
                           const CaptureLoader& loader, const std::function<bool()>& cancelled = {});
} // namespace kestrune::rigplayer
