#pragma once
// Analog-style octave divider: tracks the note's period from its zero crossings, flips a square
// wave once per period (one octave down) and once per two periods (two octaves down), gives the
// squares the note's amplitude, filters them and adds them to the dry signal, which passes
// unchanged. Tracking is gated by a level threshold and the voice fades in only while stable.
// Threads: prepare on the prepare step while audio is stopped; update, applySettings and process
// on the audio thread. tracking() is read by the chain on the audio thread.
#include <cstdint>

namespace veldra::dsp
{
class Octave
{
public:
    struct Settings
    {
        float trim = 1.25f;
        float reserved = 0.0f;
        float downLevel = 1.25f;
        float down2Level = 0.0f;
        float toneHz = 120.0f;
        float lowCutHz = 25.0f;
        float thresholdDb = -50.0f;
        bool operator== (const Settings&) const = default;
    };

    // The chain's mapping: level trim · (a²/2 + a/2), tone from the snapshot, a fixed 10 Hz low
    // cut, and the gate's threshold (held in −90..−20 dB) when the gate is on, else −50 dB.
    static Settings settingsFor (bool on, float amount, float toneHz, bool gateOn, float gateThresholdDb) noexcept;

    Octave() noexcept;

    bool prepare (int maxBlock, int channels, double sampleRate) noexcept;

    // From the chain's stage snapshot (octaveOn, octaveAmount, octaveToneHz, gateOn, gateThreshold).
    template <typename Snapshot>
    void update (const Snapshot& s) noexcept
    {
        const Settings next = settingsFor (s.octaveOn, s.octaveAmount, s.octaveToneHz, s.gateOn, s.gateThreshold);
        if (! (next == lastHanded))
        {
            lastHanded = next;
            applySettings (next);
        }
    }

    void applySettings (const Settings& s) noexcept;
    // Adds the voice to every channel in place; with no channels the tracker runs on silence.
    void process (float* const* channels, int numChannels, int numSamples) noexcept;

    bool tracking() const noexcept { return trackingNow; }
    bool isIdle() const noexcept { return idle; }
    bool isPrepared() const noexcept { return prepared; }
    float linearThreshold() const noexcept { return threshold; }
    float downLevelTarget() const noexcept { return down.target; }
    int shortestPeriod() const noexcept { return shortest; }
    int longestPeriod() const noexcept { return longest; }

private:
    // Second-order state-variable (TPT) section. Designed in double; it runs in float, which
    // these robust sections tolerate at every corner used here and which keeps the per-sample
    // tracker cheap.
    struct Section
    {
        double g0 = 1.0, g1 = 0.0, g2 = 0.0;
        double wIn = 0.0, wBand = 0.0, wLow = 1.0;
        float ic1 = 0.0f, ic2 = 0.0f;
        float f0 = 1.0f, f1 = 0.0f, f2 = 0.0f;
        bool highPass = false;
        void design (double hz, double fs, bool isHighPass) noexcept;
        // The kind is known where each section is used, so the sample loop carries no branch.
        template <bool HighPass>
        float run (float x) noexcept
        {
            const float v3 = x - ic2;
            const float band = f0 * ic1 + f1 * v3;
            const float low = ic2 + f1 * ic1 + f2 * v3;
            ic1 = 2.0f * band - ic1;
            ic2 = 2.0f * low - ic2;
            if constexpr (HighPass)
                return x - 1.4142135f * band - low;
            else
                return low;
        }
        void clear() noexcept { ic1 = ic2 = 0.0f; }
    };
    struct Ramp
    {
        float start = 0.0f, target = 0.0f;
        int counter = 0, length = 1;
        float inv = 1.0f;
        float value() const noexcept
        {
            return counter == 0 ? target : start + (target - start) * (1.0f - static_cast<float> (counter) * inv);
        }
        void restart (float t) noexcept
        {
            start = value();
            target = t;
            counter = length;
        }
        void jump() noexcept { counter = 0; start = target; }
        bool finished() const noexcept { return counter == 0; }
        void advance() noexcept
        {
            if (counter > 0)
                --counter;
        }
    };

    // Steady: every ramp has finished (they then stay finished for the chunk, so the per-sample
    // ramp steps and the voice redesign drop out) and the two-octaves-down voice rests at 0.
    template <bool Steady>
    float tick (float x, Section* sections) noexcept;
    template <bool Steady>
    void runChunk (float* const* channels, int numChannels, int start, int end, float invN) noexcept;
    bool rampsSteady() const noexcept;
    void designVoices() noexcept;
    void clearTracking() noexcept;
    void scrubFrame() noexcept;
    bool atRest() const noexcept;

    Settings lastHanded;
    double fs = 48000.0;
    int maxBlock = 0, maxChannels = 0;
    bool prepared = false, idle = false, firstCall = true;
    Section sec[6];
    Ramp down, down2, toneLog, lowCutLog, inputGain;

    // Coefficients
    float dcCoef = 0.0f, inPeakDecay = 0.0f, envAttack = 0.0f, envRelease = 0.0f;
    float smoothCoef = 0.0f, peakDecay = 0.0f, ampAttack = 0.0f, ampFall = 0.0f;
    int shortest = 1, longest = 1, window = 1, gateHoldLength = 1, fadeLength = 1;
    float fadeInv = 1.0f;
    float threshold = 0.0031623f, halfThreshold = 0.0015811f, hundredthThreshold = 3.1623e-5f;

    // Tracking state
    float dc = 0.0f, inPeak = 0.0f;
    int crossState = 0;
    bool posCross = false, negCross = false;
    float bandEnv2 = 0.0f;
    bool gateOpen = false;
    int gateHold = 0;
    float smooth = 0.0f, posPeak = 0.0f, negPeak = 0.0f, periodPeak = 0.0f, windowPeak = 0.0f, lastPeriodPeak = 0.0f;
    int windowCounter = 0;
    int k = 0;
    int periods[2] {};
    int expected = 0, maxPeriod = 0, timeout = 0;
    bool inPositive = false, negCounted = false;
    int periodsSeen = 0, cyclesSeen = 0;
    float prevSmooth = 0.0f;
    float square1 = -1.0f, square2 = -1.0f;
    float amplitude = 0.0f;
    bool voiceRunning = false;
    int fadeCounter = 0;
    int frame = 0;
    bool trackingNow = false;
};
} // namespace veldra::dsp
