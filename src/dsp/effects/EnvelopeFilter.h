#pragma once
// Envelope-controlled resonant filter (auto-wah): a level detector on a side-chain copy maps the
// level into a frequency range and sweeps a resonant state-variable low-pass or band-pass with
// it; an optional keep-lows split leaves the band below a chosen frequency dry.
// Threads: prepare on the prepare step while audio is stopped; applySettings and process on the
// audio thread. cutoffHz() is read by the chain on the audio thread; the history below is the part
// other threads read.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>

namespace veldra::dsp
{
class EnvelopeFilter
{
public:
    struct Settings
    {
        float sensitivityDb = -6.0f;
        float attackMs = 3.0f;
        float releaseMs = 120.0f;
        float lowHz = 150.0f, highHz = 3000.0f;
        bool bandPass = false;
        bool down = false;
        float resonance = 4.0f;
        bool keepLows = true;
        float keepHz = 150.0f;
        float wet = 0.0f;
        bool operator== (const Settings&) const = default;
    };

    static constexpr int maxChannels = 16;
    static constexpr float rangeTable[3][2] = { { 100.0f, 1500.0f }, { 150.0f, 3000.0f }, { 300.0f, 6000.0f } };

    // The amount law and range table: a = amount (0 when off); sensitivity 24a − 6 dB, wet 2a up to 1.
    static Settings settingsFor (bool on, float amount, int mode, int direction, float resonance, int range, bool keepLows,
                                 float keepHz, float releaseMs) noexcept;

    bool prepare (double sampleRate, int maxBlock, int channels) noexcept;

    // From the chain's stage snapshot (filterOn, filterAmount, filterMode, …, filterReleaseMs).
    template <typename Snapshot>
    void applySettings (const Snapshot& s) noexcept
    {
        applySettings (settingsFor (s.filterOn, s.filterAmount, s.filterMode, s.filterDirection, s.filterResonance, s.filterRange,
                                    s.filterKeepLows, s.filterKeepHz, s.filterReleaseMs));
    }
    void applySettings (const Settings& s) noexcept;

    // In place on the channels (or none); the detector listens to the side-chain buffer when given,
    // else to channel 0.
    void process (float* const* channels, int numChannels, int numSamples, const float* sidechain) noexcept;

    double cutoffHz() const noexcept { return cutoff; }
    bool isResting() const noexcept { return resting; }
    bool isPrepared() const noexcept { return prepared; }
    double sensitivityNow() const noexcept { return sens.now; }
    double wetNow() const noexcept { return wet.now; }

private:
    struct Smoothed
    {
        double target = 0.0, now = 0.0;
        // One-pole step towards the target, snapping within 1e−9 of it; true when it moved.
        bool step (double coef) noexcept
        {
            if (now == target)
                return false;
            now += (target - now) * coef;
            if (std::fabs (target - now) < 1.0e-9 * std::max (std::fabs (target), 1.0))
                now = target;
            return true;
        }
    };
    struct Svf
    {
        double g0 = 1.0, g1 = 0.0, g2 = 0.0, k = 1.4142135623730951;
        // g0, g1 and g2 twice each, for the two-channel loop's lanes.
        alignas (16) double lanes[3][2] { { 1.0, 1.0 }, { 0.0, 0.0 }, { 0.0, 0.0 } };
        void design (double hz, double fs, double invQ) noexcept;
    };
    struct State
    {
        float ic1 = 0.0f, ic2 = 0.0f;
        // Runs the section, returns band (v1) and low (v2).
        void run (const Svf& f, double x, double& band, double& low) noexcept
        {
            const double v3 = x - ic2;
            band = f.g0 * ic1 + f.g1 * v3;
            low = ic2 + f.g1 * ic1 + f.g2 * v3;
            ic1 = static_cast<float> (2.0 * band - ic1);
            ic2 = static_cast<float> (2.0 * low - ic2);
        }
        void clear() noexcept { ic1 = ic2 = 0.0f; }
    };
    struct ChannelState
    {
        State keep, lp, bp, xlo1, xlo2, xhi1, xhi2, ap;
    };

    struct StatePair;
    struct StereoState;
    template <typename T, typename States>
    T filterSample (States& st, const Svf& swept, T xs, double w, double keep, double mode, bool runLp, bool runBp) noexcept;
    void runStereo (StereoState& st, const Svf& swept, float* const* channels, int i, double w, double keep, double mode, bool runLp,
                    bool runBp) noexcept;
    template <int Lanes>
    void runBlock (float* const* channels, int n, int m, const float* sidechain, bool off, bool controlsRest) noexcept;
    void recomputeFloor() noexcept;
    void designKeep() noexcept;
    void designSwept() noexcept;
    void clearStates() noexcept;
    // Clears the filters and parks the swept corner at the end the direction starts from.
    void restAt (double directionValue, double highValue, double lowValue) noexcept;
    void scrub() noexcept;

    Settings last;
    bool haveLast = false;
    double fs = 48000.0, maxCutoff = 21600.0, log2MaxCutoff = 0.0;
    int maxBlock = 0, channels = 0;
    bool prepared = false;

    Smoothed sens, lowLog, highLog, invQ, keepAmount, keepLog, wet, direction;
    double modeTarget = 0.0, modePos = 0.0, modeStep = 0.0;
    double onFade = 0.0, onStep = 0.0;
    int sweepLength = 1, sweepCounter = 0;
    double controlCoef = 0.0, glideCoef = 0.0;
    float attackDecay = 0.0f, releaseDecay = 0.0f;
    double gainComp = 1.0;
    float envelope = 0.0f;
    double floorLevel = 0.0;
    double cutoffLog = 0.0, cutoff = 150.0;
    bool resting = true;

    Svf swept, keepHp, xLow, xHigh, allpass;
    ChannelState state[maxChannels];
    int frame = 0;
};

// The cutoff history a view of the envelope filter draws: 256 entries of Hz.
// Threads: append on the audio thread (the only writer); read on any thread. Each entry's sequence
// is 0 while written and set last (release).
class EnvelopeHistory
{
public:
    static constexpr int size = 256;
    static constexpr int maxUnchanged = 48;

    void clear() noexcept;
    // Appends unless within 0.1 % of the last value written (at most 48 such in a row); a
    // non-positive or non-finite cutoff is not recorded.
    void append (float cutoffHz) noexcept;

    std::uint32_t writeIndex() const noexcept { return written.load (std::memory_order_acquire); }
    bool readEntry (std::uint32_t index, float& cutoffHz) const noexcept;

    // Samples between two entries while the view is open (the processor decides; 0 = none yet).
    int interval = 0;
    int samplesToNext = 0;

private:
    std::array<std::atomic<float>, size> values {};
    std::array<std::atomic<std::uint32_t>, size> sequences {};
    std::atomic<std::uint32_t> written { 0 };
    float lastValue = 0.0f;
    int unchanged = 0;
};
} // namespace veldra::dsp
