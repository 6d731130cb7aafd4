#include "tuner/TunerHum.h"
#include "tuner/TunerReserve.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>

namespace veldra
{
namespace
{
    constexpr double twoPi = 6.283185307179586476925286766559;
    constexpr double highestLine = 1000.0;
} // namespace

void TunerHum::prepare (int longest)
{
    reserveTouched (quiet, (std::size_t) longest);
    scratch.prepare (longest);
}

void TunerHum::clear() noexcept
{
    mainsHz = 0.0;
    lineCount = 0;
    ++changeCount;
    stage = Stage::Idle;
    none = bare = false;
}

bool TunerHum::keep (const float* x, int n, std::uint64_t start, double fs)
{
    // Every other sample: lines up to 1 kHz lie far under half the rate, and the stream's
    // low-pass leaves what would fold onto them some 40 dB down. Half the samples, half the cost.
    none = bare = false;
    asked = {};
    lookedHum = 0;
    const int half = n / 2;
    if (half < 64 || half > (int) quiet.capacity())
        return false;
    quiet.resize ((std::size_t) half);
    quietEnergy = 0.0;
    for (int j = 0; j < half; ++j)
    {
        quiet[(std::size_t) j] = x[2 * j];
        quietEnergy += (double) x[2 * j] * x[2 * j];
    }
    quietLength = half;
    quietStart = start;
    quietRate = 0.5 * fs;
    return true;
}

bool TunerHum::look (const float* x, int n, std::uint64_t start, double fs)
{
    return ! measuring() && keep (x, n, start, fs);
}

void TunerHum::begin (const float* x, int n, std::uint64_t start, double fs, bool silent)
{
    stage = Stage::Idle;
    if (! keep (x, n, start, fs))
        return;
    // A silent stretch's peaks are rounding dust, any of which may lie within a fraction of a
    // bin of a mains multiple: looked for there, they would hold up the measurement for some
    // twenty steps, and mains lines would be fitted beside the note meanwhile.
    if (quietEnergy <= 0.0 || silent)
    {
        none = bare = true;
        return;
    }
    best = {};
    families = {};
    familyIndex = 0;
    k = 1;
    stage = Stage::Base;
}

bool TunerHum::step (int lines)
{
    for (int i = 0; i < lines && stage != Stage::Idle; ++i)
        if (! next())
            return true;
    return false;
}

bool TunerHum::lineAt (double hz, TunerPartial::Peak& out)
{
    // A steady peak within 0.3 of a bin of where the line belongs.
    scratch.load (quiet.data(), quietLength, hz, quietRate);
    const auto p = scratch.peak();
    if (! p || p->flank < 0.25 * p->power || std::abs (p->hz - hz) > 0.3 * scratch.bin())
        return false;
    out = *p;
    return true;
}

bool TunerHum::lookedHoldsHum()
{
    // Each line that stands out is read over the stretch's first three quarters and over its
    // last three, the lines beside it (a ringing string's, whose lobe reaches it in windows
    // this short) fitted out of both: hum keeps its level and turns between them as a steady
    // line at its own frequency does. A string's line falls, and one seen near a mains
    // multiple through its neighbour's lobe turns at that neighbour's frequency.
    if (lookedHum == 0)
    {
        bool holds = false;
        const int part = 3 * quietLength / 4, back = quietLength - part;
        TunerPartial::Peak p;
        for (int base : { 50, 60 })
            for (int k = 1; k <= 3 && ! holds && part >= 64; ++k)
            {
                if (! lineAt (k * base, p))
                    continue;
                double beside[TunerPartial::maxLines];
                const int count = scratch.linesBeside (p.hz, p.power, beside, 0);
                scratch.load (quiet.data(), part, p.hz, quietRate);
                const auto older = scratch.amplitudeBeside (p.hz, beside, count);
                scratch.load (quiet.data() + back, part, p.hz, quietRate);
                const auto newer = scratch.amplitudeBeside (p.hz, beside, count);
                if (std::abs (older) <= 0.0 || std::abs (newer) <= 0.0)
                    continue;
                const double stepDb = 20.0 * std::log10 (std::abs (newer) / std::abs (older));
                const double turn = std::arg (newer * std::conj (older) * std::polar (1.0, -twoPi * p.hz * back / quietRate));
                holds = std::abs (stepDb) <= 3.0 && std::abs (turn) <= 0.5;
            }
        lookedHum = holds ? 1 : 2;
    }
    return lookedHum == 1;
}

bool TunerHum::quietHoldsFamily (int mainsHz)
{
    auto& answer = asked[mainsHz == 50 ? 0 : 1];
    if (answer == 0)
    {
        TunerPartial::Peak p;
        bool holds = false;
        for (int k = 1; k <= 3 && ! holds && quietLength > 0; ++k)
            holds = lineAt (k * mainsHz, p);
        answer = holds ? 1 : 2;
    }
    return answer == 1;
}

void TunerHum::nextFamily()
{
    // Both families' first lines are looked at before either's multiples, so that whether the
    // quiet holds either is known within the measurement's first steps.
    k = 1;
    int i = familyIndex + 1;
    if (stage == Stage::Base && i == 2)
    {
        stage = Stage::Lines;
        i = 0;
    }
    while (stage == Stage::Lines && i < 2 && families[(std::size_t) i].hz <= 0.0)
        ++i;
    familyIndex = i;
    if (stage == Stage::Lines && i == 2)
        endFamilies();
}

void TunerHum::endFamilies()
{
    for (auto& family : families)
        if (family.count > 0)
        {
            family.hz = family.num / family.den;
            if (family.energy > best.energy)
                best = family;
        }
    k = 1;
    stage = Stage::Amplitudes;
    if (best.count == 0 || best.energy < 0.25 * quietEnergy)
    {
        // Lines that hold under a quarter of the quiet's power lie at most at its level, far
        // under any note read above it: there is no hum to fit beside a partial.
        none = true;
        bare = best.count == 0;
        stage = Stage::Idle;
    }
}

bool TunerHum::next()
{
    const double nominal = familyIndex == 0 ? 50.0 : 60.0;
    const int n = quietLength;
    TunerPartial::Peak p;
    switch (stage)
    {
        case Stage::Idle:
            return false;
        case Stage::Base:
        {
            // The mains frequency from the lowest of its first three lines that stands out.
            // The lines looked at are those quietHoldsFamily() asks about: its answer is kept.
            auto& answer = asked[(std::size_t) familyIndex];
            const bool line = lineAt (k * nominal, p);
            if (line)
                answer = 1;
            if (line && std::abs (p.hz / k - nominal) <= 0.01 * nominal)
            {
                families[(std::size_t) familyIndex].hz = p.hz / k;
                nextFamily();
            }
            else if (++k > 3)
            {
                if (answer == 0)
                    answer = 2;
                nextFamily();
            }
            return stage != Stage::Idle;
        }
        case Stage::Lines:
        {
            // Every multiple that stands out, weighted by its power into the mains frequency.
            auto& family = families[(std::size_t) familyIndex];
            if (lineAt (k * family.hz, p))
            {
                family.k[(std::size_t) family.count++] = k;
                // A steady sinusoid of amplitude a has |X|² = (a n / 4)² under the window and
                // a² n / 2 of the stretch's energy: 8 |X|² / n.
                family.energy += 8.0 * p.power / n;
                family.num += p.power * k * p.hz;
                family.den += p.power * k * k;
            }
            // Lines that hold all but a hundredth of the quiet's power leave the multiples not
            // yet looked at none a partial's fit would notice: the family ends there, and the
            // hum is taken out of the note some ticks sooner.
            if (++k > maxLines || k * family.hz > std::min (highestLine, 0.45 * quietRate) || family.energy >= 0.99 * quietEnergy)
                nextFamily();
            return stage != Stage::Idle;
        }
        case Stage::Amplitudes:
        {
            // Each line's amplitude and phase at the family's frequency, one a step; the hum
            // known so far is replaced once all are measured.
            const int i = k - 1;
            const int h = best.k[(std::size_t) i];
            const double hz = h * best.hz;
            scratch.load (quiet.data(), n, hz, quietRate);
            // x = a cos(ωj + φ) gives Σ w x e^(−iωj) = (a / 2) e^(iφ) Σ w, with Σ w = n / 2.
            const auto X = scratch.value (hz);
            pendingHarmonic[(std::size_t) i] = h;
            pendingAmplitude[(std::size_t) i] = 4.0 * std::abs (X) / n;
            pendingPhase[(std::size_t) i] = std::arg (X);
            if (++k <= best.count)
                return true;
            mainsHz = best.hz;
            lineCount = best.count;
            origin = quietStart;
            harmonic = pendingHarmonic;
            amplitude = pendingAmplitude;
            phase = pendingPhase;
            ++changeCount;
            stage = Stage::Idle;
            return false;
        }
    }
    return false;
}

namespace
{
    // L stretches side by side, one a lane: eight on the AVX-512 path's vectors, four on the
    // AVX2 path's, two on the portable one's; each lane the same arithmetic.
    template <int L> struct LanesOf;
    template <> struct LanesOf<2> { typedef double Type __attribute__ ((vector_size (16))); };
    template <> struct LanesOf<4> { typedef double Type __attribute__ ((vector_size (32))); };
    template <> struct LanesOf<8> { typedef double Type __attribute__ ((vector_size (64))); };
    constexpr int stride = 1024;   // a line's phase is re-derived every this many samples

