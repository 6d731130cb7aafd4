/*
 * Feeds three displays from the audio thread: a raw input/output ring, a column-by-column minimum
 * and maximum trace of both signals, and a snapshot of the latest samples for a spectrum. The push
 * methods neither lock nor allocate; each publishes through an atomic counter or flag changed
 * after the data is written. Positions and unfinished columns carry over between calls, so block
 * sizes need not line up with anything. TransferAnalyser::prepare derives its column length from
 * the rate and the column count, so both must be settled before its push runs.
 */
#include "dsp/chain/AnalyserFeeds.h"

#include "dsp/chain/AnalysisProbe.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace veldra::dsp
{
void ScopeRing::push (const float* in, const float* out, int n) noexcept
{
    sequence.fetch_add (1, std::memory_order_acq_rel);
    std::uint32_t w = writeIndex.load (std::memory_order_relaxed);
    for (int i = 0; i < n; ++i)
    {
        input[w] = in != nullptr ? in[i] : 0.0f;
        output[w] = out != nullptr ? out[i] : 0.0f;
        w = (w + 1) % (std::uint32_t) size;
    }
    // The index ends on the oldest sample, the next slot to be overwritten. Relaxed order is
    // enough because the releasing increment below publishes it along with the samples.
    writeIndex.store (w, std::memory_order_relaxed);
    sequence.fetch_add (1, std::memory_order_acq_rel);
}

void TransferAnalyser::prepare (double rate) noexcept
{
    sampleRate = rate;
    // All columns together span about three seconds: at 48000 Hz with 640 columns, one column is
    // 225 samples.
    window = std::max (1, (int) (3.0 * rate / columns));
    inMin.fill (0.0f);
    inMax.fill (0.0f);
    outMin.fill (0.0f);
    outMax.fill (0.0f);
    column = inColumn = 0;
    sumIn = sumOut = 0.0;
    smoothIn = smoothOut = 0.0f;
    ratio = 1.0f;
    // One-pole coefficient with a 1.75 second time constant, applied once per column. At 48000 Hz
    // and 225 samples there are about 213 columns a second, giving roughly 0.9973.
    smoothing = (float) std::exp (-1.0 / (1.75 * std::max (rate / window, 1.0)));
}

void TransferAnalyser::push (const float* x, const float* y, int n) noexcept
{
    if (x == nullptr || y == nullptr)
        return;
    const int w = window < 2 ? 1 : window;
    // A column's samples at a time, its extremes and sums in locals (the same comparisons and
    // additions in the same order as sample by sample).
    for (int i = 0; i < n;)
    {
        const auto c = (size_t) column;
        // A run stops at the block's end or the column's end, whichever is nearer. With w = 225,
        // inColumn = 200 and 100 samples left, the runs are 25 and then 75. The floor of 1 keeps
        // the loop advancing if the window became shorter than inColumn.
        const int run = std::max (1, std::min (n - i, w - inColumn));
        float inLo, inHi, outLo, outHi;
        int k = 0;
        if (inColumn == 0)
        {
            inLo = inHi = x[i];
            outLo = outHi = y[i];
            k = 1;
        }
        else
        {
            inLo = inMin[c];
            inHi = inMax[c];
            outLo = outMin[c];
            outHi = outMax[c];
        }
        for (; k < run; ++k)
        {
            inLo = std::min (inLo, x[i + k]);
            inHi = std::max (inHi, x[i + k]);
            outLo = std::min (outLo, y[i + k]);
            outHi = std::max (outHi, y[i + k]);
        }
        double in2 = sumIn, out2 = sumOut;
        for (k = 0; k < run; ++k)
        {
            in2 += (double) x[i + k] * x[i + k];
            out2 += (double) y[i + k] * y[i + k];
        }
        // Stored after each run so that a part-filled column resumes in the next block. The output
        // extremes must stay unscaled until the column ends, or the resumed comparisons would mix
        // scaled and raw samples.
        inMin[c] = inLo;
        inMax[c] = inHi;
        outMin[c] = outLo;
        outMax[c] = outHi;
        sumIn = in2;
        sumOut = out2;
        inColumn += run;
        i += run;
        if (inColumn < w)
            continue;

        const auto rmsIn = (float) std::sqrt (sumIn / w);
        const auto rmsOut = (float) std::sqrt (sumOut / w);
        sumIn = sumOut = 0.0;
        // In a quiet column both levels decay by the same factor, so their proportion holds and
        // ratio keeps its last value instead of chasing noise.
        if (std::max (rmsIn, rmsOut) < 3.2e-4f)
        {
            inMin[c] = inMax[c] = outMin[c] = outMax[c] = 0.0f;
            smoothIn *= smoothing;
            smoothOut *= smoothing;
        }
        else
        {
            // The ratio brings the output trace to the input's level: smoothed levels of 0.1 in
            // and 0.4 out give 0.25, so an output peak of 0.8 is stored as 0.2.
            smoothIn = smoothing * smoothIn + (1.0f - smoothing) * rmsIn;
            smoothOut = smoothing * smoothOut + (1.0f - smoothing) * rmsOut;
            if (smoothIn > 1.0e-6f && smoothOut > 1.0e-6f)
                ratio = std::clamp (smoothIn / smoothOut, 0.05f, 20.0f);
            outMin[c] *= ratio;
            outMax[c] *= ratio;
        }
        inColumn = 0;
        column = (column + 1) % std::max (1, columns);
        updates.fetch_add (1, std::memory_order_release);
    }
}

void AnalysisProbe::push (const float* x, int n, int order, double sampleRate) noexcept
{
    if (x == nullptr || n <= 0)
        return;
    constexpr std::uint64_t mask = ringSize - 1;
    // Only the last ringSize samples of a long block can survive in the ring.
    const int skip = std::max (0, n - ringSize);
    // Skipped samples still count, because written is the absolute stream position from which ring
    // slots are derived. A block of 20000 skips 3616 and copies 16384.
    written += (std::uint64_t) skip;
    // At most two copies: up to the ring's end, then from its start.
    for (int i = skip; i < n;)
    {
        const auto at = (size_t) (written & mask);
        const int run = (int) std::min<std::uint64_t> ((std::uint64_t) (n - i), ringSize - at);
        std::memcpy (ring.data() + at, x + i, (size_t) run * sizeof (float));
        written += (std::uint64_t) run;
        i += run;
    }

    const int k = std::clamp (order, 0, 14);
    const std::uint64_t len = 1ull << k;
    // While the reader holds the snapshot the ring keeps filling, and lastSnapshotAt stays put, so
    // an overdue snapshot is taken on the first push after the release.
    if (written < len || ready.load (std::memory_order_acquire) != 0)
        return;
    const auto interval = (std::uint64_t) std::max (1.0, std::round (std::max (sampleRate, 8000.0) / 30.0));
    // At 48000 Hz the interval is 1600 samples. A changed order does not wait for it, and neither
    // does the first snapshot after a restart, since lastOrder is then -1.
    if (k == lastOrder && written - lastSnapshotAt < interval)
        return;
    const std::uint64_t start = written - len;
    for (std::uint64_t i = 0; i < len; ++i)
        snapshot[(size_t) i] = ring[(size_t) ((start + i) & mask)];
    snapshotLength = (std::int32_t) len;
    snapshotOrder = k;
    newSamples = (std::int32_t) std::min<std::uint64_t> (written - lastSnapshotAt, ringSize);
    lastSnapshotAt = written;
    lastOrder = k;
    ready.store (1, std::memory_order_release);
}
} // namespace veldra::dsp
