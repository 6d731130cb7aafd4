/*
 * Adds a synthesised voice one octave below the input, and optionally one two octaves below, to
 * the dry signal in place. The channel mean is band-limited and tracked for period starts; each
 * start flips a square wave, which is scaled by the tracked amplitude and shaped by tone and
 * low-cut filters. The voice is heard only while the gate is open and the tracking is stable, with
 * a short fade at either end. prepare must succeed before process does anything, and applySettings
 * only moves ramp targets and thresholds. Work is divided into 64-sample frames, at whose ends the
 * state is scrubbed and the effect may go idle.
 */
#include "dsp/effects/Octave.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/effects/EffectHelpers.h"

namespace veldra::dsp
{
namespace
{
constexpr double sqrt2 = 1.4142135623730951;

int nearestAtLeastOne (double v) { return std::max (1, static_cast<int> (std::lround (v))); }

float log2Hz (float hz) { return static_cast<float> (fastLog2 (hz)); }

// The negated comparison catches NaN as well as infinity; both become 0, like values below
// tinyLimit.
float scrubF (float v, float tinyLimit = 1.0e-15f)
{
    const float m = std::fabs (v);
    return (m < tinyLimit || ! (m <= std::numeric_limits<float>::max())) ? 0.0f : v;
}
} // namespace

// Computes second-order coefficients from the tangent of the cutoff angle. Capping hz at 0.49 of
// the rate keeps that angle below π/2, where the tangent would blow up. The filter memory ic1 and
// ic2 is not touched, so a section can be retuned while it is sounding.
void Octave::Section::design (double hz, double rate, bool isHighPass) noexcept
{
    const double t = fastTan (M_PI * std::min (hz, 0.49 * rate) / rate);
    g0 = 1.0 / (t * t + sqrt2 * t + 1.0);
    g1 = g0 * t;
    g2 = g0 * t * t;
    f0 = static_cast<float> (g0);
    f1 = static_cast<float> (g1);
    f2 = static_cast<float> (g2);
    highPass = isHighPass;
    // The weights select the response: the high-pass is the input minus √2 times the band part
    // minus the low part, the low-pass is the low part alone.
    if (highPass)
    {
        wIn = 1.0;
        wBand = -sqrt2;
        wLow = -1.0;
    }
    else
    {
        wIn = 0.0;
        wBand = 0.0;
        wLow = 1.0;
    }
}

Octave::Settings Octave::settingsFor (bool on, float amount, float toneHz, bool gateOn, float gateThresholdDb) noexcept
{
    Settings s;
    s.trim = 1.25f;
    // Off or a non-finite amount becomes level 0, which lets process go idle once the level ramp
    // has finished.
    const float a = on && std::isfinite (amount) ? std::clamp (amount, 0.0f, 1.0f) : 0.0f;
    // The curve is half square, half linear, for finer control at the low end: amount 0.5 gives
    // 0.375, times the trim of 1.25 is about 0.469.
    s.downLevel = std::clamp (s.trim, 0.0f, 2.0f) * (0.5f * a * a + 0.5f * a);
    s.down2Level = 0.0f;
    s.toneHz = toneHz;
    s.lowCutHz = 10.0f;
    s.thresholdDb = gateOn ? std::clamp (gateThresholdDb, -90.0f, -20.0f) : -50.0f;
    return s;
}

Octave::Octave() noexcept
{
    // Sends the defaults through the normal path, so they get the same clamps and log conversion
    // as later settings. The values are matched by position.
    applySettings ({ 1.25f, 0.0f, 1.25f, 0.0f, 120.0f, 25.0f, -50.0f });
}

void Octave::applySettings (const Settings& s) noexcept
{
    // A non-finite value keeps the previous target. An unchanged target does not restart the ramp,
    // so repeated calls with equal settings leave a running ramp alone.
    auto level = [] (Ramp& r, float v)
    {
        if (! std::isfinite (v))
            return;
        v = std::clamp (v, 0.0f, 2.0f);
        if (v != r.target)
            r.restart (v);
    };
    level (down, s.downLevel);
    level (down2, s.down2Level);
    if (std::isfinite (s.toneHz))
    {
        // The ramp runs in log2 of the frequency and designVoices converts back, so a glide covers
        // equal musical intervals in equal times.
        const float v = log2Hz (std::clamp (s.toneHz, 30.0f, 2000.0f));
        if (v != toneLog.target)
            toneLog.restart (v);
    }
    if (std::isfinite (s.lowCutHz))
    {
        const float v = log2Hz (std::clamp (s.lowCutHz, 10.0f, 80.0f));
        if (v != lowCutLog.target)
            lowCutLog.restart (v);
    }
    if (std::isfinite (s.thresholdDb))
    {
        const float db = std::clamp (s.thresholdDb, -90.0f, -20.0f);
        const auto lin = static_cast<float> (fx::powerOf (fx::log2of10, db / 20.0));
        if (lin != threshold)
        {
            // The derived thresholds must change together with this one: half serves the crossing
            // detector and the gate hold, a hundredth is the floor for period detection.
            threshold = lin;
            halfThreshold = lin * 0.5f;
            hundredthThreshold = lin * 0.01f;
        }
    }
}

bool Octave::prepare (int maxBlockSize, int channels, double rate) noexcept
{
    prepared = false;
    // Written as a negated range so that a NaN rate is refused too.
    if (! (rate >= 8000.0 && rate <= 768000.0) || maxBlockSize <= 0 || channels < 1 || channels > 2)
        return false;
    fs = rate;
    maxBlock = maxBlockSize;
    maxChannels = channels;
    sec[0].design (20.0, fs, true);
    sec[1].design (400.0, fs, false);

    auto e = [this] (double seconds) { return fx::fastExp (-1.0 / (seconds * fs)); };
    dcCoef = static_cast<float> (1.0 - fx::fastExp (-2.0 * M_PI * 5.0 / fs));
    inPeakDecay = static_cast<float> (e (0.05));
    envAttack = fx::storedDecay (0.001, fs);
    envRelease = fx::storedDecay (0.03, fs);
    smoothCoef = static_cast<float> (1.0 - fx::fastExp (-2.0 * M_PI * 50.0 / fs));
    peakDecay = static_cast<float> (e (0.04));
    ampAttack = static_cast<float> (1.0 - e (0.01));
    ampFall = static_cast<float> (1.0 - e (0.005));
    // The trackable range in samples per period, 480 Hz down to 22 Hz: 100 to 2182 at 48 kHz.
    shortest = std::max (static_cast<int> (std::floor (fs / 480.0)), 1);
    longest = static_cast<int> (std::ceil (fs / 22.0));
    // Half the longest period, rounded up: 1091 samples at 48 kHz.
    window = std::max ((longest + 1) / 2, 1);
    gateHoldLength = nearestAtLeastOne (0.05 * fs);
    fadeLength = nearestAtLeastOne (0.004 * fs);
    fadeInv = 1.0f / static_cast<float> (fadeLength);
    const int rampLength = nearestAtLeastOne (0.02 * fs);
    // Only the lengths are set here; the first process call jumps these ramps to their targets.
    for (Ramp* r : { &down, &down2, &toneLog, &lowCutLog })
    {
        r->length = rampLength;
        r->inv = 1.0f / static_cast<float> (rampLength);
    }
    inputGain.length = nearestAtLeastOne (0.01 * fs);
    inputGain.inv = 1.0f / static_cast<float> (inputGain.length);
    inputGain.start = 0.0f;
    inputGain.target = 1.0f;
    inputGain.counter = inputGain.length;

    sec[0].clear();
    sec[1].clear();
    // Reads longest for its limits, so it has to come after the period range is computed.
    clearTracking();
    frame = 0;
    idle = false;
    firstCall = true;
    prepared = true;
    return true;
}

// Retunes the voice filters only: sections 2 and 4 shape the first voice, 3 and 5 the second.
// Sections 0 and 1 belong to the tracker and keep the tuning from prepare.
void Octave::designVoices() noexcept
{
    const double tone = fastExp2 (toneLog.value());
    const double cut = fastExp2 (lowCutLog.value());
    sec[2].design (tone, fs, false);
    sec[3].design (tone, fs, false);
    sec[4].design (cut, fs, true);
    sec[5].design (cut, fs, true);
}

// Forgets the note and silences the voice. The input sections 0 and 1, the ramps and the settings
// are left alone, so callers wanting a full reset clear those sections themselves.
void Octave::clearTracking() noexcept
{
    for (int s = 2; s < 6; ++s)
        sec[s].clear();
    dc = inPeak = 0.0f;
    crossState = 0;
    posCross = negCross = false;
    bandEnv2 = 0.0f;
    gateOpen = false;
    gateHold = 0;
    smooth = posPeak = negPeak = periodPeak = windowPeak = lastPeriodPeak = 0.0f;
    windowCounter = 0;
    k = 0;
    periods[0] = periods[1] = 0;
    expected = 0;
    // k stops at longest + 1, so this value can never be reached and means that no period is
    // expected yet.
    maxPeriod = longest + 2;
    timeout = longest;
    inPositive = negCounted = false;
    periodsSeen = cyclesSeen = 0;
    prevSmooth = 0.0f;
    // Both start low so that the first period start lifts both to +1.
    square1 = square2 = -1.0f;
    amplitude = 0.0f;
    voiceRunning = false;
    fadeCounter = 0;
    trackingNow = false;
}

// The exact comparisons with 0 can succeed because scrubFrame turns tiny remainders into true
// zeros.
bool Octave::atRest() const noexcept
{
    return sec[0].ic1 == 0.0f && sec[0].ic2 == 0.0f && sec[1].ic1 == 0.0f && sec[1].ic2 == 0.0f && dc == 0.0f && inPeak == 0.0f
           && bandEnv2 == 0.0f && smooth == 0.0f && ! gateOpen && fadeCounter == 0 && amplitude == 0.0f && down.finished()
           && down2.finished() && toneLog.finished() && lowCutLog.finished() && inputGain.finished();
}

void Octave::scrubFrame() noexcept
{
    for (Section& s : sec)
    {
        s.ic1 = scrubF (s.ic1);
        s.ic2 = scrubF (s.ic2);
    }
    for (float* v : { &dc, &inPeak, &smooth, &posPeak, &negPeak, &periodPeak, &windowPeak, &lastPeriodPeak, &amplitude, &prevSmooth })
        *v = scrubF (*v);
    // This is a squared level, so its limit is the square of the 1e-15 used for the others.
    bandEnv2 = scrubF (bandEnv2, 1.0e-30f);
}

// The second voice must be off as well, because the steady form of tick never runs its filters.
bool Octave::rampsSteady() const noexcept
{
    return down.finished() && down2.finished() && toneLog.finished() && lowCutLog.finished() && inputGain.finished()
           && down2.target == 0.0f;
}

template <bool Steady>
inline __attribute__ ((always_inline)) float Octave::tick (float x, Section* S) noexcept
{
    float xi = x;
    if constexpr (! Steady)
    {
        down.advance();
        down2.advance();
        // Read before the ramps advance, so the step that finishes a ramp still redesigns the
        // filters at the final value.
        const bool toneMoving = ! toneLog.finished() || ! lowCutLog.finished();
        toneLog.advance();
        lowCutLog.advance();
        if (toneMoving)
            designVoices();
        inputGain.advance();
        xi = x * inputGain.value();
    }
    else
        xi = x * inputGain.target;   // the finished ramp's value, as the moving path computes it

    // Band signal: 20 Hz high-pass then 400 Hz low-pass, the range of a bass fundamental.
    const float b = S[1].run<false> (S[0].run<true> (xi));
    const float absB = std::fabs (b);

    // Crossing detector on the input with hysteresis.
    const float d = xi - dc;
    dc += (xi - dc) * dcCoef;
    // Jumps up to a new peak and otherwise decays with a 50 ms time constant, so the hysteresis
    // below follows the playing level.
    inPeak = std::fabs (d) > inPeak ? std::fabs (d) : inPeak * inPeakDecay;
    const float h = std::max (0.25f * inPeak, halfThreshold);
    // crossState makes the crossings alternate: after a positive one the signal must fall below −h
    // before another counts. The flags stay latched until the period logic below consumes them.
    if (d > h && crossState <= 0)
    {
        crossState = 1;
        posCross = true;
    }
    else if (d < -h && crossState >= 0)
    {
        crossState = -1;
        negCross = true;
    }

    // Level gate on the band envelope.
    const float b2 = b * b;
    // Follows the power, so its square root is what compares with the linear thresholds.
    bandEnv2 = b2 + (bandEnv2 - b2) * (b2 > bandEnv2 ? envAttack : envRelease);
    const float e = std::sqrt (bandEnv2);
    if (e >= threshold)
    {
        gateOpen = true;
        gateHold = gateHoldLength;
    }
    else if (gateOpen && e >= halfThreshold)
        gateHold = gateHoldLength;
    else if (gateOpen && --gateHold <= 0)
    {
        gateOpen = false;
        gateHold = 0;
    }

    // A 50 Hz one-pole low-pass weakens the harmonics, so that the peaks of the fundamental
    // dominate the period search.
    smooth += (b - smooth) * smoothCoef;
    const float s = smooth;
    posPeak = s > posPeak ? s : posPeak * peakDecay;
    negPeak = -s > negPeak ? -s : negPeak * peakDecay;
    periodPeak = std::max (periodPeak, absB);
    // Restarts from the current sample once per window, so the peak covers only recent signal.
    if (++windowCounter >= window)
    {
        windowCounter = 0;
        windowPeak = absB;
    }
    else
        windowPeak = std::max (windowPeak, absB);

    // Samples since the last accepted period start. It saturates just past longest, so the timeout
    // test below matches only once per lost note.
    if (k <= longest)
        ++k;
    // The period is overdue, so its peak restarts and an old loud attack stops holding up the
    // amplitude.
    if (k == maxPeriod)
        periodPeak = absB;
    if (k == timeout)
    {
        // The note is lost: forget its periods so a wrong pitch is never held.
        periodsSeen = cyclesSeen = 0;
        crossState = 0;
        posCross = negCross = false;
        inPositive = false;
        posPeak = negPeak = periodPeak = windowPeak = lastPeriodPeak = 0.0f;
    }

    const float T = std::max (hundredthThreshold, 0.1f * e);
    float edge1 = 0.0f, edge2 = 0.0f;
    bool flipped1 = false, flipped2 = false;
    if (inPositive)
    {
        // A new period needs a real negative swing first, to 88 % of the recent negative peak, so
        // ripples near the top cannot count twice.
        if (s < -std::max (T, 0.88f * negPeak))
            inPositive = false;
    }
    else
    {
        const float level = std::max (T, 0.88f * posPeak);
        // Until two period starts have been seen, a start also needs a loud recent window and a
        // positive crossing of the input; after that the smoothed signal alone is enough.
        if (gateOpen && s > level && (periodsSeen >= 2 || (windowPeak >= threshold && posCross)))
        {
            posCross = false;
            inPositive = true;
            // A start that comes too early does not reset k, so the next accepted period includes
            // the skipped stretch.
            if (k >= shortest)
            {
                const float denom = s - prevSmooth;
                // The share of this sample lying after the crossing: from 0.2 to 0.6 with level
                // 0.3 it is 0.75, and the edge value becomes 0.5.
                const float L = denom != 0.0f ? std::clamp ((s - level) / denom, 0.0f, 1.0f) : 0.0f;
                // The first start only marks a beginning; there is no earlier start to measure a
                // period from.
                if (periodsSeen == 0)
                    periodsSeen = 1;
                else
                {
                    periodsSeen = 2;
                    periods[0] = periods[1];
                    periods[1] = k;
                    expected = std::max (periods[0], periods[1]);
                    // Periods of 480 and 500 differ by 20, within a quarter of 500, so they agree:
                    // timeout becomes 1000 and maxPeriod 626. Periods that disagree bring back the
                    // widest limits.
                    if (std::abs (periods[0] - periods[1]) > expected / 4.0)
                    {
                        maxPeriod = longest + 2;
                        timeout = longest;
                    }
                    else
                    {
                        timeout = std::min (longest, 2 * expected);
                        maxPeriod = expected + expected / 4 + 1;
                    }
                }
                k = 0;
                negCounted = false;
                // square1 flips at every period start and so repeats every two periods, one octave
                // down. square2 flips only when square1 rises, repeating every four, two octaves
                // down.
                square1 = -square1;
                flipped1 = true;
                if (square1 > 0.0f)
                {
                    square2 = -square2;
                    flipped2 = true;
                }
                // The edge lands inside the sample: the fraction past the crossing keeps its sign.
                edge1 = 2.0f * L - 1.0f;
                edge2 = edge1;
                lastPeriodPeak = periodPeak;
                periodPeak = 0.0f;
            }
        }
    }

    // Amplitude of the voice.
    const float ampTarget = periodsSeen == 0 ? 0.0f : std::max (lastPeriodPeak, periodPeak);
    // With the fade at 0 the voice is inaudible, so the amplitude may jump; once audible it has to
    // glide.
    if (fadeCounter > 0)
        amplitude += (ampTarget - amplitude) * (ampTarget == 0.0f ? ampFall : ampAttack);
    else
        amplitude = ampTarget;

    // Counts at most one negative swing per period, since negCounted is cleared only at a period
    // start. Stability asks for two of them, which keeps a single thump from sounding.
    if (gateOpen && ! negCounted && negCross && windowPeak >= threshold && s < -std::max (T, 0.88f * negPeak))
    {
        cyclesSeen = std::min (cyclesSeen + 1, 2);
        negCounted = true;
        negCross = false;
    }
    prevSmooth = s;

    const bool stable = gateOpen && periodsSeen == 2 && cyclesSeen == 2 && k <= timeout && k <= maxPeriod;
    float v1 = 0.0f, v2 = 0.0f;
    // The filters keep running while the fade is above 0, so a lost note fades out instead of
    // being cut off.
    if (fadeCounter > 0 || stable)
    {
        float q1 = square1 * amplitude, q2 = square2 * amplitude;
        if (! voiceRunning)
        {
            // Start the tone filters at the present value so the voice starts without a step.
            S[2].ic1 = 0.0f;
            S[2].ic2 = q1;
            S[3].ic1 = 0.0f;
            S[3].ic2 = q2;
            voiceRunning = true;
        }
        if (flipped1)
            q1 *= edge1;
        if (flipped2)
            q2 *= edge2;
        v1 = S[4].run<true> (S[2].run<false> (q1));
        // The two-octaves-down voice costs nothing while its level rests at 0; its filters then
        // stay clear and its 20 ms level ramp brings it in without a step.
        if (! Steady && (down2.target != 0.0f || ! down2.finished()))
            v2 = S[5].run<true> (S[3].run<false> (q2));
        else
        {
            S[3].clear();
            S[5].clear();
        }
    }
    else if (voiceRunning)
    {
        for (int i = 2; i < 6; ++i)
            S[i].clear();
        voiceRunning = false;
    }
    // One step per sample in either direction, so a short dropout lowers the level a little and
    // the fade resumes from there.
    if (stable)
        fadeCounter = std::min (fadeCounter + 1, fadeLength);
    else
        fadeCounter = std::max (fadeCounter - 1, 0);
    const float fade = fadeCounter >= fadeLength ? 1.0f : static_cast<float> (fadeCounter) * fadeInv;
    trackingNow = stable;
    if constexpr (Steady)
        return fade * (down.target * v1 + down2.target * v2);
    else
        return fade * (down.value() * v1 + down2.value() * v2);
}

// The basic-block vectoriser would pack each section's two state words into one register and
// shuffle them every sample, which lengthens the recursion the tracker waits on; this file is
// compiled without it (src/dsp/CMakeLists.txt).
template <bool Steady>
void Octave::runChunk (float* const* ch, int n, int start, int end, float invN) noexcept
{
    // The channel mean of the chunk first, the tracker over it next and the voice into the
    // channels last: each pass is a plain loop (the first and last vectorise) and the tracker's
    // state can stay in registers across its sample loop.
    const int count = end - start;
    // Holds a whole chunk, because process never lets one cross a 64-sample frame boundary.
    float mean[64];
    for (int j = 0; j < count; ++j)
        mean[j] = 0.0f;
    for (int c = 0; c < n; ++c)
    {
        const float* in = ch[c] + start;
        for (int j = 0; j < count; ++j)
        {
            const float v = in[j];
            mean[j] += std::isfinite (v) ? std::clamp (v, -4.0f, 4.0f) : 0.0f;
        }
    }
    // A silent voice is stored as −0: adding −0 returns every float unchanged (+0 included), so
    // it leaves the samples bit for bit and the adding loop needs no branch.
    float voice[64];
    if constexpr (Steady)
    {
        // Nothing redesigns the sections in a steady chunk: the loop runs on copies of them,
        // which the compiler keeps in registers instead of going through memory every sample.
        Section local[6];
        for (int q = 0; q < 6; ++q)
            local[q] = sec[q];
        for (int j = 0; j < count; ++j)
        {
            const float v = tick<true> (mean[j] * invN, local);
            voice[j] = v == 0.0f ? -0.0f : v;
        }
        for (int q = 0; q < 6; ++q)
        {
            // Only the filter memory is copied back, since the coefficients cannot have changed.
            sec[q].ic1 = local[q].ic1;
            sec[q].ic2 = local[q].ic2;
        }
    }
    else
        for (int j = 0; j < count; ++j)
        {
            // Passes sec itself, so that a redesign inside tick reaches the filters this very
            // sample uses.
            const float v = tick<false> (mean[j] * invN, sec);
            voice[j] = v == 0.0f ? -0.0f : v;
        }
    for (int c = 0; c < n; ++c)
    {
        float* out = ch[c] + start;
        for (int j = 0; j < count; ++j)
            out[j] += voice[j];
    }
}

void Octave::process (float* const* ch, int n, int m) noexcept
{
    if (m <= 0 || ! prepared || n > maxChannels || n < 0 || (n > 0 && ch == nullptr))
        return;
    if (firstCall)
    {
        // Without the jump, the first block would glide from whatever values the ramps held
        // before.
        for (Ramp* r : { &down, &down2, &toneLog, &lowCutLog })
            r->jump();
        designVoices();
        firstCall = false;
    }
    const float invN = n > 0 ? 1.0f / static_cast<float> (n) : 0.0f;
    int i = 0;
    while (i < m)
    {
        if (frame == 0)
        {
            if (idle)
            {
                // Idle ends only when a voice level is raised or still ramping; tone changes alone
                // do not wake the effect.
                if (down.finished() && down2.finished() && down.target == 0.0f && down2.target == 0.0f)
                    break;   // stays idle: the dry signal passes untouched
                idle = false;
                frame = 0;
                // The ramps did not advance while idle, so tone and low cut go straight to their
                // targets. The input gain then fades in again, since the cleared filters would
                // otherwise see a sudden step.
                toneLog.jump();
                lowCutLog.jump();
                designVoices();
                inputGain.start = 0.0f;
                inputGain.target = 1.0f;
                inputGain.counter = inputGain.length;
            }
            else if (n == 0 && atRest())
                break;
        }
        const int start = i;
        // Frames run on across calls: a 100-sample block gives chunks of 64 and 36, and the next
        // call begins with one of at most 28. Scrubbing and idling thus fall on the same samples
        // for any block size.
        const int end = std::min (m, i + (64 - frame));
        if (rampsSteady())
            runChunk<true> (ch, n, start, end, invN);
        else
            runChunk<false> (ch, n, start, end, invN);
        i = end;
        frame += end - start;
        if (frame >= 64)
        {
            frame = 0;
            scrubFrame();
            // With both levels resting at 0 the tracker has no audible effect, so everything is
            // cleared and later frames are skipped.
            if (down.finished() && down2.finished() && down.target == 0.0f && down2.target == 0.0f)
            {
                sec[0].clear();
                sec[1].clear();
                clearTracking();
                idle = true;
            }
        }
    }
}
} // namespace veldra::dsp
