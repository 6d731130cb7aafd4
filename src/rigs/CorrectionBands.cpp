/*
 * Turns tone sections and their knob positions into corrections for one side. sideBands makes
 * biquads from sections that carry bands, and sideCurve adds up the dB curves of the remaining
 * ones on a shared frequency grid; minimumPhaseFir turns a dB curve into a 1024-tap filter. A
 * section that holds just frequencies makes no correction itself: followedFrequency reads it to
 * steer bands in other sections. Section curves and the dry-path curve go through trustedCurve
 * before holdOutside, which flattens their outer ends.
 */
#include "rigs/CorrectionBands.h"

#include "dsp/core/RealFftEngine.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrune::rigplayer
{
using namespace veldra::device;

namespace
{
    constexpr int firSize = 8192;
    constexpr int firTaps = 1024;
    constexpr int fadeStart = 768;

    // Level on a logarithmic frequency axis, held flat outside the grid.
    double levelAt (double f, const std::vector<double>& grid, const std::vector<double>& curve)
    {
        // The end tests also catch f = 0, the DC bin, which has no logarithm, and leave f strictly
        // inside the grid so that i + 1 exists below.
        if (f <= grid.front())
            return curve.front();
        if (f >= grid.back())
            return curve.back();
        const auto hi = std::upper_bound (grid.begin(), grid.end(), f);
        const auto i = (std::size_t) (hi - grid.begin()) - 1;
        const double f0 = grid[i], f1 = grid[i + 1];
        if (! (f1 > f0) || ! (f0 > 0.0))
            return curve[i];
        return curve[i] + (curve[i + 1] - curve[i]) * std::log (f / f0) / std::log (f1 / f0);
    }

    bool isBandSection (const ToneSection& s) noexcept { return ! s.bands.empty(); }

    struct Followed
    {
        double hz = 0.0, q = 0.0;
    };

    // Gives the frequency and q that a band takes over from the section called name. That section
    // must have positions, no bands of its own and a frequency in its first position; otherwise
    // nothing comes back and the band uses its own values.
    std::optional<Followed> followedFrequency (const std::vector<ToneSection>& sections, const Settings& positions,
                                               const std::string& name)
    {
        const auto it = std::find_if (sections.begin(), sections.end(), [&] (const ToneSection& s) {
            return s.name == name && ! s.positions.empty() && s.bands.empty() && s.positions.front().hz > 0.0;
        });
        if (it == sections.end())
            return std::nullopt;
        const ToneSection& s = *it;
        std::string text;
        if (const auto p = positions.find (name); p != positions.end())
            text = p->second;
        else
            text = ! s.defaultValue.empty() ? s.defaultValue : s.reference;
        // An exact text match wins, so positions named by words work too; a match without a
        // frequency goes on to the interpolation.
        for (const auto& p : s.positions)
            if (p.value == text)
            {
                if (p.hz > 0.0)
                    return Followed { p.hz, p.q };
                break;
            }
        double t = 0.0;
        if (! positionOfKey (s, text, t))
            return std::nullopt;
        std::vector<const TonePosition*> sorted;
        for (const auto& p : s.positions)
            sorted.push_back (&p);
        std::stable_sort (sorted.begin(), sorted.end(), [] (auto* a, auto* b) { return a->norm < b->norm; });
        const TonePosition *p0 = sorted.front(), *p1 = sorted.front();
        if (t >= sorted.back()->norm)
            p0 = p1 = sorted.back();
        else if (t > sorted.front()->norm)
            for (std::size_t i = 1; i < sorted.size(); ++i)
                if (t < sorted[i]->norm)
                {
                    p0 = sorted[i - 1];
                    p1 = sorted[i];
                    break;
                }
        if (! (p0->hz > 0.0) || ! (p1->hz > 0.0))
            return std::nullopt;
        if (p0 == p1 || ! (p1->norm > p0->norm))
            return Followed { p0->hz, p0->q };
        const double u = (t - p0->norm) / (p1->norm - p0->norm);
        // Frequency moves by ratio and q linearly: halfway between 200 Hz with q 1 and 800 Hz with
        // q 2 lies 400 Hz with q 1.5.
        return Followed { p0->hz * std::pow (p1->hz / p0->hz, u), p0->q + (p1->q - p0->q) * u };
    }

    // The signed travel of a band section's knob from its reference: -1 (low end) .. 1 (high end).
    double travelOf (const ToneSection& s, double t)
    {
        const std::int64_t r = numericKey (s.reference);
        double e = 0.0;
        if (r >= 0 && r <= s.sweep && s.sweep > 0)
        {
            // Each side of the reference is scaled by its own length. With g = 0.3, t = 0.15 gives
            // -0.5 and t = 0.65 gives 0.5. A reference outside the sweep leaves e at 0, so that
            // section's bands get no gain.
            const double c = std::clamp (t, 0.0, 1.0), g = (double) r / s.sweep;
            if (std::abs (c - g) >= 1e-12)
            {
                if (c < g && g > 0.0)
                    e = (c - g) / g;
                else if (c > g && g < 1.0)
                    e = (c - g) / (1.0 - g);
            }
        }
        return std::clamp (e, -1.0, 1.0);
    }
} // namespace

// 0 stands for pre and 1 for post; -1 equals neither, so a section placed elsewhere is skipped
// when side 0 or 1 is asked for.
int sideOf (const ToneSection& s) noexcept
{
    return s.placement == "pre" ? 0 : s.placement == "post" ? 1 : -1;
}

bool hasPositionBands (const ToneSection& s) noexcept
{
    return s.bands.empty() && std::any_of (s.positions.begin(), s.positions.end(), [] (const TonePosition& p) { return ! p.bands.empty(); });
}

bool isFrequencySection (const ToneSection& s) noexcept
{
    return s.bands.empty() && ! s.positions.empty() && ! hasPositionBands (s) && s.positions.front().hz > 0.0;
}

// Builds one second-order section, normalised by a0; a type other than the shelves and tilt
// becomes a peak. At 0 dB, A is 1 and numerator equals denominator, so the band passes the signal
// unchanged.
Biquad bandBiquad (std::int32_t type, double hz, double q, double gainDb, double pivot, double rate) noexcept
{
    const double fs = rate > 0.0 ? rate : 48000.0;
    const double f = hz < 10.0 ? 10.0 : std::min (hz, 0.49 * fs);
    const double w0 = 2.0 * std::numbers::pi * f / fs;
    const double A = std::pow (10.0, gainDb / 40.0);
    const double sn = std::sin (w0), cs = std::cos (w0);
    // q is held between 0.05 and 20: sn / 0.1 is the same formula at q = 0.05, and it keeps a q of
    // 0 from dividing by zero.
    const double alpha = q < 0.05 ? sn / 0.1 : sn / (2.0 * std::min (q, 20.0));
    const double sq = 2.0 * std::sqrt (A) * alpha;
    double b0, b1, b2, a0, a1, a2;
    if (type == lowShelf)
    {
        b0 = A * ((A + 1) - (A - 1) * cs + sq);
        b1 = 2 * A * ((A - 1) - (A + 1) * cs);
        b2 = A * ((A + 1) - (A - 1) * cs - sq);
        a0 = (A + 1) + (A - 1) * cs + sq;
        a1 = -2 * ((A - 1) + (A + 1) * cs);
        a2 = (A + 1) + (A - 1) * cs - sq;
    }
    else if (type == highShelf || type == tilt)
    {
        b0 = A * ((A + 1) + (A - 1) * cs + sq);
        b1 = -2 * A * ((A - 1) + (A + 1) * cs);
        b2 = A * ((A + 1) + (A - 1) * cs - sq);
        a0 = (A + 1) - (A - 1) * cs + sq;
        a1 = 2 * ((A - 1) - (A + 1) * cs);
        a2 = (A + 1) - (A - 1) * cs - sq;
    }
    else
    {
        b0 = 1 + alpha * A;
        b1 = -2 * cs;
        b2 = 1 - alpha * A;
        a0 = 1 + alpha / A;
        a1 = -2 * cs;
        a2 = 1 - alpha / A;
    }
    Biquad out { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
    if (type == tilt)
    {
        // The shelf's gain split around the pivot: the low end drops by g × pivot.
        const double k = std::pow (10.0, -gainDb * std::clamp (pivot, 0.0, 1.0) / 20.0);
        // A tilt of 6 dB with pivot 0.5 is scaled by -3 dB, which leaves -3 dB at the low end and
        // +3 dB at the high end. Scaling the numerator alone changes the level, not the poles.
        out.b0 *= k;
        out.b1 *= k;
        out.b2 *= k;
    }
    return out;
}

std::vector<double> makeCurveGrid()
{
    std::vector<double> g (121);
    for (int i = 0; i < 120; ++i)
        g[(size_t) i] = 20.0 * std::pow (1000.0, i / 120.0);
    g[120] = 20000.0;
    return g;
}

std::vector<double> sectionGrid (const AnalysisGrid& grid)
{
    // A single point is raised to two, since the spacing divides by n - 1. The limits must be
    // above zero; 20 to 20000 Hz in 4 points gives 20, 200, 2000 and 20000.
    if (grid.points < 1)
        return {};
    const int n = std::max (2, (int) grid.points);
    std::vector<double> g ((size_t) n);
    for (int i = 0; i < n; ++i)
        g[(size_t) i] = grid.fLo * std::pow (grid.fHi / grid.fLo, (double) i / (n - 1));
    return g;
}

// Replaces levels outside low to high by the nearest level inside. On a grid of 20, 40 and 80 Hz
// with low at 50, the first two take the 80 Hz level. Contradictory limits give 0 dB throughout,
// and a curve that doesn't fit its grid comes back unchanged.
std::vector<double> holdOutside (std::vector<double> curve, const std::vector<double>& grid, double low, double high)
{
    if (curve.size() != grid.size() || curve.empty())
        return curve;
    if (low > 0.0 && high > 0.0 && low >= high)
        return std::vector<double> (curve.size(), 0.0);
    const auto first = std::find_if (grid.begin(), grid.end(), [&] (double f) { return f >= low; });
    if (first != grid.end())
    {
        const auto i = (std::size_t) (first - grid.begin());
        for (std::size_t j = 0; j < i; ++j)
            curve[j] = curve[i];
    }
    std::ptrdiff_t last = -1;
    for (std::size_t j = 0; j < grid.size(); ++j)
        if (grid[j] <= high)
            last = (std::ptrdiff_t) j;
    if (last >= 0)
        for (std::size_t j = (std::size_t) last + 1; j < curve.size(); ++j)
            curve[j] = curve[(std::size_t) last];
    return curve;
}

// Holds levels by index: with loIndex 2 and hiIndex 5 on 8 points, points 0 and 1 take the level
// of point 2, and points 6 and 7 that of point 5. The frequencies serve just to tell whether a
// range is given and consistent.
std::vector<double> trustedCurve (std::vector<double> curve, const TrustedRange& tr)
{
    const bool bounded = tr.loIndex != 0 || tr.hiIndex != 0 || tr.loHz > 0.0 || tr.hiHz > 0.0;
    if (tr.levels <= 1 || ! bounded || curve.empty())
        return curve;
    if (tr.hiIndex < tr.loIndex || (tr.hiHz > 0.0 && tr.loHz >= tr.hiHz))
        return std::vector<double> (curve.size(), 0.0);
    const int n = (int) curve.size();
    const auto lo = (std::size_t) std::clamp (tr.loIndex, 0, n - 1);
    const auto hi = (std::size_t) std::clamp (tr.hiIndex, 0, n - 1);
    for (std::size_t j = 0; j < lo; ++j)
        curve[j] = curve[lo];
    for (std::size_t j = hi + 1; j < curve.size(); ++j)
        curve[j] = curve[hi];
    return curve;
}

std::vector<float> minimumPhaseFir (const std::vector<double>& curve, const std::vector<double>& grid, double rate)
{
    if (curve.size() < 2 || curve.size() != grid.size() || ! (rate > 0.0))
        return {};
    double largest = 0.0;
    for (const double v : curve)
        largest = std::max (largest, std::abs (v));
    // A curve that stays within 0.05 dB of zero needs no filter, so the result is empty, as it is
    // for unusable input.
    if (! (largest >= 0.05))
        return {};

    // One engine per thread: planning is done once, and an engine is never shared.
    thread_local veldra::dsp::RealFftEngine fft;
    if (fft.size() != firSize && ! fft.setup (firSize))
        return {};
    // The engine's spectrum layout: bins in groups of eight, eight real parts then eight
    // imaginary parts; the Nyquist bin's real part sits in the DC bin's imaginary slot.
    const auto re = [] (int k) { return (k / 8) * 16 + k % 8; };
    const auto im = [] (int k) { return (k / 8) * 16 + 8 + k % 8; };
    std::vector<float> spectrum (firSize, 0.0f), cep (firSize), h (firSize);

    const auto logMagnitude = [&] (int k) {
        const double db = levelAt (k * rate / firSize, grid, curve);
        return (float) std::log (std::max (std::pow (10.0, db / 20.0), 1e-5));
    };
    // The log magnitude goes in as a real spectrum with zero phase. At 48 kHz the bins are about
    // 5.86 Hz apart, and those past the grid's end repeat its last level.
    for (int k = 0; k < firSize / 2; ++k)
        spectrum[(size_t) re (k)] = logMagnitude (k);
    spectrum[8] = logMagnitude (firSize / 2);
    fft.inverse (spectrum.data(), cep.data());   // real cepstrum

    // Fold onto positive quefrencies: the causal (minimum-phase) cepstrum.
    for (int k = 1; k < firSize / 2; ++k)
    {
        cep[(size_t) k] *= 2.0f;
        cep[(size_t) (firSize - k)] = 0.0f;
    }
    // After the fold, the real part of the spectrum is still the log magnitude and the imaginary
    // part is the matching minimum phase, so a complex exponential of each bin gives the frequency
    // response. DC and Nyquist are purely real and share one slot pair, hence their separate
    // lines.
    fft.forward (cep.data(), spectrum.data());
    for (int k = 1; k < firSize / 2; ++k)
    {
        const double m = std::exp ((double) spectrum[(size_t) re (k)]);
        const double ph = spectrum[(size_t) im (k)];
        spectrum[(size_t) re (k)] = (float) (m * std::cos (ph));
        spectrum[(size_t) im (k)] = (float) (m * std::sin (ph));
    }
    spectrum[0] = (float) std::exp ((double) spectrum[0]);
    spectrum[8] = (float) std::exp ((double) spectrum[8]);
    fft.inverse (spectrum.data(), h.data());

    std::vector<float> out (firTaps);
    for (int n = 0; n < firTaps; ++n)
    {
        // Full weight up to tap 768, half at 896 and almost zero at 1023, so the cut to 1024 taps
        // leaves no step. A minimum-phase response has its energy early, so the tail holds little.
        const double w = n < fadeStart ? 1.0 : 0.5 * (1.0 + std::cos (std::numbers::pi * (n - fadeStart) / (firTaps - fadeStart)));
        out[(size_t) n] = (float) (h[(size_t) n] * w);
    }
    return out;
}

// Bands keep the order of the sections, and those past maxBandSections are counted in dropped
// instead of stored, so the last sections lose theirs first.
SideBands sideBands (const std::vector<ToneSection>& sections, Settings& positions, int side, double rate)
{
    SideBands out;
    for (const auto& s : sections)
    {
        if (sideOf (s) != side)
            continue;
        std::vector<Biquad> made;
        // The subscript adds an empty text for a section missing from positions, so this call can
        // change the caller's settings.
        const std::string text = positions[s.name];
        if (hasPositionBands (s))
        {
            for (const auto& p : s.positions)
                if (p.value == text)
                {
                    for (const auto& b : p.bands)
                        made.push_back (bandBiquad (b.type, b.hz, b.q, b.gainDb, b.pivot, rate));
                    break;
                }
        }
        else if (isBandSection (s))
        {
            double t = 0.0;
            if (positionOfKey (s, text, t))
            {
                const double e = travelOf (s, t);
                const double ae = std::abs (e);
                const int end = e < 0.0 ? 0 : 1;
                for (const auto& b : s.bands)
                {
                    // With a rangeDb of -12 and 9, e = -0.5 gives -6 dB and e = 1 gives 9 dB. At
                    // the reference the gain is 0, yet the band still takes up a slot.
                    const double gain = e < 0.0 ? b.rangeDb[0] * -e : b.rangeDb[1] * e;
                    const auto followed = b.hzBy.empty() ? std::nullopt : followedFrequency (sections, positions, b.hzBy);
                    // A followed frequency has priority. Otherwise hz moves by ratio towards hzAt:
                    // from 400 Hz towards 100 Hz, half travel gives 200 Hz.
                    double f = b.hz;
                    if (followed)
                        f = followed->hz;
                    else if (b.hzAt[end] > 0.0 && b.hz > 0.0)
                        f = b.hz * std::pow (b.hzAt[end] / b.hz, ae);
                    double q = b.q;
                    if (followed && followed->q > 0.0)
                        q = followed->q;
                    else if (b.qAt[end] > 0.0)
                        q = b.q + (b.qAt[end] - b.q) * ae;
                    made.push_back (bandBiquad (b.type, f, q, gain, b.pivot, rate));
                }
            }
        }
        for (const auto& bq : made)
        {
            if (out.set.count < maxBandSections)
            {
                out.set.sections[(size_t) out.set.count++] = bq;
                out.list.push_back (bq);
            }
            else
                ++out.dropped;
        }
    }
    return out;
}

// Sums in dB, which multiplies the sections' gains. No value means that no section had a usable
// curve, which differs from a curve of zeros.
std::optional<std::vector<double>> sideCurve (const std::vector<ToneSection>& sections, Settings& positions, int side,
                                              const std::vector<double>& curveGrid)
{
    std::vector<double> total (curveGrid.size(), 0.0);
    bool contributed = false;
    for (const auto& s : sections)
    {
        if (sideOf (s) != side || s.positions.empty() || isBandSection (s) || hasPositionBands (s) || isFrequencySection (s))
            continue;
        const std::vector<double> grid = sectionGrid (s.grid);
        if (grid.empty())
            continue;
        const std::size_t n = grid.size();
        const std::string text = positions[s.name];
        std::vector<double> curve;
        double t = 0.0;
        if (positionOfKey (s, text, t))
        {
            std::vector<std::vector<double>> curves;
            std::vector<double> norms;
            // Positions whose curve doesn't match the grid are passed over, so curves and norms
            // stay in step. The norms are used in listed order and must ascend.
            for (const auto& p : s.positions)
                if (p.curveDb.size() == n)
                {
                    curves.push_back (trustedCurve (p.curveDb, s.trusted));
                    norms.push_back (p.norm);
                }
            if (curves.empty())
                continue;
            if (curves.size() == 1 || t <= norms.front())
                curve = curves.front();
            else if (t >= norms.back())
                curve = curves.back();
            else
            {
                // Finds the first norm above t: norms 0, 0.5 and 1 with t = 0.6 give i = 2 and w =
                // 0.2. The gap test avoids a division by zero when two norms coincide.
                std::size_t i = 1;
                while (i + 1 < norms.size() && ! (t < norms[i]))
                    ++i;
                const double gap = norms[i] - norms[i - 1];
                const double w = gap > 1e-12 ? (t - norms[i - 1]) / gap : 0.0;
                curve.resize (n);
                for (std::size_t j = 0; j < n; ++j)
                    curve[j] = curves[i - 1][j] + (curves[i][j] - curves[i - 1][j]) * w;
            }
        }
        else
        {
            // Text that positionOfKey can't place has to equal a position's value exactly, and
            // nothing is blended.
            const auto p = std::find_if (s.positions.begin(), s.positions.end(), [&] (const TonePosition& x) { return x.value == text; });
            if (p == s.positions.end() || p->curveDb.size() != n)
                continue;
            curve = trustedCurve (p->curveDb, s.trusted);
        }
        curve = holdOutside (std::move (curve), grid, 50.0, s.grid.fHi);
        for (std::size_t j = 0; j < curveGrid.size(); ++j)
            total[j] += levelAt (curveGrid[j], grid, curve);
        contributed = true;
    }
    if (! contributed)
        return std::nullopt;
    return total;
}

// grid is an output and is filled even when the returned curve is empty because the sizes differ.
std::vector<double> dryPathCurve (const BlendSection& blend, std::vector<double>& grid)
{
    grid = sectionGrid (blend.grid);
    if (grid.empty() || blend.dryCurveDb.size() != grid.size())
        return {};
    return holdOutside (trustedCurve (blend.dryCurveDb, blend.trusted), grid, 50.0, blend.grid.fHi);
}
} // namespace kestrune::rigplayer
