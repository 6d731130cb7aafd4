/*
 * Mixes a dry signal, matched in delay, phase and polarity, into a wet one below a crossover
 * corner, or over the whole band from 20 kHz up. prepare() sizes the buffers; after it, design()
 * puts everything at its settings at once, while activateIfWanted() starts a fade from silence.
 * For each sub-block feed() stores the dry input in a ring, cleanPath() reads it back per side and
 * leaves the matched result in clean, and crossoverMix() blends that into the output. All three
 * need the same n, no larger than the prepared block. writePos, the glide values and the filter
 * states tie one call to the next.
 */
#include "dsp/amp/AmpBlend.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace kestrune::rigplayer
{
namespace
{
    float scrubbed (float w) noexcept { return (! std::isfinite (w) || std::abs (w) < 1.0e-15f) ? 0.0f : w; }
    // Sample 0 is already one step along and sample n - 1 lands on the end value: 0 to 1 over four
    // samples gives 0.25, 0.5, 0.75, 1. Successive pieces therefore join without repeating a
    // value.
    float ramp (float from, float to, int i, int n) noexcept { return from + (float) (i + 1) * (to - from) / (float) n; }
    float smooth (float c, float t, int n, double fs, bool jump) noexcept { return jump ? t : smoothTowards (c, t, n, fs); }

    // The second-order all-pass whose group delay is d samples and as flat as can be at low
    // frequencies (Thiran's design): within 0.05 samples of d up to 0.18 of the rate for
    // 1.5 ≤ d ≤ 2.5.
    struct FractionAllpass
    {
        // At d = 2 both are zero and the filter is a plain two-sample delay; at 1.5 they are 0.4
        // and about -0.029. Near d = 0 they approach 4 and 1, which is unstable, so a glide must
        // never start from a delay of 0.
        float a1, a2;
        explicit FractionAllpass (float d) noexcept
            : a1 ((float) (-2.0 * (d - 2.0) / (d + 1.0))), a2 ((float) ((d - 1.0) * (d - 2.0) / ((d + 1.0) * (d + 2.0))))
        {
        }
    };

#if defined(__SSE2__)
    // Two state-variable filters' coefficients side by side (lane 0, lane 1).
    struct SvfLanes
    {
        __m128d a1, a2, a3, m0, m1, m2;
    };

    template <typename Filter>
    SvfLanes lanesOf (const Filter& lo, const Filter& hi) noexcept
    {
        // _mm_set_pd takes the high lane first, hence hi before lo.
        return { _mm_set_pd (hi.a1, lo.a1), _mm_set_pd (hi.a2, lo.a2), _mm_set_pd (hi.a3, lo.a3),
                 _mm_set_pd (hi.m0, lo.m0), _mm_set_pd (hi.m1, lo.m1), _mm_set_pd (hi.m2, lo.m2) };
    }

    // Svf::step on both lanes: the same products and sums in the same order, nothing fused, the
    // states rounded to float (and held as the doubles those floats are).
    inline __m128d stepLanes (const SvfLanes& k, __m128d& s1, __m128d& s2, __m128d x) noexcept
    {
        // s1 and s2 are updated in place and must be read into bp and lp before they change.
        const __m128d d = _mm_sub_pd (x, s2);
        const __m128d bp = _mm_add_pd (_mm_mul_pd (k.a1, s1), _mm_mul_pd (k.a2, d));
        const __m128d lp = _mm_add_pd (_mm_add_pd (s2, _mm_mul_pd (k.a2, s1)), _mm_mul_pd (k.a3, d));
        const __m128d two = _mm_set1_pd (2.0);
        s1 = _mm_cvtps_pd (_mm_cvtpd_ps (_mm_sub_pd (_mm_mul_pd (two, bp), s1)));
        s2 = _mm_cvtps_pd (_mm_cvtpd_ps (_mm_sub_pd (_mm_mul_pd (two, lp), s2)));
        return _mm_add_pd (_mm_add_pd (_mm_mul_pd (k.m0, x), _mm_mul_pd (k.m1, bp)), _mm_mul_pd (k.m2, lp));
    }
#endif
} // namespace

void AmpBlend::Svf::design (double f) noexcept
{
    // The upper limit keeps the tangent short of its pole at half the rate. With 1.0 as the first
    // argument of max, a NaN corner comes out as 1 Hz.
    const double cutoff = std::min (0.49 * fs, std::max (1.0, f));
    const double g = std::tan (std::numbers::pi * cutoff / fs);
    // The square root of two is the damping of a Butterworth section. The output weights m0 to m2
    // are not touched here, so a section stays low-pass or high-pass through every redesign.
    a1 = 1.0 / (1.0 + g * (g + std::numbers::sqrt2));
    a2 = g * a1;
    a3 = g * a2;
}

double AmpBlend::Svf::tick (int c, double x) noexcept
{
    float z[2] = { s1[(size_t) c], s2[(size_t) c] };
    const double y = step (z, x);
    s1[(size_t) c] = z[0];
    s2[(size_t) c] = z[1];
    return y;
}

void AmpBlend::prepare (int blockSize, int numChannels, double rate)
{
    // Sizes buffers and may allocate, so it does not belong on the audio thread. Call design() or
    // let activateIfWanted() run afterwards to set up the mix and the corner.
    sampleRate = rate > 0.0 ? rate : 48000.0;
    channels = numChannels < 2 ? 1 : 2;
    block = std::max (1, blockSize);
    ringCapacity = (std::int32_t) std::ceil (sampleRate * 0.042666666666666665);
    std::uint64_t c = 1;
    // The ring has to hold a whole block plus the longest delay. A power of two lets a mask do the
    // wrapping: 512 samples at 48 kHz need about 2561 places and get 4096.
    while (c < (std::uint64_t) (block + ringCapacity + 1))
        c <<= 1;
    mask = c - 1;
    for (int ch = 0; ch < maxChannels; ++ch)
    {
        ring[ch].assign ((size_t) c, 0.0f);
        clean[ch].assign ((size_t) block, 0.0f);
    }
    sideOne.assign ((size_t) block, 0.0f);
    alignScratch.assign ((size_t) block, 0.0f);
    dryFadeSamples = std::max (1, (int) (0.01 * sampleRate));
    for (int i = 0; i < 4; ++i)
    {
        auto& s = svf[(size_t) i];
        s.fs = sampleRate;
        s.channels = std::clamp (channels, 1, 16);
        s.clear();
        // Sections 0 and 1 put out the low-pass, 2 and 3 the high-pass. Each pair in series makes
        // a fourth-order Linkwitz-Riley slope, whose two halves add up to a flat magnitude.
        if (i < 2)
        {
            s.m0 = 0.0; s.m1 = 0.0; s.m2 = 1.0;
        }
        else
        {
            s.m0 = 1.0; s.m1 = -std::numbers::sqrt2; s.m2 = -1.0;
        }
    }
}

void AmpBlend::designSections (double f) noexcept
{
    for (auto& s : svf)
        s.design (f);
}

void AmpBlend::design() noexcept
{
    const float amount = dryAmount.load (std::memory_order_relaxed);
    const float hz = crossoverHz.load (std::memory_order_relaxed);
    active = amount > 0.0f;
    gain = active ? 1.0f : 0.0f;
    dryMix = amount;
    wetMix = 1.0f - amount;
    // Makes the next cleanPath() take its table values directly instead of gliding from old ones.
    snap = true;
    currentHz = designedHz = hz;
    fullBand = hz >= 20000.0f;
    designSections (hz);
    reset();
}

void AmpBlend::reset() noexcept
{
    for (auto& s : svf)
        s.clear();
    for (auto& r : ring)
        std::fill (r.begin(), r.end(), 0.0f);
    // Alignment restarts at the delay last asked for, even if a crossfade to it was still running
    // or waiting.
    for (auto& a : align)
        a.jumpTo (a.target);
    std::memset (allpassState, 0, sizeof allpassState);
    std::memset (fractionState, 0, sizeof fractionState);
    // Zero means no fraction is running, so the next one starts from cleared state.
    fractionDelay[0] = fractionDelay[1] = 0.0f;
    writePos = 0;
    phase = 0;
    dryDelay[0] = dryDelay[1] = DryDelay {};
}

void AmpBlend::clearSideState (int s) noexcept
{
    // The mask keeps the side index at 0 or 1 for any s.
    for (auto& section : allpassState)
        for (auto& ch : section[s & 1])
            ch[0] = ch[1] = 0.0f;
    clearFractionState (s);
}

void AmpBlend::clearFractionState (int s) noexcept
{
    for (auto& ch : fractionState[s & 1])
        std::fill (std::begin (ch), std::end (ch), 0.0f);
}

void AmpBlend::delayFraction (float* buf, int n, float (&z)[4], float from, float to) noexcept
{
    // The coefficients follow the delay's glide from one end of the block to the other.
    const FractionAllpass a (from), b (to);
    float x1 = z[0], x2 = z[1], y1 = z[2], y2 = z[3];
    for (int i = 0; i < n; ++i)
    {
        const float a1 = ramp (a.a1, b.a1, i, n), a2 = ramp (a.a2, b.a2, i, n);
        const float x = buf[i];
        const float y = a2 * x + a1 * x1 + x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        buf[i] = y;
    }
    z[0] = x1;
    z[1] = x2;
    z[2] = y1;
    z[3] = y2;
}

void AmpBlend::clearChannelState (int c) noexcept
{
    // An index outside the two channels is ignored. The ring keeps its dry samples, so delayed
    // input from before the call can still come through.
    if (c < 0 || c > 1)
        return;
    for (auto& s : svf)
        s.s1[(size_t) c] = s.s2[(size_t) c] = 0.0f;
    for (auto& section : allpassState)
        for (auto& side : section)
            side[c][0] = side[c][1] = 0.0f;
    for (auto& side : fractionState)
        std::fill (std::begin (side[c]), std::end (side[c]), 0.0f);
    for (auto& a : align)
        a.clearChannel (c);
}

bool AmpBlend::activateIfWanted() noexcept
{
    if (! active && dryAmount.load (std::memory_order_relaxed) > 0.0f)
    {
        // Starts where the blend cannot be heard: no gain, no dry signal, all wet and a 1 Hz
        // corner. crossoverMix() fades up from there, and reset() removes ring contents left from
        // an earlier run.
        active = true;
        gain = 0.0f;
        dryMix = 0.0f;
        wetMix = 1.0f;
        snap = true;
        designSections (1.0);
        currentHz = designedHz = 1.0f;
        reset();
    }
    return active;
}

void AmpBlend::feed (float* const* dry, int n) noexcept
{
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            ring[c][(size_t) ((writePos + (std::uint64_t) i) & mask)] = dry[c][i];
    // Moved only after all channels are written, since each must start at the same position.
    // cleanPath() counts back from here to find the block.
    writePos += (std::uint64_t) n;
}

void AmpBlend::cleanPath (const CleanMatchTable* table, const std::uint64_t heldKey[2], const bool runs[2],
                          const Transition& t, int n) noexcept
{
    if (n <= 0)
        return;
    n = std::min (n, block);
    float gainFrom[2], gainTo[2], coefFrom[2][2], coefTo[2][2], fractionFrom[2], fractionTo[2];
    for (int s = 0; s < 2; ++s)
    {
        const std::uint64_t k = heldKey[s];
        int delay = 0;
        bool invert = false;
        float pair[2] = { 1.0f, 1.0f };
        float fraction = 0.0f;
        // Keys count from 1, so key 3 reads entry 2. Key 0, a key past the table or no table at
        // all leaves the neutral values: no delay, no inversion, all-pass coefficients of 1 and no
        // fraction.
        if (table != nullptr && k >= 1 && k <= (std::uint64_t) table->count)
        {
            delay = table->delay[k - 1];
            invert = table->polarity[k - 1] != 0;
            pair[0] = table->allpass[k - 1][0];
            pair[1] = table->allpass[k - 1][1];
            if (table->fraction != nullptr)
                fraction = table->fraction[k - 1];
        }
        delay = std::clamp (delay, 0, ringCapacity);

        auto& dd = dryDelay[s];
        // Position 0 is side 0 alone and position 1 is side 1 alone, so a side is silent when both
        // ends of the ramp rest on the other one.
        const bool silent = s == 0 ? (t.positionFrom >= 1.0 && t.positionTo >= 1.0) : (t.positionFrom <= 0.0 && t.positionTo <= 0.0);
        const bool keyChanged = k != dd.lastKey;
        // An unheard side, or one with a new key, takes its values at once. Gliding would mix the
        // matching of two different keys.
        if (silent || keyChanged || (t.levelFrom <= 0.0 && t.levelTo <= 0.0))
        {
            snapSide[s] = true;
            if (delay != dd.current || keyChanged || dd.progress < dryFadeSamples)
            {
                dd.target = dd.current = dd.previous = delay;
                dd.progress = dryFadeSamples;
            }
        }
        else
        {
            dd.target = delay;
            // A running crossfade is never cut short. The wanted delay is worked out anew on each
            // call, so a change that comes in the middle starts once the fade is done.
            if (dd.progress >= dryFadeSamples && delay != dd.current)
            {
                dd.previous = dd.current;
                dd.current = delay;
                dd.progress = 0;
            }
        }
        dd.lastKey = k;

        // The fraction's all-pass starts from rest when it comes in or goes; its delay glides
        // otherwise, like the matching all-passes.
        const bool fractionOn = fraction > 0.0f, wasOn = fractionDelay[s] > 0.0f;
        if (fractionOn != wasOn)
        {
            snapSide[s] = true;
            clearFractionState (s);
        }
        // snap covers both sides after a reset, snapSide one side only. On a jump both ends of
        // every ramp are the wanted value, so the block is constant. Otherwise a polarity change
        // glides from 1 to -1 through zero without a click.
        const bool jump = snap || snapSide[s];
        fractionFrom[s] = jump ? fraction : fractionDelay[s];
        fractionTo[s] = ! fractionOn ? 0.0f : smooth (fractionDelay[s], fraction, n, sampleRate, jump);
        gainFrom[s] = jump ? (invert ? -1.0f : 1.0f) : dryGain[s];
        gainTo[s] = smooth (dryGain[s], invert ? -1.0f : 1.0f, n, sampleRate, jump);
        for (int j = 0; j < 2; ++j)
        {
            coefFrom[s][j] = jump ? pair[j] : allpassCoef[s][j];
            coefTo[s][j] = smooth (allpassCoef[s][j], pair[j], n, sampleRate, jump);
        }
        snapSide[s] = false;
    }

    // First sample of this block in the ring. The subtraction may wrap below zero right after a
    // reset, but the mask still gives a valid place, and the cleared ring reads as silence there.
    const std::uint64_t base = writePos - (std::uint64_t) n;
    for (int c = 0; c < channels; ++c)
    {
        for (int s = 0; s < 2; ++s)
        {
            // Side 0 is built directly in the output buffer. Side 1 uses one buffer shared by the
            // channels, so the sides must be joined before the next channel begins.
            float* buf = s == 0 ? clean[(size_t) c].data() : sideOne.data();
            // A side that is not running counts as silence, and its filter states stand still.
            if (! runs[s])
            {
                std::fill (buf, buf + n, 0.0f);
                continue;
            }
            const auto& dd = dryDelay[s];
            const auto& r = ring[(size_t) c];
            if (dryFadeSamples - dd.progress <= 0)
            {
                // No delay change in flight: the delayed ring in at most two copies.
                const std::uint64_t size = mask + 1;
                std::uint64_t at = (base - (std::uint64_t) dd.current) & mask;
                for (int i = 0; i < n;)
                {
                    // Stops at the end of the ring and goes on from its start: with 4096 places,
                    // 512 samples from 4000 are copied as 96 and 416.
                    const int run = (int) std::min<std::uint64_t> ((std::uint64_t) (n - i), size - at);
                    std::memcpy (buf + i, r.data() + at, (size_t) run * sizeof (float));
                    i += run;
                    at = (at + (std::uint64_t) run) & mask;
                }
            }
            else
                for (int i = 0; i < n; ++i)
                {
                    const float fresh = r[(size_t) ((base + (std::uint64_t) i - (std::uint64_t) dd.current) & mask)];
                    if (i < dryFadeSamples - dd.progress)
                    {
                        const float old = r[(size_t) ((base + (std::uint64_t) i - (std::uint64_t) dd.previous) & mask)];
                        // progress moves only after the channel loop, so both channels fade with
                        // the same weights.
                        buf[i] = old + (fresh - old) * (float) (dd.progress + 1 + i) / (float) dryFadeSamples;
                    }
                    else
                        buf[i] = fresh;
                }
            align[(size_t) s].process (c, buf, n, alignScratch.data());

            for (int j = 0; j < 2; ++j)
            {
                float* st = allpassState[j][s][c];
                // A coefficient of 1 passes the input through as long as the stored input and
                // output agree. Any difference would flip its sign at every sample and never fade,
                // so the filter is skipped and both are set to the last sample, ready for a later
                // glide.
                if (coefFrom[s][j] == 1.0f && coefTo[s][j] == 1.0f)
                {
                    st[0] = st[1] = buf[n - 1];
                    continue;
                }
                float x1 = st[0], y1 = st[1];
                for (int i = 0; i < n; ++i)
                {
                    const float k = ramp (coefFrom[s][j], coefTo[s][j], i, n);
                    const float x = buf[i];
                    // A first-order all-pass: it turns the phase by an amount set by k and leaves
                    // the level of every frequency alone.
                    const float y = k * (x - y1) + x1;
                    x1 = x;
                    y1 = y;
                    buf[i] = y;
                }
                st[0] = x1;
                st[1] = y1;
            }
            // Tests the end value, so a fraction that has just gone is left out at once and its
            // unstable coefficients near 0 are never used.
            if (fractionTo[s] > 0.0f)
                delayFraction (buf, n, fractionState[s][c], fractionFrom[s], fractionTo[s]);
            if (! (gainFrom[s] == 1.0f && gainTo[s] == 1.0f))
                for (int i = 0; i < n; ++i)
                    buf[i] *= ramp (gainFrom[s], gainTo[s], i, n);
        }

        float* out = clean[(size_t) c].data();
        const float* one = sideOne.data();
        // Side 0 alone: the output buffer already holds the result.
        if (t.positionFrom <= 0.0 && t.positionTo <= 0.0 && ! runs[1])
        {
        }
        else if (! runs[0] && t.positionFrom >= 1.0 && t.positionTo >= 1.0)
            std::copy (one, one + n, out);
        else if (t.positionFrom == t.positionTo)
        {
            // A settled position: the ramp's step is a zero, the same g at every sample.
            const double g = t.positionFrom + 1.0 * (t.positionTo - t.positionFrom) / n;
            for (int i = 0; i < n; ++i)
                out[i] = (float) ((1.0 - g) * out[i] + g * one[i]);
        }
        else
            for (int i = 0; i < n; ++i)
            {
                const double g = t.positionFrom + (double) (i + 1) * (t.positionTo - t.positionFrom) / n;
                out[i] = (float) ((1.0 - g) * out[i] + g * one[i]);
            }
        if (t.levelFrom < 1.0 || t.levelTo < 1.0)
            for (int i = 0; i < n; ++i)
                out[i] *= (float) (t.levelFrom + (double) (i + 1) * (t.levelTo - t.levelFrom) / n);
    }

    // Both fades advance only here, after every channel has read the same starting progress.
    for (auto& dd : dryDelay)
        dd.progress = std::min (dd.progress + n, dryFadeSamples);
    for (auto& a : align)
        a.advance (n);
    for (int s = 0; s < 2; ++s)
    {
        // The ramps' end values become the next call's starting points, which keeps the glides
        // continuous.
        dryGain[s] = gainTo[s];
        allpassCoef[s][0] = coefTo[s][0];
        allpassCoef[s][1] = coefTo[s][1];
        fractionDelay[s] = fractionTo[s];
    }
    for (auto& section : allpassState)
        for (auto& side : section)
            for (auto& ch : side)
                ch[0] = scrubbed (ch[0]), ch[1] = scrubbed (ch[1]);
    for (auto& side : fractionState)
        for (auto& ch : side)
            for (float& w : ch)
                w = scrubbed (w);
    snap = false;
}

void AmpBlend::crossoverMix (float* const* out, int numChannels, int n) noexcept
{
    const float hzWanted = crossoverHz.load (std::memory_order_relaxed);
    const float amount = dryAmount.load (std::memory_order_relaxed);
    const bool wantFull = hzWanted >= 20000.0f;
    // The filters do not run in full band, so their states would be stale on return; they are
    // cleared on each change.
    if (wantFull != fullBand)
    {
        for (auto& s : svf)
            s.clear();
        fullBand = wantFull;
    }
    const int nch = std::min ({ numChannels, channels, (int) maxChannels });
    int done = 0;
    while (done < n)
    {
        // Pieces follow a 64-sample grid that carries over between calls, and the corner is
        // redesigned at most once per piece.
        const int m = std::min (n - done, 64 - phase);
        // The share of the distance left after m samples of a 10 ms one-pole, about 0.875 for 64
        // samples at 48 kHz. Two pieces of 32 multiply to the same share, so the split does not
        // change the curve.
        const double x = std::exp (-(double) m / (0.01 * sampleRate));
        auto glide = [x] (float c, float t) {
            const double step = x * ((double) c - t);
            const auto next = (float) (t + step);
            // Returning the target once a step no longer changes the float lets the values settle
            // exactly, which the equality tests below rely on.
            return (next == c || std::abs (step) < 1.0e-30) ? t : next;
        };
        float gainT, hzT;
        if (amount > 0.0f)
        {
            gainT = 1.0f;
            // Switching on goes in two stages: the gain rises while the corner waits at 1 Hz,
            // where nearly all of the output is still the wet signal, and only from 0.95 does the
            // corner climb. In full band the corner rests at 1 Hz, ready for either change.
            hzT = (gain < 0.95f || wantFull) ? 1.0f : hzWanted;
        }
        else
        {
            hzT = 1.0f;
            // Switching off runs the other way: the gain holds until the corner is down to 1.5 Hz.
            // From 1000 Hz that takes about 76 ms, and only then does the gain fade.
            gainT = currentHz <= 1.5f ? 0.0f : gain;
        }
        const float gainNew = glide (gain, gainT);
        const float hzNew = glide (currentHz, hzT);
        const float dryNew = glide (dryMix, amount);
        const float wetNew = glide (wetMix, 1.0f - amount);
        // Spares the tangent while the corner stands still.
        if (hzNew != designedHz)
        {
            designSections (hzNew);
            designedHz = hzNew;
        }
        // A settled ramp is the same value at every sample (its step is a zero): work it out once.
        const bool drySettled = dryMix == dryNew, wetSettled = wetMix == wetNew;
        const float drySteady = ramp (dryMix, dryNew, 0, m), wetSteady = ramp (wetMix, wetNew, 0, m);
        const bool unity = gain == 1.0f && gainNew == 1.0f;
        for (int c = 0; c < nch; ++c)
        {
            float* o = out[c] + done;
            const float* cl = clean[(size_t) c].data() + done;
#if defined(__SSE2__)
            // The two chains run side by side, lane 0 the mix's (filters 0 then 1), lane 1 the
            // wet signal's (2 then 3): the scalar step's operations in the same order, states
            // rounded to float as stored. The states live in registers over the piece.
            const SvfLanes first = lanesOf (svf[0], svf[2]), second = lanesOf (svf[1], svf[3]);
            __m128d f1 = _mm_set_pd (svf[2].s1[(size_t) c], svf[0].s1[(size_t) c]);
            __m128d f2 = _mm_set_pd (svf[2].s2[(size_t) c], svf[0].s2[(size_t) c]);
            __m128d g1 = _mm_set_pd (svf[3].s1[(size_t) c], svf[1].s1[(size_t) c]);
            __m128d g2 = _mm_set_pd (svf[3].s2[(size_t) c], svf[1].s2[(size_t) c]);
#else
            // The four filters' states live in locals over the piece: the output stores could
            // otherwise alias them and force a reload every sample.
            float z[4][2];
            for (int f = 0; f < 4; ++f)
            {
                z[f][0] = svf[(size_t) f].s1[(size_t) c];
                z[f][1] = svf[(size_t) f].s2[(size_t) c];
            }
#endif
            for (int i = 0; i < m; ++i)
            {
                const float dm = drySettled ? drySteady : ramp (dryMix, dryNew, i, m);
                const float wm = wetSettled ? wetSteady : ramp (wetMix, wetNew, i, m);
                // Only this mix contains dry signal. It feeds the low-pass pair while the
                // high-pass pair gets the wet signal alone, so no dry signal is added above the
                // corner.
                const double mixed = (double) wm * o[i] + (double) dm * cl[i];
                double y;
                if (wantFull)
                    y = mixed;
                else
                {
#if defined(__SSE2__)
                    const __m128d lo = stepLanes (first, f1, f2, _mm_set_pd ((double) o[i], mixed));
                    const __m128d hi = stepLanes (second, g1, g2, lo);
                    // Adds the low lane, the mix's lows, to the high lane, the wet signal's highs.
                    y = _mm_cvtsd_f64 (hi) + _mm_cvtsd_f64 (_mm_unpackhi_pd (hi, hi));
#else
                    y = svf[1].step (z[1], svf[0].step (z[0], mixed)) + svf[3].step (z[3], svf[2].step (z[2], o[i]));
#endif
                }
                if (unity)
                    o[i] = (float) y;
                else
                    o[i] = (float) (o[i] + ramp (gain, gainNew, i, m) * (y - o[i]));
            }
#if defined(__SSE2__)
            // Rows are states and columns are lanes: w[0][1] is filter 2's s1. _mm_store_pd needs
            // the 16-byte alignment, and the casts to float lose nothing because the states were
            // already rounded.
            alignas (16) double w[4][2];
            _mm_store_pd (w[0], f1);
            _mm_store_pd (w[1], f2);
            _mm_store_pd (w[2], g1);
            _mm_store_pd (w[3], g2);
            svf[0].s1[(size_t) c] = (float) w[0][0];
            svf[2].s1[(size_t) c] = (float) w[0][1];
            svf[0].s2[(size_t) c] = (float) w[1][0];
            svf[2].s2[(size_t) c] = (float) w[1][1];
            svf[1].s1[(size_t) c] = (float) w[2][0];
            svf[3].s1[(size_t) c] = (float) w[2][1];
            svf[1].s2[(size_t) c] = (float) w[3][0];
            svf[3].s2[(size_t) c] = (float) w[3][1];
#else
            for (int f = 0; f < 4; ++f)
            {
                svf[(size_t) f].s1[(size_t) c] = z[f][0];
                svf[(size_t) f].s2[(size_t) c] = z[f][1];
            }
#endif
        }
        // Stored after the channel loop, because each channel has to ramp from the same old
        // values.
        gain = gainNew;
        dryMix = dryNew;
        wetMix = wetNew;
        currentHz = hzNew;
        phase += m;
        done += m;
        if (phase >= 64)
        {
            phase = 0;
            for (auto& s : svf)
                for (int c = 0; c < 16; ++c)
                {
                    // One bad value clears both states, as the other was computed from the same
                    // samples; the calls after it also drop tiny remains.
                    if (! std::isfinite (s.s1[(size_t) c]) || ! std::isfinite (s.s2[(size_t) c]))
                        s.s1[(size_t) c] = s.s2[(size_t) c] = 0.0f;
                    s.s1[(size_t) c] = scrubbed (s.s1[(size_t) c]);
                    s.s2[(size_t) c] = scrubbed (s.s2[(size_t) c]);
                }
        }
    }
    // Turns the blend off once its fades have died away, about 0.2 s after the gain starts to fall
    // from 1. Floats just below 1 lie about 6e-8 apart, so the last test holds only when wetMix is
    // exactly 1. After this, activateIfWanted() starts again from a full reset.
    if (amount <= 0.0f && std::abs (gain) < 1.0e-9f && std::abs (dryMix) < 1.0e-9f && std::abs (wetMix - 1.0f) < 1.0e-9f)
    {
        gain = dryMix = 0.0f;
        wetMix = 1.0f;
        active = false;
    }
}
} // namespace kestrune::rigplayer
