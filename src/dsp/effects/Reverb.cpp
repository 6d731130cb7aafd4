/*
 * Adds a comb and all-pass reverberator to the signal, with an optional modulated delay, a
 * predelay and a high-pass on the wet path only. applyParams turns parameters into ramp targets
 * and coefficients, and prepare sizes the lines for the sample rate and has to succeed before
 * process does anything. process splits a block into chunks, and processChunk takes each through
 * scratch buffers: input fade, tank, modulation, predelay with high-pass and mix, and a check for
 * non-finite output before the wet signal is added. A block without channels goes to advance,
 * which moves ramps, fade and positions on without running the tank. The tank works on segments in
 * which no line wraps, so that its loops can use four lanes.
 */
#include "dsp/effects/Reverb.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/effects/EffectHelpers.h"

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
constexpr float tiny = 1.0e-15f;

// A tail fed back through the lines would otherwise sink into denormal numbers, which are slow on
// many processors. NaN fails the comparison and passes through.
inline float flush (float v) noexcept { return std::fabs (v) < tiny ? 0.0f : v; }

// One doubling of decay adds 0.25: a baseRoom of 0.35 becomes 0.6 at decay 2 and 0.1 at decay 0.5.
// The upper bound keeps the comb feedback, 0.28 · room + 0.7, at 0.9744 or less, so the tank loses
// energy on every pass.
float roomFor (int type, float decay) noexcept
{
    return static_cast<float> (std::clamp (0.25 * fastLog2 (decay) + Reverb::typeInfo (type).baseRoom, 0.05, 0.98));
}

// Four floats handled as one value by the compiler's vector extension. The lines are entered at
// any float position, so loads and stores go through memcpy, which needs no alignment.
typedef float Lanes __attribute__ ((vector_size (16)));

// flush on each lane: magnitudes below tiny become 0, everything else (NaN included) passes.
inline Lanes flushLanes (Lanes v) noexcept
{
    typedef int Mask __attribute__ ((vector_size (16)));
    // The cast reinterprets the bits. Clearing the sign bit gives the magnitude, the comparison
    // yields all ones in the lanes to be dropped, and the masking then zeroes those lanes.
    const Mask bits = (Mask) v;
    const Mask small = (Lanes) (bits & 0x7fffffff) < tiny;
    return (Lanes) (bits & ~small);
}

// One bank's lines held as plain positions for the sample loop: eight parallel damped combs
// summed, then four all-passes in series. Positions advance by whole segments that end before
// any line wraps, so the loop itself needs no wrap test.
struct BankView
{
    float* comb[Reverb::numCombs];
    float* combBegin[Reverb::numCombs];
    float* combEnd[Reverb::numCombs];
    float store[Reverb::numCombs];
    float* allpass[Reverb::numAllpasses];
    float* allpassBegin[Reverb::numAllpasses];
    float* allpassEnd[Reverb::numAllpasses];

    // Copies positions and damping stores out of the bank. From here until storeBack the view
    // holds the current values and the bank's own index and store are stale.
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
        std::ptrdiff_t r = combEnd[0] - comb[0];
        for (int k = 1; k < Reverb::numCombs; ++k)
            r = std::min (r, combEnd[k] - comb[k]);
        for (int k = 0; k < Reverb::numAllpasses; ++k)
            r = std::min (r, allpassEnd[k] - allpass[k]);
        return static_cast<int> (r);
    }
    // count must not exceed room(): the wrap is found by equality, and a step beyond the end would
    // miss it.
    void advance (int count) noexcept
    {
        for (int k = 0; k < Reverb::numCombs; ++k)
            if ((comb[k] += count) == combEnd[k])
                comb[k] = combBegin[k];
        for (int k = 0; k < Reverb::numAllpasses; ++k)
            if ((allpass[k] += count) == allpassEnd[k])
                allpass[k] = allpassBegin[k];
    }
    // The bank's four all-passes in series over a segment, io holding the comb sum on entry and
    // the bank's output on return. The lines are longer than the segment, so no all-pass reads
    // what it writes within it and each runs over the whole segment before the next.
    void allpassSegment (int len, float* io) noexcept
    {
        for (int k = 0; k < Reverb::numAllpasses; ++k)
        {
            // Each position is read as the delayed value v and then overwritten, so the delay
            // equals the length of the line. The output is v − x and the line takes x + 0.5 · v.
            float* buf = allpass[k];
            int j = 0;
            for (; j + 4 <= len; j += 4)
            {
                Lanes v, x;
                std::memcpy (&v, buf + j, sizeof v);
                std::memcpy (&x, io + j, sizeof x);
                const Lanes w = flushLanes (x + Lanes { 0.5f, 0.5f, 0.5f, 0.5f } * v);
                std::memcpy (buf + j, &w, sizeof w);
                const Lanes y = v - x;
                std::memcpy (io + j, &y, sizeof y);
            }
            // The one to three samples left over, with the same arithmetic: a segment of 10 takes
            // two rounds of four and two single samples.
            for (; j < len; ++j)
            {
                const float v = buf[j];
                buf[j] = flush (io[j] + 0.5f * v);
                io[j] = v - io[j];
            }
        }
    }
};