    // What subtract() computes on the L stretches of `stride` samples from x + from (those
    // that x[0 … n) holds, the last of them perhaps shorter): each line a rotation started at
    // its phase at a stretch's first sample and carried from sample to sample, each sample's
    // lines summed in their order from 0. The stretches' rotations are independent chains:
    // one a lane, each step of the chains serves L samples where one stretch's chain alone
    // would wait on each step's latency; no contraction and the same operations in the same
    // order in every lane give the same bits on every path.
    template <int L>
    __attribute__ ((always_inline)) inline void subtractSideBySide (float* x, int from, int n, int lines, const double* first,
                                                                    const double* w, const double* amplitude, const double* sc,
                                                                    const double* ss) noexcept
    {
        constexpr int block = 16;
        using Four = typename LanesOf<L>::Type;
        int length[L];
        for (int k = 0; k < L; ++k)
            length[k] = std::clamp (n - (from + k * stride), 0, stride);
        Four c[TunerHum::maxLines], s[TunerHum::maxLines], cs[TunerHum::maxLines], sn[TunerHum::maxLines];
        for (int i = 0; i < lines; ++i)
        {
            for (int k = 0; k < L; ++k)
            {
                // A lane past the end of x rotates nil lines and writes nothing.
                const double p = first[i] + w[i] * (from + k * stride);
                c[i][k] = length[k] > 0 ? amplitude[i] * std::cos (p) : 0.0;
                s[i][k] = length[k] > 0 ? amplitude[i] * std::sin (p) : 0.0;
                cs[i][k] = sc[i];
                sn[i][k] = ss[i];
            }
        }
        Four sum[block];
        for (int j0 = 0; j0 < length[0]; j0 += block)
        {
            const int b = std::min (block, length[0] - j0);
            for (int u = 0; u < b; ++u)
            {
                Four total {};
                for (int i = 0; i < lines; ++i)
                {
                    total += c[i];
                    const Four t = c[i] * cs[i] - s[i] * sn[i];
                    s[i] = c[i] * sn[i] + s[i] * cs[i];
                    c[i] = t;
                }
                sum[u] = total;
            }
            for (int k = 0; k < L; ++k)
            {
                float* out = x + from + k * stride + j0;
                const int end = std::min (b, length[k] - j0);
                for (int u = 0; u < end; ++u)
                    out[u] -= (float) sum[u][k];
            }
        }
    }

