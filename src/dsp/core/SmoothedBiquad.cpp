#include "dsp/core/SmoothedBiquad.h"

#include "dsp/core/ButterworthFilter.h"
#include "dsp/core/FastMath.h"
#include "dsp/core/SimdPath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veldra::dsp
{
namespace
{
constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kLn2 = 0.6931471805599453;
constexpr double kSqrtHalf = 0.7071067811865476;   // Butterworth damping and Q
// The corner snaps once it is within 0.001 of its target in natural-log distance.
constexpr double kSnapLog2 = 0.001 / kLn2;

bool finite (double v) noexcept { return std::isfinite (v); }
} // namespace

double SmoothedBiquad::clampCorner (double hz, double sampleRate) noexcept
{
    if (hz != hz)
        return hz;
    const double top = 0.45 * sampleRate;
    if (hz > top)
        hz = top;
    if (hz < 1.0)
        hz = 1.0;
    return hz;
}

void SmoothedBiquad::design (double hz, double sampleRate) noexcept
{
    const double f = clampCorner (hz, sampleRate);
    const double w = 2.0 * kPi * f / sampleRate;
    Channel c;
    if (highPass)
    {
        // The bilinear design, exact at the corner: the chain's high-pass corners lie far below
        // half the rate, where it follows the analogue section at every rate.
        const double sinW = fastSin (w);
        const double cosW = fastSin (w + kHalfPi);
        const double alpha = sinW / 1.4142135623730951;
        const double v = (1.0 + cosW) / 2.0;
        const double norm = 1.0 + alpha;
        c.b0 = v / norm;
        c.b1 = -2.0 * v / norm;
        c.b2 = v / norm;
        c.a1 = -2.0 * cosW / norm;
        c.a2 = (1.0 - alpha) / norm;
    }
    else
    {
        // A low-pass corner may sit a few kilohertz below half the rate, where the bilinear
        // design cuts more the lower the rate (an octave above 4.5 kHz, 1.3 dB more than the
        // analogue section at 44.1 kHz and 0.3 dB at 88.2 kHz). The matched design follows the
        // analogue Butterworth section to 10 kHz within 0.05 dB for corners up to 9.5 kHz and
        // 0.12 dB for a 16 kHz one, at every rate from 44.1 kHz up.
        const auto m = matchedPair (w, kSqrtHalf, kSqrtHalf, false);
        c.b0 = m.b0;
        c.b1 = m.b1;
        c.b2 = m.b2;
        c.a1 = m.a1;
        c.a2 = m.a2;
    }
    for (auto& ch : channel)
    {
        ch.b0 = c.b0; ch.b1 = c.b1; ch.b2 = c.b2; ch.a1 = c.a1; ch.a2 = c.a2;
    }
}

void SmoothedBiquad::clearState() noexcept
{
    for (auto& ch : channel)
        ch.z1 = ch.z2 = 0.0;
}

void SmoothedBiquad::initialise (bool isHighPass, bool on, double hz, double sampleRate) noexcept
{
    highPass = isHighPass;
    mix = on ? 1.0f : 0.0f;
    const double f = clampCorner (hz, sampleRate);
    currentHz = f == f ? f : clampCorner (1000.0, sampleRate);
    phase = 0;
    design (currentHz, sampleRate);
    clearState();
}

void SmoothedBiquad::moveCorner (double targetHz, double sampleRate, double glide) noexcept
{
    // Glides run inside the design range, so a corner of 0 Hz or beyond 0.45·fs cannot drive
    // the logarithms to ±∞ and leave the corner stuck or NaN.
    const double target = clampCorner (targetHz, sampleRate);
    if (target != target)
        return;
    if (! (currentHz >= 1.0 && finite (currentHz)))
    {
        currentHz = target;
        design (currentHz, sampleRate);
        return;
    }
    const double logTarget = fastLog2 (target);
    const double logCurrent = fastLog2 (currentHz);
    if (std::fabs (logTarget - logCurrent) > kSnapLog2)
    {
        currentHz = fastExp2 ((logCurrent - logTarget) * glide + logTarget);
        design (currentHz, sampleRate);
    }
    else if (currentHz != target)
    {
        currentHz = target;
        design (currentHz, sampleRate);
    }
}

namespace
{
// One channel of the section over a chunk, state and coefficients in registers. Fade = false
// when mix already sits at its goal: the output is the filter output alone.
template <bool Fade>
inline float runMono (SmoothedBiquad::Channel& s, float* x, int length, float m, bool on, float rampStep) noexcept
{
    const double b0 = s.b0, b1 = s.b1, b2 = s.b2, a1 = s.a1, a2 = s.a2;
    double z1 = s.z1, z2 = s.z2;
    for (int i = 0; i < length; ++i)
    {
        const double in = x[i];
        const double y = b0 * in + z1;
        z1 = b1 * in - a1 * y + z2;
        z2 = b2 * in - a2 * y;
        if constexpr (Fade)
        {
            m = on ? std::min (m + rampStep, 1.0f) : std::max (m - rampStep, 0.0f);
            x[i] = static_cast<float> (in + (y - in) * static_cast<double> (m));
        }
        else
        {
            x[i] = static_cast<float> (y);
        }
    }
    if (! finite (z1) || ! finite (z2))
        z1 = z2 = 0.0;
    s.z1 = z1;
    s.z2 = z2;
    return m;
}

#if defined(__SSE2__)
// Writes a stereo section's state lanes back; a channel whose state turned infinite or NaN
// starts again from rest.
inline void storeLanes (SmoothedBiquad::Channel* s, __m128d z1, __m128d z2) noexcept
{
    double lo[2], hi[2];
    _mm_storeu_pd (lo, z1);
    _mm_storeu_pd (hi, z2);
    for (int c = 0; c < 2; ++c)
    {
        if (! finite (lo[c]) || ! finite (hi[c]))
            lo[c] = hi[c] = 0.0;
        s[c].z1 = lo[c];
        s[c].z2 = hi[c];
    }
}

// Both channels side by side, channel 0 in the low lane and channel 1 in the high lane. Every
// lane does the same products and sums in the same order as runMono, so each channel's output is
// bit for bit what it would be on its own. Both channels carry the same coefficients and see the
// same mix ramp.
template <bool Fade>
inline float runStereo (SmoothedBiquad::Channel* s, float* x0, float* x1, int length, float m, bool on,
                 float rampStep) noexcept
{
    const __m128d b0 = _mm_set1_pd (s[0].b0), b1 = _mm_set1_pd (s[0].b1), b2 = _mm_set1_pd (s[0].b2);
    const __m128d a1 = _mm_set1_pd (s[0].a1), a2 = _mm_set1_pd (s[0].a2);
    __m128d z1 = _mm_set_pd (s[1].z1, s[0].z1);
    __m128d z2 = _mm_set_pd (s[1].z2, s[0].z2);
    for (int i = 0; i < length; ++i)
    {
        const __m128d in = _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (x0 + i), _mm_load_ss (x1 + i)));
        const __m128d y = _mm_add_pd (_mm_mul_pd (b0, in), z1);
        z1 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (b1, in), _mm_mul_pd (a1, y)), z2);
        z2 = _mm_sub_pd (_mm_mul_pd (b2, in), _mm_mul_pd (a2, y));
        __m128 out;
        if constexpr (Fade)
        {
            m = on ? std::min (m + rampStep, 1.0f) : std::max (m - rampStep, 0.0f);
            const __m128d mixed = _mm_add_pd (in, _mm_mul_pd (_mm_sub_pd (y, in), _mm_set1_pd (static_cast<double> (m))));
            out = _mm_cvtpd_ps (mixed);
        }
        else
        {
            out = _mm_cvtpd_ps (y);
        }
        _mm_store_ss (x0 + i, out);
        _mm_store_ss (x1 + i, _mm_shuffle_ps (out, out, _MM_SHUFFLE (1, 1, 1, 1)));
    }
    storeLanes (s, z1, z2);
    return m;
}

