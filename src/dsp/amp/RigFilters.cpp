#include "dsp/amp/RigFilters.h"

#include "dsp/core/SimdPath.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <numbers>

namespace kestrune::rigplayer
{
namespace
{
    // One step of section g on one sample: transposed direct form II in double.
    template <int g, int G>
    inline void sectionStep (const Section* k, double* z1, double* z2, float* carry, float* x, int i) noexcept
    {
        const double in = g == 0 ? (double) x[i] : (double) carry[g - 1];
        const double y = k[g].b0 * in + z1[g];
        z1[g] = z2[g] + k[g].b1 * in - k[g].a1 * y;
        z2[g] = k[g].b2 * in - k[g].a2 * y;
        if constexpr (g == G - 1)
            x[i] = (float) y;
        else
            carry[g] = (float) y;
    }

    // Sections hi down to lo at step t (section g on sample t − g), last section first so each
    // reads the carry its predecessor left at the step before.
    template <int G, int lo, int hi>
    inline void stepSections (const Section* k, double* z1, double* z2, float* carry, float* x, int t) noexcept
    {
        sectionStep<hi, G> (k, z1, z2, carry, x, t - hi);
        if constexpr (hi > lo)
            stepSections<G, lo, hi - 1> (k, z1, z2, carry, x, t);
    }

    template <int G>
    inline void fullStep (const Section* k, double* z1, double* z2, float* carry, float* x, int t) noexcept
    {
        stepSections<G, 0, G - 1> (k, z1, z2, carry, x, t);
    }

    // The G − 1 steps before every section is busy: at step T sections 0..T have a sample.
    template <int G, int T = 0>
    inline void startSteps (const Section* k, double* z1, double* z2, float* carry, float* x) noexcept
    {
        if constexpr (T < G - 1)
        {
            stepSections<G, 0, T> (k, z1, z2, carry, x, T);
            startSteps<G, T + 1> (k, z1, z2, carry, x);
        }
    }

    // The G − 1 steps after the first section has run out of samples: at step m + e sections
    // e + 1..G − 1 still have one.
    template <int G, int e = 0>
    inline void finishSteps (const Section* k, double* z1, double* z2, float* carry, float* x, int m) noexcept
    {
        if constexpr (e < G - 1)
        {
            stepSections<G, e + 1, G - 1> (k, z1, z2, carry, x, m + e);
            finishSteps<G, e + 1> (k, z1, z2, carry, x, m);
        }
    }

#if defined(__SSE2__)
    // The full steps of an even wavefront with two neighbouring sections per register. Lane
    // for lane it performs the scalar step's operations in the same order (products, then the
    // sum, then the difference; nothing fused), and the value handed from one section to the
    // next is rounded to float as the scalar carry is, so the samples are the same bit for bit.
    // Returns the first step not run.
    template <int G>
    int pairedSteps (const Section* k, double* z1, double* z2, float* carry, float* x, int t, int to) noexcept
    {
        constexpr int P = G / 2;
        __m128d b0[P], b1[P], b2[P], a1[P], a2[P], s1[P], s2[P], y[P];
        for (int p = 0; p < P; ++p)
        {
            const Section& lo = k[2 * p];
            const Section& hi = k[2 * p + 1];
            b0[p] = _mm_set_pd (hi.b0, lo.b0);
            b1[p] = _mm_set_pd (hi.b1, lo.b1);
            b2[p] = _mm_set_pd (hi.b2, lo.b2);
            a1[p] = _mm_set_pd (hi.a1, lo.a1);
            a2[p] = _mm_set_pd (hi.a2, lo.a2);
            s1[p] = _mm_loadu_pd (z1 + 2 * p);
            s2[p] = _mm_loadu_pd (z2 + 2 * p);
            // Lane g holds what section g handed on at the step before (the last lane is unused).
            y[p] = _mm_set_pd ((double) (2 * p + 1 < G - 1 ? carry[2 * p + 1] : 0.0f), (double) carry[2 * p]);
        }
        for (; t < to; ++t)
        {
            __m128d in[P];
            in[0] = _mm_unpacklo_pd (_mm_set_sd ((double) x[t]), y[0]);
            for (int p = 1; p < P; ++p)
                in[p] = _mm_shuffle_pd (y[p - 1], y[p], 1);
            __m128d out = y[P - 1];
            for (int p = 0; p < P; ++p)
            {
                const __m128d v = _mm_add_pd (_mm_mul_pd (b0[p], in[p]), s1[p]);
                s1[p] = _mm_sub_pd (_mm_add_pd (s2[p], _mm_mul_pd (b1[p], in[p])), _mm_mul_pd (a1[p], v));
                s2[p] = _mm_sub_pd (_mm_mul_pd (b2[p], in[p]), _mm_mul_pd (a2[p], v));
                if (p == P - 1)
                    out = v;
                y[p] = _mm_cvtps_pd (_mm_cvtpd_ps (v));
            }
            x[t - (G - 1)] = (float) _mm_cvtsd_f64 (_mm_unpackhi_pd (out, out));
        }
        for (int p = 0; p < P; ++p)
        {
            _mm_storeu_pd (z1 + 2 * p, s1[p]);
            _mm_storeu_pd (z2 + 2 * p, s2[p]);
            alignas (16) double c[2];
            _mm_store_pd (c, y[p]);
            carry[2 * p] = (float) c[0];
            if (2 * p + 1 < G - 1)
                carry[2 * p + 1] = (float) c[1];
        }
        return t;
    }
#endif

#if defined(__x86_64__)
#define QUEN_AVX2 __attribute__ ((target ("avx2")))
#define QUEN_AVX2_INLINE __attribute__ ((target ("avx2"), always_inline)) inline

