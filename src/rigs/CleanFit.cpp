/*
 * Measures a capture as 15 complex gains, one per low test tone, and searches for the delay,
 * polarity and all-pass corners whose phase agrees with them best. fitCaptures drives the path for
 * each distinct file: the loader's bytes become a mono stage, measureResponse plays the tones
 * through it, and fitCleanPath searches on the result, first coarsely and then finely around the
 * winner. A file that fails at some step is left out of the map without ending the run.
 */
#include "rigs/CleanFit.h"

#include "capture/NamStage.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <set>

namespace kestrune::rigplayer
{
namespace
{
    using cplx = std::complex<double>;
    constexpr std::size_t numFreqs = fitFrequencies.size();
    constexpr int numCorners = 41;   // corner 0 (no section) and 40 log-spaced corners
    constexpr int chunk = 512;

    // First-order all-pass response at f for corner c (1 for c = 0).
    cplx allpassAt (double f, double c, double rate)
    {
        if (c <= 0.0)
            return 1.0;
        // t is the bilinear-warped ratio of f to the corner, so the result equals (1 - jt) / (1 +
        // jt): magnitude 1, with a phase that falls from 0 towards -180 degrees. At f = c, t is 1
        // and the value is -j, a quarter turn.
        const double t = std::tan (std::numbers::pi * f / rate) / std::tan (std::numbers::pi * c / rate);
        return cplx (1.0 - t * t, -2.0 * t) / (1.0 + t * t);
    }

    // Compares phases only: an entry of u is a unit phasor or zero, so each term is the cosine of
    // the phase left once delay and corners are taken out. The score stays within ±15, where 15 is
    // a perfect match and -15 a perfect match in opposite polarity.
    struct Scorer
    {
        std::array<cplx, numFreqs> u {};
        double rate = 48000.0;

        double score (std::int64_t lag, double a, double b) const
        {
            double s = 0.0;
            for (std::size_t i = 0; i < numFreqs; ++i)
            {
                const double f = fitFrequencies[i];
                const cplx rot = std::polar (1.0, 2.0 * std::numbers::pi * f * (double) lag / rate);
                s += (u[i] * rot * std::conj (allpassAt (f, a, rate) * allpassAt (f, b, rate))).real();
            }
            return s;
        }
    };
} // namespace

std::optional<Response> measureResponse (const std::function<bool (float*, int)>& run, double rate, double amplitude)
{
    Response h {};
    std::vector<float> x, y;
    for (std::size_t k = 0; k < numFreqs; ++k)
    {
        const double f = fitFrequencies[k];
        // Whole cycles covering at least 0.15 s: at 30 Hz, 4.5 rounds up to 5 cycles, which is
        // 8000 samples at 48 kHz after a lead of 4800.
        const double cycles = std::ceil (0.15 * f);
        long m = std::lround (cycles * rate / f);
        if (m < 2)
            m = 1;
        const long lead = std::lround (0.1 * rate);
        const long total = lead + m;
        x.resize ((std::size_t) total);
        for (long i = 0; i < total; ++i)
            x[(std::size_t) i] = (float) (amplitude * std::sin (2.0 * std::numbers::pi * f * (double) i / rate));
        y = x;
        for (long at = 0; at < total; at += chunk)
            if (! run (y.data() + at, (int) std::min<long> (chunk, total - at)))
                return std::nullopt;
        // The lead is left out so that the start-up transient doesn't count. Input and output are
        // correlated with the same window and phase reference, so amplitude and window gain cancel
        // in Y / X.
        cplx X = 0.0, Y = 0.0;
        for (long j = 0; j < m; ++j)
        {
            const long i = lead + j;
            const double w = 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * ((double) j + 0.5) / (double) m);
            const cplx e = std::polar (1.0, -2.0 * std::numbers::pi * f * (double) i / rate);
            X += w * (double) x[(std::size_t) i] * e;
            Y += w * (double) y[(std::size_t) i] * e;
        }
        h[k] = std::norm (X) > 0.0 ? Y / X : cplx (0.0);
    }
    return h;
}

