// The note analysis: a run of three passes over the window the front end chose (the whole
// window, its first half, its second half), each cut into slices that the front end calls
// within its work budget. A pass makes a spectrum, seeds a harmonic series per string (lowest
// string first, so that a low string's harmonics explain peaks in the bands above it), fits
// damped partials to the spectrum in three sweeps and judges every string. Only the whole
// window's result is published, and only for strings the two halves confirm.
#include "tuner/TunerDetector.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace veldra
{
namespace
{
    constexpr double twoPi = 6.283185307179586476925286766559;
    // Turns a difference of natural logarithms into cents, so a relative error of 0.001 in a
    // frequency is about 1.73 cents.
    constexpr double centsPerLog = 1731.2340490667561;   // 1200 / ln 2
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Stream positions are taken modulo this to index the ring, so a window must not be longer
    // than 16384 samples or it would read some of them twice.
    constexpr std::size_t ringSize = 16384;
    using cd = std::complex<double>;

    // Track frequencies are kept in radians per sample; pi stands for half the sample rate.
    double hzOf (double omega, double rate) noexcept { return omega * rate / twoPi; }
    double cents (double f, double target) noexcept { return 1200.0 * std::log2 (f / target); }
} // namespace

// Does one slice of work per call and returns 0 while more remains, 1 when the run has ended with
// its result in display, and -1 when it stopped without one. Both endings clear running. The state
// between calls is held in phase, pass, sweep and the two cursors, so a slice can be added only by
// giving it a phase or a cursor step of its own.
int TunerDetector::analyse()
{
    switch (phase)
    {
        case AnalysisPhase::Spectrum:
        {
            auto& bank = banks[(std::size_t) pass];
            // All six records are cleared, not just those in use: a string that is never judged,
            // or a pass that turns out too quiet, then reads as None at -200 dB rather than
            // showing the previous run's values.
            for (std::size_t i = 0; i < 6; ++i)
                bank.records[i] = StringReading { ReadingState::None, 0.0f, 0.0f, i < (std::size_t) stringCount ? (float) targetHz[i] : 0.0f, 0.0f, -200.0f };
            if (! makeNoteSpectrum())
            {
                // A quiet whole window ends the run at once. A quiet half only skips to the end of
                // its pass; endRun then sees the false flag and confirms no string.
                passLoud[(std::size_t) pass] = false;
                if (pass == 0)
                {
                    running = false;
                    return -1;
                }
                phase = AnalysisPhase::PassEnd;
                return 0;
            }
            passLoud[(std::size_t) pass] = true;
            seedStrings();
            sweep = 0;
            phase = AnalysisPhase::Arrange;
            return 0;
        }
        case AnalysisPhase::Arrange:
            arrangeTracks();
            groupCursor = 0;
            phase = AnalysisPhase::Fit;
            return 0;
        case AnalysisPhase::Fit:
            if (groupCursor < groupCount)
            {
                fitNextGroup();
                return 0;
            }
            // Sweeps 0, 1 and 2 each rearrange the tracks and then fit all groups, one group per
            // call. Rearranging between sweeps lets a partial freed or moved by one fit join other
            // neighbours in the next.
            if (++sweep < 3)
                phase = AnalysisPhase::Arrange;
            else
            {
                endSweeps();
                stringCursor = 0;
                phase = AnalysisPhase::Judge;
            }
            return 0;
        case AnalysisPhase::Judge:
            // One string is judged per call. The call after the last string does nothing but move
            // the phase on.
            if (stringCursor < stringCount)
                judgeString (stringCursor++);
            else
                phase = AnalysisPhase::PassEnd;
            return 0;
        case AnalysisPhase::PassEnd:
            phase = AnalysisPhase::Spectrum;
            // Leaving pass at 0 makes the next call analyse the whole window again. judgeString
            // asks for this only while retries is below 3, so the count stops at 3 and the run
            // goes on to the halves.
            if (pass == 0)
            {
                // A steady tone read as a string: look again with it among the explained lines.
                if (retryWanted && retries <= 2)
                {
                    ++retries;
                    retryWanted = false;
                }
                else
                    pass = 1;
                return 0;
            }
            // Index 0 holds the first half's decays and index 1 the second's. endRun compares
            // them, and they must be copied here because the next pass overwrites decayPerSecond.
            passDecay[(std::size_t) pass - 1] = decayPerSecond;
            if (pass == 1)
            {
                pass = 2;
                return 0;
            }
            pass = 3;
            running = false;
            endRun();
            return 1;
    }
    running = false;
    return -1;
}

// Fills the magnitudes, noise figures and peak list that the rest of the pass works from. Returns
// false, before the transform is paid for, when the RMS of the raw samples is under the floor.
bool TunerDetector::makeNoteSpectrum()
{
    const int L = pass == 0 ? runLength : runLength / 2;
    // The second half is laid against the end of the window, so for an odd length the middle
    // sample belongs to neither half: of 9 samples, the halves take 0 to 3 and 5 to 8.
    const std::uint64_t start = runStart + (pass == 2 ? (std::uint64_t) (runLength - runLength / 2) : 0);
    int N = 1;
    // Padding to at least twice the length puts two to almost four bins in each resolution step:
    // 5000 samples are transformed as 16384. The peak interpolation and the group fits rely on
    // bins this close.
    while (N < 2 * L)
        N <<= 1;
    windowLength = L;
    fftSize = N;
    double energy = 0.0;
    // The energy is summed before the Hann window is applied, so the floor is compared with the
    // level of the signal itself.
    for (int i = 0; i < L; ++i)
    {
        const double x = ring[(std::size_t) ((start + (std::uint64_t) i) % ringSize)];
        energy += x * x;
        noteSpectrum[(std::size_t) i] = (0.5 - 0.5 * std::cos (twoPi * i / L)) * x;
    }
    if (floorAmplitude > std::sqrt (energy / L))
        return false;
    // The buffer still holds the spectrum of an earlier pass, since the transform works in place;
    // without this the padding would not be silence.
    std::fill (noteSpectrum.begin() + L, noteSpectrum.begin() + N, cd {});
    work += 2.5 * N * std::log2 ((double) N);
    forwardTransform (noteSpectrum.data(), N);
    for (int k = 0; k <= N / 2; ++k)
        noteMagnitude[(std::size_t) k] = std::sqrt (std::norm (noteSpectrum[(std::size_t) k]));
    // One resolution step is the reciprocal of the window's duration, in radians per sample.
    // Grouping, bin ranges and reset limits are all measured in it, so they widen by themselves in
    // the half passes.
    resolutionRadians = twoPi / L;
    resolutionCos = std::cos (resolutionRadians);
    resolutionSin = std::sin (resolutionRadians);

    // Noise floor: the 30th percentile of the bin powers in the analysed band.
    const long lo = std::max (1L, std::lround (18.0 * N / rate));
    const long hi = std::min ((long) N / 2 - 1, std::lround ((upperHz + 20.0) * N / rate));
    double maxP = 0.0, q = 0.0;
    if (hi >= lo)
    {
        const long n = hi - lo + 1;
        for (long t = 0; t < n; ++t)
        {
            notePower[(std::size_t) t] = noteMagnitude[(std::size_t) (lo + t)] * noteMagnitude[(std::size_t) (lo + t)];
            maxP = std::max (maxP, notePower[(std::size_t) t]);
        }
        // A low percentile is hardly moved by the few bins the partials occupy. For noise whose
        // power is exponentially distributed, the 30th percentile is -ln 0.7 = 0.357 of the mean,
        // hence the division below.
        std::nth_element (notePower.begin(), notePower.begin() + 3 * n / 10, notePower.begin() + n);
        q = notePower[(std::size_t) (3 * n / 10)];
    }
    // The floor relative to the strongest bin, and the tiny constant, keep the noise above zero
    // even for a synthetic tone or digital silence between lines.
    noisePower = std::max (1e-14 * maxP + 1e-30, q / 0.357);
    noiseAmplitude = std::sqrt (noisePower);
    noisePerBin = std::max (1e-7 * maxP, noisePower) * 0.5 * N / L;

    // Peaks, interpolated on log magnitudes.
    peakCount = 0;
    strongestPeak = 0.0;
    const auto& m = noteMagnitude;
    const long last = std::min ((long) N / 2 - 2, std::lround ((upperHz + 20.0) * N / rate));
    // The limits keep the bins on both sides of k inside the half spectrum. Peaks are collected
    // from low to high, so if the list fills at 1024 it is the highest ones that are left out.
    for (long k = std::max (2L, std::lround (18.0 * N / rate)); k <= last && peakCount < 1024; ++k)
    {
        const auto u = (std::size_t) k;
        // Strict on the left and not on the right: two equal neighbouring bins give one peak, not
        // two or none.
        if (! (m[u - 1] < m[u] && m[u] >= m[u + 1] && m[u] > 2.0 * noiseAmplitude))
            continue;
        const double a = std::log (m[u - 1] + 1e-300), b = std::log (m[u]), c = std::log (m[u + 1] + 1e-300);
        // A parabola through three log magnitudes. With logs 0, 1 and 0.5 the curvature is -1.5,
        // the offset 0.167 of a bin towards the larger neighbour and the height 1.021. A curvature
        // that is not negative has no top, so the bin centre is used.
        const double d = a - 2.0 * b + c;
        const double delta = d < 0.0 ? std::clamp ((a - c) * 0.5 / d, -0.5, 0.5) : 0.0;
        auto& p = peaks[(std::size_t) peakCount++];
        p = { ((double) k + delta) * rate / N, std::exp (b - 0.25 * (a - c) * delta), true };
        strongestPeak = std::max (strongestPeak, p.amplitude);
    }
    // Sidelobes: weak peaks 2 to 14 resolution steps from a much stronger one.
    const double dur = L / rate;
    for (int e = 0; e < peakCount; ++e)
        for (int g = 0; g < peakCount; ++g)
        {
            const auto &pe = peaks[(std::size_t) e], &pg = peaks[(std::size_t) g];
            if (! (pg.amplitude > pe.amplitude))
                continue;
            // The distance in resolution steps. Nearer than 2 steps both lines share a main lobe,
            // where weakness proves nothing.
            const double x = std::abs (pe.hz - pg.hz) * dur;
            if (x < 2.0 || x > 14.0)
                continue;
            const double fall = 2.5 / std::max (2.5, x);
            // Sidelobes of a Hann window fall with the cube of the distance. At 5 steps fall is
            // 0.5 and the limit 0.125 × 0.18 = 0.0225, so a peak more than about 33 dB under its
            // neighbour is dropped. A dropped peak stays in the list and can still mark others.
            if (pe.amplitude < pg.amplitude * fall * fall * fall * 0.03 * 6.0)
                peaks[(std::size_t) e].live = false;
        }
    // To seed a string, a peak must be within 50 dB of the strongest one and about 15 dB over the
    // noise. The harmonic search below accepts less, because there the place of the peak is
    // already predicted.
    peakThreshold = std::max (strongestPeak * 0.0031622776601683794, 5.6 * noiseAmplitude);
    return true;
}

// Works in stages that depend on each other: lines already explained by hum or steady tones, a
// band per string, a seed and harmonic series per string from the lowest up, and last the tracks
// to be fitted. Each series joins the explained lines before the next string is seeded, so the
// order of the strings decides which peaks count as free.
void TunerDetector::seedStrings()
{
    const double dur = windowLength / rate;
    candidateCount = 0;
    auto addCandidate = [this] (double hz, bool steady) {
        if (candidateCount < 128)
        {
            candidateHz[(std::size_t) candidateCount] = hz;
            candidateSteady[(std::size_t) candidateCount++] = steady;
        }
    };
    // Bit k of the mask stands for harmonic k of the hum, so bit 0 is not used.
    if (runHumHz > 0.0)
        for (int k = 1; k <= 20; ++k)
            if (runHumMask & (1u << k))
                addCandidate (k * runHumHz, true);
    // steadyHz is set by judgeString in an earlier round of the same window; a zero means no
    // steady tone was found on that string.
    for (int s = 0; s < stringCount; ++s)
        for (int k = 1; steadyHz[(std::size_t) s] > 0.0 && k * steadyHz[(std::size_t) s] <= upperHz; ++k)
            addCandidate (k * steadyHz[(std::size_t) s], true);
    // The tolerance is 0.2 percent plus 1.5 resolution steps: at 110 Hz in a 0.5 s window, 0.22 +
    // 3 = 3.22 Hz.
    auto isNear = [dur] (double f, double c) { return std::abs (f - c) < 0.002 * f + 1.5 / dur; };
    auto nearCandidate = [&] (double f) {
        for (int c = 0; c < candidateCount; ++c)
            if (isNear (f, candidateHz[(std::size_t) c]))
                return true;
        return false;
    };

    // Bands: 2.2 semitones either way, never past the geometric middle to the next string.
    for (int r = 0; r < stringCount; ++r)
    {
        const int s = order[(std::size_t) r];
        const double T = targetHz[(std::size_t) s];
        auto& seed = seeds[(std::size_t) s];
        seed = StringSeed {};
        seed.lowHz = T * 0.8806658735961485;
        seed.highHz = T * 1.1355044290708773;
        // The neighbours in order must be the next lower and next higher targets for this to
        // narrow the band. Strings two semitones apart meet one semitone from each; strings five
        // apart have their middle at 2.5 and keep the full 2.2.
        if (r > 0)
            seed.lowHz = std::max (seed.lowHz, std::sqrt (T * targetHz[(std::size_t) order[(std::size_t) r - 1]]));
        if (r + 1 < stringCount)
            seed.highHz = std::min (seed.highHz, std::sqrt (T * targetHz[(std::size_t) order[(std::size_t) r + 1]]));
    }

    for (int r = 0; r < stringCount && peakCount > 0; ++r)
    {
        const int s = order[(std::size_t) r];
        const double T = targetHz[(std::size_t) s];
        auto& seed = seeds[(std::size_t) s];
        int nearest = -1, strongest = -1;
        double nearestCents = 0.0;
        for (int i = 0; i < peakCount; ++i)
        {
            const auto& p = peaks[(std::size_t) i];
            if (! p.live || p.hz < seed.lowHz || p.hz > seed.highHz || p.amplitude < peakThreshold)
                continue;
            // Peaks that something else already explains are kept apart and compete by distance
            // from the target, within 100 cents. Free peaks compete by amplitude, and a single
            // free peak beats them all.
            if (nearCandidate (p.hz))
            {
                const double c = std::abs (cents (p.hz, T));
                if (c <= 100.0 && (nearest < 0 || c < nearestCents))
                {
                    nearest = i;
                    nearestCents = c;
                }
            }
            else if (strongest < 0 || p.amplitude > peaks[(std::size_t) strongest].amplitude)
                strongest = i;
        }
        double f0 = 0.0;
        if (strongest >= 0)
        {
            seed.how = SeedKind::Strongest;
            f0 = peaks[(std::size_t) strongest].hz;
        }
        else
        {
            // Octave check: a fundamental too weak to show, found from its second partial.
            const double lo = 2.0 * T * 0.9384379966711431, hi = 2.0 * T * 1.0656005016284842;
            // Another string tuned within 1.1 semitones of the octave could own the peak itself,
            // so the check is then skipped: with targets of 73.42 and 146.83 Hz the lower string
            // is not sought this way.
            bool clear = true;
            for (int j = 0; j < stringCount; ++j)
                clear &= j == s || targetHz[(std::size_t) j] < lo || targetHz[(std::size_t) j] > hi;
            int octave = -1;
            for (int i = 0; clear && i < peakCount; ++i)
            {
                const auto& p = peaks[(std::size_t) i];
                if (p.live && p.hz >= lo && p.hz <= hi && p.amplitude >= peakThreshold && ! nearCandidate (p.hz)
                    && (octave < 0 || p.amplitude > peaks[(std::size_t) octave].amplitude))
                    octave = i;
            }
            // The hypothesis is a first partial too weak to seed, not one that is absent: it
            // must still show as a peak over the noise. A series whose first partial is not
            // there at all is the higher note's own, and claims nothing for a lower string.
            bool firstShows = false;
            for (int i = 0; octave >= 0 && i < peakCount; ++i)
                firstShows |= peaks[(std::size_t) i].live && isNear (peaks[(std::size_t) i].hz, 0.5 * peaks[(std::size_t) octave].hz);
            if (octave >= 0 && firstShows)
            {
                seed.how = SeedKind::Strongest;
                seed.fromOctave = true;
                // Half the second partial is slightly sharp of the first on a stiff string. The
                // factor is sqrt((1 + B) / (1 + 4B)) for B = 1e-4, about 0.26 cents down.
                f0 = peaks[(std::size_t) octave].hz * 0.5 * 0.9998500487333184;
            }
            else if (nearest >= 0)
            {
                seed.how = SeedKind::Nearest;
                f0 = peaks[(std::size_t) nearest].hz;
                // True only if every explained line near the seed is hum or a steady tone; one
                // string partial among them clears it. judgeString then reports None instead of
                // Doubtful on failure, because no other string is there to be confused with.
                bool steadyOnly = false;
                for (int c = 0; c < candidateCount; ++c)
                    if (isNear (f0, candidateHz[(std::size_t) c]))
                    {
                        if (! candidateSteady[(std::size_t) c])
                        {
                            steadyOnly = false;
                            break;
                        }
                        steadyOnly = true;
                    }
                seed.onlySteadyNear = steadyOnly;
            }
        }
        if (seed.how == SeedKind::None)
            continue;

        // Harmonic series of a stiff string, ln(f_k / k) = a + B·k²/2, refined on every
        // harmonic found; B is pulled towards 1e-4.
        const int H = std::clamp ((int) (upperHz / f0), 1, 40);
        // Partials are numbered from 1 in harmonicHz. At 110 Hz with a top of 1200 Hz the series
        // has 10 of them.
        seed.harmonicCount = H;
        auto& series = harmonicHz[(std::size_t) s];
        series[1] = f0;
        double S = 0.0, Sx = 0.0, Sxx = 0.0, Sy = 0.0, Sxy = 0.0;
        double a = 0.0, B = 0.0, varA = 0.0, cov = 0.0, varB = 0.0;
        bool solved = false;
        // Adds one point to a running weighted line fit, with x = k²/2, y = ln(f_k / k) and v the
        // variance of y, then solves for a, B and their covariance at once. The next partial is
        // thus predicted from all those found so far.
        auto observe = [&] (double x, double y, double v) {
            S += 1.0 / v;
            Sx += x / v;
            Sxx += x * x / v;
            Sy += y / v;
            Sxy += x * y / v;
            // The added terms are a prior on B of 1e-4 with a standard deviation of 2e-4: 1 /
            // (2e-4)² = 2.5e7, and 1e-4 times that is 2500. With the first partial alone they make
            // B exactly 1e-4; without them one point could not fix two unknowns.
            const double Sxxp = Sxx + 2.5e7, Sxyp = Sxy + 2500.0, det = S * Sxxp - Sx * Sx;
            if (det > 0.0)
            {
                B = std::clamp ((S * Sxyp - Sx * Sy) / det, 0.0, 0.003);
                a = (Sxxp * Sy - Sx * Sxyp) / det;
                varA = Sxxp / det;
                cov = -Sx / det;
                varB = S / det;
            }
            else if (! solved)
            {
                B = 1e-4;
                a = std::log (f0) - 4.999750016665417e-05;
                varA = cov = 0.0;
                varB = 4e-8;
            }
            solved = true;
        };
        // The first partial is trusted to a tenth of a resolution step, later ones to 0.4 of one.
        // At 110 Hz over 0.5 s a tenth is 0.1 / 55, or about 3.1 cents.
        observe (0.5, std::log (f0), std::pow (0.1 / (f0 * dur), 2.0));
        for (int k = 2; k <= H; ++k)
        {
            const double fk = std::sqrt (B * k * k + 1.0) * k * std::exp (a);
            const double x = k * k / 2.0, var = varA + 2.0 * x * cov + x * x * varB;
            // The search widens with the uncertainty of the prediction, but is never narrower than
            // 0.6 of a step, since a peak can be displaced that far by a neighbour.
            const double tol = std::max (2.5 * fk * std::sqrt (std::max (var, 0.0)), 0.6 / dur);
            int found = -1;
            for (int i = 0; i < peakCount; ++i)
            {
                const auto& p = peaks[(std::size_t) i];
                if (p.live && std::abs (p.hz - fk) < tol && p.amplitude > 3.0 * noiseAmplitude
                    && (found < 0 || std::abs (p.hz - fk) < std::abs (peaks[(std::size_t) found].hz - fk)))
                    found = i;
            }
            // A found peak replaces the prediction and sharpens the fit. A missing one leaves the
            // predicted frequency in the series and adds no evidence, so the partial still gets a
            // track.
            if (found >= 0)
            {
                const double hz = peaks[(std::size_t) found].hz;
                series[(std::size_t) k] = hz;
                observe (x, std::log (hz / k), std::pow (0.4 / (dur * hz), 2.0));
            }
            else
                series[(std::size_t) k] = fk;
        }
        // Predicted partials are added as well as found ones, so that a higher string's seed on
        // any of these lines is treated as explained.
        for (int k = 1; k <= H; ++k)
            addCandidate (series[(std::size_t) k], false);
    }

    trackCount = 0;
    for (int s = 0; s < stringCount; ++s)
    {
        const auto& seed = seeds[(std::size_t) s];
        for (int k = 1; seed.how != SeedKind::None && k <= seed.harmonicCount && trackCount < 128; ++k)
        {
            const double hz = harmonicHz[(std::size_t) s][(std::size_t) k];
            auto& t = tracks[(std::size_t) trackCount++];
            t = TunerTrack {};
            t.string = s;
            t.harmonic = k;
            t.fromNearest = seed.how == SeedKind::Nearest;
            t.aboveTop = hz > 1.02 * topHz;
            t.live = true;
            t.omega = twoPi * hz / rate;
            // Fitting starts from a decay of 1/1.5 per second, expressed per sample like omega.
            t.decay = 1.0 / (1.5 * rate);
            t.omegaMax = twoPi / 2.0;
            // Infinite means not yet measured. A fundamental that still has this after the sweeps
            // cannot be read, so judgeString turns it away.
            t.omegaVariance = inf;
        }
    }
    // Hum lines are fitted together with the strings so that they take up their own energy. String
    // -1 keeps them out of the string models and judgements.
    for (int k = 1; runHumHz > 0.0 && k <= 20 && trackCount < 128; ++k)
    {
        if (! (runHumMask & (1u << k)) || k * runHumHz > upperHz)
            continue;
        auto& t = tracks[(std::size_t) trackCount++];
        t = TunerTrack {};
        t.string = -1;
        t.harmonic = k;
        t.live = true;
        t.omega = t.omegaPrior = twoPi * k * runHumHz / rate;
        // The prior width is 2 pi × 0.06 Hz times the harmonic number: an error in the measured
        // hum frequency grows with k, giving 0.18 Hz at the third harmonic.
        t.priorSigma = 0.37699111843077515 * k / rate;
        t.decayPriorSigma = 0.3 / windowLength;
        t.omegaMax = twoPi / 2.0;
        t.omegaVariance = inf;
    }
}

// Prepares one sweep. From the second sweep on it first moves tracks that have settled in the
// wrong place, then sorts, groups and bounds them all. Sorting changes the index of a track, so
// indices must not be carried from one sweep to the next.
void TunerDetector::arrangeTracks()
{
    // Predicts partial k in radians per sample. P is the derivative of the log frequency with
    // respect to B, so the variance is that of the logarithm, and its square root times
    // centsPerLog gives cents.
    auto prediction = [] (const StringModel& f, int k, double& variance) {
        const double kk = (double) k * k, P = 0.5 * kk / (f.B * kk + 1.0);
        variance = P * P * f.varB + 2.0 * P * f.covAB + f.varA;
        return std::exp (f.a + std::log ((double) k) + 0.5 * std::log1p (f.B * kk));
    };
    if (sweep >= 1)
    {
        // A string seeded from an explained peak whose own fundamental is weak is rebuilt on a
        // partial of another string that sits far off that string's model.
        for (int s = 0; s < stringCount && trackCount > 0; ++s)
        {
            if (seeds[(std::size_t) s].how != SeedKind::Nearest)
                continue;
            // 25 is five prior standard deviations, squared. A partial that far from its own
            // string's model, yet within 100 cents of this string's target, is probably holding
            // this string's fundamental.
            double best = 25.0, wStar = 0.0;
            bool found = false;
            for (int i = 0; i < trackCount; ++i)
            {
                const auto& t = tracks[(std::size_t) i];
                if (t.string < 0 || t.string == s || ! (t.priorSigma > 0.0) || (t.re == 0.0 && t.im == 0.0)
                    || std::abs (cents (hzOf (t.omega, rate), targetHz[(std::size_t) s])) > 100.0)
                    continue;
                const double z = (t.omega - t.omegaPrior) / t.priorSigma;
                if (z * z > best)
                {
                    best = z * z;
                    wStar = t.omega;
                    found = true;
                }
            }
            if (! found)
                continue;
            double own = 0.0, other = 0.0;
            for (int i = 0; i < trackCount; ++i)
            {
                const auto& t = tracks[(std::size_t) i];
                if (t.string == s && t.harmonic == 1)
                    own = trackAmplitude (t);
                // The exact comparison works because wStar was copied from a track's omega and no
                // frequency has changed since.
                if (t.string >= 0 && t.string != s && t.omega == wStar)
                    other = trackAmplitude (t);
            }
            if (own > 0.1 * other)
                continue;
            for (int i = 0; i < trackCount; ++i)
            {
                auto& t = tracks[(std::size_t) i];
                if (t.string != s)
                    continue;
                const double k = t.harmonic;
                // Every partial of the string is laid out from the new fundamental with B = 1e-4:
                // the first lands on wStar itself, the tenth at about 10.049 times it. The
                // amplitude is cleared so that nothing of the old fit is taken for a result.
                t.omega = std::sqrt ((k * k * 1e-4 + 1.0) / 1.0001) * k * wStar;
                t.re = t.im = 0.0;
                t.omegaVariance = inf;
            }
        }
        // A partial far off its string's model (fitted without it) restarts on the model.
        for (int i = 0; i < trackCount; ++i)
        {
            auto& t = tracks[(std::size_t) i];
            if (t.string < 0)
                continue;
            StringModel f;
            fitStringModel (f, t.string, i);
            if (! f.ok)
                continue;
            double V = 0.0;
            const double wk = prediction (f, t.harmonic, V);
            // The added variance is that of 3 cents, so the limit is at least 15 cents however
            // certain the model is, and at least half a resolution step.
            if (std::abs (t.omega - wk) > std::max (0.5 * resolutionRadians, 5.0 * wk * std::sqrt (V + 3.002831336988759e-06)))
            {
                t.omega = wk;
                t.re = t.im = 0.0;
                t.omegaVariance = inf;
            }
        }
    }
    // Grouping below compares each track only with the one before it and stores groups as index
    // ranges, so the tracks must be in order of frequency first.
    std::sort (tracks.begin(), tracks.begin() + trackCount, [] (const TunerTrack& a, const TunerTrack& b) { return a.omega < b.omega; });

    groupCount = 0;
    for (int v = 0; v < trackCount; ++v)
    {
        // Tracks closer than 3.5 steps overlap in the spectrum and have to be fitted together. A
        // group closes at eight, the size of the local arrays in fitNextGroup; raising one without
        // the other would overrun them.
        if (groupCount > 0 && groups[(std::size_t) groupCount - 1].trackCount <= 7
            && tracks[(std::size_t) v].omega - tracks[(std::size_t) v - 1].omega < 3.5 * resolutionRadians)
            ++groups[(std::size_t) groupCount - 1].trackCount;
        else
            groups[(std::size_t) groupCount++] = TrackGroup { v, 1, 0, 0, 0.0, 0.0, 0.0 };
    }
    const double Q = fftSize / twoPi;
    for (int gi = 0; gi < groupCount; ++gi)
    {
        auto& g = groups[(std::size_t) gi];
        const double first = tracks[(std::size_t) g.firstTrack].omega, last = tracks[(std::size_t) (g.firstTrack + g.trackCount - 1)].omega;
        g.firstBin = std::max (1, (int) std::floor ((first - 2.5 * resolutionRadians) * Q));
        // Eight tracks span under 24.5 steps, and with 2.5 of margin on each side, at under four
        // bins a step, about 118 bins. The cap of 512 therefore leaves ample room.
        g.lastBin = std::min ({ fftSize / 2 - 1, (int) std::ceil ((last + 2.5 * resolutionRadians) * Q), g.firstBin + 511 });
        for (int i = g.firstTrack; i < g.firstTrack + g.trackCount; ++i)
        {
            auto& t = tracks[(std::size_t) i];
            // Frequencies are held half a bin inside the group's range, so a fit cannot carry a
            // partial to bins the group does not look at.
            t.omegaMin = (g.firstBin + 0.5) / Q;
            t.omegaMax = (g.lastBin - 0.5) / Q;
            t.omega = std::clamp (t.omega, t.omegaMin, t.omegaMax);
        }
    }
}

// Gives each string partial in the group a prior from its string's other partials and then fits
// the group. One start is enough when the partials belong to one string and none was seeded on an
// explained peak; otherwise two starts are tried and the cheaper result stays.
void TunerDetector::fitNextGroup()
{
    const int gi = groupCursor++;
    auto& g = groups[(std::size_t) gi];
    const int iterations = sweep == 0 ? 40 : 20;
    auto* first = tracks.data() + g.firstTrack;
    bool nearestInGroup = false, mixed = false;
    int someString = -1;
    for (int i = 0; i < g.trackCount; ++i)
    {
        auto& t = first[i];
        if (t.string < 0)
            continue;
        StringModel f;
        // The track itself is left out of the model, or its own error would pull the prior towards
        // it and hide the disagreement.
        fitStringModel (f, t.string, g.firstTrack + i);
        if (f.ok)
        {
            const double kk = (double) t.harmonic * t.harmonic, P = 0.5 * kk / (f.B * kk + 1.0);
            const double V = P * P * f.varB + 2.0 * P * f.covAB + f.varA;
            t.omegaPrior = std::exp (f.a + std::log ((double) t.harmonic) + 0.5 * std::log1p (f.B * kk));
            // The added variance is that of 2 cents, so the prior never becomes tighter than that.
            // A width of 0 marks a track without a prior, which the other methods test for.
            t.priorSigma = t.omegaPrior * std::sqrt (V + 1.3345917053283373e-06);
        }
        else
            t.priorSigma = 0.0;
        nearestInGroup |= t.fromNearest;
        if (someString >= 0 && t.string != someString)
            mixed = true;
        someString = t.string;
    }
    if (! nearestInGroup && ! mixed)
    {
        fitGroup (gi, iterations, false);
        return;
    }

    // Two starting points compete: the tracks as they stand, and the string partials put
    // back on their models' predictions with the explained-peak strings searched afresh.
    std::array<TunerTrack, 8> start {}, fitted {};
    std::copy (first, first + g.trackCount, start.begin());
    // In the first sweep there is no earlier fit worth defending, so this stays infinite and the
    // second start always wins.
    double costA = inf;
    TrackGroup figuresA = g;
    if (sweep >= 1)
    {
        fitGroup (gi, 20, false);
        costA = g.cost;
        figuresA = g;
        std::copy (first, first + g.trackCount, fitted.begin());
        // The first fit is set aside and the tracks go back to where they stood, so the second
        // start does not inherit its results.
        std::copy (start.begin(), start.begin() + g.trackCount, first);
    }
    for (int i = 0; i < g.trackCount; ++i)
    {
        auto& t = first[i];
        // Strings seeded on an explained peak are taken out for the moment. The others are fitted
        // alone first, which lets them claim their share before the rest is searched.
        if (t.fromNearest)
            t.live = false;
        else if (t.priorSigma > 0.0)
            t.omega = std::clamp (t.omegaPrior, t.omegaMin, t.omegaMax);
        t.re = t.im = 0.0;
    }
    fitGroup (gi, 0, true);
    if (nearestInGroup)
    {
        // Subtracting the models of the fitted tracks leaves what they do not explain. Each string
        // that was taken out restarts on the strongest bin of that remainder within its bounds.
        const int M = g.lastBin - g.firstBin + 1;
        for (int i = 0; i < g.trackCount; ++i)
        {
            const auto& t = first[i];
            if (! t.live || (t.re == 0.0 && t.im == 0.0))
                continue;
            const cd* x = trackModel (g, t);
            for (int j = 0; j < M; ++j)
                groupSpectrum[(std::size_t) j] -= x[j];
        }
        for (int i = 0; i < g.trackCount; ++i)
        {
            auto& t = first[i];
            if (! t.fromNearest)
                continue;
            t.live = true;
            t.re = t.im = 0.0;
            int best = -1;
            double bestR = 0.0;
            for (int j = 0; j < M; ++j)
            {
                const double w = (g.firstBin + j) * twoPi / fftSize;
                const double r = std::isfinite (groupSpectrum[(std::size_t) j].real()) && std::isfinite (groupSpectrum[(std::size_t) j].imag())
                                     ? std::norm (groupSpectrum[(std::size_t) j])
                                     : inf;
                if (w >= t.omegaMin && w <= t.omegaMax && (best < 0 || r > bestR))
                {
                    best = j;
                    bestR = r;
                }
            }
            if (best >= 0)
                t.omega = (g.firstBin + best) * twoPi / fftSize;
        }
    }
    fitGroup (gi, iterations, false);
    if (g.cost > costA)
    {
        // Tracks and group figures go back together: removalHelps later reads the group's residual
        // as belonging to these very tracks. On equal cost the second start is kept.
        std::copy (fitted.begin(), fitted.begin() + g.trackCount, first);
        g = figuresA;
        fitGroup (gi, 0, true);
    }
}

// Gathers the string levels that judgeString compares, so it must run after the last sweep and
// before the first string is judged.
void TunerDetector::endSweeps()
{
    // Cleared for the whole window only. The half passes keep modelFitted from it, because
    // judgeString and endRun widen their limits by it.
    if (pass == 0)
    {
        harmonicPower = {};
        sharedHarmonic = {};
        modelFitted = {};
    }
    stringAmplitude = {};
    loudestString = 0.0;
    for (int i = 0; i < trackCount; ++i)
    {
        const auto& t = tracks[(std::size_t) i];
        // The stronger of the first two partials stands for the string's level, as the first can
        // be weak on a low string.
        if (t.string >= 0 && (t.harmonic == 1 || t.harmonic == 2))
            stringAmplitude[(std::size_t) t.string] = std::max (stringAmplitude[(std::size_t) t.string], trackAmplitude (t));
    }
    for (int s = 0; s < stringCount; ++s)
        loudestString = std::max (loudestString, stringAmplitude[(std::size_t) s]);
}

// Puts one string through a chain of tests and writes a reading only if it passes them all. The
// record starts as None, so a plain return rejects the string, while the fallback lets one that
// shares an explained line end as Doubtful.
void TunerDetector::judgeString (int a)
{
    auto& R = banks[(std::size_t) pass].records[(std::size_t) a];
    const double T = targetHz[(std::size_t) a];
    // A tolerance in Hz for telling lines apart: 0.5 s gives 2 Hz.
    const double t = 1.0 / runSeconds;
    const auto& seed = seeds[(std::size_t) a];
    const double amplitude = stringAmplitude[(std::size_t) a];
    R = StringReading { ReadingState::None, 0.0f, 0.0f, (float) T, 0.0f, amplitude > 0.0 ? (float) (20.0 * std::log10 (amplitude)) : -200.0f };
    if (seed.how == SeedKind::None)
        return;
    const auto fallback = seed.how == SeedKind::Nearest && ! seed.onlySteadyNear ? ReadingState::Doubtful : ReadingState::None;
    // Too weak means 40 dB under the loudest string or 20 dB under the level floor, whichever is
    // higher.
    if (amplitude < std::max (0.01 * loudestString, 0.1 * floorAmplitude))
    {
        R.state = fallback;
        return;
    }

    // A string seeded on a line that others explain must prove it is needed. This costs further
    // fits, so it comes after the cheap level test and is not asked of strings with a peak of
    // their own.
    if (seed.how == SeedKind::Nearest && ! removalHelps (a))
    {
        R.state = fallback;
        return;
    }

    int fundamental = -1;
    for (int i = 0; i < trackCount; ++i)
        if (tracks[(std::size_t) i].string == a && tracks[(std::size_t) i].harmonic == 1 && tracks[(std::size_t) i].live)
            fundamental = i;
    if (fundamental < 0 || ! std::isfinite (tracks[(std::size_t) fundamental].omegaVariance))
    {
        R.state = fallback;
        return;
    }
    const auto& fu = tracks[(std::size_t) fundamental];
    const double f = hzOf (fu.omega, rate);
    // The fit may have moved the fundamental away from its seed, so the band is tested again, with
    // 0.1 percent (about 1.7 cents) to spare.
    if (! (seed.lowHz * 0.999 <= f && f <= seed.highHz * 1.001))
    {
        R.state = fallback;
        return;
    }
    // The standard error of the first partial alone, in cents.
    const double s1 = std::sqrt (fu.omegaVariance) / fu.omega * centsPerLog;

    // The first partial must sound: 20 dB or more under the string's strongest partial, the
    // string's series is a higher note's (A2's partials are all A1's even ones).
    double strongest = 0.0;
    for (int i = 0; i < trackCount; ++i)
        if (tracks[(std::size_t) i].string == a && tracks[(std::size_t) i].live)
            strongest = std::max (strongest, trackAmplitude (tracks[(std::size_t) i]));
    if (trackAmplitude (fu) < 0.1 * strongest)
    {
        R.state = fallback;
        return;
    }

    // A string's motion is never a lone sinusoid: wherever it is plucked and heard, partials
    // above the first sound with it (the second vanishes only for a pluck or a pickup at the
    // very middle, and the third then sounds). A first partial with none of its series in the
    // spectrum is a lone line, a resonance or the thump of a slap, and no string.
    if (! seriesShows (a, fundamental, t))
    {
        R.state = fallback;
        return;
    }

    // Another string's partial on the same line: cannot be told apart.
    for (int i = 0; i < trackCount; ++i)
    {
        const auto& o = tracks[(std::size_t) i];
        if (! o.live || o.string < 0 || o.string == a || seeds[(std::size_t) o.string].how == SeedKind::None)
            continue;
        const double fo = hzOf (o.omega, rate);
        const double fp = o.priorSigma > 0.0 ? hzOf (o.omegaPrior, rate) : fo;
        // Both the fitted place of the other partial and the place its model gives are tested,
        // since a fit may have pushed it aside. The model's place gets 7 cents more, 0.89 Hz at
        // 220 Hz.
        if (std::abs (f - fo) < t || std::abs (f - fp) < t + (o.priorSigma > 0.0 ? 7.0 * fp / centsPerLog : 0.0))
        {
            R.state = ReadingState::Doubtful;
            return;
        }
    }

    // Hum and other steady, perfectly harmonic tones are not strings: a fundamental that holds
    // its level on a line of the measured hum, or on a mains multiple while no hum has been
    // measured (hum that began with the note), or on a perfectly harmonic series is one. One
    // that decays is a string's, whatever line it lies on.
    const double d = fu.decay * rate;
    const bool onHum = runHumHz > 0.0 ? nearHumHarmonic (f, t) : onMainsMultiple (f, t);
    const bool steady = d < 0.125 && (onHum || stringTracksAgree (a, fundamental));
    if (steady)
    {
        // Only a string with a free peak asks for another round: with the tone and its multiples
        // explained, the next seeding may find the real string behind it. In the half passes, or
        // once the retries are spent, the string is simply left as None.
        if (running && pass == 0 && retries < 3 && seed.how == SeedKind::Strongest)
        {
            steadyHz[(std::size_t) a] = f;
            retryWanted = true;
        }
        return;
    }

    if (seed.how == SeedKind::Strongest && subharmonicSupport (a, f, t))
        return;   // the second or third partial of a lower note

    StringModel model;
    fitStringModel (model, a, fundamental);
    if (model.ok)
    {
        // How far the first partial lies from where the string's other partials put it, in cents.
        // It may differ by three combined standard errors, and by 15 cents in any case.
        const double r = (std::log (fu.omega) - model.a - 0.5 * std::log1p (model.B)) * centsPerLog;
        const double P = 0.5 / (model.B + 1.0);
        const double V = P * P * model.varB + 2.0 * P * model.covAB + model.varA;
        if (std::abs (r) > std::max (3.0 * std::sqrt (V * centsPerLog * centsPerLog + s1 * s1), 15.0))
        {
            R.state = fallback;
            return;
        }
    }

    double fe = f, se = s1;
    // Only near the target is the pitch refined by estimateStringPitch; farther off, the first
    // partial's own frequency is precise enough.
    if (std::abs (cents (f, T)) <= 3.0 * s1 + 100.0)
        std::tie (fe, se) = estimateStringPitch (a, fundamental);
    // Halving the window multiplies the frequency error of a sinusoid in noise by 2 to the power
    // 1.5, so the halves are allowed 0.5 × 2.83, about 1.415 cents. The flag is read after the
    // pitch estimate, and the negated test also rejects an error that is not a number.
    const double limit = (pass == 0 ? 0.5 : 1.415) * (modelFitted[(std::size_t) a] ? 2.0 : 1.0);
    if (! (se <= limit))
        return;
    decayPerSecond[(std::size_t) a] = d;
    R.cents = (float) cents (fe, T);
    R.hz = (float) fe;
    R.spreadCents = (float) se;
    R.state = std::abs (R.cents) <= 100.0f ? ReadingState::InRange : ReadingState::FarOff;
}

// Tells whether the spectrum is explained clearly worse without string a: its tracks are switched
// off, the groups that held them are fitted again, and the growth of their residual is weighed
// against the noise and the string's own energy.
bool TunerDetector::removalHelps (int a)
{
    trackBackup = tracks;
    groupBackup = groups;
    double own = 0.0, before = 0.0, after = 0.0;
    for (int gi = 0; gi < groupCount; ++gi)
    {
        const auto& g = groups[(std::size_t) gi];
        const int M = g.lastBin - g.firstBin + 1;
        bool holdsLive = false;
        for (int i = g.firstTrack; i < g.firstTrack + g.trackCount; ++i)
        {
            const auto& tr = tracks[(std::size_t) i];
            if (tr.string != a || ! tr.live)
                continue;
            holdsLive = true;
            const cd* x = trackModel (g, tr);
            for (int j = 0; j < M; ++j)
                own += std::norm (x[j]);
        }
        if (holdsLive)
            before += g.residual;
    }
    for (int i = 0; i < trackCount; ++i)
        if (tracks[(std::size_t) i].string == a)
            tracks[(std::size_t) i].live = false;
    for (int gi = 0; gi < groupCount; ++gi)
    {
        const auto& g = groups[(std::size_t) gi];
        bool holds = false;
        for (int i = g.firstTrack; i < g.firstTrack + g.trackCount; ++i)
            holds |= tracks[(std::size_t) i].string == a;
        if (! holds)
            continue;
        for (int i = g.firstTrack; i < g.firstTrack + g.trackCount; ++i)
        {
            auto& tr = tracks[(std::size_t) i];
            if (! tr.live || tr.string < 0 || ! (tr.priorSigma > 0.0))
                continue;
            tr.omega = std::clamp (tr.omegaPrior, tr.omegaMin, tr.omegaMax);
            // The remaining partials may move only three prior widths from their models. Left
            // free, one could slide onto the line of the removed string and make it look needless.
            tr.omegaMin = std::max (tr.omegaMin, tr.omegaPrior - 3.0 * tr.priorSigma);
            tr.omegaMax = std::min (tr.omegaMax, tr.omegaPrior + 3.0 * tr.priorSigma);
            tr.re = tr.im = 0.0;
        }
        fitGroup (gi, 20, false);
        after += groups[(std::size_t) gi].residual;
    }
    // The trial fits have changed tracks and groups, and the rest of judgeString, as well as the
    // strings still to come, need them as the sweeps left them.
    tracks = trackBackup;
    groups = groupBackup;
    // The residual must grow by 50 times the noise of a bin and by 1 percent of the energy the
    // string's partials had, so neither noise nor a trace of a strong line is enough.
    return after - before > std::max (50.0 * noisePerBin, 0.01 * own);
}

// Keeps a whole-window reading only where both halves read the same string with nearly the same
// pitch and decay, then publishes the bank. If either half was too quiet, no reading survives.
void TunerDetector::endRun()
{
    auto& b0 = banks[0];
    const bool halvesLoud = passLoud[1] && passLoud[2];
    auto reading = [] (ReadingState s) { return s == ReadingState::InRange || s == ReadingState::FarOff; };
    int survivors = 0;
    for (int s = 0; s < stringCount; ++s)
    {
        auto& r0 = b0.records[(std::size_t) s];
        if (! reading (r0.state))
            continue;
        bool keep = false;
        if (halvesLoud)
        {
            const auto &r1 = banks[1].records[(std::size_t) s], &r2 = banks[2].records[(std::size_t) s];
            // The tolerance in cents, the same doubling as in judgeString.
            const double u = modelFitted[(std::size_t) s] ? 2.0 : 1.0;
            const double c0 = r0.cents, c1 = r1.cents, c2 = r2.cents, w0 = r0.spreadCents, w1 = r1.spreadCents, w2 = r2.spreadCents;
            const double d1 = passDecay[0][(std::size_t) s], d2 = passDecay[1][(std::size_t) s];
            const double mid = c0 - 0.5 * (c1 + c2);
            // The decay test is lopsided: the rates may differ by 0.3 per second, but the second
            // half may be faster by only 0.1, as a ringing string does not begin to die away more
            // quickly.
            keep = reading (r1.state) && reading (r2.state) && std::abs (c1 - c2) <= u && std::abs (mid) <= u && std::abs (d1 - d2) <= 0.3
                   && d2 - d1 <= 0.1;
            if (keep)
            {
                // The published spread also counts how far the passes disagree. Readings of 3.0,
                // 2.8 and 3.1 cents with a spread of 0.2 give mid = 0.05 and m = sqrt(0.0025 +
                // 0.04 + 0.09) = 0.364, which is under 0.5 and is kept.
                const double m = std::sqrt (mid * mid + w0 * w0 + (c1 - c2) * (c1 - c2));
                keep = m <= 0.5 * u;
                if (keep)
                    r0.spreadCents = (float) m;
            }
            keep = keep && std::sqrt (w1 * w1 + w2 * w2) <= 0.7 * u;
        }
        if (keep)
            ++survivors;
        else
        {
            // The target and level stay, so a dropped string can still be shown with its level.
            // Doubtful records never reach this point and are published as they are.
            r0.state = ReadingState::None;
            r0.cents = r0.hz = r0.spreadCents = 0.0f;
        }
    }
    b0.count = stringCount;
    b0.windowMs = (float) (runLength * 1000.0 / rate);
    b0.endSeconds = (double) (runStart + (std::uint64_t) runLength) / rate;
    b0.onsetNumber = runOnsetNumber;
    // Counts confirmed readings only, so a Doubtful string beside one reading does not clear the
    // flag.
    b0.singleString = halvesLoud && survivors == 1;
    // Copied last, when the bank is complete, so display never holds readings the halves have not
    // yet confirmed.
    display = b0;
}
} // namespace veldra
