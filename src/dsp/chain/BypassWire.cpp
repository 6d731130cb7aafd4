/*
 * Delays two channels through one ring each, whose length can grow while audio runs. requestLength
 * allocates the longer rings on the message thread, and the next process call swaps them in with
 * the old history carried over, so growth costs the audio thread a copy but no allocation.
 * Ownership of the pending rings passes back and forth through pendingLength: nonzero means they
 * await the audio thread. Both rings share one write position and must advance together. The
 * remaining functions compute the reported latency and word the shortfall message.
 */
#include "dsp/chain/BypassWire.h"

#include "dsp/core/DelayRing.h"

#include <algorithm>
#include <cstdio>

namespace veldra::dsp
{
void BypassWire::prepare (int maxBlock)
{
    const int l = std::clamp (maxBlock, 1, maxLength);
    for (auto& h : history)
        h.assign ((size_t) l, 0.0f);
    // Dropping the pending rings and zeroing pendingLength withdraws an offer that was never
    // taken.
    for (auto& p : pending)
        p.clear();
    writePos = 0;
    pendingLength.store (0, std::memory_order_release);
    length.store (l, std::memory_order_release);
    shortfall.store (false, std::memory_order_release);
}

bool BypassWire::requestLength (int need)
{
    need = std::clamp (need, 0, maxLength);
    // The acquire load pairs with the release in takePending, so a zero here means the last swap
    // is complete and the pending rings may be written again.
    if (need <= length.load (std::memory_order_acquire) || pendingLength.load (std::memory_order_acquire) != 0)
        return false;
    // After an earlier growth these vectors hold the outgrown rings, so any reallocation of them
    // happens here and not on the audio thread.
    for (auto& p : pending)
        p.assign ((size_t) need, 0.0f);
    pendingLength.store (need, std::memory_order_release);
    return true;
}

void BypassWire::takePending() noexcept
{
    const int want = pendingLength.load (std::memory_order_acquire);
    const int l = length.load (std::memory_order_relaxed);
    if (want <= l)
    {
        if (want != 0)
            pendingLength.store (0, std::memory_order_release);
        return;
    }
    // The old history goes, oldest first, to the end of the longer one; the rest stays zero.
    for (int c = 0; c < maxChannels; ++c)
    {
        auto& older = history[c];
        auto& longer = pending[c];
        // With l = 4, writePos = 1 and want = 6, old slots 1, 2, 3, 0 land in slots 2 to 5. The
        // newest sample is then last, which is why writing restarts at 0.
        for (int j = 0; j < l; ++j)
            longer[(size_t) (want - l + j)] = older[(size_t) ((writePos + j) % l)];
        // The swap exchanges buffers without allocating or freeing.
        older.swap (longer);
    }
    writePos = 0;
    length.store (want, std::memory_order_release);
    // Cleared last, because from this store on the message thread may refill the pending rings.
    pendingLength.store (0, std::memory_order_release);
}

void BypassWire::process (const float* const* in, float* const* out, int numChannels, int numSamples, int delay) noexcept
{
    takePending();
    const int l = length.load (std::memory_order_relaxed);
    if (l <= 0 || numSamples <= 0)
        return;
    if (delay > l)
        shortfall.store (true, std::memory_order_release);
    // A delay equal to l is still valid: it reads slot w just before that slot is overwritten,
    // which is the oldest sample held.
    const int d = std::clamp (delay, 0, l);

    int endPos = writePos;
    for (int c = 0; c < maxChannels; ++c)
    {
        float* ring = history[c].data();
        const float* x = (in != nullptr && c < numChannels) ? in[c] : nullptr;
        float* y = (out != nullptr && c < numChannels) ? out[c] : nullptr;
        int w = writePos;
        if (y == nullptr || y != x)
        {
            // Not in place (or only keeping history): the block as copies.
            endPos = delayThroughRing (ring, l, w, d, x, y, numSamples);
            continue;
        }
        for (int i = 0; i < numSamples; ++i)
        {
            // In place, the input must be read before y[i] replaces it. The ring is read before it
            // is written, so a delay of 0 has to take v directly. With l = 8, w = 2 and d = 5, r
            // becomes -3 and wraps to 5.
            const float v = x != nullptr ? x[i] : 0.0f;
            int r = w - d;
            if (r < 0)
                r += l;
            const float delayed = d == 0 ? v : ring[r];
            ring[w] = v;
            if (y != nullptr)
                y[i] = delayed;
            if (++w == l)
                w = 0;
        }
        endPos = w;
    }
    // Moved on only after both channels, since each starts from the same position. Channels
    // without input are written too, which keeps the rings in step.
    writePos = endPos;

    if (out != nullptr && in != nullptr)
        for (int c = maxChannels; c < numChannels; ++c)
            if (in[c] != nullptr && out[c] != nullptr && in[c] != out[c])
                std::copy (in[c], in[c] + numSamples, out[c]);
}

int reportedLatencyFor (int captureLatency, int limiterLatency, bool guitarDriveActive) noexcept
{
    // Negative latencies count as 0. For example, 512 and 48 with an active drive give 623.
    return std::max (0, captureLatency) + std::max (0, limiterLatency) + (guitarDriveActive ? 63 : 0);
}

std::string bypassShortfallMessage (double sampleRate, int asked, int carried)
{
    char rate[32];
    std::snprintf (rate, sizeof rate, "%g", sampleRate);
    std::string s = "Veldra: bypass wire 0 was asked for more delay than it carried, at ";
    s += rate;
    s += " Hz. It was asked for " + std::to_string (asked) + " and now carries " + std::to_string (carried);
    // Equal figures count as caught up; only a carried length below the one asked for is reported
    // as standing.
    s += carried < asked ? " \u2014 it has NOT caught up, so the shortfall is standing."
                         : " \u2014 it has caught up, so the shortfall was the blocks between a model landing and this pump.";
    return s;
}
} // namespace veldra::dsp
