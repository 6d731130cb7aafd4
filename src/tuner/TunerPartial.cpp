#include "tuner/TunerPartial.h"
#include "tuner/TunerReserve.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <immintrin.h>

namespace veldra
{
namespace
{
    constexpr double twoPi = 6.283185307179586476925286766559;

    // The vertex of the parabola through the log powers a, p, c at middle − h, middle, middle + h,
    // no further than h from the middle; the middle itself where they do not bend down.
    double logVertex (double middle, double h, double a, double p, double c)
    {
        const double la = std::log (a + 1e-300), lb = std::log (p + 1e-300), lc = std::log (c + 1e-300);
        const double den = la - 2.0 * lb + lc;
        return den < 0.0 ? middle + h * std::clamp (0.5 * (la - lc) / den, -1.0, 1.0) : middle;
    }

    // The Hann window of a stretch of `length` samples, into w[0 … length). The cosine of
    // sample j = 64q + u is that of 64q turned by u (cos a cos b − sin a sin b): a sine and
    // cosine per 64 samples and of the 64 offsets instead of a cosine a sample, as accurate
    // (within a few units in the last place of 1, as the argument's own rounding leaves it).
    // Each sample takes the same operations on every path.
    void hannInto (double* w, int length) noexcept
    {
        constexpr int run = 64;
        std::array<double, run> c, s;
        for (int u = 0; u < run && u < length; ++u)
        {
            c[(std::size_t) u] = std::cos (twoPi * u / length);
            s[(std::size_t) u] = std::sin (twoPi * u / length);
        }
        for (int q = 0; q < length; q += run)
        {
            const double a = twoPi * q / length, ca = std::cos (a), sa = std::sin (a);
            const int end = std::min (run, length - q);
            for (int u = 0; u < end; ++u)
                w[q + u] = 0.5 - 0.5 * (ca * c[(std::size_t) u] - sa * s[(std::size_t) u]);
        }
    }

    // A block's sums against e^(−iω(j − c)) and its first two moments about the block's centre
    // c: the real and imaginary parts of each, in that order.
    struct BlockCoefficients
    {
        alignas (64) std::array<std::array<double, TunerPartial::momentBlock>, 6> c {};
    };

    // One block's six sums and its energy Σ v², into column 0 of `sums` (rows 0 … 5 the sums,
    // row 6 the energy); each a sum over the block's samples in order.
    void blockSums (const double* window, const float* x, const BlockCoefficients& k, double (&sums)[7][4]) noexcept
    {
        constexpr int B = TunerPartial::momentBlock;
        alignas (64) std::array<double, B> v {};
        for (int u = 0; u < B; ++u)
            v[(std::size_t) u] = window[u] * (double) x[u];
        double r0 = 0, i0 = 0, r1 = 0, i1 = 0, r2 = 0, i2 = 0, e = 0;
        for (int u = 0; u < B; ++u)
        {
            const double vu = v[(std::size_t) u];
            e += vu * vu;
            r0 += vu * k.c[0][(std::size_t) u];
            i0 += vu * k.c[1][(std::size_t) u];
            r1 += vu * k.c[2][(std::size_t) u];
            i1 += vu * k.c[3][(std::size_t) u];
            r2 += vu * k.c[4][(std::size_t) u];
            i2 += vu * k.c[5][(std::size_t) u];
        }
        sums[0][0] = r0;
        sums[1][0] = i0;
        sums[2][0] = r1;
        sums[3][0] = i1;
        sums[4][0] = r2;
        sums[5][0] = i2;
        sums[6][0] = e;
    }

