/*
 * Condenses the compressor's per-sample streams into 5 ms entries, each holding peak levels and
 * the deepest gain reduction, in a ring of atomics read without a lock. record gathers samples
 * across block boundaries and calls finishInterval once an interval is full; that drops long
 * silence or stores an entry. readEntry copies an entry and reports whether the copy can be used.
 * prepare sets the interval length and smoothing that record depends on.
 */
#include "dsp/effects/CompressorHistory.h"

#include <algorithm>
#include <cmath>

#include "dsp/effects/EffectHelpers.h"

namespace veldra::dsp
{
void CompressorHistory::prepare (double sampleRate) noexcept
{
    const double fs = sampleRate > 0.0 ? sampleRate : 48000.0;
    interval = std::max (1, static_cast<int> (std::lround (0.005 * fs)));
    smoothing = static_cast<float> (fx::onePoleStep (0.01, fs));
    // Starting with a full count means silence before the first sound stores nothing.
    silentCount = silentIntervals;
    inInterval = 0;
    msDry = msMixed = msCompressed = 0.0f;
    maxDry = maxMixed = maxCompressed = minReduction = 0.0f;
    continuity = false;
}

void CompressorHistory::record (const Compressor::HandOver& block) noexcept
{
    if (block.dry == nullptr || block.mixed == nullptr || block.compressed == nullptr || block.reduction == nullptr)
        return;
    if (block.restart)
    {
        // The interval in progress keeps its peaks; only its entry is marked as not continued.
        msDry = msMixed = msCompressed = 0.0f;
        continuity = false;
    }
    auto level = [this, &block] (float& ms, float x)
    {
        // A single NaN would otherwise stay in the running mean square for good.
        if (! std::isfinite (x))
            x = 0.0f;
        if (! block.powerDetection)
            return std::fabs (x);
        ms += (x * x - ms) * smoothing;
        return std::sqrt (ms);
    };
    for (int i = 0; i < block.numSamples; ++i)
    {
        const float d = level (msDry, block.dry[i]);
        const float m = level (msMixed, block.mixed[i]);
        const float c = level (msCompressed, block.compressed[i]);
        const float r = block.reduction[i];
        if (inInterval == 0)
        {
            maxDry = d;
            maxMixed = m;
            maxCompressed = c;
            minReduction = r;
        }
        else
        {
            maxDry = std::max (maxDry, d);
            maxMixed = std::max (maxMixed, m);
            maxCompressed = std::max (maxCompressed, c);
            minReduction = std::min (minReduction, r);
        }
        if (++inInterval >= interval)
            finishInterval();
    }
}

void CompressorHistory::finishInterval() noexcept
{
    inInterval = 0;
    // Quiet signals still count as activity while the gain recovers: a reduction of -0.2 dB keeps
    // the interval from being silent.
    const bool silent = maxDry < 1.0e-4f && maxMixed < 1.0e-4f && minReduction > -0.05f;
    if (silent)
    {
        silentCount = std::min (silentCount + 1, silentIntervals);
        // The first silentIntervals - 1 silent intervals are still stored, so the trace runs out
        // before recording pauses.
        if (silentCount >= silentIntervals)
            return;
    }
    else
        silentCount = 0;

    const auto slot = static_cast<size_t> (writeCount % size);
    // The sequence is odd while the slot is being written. A reader that picks up any new value
    // also sees this increment, so its final check fails.
    sequence.fetch_add (1, std::memory_order_acq_rel);
    dryRing[slot].store (maxDry, std::memory_order_release);
    mixedRing[slot].store (maxMixed, std::memory_order_release);
    reductionRing[slot].store (minReduction, std::memory_order_release);
    compressedRing[slot].store (maxCompressed, std::memory_order_release);
    continuedRing[slot].store (continuity ? 1 : 0, std::memory_order_release);
    continuity = true;
    ++writeCount;
    sequence.fetch_add (1, std::memory_order_release);
    published.store (writeCount + 1, std::memory_order_release);
}

bool CompressorHistory::readEntry (std::uint32_t index, Entry& out) const noexcept
{
    const std::uint32_t before = sequence.load (std::memory_order_acquire);
    if ((before & 1u) != 0)
        return false;
    const auto slot = static_cast<size_t> (index % size);
    out.dryMax = dryRing[slot].load (std::memory_order_acquire);
    out.mixedMax = mixedRing[slot].load (std::memory_order_acquire);
    out.reductionMinDb = reductionRing[slot].load (std::memory_order_acquire);
    out.compressedMax = compressedRing[slot].load (std::memory_order_acquire);
    out.continued = continuedRing[slot].load (std::memory_order_acquire) != 0;
    // With 5 entries written, published is 6: index 4 passes, index 5 does not, and indices more
    // than size behind have been overwritten. On false, out may hold mixed values.
    const std::uint32_t written = published.load (std::memory_order_acquire);
    return sequence.load (std::memory_order_relaxed) == before && written > index + 1 && written - 1 - index <= size;
}
} // namespace veldra::dsp
