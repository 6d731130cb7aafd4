#pragma once
// Chorus with a crossover: only the part above the crossover enters the modulated delay, so the
// low end stays dry. Two channels get sine and cosine LFOs.
// Threads: prepare runs on the prepare step while audio is stopped; update, process and reset run
// on the audio thread. Nothing here is read by other threads; the phase feed below is.
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace veldra::dsp
{
class Chorus
{
public:
    struct Settings
    {
        float depthMs = 1.5f;
        float mix = 0.5f;
        float rateHz = 0.7f;
        float crossoverHz = 200.0f;
        float delayMs = 8.0f;
        bool operator== (const Settings&) const = default;
    };

    // The chain's one-knob mapping: depth 3·a ms, mix a, base delay 8 ms.
    static Settings fromAmount (float amount, float rateHz, float crossoverHz) noexcept;

    bool prepare (double sampleRate, int maxBlock, int channels);
    void update (const Settings& s) noexcept;
    // Returns true when it ran (idle blocks included); false for an invalid or unprepared call.
    bool process (float* const* channels, int numChannels, int numSamples) noexcept;
    void reset() noexcept;
    void clearNonFiniteState() noexcept;

    bool resetPending() const noexcept { return pending; }
    bool isPrepared() const noexcept { return prepared; }
    const Settings& settings() const noexcept { return current; }
    double mixNow() const noexcept { return mixValue; }
    double rateNow() const noexcept { return rateValue; }
    double crossoverNow() const noexcept { return crossoverValue; }
    double lfoPhase() const noexcept { return phase; }
    double maxDelaySamples() const noexcept { return maxDelay; }
    int ringLength() const noexcept { return mask + 1; }
    // Smooth minimum of depth and room above the shortest delay, in samples.
    double effectiveDepth() const noexcept;
    // LFO values of channel 0 and 1 at the present phase.
    double lfo (int channel) const noexcept;

private:
    struct Glide
    {
        double slow = 0.0, fast = 0.0, target = 0.0, decay = 0.0, snap = 0.0;
    };
    void designCrossover() noexcept;
    void retargets() noexcept;

    double sampleRate = 48000.0;
    int numChannels = 0;
    bool prepared = false;
    Settings current;
    double mixValue = 0.0, mixTarget = 0.0, mixStep = 0.0;
    int rampLeft = 0, rampLength = 1;
    Glide depth, delay;
    double rateValue = 0.0, rateTarget = 0.0, rateDecay = 0.0, rateSnap = 1.0e-12;
    double crossoverValue = 0.0, crossoverTarget = 0.0, crossoverDecay = 0.0, crossoverSnap = 0.001;
    double minDelay = 48.0, softness = 48.0, maxDelay = 60.0;
    std::vector<float> rings[2];
    int mask = 0;
    int writeIndex = 0;
    double phase = 0.0;
    double filterRate = 44100.0;
    int stateCount = 2;
    double a1 = 0.0, a2 = 0.0, a3 = 0.0;
    static constexpr double m0 = 1.0, m1 = -1.414213562373095, m2 = -1.0;
    float ic1[16] {}, ic2[16] {};
    int gridCounter = 0;
    int fadeLength = 1;
    float fadeStep = 1.0f;
    int fadeCounter[2] {};
    bool channelActive[2] {};
    bool pending = true;
    bool clearRings = false;
};

// Follows the chorus LFO's phase for a view of the modulation.
// Threads: prepare and advance on the audio thread (prepare on the prepare step); any thread may
// read entries. Each entry's sequence is 0 while it is written and set last (release).
class ChorusPhaseFeed
{
public:
    static constexpr int size = 256;
    struct Report
    {
        std::uint32_t sequence = 0;
        float phase = 0.0f;
        bool continuous = false;
    };

    void prepare (double sampleRate, float rateHz) noexcept;
    // After Chorus::process: the chorus's reset-pending flag, the samples it ran (0 when it did not
    // run), whether to publish (view open and the chorus audible), its mix and rate.
    void advance (bool chorusResetPending, int numSamples, bool publish, float mix, float rateHz) noexcept;

    std::uint32_t count() const noexcept { return written.load (std::memory_order_acquire); }
    bool readEntry (std::uint32_t index, Report& out) const noexcept;
    double phase() const noexcept { return phaseValue; }
    int period() const noexcept { return periodSamples; }

    std::atomic<bool> viewOpen { false };   // set by a view that draws the modulation

private:
    struct Slot
    {
        std::atomic<std::uint32_t> sequence { 0 };
        std::atomic<float> phase { 0.0f };
        std::atomic<std::int32_t> continuous { 0 };
    };
    std::array<Slot, size> entries {};
    std::atomic<std::uint32_t> written { 0 };
    double sampleRate = 48000.0;
    double rateDecay = 0.0;
    double smoothRate = 0.0;
    double phaseValue = 0.0;
    int periodSamples = 240;
    int counter = 0;
    bool lastPushed = false;
};
} // namespace veldra::dsp
