#pragma once
// The holder the rest of the system talks to about one zero-latency convolver: its rate and
// channel count, whether the engine is ready, and the impulse waiting to be committed.
//
// Threads: prepare on the message thread while the audio thread does not run the engine;
// setImpulse and commitPending by one thread at a time, the holder of the cabinet slot's lock
// (the message thread, or the cabinet pool's with a committed render; they touch only the
// engine's inactive slot); the audio thread runs engine.process and reads sampleRate, channels
// and ready.
#include "dsp/core/PartitionedConvolver.h"

#include <cstdint>
#include <vector>

namespace veldra::dsp
{
struct Convolver
{
    enum class ImpulseLoad
    {
        committed,   // in the engine's inactive slot, the switch requested
        pending,     // kept; commitPending retries it from the message thread's timer
        tooLong,     // longer than the prepared engine's maximum: refused, nothing changed
        empty        // length 0 (or no samples): nothing loaded
    };

    double sampleRate = 48000.0;
    std::int32_t channels = 1;
    std::int32_t maxBlock = 0;
    float gain = 1.0f, gainDb = 0.0f;   // the scaling of the last loaded impulse
    bool normalise = false;             // scale impulses to unit energy instead of by the rate ratio
    bool ready = false;
    PartitionedConvolver engine;
    std::vector<std::vector<float>> pendingChannels;
    std::int32_t pendingChannelCount = 0;
    std::int32_t pendingLength = 0;
    bool pending = false;

    // Clears ready and the pending impulse; for 0 < rate ≤ 3 MHz prepares the engine for
    // impulses of up to maxSeconds (at most 2^24 samples) with a 50 ms crossfade. Returns ready.
    bool prepare (double rate, int numChannels, int hostMaxBlock, double maxSeconds);

    // Resamples the impulse to sampleRate when its own rate (finite, ≥ 8000 Hz) differs by more
    // than one part in a million (resampleImpulseWhole: the kernel kept whole around every
    // sample), scales it (level correction when normalising, else the ratio of the rates),
    // keeps it pending and tries to commit it.
    ImpulseLoad setImpulse (const float* samples, std::int32_t length, double impulseRate);

    // True when nothing is pending (any more). False when not ready or when the engine cannot
    // take the impulse now (a switch running); the impulse then stays pending.
    bool commitPending();
};
} // namespace veldra::dsp
