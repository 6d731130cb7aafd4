#include "dsp/effects/Compressor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "dsp/effects/EffectHelpers.h"

namespace veldra::dsp
{
namespace
{
constexpr double kneeWidthDb = 8.0;
constexpr double rangeDb = 60.0;
constexpr float dbPerLog2 = 6.0205999132796239f;     // 20 · log10 (2)
constexpr float log2PerDb = 0.16609640474436813f;    // log2 (10) / 20

// Attack times in ms per character for the choices Slow, Med, Fast.
constexpr double attackTable[5][3] = {
    { 30.0, 15.0, 5.0 }, { 30.0, 15.0, 5.0 }, { 20.0, 10.0, 5.0 }, { 3.0, 1.0, 0.3 }, { 12.0, 6.0, 3.0 },
};
// Release range in ms per character: fast … slow.
constexpr double releaseTable[5][2] = {
    { 80.0, 400.0 }, { 80.0, 400.0 }, { 400.0, 2000.0 }, { 50.0, 500.0 }, { 250.0, 900.0 },
};

double c (double seconds, double fs) { return fx::onePoleStep (seconds, fs); }

float storedCoef (double seconds, double fs) { return fx::storedDecay (seconds, fs); }

float dbToGain (float db) { return db < -400.0f ? 1.0e-20f : std::exp2 (db * log2PerDb); }

template <typename T>
T flushEnv (T v, T tiny)
{
    const T m = std::fabs (v);
    return (m < tiny || ! (m <= static_cast<T> (std::numeric_limits<float>::max()))) ? T (0) : v;
}
} // namespace

double Compressor::attackMs (int character, int attackChoice) noexcept
{
    return attackTable[std::clamp (character, 0, 4)][std::clamp (attackChoice, 0, 2)];
}

double Compressor::releaseMs (int character, int releaseChoice, double averageReductionDb) noexcept
{
    const auto& range = releaseTable[std::clamp (character, 0, 4)];
    double k = 0.0;
    switch (std::clamp (releaseChoice, 0, 2))
    {
        case releaseFast: k = 0.0; break;
        case releaseSlow: k = 1.0; break;
        default: k = std::clamp (averageReductionDb / 6.0, 0.0, 1.0); break;
    }
    return range[0] + (range[1] - range[0]) * k;
}

double Compressor::cleanCurveDb (double levelDb, double thresholdDb, double ratio) noexcept
{
    const double x = levelDb - thresholdDb;
    const double w = kneeWidthDb;
    double over;
    if (x <= -w / 2)
        over = 0.0;
    else if (x >= w / 2)
        over = x;
    else
        over = (x + w / 2) * (x + w / 2) / (2.0 * w);
    double r = -(1.0 - 1.0 / ratio) * over;
    if (std::isnan (r))
        return 0.0;
    return std::clamp (r, -rangeDb, rangeDb);
}

double Compressor::characterCurveDb (double levelDb, double thresholdDb, double ratio) noexcept
{
    const double b = kneeWidthDb / 2;
    const double t = levelDb - thresholdDb;
    const double over = t <= -b ? 0.0 : (t >= b ? t : (t + b) * (t + b) / (4.0 * b));
    return -std::min ((1.0 - 1.0 / std::max (ratio, 1.0)) * over, rangeDb);
}

bool Compressor::prepare (double hostRate, int maxBlockSize)
{
    prepared = false;
    sampleRate = hostRate > 0.0 ? hostRate : 48000.0;
    if (maxBlockSize < 1 || ! (sampleRate <= 3.0e6))
        return false;
    const double fs = sampleRate;
    maxBlock = maxBlockSize;
    tickSamples = std::max (1, static_cast<int> (std::lround (0.001 * fs)));
    for (auto* v : { &dry, &sidechain, &cleanOut, &characterOut, &cleanReduction, &characterReduction, &mixedOut, &compressedOut })
        v->assign (static_cast<size_t> (maxBlock), 0.0f);
    colourDrive.assign (static_cast<size_t> (maxBlock), 0.0f);
    colourFiltered.assign (static_cast<size_t> (maxBlock), 0.0f);
    levelScratch.assign (static_cast<size_t> (maxBlock), 0.0f);
    passScratch.assign (4 * static_cast<size_t> (maxBlock), 0.0f);
    colourIn.assign (static_cast<size_t> (maxBlock) + 16, 0.0f);
    colourA.assign (static_cast<size_t> (maxBlock) + 8, 0.0f);
    colourB.assign (static_cast<size_t> (maxBlock) + 16, 0.0f);

    // 30 Hz Butterworth high-pass for the side chain: keeps the detectors off sub-sonic energy.
    {
        const auto hp = fx::rbjHighPass (std::min (0.45 * fs, 30.0), fs);
        hpB0 = hp.b0;
        hpB1 = hp.b1;
        hpB2 = hp.b2;
        hpA1 = hp.a1;
        hpA2 = hp.a2;
    }

    // 31-tap Blackman half-band: even taps form the interpolating branch, h[15] = 0.5 the other.
    {
        double h[halfBandTaps] {};
        double evenSum = 0.0;
        for (int n = 0; n < halfBandTaps; n += 2)
        {
            const double w = 0.42 - 0.5 * fx::fastCos (2.0 * M_PI * n / 30.0) + 0.08 * fx::fastCos (4.0 * M_PI * n / 30.0);
            const double a = (n - 15) * M_PI / 2.0;
            h[n] = w * fastSin (a) / a * 0.5;
            evenSum += h[n];
        }
        for (int j = 0; j < 16; ++j)
            halfBandEven[j] = static_cast<float> (h[2 * j] * 0.5 / evenSum);
    }

    thresholdStep = 48.0 * tickSamples / (0.02 * fs);
    ratioStep = 8.5 * tickSamples / (0.02 * fs);
    mixStep = 1.0 / (0.02 * fs);
    pathStep = 1.0 / (0.015 * fs);
    autoCoef = c (0.5, fs);
    makeUpAvgCoef = c (0.4, fs);
    peakDecay = fx::fastExp (-1.0 / (0.15 * fs));
    startFadeSamples = 0.015 * fs;
    meanSquareCoef = c (0.01, fs);
    colourReleaseCoef = c (0.1, fs);
    rmsCoef = static_cast<float> (c (0.01, fs));
    memoryCoef = c (0.8, fs);

    mixNow = 0.0;
    active = true;   // makes reset() below clear everything
    reset();
    prepared = true;
    return true;
}

void Compressor::primeMix (float comp) noexcept
{
    mixNow = comp > 0.0f ? std::min (static_cast<double> (comp), 1.0) : 0.0;
    if (mixNow > 0.0)
        startFadeDone = true;
}

void Compressor::reset() noexcept
{
    for (auto* v : { &cleanReduction, &characterReduction })
        std::fill (v->begin(), v->end(), 0.0f);
    hpZ1 = hpZ2 = 0.0;
    controlsPrimed = false;
    pathMix = pathMixTarget = 0.0;
    cleanEnvelope = 0.0f;
    cleanSmoothed = 0.0f;
    cleanConfigured = false;
    cleanResting = false;
    charReduction = charMemory = charPowerState = darkState = colourEnvelope = 0.0;
    charRunning = false;
    std::fill (colourIn.begin(), colourIn.end(), 0.0f);
    std::fill (colourA.begin(), colourA.end(), 0.0f);
    std::fill (colourB.begin(), colourB.end(), 0.0f);
    peakHold = makeUpAverage = makeUp = autoAverage = 0.0;
    gridSamples = 0;
    samplesSinceReset = 0;
    startFadeDone = false;
    active = false;
    lastReductionDb = 0.0f;
    handOverReady = false;
    handedLastBlock = false;
}

void Compressor::reconfigureClean (double threshold, double ratio, double attack, double release, bool rms) noexcept
{
    const bool modeChanged = rms != cleanRms;
    if (cleanConfigured && ! modeChanged && std::fabs (threshold - cleanThreshold) < 1e-9 && std::fabs (ratio - cleanRatio) < 1e-9
        && std::fabs (attack - cleanAttackMs) < 1e-9 && std::fabs (release - cleanReleaseMs) < 1.0)
        return;
    cleanConfigured = true;
    const bool usable = std::isfinite (threshold) && std::isfinite (ratio) && ratio > 1.0;
    cleanThreshold = usable ? threshold : 0.0;
    cleanRatio = usable ? ratio : 1.0;
    cleanAttackMs = attack;
    cleanReleaseMs = release;
    if (modeChanged)
    {
        // The RMS detector keeps the squared level, the peak detector the level itself.
        cleanEnvelope = rms ? cleanEnvelope * cleanEnvelope : std::sqrt (std::max (cleanEnvelope, 0.0f));
        cleanRms = rms;
    }
    cleanAttackCoef = storedCoef (attack * 0.001, sampleRate);
    cleanReleaseCoef = storedCoef (release * 0.001, sampleRate);
}

void Compressor::tick (int attackChoice, int releaseChoice, int character) noexcept
{
    if (! controlsPrimed)
    {
        thresholdNow = thresholdAsked;
        ratioNow = ratioAsked;
    }
    else
    {
        thresholdNow += std::clamp (thresholdAsked - thresholdNow, -thresholdStep, thresholdStep);
        ratioNow += std::clamp (ratioAsked - ratioNow, -ratioStep, ratioStep);
    }

    const double fs = sampleRate;
    const double attack = attackMs (character, attackChoice);
    const double release = releaseMs (character, releaseChoice, autoAverage);
    pathMixTarget = character >= opto ? 1.0 : 0.0;
    if (! controlsPrimed)
        pathMix = pathMixTarget;
    controlsPrimed = true;

    if (character >= opto)
    {
        charPower = character == opto;
        charFeedback = character != fet;
        charSlowStage = character == opto;
        charAttackCoef = c (attack * 0.001, fs);
        charFastCoef = c ((character == opto ? 60.0 : release) * 0.001, fs);
        charSlowCoef = c (release * 0.001, fs);
        colourAmount = character == fet ? 0.16 : (character == squash ? 0.08 : 0.0);
        darkCoef = character == squash ? 1.0 - fx::fastExp (-2.0 * M_PI * 3000.0 / fs) : 0.0;
        charRatio = std::max (ratioNow, 1.0);
        charThreshold = thresholdNow;
    }

    makeUpAttackCoef = c (attack * 0.001, fs);
    makeUpReleaseCoef = c (release * 0.001, fs);
    startDelaySamples = (3.0 * attack + 30.0) * 0.001 * fs;

    reconfigureClean (thresholdNow, ratioNow, attack, release, character == smooth || character == opto);
}

// out[i] = the even half-band taps over x[i], x[i − 1], … x[i − 15], summed from tap 0 up. Four
// neighbouring outputs are summed side by side, each in that order, so every one rounds as on
// its own.
void Compressor::halfBand (const float* x, float* out, int n) const noexcept
{
    typedef float Four __attribute__ ((vector_size (16)));
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        Four acc = { 0.0f, 0.0f, 0.0f, 0.0f };
        for (int j = 0; j < 16; ++j)
        {
            Four v;
            std::memcpy (&v, x + i - j, sizeof v);
            const float h = halfBandEven[j];
            acc += Four { h, h, h, h } * v;
        }
        std::memcpy (out + i, &acc, sizeof acc);
    }
    for (; i < n; ++i)
    {
        float acc = 0.0f;
        for (int j = 0; j < 16; ++j)
            acc += halfBandEven[j] * x[i - j];
        out[i] = acc;
    }
}

