#pragma once
// The chain's LIMIT stage: a true-peak lookahead limiter at four times the host rate. Every
// channel is upsampled by 4, the loudest channel's peak over a sliding lookahead window sets a
// gain that keeps the oversampled signal under the ceiling, the gain acts on the oversampled
// signal delayed by the lookahead, and the result is decimated back. Reduction is instant
// (within the lookahead) and recovers exponentially. Latency: 15 + lround(0.001 × rate) samples.
//
// Threads: prepare on the message thread while no block runs; setup, reset and process on the
// audio thread, never allocating. gainDb is read by the chain after process (audio thread).
#include "dsp/core/Oversampler.h"

#include <cstdint>
#include <vector>

namespace veldra::dsp
{
struct Limiter
{
    struct Settings
    {
        double ceilingDb = -1.0;
        double releaseMs = 60.0;
    };

    struct DelayLine
    {
        std::vector<float> buffer;   // capacity + 1
        std::int32_t capacity = 0, delay = 0, writePos = 0;
    };

    double sampleRate = 48000.0;
    std::int32_t maxChannels = 0;
    std::int32_t tapsPerPhase = 16;
    std::int32_t factor = 4;
    std::int32_t maxChunk = 0;
    bool prepared = false;
    Settings settings;
    Oversampler oversampler;
    std::vector<std::vector<float>> incoming;    // per channel 4 × maxChunk: the current chunk at 4×
    std::vector<std::vector<float>> upsampled;   // per channel 4 × maxChunk: the chunk delayed and gained
    std::vector<DelayLine> delayLines;
    // Sliding maximum of the loudest channel's peak over the last `window` oversampled samples,
    // kept branch-free with window-long blocks on the stream (van Herk / Gil–Werman): the maximum
    // over [t − window + 1, t] is the larger of the previous block's suffix maximum from t's offset
    // on and the running maximum of the current block up to t. Peaks are ≥ 0, so the zeros a reset
    // leaves stand in for samples that never came.
    std::int32_t window = 0;
    std::vector<float> blockPeaks;     // window: the current block's peaks so far
    std::vector<float> suffixMax;      // window + 1: previous block's suffix maxima, [window] = 0
    std::int32_t blockPos = 0;         // offset of the next sample in the current block
    float runningMax = 0.0f;           // maximum of the current block so far
    std::vector<float> envelope;       // 4 × maxChunk: the sliding maximum per oversampled sample
    std::vector<float> gains;          // 4 × maxChunk: the linear gain per oversampled sample
    double ceilingDbTarget = -1.0;
    std::int32_t lookahead = 0;
    std::int32_t lastChannels = 0;
    float releaseCoef = 0.0f;
    float gainDb = 0.0f;                 // ≤ 0, the present gain (the limiter meter)
    double ceilingDbCurrent = -1.0;      // glides down to the target, jumps up
    double glideCoef = 0.0;
    bool snap = true;

    // Channels = max(2, busChannels) within 1 … 16; 0 < rate ≤ 3 MHz; hostMaxBlock ≥ 1. False,
    // unprepared with latency 0, otherwise; process then leaves the signal untouched.
    bool prepare (double rate, int hostMaxBlock, int busChannels);

    // Host-rate latency: 15 + lookahead, 0 when not prepared.
    std::int32_t latency() const noexcept;

    void setup (const Settings& newSettings) noexcept;
    void reset() noexcept;
    void process (float* const* ch, int numChannels, int n) noexcept;

private:
    void processChunk (float* const* ch, int numChannels, int n) noexcept;
    void advanceGlide() noexcept;
    void trackEnvelope (const float* const* up, int numChannels, int count) noexcept;
    void computeGains (int count) noexcept;
    void delayAndGain (DelayLine& line, const float* in, float* out, int count) noexcept;

    // Cached conversions: the envelope changes rarely, the gain only while moving.
    float cachedPeak = -1.0f;
    double cachedCeilingDb = 0.0;
    float cachedCeiling = 1.0f;
    float cachedTarget = 0.0f;
    float cachedGainDb = 0.0f;
    float cachedGain = 1.0f;
};

// Delays the dry signal by exactly the limiter's latency, so switching the limiter never changes
// the plug-in's latency. Audio thread; sized in prepare.
struct LatencyRing
{
    std::vector<std::vector<float>> lines;   // per channel, max(1, length) samples
    std::int32_t length = 0;                 // 0: no delay
    std::int32_t position = 0;

    void prepare (int numChannels, std::int32_t latency);
    // out = in delayed by length; in-place works; with out null the inputs are only recorded.
    void process (const float* const* in, float* const* out, int numChannels, int n) noexcept;
};
} // namespace veldra::dsp
