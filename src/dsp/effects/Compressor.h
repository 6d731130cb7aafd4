#pragma once
// Mono compressor with five characters, a fixed 8 dB soft knee, automatic make-up gain,
// parallel mix and a click-free start. Works in place on one channel.
// Threads: prepare runs on the prepare step while audio is stopped; process runs on the audio
// thread. lastReduction() and the history hand-over are read by the chain on the audio thread
// right after process; the chain passes the hand-over to CompressorHistory (which publishes to
// the editor).
#include <cstdint>
#include <vector>

namespace veldra::dsp
{
class Compressor
{
public:
    enum Character : int { smooth = 0, punchy = 1, opto = 2, fet = 3, squash = 4 };
    enum Release : int { releaseAuto = 0, releaseFast = 1, releaseSlow = 2 };

    // The on/off fade the chain owns: mix of sample i is startMix + i·(endMix − startMix)/n for
    // i < n while ramping, endMix otherwise.
    struct SwitchFade
    {
        float startMix = 1.0f;
        float endMix = 1.0f;
        bool ramping = false;
        std::int32_t rampSamples = 0;
    };

    // What the history recorder needs of the last block (pointers into the compressor's buffers).
    struct HandOver
    {
        const float* dry = nullptr;
        const float* compressed = nullptr;
        const float* mixed = nullptr;
        const float* reduction = nullptr;
        int numSamples = 0;
        bool powerDetection = false;
        bool restart = false;
    };

    bool prepare (double hostRate, int maxBlock);

    // Called after prepare with the present `comp` value: a compressor that is on when playback
    // starts is heard at once, without the start-up fade.
    void primeMix (float comp) noexcept;

    void process (float* buffer, int numSamples, const SwitchFade& fade, int attackChoice, int releaseChoice,
                  float comp, float thresholdDb, float ratio, int character) noexcept;

    void reset() noexcept;

    float lastReduction() const noexcept { return lastReductionDb; }
    bool isActive() const noexcept { return active; }
    bool isPrepared() const noexcept { return prepared; }
    void setHistoryWanted (bool wanted) noexcept { historyWanted = wanted; }
    bool historyReady() const noexcept { return handOverReady; }
    const HandOver& handOver() const noexcept { return hand; }
    void clearHistoryReady() noexcept { handOverReady = false; }
    double sampleRateHz() const noexcept { return sampleRate; }

    // Static curves of the two gain paths (dB in, reduction in dB ≤ 0 out), for tests and views.
    static double cleanCurveDb (double levelDb, double thresholdDb, double ratio) noexcept;
    static double characterCurveDb (double levelDb, double thresholdDb, double ratio) noexcept;

    // The release time in ms the tick derives for a character and release choice, given the
    // averaged reduction that drives "Auto".
    static double releaseMs (int character, int releaseChoice, double averageReductionDb) noexcept;
    static double attackMs (int character, int attackChoice) noexcept;

    double averageReductionDb() const noexcept { return autoAverage; }
    double makeUpDb() const noexcept { return makeUp; }
    double pathMixNow() const noexcept { return pathMix; }

private:
    void tick (int attackChoice, int releaseChoice, int character) noexcept;
    void reconfigureClean (double threshold, double ratio, double attack, double release, bool rms) noexcept;
    void colourBlock (float* y, const float* k, int n) noexcept;
    void halfBand (const float* x, float* out, int n) const noexcept;
    // One sample through the side-chain high-pass (transposed direct form II in double).
    float sideChain (float x) noexcept
    {
        const double hy = hpB0 * x + hpZ1;
        hpZ1 = hpB1 * x - hpA1 * hy + hpZ2;
        hpZ2 = hpB2 * x - hpA2 * hy;
        return static_cast<float> (hy);
    }
    template <bool Rms, bool HighPass>
    void cleanDetector (const float* in, float* side, float* cleanTrace, int start, int end, float cleanThr, float cleanSlope) noexcept;
    struct CharacterLoop;
    template <bool Power, bool Feedback, bool Slow, bool Any, bool HighPass>
    void characterDetector (const float* in, float* side, float* charTrace, int start, int end) noexcept;

    // Set-up
    double sampleRate = 48000.0;
    int maxBlock = 0;
    int tickSamples = 48;
    bool prepared = false;
    bool historyWanted = false;

    std::vector<float> dry, sidechain, cleanOut, characterOut, cleanReduction, characterReduction, mixedOut, compressedOut;

    // Side-chain high-pass, transposed direct form II
    double hpB0 = 1, hpB1 = 0, hpB2 = 0, hpA1 = 0, hpA2 = 0, hpZ1 = 0, hpZ2 = 0;

    // Smoothed controls
    double thresholdAsked = -24.0, ratioAsked = 4.0;
    double thresholdNow = -24.0, ratioNow = 4.0;
    double thresholdStep = 0.0, ratioStep = 0.0;
    bool controlsPrimed = false;
    double mixNow = 0.0, mixStep = 0.0;
    double pathMix = 0.0, pathMixTarget = 0.0, pathStep = 0.0;

    // Clean path
    float cleanEnvelope = 0.0f;   // squared in RMS mode, linear in peak mode
    bool cleanRms = true;
    bool cleanConfigured = false;
    bool cleanResting = false;   // not run while the character path alone is heard
    double cleanThreshold = 0.0, cleanRatio = 1.0, cleanAttackMs = -1.0, cleanReleaseMs = -1.0;
    float cleanSmoothed = 0.0f;
    float cleanAttackCoef = 0.0f, cleanReleaseCoef = 0.0f;
    float rmsCoef = 0.0f;

    // Character path
    bool charPower = false, charFeedback = false, charSlowStage = false;
    double charAttackCoef = 0.0, charFastCoef = 0.0, charSlowCoef = 0.0, memoryCoef = 0.0;
    double colourAmount = 0.0, darkCoef = 0.0;
    double charThreshold = -24.0, charRatio = 4.0;
    double charReduction = 0.0, charMemory = 0.0, charPowerState = 0.0, darkState = 0.0;
    double colourEnvelope = 0.0, colourReleaseCoef = 0.0, meanSquareCoef = 0.0;
    bool charRunning = false;
    static constexpr int halfBandTaps = 31;
    float halfBandEven[16] {};          // h[0], h[2], … h[30]
    // Colour stage streams, each with its history in front of the chunk: the input (15 back),
    // the interpolated phase's harmonic (7 back) and the delayed phase's harmonic (15 back).
    std::vector<float> colourIn, colourA, colourB;
    std::vector<float> colourDrive;   // per sample: min(max(reduction / 12 dB, 0), 1)
    std::vector<float> colourFiltered;   // one half-band output per sample of the chunk
    std::vector<float> levelScratch;     // the detector levels (dB) of the chunk
    std::vector<float> passScratch;      // make-up, mix factor, path blend and blended trace per sample

    // Make-up
    double peakHold = 0.0, peakDecay = 0.0;
    double makeUpAverage = 0.0, makeUpAvgCoef = 0.0;
    double makeUp = 0.0, makeUpAttackCoef = 0.0, makeUpReleaseCoef = 0.0;
    double autoAverage = 0.0, autoCoef = 0.0;

    // Counters
    std::int64_t gridSamples = 0;
    std::int64_t samplesSinceReset = 0;
    double startDelaySamples = 0.0, startFadeSamples = 1.0;
    bool startFadeDone = false;
    bool active = false;
    float lastReductionDb = 0.0f;

    HandOver hand;
    bool handOverReady = false;
    bool handedLastBlock = false;
};
} // namespace veldra::dsp
