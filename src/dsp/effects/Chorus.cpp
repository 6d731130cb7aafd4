/*
 * Adds a modulated delay of the signal's upper band to the dry input, and separately tracks the
 * sweep's phase for display. In Chorus, update sets clamped targets, and process glides towards
 * them while it high-passes each sample, writes it to a ring and reads it back at a swept
 * fractional delay. Work is cut on a 64-sample grid, where filter states are tidied. Once the mix
 * has faded to zero the stage goes idle, and a later rise restarts it through reset.
 * ChorusPhaseFeed does not touch the audio: it computes the phase in closed form and publishes it
 * in a lock-free ring.
 */
#include "dsp/effects/Chorus.h"

#include <algorithm>
#include <cmath>

#include "dsp/effects/EffectHelpers.h"
#include "dsp/effects/EffectMath.h"

namespace veldra::dsp
{
namespace
{
// Two lanes in each type, since __builtin_convertvector needs equal lane counts on both sides.
typedef double Pair __attribute__ ((vector_size (16)));
typedef float FloatPair __attribute__ ((vector_size (8)));
typedef int IntPair __attribute__ ((vector_size (8)));
inline Pair splat (double v) noexcept { return Pair { v, v }; }
// Each lane rounded to float, as the one-channel code stores its values.
inline Pair roundToFloat (Pair v) noexcept { return __builtin_convertvector (__builtin_convertvector (v, FloatPair), Pair); }

// Per-sample factor e^(-1/(seconds · fs)): with 0.05 s at 48 kHz, about 37% of the distance is
// left after 2400 samples.
double decayFor (double seconds, double fs) { return fastExp2 (-fx::log2e / (seconds * fs)); }

// One-stage glide: v moves to t by the decay and snaps once the remaining step is below snap.
inline double glideTowards (double v, double t, double decay, double snap) noexcept
{
    if (v == t)
        return t;
    const double off = (v - t) * decay;
    const double next = t + off;
    // If rounding leaves v where it was, the glide would never arrive; jumping to t makes sure it
    // ends exactly on the target, which process tests with ==.
    return (std::fabs (off) < snap || next == v) ? t : next;
}
} // namespace

Chorus::Settings Chorus::fromAmount (float amount, float rateHz, float crossoverHz) noexcept
{
    // An amount of 0.5 gives 1.5 and 0.5 for the first two settings. A NaN amount passes through
    // the clamp, and update then ignores those fields.
    const float a = std::clamp (amount, 0.0f, 1.0f);
    return { 3.0f * a, a, rateHz, crossoverHz, 8.0f };
}

void Chorus::update (const Settings& s) noexcept
{
    auto take = [] (float& field, float v, float lo, float hi)
    {
        // A non-finite setting leaves the field at its last good value. The upper limits for delay
        // and depth, 25 and 10 ms, add up to the 35 ms that prepare sizes the rings for.
        if (std::isfinite (v))
            field = std::clamp (v, lo, hi);
    };
    take (current.depthMs, s.depthMs, 0.0f, 10.0f);
    take (current.mix, s.mix, 0.0f, 1.0f);
    take (current.rateHz, s.rateHz, 0.05f, 10.0f);
    take (current.crossoverHz, s.crossoverHz, 100.0f, 1000.0f);
    take (current.delayMs, s.delayMs, 5.0f, 25.0f);
    retargets();
}

void Chorus::retargets() noexcept
{
    const double mix = current.mix;
    // The ramp restarts only when the mix really changes, so repeated updates with equal settings
    // do not stretch it. The step is taken from the present value, so a change in mid-ramp carries
    // on without a jump.
    if (mix != mixTarget)
    {
        mixTarget = mix;
        rampLeft = rampLength;
        mixStep = (mix - mixValue) / rampLength;
    }
    // Depth and delay are kept in samples: 3 ms at 48 kHz is 144.
    depth.target = current.depthMs * sampleRate / 1000.0;
    delay.target = current.delayMs * sampleRate / 1000.0;
    rateTarget = current.rateHz;
    crossoverTarget = current.crossoverHz;
}

// Allocates the rings, so it does not belong on the audio thread. On bad arguments it returns
// false with prepared cleared, and process then refuses to run.
bool Chorus::prepare (double fs, int maxBlock, int channels)
{
    prepared = false;
    // Written as a negated range test so that a NaN rate is rejected too.
    if (! (fs >= 8000.0 && fs <= 768000.0) || maxBlock <= 0 || channels < 1 || channels > 2)
        return false;
    sampleRate = fs;
    numChannels = channels;
    const int needed = static_cast<int> (std::ceil (35.0 * fs / 1000.0)) + 8;
    // A power of two lets a mask wrap the ring index. At 48 kHz needed is 1688, so length becomes
    // 2048 and maxDelay 2044; the oldest interpolation tap then lies 2046 samples back, still
    // inside the ring.
    int length = 64;
    while (length < needed)
        length *= 2;
    rings[0].assign (static_cast<size_t> (length), 0.0f);
    rings[1].assign (channels == 2 ? static_cast<size_t> (length) : 0u, 0.0f);
    mask = length - 1;
    maxDelay = length - 4;

    filterRate = fs;
    stateCount = std::min (std::max (2 * numChannels, 1), 16);
    std::fill (std::begin (ic1), std::end (ic1), 0.0f);
    std::fill (std::begin (ic2), std::end (ic2), 0.0f);

    depth = { 0.0, 0.0, depth.target, decayFor (0.075, fs), 1.0e-9 };
    delay = { 0.0, 0.0, delay.target, decayFor (0.08, fs), 1.0e-9 };
    rateValue = 0.0;
    rateDecay = decayFor (0.05, fs);
    rateSnap = 1.0e-12;
    crossoverValue = 0.0;
    crossoverDecay = decayFor (0.03, fs);
    crossoverSnap = 0.001;

    rampLength = std::max (1, static_cast<int> (std::lround (0.02 * fs)));
    minDelay = softness = fs / 1000.0;
    fadeLength = std::max (1, static_cast<int> (std::lround (0.01 * fs)));
    fadeStep = 1.0f / static_cast<float> (fadeLength);

    // Targets must be converted to the new rate before reset, which copies them into the gliding
    // values.
    retargets();
    clearRings = true;
    reset();
    prepared = true;
    return true;
}

// Sets the coefficients shared by both filter sections from crossoverValue. The clamp keeps the
// tangent's argument below a quarter turn, where it would blow up; the constant is √2, the damping
// of a Butterworth section.
void Chorus::designCrossover() noexcept
{
    const double f = std::clamp (crossoverValue, 1.0, 0.49 * filterRate);
    const double g = fastTan (M_PI * f / filterRate);
    a1 = 1.0 / (1.0 + g * (g + 1.4142135623730951));
    a2 = a1 * g;
    a3 = a1 * g * g;
}

void Chorus::reset() noexcept
{
    // process raises this flag once it is about to write to the rings, so resetting an idle stage
    // skips the long fill.
    if (clearRings)
    {
        for (auto& r : rings)
            std::fill (r.begin(), r.end(), 0.0f);
        clearRings = false;
    }
    std::fill (std::begin (ic1), std::end (ic1), 0.0f);
    std::fill (std::begin (ic2), std::end (ic2), 0.0f);
    channelActive[0] = channelActive[1] = false;
    // Zeroed counters make each channel's input fade in again over fadeLength samples.
    fadeCounter[0] = fadeCounter[1] = 0;
    writeIndex = 0;
    phase = 0.0;
    // Values jump to their targets here, with no glide; the empty ring and the input fade keep the
    // start soft.
    mixValue = mixTarget;
    rampLeft = 0;
    depth.slow = depth.fast = depth.target;
    delay.slow = delay.fast = delay.target;
    rateValue = rateTarget;
    crossoverValue = crossoverTarget;
    designCrossover();
    gridCounter = 0;
    pending = mixTarget <= 0.0;
}

void Chorus::clearNonFiniteState() noexcept
{
    // Both words of a section are cleared together, because one bad value would feed back into the
    // other on the next sample.
    for (int k = 0; k < stateCount; ++k)
        if (! std::isfinite (ic1[k]) || ! std::isfinite (ic2[k]))
            ic1[k] = ic2[k] = 0.0f;
}

double Chorus::effectiveDepth() const noexcept
{
    // A smooth minimum of the depth and the delay less 1 ms, so the sweep stays at least 1 ms from
    // zero delay. At 48 kHz a depth of 480 and a delay of 240 samples give 192, a shortest delay
    // of 48. Where A equals B the result dips by k/4, 12 samples, which rounds the corner between
    // the two limits.
    const double A = depth.slow, B = delay.slow - minDelay, k = softness;
    const double t = std::max (k - std::fabs (A - B), 0.0) / k;
    return std::min (A, B) - (k / 4.0) * t * t;
}

double Chorus::lfo (int channel) const noexcept
{
    if (channel == 0)
        return fastSin (2.0 * M_PI * phase);
    // The cosine is the sine a quarter turn on: the same reduction lands one quadrant further.
    return fx::fastCos (2.0 * M_PI * phase);
}

// Works in place. A call with n = 0 is valid and moves the glides and the phase on without audio;
// fewer channels than prepared are accepted, more are refused.
bool Chorus::process (float* const* ch, int n, int m) noexcept
{
    if (n < 0 || m < 0 || ! prepared || n > numChannels)
        return false;
    if (m == 0)
        return true;
    if (n > 0 && ch == nullptr)
        return false;

    if (pending)
    {
        // Coming back from idle goes through reset, so sound left in the rings from before the
        // fade-out is not heard.
        if (mixTarget > 0.0)
            reset();
        else
        {
            gridCounter = (gridCounter + m) % 64;
            return true;
        }
    }

    for (int c = 0; c < numChannels; ++c)
    {
        // A channel missing from this block loses its ring and filter state once, and fades in
        // from silence when it returns. A block with n = 0 clears nothing.
        if (c >= n && n > 0)
        {
            if (channelActive[c])
            {
                std::fill (rings[c].begin(), rings[c].end(), 0.0f);
                ic1[c] = ic2[c] = ic1[numChannels + c] = ic2[numChannels + c] = 0.0f;
                fadeCounter[c] = 0;
                channelActive[c] = false;
            }
        }
        else if (c < n)
            channelActive[c] = true;
    }
    clearRings = true;

    // The loop works on local copies of the filter states and positions (stores to the float
    // channels would otherwise force every float member back to memory on each sample).
    float s1[4] {}, s2[4] {};
    // States are ordered by section, then channel: entry c is the first section, numChannels + c
    // the second.
    const int sections = 2 * numChannels;
    for (int k = 0; k < sections; ++k)
        s1[k] = ic1[k], s2[k] = ic2[k];
    auto storeStates = [&]
    {
        for (int k = 0; k < sections; ++k)
            ic1[k] = s1[k], ic2[k] = s2[k];
    };
    // The two-lane loop's crossover states: section 0 (x1a, x2a) and 1 (x1b, x2b) of both channels.
    Pair x1a {}, x2a {}, x1b {}, x2b {};
    auto loadLanes = [&]
    {
        if (numChannels == 2)
        {
            x1a = Pair { s1[0], s1[1] };
            x2a = Pair { s2[0], s2[1] };
            x1b = Pair { s1[2], s1[3] };
            x2b = Pair { s2[2], s2[3] };
        }
    };
    auto storeLanes = [&]
    {
        // Only the two-channel loop works in the lanes. With n = 1 the one-channel loop updates s1
        // and s2 directly, and copying the stale lanes over them would undo its work.
        if (numChannels == 2 && n == 2)
            for (int c = 0; c < 2; ++c)
            {
                s1[c] = static_cast<float> (x1a[c]);
                s2[c] = static_cast<float> (x2a[c]);
                s1[2 + c] = static_cast<float> (x1b[c]);
                s2[2 + c] = static_cast<float> (x2b[c]);
            }
    };
    loadLanes();
    float* ringOf[2] = { rings[0].data(), numChannels > 1 ? rings[1].data() : nullptr };
    const int ringMask = mask;
    const double top = maxDelay;

    int i = 0;
    while (i < m)
    {
        const int chunkStart = i;
        // Chunks end on grid points: with gridCounter 40 and 100 samples, they are 24, 64 and 12
        // long.
        const int end = std::min (m, i + (64 - gridCounter));
        bool crossoverMoved = false;
        // With every glide at rest the depth stays as it is for the whole chunk.
        const bool glidesRest = depth.fast == depth.target && depth.slow == depth.fast && delay.fast == delay.target
                                && delay.slow == delay.fast && rateValue == rateTarget;
        const double restingDepth = effectiveDepth();
        const double restingAdvance = rateValue / sampleRate;
        int w = writeIndex;
        for (; i < end; ++i)
        {
            if (rampLeft > 0)
            {
                --rampLeft;
                // The last step lands on the target itself, so rounding gathered over the ramp
                // does not remain.
                mixValue = rampLeft == 0 ? mixTarget : mixValue + mixStep;
            }
            if (! glidesRest)
            {
                // Two stages in series: fast chases the target and slow chases the updated fast.
                // The delay's speed of change thus builds up gradually, which avoids a sudden
                // pitch jump.
                depth.fast = glideTowards (depth.fast, depth.target, depth.decay, depth.snap);
                depth.slow = glideTowards (depth.slow, depth.fast, depth.decay, depth.snap);
                delay.fast = glideTowards (delay.fast, delay.target, delay.decay, delay.snap);
                delay.slow = glideTowards (delay.slow, delay.fast, delay.decay, delay.snap);
                rateValue = glideTowards (rateValue, rateTarget, rateDecay, rateSnap);
            }
            if (crossoverValue != crossoverTarget)
            {
                crossoverValue = glideTowards (crossoverValue, crossoverTarget, crossoverDecay, crossoverSnap);
                crossoverMoved = true;
                if (n > 0)
                    designCrossover();
            }
            phase += glidesRest ? restingAdvance : rateValue / sampleRate;
            // One subtraction is enough: at most 10 Hz at no less than 8000 Hz is 0.00125 turns
            // per sample.
            if (phase >= 1.0)
                phase -= 1.0;

            if (rampLeft == 0 && mixTarget <= 0.0)
            {
                // Faded out: the rest of the block stays dry and the stage goes idle.
                writeIndex = w;
                // Lanes go to the local arrays first and from there to the members; the other
                // order would save old states.
                storeLanes();
                storeStates();
                // gridCounter still stands at the chunk's start, so the samples already done in
                // this chunk are counted here as well.
                gridCounter = (gridCounter + (m - chunkStart)) % 64;
                clearNonFiniteState();
                pending = true;
                return true;
            }
            // The ring position is not advanced either, so the delayed audio waits for the next
            // block with channels.
            if (n == 0)
                continue;

            // Sine for channel 0, the cosine (the sine a quarter turn on) for channel 1.
            const double turn = 2.0 * M_PI * phase;
            const double l[2] = { fx::sinInline (turn), numChannels > 1 ? fx::sinInline (turn + 1.5707963267948966) : 0.0 };
            const double D = glidesRest ? restingDepth : effectiveDepth();
            const double base = delay.slow;
            const auto mixF = static_cast<float> (mixValue);
            const double b1 = a1, b2 = a2, b3 = a3;
            if (n == 2)
            {
                // Both channels side by side in two double lanes: per lane the same operations
                // in the same order as the one-channel code below, so each rounds alike.
                float in[2], sIn[2];
                for (int c = 0; c < 2; ++c)
                {
                    // A non-finite input enters the filter as 0, which keeps it out of the states
                    // and the ring.
                    in[c] = ch[c][i];
                    float v = std::isfinite (in[c]) ? in[c] : 0.0f;
                    if (fadeCounter[c] < fadeLength)
                    {
                        // With fadeLength 480 the first sample is scaled by 1/480 and the 479th by
                        // 479/480; from the 480th on the input passes unscaled.
                        ++fadeCounter[c];
                        if (fadeCounter[c] < fadeLength)
                            v *= static_cast<float> (fadeCounter[c]) * fadeStep;
                    }
                    sIn[c] = v;
                }
                Pair u = { sIn[0], sIn[1] };
                for (int sec = 0; sec < 2; ++sec)
                {
                    Pair& p1 = sec == 0 ? x1a : x1b;
                    Pair& p2 = sec == 0 ? x2a : x2b;
                    // One state-variable step: d is the input less the second state, band and low
                    // are the two filter outputs, and each state is then reflected about its
                    // output (2 · output - state), the trapezoidal integrator update.
                    const Pair d = u - p2;
                    const Pair band = splat (b1) * p1 + splat (b2) * d;
                    const Pair low = p2 + splat (b2) * p1 + splat (b3) * d;
                    p1 = roundToFloat (2.0 * band - p1);
                    p2 = roundToFloat (2.0 * low - p2);
                    u = roundToFloat (splat (m0) * u + splat (m1) * band + splat (m2) * low);
                }
                float uf[2];
                for (int c = 0; c < 2; ++c)
                {
                    uf[c] = static_cast<float> (u[c]);
                    // Tiny values are zeroed so a decaying tail does not fill the ring with
                    // denormals.
                    if (! std::isfinite (uf[c]) || std::fabs (uf[c]) < 1.0e-15f)
                        uf[c] = 0.0f;
                    ringOf[c][w] = uf[c];
                }
                if (mixF > 0.0f)
                {
                    Pair dly = Pair { l[0], l[1] } * splat (D) + splat (base);
                    // From 2 samples up, the newest tap, at whole - 1, is one already written; a
                    // delay of 0 would make it read ahead of the write position. Being positive,
                    // the delay also truncates to its floor, which leaves t in 0 .. 1.
                    dly = dly < 2.0 ? splat (2.0) : dly;
                    dly = splat (top) < dly ? splat (top) : dly;
                    const auto whole = __builtin_convertvector (dly, IntPair);
                    const Pair t = dly - __builtin_convertvector (whole, Pair);
                    Pair x0, x1, x2, xm1;
                    for (int c = 0; c < 2; ++c)
                    {
                        const float* ring = ringOf[c];
                        const int back = whole[c];
                        // The mask also wraps negative indices: w = 1 and back = 3 give -2, which
                        // in a ring of 2048 is 2046.
                        x0[c] = ring[(w - back) & ringMask];
                        x1[c] = ring[(w - back - 1) & ringMask];
                        x2[c] = ring[(w - back - 2) & ringMask];
                        xm1[c] = ring[(w - back + 1) & ringMask];
                    }
                    // Cubic through four neighbouring samples: t = 0 gives x0 and t = 1 gives x1,
                    // so the output stays continuous as the delay crosses a whole sample.
                    const Pair c1 = (x1 - xm1) / 2.0;
                    const Pair c2 = xm1 - 2.5 * x0 + 2.0 * x1 - 0.5 * x2;
                    const Pair c3 = (x2 - xm1) / 2.0 + 1.5 * (x0 - x1);
                    Pair y = ((c3 * t + c2) * t + c1) * t + x0;
                    // Limited to the largest finite float, because converting a larger double to
                    // float is undefined.
                    y = y < -3.4028234663852886e38 ? splat (-3.4028234663852886e38) : y;
                    y = splat (3.4028234663852886e38) < y ? splat (3.4028234663852886e38) : y;
                    for (int c = 0; c < 2; ++c)
                        ch[c][i] = in[c] + mixF * static_cast<float> (y[c]);
                }
            }
            else
            for (int c = 0; c < n; ++c)
            {
                const float x = ch[c][i];
                float s = std::isfinite (x) ? x : 0.0f;
                if (fadeCounter[c] < fadeLength)
                {
                    ++fadeCounter[c];
                    if (fadeCounter[c] < fadeLength)
                        s *= static_cast<float> (fadeCounter[c]) * fadeStep;
                }
                // Fourth-order crossover: two high-pass sections in state-variable form.
                float u = s;
                for (int sec = 0; sec < 2; ++sec)
                {
                    const int e = sec == 0 ? c : numChannels + c;
                    const double d = u - static_cast<double> (s2[e]);
                    const double band = b1 * s1[e] + b2 * d;
                    const double low = s2[e] + b2 * s1[e] + b3 * d;
                    s1[e] = static_cast<float> (2.0 * band - s1[e]);
                    s2[e] = static_cast<float> (2.0 * low - s2[e]);
                    u = static_cast<float> (m0 * u + m1 * band + m2 * low);
                }
                if (! std::isfinite (u) || std::fabs (u) < 1.0e-15f)
                    u = 0.0f;
                float* ring = ringOf[c];
                ring[w] = u;
                if (mixF > 0.0f)
                {
                    // At 48 kHz a resting depth of 144 and delay of 384 samples sweep this between
                    // 240 and 528.
                    const double dly = std::clamp (l[c] * D + base, 2.0, top);
                    const int whole = static_cast<int> (dly);
                    const double t = dly - whole;
                    const double x0 = ring[(w - whole) & ringMask];
                    const double x1 = ring[(w - whole - 1) & ringMask];
                    const double x2 = ring[(w - whole - 2) & ringMask];
                    const double xm1 = ring[(w - whole + 1) & ringMask];
                    const double c1 = (x1 - xm1) / 2.0;
                    const double c2 = xm1 - 2.5 * x0 + 2.0 * x1 - 0.5 * x2;
                    const double c3 = (x2 - xm1) / 2.0 + 1.5 * (x0 - x1);
                    double y = ((c3 * t + c2) * t + c1) * t + x0;
                    y = std::clamp (y, -3.4028234663852886e38, 3.4028234663852886e38);
                    // The dry sample stays at full level; mix scales only the delayed part.
                    ch[c][i] = x + mixF * static_cast<float> (y);
                }
            }
            w = (w + 1) & ringMask;
        }
        writeIndex = w;
        gridCounter += end - chunkStart;
        if (gridCounter >= 64)
        {
            gridCounter = 0;
            // The lanes hold the live states when n = 2, so they are written out before the
            // tidying and loaded again after it; otherwise the tidied values would be lost.
            storeLanes();
            for (int k = 0; k < sections; ++k)
            {
                if (! std::isfinite (s1[k]) || ! std::isfinite (s2[k]))
                    s1[k] = s2[k] = 0.0f;
                s1[k] = fx::flushTiny (s1[k]);
                s2[k] = fx::flushTiny (s2[k]);
            }
            loadLanes();
        }
        // Without channels the filter does not run, so one design per chunk replaces one per
        // sample.
        if (n == 0 && crossoverMoved)
            designCrossover();
    }
    storeLanes();
    storeStates();
    clearNonFiniteState();
    if (rampLeft == 0 && mixTarget <= 0.0)
        pending = true;
    return true;
}

// smoothRate starts on the requested rate, so no glide runs at first. The ring and its write count
// are left alone, so a reader's index stays valid.
void ChorusPhaseFeed::prepare (double fs, float rateHz) noexcept
{
    sampleRate = fs > 0.0 ? fs : 48000.0;
    rateDecay = decayFor (0.05, sampleRate);
    periodSamples = std::max (1, static_cast<int> (std::lround (0.005 * sampleRate)));
    counter = 0;
    phaseValue = 0.0;
    smoothRate = rateHz;
    lastPushed = false;
}

void ChorusPhaseFeed::advance (bool chorusResetPending, int numSamples, bool publish, float mix, float rateHz) noexcept
{
    if (numSamples <= 0)
        return;
    if (chorusResetPending)
    {
        // With the mix at zero a waiting chorus stays idle, so its phase stands still here too.
        // Otherwise phase and rate restart as Chorus::reset sets them, which keeps both in step.
        if (! (mix > 0.0f))
            return;
        lastPushed = false;
        phaseValue = 0.0;
        smoothRate = rateHz;
    }
    const double rate = rateHz;
    for (int left = numSamples; left > 0;)
    {
        // Each pass stops at the period's end, so entries fall every periodSamples samples (240 at
        // 48 kHz) however the host splits its blocks.
        const int n = std::min (periodSamples - counter, left);
        // Closed form of n steps of the rate's one-pole glide, integrated into the phase.
        const double q = fastExp2 (n * fastLog2 (rateDecay));
        const double e = smoothRate - rate;
        // Sums the rate over n steps, where step k still lies e · decay^k from the target. With
        // decay 0.5, e = 4 and n = 2 the offsets are 2 + 1 = 3, and the formula gives 0.75 · 4 ·
        // 0.5 / 0.5 = 3.
        const double advanceBy = n * rate + (e != 0.0 ? (1.0 - q) * e * rateDecay / (1.0 - rateDecay) : 0.0);
        const double p = phaseValue + advanceBy / sampleRate;
        phaseValue = p - std::floor (p);
        smoothRate = std::fabs (e * q) < 1.0e-12 ? rate : rate + e * q;
        counter += n;
        left -= n;
        if (counter >= periodSamples)
        {
            counter = 0;
            if (publish)
            {
                const std::uint32_t w = written.load (std::memory_order_relaxed);
                Slot& s = entries[w % size];
                // Zero marks the slot as unfinished; the release stores that follow keep this
                // write ahead of the new payload for a reader that acquires it.
                s.sequence.store (0, std::memory_order_relaxed);
                s.phase.store (static_cast<float> (phaseValue), std::memory_order_release);
                s.continuous.store (lastPushed ? 1 : 0, std::memory_order_release);
                s.sequence.store (w + 1, std::memory_order_release);
                written.store (w + 1, std::memory_order_release);
            }
            lastPushed = publish;
        }
    }
}

bool ChorusPhaseFeed::readEntry (std::uint32_t index, Report& out) const noexcept
{
    const Slot& s = entries[index % size];
    const std::uint32_t before = s.sequence.load (std::memory_order_acquire);
    out.phase = s.phase.load (std::memory_order_acquire);
    out.continuous = s.continuous.load (std::memory_order_acquire) != 0;
    out.sequence = s.sequence.load (std::memory_order_relaxed);
    // out is filled even on failure, so its contents count only when this returns true. An index
    // whose slot has since been reused fails the last test.
    return before != 0 && before == out.sequence && before == index + 1;
}
} // namespace veldra::dsp
