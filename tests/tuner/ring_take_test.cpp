// Reading the tuner ring's new samples: backlog skipped, overwritten samples dropped, totals
// that wrap past 2^32.
#include "tuner/TunerTake.h"

#include <gtest/gtest.h>

#include <vector>

using namespace veldra;

namespace
{
// Each sample's value is its position in the stream, so a test can tell from the value alone which
// sample it got. `next` carries over between calls, and the wrap at 1000000 keeps every value
// exact in a float.
void appendRamp (veldra::dsp::TunerRing& ring, std::uint32_t& next, std::uint32_t count)
{
    std::vector<float> block (1000);
    while (count > 0)
    {
        const std::uint32_t n = std::min<std::uint32_t> (count, 1000);
        for (std::uint32_t i = 0; i < n; ++i)
            block[i] = (float) ((next + i) % 1000000);
        ring.append (block.data(), (int) n);
        next += n;
        count -= n;
    }
}
} // namespace

TEST (TunerTake, DeliversNewSamplesInOrderSkippingOnlyBacklogAndOverwrites)
{
    struct Case { std::uint32_t startTotal, already, fresh, announceExtra, taken, skipped; };
    // Taken plus skipped equals fresh in each row: with room for 24576, 30000 fresh samples lose
    // the oldest 5424. In the last row the 20000 announced and the 12768 still readable make
    // 32768.
    const Case cases[] {
        { 0, 0, 3000, 0, 3000, 0 },                   // plain read: nothing dropped
        { 0, 0, 30000, 0, 24576, 5424 },              // backlog beyond the take's room
        { 4294967000u, 0, 5000, 0, 5000, 0 },         // totals wrap past 2^32 during the read
        { 0, 10000, 20000, 0, 20000, 0 },             // a reader that already has 10000
        { 0, 0, 20000, 20000, 12768, 7232 },          // writer announced 20000 more: overwritten ones go
    };
    for (const auto& c : cases)
    {
        auto ring = std::make_unique<veldra::dsp::TunerRing>();
        // From 4294967000 the total wraps after 296 samples and ends at 4704, so differences must
        // be taken in unsigned arithmetic.
        ring->total.store (c.startTotal);
        ring->announcedTotal.store (c.startTotal);
        ring->writeIndex.store (c.startTotal % veldra::dsp::TunerRing::size);
        std::uint32_t next = 0;
        appendRamp (*ring, next, c.already);
        std::uint32_t consumed = c.startTotal + c.already;
        appendRamp (*ring, next, c.fresh);
        // Raises the announced total without writing samples, as if the writer were midway through
        // an append.
        ring->announcedTotal.fetch_add (c.announceExtra);

        std::vector<float> buffer (24576);
        const TunerTake t = takeFromRing (*ring, consumed, buffer.data(), 24576);
        EXPECT_EQ (t.taken, c.taken) << c.startTotal << " " << c.fresh;
        EXPECT_EQ (t.skipped, c.skipped);
        // Skipped samples count as consumed too.
        EXPECT_EQ (consumed, ring->total.load());
        if (t.taken > 0)
        {
            EXPECT_EQ (buffer[t.taken - 1], (float) (next - 1));   // the newest sample last
            // Places the gap at the old end: 30000 fresh samples start at 5424.
            EXPECT_EQ (buffer[0], (float) (next - t.taken));
        }
    }
}

TEST (TunerTake, SnapshotUnrollsTheRingOldestFirst)
{
    auto ring = std::make_unique<veldra::dsp::TunerRing>();
    std::uint32_t next = 0;
    // More than the ring holds, so the oldest samples are overwritten.
    appendRamp (*ring, next, 40000);
    std::vector<float> snap (veldra::dsp::TunerRing::size);
    snapshotRing (*ring, snap.data());
    EXPECT_EQ (snap.front(), (float) (40000 - veldra::dsp::TunerRing::size));
    EXPECT_EQ (snap.back(), 39999.0f);
}
