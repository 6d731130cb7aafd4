// The rig player's hand-overs under a running audio thread: band sets through the four-slot
// mailbox (every band carries its set's sequence tag, so a torn or stale set shows), and
// clean-path tables published by pointer and retired while the audio side reads them.
// Run under ThreadSanitizer these prove no plain field crosses threads.
#include "rigs/RigMessageSide.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
using namespace kestrune::rigplayer;

TEST (RpThreads, BandSetsArriveWholeAndInOrder)
{
    RigPlayer audio;
    constexpr int sets = 20000;
    std::atomic<bool> done { false };
    int torn = 0, backwards = 0, taken = 0;
    std::thread reader ([&] {
        BandSet in;
        double last = 0.0;
        while (! done.load (std::memory_order_acquire) || taken == 0)
        {
            if (! audio.bandMailbox[1].take (in))
                continue;
            ++taken;
            const double tag = in.sections[0].b0;
            for (int i = 0; i < in.count; ++i)
                if (in.sections[(size_t) i] != Section { tag, tag, tag, tag, tag })
                    ++torn;
            if (in.count != maxBandSections)
                ++torn;
            if (tag < last)
                ++backwards;
            last = tag;
        }
    });
    int dropped = 0;
    for (int s = 1; s <= sets; ++s)
    {
        BandSet set;
        set.count = maxBandSections;
        const double tag = s;
        set.sections.fill ({ tag, tag, tag, tag, tag });
        if (! audio.postBands (1, set))
            ++dropped;
    }
    done.store (true, std::memory_order_release);
    reader.join();
    EXPECT_EQ (torn, 0);
    EXPECT_EQ (backwards, 0);
    EXPECT_GT (taken, 0);
    EXPECT_LT (dropped, sets);
}

TEST (RpThreads, AlignmentTablesRetireOnlyAfterTheAudioThreadMovedOn)
{
    RigPlayer audio;
    RigPlayerMessageSide rig (audio);
    rig.prepareToPlay (48000.0, 64, 1);
    rig.models.assign (6, RigPlayerMessageSide::ModelRef {});
    rig.modelRates.assign (6, 48000.0);
    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 };
    int mixed = 0;
    std::thread audioThread ([&] {
        std::vector<float> buffer (64, 0.1f);
        float* ch[1] = { buffer.data() };
        while (! done.load (std::memory_order_acquire))
        {
            audio.process (ch, 1, 64);
            // Inside this block the table it reads cannot be freed: read it whole.
            if (const CleanMatchTable* t = audio.cleanMatch.load (std::memory_order_acquire))
                for (int i = 1; i < 6; ++i)
                    if (t->delay[i] != t->delay[0])
                        ++mixed;
            blocks.fetch_add (1, std::memory_order_relaxed);
        }
    });
    // At least 5000 rebuilds, and on until the audio thread has run 200 blocks among them, so a
    // machine too busy to schedule it early still tests the interleaving.
    for (int i = 1; i <= 5000 || blocks.load (std::memory_order_relaxed) < 200; ++i)
    {
        rig.alignment.defaultLag = i % 2000;
        rig.rebuildAlignment();
        rig.collectRetired();
        rig.rebuildBands (i & 1);
        audio.postInstall (i & 1, (std::uint64_t) (i % 7), i % 100, i % 128);
    }
    done.store (true, std::memory_order_release);
    audioThread.join();
    EXPECT_EQ (mixed, 0);
    EXPECT_GE (blocks.load(), 200);
    audio.processCount.fetch_add (1);   // one more block: everything retired so far may go
    rig.collectRetired();
    EXPECT_TRUE (rig.retiredTables.empty());
}
} // namespace
