// The captured-amp block driven by scripted message ticks against a block-by-block audio loop:
// loading, failure reporting, hold lengths, stale results and device switching.
#include "RpRigFixture.h"
#include "RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace quen::test;
using veldra::core::CapturedBlock;

constexpr int blockSize = 64;

struct Audio
{
    std::vector<float> buffer = std::vector<float> (blockSize, 0.0f);
    std::int64_t allocations = 0, locks = 0;
    bool finite = true;
    float peak = 0.0f;

    void run (CapturedBlock& block, float input = 0.25f)
    {
        std::fill (buffer.begin(), buffer.end(), input);
        float* ch[1] = { buffer.data() };
        {
            RealtimeGuard guard;
            block.player.process (ch, 1, blockSize);
            allocations += guard.allocations();
            locks += guard.locks();
        }
        peak = 0.0f;
        for (float v : buffer)
        {
            finite = finite && std::isfinite (v);
            peak = std::max (peak, std::abs (v));
        }
    }
};

// Runs audio blocks and message ticks (running every job) until `done` or the block limit.
template <typename Done>
int settle (CapturedBlock& block, ScriptedPool& pool, Audio& audio, Done done, int limit = 400)
{
    for (int i = 0; i < limit; ++i)
    {
        if (done())
            return i;
        audio.run (block);
        block.tick();
        pool.runAll();
    }
    return -1;
}

bool holds (const CapturedBlock& b)
{
    const auto& xf = b.player.crossfadeState();
    return b.rig.slotModel[0] != 0 && xf.loadedKey[0] == b.rig.slotModel[0] && xf.loadedKey[1] == b.rig.slotModel[1];
}

using Rigs = std::vector<std::vector<RigCapture>>;

struct Rig
{
    TempDir dir;
    ScriptedPool pool;
    CapturedBlock block { pool };
    Audio audio;

    explicit Rig (Rigs rigs)
    {
        for (size_t i = 0; i < rigs.size(); ++i)
        {
            std::string name = "rig";
            name += std::to_string (i);
            block.packs.push_back (writeRig (dir, name, rigs[i]));
        }
        block.prepareToPlay (48000.0, blockSize, 1);
        block.select (0);
    }
};

TEST (RpLoading, RequestJobInstallWithEachModelReadOnce)
{
    Rig r (Rigs { { RigCapture { "low.nam", "2" }, RigCapture { "high.nam", "8" } } });
    auto& b = r.block;
    ASSERT_TRUE (b.rig.loaded);
    ASSERT_TRUE (b.rig.setSection ("Gain", 2.0));
    EXPECT_EQ (b.rig.slotModel[0], 1u);
    EXPECT_EQ (b.rig.slotModel[1], 1u);

    // The audio half asks for slot B first; one job at a time.
    r.audio.run (b);
    b.tick();
    ASSERT_EQ (r.pool.jobs.size(), 1u);
    b.tick();
    EXPECT_EQ (r.pool.jobs.size(), 1u);
    r.pool.runAll();
    EXPECT_EQ (b.loadsTaken, 1);
    EXPECT_EQ (b.wantedFile[1], "low.nam");
    EXPECT_EQ (b.rig.storedModels, 1);
    // The hold length reaches the audio half with the install.
    r.audio.run (b);
    EXPECT_EQ (b.player.crossfadeState().warmLength[1], b.rig.pendingHold);
    EXPECT_GT (b.rig.pendingHold, blockSize - 1);

    ASSERT_GE (settle (b, r.pool, r.audio, [&] { return holds (b); }), 0);
    EXPECT_EQ (b.loadsTaken, 2);
    EXPECT_EQ (b.rig.storedModels, 1);   // the second slot used the stored bytes

    ASSERT_TRUE (b.rig.setSection ("Gain", 5.0));
    ASSERT_GE (settle (b, r.pool, r.audio, [&] { return holds (b); }), 0);
    EXPECT_EQ (b.rig.slotModel[0], 1u);
    EXPECT_EQ (b.rig.slotModel[1], 2u);
    EXPECT_EQ (b.rig.storedModels, 2);
    EXPECT_NEAR (r.audio.buffer.back(), 0.25f * 0.5f, 1e-3);   // both captures scale by 0.5
    EXPECT_EQ (r.audio.allocations, 0);
    EXPECT_EQ (r.audio.locks, 0);
}