// Filters a stereo chunk through section h and then section l without a trip through memory in
// between; h's output is still rounded to float before l reads it, as in two separate passes.
inline void runStereoPair (SmoothedBiquad::Channel* h, SmoothedBiquad::Channel* l, float* x0, float* x1, int length) noexcept
{
    const __m128d hb0 = _mm_set1_pd (h[0].b0), hb1 = _mm_set1_pd (h[0].b1), hb2 = _mm_set1_pd (h[0].b2);
    const __m128d ha1 = _mm_set1_pd (h[0].a1), ha2 = _mm_set1_pd (h[0].a2);
    const __m128d lb0 = _mm_set1_pd (l[0].b0), lb1 = _mm_set1_pd (l[0].b1), lb2 = _mm_set1_pd (l[0].b2);
    const __m128d la1 = _mm_set1_pd (l[0].a1), la2 = _mm_set1_pd (l[0].a2);
    __m128d hz1 = _mm_set_pd (h[1].z1, h[0].z1), hz2 = _mm_set_pd (h[1].z2, h[0].z2);
    __m128d lz1 = _mm_set_pd (l[1].z1, l[0].z1), lz2 = _mm_set_pd (l[1].z2, l[0].z2);
    for (int i = 0; i < length; ++i)
    {
        const __m128d in = _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (x0 + i), _mm_load_ss (x1 + i)));
        const __m128d y = _mm_add_pd (_mm_mul_pd (hb0, in), hz1);
        hz1 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (hb1, in), _mm_mul_pd (ha1, y)), hz2);
        hz2 = _mm_sub_pd (_mm_mul_pd (hb2, in), _mm_mul_pd (ha2, y));
        const __m128d mid = _mm_cvtps_pd (_mm_cvtpd_ps (y));
        const __m128d y2 = _mm_add_pd (_mm_mul_pd (lb0, mid), lz1);
        lz1 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (lb1, mid), _mm_mul_pd (la1, y2)), lz2);
        lz2 = _mm_sub_pd (_mm_mul_pd (lb2, mid), _mm_mul_pd (la2, y2));
        const __m128 out = _mm_cvtpd_ps (y2);
        _mm_store_ss (x0 + i, out);
        _mm_store_ss (x1 + i, _mm_shuffle_ps (out, out, _MM_SHUFFLE (1, 1, 1, 1)));
    }
    storeLanes (h, hz1, hz2);
    storeLanes (l, lz1, lz2);
}

