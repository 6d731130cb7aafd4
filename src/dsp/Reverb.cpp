/*
 * Adds a reverberated signal to one or two channels in place. applyParams() turns settings into
 * ramp targets and filter coefficients, and prepare() sizes the lines for the sample rate.
 * process() splits a block into chunks that fit the scratch buffers; processChunk() then runs
 * input fade, comb and all-pass tank, optional modulation, predelay, high-pass and mix in that
 * order. Scratch 0 and 1 carry the signal through the tank, 2 and 3 the finished wet signal. A
 * call without channels goes to advance(), which moves the timing state only. cleared records that
 * the lines are already silent.
 */
#include "dsp/Reverb.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/EffectHelpers.h"

namespace veldra::dsp
{
using fx::sameValue;

namespace
{
constexpr Reverb::TypeInfo typeTable[6] = {
    { 0.15f, 0.85f, 0.9f },   // Ambience
    { 0.35f, 0.5f, 0.8f },    // Room
    { 0.85f, 0.3f, 1.0f },    // Hall
    { 0.6f, 0.15f, 1.0f },    // Plate
    { 0.25f, 0.7f, 0.45f },   // Spring
    { 0.7f, 0.25f, 1.0f },    // Modulated
};
// Decaying feedback would otherwise sink into subnormal numbers, which many CPUs process very
// slowly.
constexpr float tiny = 1.0e-15f;

inline float flush (float v) noexcept { return std::fabs (v) < tiny ? 0.0f : v; }

// Doubling decay adds 0.25 to the type's base value and halving it subtracts 0.25. The upper clamp
// of 0.98 keeps the comb feedback at 0.28·0.98 + 0.7 = 0.9744, below 1, so the tank dies away.
float roomFor (int type, float decay) noexcept
{
    return static_cast<float> (std::clamp (0.25 * fastLog2 (decay) + Reverb::typeInfo (type).baseRoom, 0.05, 0.98));
}

typedef float Lanes __attribute__ ((vector_size (16)));

// flush on each lane: magnitudes below tiny become 0, everything else (NaN included) passes.
inline Lanes flushLanes (Lanes v) noexcept
{
    typedef int Mask __attribute__ ((vector_size (16)));
    // The casts reinterpret the bits and do not convert values. Clearing the top bit gives the
    // magnitude, and a true comparison is all ones in its lane, so ~small zeroes just that lane.
    const Mask bits = (Mask) v;
    const Mask small = (Lanes) (bits & 0x7fffffff) < tiny;
    return (Lanes) (bits & ~small);
}

// One bank's lines held as plain positions for the sample loop: eight parallel damped combs
// summed, then four all-passes in series. Positions advance by whole segments that end before
// any line wraps, so the loop itself needs no wrap test.
struct BankView
{
    // Position of the current segment's first sample; run() indexes from it and advance() moves
    // it.
    float* comb[Reverb::numCombs];
    float* combBegin[Reverb::numCombs];
    float* combEnd[Reverb::numCombs];
    // The low-pass memory inside each comb's feedback path.
    float store[Reverb::numCombs];
    float* allpass[Reverb::numAllpasses];
    float* allpassBegin[Reverb::numAllpasses];
    float* allpassEnd[Reverb::numAllpasses];