void Compressor::colourBlock (float* y, const float* k, int n) noexcept
{
    // 2× up: the interpolated phase from the even half-band taps over the input history; the
    // other phase is the input delayed by 7 samples. Histories sit in front of each chunk.
    constexpr int up = 15, dn = 15, centre = 7;
    float* in = colourIn.data();
    float* wa = colourA.data();
    float* wb = colourB.data();
    std::copy (y, y + n, in + up);

    const double amount = colourAmount;
    auto harmonic = [this] (float z, double drive) -> float
    {
        const double mag = std::fabs (z);
        if (mag > colourEnvelope)
            colourEnvelope = mag;
        else
            colourEnvelope += (mag - colourEnvelope) * colourReleaseCoef;
        const double e = colourEnvelope;
        if (! (e > 1.0e-9))
            return 0.0f;
        const double h = z / e;
        return static_cast<float> (e * drive * (h * h * h - 0.75 * h));   // ¼ of the Chebyshev T3
    };
    float* interpolated = colourFiltered.data();
    halfBand (in + up, interpolated, n);
    for (int i = 0; i < n; ++i)
    {
        const float* x = in + up + i;   // x[0] newest, x[-j] j samples back
        const double drive = -amount * k[i];
        wa[centre + i] = harmonic (2.0f * interpolated[i], drive);
        wb[dn + i] = harmonic (x[-centre], drive);
    }
    // 2× down with the same half-band: even taps over the delayed-phase stream, the centre tap on
    // the interpolated one. The harmonic term is added without delay compensation.
    float* decimated = colourFiltered.data();   // the interpolated values are used up by now
    halfBand (wb + dn, decimated, n);
    for (int i = 0; i < n; ++i)
        y[i] += decimated[i] + 0.5f * wa[i];
    std::copy (in + n, in + n + up, in);
    std::copy (wa + n, wa + n + centre, wa);
    std::copy (wb + n, wb + n + dn, wb);
}

