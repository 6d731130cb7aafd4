// The audio loop of the chain and the amplifier stage running while another thread updates
// every record they share: rig inputs, notices, band sets, filter settings, clean-match tables,
// blend settings, stage pointers, the bypass wire's growth, parameter cells and the editor's
// reads and resets. Run under ThreadSanitizer it proves no plain field crosses threads.
#include "chain/chain_fakes.h"
#include "dsp/amp/RigPlayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using chain_test::BassChain;
using chain_test::DelayCapture;
using kestrune::rigplayer::BandSet;
using kestrune::rigplayer::CleanMatchTable;
using kestrune::rigplayer::RigFilterSettings;
using kestrune::rigplayer::RigPlayer;

TEST (ChainThreads, AudioLoopAgainstMessageThreadUpdates)
{
    BassChain b;
    RigPlayer amp;
    amp.stageA = std::make_unique<DelayCapture> (0, 1.0f);
    amp.stageB = std::make_unique<DelayCapture> (10, 0.5f);
    amp.exchangeSide (0, amp.stageA.get());
    amp.exchangeSide (1, amp.stageB.get());
    ASSERT_TRUE (amp.prepare (48000.0, 64, 2));
    // A capture with a longer latency the message thread swaps in: the bypass wire must grow.
    DelayCapture longer (150, 1.0f);
    longer.prepare (48000.0, 64, 2);
    b.chain->context.modules.amp = &amp;
    // The AMP switch follows the audio loop's own block count (on 20 blocks, off 20), as a host
    // writes automation between blocks: how often the amplifier must run then depends on blocks
    // played, not on how much time the message thread happens to get.
    constexpr int roundBlocks = 40, onBlocks = 20;
    std::atomic<float>& ampSwitch = b.params["preamp_on"];
    ampSwitch.store (1.0f);
    b.prepare (64);
    std::atomic<bool> lit { true };
    b.chain->context.listening.lit = &lit;

    // Clean-match tables stay alive until the end, as a retire list would keep them.
    const std::int32_t delays[2] = { 30, 300 };
    const std::uint8_t polarity[2] = { 0, 1 };
    const float allpass[2][2] = { { 0.5f, 1.0f }, { 1.0f, -0.3f } };
    const CleanMatchTable tables[2] = { { 2, delays, polarity, allpass }, { 1, delays, polarity, allpass } };

    std::vector<float> loop (4800, 0.05f);
    const float* loopChannels[1] = { loop.data() };

    std::atomic<bool> stop { false };
    std::atomic<int> messageRounds { 0 };
    std::thread message ([&] {
        auto& ctx = b.chain->context;
        for (int k = 0; ! stop.load(); ++k, messageRounds.store (k))
        {
            amp.setWanted (1 + (std::uint64_t) (k % 2), 2, (float) (k % 5) / 4.0f);
            if (k % 7 == 0)
                amp.postInstall (k % 2, 1 + (std::uint64_t) (k % 3), 64 * (k % 4), k % 140);
            if (k % 11 == 0)
                amp.postClear (k % 2);
            if (k % 13 == 0)
                amp.requestBlendReset();
            amp.setSideDelay (k % 2, 1, k % 200);
            amp.takeLoadRequest();
            RigFilterSettings f;
            f.hpHz = 40.0 + k % 100;
            f.hpOrder = 1 + k % 8;
            f.hpPlace = k % 3;
            f.lpHz = 4000.0 + k;
            f.lpOrder = 1 + k % 4;
            f.lpPlace = (k + 1) % 3;
            amp.publishFilters (f);
            BandSet set;
            set.count = 1 + k % 24;
            for (int s = 0; s < set.count; ++s)
                set.sections[(size_t) s] = { 1.0 + 0.001 * (k % 10), -0.5, 0.1, -0.4, 0.05 };
            amp.postBands (k % 2, set);
            amp.exchangeCleanMatch (&tables[k % 2]);
            amp.blend.dryAmount.store ((float) (k % 3) * 0.4f);
            amp.blend.crossoverHz.store (k % 4 == 0 ? 20000.0f : 150.0f);
            amp.inputGainTarget.store (1.0f + 0.01f * (float) (k % 5));
            amp.captureGainTarget[1].store (0.9f);
            amp.dryMixOn.store (k % 17 < 8);
            amp.dryMixGain.store (0.3f);
            amp.holdSamples.store (k % 2 == 0 ? 0 : 4800);
            if (k % 50 == 25)
                amp.exchangeSide (1, &longer);
            if (k % 50 == 0)
                amp.exchangeSide (1, amp.stageB.get());
            b.chain->resizeBypassWire ([] (const std::string&) {});

            b.params["cab_mix"].store ((float) (k % 100));
            b.params["bypass"].store (k % 60 < 5 ? 1.0f : 0.0f);
            b.params["tuner_on"].store (1.0f);
            ctx.inputMode.store (k % 3);
            ctx.captureInputGain.store (k % 2 == 0 ? 1.0f : 0.8f);
            ctx.captureTrimDb.store ((float) (k % 6) - 3.0f);
            ctx.cabMissingImpulse.store ((std::uint8_t) (k % 90 == 0));

            // Demo loop, handed over under its try-lock.
            int expected = 0;
            if (ctx.demo.lock.compare_exchange_strong (expected, 1, std::memory_order_acquire))
            {
                ctx.demo.channels = loopChannels;
                ctx.demo.numChannels = 1;
                ctx.demo.length = (std::int64_t) loop.size();
                ctx.demo.loopRate = 44100.0;
                ctx.demo.hostRate = 48000.0;
                ctx.demo.lock.store (0, std::memory_order_release);
                ctx.demo.active.store (k % 30 < 10);
            }

            // The editor's side: reads, ready flags and resets.
            (void) ctx.meters.outputLevelDb.load();
            (void) ctx.load.mean[7].load();
            if (k % 9 == 0)
                ctx.load.resetPeaks();
            ctx.meters.outputClip.store (0);
            lit.store (k % 4 != 0);
            (void) ctx.listening.peak.exchange (-1.0f);
            (void) ctx.listening.ratio.exchange (-1.0f);
            const auto seq = ctx.tuner.sequence.load (std::memory_order_acquire);
            float seen = ctx.tuner.samples[(size_t) (k % 32768)].load (std::memory_order_relaxed);
            if (ctx.tuner.sequence.load (std::memory_order_acquire) == seq)
                (void) seen;
            if (ctx.spectrumA.ready.load (std::memory_order_acquire) != 0)
            {
                (void) ctx.spectrumA.snapshot[0];
                ctx.spectrumA.ready.store (0, std::memory_order_release);
            }
            (void) amp.positionOut.load();
            std::this_thread::yield();
        }
    });

    // At least 3000 blocks, and whole rounds until the message thread has been through every
    // kind of update (its rarest comes every 90th pass) a few times.
    std::vector<float> l (64), r (64);
    int blocks = 0, switchedOn = 0;
    for (int block = 0; block < 3000 || block % roundBlocks != 0 || messageRounds.load() < 300; ++block)
    {
        const bool on = block % roundBlocks < onBlocks;
        ampSwitch.store (on ? 1.0f : 0.0f);
        switchedOn += on ? 1 : 0;
        ++blocks;
        for (int i = 0; i < 64; ++i)
        {
            l[(size_t) i] = 0.3f * (float) ((block * 64 + i) % 97) / 97.0f;
            r[(size_t) i] = -l[(size_t) i];
        }
        b.run (l, r);
        for (int i = 0; i < 64; ++i)
            ASSERT_TRUE (std::isfinite (l[(size_t) i]));
    }
    stop.store (true);
    message.join();
    // Every block with the switch on runs the amplifier, and so do the blocks of the 15 ms
    // fade-out after each switch-off (720 samples, 12 blocks at 48 kHz): 32 of every 40 blocks.
    EXPECT_GE (amp.processCalls(), (std::uint64_t) switchedOn);
    EXPECT_GT (amp.processCalls(), 2000u);
    EXPECT_LT (amp.processCalls(), (std::uint64_t) blocks);
}
