#include "tuner/TunerPitch.h"

#include "tuner/TunerTake.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace veldra
{
namespace
{
    constexpr double twoPi = 6.283185307179586476925286766559;
    constexpr int fftSize = 8192;   // ≥ 2 × maxDecimated: lag products without wrap-around

    // Halves away from zero.
    long roundHalfAway (double x) noexcept { return std::lround (x); }

    TunerPitch::Biquad butterworthSection (double rate, double d) noexcept
    {
        const double w = twoPi * 1500.0 / rate;
        const double alpha = std::sin (w) / d;
        const double c = std::cos (w);
        const double a0 = 1.0 + alpha;
        return { (1.0 - c) / 2.0 / a0, (1.0 - c) / a0, (1.0 - c) / 2.0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0 };
    }

    double centsBetween (double a, double b) noexcept { return 1200.0 * std::log2 (a / b); }

    // One sample through the two low-pass sections in transposed direct form II; `state` holds
    // both sections' two states.
    double lowPassStep (const std::array<TunerPitch::Biquad, 2>& lp, double in, std::array<double, 4>& state) noexcept
    {
        const auto& A = lp[0];
        const auto& B = lp[1];
        const double ya = A.b0 * in + state[0];
        state[0] = A.b1 * in - A.a1 * ya + state[1];
        state[1] = A.b2 * in - A.a2 * ya;
        const double yb = B.b0 * ya + state[2];
        state[2] = B.b1 * ya - B.a1 * yb + state[3];
        state[3] = B.b2 * ya - B.a2 * yb;
        return yb;
    }
} // namespace

int mainsHumOf (double f) noexcept
{
    if (f <= 0.0)
        return 0;
    for (int base : { 50, 60 })
        for (int h = 1; h <= 4; ++h)
            if (std::abs (centsBetween (f, (double) (base * h))) <= 3.5)
                return base;
    return 0;
}

void TunerPitch::setupRate (double rate)
{
    analysisRate = std::max (rate, 8000.0);
    decimation = (std::int32_t) std::max (1L, roundHalfAway (analysisRate / 12000.0));
    lowPass = { butterworthSection (analysisRate, 1.0823922), butterworthSection (analysisRate, 2.61312592) };
    decimated.reserve (maxDecimated);
    longStretch.reserve (maxLong);
    stream.assign (maxLong, 0.0f);
    takeBuffer.assign (dsp::TunerRing::size, 0.0f);
    restartStream();
    hannWindow.reserve (maxLong);
    moments.reserve (maxLong / momentBlock + 1);
    nsdf.reserve (1537);
    energy.reserve (maxDecimated + 1);
    refine.reserve (768);
    snapshot.assign (dsp::TunerRing::size, 0.0f);
    if (fft.size() != fftSize)
    {
        fft.setup (fftSize);
        fftA.assign (fftSize, 0.0f);
        fftB.assign (fftSize, 0.0f);
        fftIn.assign (fftSize, 0.0f);
        fftAcc.assign (fftSize, 0.0f);
        acf.assign (maxDecimated, 0.0);
    }
    lastRate = rate;
    recentCount = 0;
    frequencyHz = 0.0f;
    cents = 0.0f;
    historyCount = 0;
    toneState = 0;
    humHz = 0;
}

void TunerPitch::analyse (const dsp::TunerRing& ring, std::uint32_t now)
{
    std::optional<double> pitch;
    std::optional<double> sigma;
    if (lastRate > 0.0 && ring.sequence.load (std::memory_order_acquire) != 0)
    {
        followStream (ring);
        snapshotRing (ring, snapshot.data());
        pitch = detectPitch();
        sigma = level();
    }
    reportPitch (pitch, now);
    if (sigma)
        trackTone (*sigma, now);
    else
        humHz = toneState == 2 ? mainsHumOf (frequencyHz) : 0;
}

std::optional<double> TunerPitch::detectPitch()
{
    if (decimation > 128)
        return {};

    // Low-pass and decimate. The lag search reads the last maxDecimated outputs, the search
    // for the first partial a longer stretch of up to maxLong. The filters start a warm-up
    // stretch before the first kept output: the zero-state transient of the sections (time
    // constant under 60 samples at any rate up to 192 kHz) has decayed far below double
    // precision by then, as if the whole snapshot had been filtered.
    const int d = decimation;
    const int outputs = (int) dsp::TunerRing::size / d;
    const int n = std::min (outputs, maxDecimated);
    const double w = twoPi * 1500.0 / analysisRate;
    const int warm = std::max (4096, (int) std::ceil (120.0 / w));
    // The followed input, once longer than the snapshot's stretch, stands in for it: then only
    // the lag search's outputs are filtered here.
    const int longCount = std::clamp (outputs - (warm + d - 1) / d, n, maxLong);
    const bool followed = streamFill >= longCount;
    const int kept = followed ? n : longCount;
    const int firstLong = (outputs - kept) * d + d - 1;
    int pos = std::max (0, firstLong - warm);
    pos -= pos % d;   // keeps the output positions on the d − 1, 2d − 1, … grid
    std::array<double, 4> state {};
    longStretch.resize ((std::size_t) kept);
    for (int k = pos; k < (int) dsp::TunerRing::size && k < outputs * d; ++k)
    {
        const double yb = lowPassStep (lowPass, snapshot[(std::size_t) k], state);
        if (k >= firstLong && (k + 1) % d == 0)
            longStretch[(std::size_t) ((k - firstLong) / d)] = (float) yb;
    }
    decimated.assign (longStretch.end() - n, longStretch.end());
    if (followed)
    {
        longStretch.resize ((std::size_t) streamFill);
        for (int j = 0; j < streamFill; ++j)
            longStretch[(std::size_t) j] = stream[(std::size_t) ((streamHead - streamFill + j + maxLong) % maxLong)];
    }

    double mean = 0.0;
    for (float x : decimated)
        mean += x;
    mean /= n;
    double squares = 0.0;
    for (auto& x : decimated)
    {
        x = (float) (x - mean);
        squares += (double) x * x;
    }
    if (floorLin > std::sqrt (squares / n))
        return {};

    energy.resize ((std::size_t) n + 1);
    energy[0] = 0.0;
    for (int k = 0; k < n; ++k)
        energy[(std::size_t) k + 1] = energy[(std::size_t) k] + (double) decimated[(std::size_t) k] * decimated[(std::size_t) k];
    const double fs = analysisRate / d;
    const auto [minLag, maxLag] = lagRange (fs, n, minFreqHz);
    if (minLag + 2 >= maxLag)
        return {};

    autocorrelate (n);
    nsdf.resize ((std::size_t) maxLag + 1);
    nsdf[0] = 1.0f;
    for (int t = 1; t <= maxLag; ++t)
        nsdf[(std::size_t) t] = (float) normalisedDifference (t, n);

    int firstNegative = 0;
    for (int t = 1; t <= maxLag && firstNegative == 0; ++t)
        if (nsdf[(std::size_t) t] <= 0.0f)
            firstNegative = t;
    if (firstNegative == 0)
        return {};
    const int start = std::max (firstNegative, minLag);
    if (start >= maxLag)
        return {};

    auto isPeak = [this] (int k) { return nsdf[(std::size_t) k] > nsdf[(std::size_t) k - 1] && nsdf[(std::size_t) k] >= nsdf[(std::size_t) k + 1]; };
    float top = 0.0f;
    for (int k = start; k < maxLag; ++k)
        if (isPeak (k))
            top = std::max (top, nsdf[(std::size_t) k]);
    if (top <= 0.0f)
        return {};
    int chosen = 0;
    for (int k = start; k < maxLag && chosen == 0; ++k)
        if (isPeak (k) && nsdf[(std::size_t) k] >= 0.9f * top)
            chosen = k;
    if (chosen == 0)
        return {};

    auto parabola = [] (double a, double b, double c, double& delta) {
        const double den = a - 2.0 * b + c;
        delta = std::abs (den) <= 1e-12 ? 0.0 : std::clamp ((a - c) / (2.0 * den), -1.0, 1.0);
        return b - 0.25 * (a - c) * delta;
    };
    double delta = 0.0;
    const double clarity = std::min (parabola (nsdf[(std::size_t) chosen - 1], nsdf[(std::size_t) chosen], nsdf[(std::size_t) chosen + 1], delta), 1.0);
    if (clarity < 0.85)
        return {};
    double period = chosen + delta;

    // Refinement over several periods: the peak near M periods pins the period M times finer.
    const int m = (int) std::floor (n / (2.0 * period));
    if (m > 1)
    {
        const int M = std::min (m, 8);
        const int L = (int) roundHalfAway (period * M);
        const int wide = std::max ((int) std::floor (0.25 * period), 2);
        const int lo = L - wide - 1;
        if (L + wide < n - 1 && lo > 0)
        {
            refine.resize ((std::size_t) (2 * wide + 3));
            for (int i = 0; i < 2 * wide + 3; ++i)
                refine[(std::size_t) i] = lo + i < n ? normalisedDifference (lo + i, n) : 0.0;
            int j = 1;
            for (int i = 2; i <= 2 * wide + 1; ++i)
                if (refine[(std::size_t) i] > refine[(std::size_t) j])
                    j = i;
            const double a = refine[(std::size_t) j - 1], b = refine[(std::size_t) j], c = refine[(std::size_t) j + 1];
            if (a < b && b > 0.75 * clarity && c <= b)
            {
                double d2 = 0.0;
                parabola (a, b, c, d2);
                period = (lo + j + d2) / M;
            }
        }
    }
    return firstPartial (fs / period, fs);
}

void TunerPitch::heterodyne (double hz, double fs)
{
    // The windowed segment turned down by `hz` and summed in blocks of 16 with its first two
    // moments about each block's centre, so that the spectrum near `hz` costs one pass over the
    // blocks instead of one over the samples.
    const int m = (int) hannWindow.size();
    const float* x = longStretch.data() + (longStretch.size() - (std::size_t) m);
    const double w = twoPi * hz / fs;
    const int blocks = (m + momentBlock - 1) / momentBlock;
    moments.resize ((std::size_t) blocks);
    for (int b = 0; b < blocks; ++b)
    {
        const int first = b * momentBlock, last = std::min (m, first + momentBlock);
        const double centre = 0.5 * (first + last - 1);
        // Plain real arithmetic: the library's complex product checks for infinities.
        double r0 = 0, i0 = 0, r1 = 0, i1 = 0, r2 = 0, i2 = 0;
        const double sc = std::cos (w), ss = -std::sin (w);
        double tc = std::cos (w * first), ts = -std::sin (w * first);
        for (int j = first; j < last; ++j)
        {
            const double v = hannWindow[(std::size_t) j] * (double) x[j];
            const double zr = v * tc, zi = v * ts;
            const double u = j - centre;
            r0 += zr;
            i0 += zi;
            r1 += u * zr;
            i1 += u * zi;
            r2 += u * u * zr;
            i2 += u * u * zi;
            const double t = tc * sc - ts * ss;
            ts = tc * ss + ts * sc;
            tc = t;
        }
        const std::complex<double> s0 { r0, i0 }, s1 { r1, i1 }, s2 { r2, i2 };
        moments[(std::size_t) b] = { centre, s0, s1, s2 };
    }
}

double TunerPitch::windowedMagnitude (double hz, double fs) const
{
    // |Σ w_j x_j e^(−iωj)|² for ω within a bin or two of the heterodyne's: over each block of 16
    // samples e^(−iΔ(j − c)) is 1 − iΔu − Δ²u²/2 to within (8Δ)³/6, under 1e-7 for Δ up to a bin
    // of the shortest segment.
    const double delta = twoPi * (hz - heterodyneHz) / fs;
    // Block centres stand 16 apart (the last one may stand closer): the phasor turns by a step,
    // re-derived from the centre every 64 blocks and at the last.
    double re = 0.0, im = 0.0;
    const double stepC = std::cos (delta * momentBlock), stepS = -std::sin (delta * momentBlock);
    double pc = 1.0, ps = 0.0;
    const int count = (int) moments.size();
    for (int k = 0; k < count; ++k)
    {
        const auto& b = moments[(std::size_t) k];
        if ((k & 63) == 0 || k == count - 1)
        {
            pc = std::cos (delta * b.centre);
            ps = -std::sin (delta * b.centre);
        }
        // (s0 − iΔ s1 − Δ²/2 s2) turned by the phasor.
        const double ar = b.s0.real() + delta * b.s1.imag() - 0.5 * delta * delta * b.s2.real();
        const double ai = b.s0.imag() - delta * b.s1.real() - 0.5 * delta * delta * b.s2.imag();
        re += ar * pc - ai * ps;
        im += ar * ps + ai * pc;
        const double t = pc * stepC - ps * stepS;
        ps = pc * stepS + ps * stepC;
        pc = t;
    }
    return re * re + im * im;
}

int TunerPitch::partialSegment() const
{
    // From the pluck on when the stretch holds one: the step of an onset inside the window would
    // spread the upper partials' power over the first partial's bins. The pluck is where the
    // level, walking back from the loudest 5 ms block, first falls 20 dB under it, with no block
    // before it within 10 dB of the loudest.
    const int n = (int) longStretch.size();
    const int block = std::max (1, (int) (n / (maxLong / 64)));
    const int blocks = n / block;
    auto power = [&] (int b) {
        double e = 0.0;
        for (int j = n - (b + 1) * block; j < n - b * block; ++j)
            e += (double) longStretch[(std::size_t) j] * longStretch[(std::size_t) j];
        return e;
    };
    int loudest = 0;
    double top = -1.0;
    for (int b = 0; b < blocks; ++b)   // b counts back from the newest block
        if (const double e = power (b); e > top)
        {
            top = e;
            loudest = b;
        }
    // Only a quiet stretch before it makes a pluck: a string beating with hum dips as deep
    // between louder blocks.
    int quietFrom = -1;
    for (int b = loudest + 1; b < blocks && quietFrom < 0; ++b)
        if (power (b) < 0.01 * top)
            quietFrom = b;
    if (quietFrom < 0)
        return n;
    for (int b = quietFrom + 1; b < blocks; ++b)
        if (power (b) > 0.1 * top)
            return n;
    return std::max (quietFrom * block, n / 8);
}

std::optional<double> TunerPitch::firstPartial (double coarseHz, double fs)
{
    // The lag search weighs every partial of the string, and a stiff string's upper partials
    // run sharp of the harmonic series (k·f·√(1 + B k²)), so the period it finds is short of
    // the first partial's, by more the stronger the upper partials are. The first partial is
    // the pitch a string is tuned by: its windowed spectrum's peak is searched for within half a
    // bin either side of the lag's estimate. A real window times any real envelope leaves a
    // single partial's peak exactly at its frequency.
    const int m = partialSegment();
    if ((int) hannWindow.size() != m)
    {
        hannWindow.resize ((std::size_t) m);
        for (int j = 0; j < m; ++j)
            hannWindow[(std::size_t) j] = 0.5 - 0.5 * std::cos (twoPi * j / m);
    }
    const double bin = fs / m;
    heterodyneHz = coarseHz;
    heterodyne (coarseHz, fs);
    // The peak among five points across the bin either side, then three rounds of a parabola
    // through the log magnitudes at ever closer points: the main lobe's log magnitude is a
    // parabola near its top, so the last round, a hundredth of a bin wide, leaves no bias.
    std::array<double, 5> grid {};
    int best = 0;
    for (int i = 0; i < 5; ++i)
        if ((grid[(std::size_t) i] = windowedMagnitude (coarseHz + (i - 2) * 0.25 * bin, fs)) > grid[(std::size_t) best])
            best = i;
    // A peak at the edge of the search is no partial of the lag's pitch but the flank of
    // another line (an octave error, or mains hum beside a fading string).
    if (best == 0 || best == 4)
        return {};
    auto vertex = [] (double centre, double h, double a, double b, double c) {
        const double la = std::log (a + 1e-300), lb = std::log (b + 1e-300), lc = std::log (c + 1e-300);
        const double den = la - 2.0 * lb + lc;
        return den < 0.0 ? centre + h * std::clamp (0.5 * (la - lc) / den, -1.0, 1.0) : centre;
    };
    double h = 0.25 * bin;
    double found = vertex (coarseHz + (best - 2) * h, h, grid[(std::size_t) best - 1], grid[(std::size_t) best], grid[(std::size_t) best + 1]);
    double top = 0.0;
    for (double step : { 0.05, 0.01 })
    {
        h = step * bin;
        top = windowedMagnitude (found, fs);
        found = vertex (found, h, windowedMagnitude (found - h, fs), top, windowedMagnitude (found + h, fs));
    }
    if (std::abs (found - coarseHz) > 0.45 * bin)
        return {};
    // A sidelobe's peak is one bin wide, a partial's main lobe four: half a bin either side a
    // partial keeps over half its amplitude (0.85 of it for a steady one), a sidelobe falls
    // towards its nulls.
    top = windowedMagnitude (found, fs);
    if (std::min (windowedMagnitude (found - 0.5 * bin, fs), windowedMagnitude (found + 0.5 * bin, fs)) < 0.25 * top)
        return {};
    // The partial must carry a share of the segment's power: a noise peak between hum lines,
    // found by a lag that spans both a fading string and the hum, carries next to none. By
    // Parseval, a steady sinusoid alone gives 3 |X|² / (m Σ (w x)²) = 1 under this window.
    const float* x = longStretch.data() + (longStretch.size() - (std::size_t) m);
    double windowedPower = 0.0;
    for (int j = 0; j < m; ++j)
    {
        const double v = hannWindow[(std::size_t) j] * (double) x[j];
        windowedPower += v * v;
    }
    if (3.0 * top < 0.02 * m * windowedPower)
        return {};
    return found;
}

void TunerPitch::restartStream() noexcept
{
    streamFill = 0;
    streamHead = 0;
    streamPhase = 0;
    streamState = {};
    // The sections' zero-state transient, as in the snapshot's warm-up.
    const double w = twoPi * 1500.0 / analysisRate;
    streamWarm = (std::max (4096, (int) std::ceil (120.0 / w)) + decimation - 1) / decimation;
}

void TunerPitch::followStream (const dsp::TunerRing& ring)
{
    if (stream.empty() || decimation > 128)
        return;
    const auto take = takeFromRing (ring, streamConsumed, takeBuffer.data(), (std::uint32_t) takeBuffer.size());
    if (take.skipped > 0)
        restartStream();   // a gap: what follows does not continue what is kept
    for (std::uint32_t i = 0; i < take.taken; ++i)
    {
        const double yb = lowPassStep (lowPass, takeBuffer[i], streamState);
        if (++streamPhase < decimation)
            continue;
        streamPhase = 0;
        if (streamWarm > 0)
        {
            --streamWarm;
            continue;
        }
        stream[(std::size_t) streamHead] = (float) yb;
        streamHead = (streamHead + 1) % maxLong;
        streamFill = std::min (streamFill + 1, maxLong);
    }
}

TunerPitch::Lags TunerPitch::lagRange (double fs, int n, double minFreqHz) noexcept
{
    return { std::max (2, (int) std::floor (fs / 1600.0)), std::min (n / 2, (int) std::floor (fs / minFreqHz)) };
}

void TunerPitch::autocorrelate (int n)
{
    if (directSums)
        return;   // each lag is summed when it is asked for
    // Σ x[j]·x[j+τ] is the convolution of x with x reversed, read at n − 1 + τ.
    std::fill (fftIn.begin(), fftIn.end(), 0.0f);
    std::copy (decimated.begin(), decimated.begin() + n, fftIn.begin());
    fft.forward (fftIn.data(), fftA.data());
    std::fill (fftIn.begin(), fftIn.end(), 0.0f);
    std::reverse_copy (decimated.begin(), decimated.begin() + n, fftIn.begin());
    fft.forward (fftIn.data(), fftB.data());
    std::fill (fftAcc.begin(), fftAcc.end(), 0.0f);
    fft.convolveAccumulate (fftA.data(), fftB.data(), fftAcc.data());
    fft.inverse (fftAcc.data(), fftIn.data());
    for (int t = 0; t < n; ++t)
        acf[(std::size_t) t] = fftIn[(std::size_t) (n - 1 + t)];
}

double TunerPitch::normalisedDifference (int lag, int n) const
{
    const double divisor = energy[(std::size_t) (n - lag)] + energy[(std::size_t) n] - energy[(std::size_t) lag];
    if (divisor <= 1e-12)
        return 0.0;
    double product = acf[(std::size_t) lag];
    if (directSums)
    {
        product = 0.0;
        for (int j = 0; j + lag < n; ++j)
            product += (double) decimated[(std::size_t) j] * decimated[(std::size_t) (j + lag)];
    }
    return 2.0 * product / divisor;
}

double TunerPitch::level() const
{
    const int count = (int) std::clamp<long> (std::max (1L, roundHalfAway (lastRate * 100.0 / 1000.0)), 1L, (long) dsp::TunerRing::size);
    double sum = 0.0, squares = 0.0;
    for (int k = (int) dsp::TunerRing::size - count; k < (int) dsp::TunerRing::size; ++k)
    {
        const double x = snapshot[(std::size_t) k];
        sum += x;
        squares += x * x;
    }
    const double mean = sum / count;
    return std::sqrt (std::max (squares / count - mean * mean, 0.0));
}

void TunerPitch::reportPitch (std::optional<double> pitch, std::uint32_t now)
{
    // Mains hum never takes over the needle: a reading on a mains line counts as none until
    // the steady-tone detector holds a steady tone, when it shows as hum. A string fading
    // under hum 40 dB below its pluck would otherwise hand the needle to the hum's note, and
    // a string beating with the hum makes the level rise like a new attack. No note in tune
    // lies within 3.5 cents of a mains line at any reference the tuner offers.
    if (pitch && mainsHumOf (*pitch) != 0 && toneState != 2)
        pitch.reset();
    if (pitch)
    {
        const bool newNote = recentCount == 0 || now - lastPitchMs > 100;
        if (newNote)
            recentCount = 0;
        if (recentCount >= 5)
        {
            std::copy (recentPitches.begin() + 1, recentPitches.end(), recentPitches.begin());
            recentCount = 4;
        }
        recentPitches[(std::size_t) recentCount++] = (float) *pitch;
        lastPitchMs = now;
        report (newNote);
        return;
    }
    if (recentCount == 0 || now - lastPitchMs > 700)
    {
        recentCount = 0;
        frequencyHz = 0.0f;
        return;
    }
    report (false);
}

void TunerPitch::report (bool newNote)
{
    // The median of at most five readings, by insertion into a sorted copy.
    std::array<float, 5> sorted {};
    const int count = std::clamp (recentCount, 1, 5);
    for (int i = 0; i < count; ++i)
    {
        int k = i;
        for (; k > 0 && sorted[(std::size_t) k - 1] > recentPitches[(std::size_t) i]; --k)
            sorted[(std::size_t) k] = sorted[(std::size_t) k - 1];
        sorted[(std::size_t) k] = recentPitches[(std::size_t) i];
    }
    frequencyHz = sorted[(std::size_t) (count / 2)];
    double c = 0.0;
    if (frequencyHz > 0.0f)
    {
        const double note = 12.0 * std::log2 ((double) frequencyHz / referenceHz) + 69.0;
        c = (note - (double) roundHalfAway (note)) * 100.0;
    }
    if (! newNote)
        c = cents + (c - cents) * 0.3;
    cents = (float) c;
}

void TunerPitch::trackTone (double sigma, std::uint32_t now)
{
    const float L = (float) (20.0 * std::log10 (std::max (sigma, 1e-8)));
    auto age = [now] (const HistoryEntry& e) { return now - e.ms; };
    auto entry = [this] (int i) -> const HistoryEntry& { return history[(std::size_t) ((historyHead - i + historySize) % historySize)]; };

    // 1. Restart after a silence of the history.
    const bool restarted = historyCount == 0 || age (entry (0)) >= 1501;
    if (restarted)
    {
        historyCount = 0;
        toneState = 0;
        steadyLevelDb = -1000.0f;
        quietMs = now;
    }

    // 2. Look-backs, newest first (of equally close entries the newer wins).
    const HistoryEntry* e100 = nullptr;
    const HistoryEntry* e200 = nullptr;
    const HistoryEntry* e300 = nullptr;
    std::uint32_t d100 = 31, d200 = 31, d300 = 31;
    float hi = -1000.0f, lo = 1000.0f;
    bool spanned = false;
    for (int i = 0; i < historyCount; ++i)
    {
        const auto& e = entry (i);
        const std::uint32_t a = age (e);
        auto near = [&] (std::uint32_t target, const HistoryEntry*& best, std::uint32_t& bestD) {
            const std::uint32_t dist = a > target ? a - target : target - a;
            if (dist <= 30 && dist < bestD)
            {
                best = &e;
                bestD = dist;
            }
        };
        near (100, e100, d100);
        near (200, e200, d200);
        near (300, e300, d300);
        if (a >= 300 && a <= 1100)
        {
            hi = std::max (hi, e.levelDb);
            lo = std::min (lo, e.levelDb);
            spanned = true;
        }
    }

    // 3.–5. Attack, decay and change.
    const bool rising = e100 != nullptr && L - e100->levelDb >= 3.0f && (e200 == nullptr || e100->levelDb - e200->levelDb < 1.0f);
    const bool falling = e100 != nullptr && e100->levelDb - L >= 3.0f;
    const bool held = steadyLevelDb > -1000.0f && dipSinceMs == 0;
    const bool steady = toneState == 2;
    bool changed = false, replucked = false;
    if (steady && (! spanned || hi - lo <= 0.1f) && e300 != nullptr)
        changed = std::abs (L - e300->levelDb) >= 1.0f
                  || (frequencyHz > 0.0f && e300->frequencyHz > 0.0f && std::abs (centsBetween (frequencyHz, e300->frequencyHz)) > 1.0);
    else if (! steady && e100 != nullptr && e200 != nullptr && L - e100->levelDb >= 1.5f)
        replucked = e100->levelDb < e200->levelDb;

    if (rising || replucked)
    {
        if (steady && held && L < steadyLevelDb + 3.0f && ! replucked)
        {
            toneState = 0;
            quietMs = now;
        }
        else
        {
            toneState = 1;
            attackMs = now;
        }
    }
    else if (steady && (changed || falling))
    {
        toneState = 0;
        quietMs = now;
    }

    // 6. History: one entry per 20 ms, the newest overwritten within that.
    if (restarted || now - lastWriteMs > 19)
    {
        historyHead = (historyHead + 1) % historySize;
        historyCount = std::min (historyCount + 1, historySize);
        lastWriteMs = now;
    }
    history[(std::size_t) historyHead] = { now, L, frequencyHz };

    // 7. Flatness and level slopes.
    auto span = [&] (std::uint32_t window) {
        float h = -1e30f, l = 1e30f;
        for (int i = 0; i < historyCount; ++i)
            if (age (entry (i)) <= window)
            {
                h = std::max (h, entry (i).levelDb);
                l = std::min (l, entry (i).levelDb);
            }
        return h < l ? 0.0f : h - l;
    };
    const bool flat = span (800) <= 0.1f;
    auto slopeAbove = [&] (std::uint32_t window, double limit) {
        double n = 0, st = 0, sl = 0, stt = 0, stl = 0;
        for (int i = 0; i < historyCount; ++i)
        {
            const auto& e = entry (i);
            if (age (e) > window)
                continue;
            const double t = -(double) age (e) / 1000.0;
            n += 1;
            st += t;
            sl += e.levelDb;
            stt += t * t;
            stl += t * e.levelDb;
        }
        const double den = n * stt - st * st;
        if (n <= 7 || den <= 0.0)
            return false;
        return (n * stl - st * sl) / den > limit;
    };

    // A steady tone stays steady unless its level has kept falling for 2.5 s without a new
    // rise and has dropped 2.5 dB under the level it was steady at.
    auto keepSteady = [&] {
        const HistoryEntry* oldest = nullptr;
        for (int i = 0; i < historyCount; ++i)
            if (age (entry (i)) < 2500)
                oldest = &entry (i);
        if (oldest != nullptr && age (*oldest) < 2400)
            return true;
        if (slopeAbove (2499, -0.25) || slopeAbove (799, -0.25))
            return true;
        float lowest = 1e30f;
        for (int i = historyCount - 1; i >= 0; --i)
        {
            const auto& e = entry (i);
            if (age (e) > 2499)
                continue;
            if (e.levelDb > lowest + 0.5f)
                return true;
            lowest = std::min (lowest, e.levelDb);
            for (int k = i + 1; k < historyCount; ++k)   // older entries, newest first
                if (age (entry (k)) >= age (e) + 100)
                {
                    if (entry (k).levelDb - e.levelDb >= 3.0f)
                        return true;
                    break;
                }
        }
        return steadyLevelDb > -1000.0f && L >= steadyLevelDb - 2.5f;
    };

    // 8. Decide.
    bool humAllowed = true;
    if (toneState == 1 || toneState == 0)
    {
        const std::uint32_t since = now - (toneState == 1 ? attackMs : quietMs);
        const std::uint32_t flatAfter = toneState == 1 ? 949 : 799;
        const std::uint32_t slopeAfter = toneState == 1 ? 2650 : 2500;
        if (since > flatAfter && flat)
            toneState = 2;
        else if (since < slopeAfter)
            humAllowed = false;
        else if (slopeAbove (2499, -0.1))
            toneState = 2;
    }
    else if (! keepSteady())
    {
        toneState = 0;
        quietMs = now;
        humAllowed = false;
    }

    // 9. Hum.
    humHz = humAllowed && toneState == 2 && frequencyHz > 0.0f ? mainsHumOf (frequencyHz) : 0;

    // 10. Steady level.
    if (steadyLevelDb > -1000.0f && L < steadyLevelDb - 3.0f)
    {
        if (dipSinceMs == 0)
            dipSinceMs = now;
        else if (now - dipSinceMs > 2499)
            steadyLevelDb = -1000.0f;
    }
    else
    {
        dipSinceMs = 0;
        if (humHz != 0 && span (800) <= 1.0f)
            steadyLevelDb = std::max (L, steadyLevelDb);
    }
}
} // namespace veldra
