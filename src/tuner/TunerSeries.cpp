#include "tuner/TunerSeries.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace veldra
{
namespace
{
    constexpr double twoPi = 6.283185307179586476925286766559;
    constexpr double topHz = 1600.0;   // the stream is low-passed at 1500 Hz
    constexpr double quarterToneCents = 50.0;

    // A partial's span where its tolerance is the floor (30 cents for the first, 15 for the
    // rest): the span's edges over k·f, as match() would compute them from the floor.
    struct FloorSpans
    {
        std::array<double, 13> lo {}, hi {};   // by partial number, 1 to 12
        FloorSpans()
        {
            for (int k = 1; k <= 12; ++k)
            {
                const double tolerance = k == 1 ? 30.0 : 15.0;
                lo[(std::size_t) k] = std::exp2 (-tolerance / 1200.0);
                hi[(std::size_t) k] = std::exp2 ((tolerance + 0.45 * k * k) / 1200.0);
            }
        }
    };
    const FloorSpans floorSpans;
    // Under these the bin's share of a partial lies under the floor by a margin far wider than
    // log2's rounding: 1200 log2 (1.0172) is 29.5 cents, 1200 log2 (1.0086) 14.8.
    constexpr double firstUnderFloor = 1.0172, restUnderFloor = 1.0086;
}

void TunerSeries::prepare()
{
    if (fft.size() != transformSize)
        fft.setup (transformSize);
    timeIn.assign (transformSize, 0.0f);
    spectrum.assign (transformSize, 0.0f);
    power.assign (transformSize / 2 + 1, 0.0);
    beforePower.assign (transformSize / 2 + 1, 0.0);
}

void TunerSeries::powerOf (const float* x, int n, std::vector<double>& out)
{
    double mean = 0.0;
    for (int j = 0; j < n; ++j)
        mean += x[j];
    mean /= n;
    // The Hann window's cosine turned by a rotation from one sample to the next, taken
    // afresh every 256 samples so that its rounding never builds up. Those stretches' rotations
    // are independent chains: eight of them run side by side, so that no step waits on the
    // last one's multiply and add.
    constexpr int stretch = 256, side = 8;
    const double step = twoPi / n, c1 = std::cos (step), s1 = std::sin (step);
    for (int from = 0; from < n; from += side * stretch)
    {
        double c[side], sn[side];
        int length[side];
        for (int k = 0; k < side; ++k)
        {
            const int j = from + k * stretch;
            length[k] = std::clamp (n - j, 0, stretch);
            c[k] = length[k] > 0 ? std::cos (step * j) : 0.0;
            sn[k] = length[k] > 0 ? std::sin (step * j) : 0.0;
        }
        if (length[side - 1] == stretch)
            for (int t = 0; t < stretch; ++t)
                for (int k = 0; k < side; ++k)
                {
                    const int j = from + k * stretch + t;
                    timeIn[(std::size_t) j] = (float) ((0.5 - 0.5 * c[k]) * ((double) x[j] - mean));
                    const double next = c[k] * c1 - sn[k] * s1;
                    sn[k] = sn[k] * c1 + c[k] * s1;
                    c[k] = next;
                }
        else
            for (int k = 0; k < side; ++k)
                for (int t = 0; t < length[k]; ++t)
                {
                    const int j = from + k * stretch + t;
                    timeIn[(std::size_t) j] = (float) ((0.5 - 0.5 * c[k]) * ((double) x[j] - mean));
                    const double next = c[k] * c1 - sn[k] * s1;
                    sn[k] = sn[k] * c1 + c[k] * s1;
                    c[k] = next;
                }
    }
    std::fill (timeIn.begin() + n, timeIn.end(), 0.0f);
    fft.forward (timeIn.data(), spectrum.data());
    // The engine's spectrum holds groups of eight real parts and then their eight imaginary
    // parts (group by group, so the loop runs on vectors); the DC bin's imaginary slot carries
    // the real Nyquist bin.
    const float* z = spectrum.data();
    double* o = out.data();
    for (int g = 0; g < transformSize / 16; ++g)
        for (int i = 0; i < 8; ++i)
        {
            const double re = z[16 * g + i], im = z[16 * g + 8 + i];
            o[8 * g + i] = re * re + im * im;
        }
    out[0] = (double) spectrum[0] * spectrum[0];
    out[(std::size_t) transformSize / 2] = (double) spectrum[8] * spectrum[8];
}

void TunerSeries::keepRisen (int n, int n0, double fs)
{
    // A line's peak power grows as the square of the window's length: the earlier stretch's
    // is scaled to this one's. A line that was there before the pluck and rings on (another
    // string, or hum) has not risen: it stays a peak, so a series may still have its first
    // partial there (a note's partial on another string's may add to it or cancel it), but it
    // explains none of the note. One the pluck started, or added to, counts with the power it
    // gained. The earlier power is the most within half the earlier stretch's bin of the peak,
    // so a line that drifts a little is still the same line.
    const double scale = ((double) n / n0) * ((double) n / n0);
    const int reach = std::max (1, (int) std::lround (0.5 * transformSize / n0));
    for (int i = 0; i < peakCount; ++i)
    {
        const int k = (int) std::lround (peaks[(std::size_t) i].hz / (fs / transformSize));
        double was = 0.0;
        for (int j = std::max (0, k - reach); j <= std::min (transformSize / 2, k + reach); ++j)
            was = std::max (was, beforePower[(std::size_t) j]);
        Peak p { peaks[(std::size_t) i].hz, std::max (0.0, peaks[(std::size_t) i].power - scale * was) };
        int at = i;
        for (; at > 0 && peaks[(std::size_t) at - 1].power < p.power; --at)
            peaks[(std::size_t) at] = peaks[(std::size_t) at - 1];
        peaks[(std::size_t) at] = p;
    }
}

void TunerSeries::findPeaks (int n, double fs, double lowHz)
{
    const double perBin = fs / transformSize;
    const int first = std::max (2, (int) std::floor (0.9 * lowHz / perBin));
    const int last = std::min (transformSize / 2 - 2, (int) std::ceil (std::min (topHz, 0.45 * fs) / perBin));
    double top = 0.0;
    for (int k = first; k <= last; ++k)
        top = std::max (top, power[(std::size_t) k]);
    peakCount = 0;
    if (top <= 0.0)
        return;
    for (int k = first; k <= last; ++k)
    {
        const double p = power[(std::size_t) k];
        if (! (p > power[(std::size_t) k - 1] && p >= power[(std::size_t) k + 1] && p >= 1e-5 * top))
            continue;
        // The log power's parabola through the bin and its neighbours.
        const double a = std::log (power[(std::size_t) k - 1] + 1e-300), b = std::log (p), c = std::log (power[(std::size_t) k + 1] + 1e-300);
        const double den = a - 2.0 * b + c;
        const double d = den < 0.0 ? std::clamp (0.5 * (a - c) / den, -0.5, 0.5) : 0.0;
        const Peak peak { (k + d) * perBin, std::exp (b - 0.25 * (a - c) * d) };
        // Kept strongest first, at most maxPeaks.
        int at = peakCount;
        while (at > 0 && peaks[(std::size_t) at - 1].power < peak.power)
            --at;
        if (at >= maxPeaks)
            continue;
        for (int j = std::min (peakCount, maxPeaks - 1); j > at; --j)
            peaks[(std::size_t) j] = peaks[(std::size_t) j - 1];
        peaks[(std::size_t) at] = peak;
        peakCount = std::min (peakCount + 1, maxPeaks);
    }
    // A Hann window's sidelobes, 31 dB and more under their line, lie within four bins of the
    // stretch (not of the padded transform) beside it: peaks there a hundred times weaker than
    // a line are its sidelobes.
    const double reach = 4.0 * fs / n;
    int kept = 0;
    for (int i = 0; i < peakCount; ++i)
    {
        bool sidelobe = false;
        for (int j = 0; j < kept && ! sidelobe; ++j)
            sidelobe = std::abs (peaks[(std::size_t) i].hz - peaks[(std::size_t) j].hz) < reach && peaks[(std::size_t) i].power * 100.0 < peaks[(std::size_t) j].power;
        if (! sidelobe)
            peaks[(std::size_t) kept++] = peaks[(std::size_t) i];
    }
    peakCount = kept;
}

void TunerSeries::listByHz() noexcept
{
    for (int i = 0; i < peakCount; ++i)
        byHz[(std::size_t) i] = i;
    std::sort (byHz.begin(), byHz.begin() + peakCount, [this] (int a, int b) { return peaks[(std::size_t) a].hz < peaks[(std::size_t) b].hz; });
}

TunerSeries::Match TunerSeries::match (double f, double fs, int n) const
{
    // Partial k lies within max(15 cents, 0.35 of the stretch's bin) below k·f and up to
    // 0.45 k² cents more above it; peak[0] is −1 when the series has no first partial.
    Match m;
    for (int k = 1; k <= 12 && k * f <= std::min (topHz, 0.45 * fs); ++k)
    {
        const double centre = k * f;
        // The first partial may be weak and lie less clearly: half a bin or 30 cents. Where
        // the bin's share lies under the floor the span's edges are the floor's.
        const double share = k == 1 ? 1.0 + 0.5 * fs / n / centre : 1.0 + 0.35 * fs / n / centre;
        double lo, hi;
        if (share <= (k == 1 ? firstUnderFloor : restUnderFloor))
        {
            lo = centre * floorSpans.lo[(std::size_t) k];
            hi = centre * floorSpans.hi[(std::size_t) k];
        }
        else
        {
            const double tolerance = std::max (k == 1 ? 30.0 : 15.0, 1200.0 * std::log2 (share));
            lo = centre * std::exp2 (-tolerance / 1200.0);
            hi = centre * std::exp2 ((tolerance + 0.45 * k * k) / 1200.0);
        }
        // The strongest peak in the span: the peaks are kept strongest first, so the one of
        // lowest index there (of peaks as strong, the first).
        int best = -1;
        const auto from = std::lower_bound (byHz.begin(), byHz.begin() + peakCount, lo,
                                            [this] (int i, double hz) { return peaks[(std::size_t) i].hz < hz; });
        for (auto i = from; i != byHz.begin() + peakCount && peaks[(std::size_t) *i].hz <= hi; ++i)
            if (best < 0 || *i < best)
                best = *i;
        m.peak[(std::size_t) k - 1] = best;
        m.power[(std::size_t) k - 1] = best < 0 ? 0.0 : peaks[(std::size_t) best].power;
        m.count = k;
        m.sum += m.power[(std::size_t) k - 1];
    }
    return m;
}

bool TunerSeries::isStringBesideLoneLine (const Match& string, const Match& lone)
{
    // Neither's first partial is a line of the other (a series and its octave or twelfth are
    // weighed by the octave rules); the lines above the lone one's first partial that are not
    // the string's (a thump's broad energy, noise) hold under a tenth of the power of the
    // string's own lines above its first partial; and the string is heard beside the line:
    // its own lines, first partial included, hold a hundredth or more of the line's power,
    // more than any sidelobe of the window (31 dB or more under their line) beside a lone
    // tone.
    if (string.peak[0] < 0 || contains (lone, string.peak[0]) || contains (string, lone.peak[0]))
        return false;
    double loneOwn = 0.0, stringOwn = 0.0;
    for (int k = 2; k <= lone.count; ++k)
        if (const int p = lone.peak[(std::size_t) k - 1]; p >= 0 && ! contains (string, p))
            loneOwn += lone.power[(std::size_t) k - 1];
    for (int k = 2; k <= string.count; ++k)
        if (const int p = string.peak[(std::size_t) k - 1]; p >= 0 && ! contains (lone, p))
            stringOwn += string.power[(std::size_t) k - 1];
    return stringOwn > 0.0 && loneOwn < 0.1 * stringOwn && stringOwn + string.power[0] >= 0.01 * lone.power[0];
}

bool TunerSeries::contains (const Match& m, int peak)
{
    for (int k = 0; k < m.count; ++k)
        if (m.peak[(std::size_t) k] == peak)
            return true;
    return false;
}

bool TunerSeries::noStringOfItsOwn (double lowerHz, const Match& higher, double earlierHz, double fs, int n) const
{
    // The lower series' lines that the higher one does not share are all that could make it a
    // string of its own. It is none when they are only lines of the string that rang before
    // the note and a first partial lying flatter than a string's can: a string's partials run
    // sharp of k times its first, never flat (the needle decides a note only with partial k
    // at most 0.45 k² cents sharp of that, beyond the slack it decides with). A lower series
    // whose first partial the string before holds (that string itself, plucked again, or one
    // an octave or so under it), or with any other line of its own, is left as it is.
    const Match lower = match (lowerHz, fs, n);
    if (lower.peak[0] < 0)
        return false;
    Match earlier;
    if (earlierHz > 0.0)
        earlier = match (earlierHz, fs, n);
    int anchor = 0;
    for (int k = 2; k <= lower.count; ++k)
    {
        const int p = lower.peak[(std::size_t) k - 1];
        if (p < 0)
            continue;
        if (! contains (higher, p) && ! contains (earlier, p))
            return false;
        if (anchor == 0 || peaks[(std::size_t) p].power > peaks[(std::size_t) lower.peak[(std::size_t) anchor - 1]].power)
            anchor = k;
    }
    if (anchor == 0 || contains (higher, lower.peak[0]) || contains (earlier, lower.peak[0]))
        return false;
    const double place = peaks[(std::size_t) lower.peak[(std::size_t) anchor - 1]].hz / anchor;
    return peaks[(std::size_t) lower.peak[0]].hz < place * std::exp2 (-(0.45 * anchor * anchor + flatSlackCents) / 1200.0);
}

bool TunerSeries::lineUnderString (double lowerHz, int m, const Match& higher, double fs, int n) const
{
    // A string's partial m lies at or sharp of m times its first, never flat: its first partial
    // lies at or under the m-th of its partial m. A lower series whose first partial lies more
    // than a quarter tone sharp of the m-th of the higher series' first partial names another
    // note than the partials above it do (a glide or a short stretch moves a string's first
    // partial a few tens of cents off its series, not that far). Where its lines above its
    // first partial that the higher series does not hold carry under a hundredth of the higher
    // series' power besides, that first partial is a line under the higher string that is no
    // m-th of its partials (a body's resonance, a thump), and the lower series is no string: a
    // string an m-th under the note has partials of its own between the higher series' (for an
    // octave its odd ones), and a first partial on its series.
    const Match lower = match (lowerHz, fs, n);
    if (lower.peak[0] < 0 || higher.peak[0] < 0 || contains (higher, lower.peak[0]))
        return false;
    if (peaks[(std::size_t) lower.peak[0]].hz <= peaks[(std::size_t) higher.peak[0]].hz / m * std::exp2 (quarterToneCents / 1200.0))
        return false;
    // Its partials at multiples of m lie where the higher series' partials do (the lower window
    // for partial j·m reaches further sharp than the higher one's for j, allowing a stiff
    // string's partial j·m more stretch): a line there, claimed by the higher series or lying
    // just sharp of its window (a young first partial still rising, flat of its series), is no
    // line of a string m times under.
    double own = 0.0;
    for (int k = 2; k <= lower.count; ++k)
        if (const int p = lower.peak[(std::size_t) k - 1]; p >= 0 && k % m != 0 && ! contains (higher, p))
            own += lower.power[(std::size_t) k - 1];
    return own < 0.01 * higher.sum;
}

std::optional<TunerSeries::Choice> TunerSeries::choose (const float* x, int n, double fs, double lowHz, double highHz, std::optional<double> hint, double earlierHz,
                                                     const float* before, int beforeN)
{
    if (timeIn.empty() || n < 16)
        return {};
    if (n > longest)
    {
        x += n - longest;
        n = longest;
    }
    powerOf (x, n, power);
    findPeaks (n, fs, lowHz);
    if (before != nullptr && beforeN >= 16)
    {
        if (beforeN > longest)
        {
            before += beforeN - longest;
            beforeN = longest;
        }
        powerOf (before, beforeN, beforePower);
        keepRisen (n, beforeN, fs);
    }
    if (peakCount == 0)
        return {};
    listByHz();

    std::array<double, maxPeaks * 3 + 1> candidates {}, scores {};
    int count = 0, best = 0;
    double most = 0.0, mostAny = 0.0, mostAnyHz = 0.0;
    // At most maxLoneLines lines are taken out, which bounds the tick's cost.
    for (int pass = 0, again = 1; again != 0; ++pass)
    {
        again = 0;
        // Candidates: every peak, and a half and a third of the strongest eight.
        count = 0;
        auto consider = [&] (double f) {
            if (f >= lowHz && f <= highHz)
                candidates[(std::size_t) count++] = f;
        };
        for (int i = 0; i < peakCount; ++i)
        {
            consider (peaks[(std::size_t) i].hz);
            if (i < 8)
            {
                consider (peaks[(std::size_t) i].hz / 2.0);
                consider (peaks[(std::size_t) i].hz / 3.0);
            }
        }
        if (hint)
            consider (*hint);

        // Scores of the series with a first partial of their own; the most any series explains,
        // first partial or not.
        most = mostAny = mostAnyHz = 0.0;
        for (int c = 0; c < count; ++c)
        {
            const Match m = match (candidates[(std::size_t) c], fs, n);
            scores[(std::size_t) c] = m.peak[0] < 0 ? 0.0 : m.sum;
            most = std::max (most, scores[(std::size_t) c]);
            if (m.sum > mostAny)
            {
                mostAny = m.sum;
                mostAnyHz = candidates[(std::size_t) c];
            }
        }
        if (most <= 0.0)
            return {};
        best = 0;
        for (int c = 1; c < count; ++c)
            if (scores[(std::size_t) c] > scores[(std::size_t) best])
                best = c;
        // A lone line is no string: the best series, where all but a tenth of what its lines
        // above its first partial hold is another series' that has a first partial of its own,
        // is that other string's partials and a line beside them (a body's or a thump's, with a
        // thump's broad energy and noise). Any string's series holds its own first partial and
        // partials above it of its own, which a line beside another string, off its series, does
        // not. The line is no string's partial, and the series are weighed again without it.
        const Match lone = match (candidates[(std::size_t) best], fs, n);
        for (int c = 0; c < count && again == 0 && pass < maxLoneLines; ++c)
            again = scores[(std::size_t) c] > 0.0 && isStringBesideLoneLine (match (candidates[(std::size_t) c], fs, n), lone) ? 1 : 0;
        if (again != 0)
        {
            for (int i = lone.peak[0]; i + 1 < peakCount; ++i)
                peaks[(std::size_t) i] = peaks[(std::size_t) i + 1];
            --peakCount;
            listByHz();
        }
    }
    // The best series, unless the series from twice or three times its first partial explains
    // all but a tenth as much: then the best one's own partials between are noise or a thump
    // under the note.
    double chosen = candidates[(std::size_t) best], chosenScore = scores[(std::size_t) best];
    for (bool higher = true; higher;)
    {
        higher = false;
        for (int m : { 2, 3 })
        {
            const double h = chosen * m;
            if (h > highHz)
                continue;
            const Match above = match (h, fs, n);
            const double e = above.sum;
            if (e > 0.0 && (chosenScore - e < 0.1 * e || noStringOfItsOwn (chosen, above, earlierHz, fs, n) || lineUnderString (chosen, m, above, fs, n)))
            {
                chosen = h;
                chosenScore = e;
                higher = true;
                break;
            }
        }
    }
    // A richer series below whose first partial does not show yet (a pick near the bridge, a
    // slap): the chosen one is its second or third partial's, and the note is that series'
    // though its first partial is not measured yet.
    const double ratio = chosen / mostAnyHz;
    const Match m = match (chosen, fs, n);
    if (chosenScore < 0.9 * mostAny && ratio > 1.5 && std::abs (ratio - std::round (ratio)) < 0.03 && ! noStringOfItsOwn (mostAnyHz, m, earlierHz, fs, n)
        && ! lineUnderString (mostAnyHz, (int) std::lround (ratio), m, fs, n))
    {
        // Its place is named, marked as showing no first partial: only a reading that parts
        // the partial from a stronger line beside it (whose flank hides the partial's peak in
        // a young stretch) may read the note there.
        Choice c;
        c.firstHz = mostAnyHz;
        c.anchorHz = mostAnyHz;
        c.peakless = true;
        return c;
    }
    if (m.peak[0] < 0)
        return {};
    Choice c;
    c.firstHz = peaks[(std::size_t) m.peak[0]].hz;
    for (int k = 1; k <= m.count; ++k)
        if (m.power[(std::size_t) k - 1] > m.power[(std::size_t) c.anchor - 1])
            c.anchor = k;
    c.anchorHz = peaks[(std::size_t) m.peak[(std::size_t) c.anchor - 1]].hz;
    double total = 0.0;
    for (int i = 0; i < peakCount; ++i)
        total += peaks[(std::size_t) i].power;
    c.explained = total > 0.0 ? m.sum / total : 0.0;
    return c;
}
} // namespace veldra
