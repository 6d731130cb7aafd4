// Numerical services of the note analysis: hum and mains tests, the stiff-string model of a
// string's partials, the exact Hann-windowed spectrum of a damped partial, the damped
// Gauss-Newton fit of a group of partials to a slice of the spectrum, and a string's pitch.
#include "tuner/TunerDetector.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace veldra
{
namespace
{
    constexpr double twoPi = 6.283185307179586476925286766559;
    constexpr double centsPerLog = 1731.2340490667561;   // 1200 / ln 2
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Four parameters for each of at most eight tracks make 4 · 8 = 32. The row length stays 32
    // when fewer tracks are fitted, so the Jacobian, the normal matrix and solveCholesky all index
    // by it, and the limit of eight live tracks in fitGroup must change together with it.
    constexpr int stride = 32;                            // rows of the normal equations
    using cd = std::complex<double>;

    long nearestInt (double x) noexcept { return std::lround (x); }   // halves away from zero
    // Angular frequencies are in radians per sample throughout; only this conversion brings in the
    // sample rate.
    double omegaHz (double omega, double rate) noexcept { return omega * rate / twoPi; }
} // namespace

// Takes the nearest harmonic r of the run's hum and accepts it only if its bit is set in
// runHumMask. The window widens by 0.06 Hz a harmonic, so with hum at 50 Hz and a tolerance of
// 0.2, 150.3 Hz passes as r = 3: it is 0.3 off where 0.18 + 0.2 is allowed.
bool TunerDetector::nearHumHarmonic (double f, double tolerance) const
{
    const double h = runHumHz;
    // Written as a negation so that a hum frequency that is not a number is turned away as well as
    // zero.
    if (! (h > 0.0))
        return false;
    const long r = nearestInt (f / h);
    if (r < 1 || r > 20 || ! (runHumMask & (1u << r)))
        return false;
    return std::abs (f - (double) r * h) < 0.06 * (double) r + tolerance;
}

bool TunerDetector::onMainsMultiple (double f, double tolerance) const
{
    for (double base : { 50.0, 60.0 })
    {
        const long k = nearestInt (f / base);
        if (k >= 1 && std::abs (f - base * (double) k) < std::max (0.3 * (double) k, tolerance))
            return true;
    }
    return false;
}

// Compares the string's well-measured upper partials with exact multiples of the given first
// partial. One partial that is off, or that falls too fast, refuses the string at once; otherwise
// two that agree are needed, so a string with too few measured partials is refused too.
bool TunerDetector::stringTracksAgree (int s, int fundamental) const
{
    const auto& f = tracks[(std::size_t) fundamental];
    const double sigmaF = centsPerLog * std::sqrt (f.omegaVariance) / f.omega;
    int agreeing = 0;
    for (int i = 0; i < trackCount; ++i)
    {
        const auto& t = tracks[(std::size_t) i];
        if (t.string != s || ! t.live || t.aboveTop || t.harmonic < 2 || ! std::isfinite (t.omegaVariance))
            continue;
        const double sigma = centsPerLog * std::sqrt (t.omegaVariance) / t.omega;
        // A partial known to worse than half a cent can neither support nor contradict the first
        // partial.
        if (sigma > 0.5)
            continue;
        const double off = std::abs (centsPerLog * std::log (t.omega / (t.harmonic * f.omega)));
        // The limit is three joint spreads plus 0.03 cents: with 0.1 cents on either side it is 3
        // · 0.141 + 0.03 ≈ 0.45 cents. The decay is per sample, so times the rate it is per
        // second.
        if (off > 3.0 * std::sqrt (sigma * sigma + sigmaF * sigmaF) + 0.03 || t.decay * rate >= 0.125)
            return false;
        ++agreeing;
    }
    return agreeing >= 2;
}

// Looks for one upper partial of the string that has a peak of its own and is not better explained
// by another series. The two exclusions ask different things: whether another string's series
// accounts for the peak without holding f, and whether a series that belongs to no string does.
bool TunerDetector::seriesShows (int s, int fundamental, double tolerance) const
{
    const double f = omegaHz (tracks[(std::size_t) fundamental].omega, rate);
    for (int i = 0; i < trackCount; ++i)
    {
        const auto& t = tracks[(std::size_t) i];
        if (i == fundamental || t.string != s || t.harmonic < 2 || ! t.live)
            continue;
        // Three cents of g, but at least the tolerance: at 1000 Hz three cents are 3 · 1000 / 1731
        // ≈ 1.73 Hz.
        const double g = omegaHz (t.omega, rate), reach = std::max (3.0 * g / centsPerLog, tolerance);
        if (peakNear (g, reach) && ! onSeriesNotHolding (s, f, g, reach) && ! onUnheldSeries (t.harmonic, g, tolerance))
            return true;
    }
    return false;
}

// Tells whether the peak at g, taken as partial k of a string, could as well be partial m of a
// series on g / m that has no partial at g / k. The neighbours of g on that series must show as
// peaks, and at least one must not be accounted for by a line already in the tracks.
bool TunerDetector::onUnheldSeries (int k, double g, double tolerance) const
{
    auto reachOf = [tolerance] (double hz) { return std::max (3.0 * hz / centsPerLog, tolerance); };
    auto onNoLine = [&] (double hz) {
        for (int i = 0; i < trackCount; ++i)
            if (tracks[(std::size_t) i].live && std::abs (omegaHz (tracks[(std::size_t) i].omega, rate) - hz) <= reachOf (hz))
                return false;
        return true;
    };
    // A string's line holds a neighbour unless that string's first partial lies on the series
    // on g / m itself, j (2 or more) times the series' first, and the series shows a peak on
    // no line at a multiple of its first that j does not divide: the string's series is then
    // part of the one on g / m (a string reading the octave of a note whose first partial has
    // faded), and its lines explain nothing that series does not.
    auto heldBy = [&] (const TunerTrack& tr, double base, int m) {
        // A line that belongs to no string holds its neighbour outright; the test below is for
        // strings' lines.
        if (tr.string < 0)
            return true;
        double fo = 0.0;
        for (int i = 0; i < trackCount; ++i)
            if (tracks[(std::size_t) i].string == tr.string && tracks[(std::size_t) i].harmonic == 1 && tracks[(std::size_t) i].live)
                fo = omegaHz (tracks[(std::size_t) i].omega, rate);
        // Without a live first partial fo stays 0, j comes out 0 and the line holds. With base 110
        // Hz and fo 220 Hz, j is 2, so the loop looks only at 110, 330, 550 and 770 Hz, less the
        // multiple that is g itself.
        const long j = nearestInt (fo / base);
        if (j < 2 || std::abs (fo - (double) j * base) > reachOf (fo))
            return true;
        for (int n = 1; n <= 8; ++n)
            if (n % j != 0 && n != m && peakNear (n * base, reachOf (n * base)) && onNoLine (n * base))
                return false;
        return true;
    };
    auto held = [&] (double hz, double base, int m) {
        for (int i = 0; i < trackCount; ++i)
        {
            const auto& tr = tracks[(std::size_t) i];
            if (tr.live && std::abs (omegaHz (tr.omega, rate) - hz) <= reachOf (hz) && heldBy (tr, base, m))
                return true;
        }
        return false;
    };
    // g as partial m of a series on g / m with nothing at g / k (m no multiple of k): both its
    // neighbours show, one of them on no string's line.
    for (int m = 2; m <= 6; ++m)
    {
        // Where k divides m, g / k is itself partial m / k of the series on g / m, which then says
        // nothing against it. With g = 330 Hz as partial k = 3, m = 2 gives neighbours at 165 and
        // 495 Hz, while m = 3 and m = 6 are passed over.
        if (m % k == 0)
            continue;
        const double below = (m - 1) * g / m, above = (m + 1) * g / m;
        if (peakNear (below, reachOf (below)) && peakNear (above, reachOf (above)) && (! held (below, g / m, m) || ! held (above, g / m, m)))
            return true;
        // The neighbour above past the band the peaks are searched in: the one below on no
        // line stands for both.
        if (above > upperHz + 20.0 + reachOf (above) && peakNear (below, reachOf (below)) && ! held (below, g / m, m))
            return true;
    }
    return false;
}

bool TunerDetector::onSeriesNotHolding (int s, double f, double g, double reach) const
{
    // Another string's partial on g whose series has no partial at f: a first partial at a
    // whole multiple of that series' first partial (within 3 %, a quarter of a semitone) is
    // left to the octave and subharmonic rules.
    for (int i = 0; i < trackCount; ++i)
    {
        const auto& o = tracks[(std::size_t) i];
        if (! o.live || o.string < 0 || o.string == s || seeds[(std::size_t) o.string].how == SeedKind::None
            || std::abs (omegaHz (o.omega, rate) - g) > reach)
            continue;
        // The other string's first partial as this track implies it. If f is 110 Hz and the track
        // is partial 2 at 330 Hz, first is 165 Hz, m is 1 and the gap of 55 Hz is far over 3.3 Hz:
        // that series explains g but not f. Were it partial 6, first would be 55 Hz, m = 2, and f
        // would fit.
        const double first = omegaHz (o.omega, rate) / o.harmonic;
        const long m = nearestInt (f / first);
        if (m < 1 || std::abs (f - (double) m * first) > 0.03 * f)
            return true;
    }
    return false;
}

// A peak counts only if it is live and reaches peakThreshold. The scan relies on no order of the
// peaks.
bool TunerDetector::peakNear (double hz, double reach) const
{
    for (int i = 0; i < peakCount; ++i)
        if (peaks[(std::size_t) i].live && std::abs (peaks[(std::size_t) i].hz - hz) <= reach && peaks[(std::size_t) i].amplitude >= peakThreshold)
            return true;
    return false;
}

// Asks whether f is really partial 2 or 3 of a lower note, by counting peaks on the lower series
// that the series of f does not contain. One such peak may be chance, so two are needed within the
// same lower series; a half and a third do not add up.
bool TunerDetector::subharmonicSupport (int s, double f, double tolerance) const
{
    // A peak on the lower note's series supports it unless another string's series explains
    // the peak; a string whose own first partial lies on the lower note's series explains
    // nothing the lower note does not (its series is part of the lower note's).
    auto supported = [&] (double lower, int e) {
        const double g = lower * e;
        // Places below 18 Hz, above the analysed band or on a measured hum harmonic are no
        // evidence, whatever peak lies there.
        if (g < 18.0 || g > upperHz || nearHumHarmonic (g, 0.25 * tolerance))
            return false;
        const double reach = std::max (3.0 * g / centsPerLog, tolerance);
        if (! peakNear (g, reach))
            return false;
        for (int i = 0; i < trackCount; ++i)
        {
            const auto& t = tracks[(std::size_t) i];
            if (! t.live || t.string < 0 || t.string == s || seeds[(std::size_t) t.string].how == SeedKind::None
                || seeds[(std::size_t) t.string].fromOctave || std::abs (omegaHz (t.omega, rate) - g) > reach)
                continue;
            const double first = omegaHz (t.omega, rate) / t.harmonic;
            const long m = nearestInt (first / lower);
            // The allowed gap is divided by the harmonic because first was. With lower = 110 Hz
            // and g = 220 Hz, a string whose partial 4 lies on g has its first at 55 Hz, off the
            // lower series, so it explains the peak away; one whose first partial is 220 Hz does
            // not.
            if (m < 1 || std::abs (first - (double) m * lower) > reach / t.harmonic)
                return false;
        }
        return true;
    };
    int halves = 0;
    // Only odd multiples of f / 2 are tried, as the even ones are partials of f: for f = 330 Hz
    // these are 165, 495 and 825 Hz. The thirds below leave out multiples of 3 likewise: 110, 220,
    // 440, 550 and 770 Hz.
    for (int e : { 1, 3, 5 })
        halves += supported (f / 2.0, e) ? 1 : 0;
    if (halves > 1)
        return true;
    int thirds = 0;
    for (int e : { 1, 2, 4, 5, 7 })
        thirds += supported (f / 3.0, e) ? 1 : 0;
    return thirds > 1;
}

// Fits y = a + ½ ln(1 + B x), with x = k² and y = ln(ω / k), by four Gauss-Newton steps weighted
// by 1 / v. B carries a prior of 1e-4 with a spread of 2e-4, which keeps the system solvable from
// a single point: that point is met exactly by a, and B stays at 1e-4. The out model is reset
// first, so an early return leaves no earlier result in it.
void TunerDetector::solveStringModel (StringModel& out, const FitPoint* points, int count)
{
    out = StringModel {};
    // The best a for a fixed B is a weighted mean, used for the start and again whenever B is held
    // at a limit.
    auto meanA = [&] (double B, double& weight) {
        double num = 0.0;
        weight = 0.0;
        for (int i = 0; i < count; ++i)
            if (points[i].used)
            {
                num += (points[i].y - 0.5 * std::log1p (B * points[i].x)) / points[i].v;
                weight += 1.0 / points[i].v;
            }
        return num / weight;
    };
    double B = 1e-4, weight = 0.0;
    double a = meanA (B, weight);
    // With no used point the weight is 0 and a is 0 / 0, so it must not go further.
    if (count <= 0 || ! (weight > 0.0))
        return;
    double Saa = 0.0, SaB = 0.0, SBB = 0.0, det = 0.0;
    for (int iteration = 0; iteration < 4; ++iteration)
    {
        // The prior's pull on B; 4e-8 is its variance, and the 25000000 that starts SBB is 1 /
        // 4e-8. The two must be changed together.
        double ga = 0.0, gB = -(B - 1e-4) / 4e-8;
        Saa = SaB = 0.0;
        SBB = 25000000.0;
        for (int i = 0; i < count; ++i)
        {
            const auto& p = points[i];
            if (! p.used)
                continue;
            const double r = p.y - a - 0.5 * std::log1p (B * p.x), d = 0.5 * p.x / (1.0 + B * p.x);
            Saa += 1.0 / p.v;
            SaB += d / p.v;
            SBB += d * d / p.v;
            ga += r / p.v;
            gB += r * d / p.v;
        }
        det = Saa * SBB - SaB * SaB;
        if (! (det > 0.0))
            return;
        // The 2 × 2 system solved by Cramer's rule. Both steps come from the same linearisation,
        // so a may take its step only where B kept its own.
        const double stepB = (Saa * gB - SaB * ga) / det, stepA = (SBB * ga - SaB * gB) / det;
        B += stepB;
        if (B < 0.0 || B > 0.003)
        {
            // Once B is cut back to its range, stepA no longer belongs to it, so a is found
            // afresh. If that happens on the last step, B counts as fixed: its variance and
            // covariance are 0 and that of a is 1 / Saa.
            B = std::clamp (B, 0.0, 0.003);
            a = meanA (B, weight);
            if (iteration == 3)
            {
                out = { true, a, B, 1.0 / Saa, 0.0, 0.0 };
                return;
            }
            continue;
        }
        a += stepA;
    }
    // The inverse of the normal matrix gives the variance of a, the covariance and the variance of
    // B, in that order; estimateStringPitch uses all three for covered partials.
    out = { true, a, B, SBB / det, -SaB / det, Saa / det };
}

// Gathers the string's measured partials, less skipTrack, and fits them with outliers dropped one
// at a time, since a single bad partial shifts the others' residuals.
void TunerDetector::fitStringModel (StringModel& out, int s, int skipTrack) const
{
    std::array<FitPoint, 41> points {};
    int n = 0;
    for (int i = 0; i < trackCount && n < 41; ++i)
    {
        const auto& t = tracks[(std::size_t) i];
        if (i == skipTrack || t.string != s || ! t.live || t.aboveTop || ! std::isfinite (t.omegaVariance))
            continue;
        const double k = t.harmonic;
        // The variance is that of ln ω, hence the division by ω². The small term added is (0.005
        // cents)² in log units, so no partial gets unbounded weight. The last field marks the
        // first partial of a string seeded from the strongest peak, which is never dropped.
        points[(std::size_t) n++] = { k * k, std::log (t.omega / k), t.omegaVariance / (t.omega * t.omega) + 8.341198158302109e-12, true,
                                      t.harmonic == 1 && seeds[(std::size_t) s].how == SeedKind::Strongest };
    }
    solveStringModel (out, points.data(), n);
    // Drop the worst outlier (beyond five spreads and 3 cents) and solve again, up to four times.
    for (int round = 0; round < 4 && out.ok; ++round)
    {
        int used = 0, worst = -1;
        double worstZ = 5.0;
        for (int i = 0; i < n; ++i)
        {
            const auto& p = points[(std::size_t) i];
            if (! p.used)
                continue;
            ++used;
            if (p.anchored)
                continue;
            // The term added to the variance is (3 cents)² in log units, so even a perfectly
            // measured partial must miss the model by more than 5 · 3 = 15 cents to be dropped.
            const double z = std::abs (p.y - out.a - 0.5 * std::log1p (out.B * p.x)) / std::sqrt (p.v + 3.002831336988759e-6);
            if (z > worstZ)
            {
                worstZ = z;
                worst = i;
            }
        }
        // The anchored point counts among those used, and with two left nothing more is dropped.
        if (worst < 0 || used <= 2)
            break;
        points[(std::size_t) worst].used = false;
        solveStringModel (out, points.data(), n);
    }
}

// Returns Σ w[n] zⁿ and Σ n w[n] zⁿ over the window in closed form, at a cost that does not grow
// with its length. The Hann window is ½ − ¼(ρⁿ + ρ⁻ⁿ), so each is a mix of three geometric sums.
// The same zL serves all three, which holds only while ρ to the power L is 1, that is, one turn of
// rho over the window.
std::pair<cd, cd> TunerDetector::hannSums (cd z, cd zL) const
{
    const double L = windowLength;
    // Σ n and Σ n² over the window, for the expansion near q = 1.
    const double P = L * (L - 1.0) / 2.0, Q = (2.0 * L - 1.0) * L * (L - 1.0) / 6.0;
    const cd rho = { resolutionCos, resolutionSin };
    const cd lead = zL - 1.0, tail = L * zL - lead;
    // With v = 1 / (q − 1): Σ q^n = (z^L − 1)·v and Σ n·q^n = (L·z^L − (z^L − 1))·v − (z^L − 1)·v².
    auto sums = [&] (cd q) {
        const cd u = q - 1.0;
        const double n = std::norm (u);
        // At q = 1 the closed form divides by zero, so within 1e-10 of it qⁿ is taken as 1 + n u.
        if (n < 1e-20)
            return std::pair<cd, cd> { L + P * u, P + Q * u };
        const cd v = std::conj (u) / n;
        return std::pair<cd, cd> { lead * v, (tail - lead * v) * v };
    };
    const auto [a0, a1] = sums (z);
    const auto [b0, b1] = sums (z * rho);
    const auto [c0, c1] = sums (z * std::conj (rho));   // |rho| = 1
    return { 0.5 * a0 - 0.25 * (b0 + c0), 0.5 * a1 - 0.25 * (b1 + c1) };
}

// Fills, bin by bin, the spectrum of a unit partial and its n-weighted sum, from which
// groupResidual forms the frequency and decay derivatives. The image is the same partial at
// −omega, the other half of a real sinusoid. Without it the buffers are zeroed, so callers can add
// them regardless.
void TunerDetector::trackKernel (int firstBin, int bins, cd* pos, cd* posD, cd* img, cd* imgD, double omega, double decay, bool image)
{
    work += 16.0 * bins;
    const double N = fftSize, L = windowLength;
    const double bin0 = twoPi * firstBin / N;
    const cd step = std::polar (1.0, -twoPi / N), stepL = std::polar (1.0, -twoPi * L / N);
    auto fill = [&] (double w, cd* a, cd* aD) {
        // The exponentials are taken once; each further bin only turns z by one bin and zL by L
        // bins, and the two must advance together so that zL stays z to the power L.
        cd z = std::exp (cd { -decay, w - bin0 }), zL = std::exp (cd { -decay * L, (w - bin0) * L });
        for (int m = 0; m < bins; ++m)
        {
            const auto [s0, s1] = hannSums (z, zL);
            a[m] = s0;
            aD[m] = s1;
            z *= step;
            zL *= stepL;
        }
    };
    fill (omega, pos, posD);
    if (image)
        fill (-omega, img, imgD);
    else
        std::fill (img, img + bins, cd {}), std::fill (imgD, imgD + bins, cd {});
}

// Subtracts the model of all the tracks from groupSpectrum and fills the Jacobian of the model,
// not of the residual, so a solved step is added to the parameters. Each bin gives two rows, real
// then imaginary, and each track four columns: real and imaginary amplitude, frequency, decay.
double TunerDetector::groupResidual (const TrackGroup& g, int count, const double* params, double* residual, double* jacobian)
{
    const int M = g.lastBin - g.firstBin + 1;
    for (int j = 0; j < M; ++j)
    {
        residual[2 * j] = groupSpectrum[(std::size_t) j].real();
        residual[2 * j + 1] = groupSpectrum[(std::size_t) j].imag();
    }
    const cd i1 { 0.0, 1.0 };
    for (int t = 0; t < count; ++t)
    {
        const double* p = params + 4 * t;
        cd* pos = kernels.data() + 2048 * t;
        // A track's 2048 slots are four blocks of 512 bins, so a group may not span more than 512.
        cd *posD = pos + 512, *img = pos + 1024, *imgD = pos + 1536;
        trackKernel (g.firstBin, M, pos, posD, img, imgD, p[2], p[3], withImage (p[2]));
        const cd c { p[0], p[1] }, cb = std::conj (c);
        for (int j = 0; j < M; ++j)
        {
            const cd x = c * pos[j] + cb * img[j];
            residual[2 * j] -= x.real();
            residual[2 * j + 1] -= x.imag();
            // The frequency enters as e^(iωn), so its derivative brings down i n, with the
            // opposite sign for the image; the decay brings down −n for both.
            const cd cols[4] { pos[j] + img[j], i1 * (pos[j] - img[j]), i1 * c * posD[j] - i1 * cb * imgD[j], -c * posD[j] - cb * imgD[j] };
            for (int k = 0; k < 4; ++k)
            {
                jacobian[(2 * j) * stride + 4 * t + k] = cols[k].real();
                jacobian[(2 * j + 1) * stride + 4 * t + k] = cols[k].imag();
            }
        }
    }
    double energy = 0.0;
    for (int j = 0; j < 2 * M; ++j)
        energy += residual[j] * residual[j];
    return energy;
}

// Solves A x = b in place: the lower triangle of A becomes its factor and b the solution. Only the
// lower triangle is read. A pivot that is not positive, or not a number, returns false with A
// partly overwritten and b untouched, so callers that need A again pass a copy.
bool TunerDetector::solveCholesky (double* A, double* b, int n)
{
    for (int j = 0; j < n; ++j)
    {
        double d = A[j * stride + j];
        for (int k = 0; k < j; ++k)
            d -= A[j * stride + k] * A[j * stride + k];
        if (! (d > 0.0))
            return false;
        const double root = std::sqrt (d);
        A[j * stride + j] = root;
        for (int i = j + 1; i < n; ++i)
        {
            double s = A[i * stride + j];
            for (int k = 0; k < j; ++k)
                s -= A[i * stride + k] * A[j * stride + k];
            A[i * stride + j] = s / root;
        }
    }
    for (int i = 0; i < n; ++i)
    {
        double s = b[i];
        for (int k = 0; k < i; ++k)
            s -= A[i * stride + k] * b[k];
        b[i] = s / A[i * stride + i];
    }
    for (int i = n - 1; i >= 0; --i)
    {
        double s = b[i];
        for (int k = i + 1; k < n; ++k)
            s -= A[k * stride + i] * b[k];
        b[i] = s / A[i * stride + i];
    }
    return true;
}

// Builds the track's spectrum over the group's bins inside the first block of kernels. The pointer
// is good only until the next call that fills kernels, so the result must be used up before
// another track or groupResidual is evaluated.
const cd* TunerDetector::trackModel (const TrackGroup& g, const TunerTrack& t)
{
    const int M = g.lastBin - g.firstBin + 1;
    cd* k = kernels.data();
    trackKernel (g.firstBin, M, k, k + 512, k + 1024, k + 1536, t.omega, t.decay, withImage (t.omega));
    const cd c { t.re, t.im };
    for (int j = 0; j < M; ++j)
        k[j] = c * k[j] + std::conj (c) * k[1024 + j];
    return k;
}

// The amplitude at the middle of the window: re and im belong to its first sample, and the factor
// 2 joins the two halves of a real sinusoid.
double TunerDetector::trackAmplitude (const TunerTrack& t) const
{
    return 2.0 * std::sqrt (t.re * t.re + t.im * t.im) * std::exp (-0.5 * windowLength * t.decay);
}

// A damped least-squares fit of up to eight live tracks at once. The amplitudes, in which the
// model is linear, are solved first; then all four parameters of each track move together, and a
// step is kept only if it lowers the cost. With evaluateOnly it stops after the amplitudes and
// leaves frequencies, decays and variances alone.
void TunerDetector::fitGroup (int gi, int iterations, bool evaluateOnly)
{
    auto& g = groups[(std::size_t) gi];
    const int M = g.lastBin - g.firstBin + 1;
    const double N = fftSize, L = windowLength;
    const double binW = twoPi / N;

    // The group's slice less the partials of nearby tracks outside the group.
    for (int j = 0; j < M; ++j)
        groupSpectrum[(std::size_t) j] = noteSpectrum[(std::size_t) (g.firstBin + j)];
    const double reachLo = g.firstBin * binW - 16.0 * resolutionRadians, reachHi = g.lastBin * binW + 16.0 * resolutionRadians;
    for (int i = 0; i < trackCount; ++i)
    {
        const auto& t = tracks[(std::size_t) i];
        if (i >= g.firstTrack && i < g.firstTrack + g.trackCount)
            continue;
        // A track whose amplitude is still zero has nothing to subtract, and one over 16
        // resolutions outside the slice is left out.
        if (! t.live || (t.re == 0.0 && t.im == 0.0) || t.omega < reachLo || t.omega > reachHi)
            continue;
        const cd* x = trackModel (g, t);
        for (int j = 0; j < M; ++j)
            groupSpectrum[(std::size_t) j] -= x[j];
    }

    double peak = 0.0;
    g.energy = 0.0;
    for (int j = 0; j < M; ++j)
    {
        const double e = std::norm (groupSpectrum[(std::size_t) j]);
        g.energy += e;
        peak = std::max (peak, e);
    }
    peak = std::sqrt (peak);
    // An undamped partial peaks at |c| · L / 2 under the Hann window, so scale is about the
    // amplitude of the strongest bin. With |c| = 1 the peak is L / 2, scale is 2 and the penalty
    // adds 1 / 4: slight for a plausible partial, steep for two that grow large against each
    // other. The floor keeps an empty slice from dividing by zero.
    const double scale = std::max (1e-30, 2.0 * peak / (0.5 * L));
    const double lambdaC = 1.0 / (scale * scale);

    std::array<int, 8> live {};
    int T = 0;
    for (int i = g.firstTrack; i < g.firstTrack + g.trackCount; ++i)
        if (tracks[(std::size_t) i].live && T < 8)
            live[(std::size_t) T++] = i;
    std::array<double, 32> p {};
    for (int t = 0; t < T; ++t)
    {
        const auto& tr = tracks[(std::size_t) live[(std::size_t) t]];
        p[(std::size_t) (4 * t)] = tr.re;
        p[(std::size_t) (4 * t + 1)] = tr.im;
        p[(std::size_t) (4 * t + 2)] = tr.omega;
        p[(std::size_t) (4 * t + 3)] = tr.decay;
    }
    auto store = [&] {
        for (int t = 0; t < T; ++t)
        {
            auto& tr = tracks[(std::size_t) live[(std::size_t) t]];
            tr.re = p[(std::size_t) (4 * t)];
            tr.im = p[(std::size_t) (4 * t + 1)];
            tr.omega = p[(std::size_t) (4 * t + 2)];
            tr.decay = p[(std::size_t) (4 * t + 3)];
        }
    };
    auto amplitudePenalty = [&] (const std::array<double, 32>& q) {
        double s = 0.0;
        for (int t = 0; t < T; ++t)
            s += lambdaC * (q[(std::size_t) (4 * t)] * q[(std::size_t) (4 * t)] + q[(std::size_t) (4 * t + 1)] * q[(std::size_t) (4 * t + 1)]);
        return s;
    };
    auto priorPenalty = [&] (const std::array<double, 32>& q) {
        double s = 0.0;
        for (int t = 0; t < T; ++t)
        {
            const auto& tr = tracks[(std::size_t) live[(std::size_t) t]];
            // A spread of 0 or less means the track has no prior on that parameter.
            if (tr.priorSigma > 0.0)
                s += std::pow ((q[(std::size_t) (4 * t + 2)] - tr.omegaPrior) / tr.priorSigma, 2.0);
            if (tr.decayPriorSigma > 0.0)
                s += std::pow ((q[(std::size_t) (4 * t + 3)] - tr.decayPrior) / tr.decayPriorSigma, 2.0);
        }
        return s;
    };
    if (T == 0)
    {
        g.residual = g.energy;
        g.cost = g.energy / noisePerBin;
        return;
    }

    const int n = 4 * T, rows = 2 * M;
    std::array<double, stride * stride> H {}, Hd {};
    std::array<double, 32> grad {}, step {};
    // There are two sets of residual and Jacobian: current belongs to the accepted parameters p,
    // the other takes the trial. Accepting a trial only swaps the index, and a refused one leaves
    // the accepted set intact.
    int current = 0;
    // JᵀJ and Jᵀr of the buffers `which`, over the columns taken by `cols` (all or amplitudes).
    auto normalEquations = [&] (int which, bool amplitudesOnly, double divide) {
        work += (double) (4 * T + 1) * (4 * T) * 2.0 * M;
        const double* J = jacobians[(std::size_t) which].data();
        const double* r = residuals[(std::size_t) which].data();
        const int m = amplitudesOnly ? 2 * T : n;
        // Maps an amplitude's index to its column: 0 to 3 become 0, 1, 4 and 5, so 3 is the
        // imaginary part of the second track.
        auto col = [&] (int c) { return amplitudesOnly ? 4 * (c / 2) + (c % 2) : c; };
        for (int a = 0; a < m; ++a)
        {
            double gs = 0.0;
            for (int row = 0; row < rows; ++row)
                gs += J[row * stride + col (a)] * r[row];
            grad[(std::size_t) a] = gs / divide;
            for (int b = 0; b <= a; ++b)
            {
                double s = 0.0;
                for (int row = 0; row < rows; ++row)
                    s += J[row * stride + col (a)] * J[row * stride + col (b)];
                H[(std::size_t) (a * stride + b)] = H[(std::size_t) (b * stride + a)] = s / divide;
            }
        }
        return m;
    };

    // Amplitudes for the current frequencies and decays.
    groupResidual (g, T, p.data(), residuals[0].data(), jacobians[0].data());
    {
        const int m = normalEquations (0, true, noisePerBin);
        // A hair on the diagonal helps two nearly equal tracks to factor; if they still do not,
        // the old amplitudes stay.
        for (int a = 0; a < m; ++a)
            H[(std::size_t) (a * stride + a)] *= 1.000000001;
        if (solveCholesky (H.data(), grad.data(), m))
            for (int a = 0; a < m; ++a)
                p[(std::size_t) (4 * (a / 2) + (a % 2))] += grad[(std::size_t) a];
    }
    double R = groupResidual (g, T, p.data(), residuals[0].data(), jacobians[0].data());
    if (evaluateOnly)
    {
        store();
        g.residual = R;
        // This cost leaves out the frequency and decay priors that the full fit's cost includes,
        // so the two are not alike where a track has a prior.
        g.cost = R / noisePerBin + amplitudePenalty (p);
        return;
    }

    double cost = R / noisePerBin + amplitudePenalty (p) + priorPenalty (p);
    double lambda = 0.001;
    for (int accepted = 0; accepted < iterations;)
    {
        // Rebuilds H and the gradient at the accepted parameters, so the priors must be added anew
        // each time. An index times stride + 1 is the diagonal element.
        normalEquations (current, false, noisePerBin);
        for (int t = 0; t < T; ++t)
        {
            const auto& tr = tracks[(std::size_t) live[(std::size_t) t]];
            for (int k = 0; k < 2; ++k)
                H[(std::size_t) ((4 * t + k) * (stride + 1))] += lambdaC;
            if (tr.priorSigma > 0.0)
            {
                const double w = 1.0 / (tr.priorSigma * tr.priorSigma);
                H[(std::size_t) ((4 * t + 2) * (stride + 1))] += w;
                grad[(std::size_t) (4 * t + 2)] -= (p[(std::size_t) (4 * t + 2)] - tr.omegaPrior) * w;
            }
            if (tr.decayPriorSigma > 0.0)
            {
                const double w = 1.0 / (tr.decayPriorSigma * tr.decayPriorSigma);
                H[(std::size_t) ((4 * t + 3) * (stride + 1))] += w;
                grad[(std::size_t) (4 * t + 3)] -= (p[(std::size_t) (4 * t + 3)] - tr.decayPrior) * w;
            }
        }
        // A track with zero amplitude has zero frequency and decay columns. Damping in proportion
        // to the diagonal alone would leave them at 0 and the matrix could not be factored, so the
        // damping has a floor relative to the largest element.
        double largest = 0.0;
        for (int a = 0; a < n; ++a)
            largest = std::max (largest, H[(std::size_t) (a * (stride + 1))]);
        bool stepped = false, done = false;
        for (int tries = 0; tries < 10; ++tries)
        {
            // The factoring overwrites its matrix, so each try starts from H and grad again with
            // only lambda changed.
            Hd = H;
            for (int a = 0; a < n; ++a)
            {
                double& d = Hd[(std::size_t) (a * (stride + 1))];
                d += lambda * std::max (d, 1e-12 * largest) + 1e-300;
            }
            step = grad;
            if (! solveCholesky (Hd.data(), step.data(), n))
            {
                lambda *= 10.0;
                continue;
            }
            std::array<double, 32> trial = p;
            for (int t = 0; t < T; ++t)
            {
                const auto& tr = tracks[(std::size_t) live[(std::size_t) t]];
                for (int k = 0; k < 4; ++k)
                    trial[(std::size_t) (4 * t + k)] += step[(std::size_t) (4 * t + k)];
                // Clamped before the cost is taken, so the cost judged is that of the values kept.
                // The decay may go slightly negative, to a growth by a factor e over the window,
                // and up to a fall by e⁻⁴⁰.
                trial[(std::size_t) (4 * t + 2)] = std::clamp (trial[(std::size_t) (4 * t + 2)], tr.omegaMin, tr.omegaMax);
                trial[(std::size_t) (4 * t + 3)] = std::clamp (trial[(std::size_t) (4 * t + 3)], -1.0 / L, 40.0 / L);
            }
            const int other = 1 - current;
            const double trialR = groupResidual (g, T, trial.data(), residuals[(std::size_t) other].data(), jacobians[(std::size_t) other].data());
            const double trialCost = trialR / noisePerBin + amplitudePenalty (trial) + priorPenalty (trial);
            // The negated test also refuses a cost that is not a number.
            if (! (trialCost < cost))
            {
                lambda *= 8.0;
                continue;
            }
            const double decrease = cost - trialCost;
            p = trial;
            R = trialR;
            cost = trialCost;
            current = other;
            stepped = true;
            done = decrease < 1e-10 * cost + 1e-12;
            lambda = std::max (1e-12, 0.2 * lambda);
            break;
        }
        // Ends when ten tries brought no gain or the gain was negligible; the last step accepted
        // is kept in either case.
        if (! stepped || done)
            break;
        ++accepted;
    }
    store();
    g.residual = R;
    g.cost = cost;

    // Frequency variances from the final Jacobian, scaled by the residual's noise level.
    const double s2 = 0.5 * std::max (R / std::max (1.0, M - 2.0 * T * N / L), noisePower);
    bool built = false;
    std::array<double, stride * stride> base {};
    for (int t = 0; t < T; ++t)
    {
        auto& tr = tracks[(std::size_t) live[(std::size_t) t]];
        if (tr.string < 0)
            continue;
        if (! built)
        {
            // The same N / L enters here so that padded bins are not counted as separate evidence.
            // It is built once, for the first track that belongs to a string, and copied for each.
            normalEquations (current, false, s2 * N / L);
            base = H;
            built = true;
        }
        H = base;
        for (int u = 0; u < T; ++u)
        {
            const auto& other = tracks[(std::size_t) live[(std::size_t) u]];
            for (int k = 0; k < 2; ++k)
                H[(std::size_t) ((4 * u + k) * (stride + 1))] += lambdaC;
            // The track's own frequency prior is left out, so its variance tells what the spectrum
            // says; estimateStringPitch adds that prior back in.
            if (u != t && other.priorSigma > 0.0)
                H[(std::size_t) ((4 * u + 2) * (stride + 1))] += 1.0 / (other.priorSigma * other.priorSigma);
            if (other.decayPriorSigma > 0.0)
                H[(std::size_t) ((4 * u + 3) * (stride + 1))] += 1.0 / (other.decayPriorSigma * other.decayPriorSigma);
        }
        for (int a = 0; a < n; ++a)
            H[(std::size_t) (a * (stride + 1))] *= 1.000000000001;
        // Solving for a unit vector gives one column of the inverse, whose own element is the
        // frequency's variance with all other parameters left free. Where that fails the variance
        // is infinite, which the methods that gather partials take as not measured.
        std::array<double, 32> unit {};
        unit[(std::size_t) (4 * t + 2)] = 1.0;
        const bool solved = solveCholesky (H.data(), unit.data(), n);
        const double v = unit[(std::size_t) (4 * t + 2)];
        tr.omegaVariance = solved && v > 0.0 ? v : inf;
    }
}

// Returns the string's first partial in hertz and its uncertainty in cents, as a mean of what each
// partial implies, taken in log frequency. Partials that another string may cover are replaced by
// the stiff-string model fitted to the uncovered ones.
std::pair<double, double> TunerDetector::estimateStringPitch (int s, int fallback)
{
    const double reach = 3.5 * resolutionRadians;
    std::array<int, 128> partials {};
    int count = 0;
    for (int i = 0; i < trackCount; ++i)
    {
        const auto& t = tracks[(std::size_t) i];
        if (t.string == s && t.live && ! t.aboveTop && std::isfinite (t.omegaVariance) && t.omega > 0.0 && t.harmonic <= 40)
            partials[(std::size_t) count++] = i;
    }
    auto& power = harmonicPower[(std::size_t) s];
    auto& shared = sharedHarmonic[(std::size_t) s];
    // Weights and covered flags are set in pass 0 and kept by string and harmonic, so later passes
    // average with the same weights; pass 0 has to come first.
    if (pass == 0)
        for (int q = 0; q < count; ++q)
        {
            const auto& t = tracks[(std::size_t) partials[(std::size_t) q]];
            const int k = t.harmonic;
            // Weighted by (k · amplitude)²: a third partial at a third of the first's amplitude
            // counts as much as the first.
            power[(std::size_t) k] = std::pow (k * trackAmplitude (t), 2.0);
            bool hit = false;
            for (int i = 0; i < trackCount && ! hit; ++i)
            {
                const auto& o = tracks[(std::size_t) i];
                hit = o.live && o.string >= 0 && o.string != s && seeds[(std::size_t) o.string].how != SeedKind::None
                      && std::abs (o.omega - t.omega) <= reach;
            }
            // A partial inside the band of a string seeded from an explained peak, of which
            // some multiple of another string's partial lands on this one.
            for (int j = 0; j < stringCount && ! hit; ++j)
            {
                if (j == s || seeds[(std::size_t) j].how != SeedKind::Nearest)
                    continue;
                const double lo = twoPi * seeds[(std::size_t) j].lowHz / rate, hi = twoPi * seeds[(std::size_t) j].highHz / rate;
                for (int i = 0; i < trackCount && ! hit; ++i)
                {
                    const auto& o = tracks[(std::size_t) i];
                    // Here o may be the partial t itself: if it lies in that band, m = 1 marks it
                    // covered at once. A frequency of 0 must be passed over, as its multiples
                    // would never get past t and the loop below would not end.
                    if (! o.live || o.string == j || o.omega < lo || o.omega > hi || o.omega > t.omega + reach || ! (o.omega > 0.0))
                        continue;
                    for (int m = 1; m * o.omega <= t.omega + reach && ! hit; ++m)
                        hit = std::abs (m * o.omega - t.omega) <= reach;
                }
            }
            shared[(std::size_t) k] = hit;
        }

    std::array<FitPoint, 41> points {};
    int n = 0;
    bool anyShared = false;
    for (int q = 0; q < count; ++q)
    {
        const auto& t = tracks[(std::size_t) partials[(std::size_t) q]];
        // Covered partials stay out of the fit, or the model would be drawn towards the other
        // string's lines it is to stand in for.
        if (shared[(std::size_t) t.harmonic])
        {
            anyShared = true;
            continue;
        }
        if (n < 41)
        {
            const double k = t.harmonic;
            points[(std::size_t) n++] = { k * k, std::log (t.omega / k), t.omegaVariance / (t.omega * t.omega) + 8.341198158302109e-12, true, false };
        }
    }
    StringModel model;
    if (n >= 1)
    {
        solveStringModel (model, points.data(), n);
        if (anyShared && pass == 0)
            modelFitted[(std::size_t) s] = model.ok;
    }

    double W = 0.0, We = 0.0, W2v = 0.0;
    for (int q = 0; q < count; ++q)
    {
        const auto& t = tracks[(std::size_t) partials[(std::size_t) q]];
        const int k = t.harmonic;
        const double w = power[(std::size_t) k];
        if (! (w > 0.0))
            continue;
        // Each partial stands for the first partial it implies: a stiff string's partial k lies
        // √((1 + B k²) / (1 + B)) above k times the first, so without this the mean of ω_k / k
        // reads the string sharp, the more the stronger its upper partials.
        const double kk = (double) k * k;
        // With B = 1e-4, partial 10 is brought down by ½ (ln 1.01 − ln 1.0001) ≈ 0.0049, about 8.5
        // cents; for the first partial the correction is 0.
        const double toFirst = model.ok ? 0.5 * (std::log1p (model.B) - std::log1p (model.B * kk)) : 0.0;
        double e, v;
        if (shared[(std::size_t) k] && anyShared && model.ok)
        {
            // The model's place for a partial another string's covers; its uncertainty is the
            // model's own. The model is one for all the string's covered partials, so a floor
            // added to each as if independent would only cap the spread of an in-tune chord.
            const double d = 0.5 * kk / (1.0 + model.B * kk);
            e = model.a + 0.5 * std::log1p (model.B * kk);
            v = model.varA + 2.0 * d * model.covAB + d * d * model.varB;
        }
        else
        {
            e = std::log (t.omega / k);
            v = t.omegaVariance / (t.omega * t.omega);
            // Adds the information of the frequency prior, which fitGroup left out, with the
            // spread turned into log units by omegaPrior.
            if (t.priorSigma > 0.0 && t.omegaPrior > 0.0)
                v = 1.0 / (1.0 / v + std::pow (t.omegaPrior / t.priorSigma, 2.0));
        }
        e += toFirst;
        W += w;
        We += w * e;
        // The variance of a weighted mean is Σ w² v / W², which treats the partials' errors as
        // independent; the root and the division by W follow at the return.
        W2v += w * w * v;
    }
    if (W > 0.0)
        return { std::exp (We / W) * rate / twoPi, centsPerLog * std::sqrt (W2v) / W };
    // With no partial of any weight the fallback track's own frequency and spread are returned,
    // and that spread is infinite if its variance was never determined.
    const auto& f = tracks[(std::size_t) fallback];
    return { f.omega * rate / twoPi, centsPerLog * std::sqrt (f.omegaVariance) / f.omega };
}
} // namespace veldra