    template <int L>
    __attribute__ ((always_inline)) inline void subtractLines (float* x, int n, int lines, const double* first, const double* w,
                                                               const double* amplitude, const double* sc, const double* ss) noexcept
    {
        for (int from = 0; from < n; from += L * stride)
            subtractSideBySide<L> (x, from, n, lines, first, w, amplitude, sc, ss);
    }

    void subtractPortable (float* x, int n, int lines, const double* first, const double* w, const double* amplitude, const double* sc,
                           const double* ss) noexcept
    {
        subtractLines<2> (x, n, lines, first, w, amplitude, sc, ss);
    }
#if defined(__x86_64__)
    __attribute__ ((target ("avx2"))) void subtractWide (float* x, int n, int lines, const double* first, const double* w,
                                                         const double* amplitude, const double* sc, const double* ss) noexcept
    {
        subtractLines<4> (x, n, lines, first, w, amplitude, sc, ss);
    }
    __attribute__ ((target ("avx512f"))) void subtractWidest (float* x, int n, int lines, const double* first, const double* w,
                                                              const double* amplitude, const double* sc, const double* ss) noexcept
    {
        subtractLines<8> (x, n, lines, first, w, amplitude, sc, ss);
    }
    // The AVX-512 path's eight lanes built for the baseline target: asked for where the process
    // may not run AVX-512 (the CPU lacks it, or QUEN_SIMD caps the path under it), the path
    // still runs its own arrangement, so its bits are tested on every machine.
    void subtractWidestHere (float* x, int n, int lines, const double* first, const double* w, const double* amplitude,
                             const double* sc, const double* ss) noexcept
    {
        subtractLines<8> (x, n, lines, first, w, amplitude, sc, ss);
    }
#endif
} // namespace

void TunerHum::subtract (float* x, int n, std::uint64_t start, double fs) const noexcept
{
    subtract (x, n, start, fs, dsp::simdPath());
}

void TunerHum::subtract (float* x, int n, std::uint64_t start, double fs, dsp::SimdPath path) const noexcept
{
    // Each line a rotation carried from sample to sample: its phase at x[0] is carried from the
    // origin in whole turns first, and re-derived every 1024 samples.
    const int lines = lineCount;
    alignas (32) std::array<double, maxLines> w {}, first {}, sc {}, ss {};
    for (int i = 0; i < lines; ++i)
    {
        const double hz = harmonic[(std::size_t) i] * mainsHz;
        w[(std::size_t) i] = twoPi * hz / fs;
        const double turns = std::fmod ((double) (std::int64_t) (start - origin) * hz / fs, 1.0);
        first[(std::size_t) i] = phase[(std::size_t) i] + twoPi * turns;
        sc[(std::size_t) i] = std::cos (w[(std::size_t) i]);
        ss[(std::size_t) i] = std::sin (w[(std::size_t) i]);
    }
    if (lines <= 0 || n <= 0)
        return;
#if defined(__x86_64__)
    if (path == dsp::SimdPath::avx512)
    {
        if (dsp::simdPath() == dsp::SimdPath::avx512)
            subtractWidest (x, n, lines, first.data(), w.data(), amplitude.data(), sc.data(), ss.data());
        else
            subtractWidestHere (x, n, lines, first.data(), w.data(), amplitude.data(), sc.data(), ss.data());
        return;
    }
    if (path == dsp::SimdPath::avx2)
    {
        subtractWide (x, n, lines, first.data(), w.data(), amplitude.data(), sc.data(), ss.data());
        return;
    }
#endif
    (void) path;
    subtractPortable (x, n, lines, first.data(), w.data(), amplitude.data(), sc.data(), ss.data());
}
} // namespace veldra
