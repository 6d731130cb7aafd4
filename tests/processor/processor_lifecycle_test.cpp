// Construction and teardown: repeated lifetimes, what instances of one product share, and
// that background jobs never outlive or reach a destroyed processor.
#include "ProcessorFixture.h"
#include "RealtimeGuard.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <sys/stat.h>
#include <thread>

namespace
{
using quen::test::testCabinet;
using quen::test::pumpUntil;
using quen::test::settleCabinet;
using quen::test::TempFolders;
using veldra::ProcessorProbe;

struct Lifecycle : ::testing::Test
{
    TempFolders folders;
};

TEST_F (Lifecycle, HundredLifetimesReleaseEverythingTheyTake)
{
    {
        // Process-wide registries and the framework's lazily built helpers settle here.
        veldra::AmpProcessor warm (veldra::quen::product());
        warm.prepareToPlay (44100.0, 512);
        quen::test::warmAmplifier (warm);
    }
    // The channel engine asks for its cabinet on the cabinet pool, which frees that job on its
    // own thread, out of this count's sight: these lifetimes run without the engine.
    auto product = veldra::quen::product();
    product.makeEngine = nullptr;
    std::int64_t allocations = 0, frees = 0;
    for (int i = 0; i < 100; ++i)
    {
        // Every thread's count: a preparation hands parts of its work to threads of its own,
        // whose allocations the processor frees on this one.
        quen::test::EveryThreadNewDelete guard;
        {
            veldra::AmpProcessor p (product);
            if (i % 10 == 0)
            {
                // No device, so no capture build or fit: the pool frees its jobs on its own
                // thread, which this count cannot see.
                ProcessorProbe (p).rigBlock.packs.clear();
                quen::test::setPlain (p, "preamp_device", 127.0f);
                p.prepareToPlay (44100.0, 512);
            }
        }
        // A capture build that finished before teardown has posted its (now dropped) result.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        // C++ objects only: FFTW and the system libraries keep C-level caches across instances.
        allocations += guard.newCalls();
        frees += guard.deleteCalls();
    }
    EXPECT_GT (allocations, 0);
    EXPECT_EQ (allocations, frees);
}

TEST_F (Lifecycle, InstancesOfOneProductShareTheUpdateStoreAndViewFlag)
{
    std::weak_ptr<veldra::prefs::UpdateStore> first;
    std::atomic<bool>* flag = nullptr;
    {
        veldra::AmpProcessor a (veldra::quen::product()), b (veldra::quen::product());
        EXPECT_EQ (a.updateStore, b.updateStore);
        EXPECT_EQ (a.litByInstrument, b.litByInstrument);
        first = a.updateStore;
        flag = a.litByInstrument;
        flag->store (true);
    }
    EXPECT_TRUE (first.expired());   // the last instance took the store with it
    veldra::AmpProcessor c (veldra::quen::product());
    EXPECT_EQ (c.litByInstrument, flag);
    EXPECT_TRUE (c.litByInstrument->load());   // the flag lives for the process
    flag->store (false);
    EXPECT_EQ (c.updateChecker->threadName(), "Quenmar Bass UpdateChecker");
}

TEST_F (Lifecycle, StaleLastSeenReleaseIsDroppedAtConstruction)
{
    struct Case
    {
        const char* seen;
        bool kept;
    };
    for (const auto& c : { Case { "1.0.0", false }, Case { "0.9.9", false }, Case { "v1.0.1", true },
                           Case { "1.0", false } })
    {
        {
            juce::PropertiesFile file (folders.app.getChildFile ("update.settings"), {});
            file.setValue ("updateLastSeenLatest", c.seen);
            file.saveIfNeeded();
        }
        veldra::AmpProcessor p (veldra::quen::product());
        EXPECT_EQ (p.updateStore->file().containsKey ("updateLastSeenLatest"), c.kept) << c.seen;
    }
}

TEST_F (Lifecycle, UpdateSettingsThatAreALinkStayOneAndTheKeptFileKeepsItsMode)
{
    // A user keeps the update settings elsewhere, private, behind a link. The checker drops the
    // stale release as it starts, a switch changes later: both reach the kept file, the link
    // stays and the file stays private (the framework's own save put a copy of the umask's mode
    // in the link's place).
    const auto kept = folders.app.getSiblingFile ("kept").getChildFile ("update.settings");
    ASSERT_TRUE (kept.getParentDirectory().createDirectory());
    {
        juce::PropertiesFile file (kept, {});
        file.setValue ("updateLastSeenLatest", "1.0.0");
        file.setValue ("other", "<a b=\"1\"/>");
        ASSERT_TRUE (file.saveIfNeeded());
    }
    ASSERT_EQ (::chmod (kept.getFullPathName().toRawUTF8(), 0600), 0);
    const auto link = folders.app.getChildFile ("update.settings");
    ASSERT_TRUE (kept.createSymbolicLink (link, true));
    {
        veldra::AmpProcessor p (veldra::quen::product());
        EXPECT_FALSE (kept.loadFileAsString().contains ("updateLastSeenLatest"));
        p.updateStore->file().setValue ("updateAutoCheck", false);
    }
    EXPECT_TRUE (link.isSymbolicLink());
    struct stat st {};
    ASSERT_EQ (::stat (kept.getFullPathName().toRawUTF8(), &st), 0);
    EXPECT_EQ (st.st_mode & 07777, 0600u);
    juce::PropertiesFile reread (kept, {});
    EXPECT_FALSE (reread.containsKey ("updateLastSeenLatest"));
    EXPECT_EQ (reread.getValue ("updateAutoCheck"), "0");
    EXPECT_EQ (reread.getValue ("other"), "<a b=\"1\"/>");   // a value that is XML comes back as it went
}

// Runs audio blocks and timer ticks until `done`: the audio side asks for its capture and the
// tick starts the load job and installs what it posts.
bool playUntil (veldra::AmpProcessor& p, const std::function<bool()>& done)
{
    juce::AudioBuffer<float> silence (2, 256);
    juce::MidiBuffer none;
    return pumpUntil ([&] {
        silence.clear();
        p.processBlock (silence, none);
        p.timerCallback();
        return done();
    });
}

TEST_F (Lifecycle, DestroyingDuringASleepingCaptureLoadEndsWithinThePoolLimit)
{
    auto p = std::make_unique<veldra::AmpProcessor> (veldra::quen::product());
    ASSERT_FALSE (p->deviceLibrary.empty()) << "the shipped factory device was not found";
    ProcessorProbe (*p).rigBlock.fittingEnabled = true;   // marked started with nothing queued: no fit shares the pool
    p->prepareToPlay (48000.0, 256);
    auto installs = std::make_shared<std::atomic<int>> (0);
    auto asleep = std::make_shared<std::atomic<bool>> (false);
    auto sawExit = std::make_shared<std::atomic<bool>> (false);
    ProcessorProbe (*p).rigBlock.onCaptureLoaded = [installs] { ++*installs; };
    // A read that takes a minute unless the pool asks the job to stop.
    ProcessorProbe (*p).rigBlock.rig.loader = [jobs = &ProcessorProbe (*p).rigJobs, asleep, sawExit] (const std::string&) {
        asleep->store (true);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (60);
        while (std::chrono::steady_clock::now() < until)
        {
            if (jobs->exitRequested())
            {
                sawExit->store (true);
                break;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        return std::vector<std::byte>();
    };
    ASSERT_TRUE (playUntil (*p, [&] { return asleep->load(); }));
    ASSERT_EQ (ProcessorProbe (*p).rigPool.getNumJobs(), 1);
    juce::Thread::sleep (50);   // the job is asleep inside the load
    const auto t0 = std::chrono::steady_clock::now();
    p.reset();
    const auto took = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT (took, 5.0);
    EXPECT_TRUE (sawExit->load());   // the pool's exit request reached the sleeping read
    pumpUntil ([] { return false; }, 200);   // anything posted now finds the block gone
    EXPECT_EQ (installs->load(), 0);
}

TEST_F (Lifecycle, FinishedCaptureLoadIsInstalledWhileTheProcessorLives)
{
    veldra::AmpProcessor p (veldra::quen::product());
    ASSERT_FALSE (p.deviceLibrary.empty()) << "the shipped factory device was not found";
    p.prepareToPlay (48000.0, 256);
    EXPECT_TRUE (playUntil (p, [&] { return ProcessorProbe (p).rigBlock.loadsTaken == 1; }));
    // No audio runs now, so the test thread may ask the stages.
    EXPECT_TRUE (ProcessorProbe (p).rigBlock.player.ownedStage (0)->hasModel() || ProcessorProbe (p).rigBlock.player.ownedStage (1)->hasModel());
}

// The amplifier's rig loads a capture on the pool while the processor goes: teardown waits
// at most the pool's limit, and the result the job posts afterwards is dropped unread.
TEST_F (Lifecycle, DestroyingWhileTheRigLoadsACaptureEndsWithinThePoolLimit)
{
    auto p = std::make_unique<veldra::AmpProcessor> (veldra::quen::product());
    ASSERT_FALSE (p->deviceLibrary.empty()) << "the shipped factory device was not found";
    p->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> silence (2, 256);
    juce::MidiBuffer none;
    ASSERT_TRUE (pumpUntil ([&] {
        silence.clear();
        p->processBlock (silence, none);   // the audio side asks for its capture
        p->timerCallback();                // the tick starts the load job
        return ProcessorProbe (*p).rigBlock.rig.loadInFlight;
    }));
    const auto t0 = std::chrono::steady_clock::now();
    p.reset();
    const auto took = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT (took, 5.0);
    pumpUntil ([] { return false; }, 500);   // the load's result, if posted, finds the rig gone
}

// Teardown drains the cabinet pool, which asks a render under way to stop between chunks of
// bins: the render ends unfinished and delivers nothing. The cabinet is one the product's
// prepared table does not hold (its microphone moved off the factory place), so it is rendered,
// and the pool is drained once its job is running, not after a guess at how long it takes.
TEST_F (Lifecycle, ClosingDuringACabinetRenderStopsTheRender)
{
    auto p = std::make_unique<veldra::AmpProcessor> (veldra::quen::product());
    cabir::State slow;
    slow.box = "8x10-classic";   // eight drivers: the longest render of the bass lineup
    slow.micA.distance = 0.07;
    p->requestCabSynth (slow, false);
    const int ours = p->cabJobs.cabSynthGeneration.load();
    auto& pool = p->cabJobs.cabPool;
    ASSERT_TRUE (pumpUntil ([&] { return pool.getNumJobs() == 1 && pool.isJobRunning (pool.getJob (0)); }, 5000, 1));
    const auto t0 = std::chrono::steady_clock::now();
    pool.removeAllJobs (true, -1);   // what the destructor does first
    EXPECT_LT (std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count(), 2.0);
    ASSERT_NE (p->cabJobs.pairRenderer, nullptr) << "no render was started";
    EXPECT_EQ (p->cabJobs.pairRenderer->renders, 0) << "the render ran to its end";
    EXPECT_NE (ProcessorProbe (*p).impulse.arrival.generation, ours);
    p.reset();
}

TEST_F (Lifecycle, CabinetResultsPostedAfterTeardownAreDropped)
{
    auto p = std::make_unique<veldra::AmpProcessor> (veldra::quen::product());
    p->requestCabSynth (testCabinet(), false);
    ASSERT_TRUE (pumpUntil ([&] { return p->cabJobs.cabPool.getNumJobs() == 0; }));
    p.reset();   // the result is still queued on the message thread
    pumpUntil ([] { return false; }, 100);
    SUCCEED();
}

// Hosts such as LV2 prepare on their own thread while the framework's message thread keeps
// ticking; both rebuild the cabinet, the rack and the amplifier bookkeeping. Alternating
// rates and sizes change the cabinet key and the latency on every preparation.
TEST_F (Lifecycle, PreparingOnAHostThreadWhileTheTimerTicksIsSafe)
{
    veldra::AmpProcessor p (veldra::quen::product());
    p.setPlayConfigDetails (2, 2, 48000.0, 128);
    std::atomic<bool> done { false };
    std::thread host ([&] {
        for (int i = 0; i < 60; ++i)
            p.prepareToPlay (i % 2 == 0 ? 48000.0 : 44100.0, i % 3 == 0 ? 64 : 256);
        done.store (true);
    });
    int ticks = 0;
    while (! done.load())
    {
        p.timerCallback();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        ++ticks;
    }
    host.join();
    EXPECT_GT (ticks, 0);
    p.timerCallback();
    EXPECT_EQ (p.getLatencySamples(), ProcessorProbe (p).reportedLatency);
}
} // namespace