inline void runSteadyPair (SmoothedBiquad::Channel* h, SmoothedBiquad::Channel* l, float* const* channels, int numSamples,
                           int firstLength) noexcept
{
    int length = firstLength;
    for (int done = 0; done < numSamples; done += length, length = SmoothedBiquad::gridLength)
    {
        length = std::min (length, numSamples - done);
        runStereoPair (h, l, channels[0] + done, channels[1] + done, length);
    }
}
#endif

// A fully heard section with a settled corner over a whole block: the 32-sample grid only
// marks where non-finite state is cleared, so the chunks run back to back in one call.
// firstLength is the length of the first chunk (up to the next grid point).
template <int NumChannels>
inline void runSteady (SmoothedBiquad::Channel* s, float* const* channels, int numSamples, int firstLength) noexcept
{
    int length = firstLength;
    for (int done = 0; done < numSamples; done += length, length = SmoothedBiquad::gridLength)
    {
        length = std::min (length, numSamples - done);
#if defined(__SSE2__)
        if constexpr (NumChannels == 2)
            runStereo<false> (s, channels[0] + done, channels[1] + done, length, 1.0f, true, 0.0f);
        else
#endif
            runMono<false> (s[0], channels[0] + done, length, 1.0f, true, 0.0f);
    }
}