std::optional<CleanMatch> fitCleanPath (const Response& response, double rate, std::int64_t startLag, bool startInvert)
{
    const double n = (double) numFreqs;
    double sumAbs = 0.0;
    for (const auto& v : response)
        sumAbs += std::abs (v);
    if (! (sumAbs > n * 1e-9))
        return std::nullopt;
    Scorer sc;
    sc.rate = rate;
    for (std::size_t i = 0; i < numFreqs; ++i)
    {
        const double a = std::abs (response[i]);
        // Only the phase is kept, so a loud tone counts no more than a quiet one. A tone with
        // practically no output has no usable phase and becomes zero, which removes it from the
        // score.
        sc.u[i] = a > 1e-9 * sumAbs ? response[i] / a : cplx (0.0);
    }

    // The starting alignment is the first best: a search that finds nothing better keeps it.
    const std::int64_t l0 = std::max<std::int64_t> (startLag, 0);
    double s0 = sc.score (l0, 0.0, 0.0);
    if (startInvert)
        s0 = -s0;
    double best = std::abs (s0);
    std::int64_t bestL = l0;
    double bestA = 0.0, bestB = 0.0;

    // At least 5 ms, or 1.25 ms past the start when that is further. At 48 kHz a start of 60
    // leaves the limit at 240 samples, while a start of 300 moves it to 360.
    const std::int64_t maxLag = std::max<std::int64_t> (std::lround (0.005 * rate), std::lround (0.00125 * rate) + l0);
    const double top = std::min (0.45 * rate, 2000.0);
    const double g = std::pow (top / 10.0, 1.0 / 39.0);
    std::array<double, numCorners> corner {};
    for (int k = 1; k < numCorners; ++k)
        corner[(size_t) k] = 10.0 * std::pow (g, k - 1);

    // conj(P_a P_b) for every pair a ≤ b, split into real and imaginary rows.
    constexpr int numPairs = numCorners * (numCorners + 1) / 2;
    std::array<cplx, numCorners * numFreqs> p {};
    for (int k = 0; k < numCorners; ++k)
        for (std::size_t i = 0; i < numFreqs; ++i)
            p[(size_t) k * numFreqs + i] = allpassAt (fitFrequencies[i], corner[(size_t) k], rate);
    // The all-pass products don't depend on the lag, so the 861 pairs are worked out once. With a
    // limit of 240 samples the loop below then scores 241 × 861 = 207501 candidates.
    std::vector<double> qr ((size_t) numPairs * numFreqs), qi ((size_t) numPairs * numFreqs);
    std::vector<std::pair<int, int>> pairs;
    pairs.reserve (numPairs);
    for (int a = 0; a < numCorners; ++a)
        for (int b = a; b < numCorners; ++b)
        {
            const std::size_t row = pairs.size() * numFreqs;
            for (std::size_t i = 0; i < numFreqs; ++i)
            {
                const cplx q = std::conj (p[(size_t) a * numFreqs + i] * p[(size_t) b * numFreqs + i]);
                qr[row + i] = q.real();
                qi[row + i] = q.imag();
            }
            pairs.emplace_back (a, b);
        }

    std::array<double, numFreqs> vr {}, vi {};
    for (std::int64_t lag = 0; lag <= maxLag; ++lag)
    {
        for (std::size_t i = 0; i < numFreqs; ++i)
        {
            const cplx v = sc.u[i] * std::polar (1.0, 2.0 * std::numbers::pi * fitFrequencies[i] * (double) lag / rate);
            vr[i] = v.real();
            vi[i] = v.imag();
        }
        for (std::size_t k = 0; k < pairs.size(); ++k)
        {
            const double* r = qr.data() + k * numFreqs;
            const double* im = qi.data() + k * numFreqs;
            double s = 0.0;
            for (std::size_t i = 0; i < numFreqs; ++i)
                s += vr[i] * r[i] - vi[i] * im[i];
            // The absolute value lets either polarity win. A tie keeps the earlier candidate, so
            // the start comes first and then the shorter lag.
            if (std::abs (s) > best)
            {
                best = std::abs (s);
                bestL = lag;
                bestA = corner[(size_t) pairs[k].first];
                bestB = corner[(size_t) pairs[k].second];
            }
        }
    }

    // Fine search around the coarse optimum: ±3 samples, eighth-steps of the corner grid.
    const std::int64_t coarseL = bestL;
    const double coarseA = bestA, coarseB = bestB;
    for (std::int64_t lag = coarseL - 3; lag <= coarseL + 3; ++lag)
    {
        if (lag < 0 || lag > maxLag)
            continue;
        for (int s = -8; s <= 8; ++s)
        {
            if (coarseA == 0.0 && s != 0)
                continue;
            const double a = coarseA * std::pow (g, s / 8.0);
            for (int t = -8; t <= 8; ++t)
            {
                if (coarseB == 0.0 && t != 0)
                    continue;
                const double b = coarseB * std::pow (g, t / 8.0);
                const double v = std::abs (sc.score (lag, a, b));
                if (v > best)
                {
                    best = v;
                    bestL = lag;
                    bestA = a;
                    bestB = b;
                }
            }
        }
    }

    // s0 is signed and best isn't, so a start in the wrong polarity is beaten by its own opposite:
    // s0 = -9 gives a best of at least 9, and a match with the other polarity comes back even if
    // lag and corners stay as they were.
    if (! (best > s0 + n * 1e-12))
        return std::nullopt;
    CleanMatch m;
    m.lagSamples = (std::int32_t) std::clamp<std::int64_t> (bestL, 0, std::numeric_limits<std::int32_t>::max());
    m.invert = sc.score (bestL, bestA, bestB) < 0.0;
    double lo = std::min (bestA, bestB), hi = std::max (bestA, bestB);
    if (lo <= 0.0)
        std::swap (lo, hi);   // a single corner goes first
    m.allpassHz[0] = lo > 0.0 ? lo : 0.0;
    m.allpassHz[1] = hi > 0.0 ? hi : 0.0;
    m.sampleRate = rate;
    return m;
}

