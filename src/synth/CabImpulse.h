#pragma once
// A cabinet choice made into the impulse the cabinet stage convolves with: the table that
// describes its box, one microphone or a blended pair through the memo of a `PairRenderer`,
// scaled to a peak of half full scale, through the choice's equaliser, written as a 24-bit mono
// PCM WAV image at 48 kHz, with the two weighted microphone responses beside it. Runs on one
// background thread per renderer.
#include <cstdint>
#include <vector>

#include "synth/CabDescription.h"
#include "synth/CabRender.h"
#include "synth/PairRenderer.h"

namespace cabir::synth
{
MicSetup makeMicSetup (const State& choice, const State::Mic& mic);

struct CabImpulse
{
    std::vector<std::uint8_t> wav;
    std::vector<float> micA, micB;   // empty when one microphone was rendered
};

// The bass table when the bass catalogue has the box, else the guitar table when the guitar
// catalogue has it, else the bass table.
const Sections& tableFor (const State& choice);

// n is 8192 with `preview`, else 16384. Throws what a render throws (RenderStopped included);
// the renderer's slots then stay consistent with their keys.
CabImpulse synthesiseCab (PairRenderer& renderer, const State& choice, bool preview, const RenderOptions& options = {});

// The biquad list of the choice's equaliser; empty when it is off or changes nothing.
std::vector<Biquad> equaliserSections (const State::Eq& eq);
// One sample as a 24-bit code: below -1 the lowest code, else nearest(min(x, 1 - 2^-23) * 2^23);
// a sample that is not finite is written as 0.
std::int32_t quantise24 (float x);
// The RIFF WAVE image: PCM, one channel, 48000 Hz, 24 bits, with a pad byte after an odd data size.
std::vector<std::uint8_t> encodeWav24 (const std::vector<float>& samples);
} // namespace cabir::synth