// The audio half asks for one capture at a time; while the first warms up the other one the
// knobs want is built by a job of its own and kept, and goes in on the tick its side asks for it,
// with no second job and no second read of the pack. A new selection drops a kept result.
TEST (RpLoading, TheOtherWantedCaptureIsBuiltWhileTheFirstWarmsAndGoesInWhenAskedFor)
{
    Rig r (Rigs { { RigCapture { "low.nam", "2" }, RigCapture { "high.nam", "8" } } });
    auto& b = r.block;
    ASSERT_TRUE (b.rig.setSection ("Gain", 5.0));
    ASSERT_EQ (b.rig.slotModel[0], 1u);
    ASSERT_EQ (b.rig.slotModel[1], 2u);
    b.tick();
    EXPECT_TRUE (r.pool.jobs.empty());   // nothing is built before a side holds its capture

    r.audio.run (b);   // side 1 asks first
    b.tick();
    ASSERT_EQ (r.pool.jobs.size(), 1u);
    r.pool.runAll();
    ASSERT_EQ (b.loadsTaken, 1);
    EXPECT_EQ (b.wantedFile[1], "high.nam");

    b.tick();   // side 1 warms up: side 0's capture is built meanwhile
    ASSERT_EQ (r.pool.jobs.size(), 1u);
    b.tick();
    EXPECT_EQ (r.pool.jobs.size(), 1u);
    r.pool.runAll();
    ASSERT_NE (b.early, nullptr);
    EXPECT_EQ (b.loadsTaken, 1);   // kept, not installed: side 0 is still heard
    EXPECT_FALSE (b.rig.ownStage (0)->hasModel());
    b.tick();
    EXPECT_TRUE (r.pool.jobs.empty());   // one kept result, not a second build

    int blocks = 0;
    while (b.player.loadRequest.load() == 0 && blocks++ < 400)
        r.audio.run (b);
    ASSERT_EQ (b.player.loadRequest.load(), 1u * 2u + 0u);   // side 0, silent now, asks for it
    b.tick();
    EXPECT_TRUE (r.pool.jobs.empty());
    EXPECT_EQ (b.loadsTaken, 2);
    EXPECT_EQ (b.early, nullptr);
    EXPECT_TRUE (b.rig.ownStage (0)->hasModel());
    EXPECT_EQ (b.wantedFile[0], "low.nam");
    EXPECT_EQ (b.rig.storedModels, 2);   // each capture read once
    ASSERT_GE (settle (b, r.pool, r.audio, [&] { return holds (b); }), 0);
    EXPECT_EQ (r.audio.allocations, 0);
    EXPECT_EQ (r.audio.locks, 0);

    // Kept across nothing: a new selection (or preparation) drops what was built for the old one.
    b.select (0);
    ASSERT_TRUE (b.rig.setSection ("Gain", 5.0));
    r.audio.run (b);
    b.tick();
    r.pool.runAll();
    b.tick();
    r.pool.runAll();
    ASSERT_NE (b.early, nullptr);
    b.select (0);
    EXPECT_EQ (b.early, nullptr);
    b.tick();
    r.pool.runAll();
    b.prepareToPlay (44100.0, blockSize, 1);
    EXPECT_EQ (b.early, nullptr);
}

TEST (RpLoading, MissingCapturesFailTheirSlotOncePerRigAndPlaySilence)
{
    Rig r (Rigs { { RigCapture { "gone2.nam", "2", false }, RigCapture { "gone8.nam", "8", false } } });
    auto& b = r.block;
    ASSERT_TRUE (b.rig.setSection ("Gain", 2.0));
    settle (b, r.pool, r.audio, [] { return false; }, 40);
    EXPECT_EQ (b.loadsTaken, 1);
    EXPECT_TRUE (b.wantedFile[1].empty());
    EXPECT_EQ (r.audio.peak, 0.0f);
    ASSERT_TRUE (b.rig.setSection ("Gain", 8.0));
    settle (b, r.pool, r.audio, [] { return false; }, 40);
    EXPECT_EQ (b.loadsTaken, 2);
    // Back to a capture that already failed: refused at once, the pack is not read again.
    ASSERT_TRUE (b.rig.setSection ("Gain", 2.0));
    settle (b, r.pool, r.audio, [] { return false; }, 40);
    EXPECT_EQ (b.loadsTaken, 2);
    EXPECT_EQ (r.audio.peak, 0.0f);
    EXPECT_TRUE (r.audio.finite);
}

