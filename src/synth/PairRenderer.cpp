/*
 * Turns a two-microphone choice into weighted signals and their sum. Each microphone's description
 * is built and given a reference delay, and its signature then decides whether the memo slot still
 * holds the right render. Shift, level matching, blend and invert are applied to the slot's
 * samples afterwards, on copies, which is why they stay out of the signature. The signature holds
 * nothing of the sections table either, so useTable has to be called before mixed whenever the
 * table changes.
 */
#include "synth/PairRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <future>
#include <numbers>

namespace cabir::synth
{
std::string signature (const std::string& box, const MicSetup& m, std::size_t n, double t0)
{
    // An unset wall still leaves its empty field between two bars, so the later fields keep their
    // places.
    std::string key = box + "|" + m.model + "|" + m.speaker + (m.wall ? "|wall|" : "||") + m.cone + "|" + m.room;
    // Sized by a first pass: the numbers of a choice are not range-checked, so no fixed buffer holds every one.
    const char* format = "|%.6f|%.6f|%.6f|%d|%.4f|%.4f|%d|%.12g|%zu|%.0f|";
    const int horn = m.horn ? 1 : 0;
    const int back = static_cast<int> (m.back);
    const int size = std::snprintf (nullptr, 0, format, m.x, m.y, m.distance, horn, m.angle, m.hornDb, back, t0, n, 48000.0);
    if (size > 0)
    {
        // The measured size leaves out the terminating zero that the second pass writes, hence one
        // more character here and the cut back below.
        std::string numbers (static_cast<std::size_t> (size) + 1, '\0');
        std::snprintf (numbers.data(), numbers.size(), format, m.x, m.y, m.distance, horn, m.angle, m.hornDb, back, t0, n, 48000.0);
        numbers.resize (static_cast<std::size_t> (size));
        key += numbers;
    }
    return key;
}

const std::vector<double>& RenderMemo::get (const std::string& wanted, const Cab& cab, std::size_t n, const RenderOptions& options,
                                            int* renders)
{
    // A cleared slot has an empty key, which no signature equals because each contains bars.
    if (key == wanted)
        return samples;
    auto fresh = render (cab, n, options);
    if (renders != nullptr)
        ++*renders;
    samples = std::move (fresh);
    key = wanted;
    return samples;
}

void RenderMemo::clear()
{
    key.clear();
    samples = {};
}

std::vector<double> delayBy (const std::vector<double>& s, double x)
{
    if (std::abs (x) < 1e-12)
        return s;
    const std::size_t length = s.size();
    std::size_t m = 1;
    // Doubling the length leaves silence for the delayed end to move into, instead of wrapping
    // round to the start. For 1000 samples m is 2048, so a delay of up to 1048 samples brings
    // nothing back into the output.
    while (m < 2 * length)
        m *= 2;
    Spectrum buffer (m);
    for (std::size_t i = 0; i < length; ++i)
        buffer[i] = Complex (s[i], 0.0);
    fftInPlace (buffer, false);
    for (std::size_t j = 1; j <= m / 2; ++j)
    {
        // A delay of x seconds turns the bin at frequency f by -2 pi f x. The upper bins are set
        // to the conjugates of the lower ones, which keeps the result real; bin 0 needs no turn.
        const double angle = -2.0 * std::numbers::pi * (static_cast<double> (j) * 48000.0 / static_cast<double> (m)) * x;
        buffer[j] *= Complex (std::cos (angle), std::sin (angle));
        if (j < m / 2)
            buffer[m - j] = std::conj (buffer[j]);
    }
    // The middle bin is its own mirror, so it must be real for a real signal.
    if (m >= 2)
        buffer[m / 2] = Complex (buffer[m / 2].real(), 0.0);
    fftInPlace (buffer, true);
    std::vector<double> out (length);
    // The transforms do not scale, so the round trip is divided by m here.
    for (std::size_t i = 0; i < length; ++i)
        out[i] = buffer[i].real() / static_cast<double> (m);
    return out;
}

double bandLevel (std::size_t n, const std::vector<double>& s)
{
    // Whole-number bin limits, both included: n = 4800 gives bins 50 to 200. The tiny starting sum
    // keeps the result above zero, because mixed divides by it.
    const std::size_t from = n * 500 / 48000, to = n * 2000 / 48000;
    double sum = 1e-30;
    if (n < 4)
    {
        Spectrum buffer (n);
        for (std::size_t i = 0; i < std::min (n, s.size()); ++i)
            buffer[i] = Complex (s[i], 0.0);
        fftInPlace (buffer, false);
        for (std::size_t j = from; j <= to && j < n; ++j)
            sum += buffer[j].real() * buffer[j].real() + buffer[j].imag() * buffer[j].imag();
        return std::sqrt (sum);
    }
    // The real input packed as n/2 complex values (even samples real, odd imaginary): one
    // half-size transform, then each wanted bin of the full one from a pair of its bins.
    const std::size_t half = n / 2;
    Spectrum z (half);
    for (std::size_t i = 0; i < std::min (n, s.size()); ++i)
        z[i / 2] += i % 2 == 0 ? Complex (s[i], 0.0) : Complex (0.0, s[i]);
    fftInPlace (z, false);
    for (std::size_t k = from; k <= to && k < n; ++k)
    {
        // For k = 0 the mirror index would be half, one past the end; the remainder brings it back
        // to 0.
        const Complex a = z[k % half], b = std::conj (z[(half - k % half) % half]);
        const double angle = -2.0 * std::numbers::pi * static_cast<double> (k) / static_cast<double> (n);
        // The sum and difference with the mirrored conjugate separate the spectra of the even and
        // odd samples. The odd one is then turned by one sample's phase and added.
        const Complex even = 0.5 * (a + b), odd = Complex (0.0, -0.5) * (a - b);
        const Complex bin = even + Complex (std::cos (angle), std::sin (angle)) * odd;
        sum += bin.real() * bin.real() + bin.imag() * bin.imag();
    }
    return std::sqrt (sum);
}

void PairRenderer::useTable (const Sections* wanted)
{
    if (wanted == table)
        return;
    slotA.clear();
    slotB.clear();
    table = wanted;
}

Mixed PairRenderer::mixed (const Sections& sections, const State& choice, const Pair& pair, std::size_t n, const RenderOptions& options)
{
    Cab a = buildCab (sections, choice, pair.a);
    Cab b = buildCab (sections, choice, pair.b);
    const double ta = firstArrival (a), tb = firstArrival (b);
    // Aligned, each microphone is referenced to its own first arrival. Otherwise both use the
    // earlier one and keep their gap: arrivals at 1.0 and 1.4 ms leave b 0.4 ms behind. Moving the
    // earlier microphone then changes both keys.
    a.referenceDelayS = pair.align ? ta : std::min (ta, tb);
    b.referenceDelayS = pair.align ? tb : std::min (ta, tb);
    const std::string keyA = signature (choice.box, pair.a, n, a.referenceDelayS);
    const std::string keyB = signature (choice.box, pair.b, n, b.referenceDelayS);

    if (slotA.key != keyA && slotB.key != keyB)
    {
        // Both moved: b on a thread of its own while a renders here. The future is waited for
        // on every way out, so the task never outlives the descriptions it reads.
        auto task = std::async (std::launch::async, [&b, n, &options] { return render (b, n, options); });
        std::vector<double> renderedA;
        try
        {
            renderedA = render (a, n, options);
        }
        catch (...)
        {
            task.wait();
            throw;
        }
        ++renders;
        // Stored before the second result is asked for: if b's render threw, get() rethrows here
        // and a's finished render is kept for the next call.
        slotA.samples = std::move (renderedA);
        slotA.key = keyA;
        auto renderedB = task.get();
        ++renders;
        ++parallelRenders;
        slotB.samples = std::move (renderedB);
        slotB.key = keyB;
    }
    // After the parallel branch both calls find their keys and render nothing; otherwise a single
    // stale slot is rendered here, on the calling thread.
    const auto sa = delayBy (slotA.get (keyA, a, n, options, &renders), pair.shiftS < 0.0 ? -pair.shiftS : 0.0);
    const auto sb = delayBy (slotB.get (keyB, b, n, options, &renders), pair.shiftS > 0.0 ? pair.shiftS : 0.0);

    const double la = bandLevel (n, sa), lb = bandLevel (n, sb);
    // Each signal is divided by its band level, so blend sets the ratio: 0.25 leaves a at 0.75 and
    // b at 0.25 in that band.
    const double wa = (1.0 - pair.blend) / la;
    const double wb = (pair.invert ? -1.0 : 1.0) * (pair.blend / lb);
    Mixed out;
    const std::size_t m = std::min (sa.size(), sb.size());
    out.a.resize (m);
    out.b.resize (m);
    out.sum.resize (m);
    for (std::size_t i = 0; i < m; ++i)
    {
        out.a[i] = sa[i] * wa;
        out.b[i] = sb[i] * wb;
        out.sum[i] = out.a[i] + out.b[i];
    }
    return out;
}
} // namespace cabir::synth
