#pragma once
// One switchable second-order Butterworth section (Q = 1/√2), high-pass or low-pass, for at most
// two channels, with the same response at every rate: the high-pass by the bilinear design (its
// corners lie far below half the rate), the low-pass matched to the analogue section. While heard it glides its corner geometrically on a 32-sample grid tied to the
// stream; switching it on or off cross-fades the filtered signal with the dry input, and a
// finished fade-out clears the state so a bypassed section costs nothing per sample.
// Audio thread only; no allocation.
#include <cstdint>

namespace veldra::dsp
{
struct SmoothedBiquad
{
    struct Channel
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;   // a0 divided out
        double z1 = 0.0, z2 = 0.0;                                 // transposed direct form II
    };

    bool highPass = true;
    float mix = 0.0f;          // 1 fully filtered, 0 bypassed
    double currentHz = 1000.0; // corner the present coefficients were designed for
    Channel channel[2];
    std::int32_t phase = 0;    // position in the 32-sample glide grid

    static constexpr int gridLength = 32;

    // Starts the section at rest: corner designed at once, state cleared, grid at 0.
    void initialise (bool isHighPass, bool on, double hz, double sampleRate) noexcept;

    // Designs both channels' coefficients for corner hz (clamped to 1 Hz .. 0.45·fs); the
    // state words are untouched.
    void design (double hz, double sampleRate) noexcept;

    // Filters the first numSamples of the first numChannels (1 or 2) buffers in place.
    // rampStep is the change of mix per sample during a fade; glide the geometric corner step
    // per grid step (0 < glide < 1).
    void process (float* const* channels, int numChannels, int numSamples, bool on, double targetHz,
                  double sampleRate, float rampStep, double glide) noexcept;

    void clearState() noexcept;

    // True when process() with these arguments would only filter: switched on, fully heard and
    // the corner exactly on its clamped target, so no glide, snap or fade can happen.
    bool isSteady (bool on, double targetHz, double sampleRate) const noexcept;

    // Runs a stereo block through first and then second in one pass over the samples, with the
    // same result as first.process followed by second.process. Both sections must be steady for
    // this block; returns false (touching nothing) unless there are exactly two channels that do
    // not share memory and both sections stand at the same grid position.
    static bool processSteadyPair (SmoothedBiquad& first, SmoothedBiquad& second, float* const* channels,
                                   int numChannels, int numSamples) noexcept;

    // The corner the design uses for a requested one: 1 Hz .. 0.45·fs; NaN stays NaN.
    static double clampCorner (double hz, double sampleRate) noexcept;

private:
    void moveCorner (double targetHz, double sampleRate, double glide) noexcept;
    void runChunk (float* const* channels, int numChannels, int offset, int length, bool on, float rampStep) noexcept;
};
} // namespace veldra::dsp
