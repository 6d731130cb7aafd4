#pragma once
// A high-pass section followed by a low-pass section, each a SmoothedBiquad, driven by one
// settings record per block. prepare() runs on the message thread while no block is processed;
// process() runs on the audio thread and never allocates.
#include "dsp/core/SmoothedBiquad.h"

namespace veldra::dsp
{
struct CutFilterPair
{
    struct Settings
    {
        bool hpOn = false;
        double hpHz = 20.0;
        bool lpOn = false;
        double lpHz = 20000.0;
    };

    SmoothedBiquad highPassSection;
    SmoothedBiquad lowPassSection;
    double sampleRate = 48000.0;
    double glide = 0.0;      // geometric corner step per 32 samples (99 % of a jump in ~30 ms)
    float rampStep = 0.0f;   // mix change per sample (a 15 ms fade)
    bool initialised = false;

    CutFilterPair() noexcept { prepare (48000.0); }

    // Host rate (48000 when the host gives none); the next process() starts both sections from
    // the settings it receives, so a switch already on is heard at once without a fade.
    void prepare (double hostRate) noexcept;

    // Filters the first two (at most) of numChannels buffers in place.
    void process (float* const* channels, int numChannels, int numSamples, const Settings& settings) noexcept;
};
} // namespace veldra::dsp
