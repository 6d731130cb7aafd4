// The string detector's front end: preparation for a rate, reading the ring, decimation,
// onsets, the hum measurement and the scheduling of note-analysis runs.
#include "tuner/TunerDetector.h"

#include "tuner/TunerTake.h"
#include "tuner/TunerTransform.h"

#include <algorithm>
#include <cmath>

namespace veldra
{
namespace
{
    constexpr double twoPi = 6.283185307179586476925286766559;
    constexpr std::size_t ringSize = 16384;
    constexpr std::uint32_t maxTake = 24576;
    constexpr double budget = 2000000.0;

    // One biquad step in transposed direct form II. s[0] has to be updated first, since it needs
    // the s[1] of the previous sample.
    double runTransposed (const TunerDetector::Biquad& k, std::array<double, 2>& s, double in) noexcept
    {
        const double out = k.b0 * in + s[0];
        s[0] = k.b1 * in - k.a1 * out + s[1];
        s[1] = k.b2 * in - k.a2 * out;
        return out;
    }

    long lr (double x) noexcept { return std::lround (x); }
    // Subtraction on sample counts that stops at 0 instead of wrapping: 100 minus 4096 gives 0,
    // the first sample.
    std::uint64_t minus (std::uint64_t a, long b) noexcept { return b > 0 && a < (std::uint64_t) b ? 0 : a - (std::uint64_t) b; }
} // namespace

void TunerDetector::prepare (double hostRate)
{
    inputRate = std::max (hostRate, 8000.0);
    // 48000 Hz gives 20 and a rate of exactly 2400; 44100 Hz gives 18 and a rate of 2450, so later
    // lengths are derived from rate, not from 2400.
    decimation = (std::int32_t) lr (inputRate / 2400.0);
    if (decimation < 2)
        decimation = 1;
    rate = inputRate / decimation;

    // Eighth-order Butterworth low-pass at 0.36 × the decimated rate, as four sections.
    const double w = twoPi * 0.36 * rate / inputRate, c = std::cos (w), s = std::sin (w);
    // Twice the Q of each section, so s / twoQ is the usual sin w / 2Q. Dividing by a0 gives the
    // leading coefficient of 1 that runTransposed assumes.
    const double twoQ[] { 1.01959116, 1.20268978, 1.79995244, 5.1258309 };
    for (std::size_t i = 0; i < 4; ++i)
    {
        const double alpha = s / twoQ[i], a0 = 1.0 + alpha;
        lowPass[i] = { (1.0 - c) / 2.0 / a0, (1.0 - c) / a0, (1.0 - c) / 2.0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0 };
    }
    const double wh = twoPi * std::min (0.2 * inputRate, 1000.0) / inputRate;
    const double ah = std::sin (wh) / 1.41421356, a0 = 1.0 + ah, ch = std::cos (wh);
    onsetHighPass = { (1.0 + ch) / 2.0 / a0, -(1.0 + ch) / a0, (1.0 + ch) / 2.0 / a0, -2.0 * ch / a0, (1.0 - ah) / a0 };

    // Durations become counts of decimated samples: at 2400 Hz, 600 to settle, 2400 for the
    // shortest window, 480 between reruns and 24 per hop.
    settle = lr (0.25 * rate);
    minRunLength = (std::int32_t) lr (rate);
    rerunInterval = lr (0.2 * rate);
    hop = (std::int32_t) lr (0.01 * rate);
    if (hop < 5)
        hop = 4;
    // One-pole smoothing with time constants of 8 ms for the onset envelope and 50 ms for the
    // level.
    envAlpha = 1.0 - std::exp (-1.0 / (0.008 * rate));
    levelAlpha = 1.0 - std::exp (-1.0 / (0.05 * rate));

    ring.assign (ringSize, 0.0f);
    scratch.assign (maxTake, 0.0f);
    fftBuffer.assign (8192, {});
    spectrum.assign (4097, 0.0);
    noteSpectrum.assign (8192, {});
    noteMagnitude.assign (4097, 0.0);
    notePower.assign (4097, 0.0);
    groupSpectrum.assign (512, {});
    kernels.assign (16384, {});
    for (auto& r : residuals)
        r.assign (1024, 0.0);
    for (auto& j : jacobians)
        j.assign (32768, 0.0);
    twiddle = tunerTwiddles();
    // Comes last because it clears the ring sized above and, through setTuning, recomputes upperHz
    // from the new rate; applyTuning would skip an unchanged row and leave the old band.
    resetRun();
}

void TunerDetector::resetRun()
{
    for (auto& st : lowPassState)
        st = {};
    onsetHighPassState = {};
    onsetEnergySum = 0.0;
    decimationPhase = 0;
    count = 0;
    onsetEnv1 = onsetEnv2 = 0.0;
    hopPhase = 0;
    hopCount = 0;
    envHistory = {};
    onsetSeen = false;
    onsetPos = 0;
    lastRunCount = 0;
    ranOnsetNumber = -1;
    onsetNumber = 0;
    humHz = 0.0;
    humMask = 0;
    runHumHz = 0.0;
    runHumMask = 0;
    running = false;
    level = peakLevel = levelMean = 0.0;
    peakValid = false;
    measuredQuiet = quietLevel = -1.0;
    noteGone = false;
    lastHumCount = 0;
    ringSynced = false;
    std::fill (ring.begin(), ring.end(), 0.0f);
    setTuning();
}

// Filters and decimates the new samples, looks for a pluck at every hop, then decides whether a
// run is dropped, started or continued, and spends the budget on its slices. A run usually spans
// several calls, its progress kept in the members.
void TunerDetector::push (const dsp::TunerRing& input)
{
    if (scratch.empty())
        return;
    const bool wasSynced = ringSynced;
    // The first call after a reset starts at most maxTake samples behind the writer. wasSynced,
    // read beforehand, keeps that catching up from counting as lost input.
    if (! ringSynced)
    {
        const std::uint32_t w = input.total.load (std::memory_order_acquire);
        readPos = w >= maxTake ? w - maxTake : 0;
        ringSynced = true;
    }
    const TunerTake take = takeFromRing (input, readPos, scratch.data(), maxTake);
    if (wasSynced && take.skipped > 0)
    {
        // Lost input counts as an onset and abandons a running analysis.
        onsetSeen = true;
        // Runs start no earlier than settle past onsetPos, and hum stretches 0.1 s past it, so
        // neither window spans the gap.
        onsetPos = count;
        running = false;
    }

    const auto shortGap = (std::uint64_t) (0.15 * rate);
    for (std::uint32_t i = 0; i < take.taken; ++i)
    {
        const double x = scratch[i];
        double y = x;
        for (std::size_t k = 0; k < 4; ++k)
            y = runTransposed (lowPass[k], lowPassState[k], y);
        // Fed the raw sample, because the low-pass, with its corner at 864 Hz for a rate of 2400,
        // removes most of what lies above 1 kHz.
        const double h = runTransposed (onsetHighPass, onsetHighPassState, x);
        onsetEnergySum += h * h;
        if (++decimationPhase < decimation)
            continue;
        decimationPhase = 0;
        const double e = onsetEnergySum / decimation;
        const float yf = (float) y;
        // Written before count rises, so count is always one past the newest sample and c mod
        // 16384 finds sample c.
        ring[(std::size_t) (count % ringSize)] = yf;
        ++count;
        onsetEnv1 += (e - onsetEnv1) * envAlpha;
        onsetEnv2 += (onsetEnv1 - onsetEnv2) * envAlpha;
        level += ((double) yf * yf - level) * levelAlpha;
        levelMean += ((double) yf - levelMean) * levelAlpha;
        peakLevel = std::max (peakLevel, level);
        if (++hopPhase >= hop)
        {
            hopPhase = 0;
            // Onset test: the smoothed energy above 1 kHz more than doubles over 150 ms.
            double m = 0.0;
            for (double v : envHistory)
                m = std::max (m, v);
            // Shifted only after the maximum is taken, so the new envelope is compared with the 15
            // hops before it and not with itself.
            std::copy_backward (envHistory.begin(), envHistory.end() - 1, envHistory.end());
            envHistory[0] = onsetEnv2;
            ++hopCount;
            // In silence m is near 0 and any noise would double it. An amplitude floor of 0.001
            // asks for an energy above 4.5e-10 as well.
            const double floorEnergy = 0.03 * floorAmplitude;
            if (onsetEnv2 > 2.0 * m && onsetEnv2 > 0.5 * floorEnergy * floorEnergy)
            {
                // Another trigger within 150 ms (360 samples at 2400 Hz) belongs to the same
                // pluck: it moves the position on but keeps the number, so the settling time
                // counts from the last one.
                if (onsetSeen && count - onsetPos <= shortGap)
                    onsetPos = count;
                else
                {
                    ++onsetNumber;
                    // Has to run before onsetPos and peakLevel change: it measures the stretch
                    // after the previous pluck and judges its quiet against that pluck's peak.
                    // With the new position the stretch would be empty.
                    measureHum();
                    quietLevel = measuredQuiet;
                    noteGone = false;
                    // envHistory is zero after a reset, so sound already playing triggers at once.
                    // Such an early onset does not make the peak valid; a later one restarts it
                    // from the current level.
                    if (count > shortGap)
                    {
                        peakValid = true;
                        peakLevel = level;
                    }
                    onsetSeen = true;
                    onsetPos = count;
                }
            }
        }
        onsetEnergySum = 0.0;
    }

    // Taken before the periodic hum measurement, so that cost counts against this call's budget,
    // while measurements made at plucks in the loop above do not.
    const double w0 = work;
    if (count - lastHumCount >= (std::uint64_t) rate)
        measureHum();

    // A run also ends once its first sample is next to be overwritten, 16384 samples on, about 6.8
    // s at 2400 Hz.
    if (running && (runOnsetNumber != onsetNumber || count - runStart >= ringSize))
        running = false;
    // A note whose level (DC aside, as the quiet's) is back to the steady quiet before its
    // pluck is gone: what rings now
    // is what rang before it, and a window reaching back over the note's end holds a partial
    // that stops inside it, which no string's partial does (the fit takes the stop into the
    // lines beside it: a hum line beside the note's partial reads as one that decays, as a
    // string's). No run starts until the next pluck, one under way is dropped, and no string
    // reads: the note's readings end with it, as a run over what rang before would end them
    // once its window no longer reached back to the note.
    if (onsetSeen && ! noteGone && quietLevel >= 0.0 && count >= onsetPos + (std::uint64_t) settle
        && level - levelMean * levelMean <= 2.0 * quietLevel)
    {
        noteGone = true;
        running = false;
        for (auto& r : display.records)
        {
            // The target belongs to the tuning, not to the note, so it outlives the cleared
            // reading.
            const float target = r.targetHz;
            r = StringReading {};
            r.targetHz = target;
        }
        display.windowMs = 0.0f;
        display.endSeconds = (double) count / rate;
        display.singleString = false;
    }
    if (! running && noteGone)
        return;
    if (! running)
    {
        // No window reaches back before this point, which keeps the attack out. At 2400 Hz a first
        // run needs 600 + 2400 samples, 1.25 s after the pluck.
        const std::uint64_t anchor = onsetSeen ? onsetPos + (std::uint64_t) settle : 0;
        if (count < anchor + (std::uint64_t) minRunLength)
            return;
        // The same note is analysed again only after 0.2 s of new samples; a new pluck is not held
        // back by this.
        if (ranOnsetNumber == onsetNumber && count - lastRunCount < (std::uint64_t) rerunInterval)
            return;
        // The window is the newest 4096 samples, or fewer while the note is younger than that.
        const std::uint64_t start = std::max (minus (count, 4096), anchor);
        const std::uint64_t length = count - start;
        if (length < (std::uint64_t) minRunLength)
            return;
        lastRunCount = count;
        ranOnsetNumber = onsetNumber;
        running = true;
        runOnsetNumber = onsetNumber;
        runStart = start;
        runLength = (std::int32_t) length;
        // Copied because a later push may measure the hum again while this run is still in
        // progress.
        runHumHz = humHz;
        runHumMask = humMask;
        runSeconds = length / rate;
        pass = 0;
        phase = AnalysisPhase::Spectrum;
        sweep = groupCursor = stringCursor = 0;
        passLoud = {};
        retries = 0;
        retryWanted = false;
        passDecay = {};
        steadyHz = {};
    }
    // The budget is checked after a slice, so each call that gets here does at least one and may
    // overshoot by part of one.
    while (analyse() == 0 && work - w0 < budget)
    {
    }
}

// Evaluates one frequency directly, turning a phasor by a fixed step instead of computing a sine
// per sample. The sum is not normalised, so magnitudes compare only between equal lengths.
std::complex<double> TunerDetector::windowedBin (std::uint64_t start, int length, double f)
{
    work += 8.0 * length;
    const std::complex<double> step = std::polar (1.0, -twoPi * f / rate);
    std::complex<double> turn { 1.0, 0.0 }, sum {};
    for (int n = 0; n < length; ++n)
    {
        const double w = 0.5 - 0.5 * std::cos (twoPi * n / length);
        sum += w * (double) ring[(std::size_t) ((start + (std::uint64_t) n) % ringSize)] * turn;
        turn *= step;
    }
    return sum;
}

void TunerDetector::forwardTransform (std::complex<double>* x, int m) const { tunerTransform (x, m, twiddle.data()); }

// Takes up to 0.6 s ending 50 ms before the newest sample, which keeps a pluck just detected out
// of it. The stretch must be long, quiet and steady; then its spectrum is searched for harmonics
// of 50 and 60 Hz, and the better supported series wins. An early return leaves measuredQuiet at
// −1 unless the stretch was pure silence.
void TunerDetector::measureHum()
{
    lastHumCount = count;
    measuredQuiet = -1.0;
    const std::uint64_t end = minus (count, lr (0.05 * rate));
    std::uint64_t start = std::max (minus (end, lr (0.6 * rate)), minus (count, 16383));
    if (onsetSeen)
        start = std::max (start, onsetPos + (std::uint64_t) lr (0.1 * rate));
    if (end <= start)
        return;
    const int L = (int) (end - start);
    // At 2400 Hz the full stretch is 1440 samples and the shortest accepted 840.
    if (L < lr (0.35 * rate))
        return;
    const int half = L / 2;
    const double T = L / rate;
    auto sample = [this, start] (int n) { return (double) ring[(std::size_t) ((start + (std::uint64_t) n) % ringSize)]; };

    double first = 0.0, second = 0.0, sum = 0.0;
    for (int n = 0; n < L; ++n)
    {
        (n < half ? first : second) += sample (n) * sample (n);
        sum += sample (n);
    }
    const double total = first + second;
    if (peakValid && total / L > peakLevel * 0.00031622776601683794)
        return;   // not quiet enough: within 35 dB of the last pluck
    if (total <= 0.0)
    {
        measuredQuiet = 0.0;
        humHz = 0.0;
        humMask = 0;
        return;
    }
    // The tiny terms keep the logarithm finite when one half is silent. 0.25 dB allows the halves
    // to differ by about 6 % in power.
    const double ratio = (second / (L - half) + 1e-30) / (first / half + 1e-30);
    if (std::abs (10.0 * std::log10 (ratio)) > 0.25)
        return;   // not steady
    // Mean square less the squared mean, the same measure push takes of the level; the clamp
    // catches rounding below zero.
    measuredQuiet = std::max (0.0, total / L - (sum / L) * (sum / L));

    int M = 1;
    // Zero-padding to at least four times the length, up to 8192, narrows the bins: 1440 samples
    // give 8192 points, about 0.29 Hz apart at 2400 Hz.
    while (M < std::min (4 * L, 8192))
        M <<= 1;
    for (int n = 0; n < M; ++n)
        fftBuffer[(std::size_t) n] = n < L ? (0.5 - 0.5 * std::cos (twoPi * n / L)) * sample (n) : 0.0;
    work += 2.5 * M * std::log2 ((double) M);
    forwardTransform (fftBuffer.data(), M);
    for (int k = 0; k <= M / 2; ++k)
        spectrum[(std::size_t) k] = std::abs (fftBuffer[(std::size_t) k]);
    const double B = rate / M;
    auto binAt = [&] (double f) { return (std::size_t) std::clamp (lr (f / B), 0L, (long) M / 2); };

    // A line is steady hum when it stands above its neighbourhood, above the floor, and keeps
    // its level between the stretch's two halves.
    auto isSteadyHumLine = [&] (double f, double A) {
        double around[] { spectrum[binAt (f - 4.0 / T)], spectrum[binAt (f - 6.0 / T)], spectrum[binAt (f + 4.0 / T)], spectrum[binAt (f + 6.0 / T)] };
        std::sort (std::begin (around), std::end (around));
        // The lower two of four neighbours set the floor, so another line falling on one or two of
        // them does not raise it.
        const double floorLevel = 0.5 * (around[0] + around[1]) + 1e-12;
        // The line must stand 10 dB above that floor. A sinusoid of amplitude a peaks near a·L/4
        // under this window, so the second test asks for a quarter of floorAmplitude.
        if (! (A > 3.16 * floorLevel) || ! (A > L * floorAmplitude * 0.25 * 0.25))
            return false;
        const double x1 = std::abs (windowedBin (start, half, f));
        const double x2 = std::abs (windowedBin (start + (std::uint64_t) half, half, f));
        if (! (x1 > 0.0) || ! (x2 > 0.0))
            return false;
        // Noise disturbs weak lines more, so the tolerance grows with it: 1.1 dB for a line ten
        // times its floor, near 0.1 dB for a strong one.
        return std::abs (20.0 * std::log10 (x2 / x1)) <= 10.0 * floorLevel / A + 0.1;
    };

    double bestF0 = 0.0, bestPower = 0.0;
    std::uint32_t bestMask = 0;
    int bestCount = 0;
    for (double F : { 50.0, 60.0 })
    {
        struct Line { int h; double f, A; };
        std::array<Line, 20> lines {};
        int kept = 0;
        for (int h = 1; h <= 20 && h * F <= upperHz; ++h)
        {
            // The search width grows with the harmonic, as a mains deviation does: harmonic 10 of
            // 50 Hz is sought from 497 to 503 Hz. The outer limits keep both neighbours of a bin
            // inside the spectrum.
            const long lo = std::max (1L, (long) std::ceil ((h * F - 0.3 * h) / B));
            const long hi = std::min ((long) M / 2 - 1, (long) std::floor ((h * F + 0.3 * h) / B));
            long k = -1;
            for (long b = lo; b <= hi; ++b)
                if (spectrum[(std::size_t) b] >= spectrum[(std::size_t) b - 1] && spectrum[(std::size_t) b] >= spectrum[(std::size_t) b + 1]
                    && (k < 0 || spectrum[(std::size_t) b] > spectrum[(std::size_t) k]))
                    k = b;
            if (k < 0)
                continue;
            const double a = std::log (spectrum[(std::size_t) k - 1] + 1e-300), b = std::log (spectrum[(std::size_t) k] + 1e-300),
                         c = std::log (spectrum[(std::size_t) k + 1] + 1e-300);
            // A parabola through the three log magnitudes places the peak between bins: values 0,
            // 2, 1 give d = −3 and p = 0.17, towards the higher neighbour. A flat top keeps the
            // bin centre.
            const double d = a - 2.0 * b + c;
            const double p = d < 0.0 ? std::clamp (0.5 * (a - c) / d, -0.5, 0.5) : 0.0;
            const double f = (k + p) * B, A = std::exp (b - 0.25 * (a - c) * p);
            if (isSteadyHumLine (f, A))
                lines[(std::size_t) kept++] = { h, f, A };
        }
        // Fit a common fundamental, dropping the worst line until every line sits within
        // a quarter of the resolution of its harmonic.
        double F0 = 0.0;
        while (kept > 0)
        {
            double num = 0.0, den = 0.0;
            for (int i = 0; i < kept; ++i)
            {
                const auto& l = lines[(std::size_t) i];
                // Least squares for f = h·F0 weighted by power. Equal lines at 50.1 (h 1) and
                // 150.0 (h 3) give 500.1 / 10 = 50.01.
                num += l.A * l.A * l.h * l.f;
                den += l.A * l.A * l.h * l.h;
            }
            F0 = num / den;
            int worst = 0;
            double worstDev = -1.0;
            for (int i = 0; i < kept; ++i)
            {
                const double dev = std::abs (lines[(std::size_t) i].f - lines[(std::size_t) i].h * F0);
                if (dev > worstDev)
                {
                    worstDev = dev;
                    worst = i;
                }
            }
            // 0.42 Hz for a 0.6 s stretch. A single line fits itself, so the loop does not drop
            // the last one.
            if (worstDev <= 0.25 / T)
                break;
            std::copy (lines.begin() + worst + 1, lines.begin() + kept, lines.begin() + worst);
            --kept;
        }
        std::uint32_t mask = 0;
        double power = 0.0;
        for (int i = 0; i < kept; ++i)
        {
            mask |= 1u << lines[(std::size_t) i].h;
            power += lines[(std::size_t) i].A * lines[(std::size_t) i].A;
        }
        int lineCount = kept;
        if (kept == 0)
            F0 = 0.0;
        // Second pass: the harmonics of the fitted fundamental that the peak search missed.
        for (int h = 1; kept > 0 && h <= 20 && h * F0 <= upperHz; ++h)
        {
            if (mask & (1u << h))
                continue;
            // Measured at the exact harmonic with the same length and window as the spectrum, so
            // the two compare directly. It must not be lower than either side, or it would be the
            // slope of a nearby line.
            const double A = std::abs (windowedBin (start, L, h * F0));
            if (A < spectrum[binAt (h * F0 - 0.35 / T)] || A < spectrum[binAt (h * F0 + 0.35 / T)] || ! isSteadyHumLine (h * F0, A))
                continue;
            mask |= 1u << h;
            ++lineCount;
            power += A * A;
        }
        // The number of lines decides before power, since one strong line can fit both series: 300
        // Hz is harmonic 6 of 50 and 5 of 60. A full tie keeps 50.
        if (lineCount > bestCount || (lineCount == bestCount && lineCount > 0 && power > bestPower))
        {
            bestCount = lineCount;
            bestPower = power;
            bestF0 = F0;
            bestMask = mask;
        }
    }
    // Reached only for a quiet, steady stretch, so finding no line here clears the earlier hum.
    humHz = bestF0;
    humMask = bestMask;
}
} // namespace veldra