template <bool Rms, bool HighPass>
void Compressor::cleanDetector (const float* in, float* side, float* cleanTrace, int start, int end, float cleanThr,
                                float cleanSlope) noexcept
{
    float envelope = cleanEnvelope, smoothed = cleanSmoothed;
    const float coefRms = rmsCoef, attack = cleanAttackCoef, release = cleanReleaseCoef;
    // The levels first, the gain computer and smoothing after (as for the character path).
    // With HighPass the side chain is filtered here, in the same loop (the clean path alone:
    // the side-chain recursion then overlaps the detector's).
    float* levels = levelScratch.data();
    for (int j = start; j < end; ++j)
    {
        if constexpr (HighPass)
            side[j] = sideChain (in[j]);
        float v = std::fabs (side[j]);
        v = v <= 1.0e6f ? v : (std::isfinite (v) ? 1.0e6f : 0.0f);
        if constexpr (Rms)
        {
            envelope += (v * v - envelope) * coefRms;
            levels[j] = 0.5f * dbPerLog2 * std::log2 (std::max (envelope, 1.0e-24f));
        }
        else
        {
            envelope = v;
            levels[j] = dbPerLog2 * std::log2 (std::max (envelope, 1.0e-12f));
        }
    }
    for (int j = start; j < end; ++j)
    {
        const float x = levels[j] - cleanThr;
        constexpr auto w = static_cast<float> (kneeWidthDb);
        const float over = x <= -w / 2 ? 0.0f : (x >= w / 2 ? x : (x + w / 2) * (x + w / 2) / (2.0f * w));
        float r = -cleanSlope * over;
        r = std::isnan (r) ? 0.0f : std::clamp (r, -60.0f, 60.0f);
        const float coef = std::fabs (r) > std::fabs (smoothed) ? attack : release;
        smoothed = r + (smoothed - r) * coef;
        if (std::fabs (smoothed) < 1.0e-15f)
            smoothed = 0.0f;
        cleanTrace[j] = smoothed;
    }
    cleanEnvelope = envelope;
    cleanSmoothed = smoothed;
}

