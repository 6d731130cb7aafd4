#pragma once
// Four- or six-stage all-pass phaser with a zero-delay feedback loop, swept by a sine LFO
// between 200 Hz and 2500 Hz. Used by the family's guitar chains; the bass chain never runs it.
// Threads: prepare on the prepare step; initialise and process on the audio thread only.
#include <cstdint>
#include <vector>

namespace veldra::dsp
{
class Phaser
{
public:
    struct Settings
    {
        float mix = 0.5f;       // 0..1
        float rateHz = 0.5f;    // 0..8
        float depth = 1.0f;     // 0..1
        float feedback = 0.0f;  // 0..0.5
        std::int32_t stages = 4;   // 4 or 6
    };

    void prepare (double hostRate, const Settings& initial) noexcept;

    // Starts from silence: phase 0, states cleared, every glide at its target.
    void initialise (const Settings& s) noexcept;

    // In place on 1 or 2 channels.
    void process (float* const* channels, int numChannels, int numSamples, const Settings& s) noexcept;

    double lfoPhase() const noexcept { return phase; }
    double centreHz (double lfo) const noexcept;
    double effectiveFeedback() const noexcept;
    double depthNowValue() const noexcept { return depthNow; }
    double stagesNow() const noexcept { return sixStagesNow; }

private:
    struct Targets
    {
        double mix, depth, feedback, six, rate;
    };
    static Targets targetsOf (const Settings& s) noexcept;

    double sampleRate = 48000.0;
    double glideDecay = 0.0, rateDecay = 0.0;
    double state[2][6] {};
    int numChannels = 0;
    double phase = 0.0;
    double mixNow = 0.0, depthNow = 0.0, feedbackNow = 0.0, sixStagesNow = 0.0, rateNow = 0.0;
    bool prepared = false;   // an unprepared phaser leaves the signal untouched
};

// The chain's PHASER stage around the phaser: a 15 ms cross-fade that follows the on switch and
// restarts the phaser from silence after it has faded out. The switch target folds in what the
// chain knows (chain kind, in-strip and on switches). Audio thread only (prepare excepted).
class PhaserStage
{
public:
    bool prepare (double hostRate, int maxBlock, int maxChannels, bool on, const Phaser::Settings& s);
    void process (float* const* channels, int numChannels, int numSamples, bool switchTarget, const Phaser::Settings& s) noexcept;
    Phaser& phaser() noexcept { return fx; }
    float switchGain() const noexcept { return gain; }

private:
    Phaser fx;
    bool initialised = false;
    float gain = 0.0f, step = 1.0f;
    std::vector<float> dry[2];
    int dryCapacity = 0;
};
} // namespace veldra::dsp