// Four combs of a bank whose damping recursions run in four lanes (one comb each), four samples
// at a time, the lines read and written four samples at a time per comb. Every value comes from
// the same products, sums and flushes, in the same order, as one comb and one sample at a time;
// the comb sum of each sample is accumulated comb by comb.
struct CombGroup
{
    typedef int Order __attribute__ ((vector_size (16)));
    float* line[4];
    float* storeTo;
    float* sum;
    Lanes st;

    // Loads the four damping stores into st. finish has to be called after the last sample, or the
    // recursion would resume from old values in the next segment.
    CombGroup (BankView& bank, int first, float* combSum) noexcept : storeTo (bank.store + first), sum (combSum)
    {
        for (int k = 0; k < 4; ++k)
            line[k] = bank.comb[first + k];
        std::memcpy (&st, storeTo, sizeof st);
    }
    void finish() const noexcept { std::memcpy (storeTo, &st, sizeof st); }

    // Rows in, columns out.
    static void transpose (Lanes& a, Lanes& b, Lanes& c, Lanes& d) noexcept
    {
        // The first shuffles interleave a with b and c with d, giving a0 b0 a1 b1 and c0 d0 c1 d1;
        // the second join their halves to a0 b0 c0 d0. Applying the whole step twice restores the
        // input, which is why four can use it in both directions.
        const Lanes ab0 = __builtin_shuffle (a, b, Order { 0, 4, 1, 5 }), ab1 = __builtin_shuffle (a, b, Order { 2, 6, 3, 7 });
        const Lanes cd0 = __builtin_shuffle (c, d, Order { 0, 4, 1, 5 }), cd1 = __builtin_shuffle (c, d, Order { 2, 6, 3, 7 });
        a = __builtin_shuffle (ab0, cd0, Order { 0, 1, 4, 5 });
        b = __builtin_shuffle (ab0, cd0, Order { 2, 3, 6, 7 });
        c = __builtin_shuffle (ab1, cd1, Order { 0, 1, 4, 5 });
        d = __builtin_shuffle (ab1, cd1, Order { 2, 3, 6, 7 });
    }

    // Samples j … j + 3; the settings of sample j + t splatted in d2[t], d1[t], fb[t], in[t].
    inline __attribute__ ((always_inline)) void four (int j, const Lanes* d2, const Lanes* d1, const Lanes* fb, const Lanes* in) noexcept
    {
        // All sixteen delayed values are read before any is written back. The write goes to the
        // same positions, which the combs reach again only after a full round of their lines.
        Lanes o[4], s;
        for (int k = 0; k < 4; ++k)
            std::memcpy (&o[k], line[k] + j, sizeof o[k]);
        std::memcpy (&s, sum + j, sizeof s);
        s = (((s + o[0]) + o[1]) + o[2]) + o[3];
        std::memcpy (sum + j, &s, sizeof s);
        transpose (o[0], o[1], o[2], o[3]);   // now o[t] holds sample j + t of the four combs
        // This loop cannot be merged across t, since st of one sample feeds the next. The lanes
        // run over combs instead, which do not depend on each other.
        for (int t = 0; t < 4; ++t)
        {
            st = flushLanes (o[t] * d2[t] + st * d1[t]);
            o[t] = flushLanes (st * fb[t] + in[t]);
        }
        transpose (o[0], o[1], o[2], o[3]);   // back to four samples per comb
        for (int k = 0; k < 4; ++k)
            std::memcpy (line[k] + j, &o[k], sizeof o[k]);
    }