    // Four consecutive blocks' sums, block j in lane j of one AVX register per sum: each lane
    // adds its block's samples in the order blockSums does, with no fused multiply-add (the
    // target has none), so its bits are blockSums's.
    __attribute__ ((target ("avx2"))) void fourBlockSumsAvx2 (const double* window, const float* x, const BlockCoefficients& k,
                                                               double (&sums)[7][4]) noexcept
    {
        constexpr int B = TunerPartial::momentBlock;
        // v[u] holds sample u of each of the four blocks: the blocks' windowed samples, four
        // at a time, transposed in 4 × 4 tiles.
        __m256d v[B];
        for (int q = 0; q < B; q += 4)
        {
            __m256d row[4];
            for (int j = 0; j < 4; ++j)
                row[j] = _mm256_mul_pd (_mm256_loadu_pd (window + j * B + q), _mm256_cvtps_pd (_mm_loadu_ps (x + j * B + q)));
            const __m256d lo01 = _mm256_unpacklo_pd (row[0], row[1]), hi01 = _mm256_unpackhi_pd (row[0], row[1]);
            const __m256d lo23 = _mm256_unpacklo_pd (row[2], row[3]), hi23 = _mm256_unpackhi_pd (row[2], row[3]);
            v[q] = _mm256_permute2f128_pd (lo01, lo23, 0x20);
            v[q + 1] = _mm256_permute2f128_pd (hi01, hi23, 0x20);
            v[q + 2] = _mm256_permute2f128_pd (lo01, lo23, 0x31);
            v[q + 3] = _mm256_permute2f128_pd (hi01, hi23, 0x31);
        }
        __m256d acc[7];
        for (auto& a : acc)
            a = _mm256_setzero_pd();
        for (int u = 0; u < B; ++u)
        {
            acc[6] = _mm256_add_pd (acc[6], _mm256_mul_pd (v[u], v[u]));
            for (int r = 0; r < 6; ++r)
                acc[r] = _mm256_add_pd (acc[r], _mm256_mul_pd (v[u], _mm256_set1_pd (k.c[(std::size_t) r][(std::size_t) u])));
        }
        for (int r = 0; r < 7; ++r)
            _mm256_store_pd (sums[r], acc[r]);
    }
}

void TunerWindows::prepare (int longest)
{
    for (auto& w : window)
        reserveTouched (w, (std::size_t) longest);
}

const double* TunerWindows::of (int length)
{
    ++asked;
    std::size_t oldest = 0;
    for (std::size_t i = 0; i < window.size(); ++i)
    {
        if ((int) window[i].size() == length)
        {
            used[i] = asked;
            return window[i].data();
        }
        if (used[i] < used[oldest])
            oldest = i;
    }
    auto& w = window[oldest];
    used[oldest] = asked;
    w.resize ((std::size_t) length);
    hannInto (w.data(), length);
    return w.data();
}

void TunerPartial::prepare (int longest)
{
    reserveTouched (window, (std::size_t) longest);
    moments.reserve ((std::size_t) (longest / momentBlock + 1));
}

void TunerPartial::load (const float* x, int length, double hz, double rate, dsp::SimdPath path)
{
    // A shared window is read where it is kept (only load reads a window); a window of the
    // partial's own is made for each new length.
    const double* win = nullptr;
    if (shared != nullptr)
        win = shared->of (length);
    else
    {
        if ((int) window.size() != length)
        {
            window.resize ((std::size_t) length);
            hannInto (window.data(), length);
        }
        win = window.data();
    }
    m = length;
    fs = rate;
    guessHz = hz;
    energy = 0.0;
    const double w = twoPi * hz / fs;
    const int count = (m + momentBlock - 1) / momentBlock;
    moments.resize ((std::size_t) count);
    // A whole block's sums are three short dot products of its windowed samples with
    // e^(−iω(j − c)) and its first two moments about the block's centre c (the same for every
    // block), turned by e^(−iωc): no chain of rotations from sample to sample, so the products
    // run on whole vector registers. The centre's phasor steps 16 samples a block and is
    // re-derived every 64 blocks.
    constexpr int B = momentBlock;
    BlockCoefficients k;
    for (int u = 0; u < B; ++u)
    {
        const double d = u - 0.5 * (B - 1);
        k.c[0][(std::size_t) u] = std::cos (w * d);
        k.c[1][(std::size_t) u] = -std::sin (w * d);
        k.c[2][(std::size_t) u] = d * k.c[0][(std::size_t) u];
        k.c[3][(std::size_t) u] = d * k.c[1][(std::size_t) u];
        k.c[4][(std::size_t) u] = d * k.c[2][(std::size_t) u];
        k.c[5][(std::size_t) u] = d * k.c[3][(std::size_t) u];
    }
    const int whole = m / B;
    wholeBlocks = whole;
    const double stepC = std::cos (w * B), stepS = -std::sin (w * B);
    double pc = 1.0, ps = 0.0;
    const bool wide = path != dsp::SimdPath::portable;
    // The blocks' sums, four blocks at a time on the vector path; then, block by block in
    // order, the energy and each block's turn by its centre's phasor.
    alignas (32) double sums[7][4] {};
    for (int b = 0; b < whole;)
    {
        const int n = wide && b + 4 <= whole ? 4 : 1;
        if (n == 4)
            fourBlockSumsAvx2 (win + b * B, x + b * B, k, sums);
        else
            blockSums (win + b * B, x + b * B, k, sums);
        for (int j = 0; j < n; ++j, ++b)
        {
            const double centre = b * B + 0.5 * (B - 1);
            if ((b & 63) == 0)
            {
                pc = std::cos (w * centre);
                ps = -std::sin (w * centre);
            }
            energy += sums[6][j];
            auto turn = [pc, ps] (double re, double im) { return std::complex<double> { re * pc - im * ps, re * ps + im * pc }; };
            moments.set ((std::size_t) b, centre, turn (sums[0][j], sums[1][j]), turn (sums[2][j], sums[3][j]), turn (sums[4][j], sums[5][j]));
            const double t = pc * stepC - ps * stepS;
            ps = pc * stepS + ps * stepC;
            pc = t;
        }
    }
    // A last, shorter block about its own centre, sample by sample.
    if (whole < count)
    {
        const int first = whole * B, last = m;
        const double centre = 0.5 * (first + last - 1);
        double r0 = 0, i0 = 0, r1 = 0, i1 = 0, r2 = 0, i2 = 0;
        for (int j = first; j < last; ++j)
        {
            const double v = win[j] * (double) x[j];
            energy += v * v;
            const double u = j - centre;
            const double tc = std::cos (w * j), ts = -std::sin (w * j);
            const double zr = v * tc, zi = v * ts;
            r0 += zr;
            i0 += zi;
            r1 += u * zr;
            i1 += u * zi;
            r2 += u * u * zr;
            i2 += u * u * zi;
        }
        moments.set ((std::size_t) whole, centre, { r0, i0 }, { r1, i1 }, { r2, i2 });
    }
}

void TunerPartial::Moments::reserve (std::size_t n)
{
    for (auto* v : { &centre, &s0r, &s0i, &s1r, &s1i, &s2r, &s2i })
        reserveTouched (*v, n);
}

void TunerPartial::Moments::resize (std::size_t n)
{
    for (auto* v : { &centre, &s0r, &s0i, &s1r, &s1i, &s2r, &s2i })
        v->resize (n);
}

void TunerPartial::Moments::set (std::size_t b, double c, std::complex<double> s0, std::complex<double> s1, std::complex<double> s2) noexcept
{
    centre[b] = c;
    s0r[b] = s0.real();
    s0i[b] = s0.imag();
    s1r[b] = s1.real();
    s1i[b] = s1.imag();
    s2r[b] = s2.real();
    s2i[b] = s2.imag();
}

namespace
{
    // The sum over whole blocks [b, end) in steps of four, lane k taking block b + k with the
    // phasor pc[k] + i ps[k], which turns by `four` a step: (s0 − iΔ s1 − Δ²/2 s2) turned by
    // the phasor, added to re[k] + i im[k]. Returns the first block not taken (fewer than four
    // remain from it); pc and ps are left at that block's lanes.
    struct LaneSums
    {
        const double *s0r, *s0i, *s1r, *s1i, *s2r, *s2i;
        double delta, h, fourRe, fourIm;
    };

