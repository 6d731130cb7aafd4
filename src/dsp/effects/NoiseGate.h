#pragma once
// Downward noise gate that computes a gain curve and leaves the audio alone.
// Threads: prepare runs on the prepare step while audio is stopped; setup and process run on the
// audio thread only. The chain reads gains(), validCount(), meterGain() and lastOutput() on the
// same thread right after process, so none of it is shared across threads.
#include <cstdint>
#include <vector>

namespace veldra::dsp
{
class NoiseGate
{
public:
    struct Settings
    {
        float hysteresisDb = 6.0f;   // close threshold sits this far below the open threshold
        float attackMs = 0.5f;       // detector attack
        float releaseMs = 20.0f;     // detector release
        float holdMs = 40.0f;        // stay open this long after falling below the close level
        float openMs = 0.3f;         // linear rise from the floor to 1
        float closeMs = 100.0f;      // exponential fall from 1 to the floor
        float floorDb = -90.0f;      // gain of the closed gate
        float switchMs = 25.0f;      // on/off cross-fade
        float sidechainHz = 75.0f;   // one-pole high-pass in the detector path
        float inputLimit = 16.0f;    // detector clips its input to ±this
        std::uint8_t powerLinked = 0;
    };

    // Close times selected by the gate's decay choice: "Normal", "Metal".
    static constexpr float decayTableMs[2] = { 100.0f, 35.0f };
    static constexpr int decayTableSize = 2;

    enum Status : int { done = 0, refused = 1 };

    // Sizes the gain curve for maxBlock samples. Refuses (stays unprepared) outside 1..16 channels.
    bool prepare (double hostRate, int numChannels, int maxBlock);

    // Copies the settings and recomputes every derived value; an open gate stays open.
    void setup (const Settings& newSettings);

    // Sets the on/off mix at once so a gate that is on when playback starts does not fade in.
    void setOnImmediately (bool on) noexcept;

    // Detects on channels 0 and 1 (the buffers are only read) and writes one gain per sample.
    // Returns done, or refused: the state is untouched and validCount becomes 0, so the chain
    // never applies a curve that does not cover the block.
    int process (const float* const* channels, int numChannels, int numSamples, bool on, float thresholdDb) noexcept;

    const float* gains() const noexcept { return gainCurve.data(); }
    int validCount() const noexcept { return valid; }
    float meterGain() const noexcept { return meter; }
    float lastOutput() const noexcept { return lastOut; }
    bool isOpen() const noexcept { return open; }
    bool isPrepared() const noexcept { return prepared; }
    const Settings& currentSettings() const noexcept { return settings; }
    int holdSamples() const noexcept { return holdLength; }
    float fallFactor() const noexcept { return fall; }
    float riseStep() const noexcept { return rise; }

private:
    struct Snapshot;
    void step (float detector, float openLevel, float closeLevel, float switchTarget) noexcept;

    Settings settings;
    double sampleRate = 48000.0;
    float sidechainCoef = 0.0f;
    float floorGain = 3.1622776e-5f;
    float rise = 1.0f;
    float fall = 1.0f;
    float switchStep = 1.0f;
    int holdLength = 0;
    float attackCoef = 0.0f, releaseCoef = 0.0f;
    float envelope = 0.0f;
    int detectorMode = 0;
    int activeChannels = 0;
    float sidechainIn[2] {}, sidechainOut[2] {};
    float gain = 3.1622776e-5f;
    float meter = 3.1622776e-5f;
    float lastOut = 1.0f;
    float onMix = 0.0f;
    bool open = false;
    int holdCounter = 0;
    std::vector<float> gainCurve;
    int maxChannels = 0;
    int valid = 0;
    bool prepared = false;
};
} // namespace veldra::dsp