    // A single sample of four combs, for the end of a segment that is not a multiple of four.
    inline __attribute__ ((always_inline)) void one (int j, Lanes d2, Lanes d1, Lanes fb, Lanes in) noexcept
    {
        const Lanes o = { line[0][j], line[1][j], line[2][j], line[3][j] };
        sum[j] = (((sum[j] + o[0]) + o[1]) + o[2]) + o[3];
        st = flushLanes (o * d2 + st * d1);
        const Lanes w = flushLanes (st * fb + in);
        for (int k = 0; k < 4; ++k)
            line[k][j] = w[k];
    }
};

// The tank of one or two banks over a segment of len samples (ending before any line wraps):
// in[j] enters every comb; the banks' outputs go to outL and outR. The combs of both banks run
// in one loop so that their four recursions overlap.
template <bool Stereo>
void runTank (BankView& left, BankView* right, int len, const float* in, const float* d1, const float* d2, const float* fb,
              float* outL, float* outR) noexcept
{
    // The groups add to the output buffers instead of setting them, so these have to start at
    // zero.
    for (int j = 0; j < len; ++j)
        outL[j] = 0.0f;
    if constexpr (Stereo)
        for (int j = 0; j < len; ++j)
            outR[j] = 0.0f;
    CombGroup l0 (left, 0, outL), l1 (left, 4, outL);
    // For mono right is null, so both groups are built on the left bank merely to have valid
    // pointers; they are neither run nor finished.
    CombGroup r0 (Stereo ? *right : left, 0, outR), r1 (Stereo ? *right : left, 4, outR);
    auto splat = [] (float v) { return Lanes { v, v, v, v }; };
    int j = 0;
    for (; j + 4 <= len; j += 4)
    {
        Lanes D2[4], D1[4], FB[4], IN[4];
        for (int t = 0; t < 4; ++t)
        {
            D2[t] = splat (d2[j + t]);
            D1[t] = splat (d1[j + t]);
            FB[t] = splat (fb[j + t]);
            IN[t] = splat (in[j + t]);
        }
        // l0 goes before l1, which keeps the comb outputs added in the order 0 to 7 and the
        // rounding the same as in the tail loop.
        l0.four (j, D2, D1, FB, IN);
        l1.four (j, D2, D1, FB, IN);
        if constexpr (Stereo)
        {
            r0.four (j, D2, D1, FB, IN);
            r1.four (j, D2, D1, FB, IN);
        }
    }
    for (; j < len; ++j)
    {
        const Lanes D2 = splat (d2[j]), D1 = splat (d1[j]), FB = splat (fb[j]), IN = splat (in[j]);
        l0.one (j, D2, D1, FB, IN);
        l1.one (j, D2, D1, FB, IN);
        if constexpr (Stereo)
        {
            r0.one (j, D2, D1, FB, IN);
            r1.one (j, D2, D1, FB, IN);
        }
    }
    l0.finish();
    l1.finish();
    left.allpassSegment (len, outL);
    if constexpr (Stereo)
    {
        r0.finish();
        r1.finish();
        right->allpassSegment (len, outR);
    }
}
} // namespace

// An unchanged target leaves a ramp that is under way alone. A new one starts from the current
// value and takes the full length again, even in the middle of a ramp, so the value never jumps
// unless length is below 1.
void Reverb::Ramp::setTarget (float t) noexcept
{
    if (sameValue (t, target))
        return;
    target = t;
    if (length < 1)
    {
        current = t;
        counter = 0;
        return;
    }
    counter = length;
    step = (t - current) / static_cast<float> (length);
}

float Reverb::Ramp::next() noexcept
{
    if (counter >= 1)
    {
        --counter;
        // The last step takes the target itself, so rounding errors gathered along the ramp do not
        // remain.
        current = counter == 0 ? target : current + step;
        return current;
    }
    return target;
}

void Reverb::Ramp::fill (float* dst, int count) noexcept
{
    int j = 0;
    for (; j < count && counter >= 1; ++j)
        dst[j] = next();
    for (; j < count; ++j)
        dst[j] = target;   // what next() returns once the ramp has arrived
}