    // The wavefront with four sections per 256-bit register (G = 4P sections): register p holds
    // sections p, P + p, 2P + p and 3P + p, so each section's successor sits in the same lane of
    // the next register (no shuffle) except at the wrap, where one lane rotation feeds register
    // 0. The lane arithmetic is the scalar step's, in the same order and unfused, and what passes
    // from one section to the next is rounded to float, so it gives the scalar wavefront's bits.
    // The start and finish steps run the same vector step with a mask: a section that has no
    // sample at that step keeps its state (its lane computes from whatever it was handed, then
    // the blend throws that away; nothing it hands on is read, since its successor has no sample
    // either). Needs AVX2 (the lane rotation); the caller checks the CPU.
    template <int P>
    struct AvxFront
    {
        __m256d b0[P], b1[P], b2[P], a1[P], a2[P], s1[P], s2[P], y[P];
    };

    template <int P, bool masked>
    QUEN_AVX2_INLINE void avxStep (AvxFront<P>& f, float* x, int t, int m) noexcept
    {
        constexpr int G = 4 * P;
        const double first = t < m ? (double) x[t] : 0.0;
        // Register 0 takes, lane for lane, the new sample and the last register's lanes 0..2 of
        // the step before; register p takes register p − 1 of the step before.
        __m256d in[P];
        in[0] = _mm256_blend_pd (_mm256_permute4x64_pd (f.y[P - 1], _MM_SHUFFLE (2, 1, 0, 3)), _mm256_set1_pd (first), 1);
        for (int p = 1; p < P; ++p)
            in[p] = f.y[p - 1];
        __m256d out = f.y[P - 1];
        for (int p = 0; p < P; ++p)
        {
            const __m256d v = _mm256_add_pd (_mm256_mul_pd (f.b0[p], in[p]), f.s1[p]);
            const __m256d n1 = _mm256_sub_pd (_mm256_add_pd (f.s2[p], _mm256_mul_pd (f.b1[p], in[p])), _mm256_mul_pd (f.a1[p], v));
            const __m256d n2 = _mm256_sub_pd (_mm256_mul_pd (f.b2[p], in[p]), _mm256_mul_pd (f.a2[p], v));
            if constexpr (masked)
            {
                // Section g works on sample t − g when 0 ≤ t − g < m.
                const __m256d d = _mm256_sub_pd (_mm256_set1_pd ((double) t),
                                                 _mm256_set_pd (3 * P + p, 2 * P + p, P + p, p));
                const __m256d busy = _mm256_and_pd (_mm256_cmp_pd (d, _mm256_setzero_pd(), _CMP_GE_OQ),
                                                    _mm256_cmp_pd (d, _mm256_set1_pd ((double) m), _CMP_LT_OQ));
                f.s1[p] = _mm256_blendv_pd (f.s1[p], n1, busy);
                f.s2[p] = _mm256_blendv_pd (f.s2[p], n2, busy);
            }
            else
            {
                f.s1[p] = n1;
                f.s2[p] = n2;
            }
            if (p == P - 1)
                out = v;
            f.y[p] = _mm256_cvtps_pd (_mm256_cvtpd_ps (v));
        }
        // The last section is lane 3 of the last register.
        if (t >= G - 1)
        {
            const __m128d high = _mm256_extractf128_pd (out, 1);
            x[t - (G - 1)] = (float) _mm_cvtsd_f64 (_mm_unpackhi_pd (high, high));
        }
    }