TEST (RpLoading, AMissingMiddleCaptureLeavesItsNeighbourPlayingAtEveryPosition)
{
    // Captures at Gain 0 (level 0.2) and 10 (level 0.8); the one at 5 is missing. Wherever the
    // knob stands the capture that loads plays alone at its own level, whether the rig starts
    // there or the knob is moved there.
    const Rigs rigs { { RigCapture { "g0.nam", "0", true, 0.2f }, RigCapture { "g5.nam", "5", false },
                        RigCapture { "g10.nam", "10", true, 0.8f } } };
    const struct { double gain; float level; } cases[] {
        { 0.0, 0.2f }, { 2.5, 0.2f }, { 4.5, 0.2f }, { 5.5, 0.8f }, { 7.5, 0.8f }, { 10.0, 0.8f },
    };
    Rig swept (rigs);
    for (const auto& c : cases)
    {
        Rig fresh (rigs);
        for (Rig* r : { &fresh, &swept })
        {
            auto& b = r->block;
            ASSERT_TRUE (b.rig.setSection ("Gain", c.gain));
            settle (b, r->pool, r->audio, [] { return false; }, 120);
            EXPECT_NEAR (r->audio.buffer.back(), 0.25f * c.level, 1e-4) << "Gain " << c.gain << (r == &fresh ? " from start" : " moved");
            EXPECT_TRUE (r->audio.finite);
        }
    }
}

TEST (RpLoading, ADeviceChangeFadesTheOldRigOutInsteadOfCuttingIt)
{
    Rig r (Rigs { { RigCapture { "a.nam", "2", true, 0.8f } }, { RigCapture { "b.nam", "2", true, 0.6f } } });
    auto& b = r.block;
    ASSERT_TRUE (b.rig.setSection ("Gain", 2.0));
    ASSERT_GE (settle (b, r.pool, r.audio, [&] { return holds (b) && b.player.crossfadeState().level >= 1.0; }), 0);

    // A 0.5 sine at 220 Hz through the 0.8 capture; the device changes while it plays.
    const double w = 2.0 * M_PI * 220.0 / 48000.0;
    const float ownStep = (float) (0.8 * 0.5 * w);
    long t = 0;
    float last = 0.0f, largest = 0.0f;
    int ticks = 0;
    for (int k = 0; k < 60; ++k)
    {
        for (auto& v : r.audio.buffer)
            v = (float) (0.5 * std::sin (w * (double) t++));
        float* ch[1] = { r.audio.buffer.data() };
        b.player.process (ch, 1, blockSize);
        for (float v : r.audio.buffer)
        {
            if (k > 0)
                largest = std::max (largest, std::abs (v - last));
            last = v;
        }
        if (k >= 2 && b.selected != 1)
        {
            b.changeDevice (1);
            ++ticks;
        }
        b.tick();
        r.pool.runAll();
    }
    EXPECT_EQ (b.selected, 1);
    EXPECT_GT (ticks, 1);   // the selection waited for the fade
    EXPECT_LE (largest, ownStep * 1.01f);
}

TEST (RpLoading, AHostRateChangeGivesEachSideTheWarmUpOfTheNewRate)
{
    Rig r (Rigs { { RigCapture { "low.nam", "2" }, RigCapture { "high.nam", "8" } } });
    auto& b = r.block;
    ASSERT_TRUE (b.rig.setSection ("Gain", 2.0));
    ASSERT_GE (settle (b, r.pool, r.audio, [&] { return holds (b); }), 0);
    for (int i = 0; i < 40; ++i)
        r.audio.run (b);
    const auto& xf = b.player.crossfadeState();
    const std::int64_t at48 = xf.warmLength[0];
    ASSERT_GT (at48, 0);
    ASSERT_GE (xf.warmCount[0], at48);

    // 48 kHz to 96 kHz: the model's prewarm now spans twice as many host samples; a side that
    // had finished warming stays warm.
    b.prepareToPlay (96000.0, blockSize, 1);
    for (int s = 0; s < 2; ++s)
    {
        EXPECT_EQ (xf.warmLength[s], b.rig.pendingHold) << "side " << s;
        EXPECT_EQ (xf.warmCount[s], xf.warmLength[s]) << "side " << s;
    }
    EXPECT_GT (xf.warmLength[0], at48);
}