// An index outside the table gets a middle setting instead of reading past its end.
Reverb::TypeInfo Reverb::typeInfo (int type) noexcept
{
    if (type < 0 || type > 5)
        return { 0.35f, 0.5f, 1.0f };
    return typeTable[type];
}

Reverb::Reverb() noexcept
{
    // The ramps need a length before configure sets their targets. prepare replaces it with 10 ms
    // at the actual rate.
    for (Ramp* r : { &damp, &roomFeedback, &dry, &wet1, &wet2 })
        r->length = 441;
    configure ({ 0.5f, 0.5f, 0.33f, 0.4f, 1.0f, 0.0f });
    for (Ramp* r : { &damp, &roomFeedback, &dry, &wet1, &wet2 })
        r->settle();
    updateTail();
}

// Room depends on the decay setting as well as the type, so a change of either has to come back
// through here and configure.
Reverb::Shape Reverb::shapeFor (int type) const noexcept
{
    const TypeInfo t = typeInfo (type);
    return { roomFor (type, decayAmount), t.damping, 1.0f / 3.0f, 0.0f, t.width, 0.0f };
}

void Reverb::configure (const Shape& s) noexcept
{
    dry.setTarget (2.0f * s.dryAmount);
    // wet1 is a channel's share of its own bank and wet2 its share of the other. For wet 1/3 and
    // width 1 they are 1 and 0; for width 0.45 they are 0.725 and 0.275. Their sum stays at 3 ·
    // wet.
    wet1.setTarget (1.5f * s.wet * (1.0f + s.width));
    wet2.setTarget (1.5f * s.wet * (1.0f - s.width));
    // In this mode nothing new enters, damping is off and the feedback is 1, so the combs repeat
    // their contents without loss.
    if (s.mode >= 0.5f)
    {
        inputGain = 0.0f;
        damp.setTarget (0.0f);
        roomFeedback.setTarget (1.0f);
    }
    else
    {
        inputGain = 0.015f;
        damp.setTarget (0.4f * s.dampAmount);
        // A room of 0.5 gives a feedback of 0.84.
        roomFeedback.setTarget (0.28f * s.room + 0.7f);
    }
}

// Has to run after currentType, decayAmount or predelay changes, since it reads all three. For a
// room of 0.5, fb is 0.84, the −60 dB point comes after about 39.6 loops, and one more loop gives
// about 1.51 s plus the predelay. roomFor keeps fb between 0.714 and 0.975, so its logarithm is
// never zero. Relaxed order is enough for a single number that no other data depends on.
void Reverb::updateTail() noexcept
{
    const double fb = 0.28 * roomFor (currentType, decayAmount) + 0.7;
    // 1640 / 44100 s is the longest comb (1617 + 23 samples at 44.1 kHz): the tank rings about
    // one loop per comb length, decaying by fb each time, until −60 dB.
    tail.store (static_cast<float> (predelay * 0.001 + 0.037188208616780044 * (1.0 + fastLog2 (0.001) / fastLog2 (fb))),
                std::memory_order_relaxed);
}

// Coefficients of a state-variable filter with its corner held between 1 Hz and 0.49 of the rate,
// below the tangent's pole. The three mixing weights form input − k · band − low, which leaves the
// high-pass; k near √2 gives a response without a resonant peak.
void Reverb::designHighPass() noexcept
{
    const double g = fastTan (M_PI * std::min (0.49 * hpRate, std::max (1.0, static_cast<double> (hpfHz))) / hpRate);
    const double k = 1.4142271248762552;
    hpA1 = 1.0 / (1.0 + g * (g + k));
    hpA2 = g * hpA1;
    hpA3 = g * hpA2;
    hpM0 = 1.0;
    hpM1 = -k;
    hpM2 = -1.0;
}

void Reverb::applyParams (const Params& p) noexcept
{
    const int t = std::clamp (p.reverbType, 0, 5);
    if (t != currentType)
    {
        // Stored first, because updateTail reads it.
        currentType = t;
        updateTail();
        configure (shapeFor (t));
    }
    // The mix arrives in percent: 35 becomes 0.35. As with the other values below, a non-finite
    // one is ignored and the last good one stays in force.
    const float m = p.reverbMix * 0.01f;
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
        // The upper bound of 100 ms is what prepare sizes the predelay lines for; raising one
        // requires raising the other.
        const float v = std::clamp (p.reverbPredelay, 0.0f, 100.0f);
        if (v != predelay)
        {
            predelay = v;
            updateTail();
        }
    }
    if (std::isfinite (p.reverbHpfHz) && p.reverbHpfHz != hpfHz)
    {
        hpfHz = p.reverbHpfHz;
        designHighPass();
    }
}