    template <int P, typename Word>
    QUEN_AVX2 void wavefrontAvx2 (const Section* k, Word (*z)[2], float* x, int m) noexcept
    {
        constexpr int G = 4 * P;
        AvxFront<P> f;
        for (int p = 0; p < P; ++p)
        {
            const Section &q0 = k[p], &q1 = k[P + p], &q2 = k[2 * P + p], &q3 = k[3 * P + p];
            const Word *w0 = z[p], *w1 = z[P + p], *w2 = z[2 * P + p], *w3 = z[3 * P + p];
            f.b0[p] = _mm256_set_pd (q3.b0, q2.b0, q1.b0, q0.b0);
            f.b1[p] = _mm256_set_pd (q3.b1, q2.b1, q1.b1, q0.b1);
            f.b2[p] = _mm256_set_pd (q3.b2, q2.b2, q1.b2, q0.b2);
            f.a1[p] = _mm256_set_pd (q3.a1, q2.a1, q1.a1, q0.a1);
            f.a2[p] = _mm256_set_pd (q3.a2, q2.a2, q1.a2, q0.a2);
            f.s1[p] = _mm256_set_pd ((double) w3[0], (double) w2[0], (double) w1[0], (double) w0[0]);
            f.s2[p] = _mm256_set_pd ((double) w3[1], (double) w2[1], (double) w1[1], (double) w0[1]);
            f.y[p] = _mm256_setzero_pd();
        }
        const int end = m + G - 1;
        if (m < G - 1)
        {
            for (int t = 0; t < end; ++t)
                avxStep<P, true> (f, x, t, m);
        }
        else
        {
            for (int t = 0; t < G - 1; ++t)
                avxStep<P, true> (f, x, t, m);
            for (int t = G - 1; t < m; ++t)
                avxStep<P, false> (f, x, t, m);
            for (int t = m; t < end; ++t)
                avxStep<P, true> (f, x, t, m);
        }
        for (int p = 0; p < P; ++p)
        {
            alignas (32) double v1[4], v2[4];
            _mm256_store_pd (v1, f.s1[p]);
            _mm256_store_pd (v2, f.s2[p]);
            for (int l = 0; l < 4; ++l)
            {
                z[l * P + p][0] = (Word) v1[l];
                z[l * P + p][1] = (Word) v2[l];
            }
        }
    }

    // Read once at load time (before any audio thread exists), from the dsp folders' vector
    // path, so QUEN_SIMD=portable runs the plain sections too.
    const bool cpuHasAvx2 = veldra::dsp::simdPath() != veldra::dsp::SimdPath::portable;
#else
    const bool cpuHasAvx2 = false;
#endif

