#include "tuner/TunerTake.h"

#include <algorithm>

namespace veldra
{
TunerTake takeFromRing (const dsp::TunerRing& ring, std::uint32_t& consumed, float* buffer, std::uint32_t capacity) noexcept
{
    constexpr std::uint32_t size = dsp::TunerRing::size;
    const std::uint32_t total = ring.total.load (std::memory_order_acquire);
    const std::uint32_t fresh = total - consumed;   // modulo 2^32: the totals wrap
    TunerTake t;
    t.skipped = fresh > capacity ? fresh - capacity : 0;
    t.taken = fresh - t.skipped;
    const std::uint32_t from = consumed + t.skipped;
    for (std::uint32_t i = 0; i < t.taken; ++i)
        buffer[i] = ring.samples[(from + i) % size].load (std::memory_order_relaxed);

    // The writer announces the total an append will reach before it stores a sample, so any
    // sample it may have overwritten during the copy lies below announced − size. The distance
    // is taken modulo 2^32 and the excess as a signed 64-bit number: done in unsigned 32 bits,
    // "no overrun" would wrap to a huge count and drop every sample.
    std::atomic_thread_fence (std::memory_order_acquire);
    const std::uint32_t announced = ring.announcedTotal.load (std::memory_order_relaxed);
    const std::int64_t over = (std::int64_t) (std::uint32_t) (announced - from) - (std::int64_t) size;
    if (over > 0)
    {
        const auto drop = (std::uint32_t) std::min<std::int64_t> (over, t.taken);
        std::copy (buffer + drop, buffer + t.taken, buffer);
        t.taken -= drop;
        t.skipped += drop;
    }
    consumed = total;
    return t;
}

void snapshotRing (const dsp::TunerRing& ring, float* snapshot) noexcept { newestOfRing (ring, snapshot, dsp::TunerRing::size); }

void newestOfRing (const dsp::TunerRing& ring, float* out, std::uint32_t count) noexcept
{
    constexpr std::uint32_t size = dsp::TunerRing::size;
    count = std::min (count, size);
    const std::uint32_t w = ring.writeIndex.load (std::memory_order_acquire) % size;
    const std::uint32_t first = w + size - count;
    for (std::uint32_t k = 0; k < count; ++k)
        out[k] = ring.samples[(first + k) % size].load (std::memory_order_relaxed);
}
} // namespace veldra