TEST (RpLoading, ResultForAReplacedRigInstallsNothing)
{
    Rig r (Rigs { { RigCapture { "a.nam", "2" } }, { RigCapture { "b.nam", "2" } } });
    auto& b = r.block;
    r.audio.run (b);
    b.tick();
    ASSERT_EQ (r.pool.jobs.size(), 1u);
    b.select (1);
    r.pool.runAll();
    EXPECT_EQ (b.loadsTaken, 1);
    EXPECT_TRUE (b.wantedFile[0].empty());
    EXPECT_TRUE (b.wantedFile[1].empty());
    EXPECT_FALSE (b.rig.ownStage (1)->hasModel());
    EXPECT_FALSE (b.player.installPending[1].load());
    EXPECT_TRUE (b.rig.models[0].bytes == nullptr);   // the old rig's bytes are not kept either
    // The new rig loads normally afterwards.
    ASSERT_GE (settle (b, r.pool, r.audio, [&] { return holds (b); }), 0);
    EXPECT_EQ (b.wantedFile[0], "b.nam");
}

TEST (RpLoading, DestroyingTheOwnerDropsAResultInFlight)
{
    TempDir dir;
    ScriptedPool pool;
    auto block = std::make_unique<CapturedBlock> (pool);
    int loadedCalls = 0;
    block->onCaptureLoaded = [&] { ++loadedCalls; };
    block->packs.push_back (writeRig (dir, "rig", { RigCapture { "a.nam", "2" } }));
    block->prepareToPlay (48000.0, blockSize, 1);
    block->select (0);
    Audio audio;
    audio.run (*block);
    block->tick();
    ASSERT_EQ (pool.jobs.size(), 1u);
    block.reset();
    pool.runAll();   // the job runs and posts; the posted call finds its owner gone
    EXPECT_EQ (loadedCalls, 0);
}

// Switching devices 100 times, offline: every switch ends with both slots holding what the
// knob asks for, with no allocation or lock in the audio loop and no non-finite sample.
TEST (RpLoading, HundredDeviceSwitchesLoseNoInstall)
{
    Rig r (Rigs { { RigCapture { "a2.nam", "2", true, 0.5f }, RigCapture { "a8.nam", "8", true, 0.25f } },
             { RigCapture { "b2.nam", "2", true, 0.75f }, RigCapture { "b8.nam", "8", true, 0.125f } } });
    auto& b = r.block;
    for (int i = 0; i < 100; ++i)
    {
        b.select (i % 2);
        ASSERT_TRUE (b.rig.setSection ("Gain", i % 3 == 0 ? 5.0 : 2.0));
        ASSERT_GE (settle (b, r.pool, r.audio, [&] { return holds (b); }), 0) << "switch " << i;
    }
    EXPECT_EQ (r.audio.allocations, 0);
    EXPECT_EQ (r.audio.locks, 0);
    EXPECT_TRUE (r.audio.finite);
    EXPECT_TRUE (r.pool.jobs.empty());
}
} // namespace