    int fourBlocksPortable (const LaneSums& l, int b, int end, double (&pc)[4], double (&ps)[4], double (&re)[4], double (&im)[4]) noexcept
    {
        for (; b + 4 <= end; b += 4)
            for (int k = 0; k < 4; ++k)
            {
                const int j = b + k;
                const double ar = l.s0r[j] + l.delta * l.s1i[j] - l.h * l.s2r[j];
                const double ai = l.s0i[j] - l.delta * l.s1r[j] - l.h * l.s2i[j];
                re[k] += ar * pc[k] - ai * ps[k];
                im[k] += ar * ps[k] + ai * pc[k];
                const double t = pc[k] * l.fourRe - ps[k] * l.fourIm;
                ps[k] = pc[k] * l.fourIm + ps[k] * l.fourRe;
                pc[k] = t;
            }
        return b;
    }

    // The same four lanes in one AVX register each: every lane's operations in the portable
    // order, with no fused multiply-add (the target has none), so its bits are the portable
    // path's.
    __attribute__ ((target ("avx2"))) int fourBlocksAvx2 (const LaneSums& l, int b, int end, double (&pc)[4], double (&ps)[4], double (&re)[4],
                                                          double (&im)[4]) noexcept
    {
        __m256d c = _mm256_loadu_pd (pc), s = _mm256_loadu_pd (ps), r = _mm256_loadu_pd (re), i = _mm256_loadu_pd (im);
        const __m256d delta = _mm256_set1_pd (l.delta), h = _mm256_set1_pd (l.h);
        const __m256d fr = _mm256_set1_pd (l.fourRe), fi = _mm256_set1_pd (l.fourIm);
        for (; b + 4 <= end; b += 4)
        {
            const __m256d ar = _mm256_sub_pd (_mm256_add_pd (_mm256_loadu_pd (l.s0r + b), _mm256_mul_pd (delta, _mm256_loadu_pd (l.s1i + b))),
                                              _mm256_mul_pd (h, _mm256_loadu_pd (l.s2r + b)));
            const __m256d ai = _mm256_sub_pd (_mm256_sub_pd (_mm256_loadu_pd (l.s0i + b), _mm256_mul_pd (delta, _mm256_loadu_pd (l.s1r + b))),
                                              _mm256_mul_pd (h, _mm256_loadu_pd (l.s2i + b)));
            r = _mm256_add_pd (r, _mm256_sub_pd (_mm256_mul_pd (ar, c), _mm256_mul_pd (ai, s)));
            i = _mm256_add_pd (i, _mm256_add_pd (_mm256_mul_pd (ar, s), _mm256_mul_pd (ai, c)));
            const __m256d t = _mm256_sub_pd (_mm256_mul_pd (c, fr), _mm256_mul_pd (s, fi));
            s = _mm256_add_pd (_mm256_mul_pd (c, fi), _mm256_mul_pd (s, fr));
            c = t;
        }
        _mm256_storeu_pd (pc, c);
        _mm256_storeu_pd (ps, s);
        _mm256_storeu_pd (re, r);
        _mm256_storeu_pd (im, i);
        return b;
    }
}

std::complex<double> TunerPartial::value (double f) const { return value (f, dsp::simdPath()); }

std::complex<double> TunerPartial::value (double f, dsp::SimdPath path) const
{
    // Over each block of 16 samples e^(−iΔ(j − c)) is 1 − iΔu − Δ²u²/2 to within (8Δ)³/6,
    // under 1e-7 for Δ up to a bin of the shortest stretch. Whole blocks' centres stand 16
    // apart: four phasors, each for every fourth block, turn by four blocks' step at a time
    // (four chains of products side by side instead of one), re-derived every 64 blocks; the
    // last block, which may be shorter, has its own centre.
    const double delta = twoPi * (f - guessHz) / fs;
    const double h = 0.5 * delta * delta;
    const int count = (int) moments.size();
    const int whole = wholeBlocks;
    auto term = [&] (int j, double pc, double ps, double& re, double& im) {
        // (s0 − iΔ s1 − Δ²/2 s2) turned by the phasor.
        const double ar = moments.s0r[(std::size_t) j] + delta * moments.s1i[(std::size_t) j] - h * moments.s2r[(std::size_t) j];
        const double ai = moments.s0i[(std::size_t) j] - delta * moments.s1r[(std::size_t) j] - h * moments.s2i[(std::size_t) j];
        re += ar * pc - ai * ps;
        im += ar * ps + ai * pc;
    };
    double re[4] {}, im[4] {};
    const std::complex<double> one = std::polar (1.0, -delta * momentBlock);
    const std::complex<double> lane[4] { 1.0, one, one * one, one * one * one };
    const std::complex<double> four = lane[2] * lane[2];
    const LaneSums sums { moments.s0r.data(), moments.s0i.data(), moments.s1r.data(), moments.s1i.data(), moments.s2r.data(), moments.s2i.data(),
                          delta, h, four.real(), four.imag() };
    const bool wide = path != dsp::SimdPath::portable;
    for (int g = 0; g < whole; g += 64)
    {
        const std::complex<double> start = std::polar (1.0, -delta * moments.centre[(std::size_t) g]);
        double pc[4], ps[4];
        for (int k = 0; k < 4; ++k)
        {
            const auto p = start * lane[k];
            pc[k] = p.real();
            ps[k] = p.imag();
        }
        const int end = std::min (whole, g + 64);
        int b = wide ? fourBlocksAvx2 (sums, g, end, pc, ps, re, im) : fourBlocksPortable (sums, g, end, pc, ps, re, im);
        for (int k = 0; b < end; ++b, ++k)
            term (b, pc[k], ps[k], re[k], im[k]);
    }
    if (whole < count)
    {
        const double centre = moments.centre[(std::size_t) count - 1];
        term (count - 1, std::cos (delta * centre), -std::sin (delta * centre), re[0], im[0]);
    }
    return { (re[0] + re[1]) + (re[2] + re[3]), (im[0] + im[1]) + (im[2] + im[3]) };
}

std::complex<double> TunerPartial::kernel (double d, double decay) const
{
    // The Hann window is ½ − ¼ e^(2πin/m) − ¼ e^(−2πin/m), so the sum is three geometric
    // series Σ zⁿ = (1 − zᵐ) / (1 − z), z = e^(−decay) e^(iφ).
    const double fall = decay == 0.0 ? 1.0 : std::exp (-decay), fallAll = decay == 0.0 ? 1.0 : std::exp (-decay * m);
    auto series = [this, fall, fallAll] (double phi) -> std::complex<double> {
        const std::complex<double> step = std::polar (fall, phi);
        const std::complex<double> den = 1.0 - step;
        if (std::abs (den) < 1e-12)
            return (double) m;
        return (1.0 - std::polar (fallAll, phi * m)) / den;
    };
    const double theta = twoPi * d / fs, turn = twoPi / m;
    return 0.5 * series (theta) - 0.25 * series (theta + turn) - 0.25 * series (theta - turn);
}

int TunerPartial::fitLines (double hz, const double* lineHz, const double* lineDecay, int count, Fitted& fitted) const
{
    // The lines far enough from the partial to be parted from it, in order.
    int n = 0;
    for (int i = 0; i < count && n < maxLines; ++i)
        if (std::abs (lineHz[i] - hz) >= 0.6 * bin())
            fitted.line[(std::size_t) n++] = i;
    if (n == 0)
        return 0;
    // value(ν_r) = Σ_c A_c kernel(f_c − ν_r) at the partial and each line: a small complex
    // system, solved by elimination with partial pivoting; the partial is unknown 0.
    constexpr int size = maxLines + 1;
    std::complex<double> a[size][size + 1];
    auto freq = [&] (int i) { return i == 0 ? hz : lineHz[fitted.line[(std::size_t) i - 1]]; };
    auto decay = [&] (int i) { return i == 0 || lineDecay == nullptr ? 0.0 : lineDecay[fitted.line[(std::size_t) i - 1]]; };
    const int k = n + 1;
    for (int r = 0; r < k; ++r)
    {
        for (int c = 0; c < k; ++c)
            a[r][c] = kernel (freq (c) - freq (r), decay (c));
        a[r][k] = value (freq (r));
    }
    for (int c = 0; c < k; ++c)
    {
        int pivot = c;
        for (int r = c + 1; r < k; ++r)
            if (std::abs (a[r][c]) > std::abs (a[pivot][c]))
                pivot = r;
        if (std::abs (a[pivot][c]) < 1e-9 * m)
            return 0;
        if (pivot != c)
            for (int j = 0; j <= k; ++j)
                std::swap (a[c][j], a[pivot][j]);
        for (int r = c + 1; r < k; ++r)
        {
            const auto f = a[r][c] / a[c][c];
            for (int j = c; j <= k; ++j)
                a[r][j] -= f * a[c][j];
        }
    }
    for (int r = k - 1; r >= 0; --r)
    {
        auto v = a[r][k];
        for (int j = r + 1; j < k; ++j)
            v -= a[r][j] * fitted.amplitude[(std::size_t) j];
        fitted.amplitude[(std::size_t) r] = v / a[r][r];
    }
    return n;
}

std::complex<double> TunerPartial::amplitudeBeside (double hz, const double* lineHz, int count, std::complex<double>* lineAmplitude,
                                                    const double* lineDecay) const
{
    Fitted fitted;
    const int n = fitLines (hz, lineHz, lineDecay, count, fitted);
    if (lineAmplitude != nullptr)
    {
        std::fill (lineAmplitude, lineAmplitude + count, std::complex<double> {});
        for (int j = 0; j < n; ++j)
            lineAmplitude[fitted.line[(std::size_t) j]] = fitted.amplitude[(std::size_t) j + 1];
    }
    if (n == 0)
        return value (hz) / kernel (0.0);
    return fitted.amplitude[0];
}

int TunerPartial::linesBeside (double hz, double power, double* lineHz, int count) const
{
    // The spectrum on a grid of half bins out to 8 bins either side (a line's main lobe
    // spans eight of its points; a line that stops inside the stretch spreads far past its
    // main lobe, and one 6.6 bins away still pulls the partial by two cents, so it must be
    // found to be fitted out and its loss checked); a local maximum of the grid 2 bins or more from the partial
    // (outside its main lobe, where its own sidelobes lie 31 dB and more under it while it
    // rings through the stretch) and within 20 dB of it, as wide as a line, is a line, its
    // frequency the vertex of two rounds of parabolas through the log powers.
    constexpr int reach = 16;
    std::array<double, 2 * reach + 1> grid {};
    const double b = bin(), step = 0.5 * b;
    for (int k = -reach; k <= reach; ++k)
        grid[(std::size_t) (k + reach)] = std::abs (k) >= 3 ? this->power (hz + k * step) : 0.0;
    auto vertex = [this] (double middle, double h) { return logVertex (middle, h, this->power (middle - h), this->power (middle), this->power (middle + h)); };
    std::array<double, reach> found {}, strength {};
    int n = 0;
    for (int k = -reach + 1; k < reach; ++k)
    {
        const double p = grid[(std::size_t) (k + reach)];
        if (std::abs (k) < 4 || p < 0.01 * power || p <= grid[(std::size_t) (k + reach - 1)] || p < grid[(std::size_t) (k + reach + 1)])
            continue;
        // A line's main lobe is four bins wide; a sidelobe (of the partial, when its envelope
        // starts or stops inside the stretch) one, falling to its nulls half a bin either side.
        const double f = vertex (vertex (hz + k * step, step), 0.05 * b);
        if (std::abs (f - hz) < 2.0 * b || n == reach || std::min (this->power (f - 0.5 * b), this->power (f + 0.5 * b)) < 0.25 * this->power (f))
            continue;
        found[(std::size_t) n] = f;
        strength[(std::size_t) n++] = p;
    }
    // The strongest first, none within 0.6 bin of a line already there.
    while (count < maxLines)
    {
        int best = -1;
        for (int i = 0; i < n; ++i)
            if (strength[(std::size_t) i] > 0.0 && (best < 0 || strength[(std::size_t) i] > strength[(std::size_t) best]))
                best = i;
        if (best < 0)
            break;
        strength[(std::size_t) best] = 0.0;
        bool near = false;
        for (int i = 0; i < count; ++i)
            near |= std::abs (lineHz[i] - found[(std::size_t) best]) < 0.6 * b;
        if (! near)
            lineHz[count++] = found[(std::size_t) best];
    }
    return count;
}

std::optional<TunerPartial::Peak> TunerPartial::peak() const
{
    return peakOf (guessHz, [this] (double f) { return power (f); });
}

std::optional<TunerPartial::Peak> TunerPartial::peakBeside (const double* lineHz, int count, const double* lineDecay) const
{
    const auto plain = peak();
    auto found = plain;
    Fitted fitted;
    // The plain peak is pulled towards the lines; it starts the rounds, or the guess when the
    // lines pull the plain spectrum's top out of reach.
    double hz = found ? found->hz : guessHz;
    for (int round = 0; round < 3; ++round)
    {
        const int n = fitLines (hz, lineHz, lineDecay, count, fitted);
        if (n == 0)
            return plain;
        const auto without = [&] (double f) {
            auto v = value (f);
            for (int i = 0; i < n; ++i)
            {
                const int line = fitted.line[(std::size_t) i];
                v -= fitted.amplitude[(std::size_t) i + 1] * kernel (lineHz[line] - f, lineDecay != nullptr ? lineDecay[line] : 0.0);
            }
            return std::norm (v);
        };
        found = peakOf (guessHz, without);
        if (! found)
            return {};
        hz = found->hz;
    }
    return found;
}

template <typename Power>
std::optional<TunerPartial::Peak> TunerPartial::peakOf (double centre, Power&& powerAt) const
{
    if (m == 0)
        return {};
    const double b = bin();
    // The largest of five points across the bin either side, then rounds of a parabola through
    // the log powers at ever closer points: the main lobe's log power is a parabola near its
    // top, so the last round, a hundredth of a bin wide, leaves no bias.
    std::array<double, 5> grid {};
    int best = 0;
    for (int i = 0; i < 5; ++i)
        if ((grid[(std::size_t) i] = powerAt (centre + (i - 2) * 0.25 * b)) > grid[(std::size_t) best])
            best = i;
    if (best == 0 || best == 4)
        return {};
    double h = 0.25 * b;
    double found = logVertex (centre + (best - 2) * h, h, grid[(std::size_t) best - 1], grid[(std::size_t) best], grid[(std::size_t) best + 1]);
    for (double step : { 0.05, 0.01 })
    {
        h = step * b;
        found = logVertex (found, h, powerAt (found - h), powerAt (found), powerAt (found + h));
    }
    if (std::abs (found - guessHz) > 0.45 * b)
        return {};
    Peak p;
    p.hz = found;
    p.power = powerAt (found);
    p.flank = std::min (powerAt (found - 0.5 * b), powerAt (found + 0.5 * b));
    return p;
}
} // namespace veldra
