#pragma once
// Stereo echo: tempo-synced or free time, feedback through a darkening low-pass and a soft
// clipper, a short left/right offset line for width, and up to four output taps.
// Threads: prepare runs on the prepare step while audio is stopped; every setter, update and
// process run on the audio thread. tailSeconds() is read by the processor's tail report on
// another thread and is an atomic; every other field stays on the audio thread.
#include "dsp/core/AlignedBuffer.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

namespace veldra::dsp
{
class ActivityRing;
struct InsertState;
struct InsertRack;

class Delay
{
public:
    struct Tap
    {
        float ratio = 1.0f;   // fraction of the delay time, (0, 1]
        float level = 0.0f;   // 0..1
        float pan = 0.0f;     // −1..1
    };

    // The delay fields of the chain's stage snapshot, under the snapshot's names; update() takes
    // this record or the snapshot itself.
    struct Params
    {
        bool delaySync = true;
        bool delayHostTempo = true;
        double hostBpm = 0.0;
        float delayBpm = 120.0f;
        int delayDiv = 5;
        float delayTimeMs = 350.0f;
        float delayRepeats = 35.0f;
        float delayDark = 45.0f;
        float delayOffset = 0.0f;
        float delayMix = 0.0f;
    };

    static constexpr int numDivisions = 13;
    static constexpr float divisionQuarters[numDivisions] = { 4.0f, 3.0f, 2.0f, 1.3333334f, 1.5f, 1.0f, 0.6666667f,
                                                              0.75f, 0.5f, 0.33333334f, 0.375f, 0.25f, 0.16666667f };
    static constexpr int numTaps = 4;

    Delay() noexcept;

    bool prepare (int maxBlock, int channels, double sampleRate);

    void setTime (float ms) noexcept;
    void setFeedback (float gain) noexcept;
    void setTone (float hz) noexcept;
    void setTap (unsigned index, const Tap& tap) noexcept;

    // Parameters as the chain holds them: sync/tempo/division or free time, repeats and dark in
    // percent, offset in ms, mix in percent. Non-finite values keep the previous setting.
    void applyParams (const Params& p) noexcept;
    template <typename Snapshot>
    void update (const Snapshot& s) noexcept
    {
        applyParams (Params { static_cast<bool> (s.delaySync), static_cast<bool> (s.delayHostTempo), static_cast<double> (s.hostBpm),
                              static_cast<float> (s.delayBpm), static_cast<int> (s.delayDiv), static_cast<float> (s.delayTimeMs),
                              static_cast<float> (s.delayRepeats), static_cast<float> (s.delayDark),
                              static_cast<float> (s.delayOffset), static_cast<float> (s.delayMix) });
    }

    // In place: output = input + mix · wet. With no channels only time passes.
    void process (float* const* channels, int numChannels, int numSamples, bool acceptInput) noexcept;

    // Clears the lines (when not already clear) and restarts the smoothers at their targets.
    void reset() noexcept;

    // The bass chain's insert: see BassInsert.h.
    static bool runInsert (Delay& delay, InsertState& insert, InsertRack& rack, bool insertPrepared, bool present, bool active,
                           bool mixPositive, float* const* channels, int numChannels, int numSamples, ActivityRing& ring,
                           bool publish) noexcept;

    // The delay time a synced division asks for, in ms (before clamping).
    static float syncedTimeMs (int division, double bpm) noexcept;
    // 16000 · 0.05^(dark / 100) Hz.
    static float darkToneHz (float darkPercent) noexcept;

    float tailSeconds() const noexcept { return tail.load (std::memory_order_relaxed); }
    float currentTimeMs() const noexcept { return currentTime; }
    float currentOffsetMs() const noexcept { return currentOffset; }
    float inputPeak() const noexcept { return peakIn; }
    float timeMs() const noexcept { return time; }
    float feedback() const noexcept { return fb; }
    float toneHz() const noexcept { return tone; }
    float offsetMs() const noexcept { return offset; }
    float mix() const noexcept { return wetMix; }
    float toneCoef() const noexcept { return toneK; }
    float tapDelayMs (int k) const noexcept { return tapDelay[k]; }
    int lineLength() const noexcept { return lineLen; }
    int offsetLineLength() const noexcept { return offsetLen; }
    bool isPrepared() const noexcept { return prepared; }
    bool isCleared() const noexcept { return cleared; }

private:
    void updateTail() noexcept;
    void updateCoefficients() noexcept;
    void stepTapRamps() noexcept;
    bool singleTapTest (int n) const noexcept;
    void runResting (float* const* ch, int n, int m, double D, int stretch, const double* offsetTarget, double maxOffset) noexcept;
    void finishBlock (double maxD) noexcept;
    // The input as it enters the loop at input-fade position `fade`: non-finite samples as 0.
    float fadedInput (float x, int fade) const noexcept
    {
        if (! std::isfinite (x) || fade == 0)
            return 0.0f;
        if (fade == inputFadeLength)
            return x;
        return x * static_cast<float> (fade) * inputFadeStep;
    }
    float leftTarget (int k) const noexcept { return mono ? taps[k].level : tapGain[k][0]; }

    std::atomic<float> tail { 0.0f };
    float currentTime = 350.0f;
    float currentOffset = 0.0f;
    float peakIn = 0.0f;
    float time = 350.0f;
    float fb = 0.35f;
    float tone = 4000.0f;
    float offset = 0.0f;
    float wetMix = 0.25f;
    double sampleRate = 48000.0;
    double timeCoef = 0.0;
    double offsetCoef = 0.0;
    float toneK = 1.0f;
    AlignedBuffer line[2];   // zeros that cost nothing until the delay first writes them
    std::vector<float> offsetLine[2];
    int lineLen = 0, offsetLen = 0;
    int writeIndex = 0, offsetWriteIndex = 0;
    double delaySamples = 0.0;
    double offsetSamples[2] {};
    float toneState[2] {};
    int inputFadeLength = 1;
    int inputFade = 0;
    float inputFadeStep = 1.0f;
    bool channelUsed[2] {};
    bool offsetPrimed[2] { true, true };
    bool started = false;
    bool cleared = true;
    bool prepared = false;
    int maxBlock = 0, channels = 0;
    Tap taps[numTaps];
    float tapGain[numTaps][2] {};
    double tapRatio[numTaps] {};
    float tapGainNow[numTaps][2] {}, tapGainFrom[numTaps][2] {}, tapGainTo[numTaps][2] {};
    int tapGainCount[numTaps][2] {};
    int tapRampLength = 1;
    double tapRampStep = 1.0;
    double tapLevelSum = 0.0;
    bool tapRampsPrimed = false;
    bool mono = false;
    float tapDelay[numTaps] {};
};
} // namespace veldra::dsp
