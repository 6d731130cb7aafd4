/*
 * Runs a stereo feedback echo in place on the caller's buffers. Each channel reads its delay ring,
 * adds the input, low-passes and soft-clips the sum and writes it back, while the mixed taps pass
 * through a second, shorter ring that delays one side against the other. The setters clamp and
 * store targets, and process glides the delay time, tap ratios, tap gains, offsets and input fade
 * towards them sample by sample. Once a single full-level tap is left and nothing moves, process
 * hands the block to runResting. prepare must succeed before process does anything, and the first
 * block after prepare or reset starts at the targets without a glide.
 */
#include "dsp/effects/Delay.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/effects/EffectHelpers.h"

namespace veldra::dsp
{
using fx::sameValue;

namespace
{
// Kept as a logarithm so that darkToneHz needs one power evaluation per call.
const double log2Of005 = fastLog2 (0.05);

// Single-precision tanh within about 2 ulp: the odd Taylor series through x^15 below 0.55 (where
// its remainder is under half an ulp) and 1 − 2 / (e^{2|x|} + 1) above, which has no cancellation
// there. Several times cheaper than the library's tanhf, which matters twice per stereo sample.
inline float fastTanh (float x) noexcept
{
    const float a = std::fabs (x);
    if (a < 0.55f)
    {
        const float q = x * x;
        constexpr float c3 = -1.0f / 3.0f, c5 = 2.0f / 15.0f, c7 = -17.0f / 315.0f, c9 = 62.0f / 2835.0f,
                        c11 = -1382.0f / 155925.0f, c13 = 21844.0f / 6081075.0f, c15 = -929569.0f / 638512875.0f;
        return x + x * q * (c3 + q * (c5 + q * (c7 + q * (c9 + q * (c11 + q * (c13 + q * c15))))));
    }
    // Past 9 the exact value is within about 3e-8 of 1, less than one float step, so the
    // exponential is skipped. A NaN fails both range tests and comes out as NaN.
    if (a > 9.0f)
        return std::copysign (1.0f, x);
    const float t = 1.0f - 2.0f / (std::exp (2.0f * a) + 1.0f);
    return std::copysign (t, x);
}

// The soft clipper in the loop: tanh (1.2 y) / 1.2, so small signals pass at unity and the loop
// saturates instead of running away at full feedback.
inline float loopClip (float y) noexcept { return fastTanh (1.2f * y) * 0.8333333f; }

// loopClip over a run of samples: four at a time through the odd series when all four lie in its
// range (the same operations in the same order per lane), else one by one.
void clipRun (float* p, int count) noexcept
{
    // Four-lane compiler vector types. A comparison yields an int lane of all ones for true and
    // zero for false, so the AND of the four lanes is non-zero only when every sample is in the
    // series range. A NaN lane compares false and sends its group to the scalar path.
    typedef float Four __attribute__ ((vector_size (16)));
    typedef int FourMask __attribute__ ((vector_size (16)));
    // These must stay identical to the coefficients in fastTanh, or a sample's value would depend
    // on which neighbours it was grouped with.
    constexpr float c3 = -1.0f / 3.0f, c5 = 2.0f / 15.0f, c7 = -17.0f / 315.0f, c9 = 62.0f / 2835.0f,
                    c11 = -1382.0f / 155925.0f, c13 = 21844.0f / 6081075.0f, c15 = -929569.0f / 638512875.0f;
    auto splat = [] (float v) { return Four { v, v, v, v }; };
    int j = 0;
    for (; j + 4 <= count; j += 4)
    {
        Four y;
        // Copied rather than dereferenced because p can start at any ring position and need not be
        // 16-byte aligned.
        std::memcpy (&y, p + j, sizeof y);
        const Four x = splat (1.2f) * y;
        const Four a = x < 0.0f ? -x : x;
        const FourMask inSeries = a < 0.55f;
        if ((inSeries[0] & inSeries[1] & inSeries[2] & inSeries[3]) != 0)
        {
            const Four q = x * x;
            const Four t = x + x * q * (splat (c3) + q * (splat (c5) + q * (splat (c7) + q * (splat (c9) + q * (splat (c11) + q * (splat (c13) + q * splat (c15)))))));
            const Four r = t * splat (0.8333333f);
            std::memcpy (p + j, &r, sizeof r);
        }
        else
            for (int k = 0; k < 4; ++k)
                p[j + k] = loopClip (p[j + k]);
    }
    for (; j < count; ++j)
        p[j] = loopClip (p[j]);
}
} // namespace

Delay::Delay() noexcept
{
    setTap (0, { 1.0f, 1.0f, 0.0f });
    for (unsigned k = 1; k < numTaps; ++k)
        setTap (k, { 1.0f, 0.0f, 0.0f });
    updateTail();
}

// Quarter notes times the length of one quarter: division 5 is one quarter, so 120 bpm gives 1 ·
// 60000 / 120 = 500 ms. Slow tempos can exceed the line, as with division 0 at 30 bpm, which gives
// 8000 ms; setTime then limits it to 6100.
float Delay::syncedTimeMs (int division, double bpm) noexcept
{
    const int d = std::clamp (division, 0, numDivisions - 1);
    return static_cast<float> (static_cast<double> (divisionQuarters[d]) * 60000.0 / bpm);
}

// Exponential in the percentage: 0 gives 16000 Hz, 50 about 3578 Hz and 100 gives 800 Hz.
float Delay::darkToneHz (float darkPercent) noexcept
{
    return static_cast<float> (16000.0 * fx::powerOf (log2Of005, static_cast<double> (darkPercent) * 0.01));
}

// Counts the echoes until feedback alone has brought the summed tap level down to 0.001. With
// feedback 0.5, level sum 1 and 350 ms, log(0.001) / log(0.5) is about 9.97, so the tail is about
// 10.97 · 0.35 = 3.84 s plus the offset. Must be called after a change to time, feedback, offset
// or tap levels.
void Delay::updateTail() noexcept
{
    double t = time * 0.001;
    // Full feedback never decays and log(1) = 0 would be the divisor, so a huge fixed length
    // stands in for endless.
    if (fb >= 1.0f)
        t = 1.0e6;
    else if (fb > 0.0f && tapLevelSum > 0.001)
        t *= 1.0 + fastLog2 (0.001 / tapLevelSum) / fastLog2 (fb);   // further echoes until −60 dB
    tail.store (static_cast<float> (std::fabs (offset) * 0.001 + t), std::memory_order_relaxed);
}

// Depends on the sample rate as well as the tone, so prepare calls it too. At 4000 Hz and 48 kHz
// the tone step is 1 − e^(−0.5236), about 0.41; towards 1 the low-pass lets everything through.
void Delay::updateCoefficients() noexcept
{
    timeCoef = fx::onePoleStep (0.15, sampleRate);
    offsetCoef = fx::onePoleStep (0.03, sampleRate);
    toneK = static_cast<float> (1.0 - fx::fastExp (-2.0 * M_PI * tone / sampleRate));
}

void Delay::setTime (float ms) noexcept
{
    if (! std::isfinite (ms))
        return;
    // The upper limit matches the 6.1 s of line that prepare allocates; raising one requires
    // raising the other.
    ms = std::clamp (ms, 1.0f, 6100.0f);
    if (! sameValue (ms, time))
    {
        time = ms;
        updateTail();
    }
    // Reports the new target at once; the next processed block replaces it with the glided value
    // in finishBlock. Tap delays follow here only before the first block, when there is no glide
    // to report.
    currentTime = time;
    if (! started)
        for (int k = 0; k < numTaps; ++k)
            tapDelay[k] = taps[k].ratio * currentTime;
}

void Delay::setFeedback (float gain) noexcept
{
    if (! std::isfinite (gain))
        return;
    gain = std::clamp (gain, 0.0f, 1.0f);
    // The second test makes sure an exact zero is stored even where sameValue would accept a tiny
    // old gain as equal, since updateTail treats zero as a case of its own.
    if (! sameValue (gain, fb) || (gain == 0.0f && fb != 0.0f))
    {
        fb = gain;
        updateTail();
    }
}

void Delay::setTone (float hz) noexcept
{
    if (! std::isfinite (hz))
        return;
    hz = std::clamp (hz, 1.0f, 100000.0f);
    if (! sameValue (hz, tone))
    {
        tone = hz;
        updateCoefficients();
    }
}

// Takes each finite field on its own and keeps the old value for the others; an index out of range
// is ignored. Ratios are only stored here, and stepTapRamps moves the sounding ratio towards them.
void Delay::setTap (unsigned index, const Tap& t) noexcept
{
    if (index >= static_cast<unsigned> (numTaps))
        return;
    Tap& tap = taps[index];
    const Tap old = tap;
    if (std::isfinite (t.ratio))
        tap.ratio = std::clamp (t.ratio, fx::smallestNormal, 1.0f);
    if (std::isfinite (t.level))
        tap.level = fx::flushTiny (std::clamp (t.level, 0.0f, 1.0f));
    if (std::isfinite (t.pan))
        tap.pan = std::clamp (t.pan, -1.0f, 1.0f);

    if (tap.level != old.level || tap.pan != old.pan)
    {
        // Constant power pan: 1 and 1 at the centre.
        const float norm = 1.0f / std::sqrt (1.0f + tap.pan * tap.pan);
        // The squares of the two gains add up to 2 · level² at any pan. Level 1 at the centre
        // gives 1 and 1; hard right gives 0 and 2 / √2 = 1.414, so a side can exceed the level.
        tapGain[index][0] = tap.level * (1.0f - tap.pan) * norm;
        tapGain[index][1] = tap.level * (1.0f + tap.pan) * norm;
        if (tapRampsPrimed)
        {
            // The tap is already updated through its reference, so leftTarget sees the new level
            // when running in mono.
            const float targets[2] = { leftTarget (static_cast<int> (index)), tapGain[index][1] };
            for (int side = 0; side < 2; ++side)
                if (targets[side] != tapGainTo[index][side])
                {
                    // A ramp starts from the gain sounding now, so a new target arriving in
                    // mid-ramp causes no jump. Before the first audio block there is nothing to
                    // ramp, and process loads the targets directly.
                    tapGainFrom[index][side] = tapGainNow[index][side];
                    tapGainTo[index][side] = targets[side];
                    tapGainCount[index][side] = tapRampLength;
                }
        }
        // Sums the louder side of each tap, the level from which updateTail measures the decay.
        double sum = 0.0;
        for (int k = 0; k < numTaps; ++k)
            sum += std::max (tapGain[k][0], tapGain[k][1]);
        if (sum != tapLevelSum)
        {
            tapLevelSum = sum;
            updateTail();
        }
    }
    if (! started)
        for (int k = 0; k < numTaps; ++k)
            tapDelay[k] = taps[k].ratio * time;
}

void Delay::applyParams (const Params& p) noexcept
{
    float ms;
    if (p.delaySync)
    {
        // The host tempo counts only when it is chosen and positive; otherwise the delay's own
        // tempo is used.
        const double bpm = (p.delayHostTempo && p.hostBpm > 0.0) ? p.hostBpm : static_cast<double> (p.delayBpm);
        const int div = static_cast<int> (std::clamp (std::nearbyint (static_cast<double> (p.delayDiv)), 0.0, 12.0));
        ms = syncedTimeMs (div, bpm);   // tempo 0 gives ∞ and is ignored by setTime
    }
    else
        ms = p.delayTimeMs;
    setTime (ms);
    setFeedback (p.delayRepeats * 0.01f);
    setTone (darkToneHz (p.delayDark));
    if (std::isfinite (p.delayOffset))
    {
        // The ±31 ms limit matches the 0.031 s that prepare gives the offset lines.
        const float v = std::clamp (p.delayOffset, -31.0f, 31.0f);
        const bool changed = v != offset;
        offset = v;
        currentOffset = v;
        if (changed)
            updateTail();
    }
    const float m = p.delayMix * 0.01f;
    if (std::isfinite (m))
        wetMix = std::clamp (m, 0.0f, 1.0f);
}

// Sizes the rings and puts all running state back to its start. It allocates, so it belongs off
// the audio thread. Cleared first, the prepared flag stays false after a rejected call, which
// turns process into a no-op.
bool Delay::prepare (int maxBlockSize, int numChannels, double rate)
{
    prepared = false;
    // The rate test is written as a negated range so that a NaN rate is rejected as well.
    if (numChannels < 1 || numChannels > 2 || maxBlockSize <= 0 || ! (rate >= 1000.0 && rate <= 768000.0))
        return false;
    maxBlock = maxBlockSize;
    channels = numChannels;
    sampleRate = rate;
    // Longest settable delay plus spare samples, which leave room for the interpolation neighbour
    // and for the margin of 4 that process keeps.
    const int L = static_cast<int> (std::ceil (6.1 * rate)) + 8;
    const int S = static_cast<int> (std::ceil (0.031 * rate)) + 8;
    for (int c = 0; c < 2; ++c)
    {
        const bool used = c < numChannels;
        line[c].assignZeros (used ? static_cast<size_t> (L) : 0u);
        offsetLine[c].assign (used ? static_cast<size_t> (S) : 0u, 0.0f);
        toneState[c] = 0.0f;
        channelUsed[c] = false;
        offsetPrimed[c] = true;
    }
    lineLen = L;
    offsetLen = S;
    writeIndex = offsetWriteIndex = 0;
    started = false;
    cleared = true;
    delaySamples = static_cast<float> (rate * time * 0.001);
    offsetSamples[0] = offsetSamples[1] = 0.0;
    updateCoefficients();
    updateTail();
    // The input fade lasts 5 ms and a tap gain ramp 20 ms, 240 and 960 samples at 48 kHz; the
    // minimum of 1 keeps the step divisions valid.
    inputFadeLength = std::max (1, static_cast<int> (0.005 * rate + 0.5));
    inputFadeStep = 1.0f / static_cast<float> (inputFadeLength);
    tapRampLength = std::max (1, static_cast<int> (0.02 * rate + 0.5));
    tapRampStep = 1.0 / tapRampLength;
    for (int k = 0; k < numTaps; ++k)
    {
        tapRatio[k] = taps[k].ratio;
        for (int s = 0; s < 2; ++s)
        {
            tapGainNow[k][s] = tapGainFrom[k][s] = tapGainTo[k][s] = 0.0f;
            tapGainCount[k][s] = 0;
        }
        tapDelay[k] = taps[k].ratio * time;
    }
    tapRampsPrimed = false;
    mono = false;
    currentTime = time;
    currentOffset = offset;
    prepared = true;
    return true;
}

void Delay::reset() noexcept
{
    currentTime = time;
    currentOffset = offset;
    for (int k = 0; k < numTaps; ++k)
        tapDelay[k] = taps[k].ratio * time;
    // The clear flag implies that no block has run since the last clearing, so the costly wipe can
    // be skipped and the state below is already at rest.
    if (cleared)
        return;
    for (int c = 0; c < 2; ++c)
    {
        line[c].clear();
        std::fill (offsetLine[c].begin(), offsetLine[c].end(), 0.0f);
        toneState[c] = 0.0f;
        channelUsed[c] = false;
    }
    writeIndex = offsetWriteIndex = 0;
    started = false;
    cleared = true;
    tapRampsPrimed = false;
}

// Advances the tap ratios and gains by one sample. Ratios go first on purpose: a tap about to fade
// in is still at zero gain here, so its ratio jumps to the target unheard and it becomes audible
// at the right position. A sounding tap glides instead.
void Delay::stepTapRamps() noexcept
{
    for (int k = 0; k < numTaps; ++k)
    {
        if (! tapRampsPrimed || ! (tapGainNow[k][0] > 0.0f || tapGainNow[k][1] > 0.0f))
        {
            tapRatio[k] = taps[k].ratio;
            continue;
        }
        const double next = tapRatio[k] + (taps[k].ratio - tapRatio[k]) * timeCoef;
        // When the step is too small to change the double, the value lands on the target. Without
        // this the exact comparison behind `settled` in process might never hold.
        tapRatio[k] = next == tapRatio[k] ? static_cast<double> (taps[k].ratio) : next;
    }
    if (! tapRampsPrimed)
        return;
    for (int k = 0; k < numTaps; ++k)
        for (int s = 0; s < 2; ++s)
        {
            int& count = tapGainCount[k][s];
            if (count <= 0)
                continue;
            --count;
            // The last step takes the target itself rather than the computed product, so a gain
            // meant to be 1 is exactly 1, as singleTapTest requires. Going from 0 to 1 over 960
            // samples, the first step gives 1/960.
            float v = count == 0 ? tapGainTo[k][s]
                                 : static_cast<float> (tapGainFrom[k][s]
                                                       + (tapGainTo[k][s] - tapGainFrom[k][s]) * (tapRampLength - count) * tapRampStep);
            tapGainNow[k][s] = std::fabs (v) < fx::smallestNormal ? 0.0f : v;
        }
}

bool Delay::singleTapTest (int n) const noexcept
{
    int unity = 0;
    if (n == 0)
    {
        for (int k = 0; k < numTaps; ++k)
            unity += tapRatio[k] >= 1.0 ? 1 : 0;
        return unity == 1;
    }
    // With audio, true only when exactly one tap has the full delay time and a gain of exactly 1
    // on each channel in use, and the others are silent. The wet signal is then the main read
    // itself. A panned tap fails, since its gains differ from 1.
    const int look = std::min (n, 2);
    for (int k = 0; k < numTaps; ++k)
    {
        bool isUnity = tapRatio[k] >= 1.0, isSilent = true;
        for (int c = 0; c < look; ++c)
        {
            isUnity = isUnity && tapGainNow[k][c] == 1.0f;
            isSilent = isSilent && ! (tapGainNow[k][c] > 0.0f);
        }
        if (isUnity)
            ++unity;
        else if (! isSilent)
            return false;
    }
    return unity == 1;
}

void Delay::process (float* const* ch, int n, int m, bool acceptInput) noexcept
{
    if (n < 0 || m < 0 || ! prepared || n > channels || m == 0 || (n > 0 && ch == nullptr))
        return;

    // A channel that stopped arriving is cleared; a block without audio only lets time pass.
    for (int c = n; c < channels && n > 0; ++c)
        if (channelUsed[c])
        {
            // Without the wipe, old echoes would sound again when the channel returns. Its offset
            // is marked unprimed so that it then starts at the target.
            line[c].clear();
            std::fill (offsetLine[c].begin(), offsetLine[c].end(), 0.0f);
            toneState[c] = 0.0f;
            channelUsed[c] = false;
            offsetPrimed[c] = false;
        }

    // Rounded to float before widening, so the resting delay is a float value and ring positions
    // derived from it stay exact in double.
    const double target = static_cast<float> (time * 0.001f * static_cast<float> (sampleRate));
    // Only one side is delayed: at 48 kHz an offset of +10 ms holds the right back by 480 samples,
    // and −10 ms the left.
    const double offsetTarget[2] = { offset < 0.0f ? static_cast<float> (sampleRate * (-offset * 0.001f)) : 0.0f,
                                     offset > 0.0f ? static_cast<float> (sampleRate * (offset * 0.001f)) : 0.0f };
    // Refusing input only fades what enters the loop; the echoes already in the line keep
    // repeating and the dry signal still passes.
    const int fadeTarget = acceptInput ? inputFadeLength : 0;

    if (! started)
    {
        delaySamples = target;
        offsetSamples[0] = offsetTarget[0];
        offsetSamples[1] = offsetTarget[1];
        offsetPrimed[0] = offsetPrimed[1] = true;
        inputFade = fadeTarget;
        for (int k = 0; k < numTaps; ++k)
            tapRatio[k] = taps[k].ratio;
        started = true;
    }
    cleared = false;

    if (n > 0)
    {
        const bool isMono = n == 1;
        if (! tapRampsPrimed)
        {
            // Must be set before leftTarget is called, which picks the unpanned level for mono and
            // the panned left gain for stereo.
            mono = isMono;
            for (int k = 0; k < numTaps; ++k)
            {
                const float l = leftTarget (k);
                tapGainNow[k][0] = tapGainFrom[k][0] = tapGainTo[k][0] = l;
                tapGainNow[k][1] = tapGainFrom[k][1] = tapGainTo[k][1] = tapGain[k][1];
                tapGainCount[k][0] = tapGainCount[k][1] = 0;
                tapRatio[k] = taps[k].ratio;
            }
            tapRampsPrimed = true;
        }
        else if (isMono != mono)
        {
            // Only the left gain depends on the channel count. A tap at level 1 panned hard right
            // has left gain 0 in stereo but 1 in mono, so the change is ramped.
            mono = isMono;
            for (int k = 0; k < numTaps; ++k)
            {
                const float l = leftTarget (k);
                if (l != tapGainTo[k][0])
                {
                    tapGainFrom[k][0] = tapGainNow[k][0];
                    tapGainTo[k][0] = l;
                    tapGainCount[k][0] = tapRampLength;
                }
            }
        }
    }

    // Exact comparisons, relying on the ramps landing on their targets. Setters share the audio
    // thread, so a settled state holds for the whole block and stepTapRamps can be skipped.
    bool settled = true;
    for (int k = 0; k < numTaps; ++k)
        settled = settled && tapRatio[k] == static_cast<double> (taps[k].ratio) && tapGainCount[k][0] == 0 && tapGainCount[k][1] == 0;
    const bool singleTap = settled && singleTapTest (n);

    for (int c = 0; c < n; ++c)
    {
        if (! offsetPrimed[c])
        {
            offsetSamples[c] = offsetTarget[c];
            offsetPrimed[c] = true;
        }
        channelUsed[c] = true;
    }

    // The margin keeps the oldest read and its neighbour from running round the ring into the
    // write position.
    const double maxD = lineLen - 4;
    const double maxOffset = offsetLen - 4;

    if (n == 0)
    {
        for (int i = 0; i < m; ++i)
        {
            const double next = delaySamples + (target - delaySamples) * timeCoef;
            delaySamples = next == delaySamples ? target : next;
            if (! settled)
                stepTapRamps();
        }
        // Equals m single steps of the fade, stopping at the target.
        inputFade += std::clamp (fadeTarget - inputFade, -m, m);
        // Widened before adding so that a large m cannot overflow; the remainder also covers m
        // longer than the ring.
        writeIndex = static_cast<int> ((static_cast<long long> (writeIndex) + m) % lineLen);
        offsetWriteIndex = static_cast<int> ((static_cast<long long> (offsetWriteIndex) + m) % offsetLen);
        peakIn = 0.0f;
    }
    else
    {
        float peak = 0.0f;
        // Measured before the loop, because the output overwrites the same buffer.
        for (int i = 0; i < m; ++i)
            peak = std::max (peak, std::fabs (ch[0][i]));
        peakIn = peak;

        // With one tap and the time at rest, every read lies at least floor(D) samples back, so
        // a stretch of up to that many samples never reads what it writes: its loop clipper then
        // runs afterwards over the written stretch in one pass of independent values instead of
        // inside the recursion. Any other state clips sample by sample.
        const bool timeRests = singleTap && delaySamples == target;
        const int restingWhole = static_cast<int> (std::clamp (delaySamples, 1.0, maxD));
        // A delay of 48 samples in a block of 128 gives clipping passes after 48, 96 and 128
        // samples; a delay longer than the block needs just one at the end.
        const int stretch = timeRests ? std::max (1, restingWhole) : m;
        auto clipWritten = [this, n] (int from, int count) noexcept
        {
            for (int c = 0; c < n; ++c)
            {
                float* lc = line[c].data();
                // A stretch may cross the end of the ring, so the part up to the end is handled
                // first and the rest from index 0.
                const int first = std::min (count, lineLen - from);
                for (int j = 0; j < first; ++j)
                    lc[from + j] = loopClip (lc[from + j]);
                for (int j = 0; j < count - first; ++j)
                    lc[j] = loopClip (lc[j]);
            }
        };
        bool offsetsRest = true;
        for (int c = 0; c < n; ++c)
            offsetsRest = offsetsRest && offsetSamples[c] == offsetTarget[c];
        if (timeRests && inputFade == fadeTarget && offsetsRest)
        {
            runResting (ch, n, m, std::clamp (delaySamples, 1.0, maxD), stretch, offsetTarget, maxOffset);
            return finishBlock (maxD);
        }
        int stretchStart = 0, stretchFrom = writeIndex;
        // The recursions and settings live in locals for the loop: the line and channel stores
        // are floats too and would otherwise send every float member back through memory.
        float toneNow[2] { toneState[0], toneState[1] };
        double offsetNow[2] { offsetSamples[0], offsetSamples[1] };
        const float feedbackGain = fb, toneCoef = toneK, mixGain = wetMix;
        for (int i = 0; i < m; ++i)
        {
            // Has to come before this sample's read, which may reach the first sample of the
            // finished stretch and must find it clipped.
            if (timeRests && i - stretchStart == stretch)
            {
                clipWritten (stretchFrom, i - stretchStart);
                stretchStart = i;
                stretchFrom = writeIndex;
            }
            {
                const double next = delaySamples + (target - delaySamples) * timeCoef;
                // Snaps to the target once the glide stalls, which lets a later block find the
                // time at rest.
                delaySamples = next == delaySamples ? target : next;
            }
            const double D = std::clamp (delaySamples, 1.0, maxD);
            if (! settled)
                stepTapRamps();

            double tapPos[numTaps] {};
            if (! singleTap)
                for (int k = 0; k < numTaps; ++k)
                    if (tapRatio[k] < 1.0 && (tapGainNow[k][0] > 0.0f || tapGainNow[k][1] > 0.0f))
                    {
                        // Positions are the same for all channels, so they are worked out once per
                        // sample. A ratio of 0.5 with a delay of 16800 reads 8400 samples back;
                        // taps at ratio 1 share the main read.
                        double p = writeIndex - std::clamp (tapRatio[k] * delaySamples, 1.0, maxD);
                        tapPos[k] = p < 0.0 ? p + lineLen : p;
                    }

            if (inputFade != fadeTarget)
                inputFade += inputFade < fadeTarget ? 1 : -1;

            // On a ring of 1000 with the write index at 10 and D = 100.25, P = −90.25 + 1000 =
            // 909.75, so slots 909 and 910 are mixed 0.25 to 0.75. Adding the length to a tiny
            // negative value can round up to the length itself, hence the wrap of i0.
            double P = writeIndex - D;
            if (P < 0.0)
                P += lineLen;
            int i0 = static_cast<int> (P);
            if (i0 == lineLen)
                i0 = 0;
            int i1 = i0 + 1;
            if (i1 == lineLen)
                i1 = 0;
            const auto fr = static_cast<float> (P - i0);

            for (int c = 0; c < n; ++c)
            {
                float* lc = line[c].data();
                const float x = ch[c][i];
                const float main = lc[i0] * (1.0f - fr) + lc[i1] * fr;
                float wet;
                if (singleTap)
                    wet = main;
                else
                {
                    wet = 0.0f;
                    for (int k = 0; k < numTaps; ++k)
                    {
                        const float g = tapGainNow[k][c];
                        if (! (g > 0.0f))
                            continue;
                        float read = main;
                        if (tapRatio[k] < 1.0)
                        {
                            const double tp = tapPos[k];
                            int t0 = static_cast<int> (tp);
                            if (t0 == lineLen)
                                t0 = 0;
                            const int t1 = t0 + 1 == lineLen ? 0 : t0 + 1;
                            const auto tf = static_cast<float> (tp - t0);
                            read = lc[t0] * (1.0f - tf) + lc[t1] * tf;
                        }
                        const float v = g == 1.0f ? read : read * g;
                        // Drops vanishing contributions so that a decaying tail does not feed ever
                        // smaller numbers into the sum.
                        wet += std::fabs (v) < 1.0e-15f ? 0.0f : v;
                    }
                }
                const float inputTerm = fadedInput (x, inputFade);
                // One-pole low-pass inside the loop, so every repeat is filtered again and gets
                // darker. The filter state keeps the unclipped value, which is why clipping can be
                // put off without changing the recursion.
                float y = (main * feedbackGain + inputTerm - toneNow[c]) * toneCoef + toneNow[c];
                y = fx::flushTiny (y);
                toneNow[c] = y;
                lc[writeIndex] = timeRests ? y : loopClip (y);

                double& os = offsetNow[c];
                const double nextOs = os + (offsetTarget[c] - os) * offsetCoef;
                os = nextOs == os ? offsetTarget[c] : fx::flushTiny (nextOs);
                float* oc = offsetLine[c].data();
                // Written before the read below, because at offset 0 the read returns this very
                // sample.
                oc[offsetWriteIndex] = wet;
                double op = offsetWriteIndex - std::clamp (os, 0.0, maxOffset);
                if (op < 0.0)
                    op += offsetLen;
                int o0 = static_cast<int> (op);
                if (o0 == offsetLen)
                    o0 = 0;
                const int o1 = o0 + 1 == offsetLen ? 0 : o0 + 1;
                const auto of = static_cast<float> (op - o0);
                const float read = oc[o0] * (1.0f - of) + oc[o1] * of;
                // The dry sample is added as it came in, without the input fade.
                ch[c][i] = x + mixGain * read;
            }
            if (++writeIndex == lineLen)
                writeIndex = 0;
            if (++offsetWriteIndex == offsetLen)
                offsetWriteIndex = 0;
        }
        // Clips the last, possibly partial stretch, so the line holds no unclipped samples when
        // the next block begins.
        if (timeRests)
            clipWritten (stretchFrom, m - stretchStart);
        toneState[0] = toneNow[0];
        toneState[1] = toneNow[1];
        offsetSamples[0] = offsetNow[0];
        offsetSamples[1] = offsetNow[1];
        // Non-finite input is replaced by zero on entry, but a loop state that still turns
        // non-finite would circulate for good. Clearing everything ends it, and the next block
        // starts afresh.
        if (! std::isfinite (toneState[0]) || ! std::isfinite (toneState[1]))
            reset();
    }
    finishBlock (maxD);
}

// Publishes the positions reached at the end of the block in milliseconds. The offset is right
// minus left, so it carries the sign of the setting.
void Delay::finishBlock (double maxD) noexcept
{
    currentTime = static_cast<float> (delaySamples / sampleRate * 1000.0);
    currentOffset = static_cast<float> ((offsetSamples[1] - offsetSamples[0]) / sampleRate * 1000.0);
    for (int k = 0; k < numTaps; ++k)
        tapDelay[k] = static_cast<float> (std::clamp (tapRatio[k] * delaySamples, 1.0, maxD) / sampleRate * 1000.0);
}

// One tap, the time, the offsets and the input fade all at rest: every read position keeps its
// fraction and steps on by one sample with the write position, and the channels share nothing,
// so each channel runs on its own without the per-sample glides and position arithmetic of the
// general loop. The values are those of the general loop (the positions are exact in double:
// integers minus float-valued delays).
void Delay::runResting (float* const* ch, int n, int m, double D, int stretch, const double* offsetTarget, double maxOffset) noexcept
{
    const float feedbackGain = fb, toneCoef = toneK, mixGain = wetMix;
    const int fade = inputFade;
    for (int c = 0; c < n; ++c)
    {
        float* lc = line[c].data();
        float* oc = offsetLine[c].data();
        float* io = ch[c];
        // Each channel starts from the same positions and advances its own copies; the members
        // move once, after the channel loop.
        int w = writeIndex, ow = offsetWriteIndex;

        // A read `back` samples behind `write` on a ring of `length`: the two neighbours and the
        // fraction between them, as the general loop computes them.
        auto readAt = [] (int write, double back, int length, int& first, int& second) noexcept
        {
            double position = write - back;
            if (position < 0.0)
                position += length;
            first = static_cast<int> (position);
            if (first == length)
                first = 0;
            second = first + 1 == length ? 0 : first + 1;
            return static_cast<float> (position - first);
        };
        int i0 = 0, i1 = 0, o0 = 0, o1 = 0;
        const float fr = readAt (w, D, lineLen, i0, i1);
        const float keepFr = 1.0f - fr;
        const float of = readAt (ow, std::clamp (offsetTarget[c], 0.0, maxOffset), offsetLen, o0, o1);
        const float keepOf = 1.0f - of;

        float tone = toneState[c];
        // Samples are stored unclipped within a stretch and clipped before the next one reads
        // them. For a whole-number delay the last read touches the stretch's first slot, but with
        // weight 0.
        for (int s0 = 0; s0 < m; s0 += stretch)
        {
            const int end = std::min (m, s0 + stretch);
            const int from = w;
            for (int i = s0; i < end; ++i)
            {
                const float x = io[i];
                const float main = lc[i0] * keepFr + lc[i1] * fr;
                const float inputTerm = fadedInput (x, fade);
                float y = (main * feedbackGain + inputTerm - tone) * toneCoef + tone;
                y = fx::flushTiny (y);
                tone = y;
                lc[w] = y;
                oc[ow] = main;
                const float read = oc[o0] * keepOf + oc[o1] * of;
                io[i] = x + mixGain * read;
                w = w + 1 == lineLen ? 0 : w + 1;
                ow = ow + 1 == offsetLen ? 0 : ow + 1;
                // The upper neighbour becomes the next lower one, so the two reads step on with no
                // new position arithmetic and the fractions stay valid.
                i0 = i1;
                i1 = i1 + 1 == lineLen ? 0 : i1 + 1;
                o0 = o1;
                o1 = o1 + 1 == offsetLen ? 0 : o1 + 1;
            }
            // The clipper after the stretch, which never reads what it writes.
            const int count = end - s0;
            // From slot 990 on a ring of 1000, a stretch of 48 splits into 10 and 38 samples;
            // without a wrap the second run is empty.
            const int first = std::min (count, lineLen - from);
            clipRun (lc + from, first);
            clipRun (lc, count - first);
        }
        toneState[c] = tone;
    }
    writeIndex = static_cast<int> ((static_cast<long long> (writeIndex) + m) % lineLen);
    offsetWriteIndex = static_cast<int> ((static_cast<long long> (offsetWriteIndex) + m) % offsetLen);
    if (! std::isfinite (toneState[0]) || ! std::isfinite (toneState[1]))
        reset();
}
} // namespace veldra::dsp