bool Reverb::prepare (int maxBlock, int numChannels, double rate)
{
    // Cleared first so that a failed prepare leaves process inactive. The rate test is written as
    // a negated range, which makes NaN fail too.
    prepared = false;
    if (numChannels < 1 || numChannels > 2 || maxBlock <= 0 || ! (rate >= 1000.0 && rate <= 768000.0))
        return false;
    sampleRate = rate;
    // Limits the scratch buffers; longer blocks are cut up by process.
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

    const auto r = static_cast<long long> (rate);
    for (int k = 0; k < numCombs; ++k)
    {
        // Tunings are given in samples at 44.1 kHz and scaled in whole numbers: 1617 becomes 1760
        // at 48 kHz. The lower bound of 1 keeps each line non-empty, which BankView::room relies
        // on.
        combL[k].buffer.assign (static_cast<size_t> (std::max (1LL, combTuning[k] * r / 44100)), 0.0f);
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
        // 10 ms, 480 samples at 48 kHz. The ramps settle at the targets set above, so playing
        // starts without a glide.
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
        // Eight samples more than the longest delay: 4808 at 48 kHz against a largest predelay of
        // 4800, so the read position never catches up with the write position from behind. The
        // modulation line holds 20 ms for a delay of at most 15 ms.
        predelayLine[c].assign (static_cast<size_t> (std::ceil (0.1 * rate)) + 8, 0.0f);
        modLine[c].assign (static_cast<size_t> (std::ceil (0.02 * rate)) + 8, 0.0f);
        channelUsed[c] = false;
    }
    predelayWrite = modWrite = lastChunkSamples = 0;
    lfo = 0.0f;
    // 5 ms rounded to whole samples, 240 at 48 kHz, and at least 1 so that the step is finite.
    inputFadeLength = std::max (1, static_cast<int> (0.005 * rate + 0.5));
    inputFadeStep = 1.0f / static_cast<float> (inputFadeLength);
    inputFade = 0;
    started = false;
    // Tells reset that the lines are already silent and need no second wipe.
    cleared = true;
    prepared = true;
    return true;
}

// Wipes one bank's combs and all-passes. The callers clear the filter state, predelay and
// modulation lines themselves.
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
        ramp->length = static_cast<std::int32_t> (std::floor (linesRate * 0.01));
        ramp->settle();
    }
    // Makes the next chunk or advance take its fade position directly from acceptInput instead of
    // fading towards it.
    started = false;
    // Wiping the lines is the costly part, so repeated resets stop here until processChunk or
    // advance has run again.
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
    // Refuses more channels than were prepared, since prepare sized the buffers for a fixed
    // layout.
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
        const int len = std::min (maxChunk, m - done);
        for (int c = 0; c < n; ++c)
            view[c] = ch[c] + done;
        processChunk (view, n, len, acceptInput);
        done += len;
    }
}