// The character path's running values and settings for one chunk, held in locals.
struct Compressor::CharacterLoop
{
    double u, memory, powerState;
    double threshold, ratio, attack, fastRelease, slowRelease, charge, msCoef;
    bool power, feedback, slow;

    explicit CharacterLoop (const Compressor& c) noexcept
        : u (c.charReduction), memory (c.charMemory), powerState (c.charPowerState), threshold (c.charThreshold),
          ratio (c.charRatio), attack (c.charAttackCoef), fastRelease (c.charFastCoef), slowRelease (c.charSlowCoef),
          charge (c.memoryCoef), msCoef (c.meanSquareCoef), power (c.charPower), feedback (c.charFeedback), slow (c.charSlowStage)
    {
    }
    void storeTo (Compressor& c) const noexcept
    {
        c.charReduction = u;
        c.charMemory = memory;
        c.charPowerState = powerState;
    }

    // Returns the reduction trace (−u). Any runs on the run-time flags (a combination no
    // character uses), the others on the flags given.
    // The detector's level in dB for one side-chain sample.
    template <bool Power, bool Any>
    float level (float x) noexcept
    {
        const bool isPower = Any ? power : Power;
        float value;
        if (isPower)
        {
            powerState += (static_cast<double> (x) * x - powerState) * msCoef;
            value = 0.5f * dbPerLog2 * std::log2 (std::max (static_cast<float> (powerState), 1.0e-14f));
        }
        else
            value = dbPerLog2 * std::log2 (std::max (std::fabs (x), 1.0e-7f));
        return std::isfinite (value) ? value : -140.0f;
    }