// The same loops compiled with three-operand (VEX) encoding where the processor has it: the
// arithmetic is unchanged and nothing is fused, only the register copies go away. They follow
// the folder's vector path, so QUEN_SIMD=portable runs the plain loops too.
#if defined(__GNUC__) && defined(__x86_64__) && defined(__SSE2__)
#define QUEN_CUT_WIDE 1
const bool hasWide = simdPath() != SimdPath::portable;

template <bool Fade>
__attribute__ ((target ("avx2"), flatten)) float runMonoWide (SmoothedBiquad::Channel& s, float* x, int length, float m,
                                                              bool on, float rampStep) noexcept
{
    return runMono<Fade> (s, x, length, m, on, rampStep);
}

template <bool Fade>
__attribute__ ((target ("avx2"), flatten)) float runStereoWide (SmoothedBiquad::Channel* s, float* x0, float* x1, int length,
                                                                float m, bool on, float rampStep) noexcept
{
    return runStereo<Fade> (s, x0, x1, length, m, on, rampStep);
}

template <int NumChannels>
__attribute__ ((target ("avx2"), flatten)) void runSteadyWide (SmoothedBiquad::Channel* s, float* const* channels,
                                                               int numSamples, int firstLength) noexcept
{
    runSteady<NumChannels> (s, channels, numSamples, firstLength);
}

__attribute__ ((target ("avx2"), flatten)) void runSteadyPairWide (SmoothedBiquad::Channel* h, SmoothedBiquad::Channel* l,
                                                                   float* const* channels, int numSamples, int firstLength) noexcept
{
    runSteadyPair (h, l, channels, numSamples, firstLength);
}
#endif

template <int NumChannels>
void steadyBlock (SmoothedBiquad::Channel* s, float* const* channels, int numSamples, int firstLength) noexcept
{
#if defined(QUEN_CUT_WIDE)
    if (hasWide)
        return runSteadyWide<NumChannels> (s, channels, numSamples, firstLength);
#endif
    runSteady<NumChannels> (s, channels, numSamples, firstLength);
}

template <bool Fade>
float monoChunk (SmoothedBiquad::Channel& s, float* x, int length, float m, bool on, float rampStep) noexcept
{
#if defined(QUEN_CUT_WIDE)
    if (hasWide)
        return runMonoWide<Fade> (s, x, length, m, on, rampStep);
#endif
    return runMono<Fade> (s, x, length, m, on, rampStep);
}

#if defined(__SSE2__)
template <bool Fade>
float stereoChunk (SmoothedBiquad::Channel* s, float* x0, float* x1, int length, float m, bool on, float rampStep) noexcept
{
#if defined(QUEN_CUT_WIDE)
    if (hasWide)
        return runStereoWide<Fade> (s, x0, x1, length, m, on, rampStep);
#endif
    return runStereo<Fade> (s, x0, x1, length, m, on, rampStep);
}
#endif

#if defined(__SSE2__)
// Channel buffers that share memory must run one after the other, as the second one reads what
// the first one wrote.
bool overlaps (const float* a, const float* b, int length) noexcept
{
    const auto pa = reinterpret_cast<std::uintptr_t> (a), pb = reinterpret_cast<std::uintptr_t> (b);
    const auto bytes = static_cast<std::uintptr_t> (length) * sizeof (float);
    return pa < pb + bytes && pb < pa + bytes;
}
#endif
} // namespace

void SmoothedBiquad::runChunk (float* const* channels, int numChannels, int offset, int length, bool on,
                               float rampStep) noexcept
{
    const float goal = on ? 1.0f : 0.0f;
    const float startMix = mix;
    float endMix = startMix;
    const bool fade = startMix != goal;

#if defined(__SSE2__)
    if (numChannels == 2 && ! overlaps (channels[0] + offset, channels[1] + offset, length))
    {
        endMix = fade ? stereoChunk<true> (channel, channels[0] + offset, channels[1] + offset, length, startMix, on, rampStep)
                      : stereoChunk<false> (channel, channels[0] + offset, channels[1] + offset, length, startMix, on, rampStep);
    }
    else
#endif
    {
        for (int c = 0; c < numChannels; ++c)
            endMix = fade ? monoChunk<true> (channel[c], channels[c] + offset, length, startMix, on, rampStep)
                          : monoChunk<false> (channel[c], channels[c] + offset, length, startMix, on, rampStep);
    }

    if (numChannels <= 0 && fade)
        for (int i = 0; i < length; ++i)
            endMix = on ? std::min (endMix + rampStep, 1.0f) : std::max (endMix - rampStep, 0.0f);
    mix = endMix;
}

