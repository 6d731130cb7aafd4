#pragma once
// The bass chain's insert around its delay and reverb: it fades the whole insert over 15 ms when
// the pedal enters or leaves the strip, lets only the effect's part above 300 Hz into the signal
// (the difference between the module's output and the dry input passes a 12 dB/octave high-pass
// before it is added back, so the low end stays dry), reports the added level every 10 ms into an
// activity ring, and resets the module once it has faded out.
// Threads: prepare on the prepare step while audio is stopped; runInsert on the audio thread. The
// activity ring is the only part read by other threads (see ActivityRing.h).
#include <vector>

#include "dsp/effects/ActivityRing.h"

namespace veldra::dsp
{
// Per insert: one for the delay, one for the reverb.
struct InsertState
{
    struct Section
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0, z1 = 0.0, z2 = 0.0;
    };

    bool insertPrepared = false;
    int fadeSamples = 1;   // the strip fade's length, 15 ms
    int fadeAt = 0;        // where the fade stands: 0 out of the strip, fadeSamples in it
    float gain = 0.0f;     // the pedal's gain after the last block, gainOf (fadeAt)
    Section hp[2];
    bool running = false;
    bool unheardSinceReset = true;   // the module has not run active since its reset

    // RBJ high-pass at min(0.45 · fs, 300) Hz, Q = 1/√2, states cleared; gain 1 when the pedal is
    // in the strip, else 0.
    void prepare (double sampleRate, bool present, bool modulePrepared) noexcept;
    float gainOf (int at) const noexcept { return at >= fadeSamples ? 1.0f : static_cast<float> (at) / static_cast<float> (fadeSamples); }
};

// Shared by both inserts: the dry copy of one chunk, channel-major with stride maxBlock.
struct InsertRack
{
    double sampleRate = 48000.0;
    int maxBlock = 0;
    int channelCapacity = 0;
    std::vector<float> dry;

    void prepare (double rate, int blockSize, int channels);
};

// Delay::runInsert and Reverb::runInsert run their module through this state and the rack.
} // namespace veldra::dsp