    // Gain computer and ballistics for one sample's level.
    template <bool Feedback, bool Slow, bool Any>
    float step (float level) noexcept
    {
        const bool isFeedback = Any ? feedback : Feedback;
        const bool isSlow = Any ? slow : Slow;

        constexpr double b = kneeWidthDb / 2;
        double g, w;
        if (isFeedback)
        {
            const double t = level - u - threshold;
            const double over = t <= -b ? 0.0 : (t >= b ? t : (t + b) * (t + b) / (4.0 * b));
            g = std::min ((ratio - 1.0) * over, 60.0);
            w = 1.0 + (ratio - 1.0) * std::clamp ((t + b) / (2.0 * b), 0.0, 1.0);
        }
        else
        {
            const double t = level - threshold;
            const double over = t <= -b ? 0.0 : (t >= b ? t : (t + b) * (t + b) / (4.0 * b));
            g = std::min ((1.0 - 1.0 / ratio) * over, 60.0);
            w = 1.0;
        }
        // The loop factor w slows the ballistics by the loop's own gain (feedback).
        const double invW = isFeedback ? 1.0 / w : 1.0;
        // Both candidate steps are computed and one is selected: attack and release alternate
        // with the signal, and a branch on them would be mispredicted on the recursion's path.
        const double goal = (isSlow && memory > g) ? memory : g;
        const double attacked = u + (g - u) * attack * invW;
        const double released = u + (goal - u) * fastRelease * invW;
        u = u < g ? attacked : (goal < u ? released : u);
        if (isSlow)
        {
            const double charged = memory + std::max (u - memory, 0.0) * charge;
            const double relaxed = memory + (g - memory) * slowRelease * invW;
            memory = memory <= g ? charged : relaxed;
            memory = flushEnv (memory, 1.0e-15);
        }
        u = flushEnv (u, 1.0e-15);
        return static_cast<float> (-u);
    }
};

template <bool Power, bool Feedback, bool Slow, bool Any, bool HighPass>
void Compressor::characterDetector (const float* in, float* side, float* charTrace, int start, int end) noexcept
{
    // The levels first (their recursion is the detector's own, and the library log2 call would
    // send the ballistics' running values to the stack every sample), the ballistics after.
    // With HighPass the side chain is filtered in the level loop (the character path alone),
    // where its recursion overlaps the detector's.
    CharacterLoop loop (*this);
    float* levels = levelScratch.data();
    for (int j = start; j < end; ++j)
    {
        if constexpr (HighPass)
            side[j] = sideChain (in[j]);
        levels[j] = loop.level<Power, Any> (side[j]);
    }
    for (int j = start; j < end; ++j)
        charTrace[j] = loop.step<Feedback, Slow, Any> (levels[j]);
    loop.storeTo (*this);
}