void SmoothedBiquad::process (float* const* channels, int numChannels, int numSamples, bool on,
                              double targetHz, double sampleRate, float rampStep, double glide) noexcept
{
    if (numSamples <= 0)
        return;
    numChannels = std::clamp (numChannels, 0, 2);

    if (! on && mix <= 0.0f)
    {
        // Bypassed and quiet: a new corner applies at once, the audio is not touched.
        const double target = clampCorner (targetHz, sampleRate);
        if (target < currentHz || target > currentHz)
        {
            currentHz = target;
            design (currentHz, sampleRate);
        }
        phase = static_cast<std::int32_t> ((phase + numSamples % gridLength) % gridLength);
        return;
    }

    // Once the corner sits exactly on its (clamped) target, a grid step would neither glide nor
    // snap, so the logarithms are skipped for the rest of the block.
    const double target = clampCorner (targetHz, sampleRate);
    bool settled = target == currentHz && currentHz >= 1.0 && finite (currentHz);

#if defined(__SSE2__)
    // Buffers that share memory go chunk by chunk below, so each channel reads what the one
    // before it wrote in the same order as always.
    if (settled && on && mix == 1.0f && (numChannels < 2 || ! overlaps (channels[0], channels[1], numSamples)))
    {
        const int firstLength = gridLength - phase;
        if (numChannels == 2)
            steadyBlock<2> (channel, channels, numSamples, firstLength);
        else if (numChannels == 1)
            steadyBlock<1> (channel, channels, numSamples, firstLength);
        phase = static_cast<std::int32_t> ((phase + numSamples % gridLength) % gridLength);
        return;
    }
#endif

    int done = 0;
    while (done < numSamples)
    {
        const int length = std::min (gridLength - phase, numSamples - done);
        if (phase == 0 && ! settled)
        {
            moveCorner (targetHz, sampleRate, glide);
            settled = target == currentHz && currentHz >= 1.0 && finite (currentHz);
        }
        runChunk (channels, numChannels, done, length, on, rampStep);
        done += length;
        phase = (phase + length) % gridLength;

        if (! on && mix <= 0.0f)
        {
            // The fade-out is over: forget the state and pass the rest of the block unchanged.
            clearState();
            phase = static_cast<std::int32_t> ((phase + (numSamples - done) % gridLength) % gridLength);
            return;
        }
    }
}
bool SmoothedBiquad::isSteady (bool on, double targetHz, double sampleRate) const noexcept
{
    const double target = clampCorner (targetHz, sampleRate);
    return on && mix == 1.0f && target == currentHz && currentHz >= 1.0 && finite (currentHz);
}

bool SmoothedBiquad::processSteadyPair (SmoothedBiquad& first, SmoothedBiquad& second, float* const* channels,
                                        int numChannels, int numSamples) noexcept
{
#if defined(__SSE2__)
    if (numChannels != 2 || numSamples <= 0 || first.phase != second.phase
        || overlaps (channels[0], channels[1], numSamples))
        return false;
    const int firstLength = gridLength - first.phase;
#if defined(QUEN_CUT_WIDE)
    if (hasWide)
        runSteadyPairWide (first.channel, second.channel, channels, numSamples, firstLength);
    else
#endif
        runSteadyPair (first.channel, second.channel, channels, numSamples, firstLength);
    first.phase = second.phase = static_cast<std::int32_t> ((first.phase + numSamples % gridLength) % gridLength);
    return true;
#else
    (void) first; (void) second; (void) channels; (void) numChannels; (void) numSamples;
    return false;
#endif
}
} // namespace veldra::dsp