namespace
{
TEST (RpSelection, ModelsKeysAndChangeDetectors)
{
    TempDir dir;
    ScriptedPool pool;
    CapturedBlock b (pool);
    b.packs.push_back (writeRig (dir, "rig", { RigCapture { "same.nam", "2" }, RigCapture { "same.nam", "8" } }));
    b.packs.back().manifest.chain[0].captures.rigId.clear();
    b.select (7);   // out of range: the first entry
    ASSERT_TRUE (b.rig.loaded);
    EXPECT_EQ (b.selected, 7);
    EXPECT_EQ (b.selectedName, "rig");
    EXPECT_EQ (b.rig.models.size(), 1u);   // two entries naming one file share one model
    EXPECT_EQ (b.rig.modelOfCapture, (std::vector<std::int32_t> { 0, 0 }));
    EXPECT_EQ (b.rig.rigKey, "load:" + std::to_string (b.rig.loadSerial));
    EXPECT_EQ (b.lastKnob[0], -1.0f);
    EXPECT_EQ (b.lastChoice[1], -1);
    EXPECT_EQ (b.lastSweep, -1.0f);
    EXPECT_EQ (CapturedBlock::choiceId ("preamp", 0), "preamp_sel1");
    EXPECT_EQ (CapturedBlock::choiceId ("preamp", 1), "preamp_sel2");

    b.missingDevice = "Somewhere Else";
    b.select (0);
    EXPECT_FALSE (b.rig.loaded);
    EXPECT_TRUE (b.showsMissing);
    b.packs.clear();
    b.missingDevice.clear();
    b.select (0);
    EXPECT_FALSE (b.rig.loaded);
    EXPECT_TRUE (b.selectedName.empty());
}

// Fits run one at a time, results of a replaced selection are dropped, and a rig fitted once
// is served from the cache when it is selected again.
TEST (RpFitting, QueueDropAndCache)
{
    TempDir dir;
    ScriptedPool pool;
    CapturedBlock b (pool);
    b.packs.push_back (writeRig (dir, "late", { RigCapture { "d2.nam", "2", true, 0.5f, 12 }, RigCapture { "d8.nam", "8", true, 0.5f, 12 } }));
    b.packs.push_back (writeRig (dir, "other", { RigCapture { "o.nam", "2" } }));
    b.prepareToPlay (48000.0, blockSize, 1);
    b.select (0);
    EXPECT_TRUE (b.fitQueue.empty());   // fitting starts with the first refresh
    b.refreshBlend (0.5, 150.0);
    ASSERT_EQ (b.fitQueue.size(), 2u);
    EXPECT_EQ (b.player.blend.dryAmount.load(), 0.5f);

    b.tick();
    EXPECT_TRUE (b.fitBusy);
    EXPECT_EQ (pool.jobs.size(), 1u);   // one fit at a time
    b.select (1);
    pool.runAll();
    EXPECT_TRUE (b.cleanMatches.empty());   // the late result was dropped
    EXPECT_FALSE (b.fitBusy);

    b.select (0);
    for (int i = 0; i < 4 && (b.fitBusy || ! b.fitQueue.empty()); ++i)
    {
        b.tick();
        pool.runAll();
    }
    ASSERT_EQ (b.cleanMatches.size(), 2u);
    EXPECT_EQ (b.cleanMatches.at ("d2.nam").lagSamples, 12);
    EXPECT_EQ (b.rig.alignTable->delay[0], 12);   // merged into the clean-path table
    const auto* table = b.player.cleanMatch.load();

    b.select (1);
    b.select (0);
    EXPECT_TRUE (b.fitQueue.empty());   // served from the cache
    EXPECT_EQ (b.rig.alignment.spec.cleanMatchTable.size(), 2u);
    EXPECT_NE (b.player.cleanMatch.load(), table);
}
} // namespace

namespace
{
TEST (RpFitting, ManifestMatchesForEveryCaptureQueueNothing)
{
    TempDir dir;
    ScriptedPool pool;
    CapturedBlock b (pool);
    auto pack = writeRig (dir, "matched", { RigCapture { "m2.nam", "2" }, RigCapture { "m8.nam", "8" } });
    for (auto& f : pack.manifest.chain[0].captures.files)
        f.cleanMatch = veldra::device::CleanMatchSpec { 40, -1, { 90.0 } };
    b.packs.push_back (pack);
    b.prepareToPlay (48000.0, blockSize, 1);
    b.refreshBlend (1.0, 20000.0);
    b.select (0);
    EXPECT_TRUE (b.fitQueue.empty());
    EXPECT_EQ (b.manifestMatches.size(), 2u);
    ASSERT_NE (b.rig.alignTable, nullptr);
    EXPECT_EQ (b.rig.alignTable->delay[1], 40);
    EXPECT_EQ (b.rig.alignTable->invert[1], 1);
    b.tick();
    EXPECT_FALSE (b.fitBusy);
}
} // namespace

TEST (RpLoading, EachCapturesOutputLevelScalesTheSidePlayingIt)
{
    // Linear captures of gain 0.5, one stored 6 dB down and one 6 dB up.
    Rig r (Rigs { { RigCapture { "low.nam", "2", true, 0.5f, 0, -6.0206 },
                    RigCapture { "high.nam", "8", true, 0.5f, 0, 6.0206 } } });
    auto& b = r.block;
    ASSERT_TRUE (b.rig.setSection ("Gain", 2.0));
    ASSERT_GE (settle (b, r.pool, r.audio, [&] { return holds (b); }), 0);
    for (int i = 0; i < 20; ++i)
        r.audio.run (b);
    EXPECT_NEAR (r.audio.buffer.back(), 0.25f * 0.5f * 0.5f, 1e-4);

    ASSERT_TRUE (b.rig.setSection ("Gain", 8.0));
    ASSERT_GE (settle (b, r.pool, r.audio, [&] { return holds (b); }), 0);
    for (int i = 0; i < 20; ++i)
        r.audio.run (b);
    EXPECT_NEAR (r.audio.buffer.back(), 0.25f * 0.5f * 2.0f, 1e-4);
    EXPECT_EQ (r.audio.allocations, 0);
}