namespace
{
    using kestrune::nam::NamStage;

    std::unique_ptr<NamStage> stageFor (const std::vector<std::byte>& bytes, double rate)
    {
        auto stage = std::make_unique<NamStage>();
        stage->prepare (rate, chunk, 1);   // measured in mono: one network to build and warm
        if (! stage->loadModelFromMemory (bytes.data(), bytes.size(), 0.0f))
            return nullptr;
        return stage;
    }

    std::int64_t startLagOf (const AlignmentSpec& spec, const std::string& file, double rate)
    {
        // An entry in inputLagTable takes precedence over one in lagTable, and a file in neither
        // starts at 0. A lag of 24 at a lagRate of 48000 becomes 48 at 96000; without a lagRate
        // the lag is read as samples at this rate. fitCleanPath raises a negative result to 0.
        double lag = 0.0;
        if (const auto in = spec.inputLagTable.find (file); in != spec.inputLagTable.end())
            lag = in->second;
        else if (const auto lt = spec.lagTable.find (file); lt != spec.lagTable.end())
            lag = lt->second;
        const double from = spec.lagRate > 0.0 ? spec.lagRate : rate;
        const double v = std::round (lag * rate / from);
        return (std::int64_t) std::clamp (v, (double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max());
    }
} // namespace

CleanMatchMap fitCaptures (const veldra::device::CaptureSet& set, double rigInputDb, const AlignmentSpec& spec,
                           const CaptureLoader& loader, const std::function<bool()>& cancelled)
{
    CleanMatchMap out;
    std::set<std::string> seen;
    bool stopped = false;
    // Latches the first true answer, so cancelled isn't asked again and the file loop ends at its
    // next check.
    const auto stop = [&] { return stopped || (stopped = cancelled && cancelled()); };
    for (const auto& file : set.files)
    {
        if (stop())
            break;
        if (file.file.empty() || ! seen.insert (file.file).second || ! loader)
            continue;
        const std::vector<std::byte> bytes = loader (file.file);
        if (bytes.empty())
            continue;
        // The model's rate is known only after loading, so the stage is first built at 48 kHz; a
        // 44.1 kHz model is then built a second time below.
        auto stage = stageFor (bytes, 48000.0);
        if (stage == nullptr)
            continue;
        double rate = stage->modelSampleRate();
        if (! (rate > 0.0))
            rate = 48000.0;
        if (std::abs (rate - 48000.0) > 0.5)
        {
            // Measure the capture at its own rate, without resampling.
            stage = stageFor (bytes, rate);
            if (stage == nullptr)
                continue;
        }
        // The two levels add in dB: a sum of 0 dB gives an amplitude of 0.1, and 6 dB plus 14 dB
        // gives 1.0.
        const double amplitude = 0.1 * std::pow (10.0, (file.inputDb + rigInputDb) / 20.0);
        NamStage* s = stage.get();
        const auto response = measureResponse (
            [s, &stop] (float* x, int n) {
                float* ch[1] = { x };
                return ! stop() && s->process (ch, 1, n, false);
            },
            rate, amplitude);
        if (! response || stopped)
            continue;
        const bool invert0 = [&] { const auto it = spec.invertTable.find (file.file); return it != spec.invertTable.end() && it->second; }();
        if (auto m = fitCleanPath (*response, rate, startLagOf (spec, file.file, rate), invert0))
            out[file.file] = *m;
    }
    return out;
}
} // namespace kestrune::rigplayer