    // Samples are written straight into the lines, but positions and filter memories are copies,
    // so they are lost unless storeBack() follows.
    BankView (Reverb::Comb* combs, Reverb::Allpass* allpasses) noexcept
    {
        for (int k = 0; k < Reverb::numCombs; ++k)
        {
            combBegin[k] = combs[k].buffer.data();
            combEnd[k] = combBegin[k] + combs[k].buffer.size();
            comb[k] = combBegin[k] + combs[k].index;
            store[k] = combs[k].store;
        }
        for (int k = 0; k < Reverb::numAllpasses; ++k)
        {
            allpassBegin[k] = allpasses[k].buffer.data();
            allpassEnd[k] = allpassBegin[k] + allpasses[k].buffer.size();
            allpass[k] = allpassBegin[k] + allpasses[k].index;
        }
    }
    void storeBack (Reverb::Comb* combs, Reverb::Allpass* allpasses) const noexcept
    {
        for (int k = 0; k < Reverb::numCombs; ++k)
        {
            combs[k].index = static_cast<size_t> (comb[k] - combBegin[k]);
            combs[k].store = store[k];
        }
        for (int k = 0; k < Reverb::numAllpasses; ++k)
            allpasses[k].index = static_cast<size_t> (allpass[k] - allpassBegin[k]);
    }
    // Samples until the first line wraps.
    int room() const noexcept
    {
        // At least 1, because advance() wraps a position as soon as it reaches the end and
        // prepare() makes no line shorter than one sample. Without that the segment loop could
        // stall.
        std::ptrdiff_t r = combEnd[0] - comb[0];
        for (int k = 1; k < Reverb::numCombs; ++k)
            r = std::min (r, combEnd[k] - comb[k]);
        for (int k = 0; k < Reverb::numAllpasses; ++k)
            r = std::min (r, allpassEnd[k] - allpass[k]);
        return static_cast<int> (r);
    }
    void advance (int count) noexcept
    {
        // Testing for equality is enough because count never exceeds room().
        for (int k = 0; k < Reverb::numCombs; ++k)
            if ((comb[k] += count) == combEnd[k])
                comb[k] = combBegin[k];
        for (int k = 0; k < Reverb::numAllpasses; ++k)
            if ((allpass[k] += count) == allpassEnd[k])
                allpass[k] = allpassBegin[k];
    }
    // Sample j of the present segment.
    inline __attribute__ ((always_inline)) float run (int j, float in, float damp1, float damp2, float feedback) noexcept
    {
        // The eight combs as two groups of four lanes: the same products, sums and flushes as
        // one comb at a time, lane by lane.
        float out[Reverb::numCombs];
        // All outputs are read before anything is written: position j still holds the sample from
        // one full line length ago.
        for (int k = 0; k < Reverb::numCombs; ++k)
            out[k] = comb[k][j];
        const Lanes d1 = { damp1, damp1, damp1, damp1 }, d2 = { damp2, damp2, damp2, damp2 };
        const Lanes fb = { feedback, feedback, feedback, feedback }, x = { in, in, in, in };
        for (int g = 0; g < Reverb::numCombs; g += 4)
        {
            const Lanes o = { out[g], out[g + 1], out[g + 2], out[g + 3] };
            Lanes st;
            // memcpy moves the four floats without requiring store to be aligned for vectors.
            std::memcpy (&st, store + g, sizeof st);
            // A one-pole low-pass in the loop: the larger damp1 is, the faster high frequencies
            // fade on each pass.
            st = flushLanes (o * d2 + st * d1);
            std::memcpy (store + g, &st, sizeof st);
            const Lanes w = flushLanes (st * fb + x);
            for (int k = 0; k < 4; ++k)
                comb[g + k][j] = w[k];
        }
        float sum = 0.0f;
        for (int k = 0; k < Reverb::numCombs; ++k)
            sum += out[k];
        for (int k = 0; k < Reverb::numAllpasses; ++k)
        {
            float* buf = allpass[k] + j;
            // The line keeps the input plus half the delayed sample, and the delayed sample minus
            // the input goes to the next all-pass.
            const float v = *buf;
            *buf = flush (sum + 0.5f * v);
            sum = v - sum;
        }
        return sum;
    }
};
} // namespace

void Reverb::Ramp::setTarget (float t) noexcept
{
    // Repeating a target must not restart a ramp that is already on its way there.
    if (sameValue (t, target))
        return;
    target = t;
    if (length < 1)
    {
        current = t;
        counter = 0;
        return;
    }
    // A new target in mid-ramp starts from the current value, so there is no jump. Going from 0 to
    // 1 with length 441 adds 1/441 per call.
    counter = length;
    step = (t - current) / static_cast<float> (length);
}

float Reverb::Ramp::next() noexcept
{
    if (counter >= 1)
    {
        --counter;
        // The last step takes the target itself, so rounding in the repeated additions leaves no
        // offset.
        current = counter == 0 ? target : current + step;
        return current;
    }
    return target;
}

Reverb::TypeInfo Reverb::typeInfo (int type) noexcept
{
    // Keeps an unknown type from indexing outside the table.
    if (type < 0 || type > 5)
        return { 0.35f, 0.5f, 1.0f };
    return typeTable[type];
}

Reverb::Reverb() noexcept
{
    // 441 samples are 10 ms at 44.1 kHz; prepare() replaces this with the length for the real
    // rate.
    for (Ramp* r : { &damp, &roomFeedback, &dry, &wet1, &wet2 })
        r->length = 441;
    configure ({ 0.5f, 0.5f, 0.33f, 0.4f, 1.0f, 0.0f });
    for (Ramp* r : { &damp, &roomFeedback, &dry, &wet1, &wet2 })
        r->settle();
    updateTail();
}

Reverb::Shape Reverb::shapeFor (int type) const noexcept
{
    const TypeInfo t = typeInfo (type);
    return { roomFor (type, decayAmount), t.damping, 1.0f / 3.0f, 0.0f, t.width, 0.0f };
}

// Sets targets only, apart from inputGain, which changes at once; the ramps glide there during
// processing. width spreads the wet level between a channel's own bank and the opposite one: with
// wet 1/3, width 1 gives wet1 = 1 and wet2 = 0, and width 0.45 gives 0.725 and 0.275.
void Reverb::configure (const Shape& s) noexcept
{
    dry.setTarget (2.0f * s.dryAmount);
    wet1.setTarget (1.5f * s.wet * (1.0f + s.width));
    wet2.setTarget (1.5f * s.wet * (1.0f - s.width));
    if (s.mode >= 0.5f)
    {
        // No new input, no damping and a feedback of 1 keep what is in the tank circulating
        // without decay.
        inputGain = 0.0f;
        damp.setTarget (0.0f);
        roomFeedback.setTarget (1.0f);
    }
    else
    {
        inputGain = 0.015f;
        damp.setTarget (0.4f * s.dampAmount);
        roomFeedback.setTarget (0.28f * s.room + 0.7f);
    }
}

void Reverb::updateTail() noexcept
{
    // Must match the feedback formula in configure(). A room value of 0.5 gives fb = 0.84, about
    // 39.6 loops to −60 dB and, without predelay, a tail of about 1.51 s.
    const double fb = 0.28 * roomFor (currentType, decayAmount) + 0.7;
    // 1640 / 44100 s is the longest comb (1617 + 23 samples at 44.1 kHz): the tank rings about
    // one loop per comb length, decaying by fb each time, until −60 dB.
    tail.store (static_cast<float> (predelay * 0.001 + 0.037188208616780044 * (1.0 + fastLog2 (0.001) / fastLog2 (fb))),
                std::memory_order_relaxed);
}

void Reverb::designHighPass() noexcept
{
    // Half the sampling rate is the pole of the tangent; the limit of 0.49 stays below it, and the
    // lower limit of 1 Hz keeps g above zero. hpRate has to be set before this call.
    const double g = fastTan (M_PI * std::min (0.49 * hpRate, std::max (1.0, static_cast<double> (hpfHz))) / hpRate);
    // Close to √2, the damping of a Butterworth response without a resonant peak.
    const double k = 1.4142271248762552;
    hpA1 = 1.0 / (1.0 + g * (g + k));
    hpA2 = g * hpA1;
    hpA3 = g * hpA2;
    // These weights form x − k·bp − lp, which is the high-pass output of the state-variable
    // filter.
    hpM0 = 1.0;
    hpM1 = -k;
    hpM2 = -1.0;
}

void Reverb::applyParams (const Params& p) noexcept
{
    const int t = std::clamp (p.reverbType, 0, 5);
    if (t != currentType)
    {
        // Stored first, since updateTail() and shapeFor() both depend on the current type or
        // decay.
        currentType = t;
        updateTail();
        configure (shapeFor (t));
    }
    const float m = p.reverbMix * 0.01f;
    // Here and below a non-finite parameter is ignored and the previous value stays in force.
    if (std::isfinite (m))
        wetMix = std::clamp (m, 0.0f, 1.0f);
    if (std::isfinite (p.reverbDecay))
    {
        const float d = std::clamp (p.reverbDecay, 0.5f, 2.0f);
        if (! sameValue (d, decayAmount))
        {
            decayAmount = d;
            updateTail();
            configure (shapeFor (currentType));
        }
    }
    if (std::isfinite (p.reverbPredelay))
    {
        // The upper limit of 100 ms is also what prepare() sizes the predelay line for; raising
        // one requires raising the other.
        const float v = std::clamp (p.reverbPredelay, 0.0f, 100.0f);
        if (v != predelay)
        {
            predelay = v;
            updateTail();
        }
    }
    if (std::isfinite (p.reverbHpfHz) && p.reverbHpfHz != hpfHz)
    {
        // Stored as given; designHighPass() limits it to what the sample rate allows.
        hpfHz = p.reverbHpfHz;
        designHighPass();
    }
}

bool Reverb::prepare (int maxBlock, int numChannels, double rate)
{
    prepared = false;
    // Written as a negated range so that a NaN rate is refused too.
    if (numChannels < 1 || numChannels > 2 || maxBlock <= 0 || ! (rate >= 1000.0 && rate <= 768000.0))
        return false;
    sampleRate = rate;
    maxChunk = std::min (maxBlock, maxChunkSamples);
    channels = numChannels;

    hpRate = rate;
    hpChannels = 2;
    std::fill (std::begin (hpIc1), std::end (hpIc1), 0.0f);
    std::fill (std::begin (hpIc2), std::end (hpIc2), 0.0f);
    hpSanitizeCounter = 0;
    designHighPass();

    updateTail();
    configure (shapeFor (currentType));

    // Line lengths are tuned at 44.1 kHz and scaled in integers: 1640 samples become
    // 1640·48000/44100 = 1785 at 48 kHz, rounded down.
    const auto r = static_cast<long long> (rate);
    for (int k = 0; k < numCombs; ++k)
    {
        combL[k].buffer.assign (static_cast<size_t> (std::max (1LL, combTuning[k] * r / 44100)), 0.0f);
        // The right combs are longer by stereoSpread, so the two banks ring differently although
        // they get the same input.
        combR[k].buffer.assign (static_cast<size_t> (std::max (1LL, (combTuning[k] + stereoSpread) * r / 44100)), 0.0f);
    }
    for (int k = 0; k < numAllpasses; ++k)
    {
        allpassL[k].buffer.assign (static_cast<size_t> (std::max (1LL, allpassTuningL[k] * r / 44100)), 0.0f);
        allpassR[k].buffer.assign (static_cast<size_t> (std::max (1LL, allpassTuningR[k] * r / 44100)), 0.0f);
    }
    linesRate = rate;
    for (Ramp* ramp : { &damp, &roomFeedback, &dry, &wet1, &wet2 })
    {
        ramp->length = static_cast<std::int32_t> (std::floor (0.01 * rate));
        ramp->settle();
    }
    linesReady = true;

    clearChannel (0);
    clearChannel (1);
    for (auto& s : scratch)
        s.assign (static_cast<size_t> (maxChunk), 0.0f);
    for (int c = 0; c < 2; ++c)
    {
        // 100 ms holds the longest predelay, and 20 ms below holds the modulated read of up to 15
        // ms; the extra 8 samples are headroom.
        predelayLine[c].assign (static_cast<size_t> (std::ceil (0.1 * rate)) + 8, 0.0f);
        modLine[c].assign (static_cast<size_t> (std::ceil (0.02 * rate)) + 8, 0.0f);
        channelUsed[c] = false;
    }
    predelayWrite = modWrite = lastChunkSamples = 0;
    lfo = 0.0f;
    inputFadeLength = std::max (1, static_cast<int> (0.005 * rate + 0.5));
    inputFadeStep = 1.0f / static_cast<float> (inputFadeLength);
    inputFade = 0;
    // Makes the first chunk take its input fade state directly instead of fading in.
    started = false;
    cleared = true;
    // Set last, so a prepare() that exits early or throws leaves process() inactive.
    prepared = true;
    return true;
}

void Reverb::clearChannel (int channel) noexcept
{
    Comb* combs = channel == 0 ? combL : combR;
    Allpass* allpasses = channel == 0 ? allpassL : allpassR;
    for (int k = 0; k < numCombs; ++k)
    {
        std::fill (combs[k].buffer.begin(), combs[k].buffer.end(), 0.0f);
        combs[k].index = 0;
        combs[k].store = 0.0f;
    }
    for (int k = 0; k < numAllpasses; ++k)
    {
        std::fill (allpasses[k].buffer.begin(), allpasses[k].buffer.end(), 0.0f);
        allpasses[k].index = 0;
    }
}

void Reverb::reset() noexcept
{
    for (Ramp* ramp : { &damp, &roomFeedback, &dry, &wet1, &wet2 })
    {
        // Ramps and started are renewed even when the lines are already silent, as parameters may
        // have changed since.
        ramp->length = static_cast<std::int32_t> (std::floor (linesRate * 0.01));
        ramp->settle();
    }
    started = false;
    // Spares zeroing every line again when nothing has been processed since the last clear.
    if (cleared)
        return;
    cleared = true;
    clearChannel (0);
    clearChannel (1);
    std::fill (std::begin (hpIc1), std::end (hpIc1), 0.0f);
    std::fill (std::begin (hpIc2), std::end (hpIc2), 0.0f);
    hpSanitizeCounter = 0;
    for (int c = 0; c < 2; ++c)
    {
        std::fill (predelayLine[c].begin(), predelayLine[c].end(), 0.0f);
        std::fill (modLine[c].begin(), modLine[c].end(), 0.0f);
        channelUsed[c] = false;
    }
    predelayWrite = 0;
    lfo = 0.0f;
}

void Reverb::process (float* const* ch, int n, int m, bool acceptInput) noexcept
{
    // n counts channels and m samples. A refused call leaves the audio as it is.
    if (n < 0 || m < 0 || ! prepared || n > channels || m == 0 || (n > 0 && ch == nullptr))
        return;
    // A channel that stopped arriving is cleared; a block without audio only lets time pass.
    for (int c = n; c < channels && n > 0; ++c)
        if (channelUsed[c])
        {
            clearChannel (c);
            hpIc1[c] = hpIc2[c] = 0.0f;
            std::fill (predelayLine[c].begin(), predelayLine[c].end(), 0.0f);
            std::fill (modLine[c].begin(), modLine[c].end(), 0.0f);
            channelUsed[c] = false;
        }
    if (n == 0)
    {
        advance (m, acceptInput);
        return;
    }
    float* view[2] = {};
    for (int done = 0; done < m;)
    {
        // The scratch buffers hold maxChunk samples. With maxChunk 256, a block of 600 runs as
        // 256, 256 and 88.
        const int len = std::min (maxChunk, m - done);
        for (int c = 0; c < n; ++c)
            view[c] = ch[c] + done;
        processChunk (view, n, len, acceptInput);
        done += len;
    }
}

void Reverb::processChunk (float* const* ch, int n, int m, bool acceptInput) noexcept
{
    // From here on the lines may hold sound, so the next reset() has to zero them.
    cleared = false;
    lastChunkSamples = m;
    for (int c = 0; c < n; ++c)
        channelUsed[c] = true;
    const int fadeTarget = acceptInput ? inputFadeLength : 0;
    if (! started)
    {
        inputFade = fadeTarget;
        started = true;
    }

    // Input, faded in or out over 5 ms; non-finite samples enter as silence.
    for (int c = 0; c < n; ++c)
    {
        float* dst = scratch[c].data();
        const float* src = ch[c];
        // Each channel replays the fade from the same starting position; the member moves once,
        // after both are done.
        int pos = inputFade;
        for (int i = 0; i < m; ++i)
        {
            const float x = std::isfinite (src[i]) ? src[i] : 0.0f;
            if (pos != fadeTarget)
            {
                pos += pos < fadeTarget ? 1 : -1;
                dst[i] = pos == 0 ? 0.0f : (pos == inputFadeLength ? x : x * static_cast<float> (pos) * inputFadeStep);
            }
            else
                dst[i] = pos == 0 ? 0.0f : x;
        }
    }
    // Lands where the local pos ended: at most m steps towards the target, without overshoot.
    inputFade += std::clamp (fadeTarget - inputFade, -m, m);

    // Tank, in segments that end before any line wraps; the ramps' values for a segment are
    // taken first so that the sample loop touches only the lines and its locals.
    if (linesReady)
    {
        float* s0 = scratch[0].data();
        float* s1 = n > 1 ? scratch[1].data() : nullptr;
        BankView left (combL, allpassL), right (combR, allpassR);
        constexpr int segmentMax = 256;
        float d1s[segmentMax], fbs[segmentMax], drs[segmentMax], w1s[segmentMax], w2s[segmentMax];
        const float gain = inputGain;
        for (int i = 0; i < m;)
        {
            // Bounded by what is left of the chunk, by the local arrays and by the nearest wrap in
            // the left bank; stereo adds the right bank's limit.
            int len = std::min ({ m - i, segmentMax, left.room() });
            if (n > 1)
                len = std::min (len, right.room());
            for (int j = 0; j < len; ++j)
            {
                // Ramps advance one step per sample, so a glide takes the same time however the
                // segments fall. In mono wet2 has no use and stands still here.
                d1s[j] = damp.next();
                fbs[j] = roomFeedback.next();
                drs[j] = dry.next();
                w1s[j] = wet1.next();
                if (n > 1)
                    w2s[j] = wet2.next();
            }
            float* x0s = s0 + i;
            if (n == 1)
            {
                for (int j = 0; j < len; ++j)
                {
                    const float d1 = d1s[j], x0 = x0s[j];
                    const float l = left.run (j, x0 * gain, d1, 1.0f - d1, fbs[j]);
                    // x0 was read before this line overwrites the same scratch position with the
                    // tank's output.
                    x0s[j] = drs[j] * x0 + w1s[j] * l;
                }
            }
            else
            {
                float* x1s = s1 + i;
                for (int j = 0; j < len; ++j)
                {
                    const float d1 = d1s[j], d2 = 1.0f - d1, fb = fbs[j];
                    const float x0 = x0s[j], x1 = x1s[j];
                    // Both banks get the same mono sum; the stereo image comes from their
                    // different line lengths and the cross mix below.
                    const float in = (x0 + x1) * gain;
                    const float l = left.run (j, in, d1, d2, fb);
                    const float r = right.run (j, in, d1, d2, fb);
                    const float dr = drs[j], w1 = w1s[j], w2 = w2s[j];
                    x0s[j] = dr * x0 + (w1 * l + w2 * r);
                    x1s[j] = dr * x1 + (w1 * r + w2 * l);
                }
                right.advance (len);
            }
            left.advance (len);
            i += len;
        }
        // Positions and comb memories return to the members here; without this the next chunk
        // would resume at old positions.
        left.storeBack (combL, allpassL);
        if (n > 1)
            right.storeBack (combR, allpassR);
    }

    // Modulation ("Modulated" only): a 0.45 Hz sine moves a 9..15 ms read, right a quarter ahead.
    if (currentType == modulatedType)
    {
        const auto len = static_cast<int> (modLine[0].size());
        const float inc = static_cast<float> (0.45 / sampleRate);
        // The delay swings between 12 − 3 and 12 + 3 ms, which stays inside the 20 ms line.
        const double base = 0.012 * sampleRate, depth = 0.003 * sampleRate;
        for (int i = 0; i < m; ++i)
        {
            lfo += inc;
            if (lfo >= 1.0f)
                lfo -= 1.0f;
            for (int c = 0; c < n; ++c)
            {
                float* line = modLine[c].data();
                float& y = scratch[c][static_cast<size_t> (i)];
                line[modWrite] = y;
                // The channels read a quarter cycle apart, so their pitch shifts do not coincide.
                const double delay = base + depth * fastSin (2.0 * M_PI * (static_cast<double> (lfo) + (c == 1 ? 0.25 : 0.0)));
                // Example with len 968: modWrite 100 and delay 576.5 give −476.5, wrapped to
                // 491.5, so the result lies halfway between entries 491 and 492.
                double pos = modWrite - delay;
                while (pos < 0.0)
                    pos += len;
                // The remainder keeps the index valid if adding len to a tiny negative position
                // rounds up to len itself.
                const int i0 = static_cast<int> (pos) % len;
                const int i1 = (i0 + 1) % len;
                const auto fr = static_cast<float> (pos - std::floor (pos));
                y = line[i0] + (line[i1] - line[i0]) * fr;
            }
            if (++modWrite == len)
                modWrite = 0;
        }
    }

    // Predelay, high-pass and mix
    {
        const auto len = static_cast<int> (predelayLine[0].size());
        const int D = static_cast<int> (predelay * 0.001 * sampleRate);
        for (int i = 0; i < m; ++i)
        {
            for (int c = 0; c < n; ++c)
            {
                float* line = predelayLine[c].data();
                // Written before the read, so a predelay of 0 returns the present sample.
                line[predelayWrite] = scratch[c][static_cast<size_t> (i)];
                // D is at most 100 ms and thus shorter than the line, so a single addition of len
                // is enough to wrap.
                const int read = predelayWrite >= D ? predelayWrite - D : predelayWrite + len - D;
                const double x = line[read];
                const double ic1 = hpIc1[c], ic2 = hpIc2[c];
                // One step of a trapezoidal state-variable filter. bp and lp both use the old
                // states, which is why the states are copied first and updated afterwards.
                const double bp = hpA1 * ic1 + hpA2 * (x - ic2);
                const double lp = ic2 + hpA2 * ic1 + hpA3 * (x - ic2);
                hpIc1[c] = static_cast<float> (2.0 * bp - ic1);
                hpIc2[c] = static_cast<float> (2.0 * lp - ic2);
                scratch[c + 2][static_cast<size_t> (i)] = static_cast<float> (hpM0 * x + hpM1 * bp + hpM2 * lp) * wetMix;
            }
            // Checking every 64 samples keeps the cost low while bounding how long a non-finite or
            // subnormal state can persist.
            if (++hpSanitizeCounter >= 64)
            {
                hpSanitizeCounter = 0;
                for (int c = 0; c < 2; ++c)
                {
                    if (! std::isfinite (hpIc1[c]) || ! std::isfinite (hpIc2[c]))
                        hpIc1[c] = hpIc2[c] = 0.0f;
                    hpIc1[c] = flush (hpIc1[c]);
                    hpIc2[c] = flush (hpIc2[c]);
                }
            }
            if (++predelayWrite == len)
                predelayWrite = 0;
        }
    }

    for (int c = 0; c < 2; ++c)
        if (! std::isfinite (hpIc1[c]) || ! std::isfinite (hpIc2[c]))
            hpIc1[c] = hpIc2[c] = 0.0f;

    bool finite = true;
    for (int c = 0; c < n && finite; ++c)
    {
        const float* w = scratch[c + 2].data();
        float acc = 0.0f;
        for (int i = 0; i < m; ++i)
            acc += w[i] * 0.0f;   // stays 0 unless some sample is ±∞ or NaN
        // NaN compares unequal to 0, so one bad sample marks the whole chunk.
        finite = acc == 0.0f;
    }
    if (! finite)
    {
        // The tank blew up: drop this chunk's wet signal and start again from silence.
        reset();
        for (int c = 0; c < n; ++c)
            std::fill (scratch[c + 2].begin(), scratch[c + 2].begin() + m, 0.0f);
        // The wet signal has not been added yet, so ch still holds the dry input and the listener
        // hears that alone.
        return;
    }
    // The input in ch was not altered above; adding the wet part keeps the dry signal at full
    // level whatever wetMix is.
    for (int c = 0; c < n; ++c)
    {
        const float* w = scratch[c + 2].data();
        float* out = ch[c];
        for (int i = 0; i < m; ++i)
            out[i] += w[i];
    }
}

// Moves ramps, input fade, LFO and write positions as if numSamples had gone by. The comb and
// all-pass lines stay as they are, so the tail continues from the same point when audio returns.
void Reverb::advance (int numSamples, bool acceptInput) noexcept
{
    lastChunkSamples = 0;
    cleared = false;
    // Stops as soon as a ramp is finished, so a long gap costs at most one ramp length.
    for (Ramp* ramp : { &damp, &roomFeedback, &dry, &wet1, &wet2 })
        for (int i = 0; i < numSamples && ramp->counter > 0; ++i)
            ramp->next();
    const int fadeTarget = acceptInput ? inputFadeLength : 0;
    if (! started)
    {
        inputFade = fadeTarget;
        started = true;
    }
    inputFade += std::clamp (fadeTarget - inputFade, -numSamples, numSamples);
    if (currentType == modulatedType)
    {
        const double p = lfo + numSamples * 0.45 / sampleRate;
        // Keeps only the fraction of a cycle: a phase of 0.9 moved on by 0.45 becomes 0.35.
        lfo = static_cast<float> (p - std::floor (p));
        // Summed in 64 bits because modWrite plus a large numSamples could overflow an int.
        modWrite = static_cast<int> ((static_cast<long long> (modWrite) + numSamples) % static_cast<long long> (modLine[0].size()));
    }
    predelayWrite = static_cast<int> ((static_cast<long long> (predelayWrite) + numSamples) % static_cast<long long> (predelayLine[0].size()));
    // Reducing numSamples first keeps this sum small as well.
    hpSanitizeCounter = (hpSanitizeCounter + numSamples % 64) % 64;
}
} // namespace veldra::dsp