void Reverb::processChunk (float* const* ch, int n, int m, bool acceptInput) noexcept
{
    cleared = false;
    lastChunkSamples = m;
    for (int c = 0; c < n; ++c)
        channelUsed[c] = true;
    // The fade position is a whole number of samples from 0 to inputFadeLength, so it arrives at
    // its ends exactly.
    const int fadeTarget = acceptInput ? inputFadeLength : 0;
    // The first chunk after prepare or reset starts at its target, as there is no earlier sound to
    // fade from.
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
        // Each channel replays the same fade from the shared start, so inputFade itself may move
        // only after all channels are done.
        int pos = inputFade;
        for (int i = 0; i < m; ++i)
        {
            const float x = std::isfinite (src[i]) ? src[i] : 0.0f;
            if (pos != fadeTarget)
            {
                // With a length of 240, position 120 gives a gain of 0.5. The two ends bypass the
                // product, so full gain passes samples unaltered.
                pos += pos < fadeTarget ? 1 : -1;
                dst[i] = pos == 0 ? 0.0f : (pos == inputFadeLength ? x : x * static_cast<float> (pos) * inputFadeStep);
            }
            else
                dst[i] = pos == 0 ? 0.0f : x;
        }
    }
    // Moves by as many steps as the loops above took, at most m and never past the target.
    inputFade += std::clamp (fadeTarget - inputFade, -m, m);

    // Tank, in segments that end before any line wraps; the ramps' values for a segment are
    // taken first so that the sample loop touches only the lines and its locals.
    if (linesReady)
    {
        float* s0 = scratch[0].data();
        float* s1 = n > 1 ? scratch[1].data() : nullptr;
        // Both views are built even for mono, where the right one is neither advanced nor stored
        // back.
        BankView left (combL, allpassL), right (combR, allpassR);
        constexpr int segmentMax = 256;
        float d1s[segmentMax], d2s[segmentMax], fbs[segmentMax], drs[segmentMax], w1s[segmentMax], w2s[segmentMax];
        float ins[segmentMax], ls[segmentMax], rs[segmentMax];
        const float gain = inputGain;
        for (int i = 0; i < m;)
        {
            // Ends a segment at the nearest wrap of any line in use: with 100 samples left in the
            // shortest stretch, 100 are processed, the line wraps, and the next segment starts.
            int len = std::min ({ m - i, segmentMax, left.room() });
            if (n > 1)
                len = std::min (len, right.room());
            damp.fill (d1s, len);
            roomFeedback.fill (fbs, len);
            dry.fill (drs, len);
            wet1.fill (w1s, len);
            if (n > 1)
                wet2.fill (w2s, len);
            for (int j = 0; j < len; ++j)
                d2s[j] = 1.0f - d1s[j];
            float* x0s = s0 + i;
            if (n == 1)
            {
                for (int j = 0; j < len; ++j)
                    ins[j] = x0s[j] * gain;
                runTank<false> (left, nullptr, len, ins, d1s, d2s, fbs, ls, nullptr);
                for (int j = 0; j < len; ++j)
                    x0s[j] = drs[j] * x0s[j] + w1s[j] * ls[j];
            }
            else
            {
                float* x1s = s1 + i;
                // Both banks are fed the sum of the channels; the stereo image comes from their
                // different line lengths and the mixing below.
                for (int j = 0; j < len; ++j)
                    ins[j] = (x0s[j] + x1s[j]) * gain;
                runTank<true> (left, &right, len, ins, d1s, d2s, fbs, ls, rs);
                for (int j = 0; j < len; ++j)
                {
                    const float x0 = x0s[j], x1 = x1s[j], l = ls[j], r = rs[j];
                    const float dr = drs[j], w1 = w1s[j], w2 = w2s[j];
                    // With w2 at 0 each side hears its own bank only; with w1 and w2 equal both
                    // sides get the same reverberation.
                    x0s[j] = dr * x0 + (w1 * l + w2 * r);
                    x1s[j] = dr * x1 + (w1 * r + w2 * l);
                }
                right.advance (len);
            }
            left.advance (len);
            i += len;
        }
        // The views worked on copies of the positions, so without this the next chunk would start
        // at the old ones.
        left.storeBack (combL, allpassL);
        if (n > 1)
            right.storeBack (combR, allpassR);
    }

    // Modulation ("Modulated" only): a 0.45 Hz sine moves a 9..15 ms read, right a quarter ahead.
    if (currentType == modulatedType)
    {
        // At 48 kHz the delay swings between 432 and 720 samples, well inside the 968 of the line.
        const auto len = static_cast<int> (modLine[0].size());
        const float inc = static_cast<float> (0.45 / sampleRate);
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
                const double delay = base + depth * fastSin (2.0 * M_PI * (static_cast<double> (lfo) + (c == 1 ? 0.25 : 0.0)));
                double pos = modWrite - delay;
                while (pos < 0.0)
                    pos += len;
                // The remainder guards the case where a position just below zero rounds up to len
                // when it is wrapped. The neighbour i1 needs it whenever i0 is the last element.
                const int i0 = static_cast<int> (pos) % len;
                const int i1 = (i0 + 1) % len;
                const auto fr = static_cast<float> (pos - std::floor (pos));
                y = line[i0] + (line[i1] - line[i0]) * fr;
            }
            // Moved once per sample, after all channels, because they share the write position.
            if (++modWrite == len)
                modWrite = 0;
        }
    }

    // Predelay, high-pass and mix
    {
        const auto len = static_cast<int> (predelayLine[0].size());
        // Whole samples: 20 ms is 960 at 48 kHz.
        const int D = static_cast<int> (predelay * 0.001 * sampleRate);
        // The high-pass state stays in locals through the chunk; with two channels both run side
        // by side in two double lanes (the same operations per lane), so that their recursions
        // overlap. The state is cleaned every 64 samples of the shared count.
        auto sanitize = [] (float& ic1, float& ic2) noexcept
        {
            // The two states are cleared together, since a filter left with one of them would
            // continue from a state it never had.
            if (! std::isfinite (ic1) || ! std::isfinite (ic2))
                ic1 = ic2 = 0.0f;
            ic1 = flush (ic1);
            ic2 = flush (ic2);
        };
        const double a1 = hpA1, a2 = hpA2, a3 = hpA3, m0 = hpM0, m1 = hpM1, m2 = hpM2;
        const float mix = wetMix;
        if (n == 2)
        {
            typedef double Pair __attribute__ ((vector_size (16)));
            typedef float FloatPair __attribute__ ((vector_size (8)));
            auto splat = [] (double v) { return Pair { v, v }; };
            // Rounds each lane to float and back after every sample. The mono path keeps its state
            // in float, and so does the state between chunks, so a channel gets the same values
            // either way.
            auto toFloat = [] (Pair v) { return __builtin_convertvector (__builtin_convertvector (v, FloatPair), Pair); };
            float* lineL = predelayLine[0].data();
            float* lineR = predelayLine[1].data();
            const float* srcL = scratch[0].data();
            const float* srcR = scratch[1].data();
            float* dstL = scratch[2].data();
            float* dstR = scratch[3].data();
            const Pair A1 = splat (a1), A2 = splat (a2), A3 = splat (a3), M0 = splat (m0), M1 = splat (m1), M2 = splat (m2);
            Pair ic1 = { hpIc1[0], hpIc1[1] }, ic2 = { hpIc2[0], hpIc2[1] };
            int counter = hpSanitizeCounter, write = predelayWrite;
            for (int i = 0; i < m; ++i)
            {
                lineL[write] = srcL[i];
                lineR[write] = srcR[i];
                // The new sample is already written, so a predelay of 0 reads it straight back.
                // With write 100, D 960 and len 4808 the read is at 3948.
                const int read = write >= D ? write - D : write + len - D;
                const Pair x = { lineL[read], lineR[read] };
                // Band and low outputs of the state-variable filter, both computed from the old
                // ic1 and ic2, which are updated only afterwards.
                const Pair bp = A1 * ic1 + A2 * (x - ic2);
                const Pair lp = ic2 + A2 * ic1 + A3 * (x - ic2);
                ic1 = toFloat (2.0 * bp - ic1);
                ic2 = toFloat (2.0 * lp - ic2);
                const Pair y = M0 * x + M1 * bp + M2 * lp;
                dstL[i] = static_cast<float> (y[0]) * mix;
                dstR[i] = static_cast<float> (y[1]) * mix;
                if (++counter >= 64)
                {
                    counter = 0;
                    for (int c = 0; c < 2; ++c)
                    {
                        auto f1 = static_cast<float> (ic1[c]), f2 = static_cast<float> (ic2[c]);
                        sanitize (f1, f2);
                        ic1[c] = f1;
                        ic2[c] = f2;
                    }
                }
                if (++write == len)
                    write = 0;
            }
            for (int c = 0; c < 2; ++c)
            {
                hpIc1[c] = static_cast<float> (ic1[c]);
                hpIc2[c] = static_cast<float> (ic2[c]);
            }
        }
        else
        {
            // Mono takes the same steps on plain scalars.
            float* line = predelayLine[0].data();
            const float* src = scratch[0].data();
            float* dst = scratch[2].data();
            float ic1f = hpIc1[0], ic2f = hpIc2[0];
            int counter = hpSanitizeCounter, write = predelayWrite;
            for (int i = 0; i < m; ++i)
            {
                line[write] = src[i];
                const int read = write >= D ? write - D : write + len - D;
                const double x = line[read];
                const double ic1 = ic1f, ic2 = ic2f;
                const double bp = a1 * ic1 + a2 * (x - ic2);
                const double lp = ic2 + a2 * ic1 + a3 * (x - ic2);
                ic1f = static_cast<float> (2.0 * bp - ic1);
                ic2f = static_cast<float> (2.0 * lp - ic2);
                dst[i] = static_cast<float> (m0 * x + m1 * bp + m2 * lp) * mix;
                if (++counter >= 64)
                {
                    counter = 0;
                    sanitize (ic1f, ic2f);
                }
                if (++write == len)
                    write = 0;
            }
            hpIc1[0] = ic1f;
            hpIc2[0] = ic2f;
        }
        // A channel without audio is cleaned as often as the count passes 64 (once is the same).
        if (hpSanitizeCounter + m >= 64)
            for (int c = n; c < 2; ++c)
                sanitize (hpIc1[c], hpIc2[c]);
        // Equals the value the local counter ended on, so the 64-sample rhythm does not depend on
        // how the audio is cut into chunks.
        hpSanitizeCounter = (hpSanitizeCounter + m) % 64;
        predelayWrite = static_cast<int> ((static_cast<long long> (predelayWrite) + m) % len);
    }

    // The regular cleaning may be up to 63 samples away, so a non-finite state is removed before
    // the next chunk can start from it.
    for (int c = 0; c < 2; ++c)
        if (! std::isfinite (hpIc1[c]) || ! std::isfinite (hpIc2[c]))
            hpIc1[c] = hpIc2[c] = 0.0f;

    bool finite = true;
    for (int c = 0; c < n && finite; ++c)
    {
        // Stays 0 unless some sample is ±∞ or NaN, whatever the order of the sums, so four
        // partial sums serve.
        const float* w = scratch[c + 2].data();
        Lanes acc4 = { 0.0f, 0.0f, 0.0f, 0.0f };
        int i = 0;
        for (; i + 4 <= m; i += 4)
        {
            Lanes v;
            std::memcpy (&v, w + i, sizeof v);
            // A finite value times 0 is 0, while ±∞ or NaN gives NaN, which stays in the sum and
            // fails the comparison with 0. This depends on IEEE arithmetic; options that assume
            // finite numbers would let the compiler drop the test.
            acc4 += v * 0.0f;
        }
        float acc = (acc4[0] + acc4[1]) + (acc4[2] + acc4[3]);
        for (; i < m; ++i)
            acc += w[i] * 0.0f;
        finite = acc == 0.0f;
    }
    // The output still holds the untouched input at this point, so returning lets the dry signal
    // through.
    if (! finite)
    {
        // The tank blew up: drop this chunk's wet signal and start again from silence.
        reset();
        for (int c = 0; c < n; ++c)
            std::fill (scratch[c + 2].begin(), scratch[c + 2].begin() + m, 0.0f);
        return;
    }
    for (int c = 0; c < n; ++c)
    {
        const float* w = scratch[c + 2].data();
        float* out = ch[c];
        // The wet signal is added and the input keeps its full level whatever the mix is.
        for (int i = 0; i < m; ++i)
            out[i] += w[i];
    }
}

// Stands in for processChunk when there is no audio. The combs and all-passes are not run, so
// their contents wait unchanged.
void Reverb::advance (int numSamples, bool acceptInput) noexcept
{
    lastChunkSamples = 0;
    cleared = false;
    // Stops early once a ramp has arrived, so a long gap costs no more than the ramp's length.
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
        // Moves the phase in one step: 48000 samples at 48 kHz add 0.45, and subtracting the floor
        // brings it back below one cycle.
        const double p = lfo + numSamples * 0.45 / sampleRate;
        lfo = static_cast<float> (p - std::floor (p));
        modWrite = static_cast<int> ((static_cast<long long> (modWrite) + numSamples) % static_cast<long long> (modLine[0].size()));
    }
    predelayWrite = static_cast<int> ((static_cast<long long> (predelayWrite) + numSamples) % static_cast<long long> (predelayLine[0].size()));
    // Reducing numSamples first keeps the sum small, so even a very large count cannot overflow;
    // the positions above use a wider type for the same reason.
    hpSanitizeCounter = (hpSanitizeCounter + numSamples % 64) % 64;
}
} // namespace veldra::dsp