void Compressor::process (float* buffer, int n, const SwitchFade& fade, int attackChoice, int releaseChoice, float comp,
                          float thresholdDb, float ratio, int character) noexcept
{
    comp = std::isfinite (comp) ? std::clamp (comp, 0.0f, 1.0f) : 0.0f;
    if (std::isfinite (thresholdDb))
        thresholdAsked = std::clamp (static_cast<double> (thresholdDb), -48.0, 0.0);
    if (std::isfinite (ratio))
        ratioAsked = std::clamp (static_cast<double> (ratio), 1.5, 10.0);
    if (comp == 0.0f && mixNow == 0.0)
    {
        if (active)
            reset();
        lastReductionDb = 0.0f;
        return;
    }
    if (n < 1 || buffer == nullptr || ! prepared || n > maxBlock)
        return;
    active = true;
    character = std::clamp (character, 0, 4);
    attackChoice = std::clamp (attackChoice, 0, 2);
    releaseChoice = std::clamp (releaseChoice, 0, 2);

    for (int i = 0; i < n; ++i)
    {
        const float x = buffer[i];
        dry[static_cast<size_t> (i)] = std::isfinite (x) ? x : 0.0f;
    }

    const bool switchHeard = fade.endMix > 0.0f || fade.ramping;
    const int rampN = std::clamp (fade.rampSamples, 1, n);
    const double fadeSlope = (static_cast<double> (fade.endMix) - fade.startMix) / rampN;
    const float* in = dry.data();
    float* cleanTrace = cleanReduction.data();
    float* charTrace = characterReduction.data();
    float* charY = characterOut.data();
    float* side = sidechain.data();
    float* kScratch = colourDrive.data();

    int i = 0;
    while (i < n)
    {
        const int phase = static_cast<int> (gridSamples % tickSamples);
        if (phase == 0)
            tick (attackChoice, releaseChoice, character);
        const int start = i;
        const int end = std::min (n, i + (tickSamples - phase));
        const bool charPathWanted = pathMix > 0.0 || pathMixTarget > 0.0;
        const bool cleanHeard = pathMix < 1.0 || pathMixTarget < 1.0;
        const bool shaped = colourAmount > 0.0 || darkCoef > 0.0;

        // Detector pass, per sample: side chain, both detectors and gain computers, the ballistics.
        if (charPathWanted && ! charRunning)
        {
            // Take over from where the clean path stands, so switching families makes no step.
            charRunning = true;
            charReduction = -static_cast<double> (cleanSmoothed);
            charMemory = charPowerState = darkState = colourEnvelope = 0.0;
            std::fill (colourIn.begin(), colourIn.end(), 0.0f);
            std::fill (colourA.begin(), colourA.end(), 0.0f);
            std::fill (colourB.begin(), colourB.end(), 0.0f);
        }
        // While the character path alone is heard the clean path rests; it takes up again from
        // the character path's present reduction and level, the hand-over in the other direction.
        const bool cleanRuns = cleanHeard || ! charPathWanted;
        if (cleanRuns && cleanResting)
        {
            cleanResting = false;
            cleanSmoothed = static_cast<float> (-charReduction);
            const auto ms = static_cast<float> (charPowerState);
            cleanEnvelope = cleanRms ? ms : std::sqrt (std::max (ms, 0.0f));
        }
        else if (! cleanRuns)
            cleanResting = true;
        const bool charAlone = charPathWanted && pathMix >= 1.0 && pathMixTarget >= 1.0 && ! shaped;
        const auto cleanThr = static_cast<float> (cleanThreshold);
        const float cleanSlope = 1.0f - 1.0f / static_cast<float> (cleanRatio);
        // Side chain first, then each detector over it in a loop of its own whose settings are
        // fixed for the chunk, so no per-sample branch on them remains.
        const bool cleanAlone = cleanRuns && ! charPathWanted;
        const bool characterAlone = charPathWanted && ! cleanRuns;
        for (int j = start; j < end && ! cleanAlone && ! characterAlone; ++j)
            side[j] = sideChain (in[j]);
        if (cleanAlone)
        {
            if (cleanRms)
                cleanDetector<true, true> (in, side, cleanTrace, start, end, cleanThr, cleanSlope);
            else
                cleanDetector<false, true> (in, side, cleanTrace, start, end, cleanThr, cleanSlope);
        }
        else if (cleanRuns)
        {
            if (cleanRms)
                cleanDetector<true, false> (in, side, cleanTrace, start, end, cleanThr, cleanSlope);
            else
                cleanDetector<false, false> (in, side, cleanTrace, start, end, cleanThr, cleanSlope);
        }
        else
            std::fill (cleanTrace + start, cleanTrace + end, cleanSmoothed);
        auto detectCharacter = [&]<bool HighPass>()
        {
            if (charPower && charFeedback && charSlowStage)
                characterDetector<true, true, true, false, HighPass> (in, side, charTrace, start, end);
            else if (! charPower && ! charFeedback && ! charSlowStage)
                characterDetector<false, false, false, false, HighPass> (in, side, charTrace, start, end);
            else if (! charPower && charFeedback && ! charSlowStage)
                characterDetector<false, true, false, false, HighPass> (in, side, charTrace, start, end);
            else
                characterDetector<true, true, true, true, HighPass> (in, side, charTrace, start, end);
        };
        if (characterAlone)
            detectCharacter.template operator()<true>();
        else if (charPathWanted)
            detectCharacter.template operator()<false>();

        // Character pass: the character path's signal, its colour (FET, Squash) and darkening (Squash).
        if (charPathWanted && ! charAlone)
        {
            for (int j = start; j < end; ++j)
                charY[j] = in[j] * dbToGain (charTrace[j]);
            if (colourAmount > 0.0)
            {
                for (int j = start; j < end; ++j)
                    kScratch[j] = std::clamp (-charTrace[j] / 12.0f, 0.0f, 1.0f);
                colourBlock (charY + start, kScratch + start, end - start);
            }
            // The darkening (Squash) runs in the make-up pass's recursion loop below, where its
            // recursion overlaps the others instead of running alone.
        }
        const bool darkens = charPathWanted && ! charAlone && darkCoef > 0.0;

        // Make-up pass: path blend, make-up and the mix. The flags that hold for the chunk pick the
        // loop, and the running values stay in locals through it. The history buffers are only
        // written when the history is wanted (nothing else reads them).
        auto pass3 = [&]<bool CharAlone, bool SwitchHeard, bool History>()
        {
            // The recursions first (averages, peak hold, make-up, mix and path glides), keeping
            // per sample what the gains need: the make-up before its step, the mix factor q, the
            // path blend and the blended trace. The gains and outputs (one library exp2 or two
            // per sample) follow in a loop of their own, so the calls no longer send the
            // recursions' running values to the stack every sample.
            float* makeUpUsed = passScratch.data();
            float* qs = makeUpUsed + maxBlock;
            float* blends = qs + maxBlock;
            float* blendedTrace = blends + maxBlock;
            double pm = pathMix, average = autoAverage, peak = peakHold, makeUpAvg = makeUpAverage, mu = makeUp, mix = mixNow;
            double dark = darkState;
            const double darkening = darkCoef;
            std::int64_t sinceReset = samplesSinceReset;
            bool fadeDone = startFadeDone;
            const double compTarget = comp;
            for (int j = start; j < end; ++j)
            {
                if (! CharAlone && darkens)
                {
                    const float k = std::clamp (-charTrace[j] / 12.0f, 0.0f, 1.0f);
                    dark += (charY[j] - dark) * darkening;
                    dark = flushEnv (dark, 1.0e-15);
                    charY[j] += k * (static_cast<float> (dark) - charY[j]);
                }
                const float x = in[j];
                float trace;
                if constexpr (CharAlone)
                {
                    pm = 1.0;
                    trace = charTrace[j];
                    cleanTrace[j] = trace;
                }
                else
                {
                    trace = cleanTrace[j];
                    if (charPathWanted)
                    {
                        pm += std::clamp (pathMixTarget - pm, -pathStep, pathStep);
                        const auto pmf = static_cast<float> (pm);
                        blends[j] = pmf;
                        trace += (charTrace[j] - trace) * pmf;
                    }
                    blendedTrace[j] = trace;
                }
                makeUpUsed[j] = static_cast<float> (mu);

                const double a = std::max (-static_cast<double> (trace), 0.0);
                average += (a - average) * autoCoef;
                peak = std::max (peak * peakDecay, static_cast<double> (std::fabs (x)));
                if (peak > 0.0031623)   // below −50 dBFS the make-up holds instead of decaying
                    makeUpAvg += (a - makeUpAvg) * makeUpAvgCoef;
                mu += (makeUpAvg - mu) * (makeUpAvg > mu ? makeUpAttackCoef : makeUpReleaseCoef);
                mu = flushEnv (mu, 1.0e-15);
                mix += std::clamp (compTarget - mix, -mixStep, mixStep);

                if constexpr (SwitchHeard)
                {
                    double switchMix = fade.endMix;
                    if (fade.ramping && j < rampN)
                        switchMix = fade.startMix + j * fadeSlope;
                    double f = 1.0;
                    if (! fadeDone)
                    {
                        f = std::clamp ((static_cast<double> (sinceReset) - startDelaySamples) / startFadeSamples, 0.0, 1.0);
                        if (f >= 1.0)
                            fadeDone = true;
                    }
                    qs[j] = static_cast<float> (switchMix * f * mix);
                }
                ++sinceReset;
            }
            darkState = dark;
            pathMix = pm;
            autoAverage = average;
            peakHold = peak;
            makeUpAverage = makeUpAvg;
            makeUp = mu;
            mixNow = mix;
            samplesSinceReset = sinceReset;
            startFadeDone = fadeDone;

            for (int j = start; j < end; ++j)
            {
                const auto idx = static_cast<size_t> (j);
                const float x = in[j];
                float sample;   // the compressed signal before make-up
                float wet;
                if constexpr (CharAlone)
                {
                    const float trace = cleanTrace[j];
                    wet = x * dbToGain (trace + makeUpUsed[j]);   // one exponential for gain and make-up
                    sample = History ? x * dbToGain (trace) : 0.0f;
                }
                else
                {
                    sample = cleanHeard ? x * dbToGain (cleanTrace[j]) : x;
                    if (charPathWanted)
                        sample += (charY[j] - sample) * blends[j];
                    wet = sample * dbToGain (makeUpUsed[j]);
                    cleanTrace[j] = blendedTrace[j];
                }
                if constexpr (History)
                    cleanOut[idx] = sample;
                if constexpr (SwitchHeard)
                {
                    const float q = qs[j];
                    buffer[j] = x + (wet - x) * q;
                    if constexpr (History)
                        mixedOut[idx] = x + (sample - x) * q;
                }
                else if constexpr (History)
                    mixedOut[idx] = x;
                if constexpr (History)
                    compressedOut[idx] = sample;
            }
        };
        auto pass3For = [&]<bool CharAlone>()
        {
            if (switchHeard)
            {
                if (historyWanted)
                    pass3.template operator()<CharAlone, true, true>();
                else
                    pass3.template operator()<CharAlone, true, false>();
            }
            else if (historyWanted)
                pass3.template operator()<CharAlone, false, true>();
            else
                pass3.template operator()<CharAlone, false, false>();
        };
        if (charAlone)
            pass3For.template operator()<true>();
        else
            pass3For.template operator()<false>();
        if (charPathWanted && pathMix <= 0.0 && pathMixTarget <= 0.0)
            charRunning = false;
        i = end;
        gridSamples += end - start;   // the tick grid runs on across blocks
    }

    cleanEnvelope = flushEnv (cleanEnvelope, cleanRms ? 1.0e-30f : 1.0e-15f);
    charPowerState = flushEnv (charPowerState, 1.0e-30);
    colourEnvelope = flushEnv (colourEnvelope, 1.0e-15);

    lastReductionDb = switchHeard ? cleanTrace[n - 1] : 0.0f;
    if (historyWanted)
    {
        hand.dry = dry.data();
        hand.compressed = compressedOut.data();
        hand.mixed = mixedOut.data();
        hand.reduction = cleanReduction.data();
        hand.numSamples = n;
        hand.powerDetection = cleanRms;
        hand.restart = ! handedLastBlock;
        handOverReady = true;
        handedLastBlock = true;
    }
    else
    {
        handOverReady = false;
        handedLastBlock = false;
    }
}
} // namespace veldra::dsp
