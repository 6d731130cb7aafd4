#pragma once
// Stereo reverb: a rate-scaled tank of eight damped feedback combs and four series all-passes per
// channel, with six room types, a decay control, a slow modulation for "Modulated", predelay
// after the tank, a high-pass on the wet signal and a guard that drops a non-finite wet chunk.
// Threads: prepare runs on the prepare step while audio is stopped; update, process, advance and
// reset run on the audio thread. tailSeconds() is read by the processor's tail report on another
// thread and is an atomic; every other field stays on the audio thread.
#include <atomic>
#include <cstdint>
#include <vector>

namespace veldra::dsp
{
class ActivityRing;
struct InsertState;
struct InsertRack;

class Reverb
{
public:
    struct Comb
    {
        std::vector<float> buffer;
        size_t index = 0;
        float store = 0.0f;
    };
    struct Allpass
    {
        std::vector<float> buffer;
        size_t index = 0;
    };
    // A tank parameter that moves linearly to its target over `length` samples.
    struct Ramp
    {
        float current = 0.0f, target = 0.0f, step = 0.0f;
        std::int32_t length = 441, counter = 0;
        void setTarget (float t) noexcept;
        float next() noexcept;
        // The next count values of next(), into dst.
        void fill (float* dst, int count) noexcept;
        void settle() noexcept { current = target; counter = 0; }
    };
    // The tank settings record (the classic reverb parameter set); mode ≥ 0.5 freezes the tank.
    struct Shape
    {
        float room = 0.5f, dampAmount = 0.5f, wet = 1.0f / 3.0f, dryAmount = 0.0f, width = 1.0f, mode = 0.0f;
    };
    struct TypeInfo
    {
        float baseRoom, damping, width;
    };
    // The reverb fields of the chain's stage snapshot, under the snapshot's names.
    struct Params
    {
        int reverbType = 1;
        float reverbMix = 20.0f;     // percent
        float reverbDecay = 1.0f;    // 0.5..2
        float reverbPredelay = 0.0f; // ms
        float reverbHpfHz = 120.0f;
    };

    static constexpr int numCombs = 8;
    static constexpr int numAllpasses = 4;
    static constexpr int combTuning[numCombs] = { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 };
    static constexpr int allpassTuningL[numAllpasses] = { 556, 441, 341, 225 };
    static constexpr int allpassTuningR[numAllpasses] = { 579, 464, 364, 248 };
    static constexpr int stereoSpread = 23;
    static constexpr int maxChunkSamples = 8192;
    static constexpr int modulatedType = 5;

    // Room size, damping and width of a type; outside 0..5 the type-less defaults.
    static TypeInfo typeInfo (int type) noexcept;

    Reverb() noexcept;

    bool prepare (int maxBlock, int channels, double sampleRate);

    void applyParams (const Params& p) noexcept;
    template <typename Snapshot>
    void update (const Snapshot& s) noexcept
    {
        applyParams (Params { static_cast<int> (s.reverbType), static_cast<float> (s.reverbMix), static_cast<float> (s.reverbDecay),
                              static_cast<float> (s.reverbPredelay), static_cast<float> (s.reverbHpfHz) });
    }

    void configure (const Shape& shape) noexcept;
    void updateTail() noexcept;

    // In place: output = input + wet. With no channels only time passes.
    void process (float* const* channels, int numChannels, int numSamples, bool acceptInput) noexcept;
    void processChunk (float* const* channels, int numChannels, int numSamples, bool acceptInput) noexcept;
    void advance (int numSamples, bool acceptInput) noexcept;
    void reset() noexcept;
    void clearChannel (int channel) noexcept;

    // The bass chain's insert: see BassInsert.h.
    static bool runInsert (Reverb& reverb, InsertState& insert, InsertRack& rack, bool insertPrepared, bool present, bool active,
                           bool mixPositive, float* const* channels, int numChannels, int numSamples, ActivityRing& ring,
                           bool publish) noexcept;

    float tailSeconds() const noexcept { return tail.load (std::memory_order_relaxed); }
    int type() const noexcept { return currentType; }
    float mix() const noexcept { return wetMix; }
    float decay() const noexcept { return decayAmount; }
    float predelayMs() const noexcept { return predelay; }
    const Ramp& roomFeedbackRamp() const noexcept { return roomFeedback; }
    const Ramp& dampRamp() const noexcept { return damp; }
    const Ramp& wet1Ramp() const noexcept { return wet1; }
    const Ramp& wet2Ramp() const noexcept { return wet2; }
    int combLength (int channel, int k) const noexcept
    {
        return static_cast<int> ((channel == 0 ? combL : combR)[k].buffer.size());
    }
    int lastChunk() const noexcept { return lastChunkSamples; }
    // Channel c's wet signal of the last chunk (for the analysis probes).
    const float* wetScratch (int channel) const noexcept { return scratch[2 + channel].data(); }
    bool isPrepared() const noexcept { return prepared; }
    bool isCleared() const noexcept { return cleared; }
    float lfoPhase() const noexcept { return lfo; }

private:
    Shape shapeFor (int type) const noexcept;
    void designHighPass() noexcept;

    Comb combL[numCombs], combR[numCombs];
    Allpass allpassL[numAllpasses], allpassR[numAllpasses];
    Ramp damp, roomFeedback, dry, wet1, wet2;
    float inputGain = 0.015f;
    double linesRate = 44100.0;
    bool linesReady = false;
    double hpRate = 44100.0;
    std::int32_t hpChannels = 2;
    double hpA1 = 0.0, hpA2 = 0.0, hpA3 = 0.0, hpM0 = 1.0, hpM1 = 0.0, hpM2 = 0.0;
    float hpIc1[16] {}, hpIc2[16] {};
    std::int32_t hpSanitizeCounter = 0;
    int currentType = 1;
    float wetMix = 0.2f;
    float decayAmount = 1.0f;
    std::atomic<float> tail { 0.0f };
    float predelay = 0.0f;
    float hpfHz = 120.0f;
    double sampleRate = 48000.0;
    std::vector<float> scratch[4];
    std::vector<float> predelayLine[2];
    std::vector<float> modLine[2];
    bool channelUsed[2] {};
    int inputFadeLength = 1;
    int inputFade = 0;
    float inputFadeStep = 1.0f;
    bool started = false, cleared = true, prepared = false;
    int lastChunkSamples = 0;
    int predelayWrite = 0;
    int modWrite = 0;
    int maxChunk = 0;
    int channels = 0;
    float lfo = 0.0f;
};
} // namespace veldra::dsp