    // G sections in series, run as a wavefront: at step t section g works on sample t − g, so the
    // G recursions are independent within a step and the processor overlaps them. Every section
    // sees exactly the float samples it would see run one after another. The steps where every
    // section has a sample, and the G − 1 steps at either end, are unrolled without bounds
    // checks; only a piece shorter than the wavefront tests which sections take part.
    template <int G, typename Word>
    void wavefront (const Section* k, Word (*z)[2], float* x, int m) noexcept
    {
        double z1[G], z2[G];
        float carry[G] {};
        for (int g = 0; g < G; ++g)
        {
            z1[g] = z[g][0];
            z2[g] = z[g][1];
        }
        auto partialStep = [&] (int t) {
            for (int g = G - 1; g >= 0; --g)
            {
                const int i = t - g;
                if (i < 0 || i >= m)
                    continue;
                const double in = g == 0 ? (double) x[i] : (double) carry[g - 1];
                const double y = k[g].b0 * in + z1[g];
                z1[g] = z2[g] + k[g].b1 * in - k[g].a1 * y;
                z2[g] = k[g].b2 * in - k[g].a2 * y;
                if (g == G - 1)
                    x[i] = (float) y;
                else
                    carry[g] = (float) y;
            }
        };
        const int end = m + G - 1;
        const int fullFrom = G - 1, fullTo = m;   // steps [G − 1, m) have every section busy
        if (m < G - 1)
        {
            for (int t = 0; t < end; ++t)
                partialStep (t);
        }
        else
        {
            startSteps<G> (k, z1, z2, carry, x);
            int t = fullFrom;
#if defined(__SSE2__)
            if constexpr (G % 2 == 0)
                t = pairedSteps<G> (k, z1, z2, carry, x, t, fullTo);
#endif
            for (; t < fullTo; ++t)
                fullStep<G> (k, z1, z2, carry, x, t);
            finishSteps<G> (k, z1, z2, carry, x, m);
        }
        for (int g = 0; g < G; ++g)
        {
            z[g][0] = (Word) z1[g];
            z[g][1] = (Word) z2[g];
        }
    }
} // namespace

void designButterworth (FilterCascade& out, bool highPass, int order, double cornerHz, double sampleRate) noexcept
{
    out.count = 0;
    if (! (sampleRate > 0.0) || ! (cornerHz > 0.0) || order < 1 || order > 8)
        return;
    const double top = 0.45 * sampleRate;
    if (! highPass && cornerHz >= top)
        return;
    const double k = std::tan (std::numbers::pi * std::min (cornerHz, top) / sampleRate);
    const double k2 = k * k;
    int s = 0;
    for (int i = 0; i < order / 2; ++i)
    {
        const double theta = (2 * i + 1) * std::numbers::pi / (2.0 * order);
        const double h = 2.0 * k * std::sin (theta);
        const double d = 1.0 / (1.0 + h + k2);
        Section& sec = out.section[(size_t) s++];
        if (highPass)
        {
            sec.b0 = d;
            sec.b1 = -2.0 * d;
            sec.b2 = d;
        }
        else
        {
            sec.b0 = d * k2;
            sec.b1 = 2.0 * d * k2;
            sec.b2 = d * k2;
        }
        sec.a1 = 2.0 * d * (k2 - 1.0);
        sec.a2 = d * (1.0 - h + k2);
    }
    if (order % 2 == 1)
    {
        const double c = 1.0 / (k + 1.0);
        Section& sec = out.section[(size_t) s++];
        sec.b0 = highPass ? c : k * c;
        sec.b1 = highPass ? -c : k * c;
        sec.b2 = 0.0;
        sec.a1 = (k - 1.0) * c;
        sec.a2 = 0.0;
    }
    out.count = s;
}

void runCascade (FilterCascade& cascade, float* const* channels, int numChannels, int numSamples) noexcept
{
    const int nch = std::min (numChannels, 2);
    const int count = cascade.count;
    for (int c = 0; c < nch; ++c)
    {
        float* x = channels[c];
        if (x == nullptr || count <= 0)
            continue;
        double z[4][2];
        for (int s = 0; s < count; ++s)
        {
            z[s][0] = cascade.state[(size_t) s][(size_t) c][0];
            z[s][1] = cascade.state[(size_t) s][(size_t) c][1];
        }
        switch (count)
        {
            case 1: wavefront<1> (cascade.section.data(), z, x, numSamples); break;
            case 2: wavefront<2> (cascade.section.data(), z, x, numSamples); break;
            case 3: wavefront<3> (cascade.section.data(), z, x, numSamples); break;
            default:
#if defined(__x86_64__)
                if (cpuHasAvx2)
                {
                    wavefrontAvx2<1> (cascade.section.data(), z, x, numSamples);
                    break;
                }
#endif
                wavefront<4> (cascade.section.data(), z, x, numSamples);
                break;
        }
        for (int s = 0; s < count; ++s)
            cascade.state[(size_t) s][(size_t) c] = { z[s][0], z[s][1] };
    }
}

bool BandMailbox::post (const BandSet& set) noexcept
{
    for (int i = 0; i < numSlots; ++i)
    {
        if (busy[(size_t) i].load (std::memory_order_acquire))
            continue;
        auto& slot = slots[(size_t) i];
        slot.count = std::clamp (set.count, 0, maxBandSections);
        slot.sections = set.sections;
        busy[(size_t) i].store (true, std::memory_order_relaxed);
        const std::int32_t previous = mailbox.exchange (i, std::memory_order_acq_rel);
        if (previous >= 0 && previous < numSlots)
            busy[(size_t) previous].store (false, std::memory_order_release);
        return true;
    }
    return false;
}

int BandMailbox::takeSlot() noexcept
{
    const std::int32_t s = mailbox.exchange (-1, std::memory_order_acq_rel);
    return (s >= 0 && s < numSlots) ? s : -1;
}

void BandMailbox::release (int index) noexcept
{
    if (index >= 0 && index < numSlots)
        busy[(size_t) index].store (false, std::memory_order_release);
}

bool BandMailbox::take (BandSet& out) noexcept
{
    const int s = takeSlot();
    if (s < 0)
        return false;
    out = slots[(size_t) s];
    release (s);
    return true;
}

void BandMailbox::clear() noexcept
{
    mailbox.store (-1, std::memory_order_relaxed);
    for (auto& b : busy)
        b.store (false, std::memory_order_relaxed);
}

void BandProcessor::install (const BandSet& set) noexcept
{
    const int newCount = std::clamp (set.count, 0, maxBandSections);
    for (int j = std::max (active.count, 0); j < newCount; ++j)
    {
        inUse[(size_t) j] = from[(size_t) j] = target[(size_t) j] = set.sections[(size_t) j];
        rampPos[(size_t) j] = rampLen[(size_t) j] = 0;
        state[(size_t) j] = {};
    }
    active.count = newCount;
    active.sections = set.sections;
}

void BandProcessor::reset() noexcept
{
    state = {};
    rampPos.fill (0);
    rampLen.fill (0);
    phase = 0;
}

namespace
{
    double decaySamples (const Section& s, double maxLen) noexcept
    {
        const double disc = s.a1 * s.a1 - 4.0 * s.a2;
        const double r = disc >= 0.0 ? (std::sqrt (disc) + std::abs (s.a1)) / 2.0 : std::sqrt (std::abs (s.a2));
        if (r >= 1.0)
            return maxLen;
        if (r <= 0.0)
            return 0.0;
        return -6.907755278982137 / std::log (r);
    }
} // namespace

std::int32_t BandProcessor::glideLength (const Section& a, const Section& b, double fs) noexcept
{
    if (! (fs > 0.0))
        fs = 48000.0;
    const int minLen = std::max (1, (int) (fs * 0.0013333333333333333));
    const int maxLen = std::max (minLen, (int) (fs * 0.042666666666666665));
    const double tau = std::max (decaySamples (a, maxLen), decaySamples (b, maxLen));
    if (tau <= minLen)
        return minLen;
    if (tau >= maxLen)
        return maxLen;
    return (std::int32_t) tau;
}

void BandProcessor::scrub (bool nonFiniteOnly) noexcept
{
    // Per state pair {z1, z2}: both to 0 when either is not finite; otherwise (unless only
    // non-finite values are asked for) each word below 1e−15 in magnitude to 0.
#if defined(__SSE2__)
    // Two pairs per register: the same tests on the bits (exponent all ones: not finite).
    static_assert (sizeof (state) == sizeof (float) * 4 * maxBandSections);
    float* w = &state[0][0][0];
    const __m128i expBits = _mm_set1_epi32 (0x7f800000);
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const __m128 tiny = _mm_set1_ps (1.0e-15f);
    for (int i = 0; i < 4 * maxBandSections; i += 4)
    {
        const __m128 v = _mm_loadu_ps (w + i);
        const __m128i bits = _mm_castps_si128 (v);
        const __m128i bad = _mm_cmpeq_epi32 (_mm_and_si128 (bits, expBits), expBits);
        __m128 clear = _mm_castsi128_ps (_mm_or_si128 (bad, _mm_shuffle_epi32 (bad, _MM_SHUFFLE (2, 3, 0, 1))));
        if (! nonFiniteOnly)
            clear = _mm_or_ps (clear, _mm_cmplt_ps (_mm_and_ps (v, magnitude), tiny));
        _mm_storeu_ps (w + i, _mm_andnot_ps (clear, v));
    }
#else
    for (int i = 0; i < maxBandSections; ++i)
        for (auto& z : state[(size_t) i])
        {
            if (! std::isfinite (z[0]) || ! std::isfinite (z[1]))
                z = { 0.0f, 0.0f };
            else if (! nonFiniteOnly)
                for (auto& w : z)
                    if (std::abs (w) < 1.0e-15f)
                        w = 0.0f;
        }
#endif
}

void BandProcessor::runSection (int s, int c, float* x, int m) noexcept
{
    const Section& f = from[(size_t) s];
    const Section& t = target[(size_t) s];
    const int len = rampLen[(size_t) s];
    const int pos0 = rampPos[(size_t) s];
    double z1 = state[(size_t) s][(size_t) c][0];
    double z2 = state[(size_t) s][(size_t) c][1];
    // The gliding samples first, then the rest with the target coefficients.
    const int gliding = std::max (0, std::min (m, len - pos0));
    for (int i = 0; i < gliding; ++i)
    {
        const double u = (double) (pos0 + i + 1) / len;
        const double b0 = f.b0 + (t.b0 - f.b0) * u, b1 = f.b1 + (t.b1 - f.b1) * u, b2 = f.b2 + (t.b2 - f.b2) * u;
        const double a1 = f.a1 + (t.a1 - f.a1) * u, a2 = f.a2 + (t.a2 - f.a2) * u;
        const double in = x[i];
        const double y = b0 * in + z1;
        z1 = z2 + b1 * in - a1 * y;
        z2 = b2 * in - a2 * y;
        x[i] = (float) y;
    }
    const double b0 = t.b0, b1 = t.b1, b2 = t.b2, a1 = t.a1, a2 = t.a2;
    for (int i = gliding; i < m; ++i)
    {
        const double in = x[i];
        const double y = b0 * in + z1;
        z1 = z2 + b1 * in - a1 * y;
        z2 = b2 * in - a2 * y;
        x[i] = (float) y;
    }
    state[(size_t) s][(size_t) c] = { (float) z1, (float) z2 };
}


void BandProcessor::runSteady (int first, int run, int c, float* x, int m) noexcept
{
    Section k[maxBandSections];
    float z[maxBandSections][2];
    for (int g = 0; g < run; ++g)
    {
        k[g] = target[(size_t) (first + g)];
        z[g][0] = state[(size_t) (first + g)][(size_t) c][0];
        z[g][1] = state[(size_t) (first + g)][(size_t) c][1];
    }
    // With AVX2, groups of twelve (then eight, then four) sections go through the wide
    // wavefront; what is left, or the whole run without AVX2, through the paired one.
    int g = 0;
#if defined(__x86_64__)
    if (cpuHasAvx2)
        while (run - g >= 4)
        {
            if (run - g >= 12)
            {
                wavefrontAvx2<3> (k + g, z + g, x, m);
                g += 12;
            }
            else if (run - g >= 8)
            {
                wavefrontAvx2<2> (k + g, z + g, x, m);
                g += 8;
            }
            else
            {
                wavefrontAvx2<1> (k + g, z + g, x, m);
                g += 4;
            }
        }
#endif
    switch (run - g)
    {
        case 0: break;
        case 1: wavefront<1> (k + g, z + g, x, m); break;
        case 2: wavefront<2> (k + g, z + g, x, m); break;
        case 3: wavefront<3> (k + g, z + g, x, m); break;
        case 4: wavefront<4> (k + g, z + g, x, m); break;
        case 5: wavefront<5> (k + g, z + g, x, m); break;
        case 6: wavefront<6> (k + g, z + g, x, m); break;
        case 7: wavefront<7> (k + g, z + g, x, m); break;
        default: wavefront<8> (k + g, z + g, x, m); break;
    }
    for (int s = 0; s < run; ++s)
        state[(size_t) (first + s)][(size_t) c] = { z[s][0], z[s][1] };
}

void BandProcessor::apply (float* const* channels, int numChannels, int numSamples, double hostRate) noexcept
{
    if (numSamples <= 0)
        return;
    const int count = active.count;
    if (count <= 0)
    {
        phase = (phase + numSamples) % 64;
        return;
    }
    for (int i = 0; i < count; ++i)
    {
        const Section& want = active.sections[(size_t) i];
        if (want == target[(size_t) i])
            continue;
        from[(size_t) i] = inUse[(size_t) i];
        target[(size_t) i] = want;
        rampPos[(size_t) i] = 0;
        rampLen[(size_t) i] = glideLength (from[(size_t) i], want, hostRate);
    }

    const int nch = std::min (numChannels, maxChannels);
    const int longestRun = cpuHasAvx2 ? maxBandSections : maxRun;
    int done = 0;
    while (done < numSamples)
    {
        const int m = std::min (numSamples - done, 64 - phase);
        for (int c = 0; c < nch; ++c)
        {
            float* x = channels[c];
            if (x == nullptr)
                continue;
            int s = 0;
            while (s < count)
            {
                // Runs of sections that hold still over this piece go through together.
                int run = 0;
                while (run < longestRun && s + run < count && rampPos[(size_t) (s + run)] >= rampLen[(size_t) (s + run)])
                    ++run;
                if (run >= 2)
                {
                    runSteady (s, run, c, x + done, m);
                    s += run;
                    continue;
                }
                runSection (s, c, x + done, m);
                ++s;
            }
        }
        for (int s = 0; s < count; ++s)
        {
            const int len = rampLen[(size_t) s];
            const int pos0 = rampPos[(size_t) s];
            if (pos0 >= len)
                continue;   // steady since before this piece: in use is already the target
            const Section& f = from[(size_t) s];
            const Section& t = target[(size_t) s];
            if (pos0 + m < len)
            {
                const double u = (double) (pos0 + m) / len;
                inUse[(size_t) s] = { f.b0 + (t.b0 - f.b0) * u, f.b1 + (t.b1 - f.b1) * u, f.b2 + (t.b2 - f.b2) * u,
                                      f.a1 + (t.a1 - f.a1) * u, f.a2 + (t.a2 - f.a2) * u };
            }
            else
                inUse[(size_t) s] = t;
            rampPos[(size_t) s] = std::min (pos0 + m, std::max (len, pos0));
        }
        done += m;
        phase += m;
        if (phase >= 64)
        {
            phase = 0;
            scrub (false);
        }
    }
    scrub (true);
}
} // namespace kestrune::rigplayer
