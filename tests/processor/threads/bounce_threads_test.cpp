// A host's bounce on its own thread while the host's message thread is blocked, waiting for that
// very thread as a host's may while it exports (or run on the message thread itself): the
// cabinet's drawn impulse reaches the bounce from the cabinet pool, and the amplifier's capture
// is asked for, built and installed without the message thread, so the bounce neither waits for
// that thread nor starts silent or with its cabinet muted; what cannot come within the wait's
// bound is said to be missing.
#include "ProcessorFixture.h"

#include "processor/ChannelEngine.h"

#include <chrono>
#include <thread>

namespace
{
using quen::test::peak;
using quen::test::play;
using quen::test::pumpUntil;
using quen::test::setPlain;
using quen::test::TempFolders;
using veldra::AmpProcessor;

// Prepares and plays `blocks` on a thread of its own, non-real-time, while the calling (message)
// thread only waits for it, or goes on delivering its messages; `seconds` is how long the
// bounce took.
std::vector<float> bounceFromHostThread (AmpProcessor& p, int blocks, double& seconds, bool messagesDelivered = false)
{
    std::vector<float> out;
    std::atomic<bool> done { false };
    std::thread host ([&] {
        const auto t0 = std::chrono::steady_clock::now();
        p.setNonRealtime (true);
        p.prepareToPlay (48000.0, 512);
        out = play (p, blocks);
        seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
        done.store (true);
    });
    if (messagesDelivered)
        pumpUntil ([&] { return done.load(); }, 60'000, 1);
    host.join();
    return out;
}

// The bounce's blocks on the calling (message) thread itself, as the plug-in validator and some
// hosts run them: nothing else delivers its messages meanwhile.
std::vector<float> bounceOnMessageThread (AmpProcessor& p, int blocks, double& seconds)
{
    const auto t0 = std::chrono::steady_clock::now();
    p.setNonRealtime (true);
    p.prepareToPlay (48000.0, 512);
    auto out = play (p, blocks);
    seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
    return out;
}

// The amplifier off, so only the cabinet's arrival can make two renders differ; the message
// thread has run one tick since the plug-in was made, as a host's has before it exports.
void makeReady (AmpProcessor& p)
{
    setPlain (p, "preamp_on", 0.0f);
    p.timerCallback();
}
} // namespace

TEST (BounceThreads, ABounceWhileTheMessageThreadIsBlockedHasItsCabinetFromTheFirstSample)
{
    TempFolders folders;
    AmpProcessor reference (veldra::quen::product());
    makeReady (reference);
    reference.prepareToPlay (48000.0, 512);
    ASSERT_TRUE (pumpUntil ([&] {
        reference.timerCallback();
        return reference.settleCabinetForBounce();
    }, 20'000));
    const auto settled = play (reference, 20);
    ASSERT_GT (peak (settled, 0, 4800), 0.01);

    AmpProcessor p (veldra::quen::product());
    makeReady (p);
    double seconds = 0.0;
    const auto bounced = bounceFromHostThread (p, 20, seconds);
    EXPECT_FALSE (p.fromAudio.bounceWithoutCabinet.load());   // it did not wait out the bound
    EXPECT_EQ (p.missingFileText(), "");
    ASSERT_EQ (bounced.size(), settled.size());
    for (size_t i = 0; i < bounced.size(); ++i)
        ASSERT_NEAR (bounced[i], settled[i], 1e-6) << "sample " << i;
}

TEST (BounceThreads, ACabinetThatCannotComeInTimeIsSaidToBeMissingFromTheBounce)
{
    TempFolders folders;
    AmpProcessor p (veldra::quen::product());
    p.cabinetWaitSeconds = 0.5;
    quen::test::PoolHold hold (p.cabJobs.cabPool);
    p.requestCabSynth (quen::test::testCabinet(), false);   // the state's render, behind the hold
    makeReady (p);

    // One wait per preparation, not one per block; the cabinet stays muted meanwhile.
    constexpr int blocks = 40;
    double seconds = 0.0;
    const auto bounced = bounceFromHostThread (p, blocks, seconds);
    EXPECT_GE (seconds, p.cabinetWaitSeconds);
    EXPECT_LT (seconds, blocks * p.cabinetWaitSeconds);
    EXPECT_EQ (peak (bounced, 0, bounced.size()), 0.0);
    EXPECT_TRUE (p.fromAudio.bounceWithoutCabinet.load());
    // (A loaded machine may not bring the capture in within the short bound either.)
    EXPECT_EQ (p.missingFileText(), p.bounceNotReadyMessage());

    // Once the render has come, the next bounce has it from its first sample and the notice goes;
    // the bound is a generous one now (the capture may still be on its way).
    hold.release();
    ASSERT_TRUE (pumpUntil ([&] { return ! p.toAudio.cabAwaitingRender.load(); }, 20'000));
    p.cabinetWaitSeconds = 20.0;
    const auto again = bounceFromHostThread (p, 20, seconds);
    EXPECT_GT (peak (again, 0, 4800), 0.01);
    EXPECT_FALSE (p.fromAudio.bounceWithoutCabinet.load());
    EXPECT_EQ (p.missingFileText(), "");
}

// The amplifier's capture as the state asks for it, read slowly (a loaded machine): the bounce
// waits for it and plays what a render plays once its wait is over, from the first sample,
// whichever thread runs its blocks.
TEST (BounceThreads, ABounceWhoseCaptureLoadsSlowlyHasItsAmplifierFromTheFirstSample)
{
    TempFolders folders;
    AmpProcessor reference (veldra::quen::product());
    reference.timerCallback();
    reference.setNonRealtime (true);
    reference.prepareToPlay (48000.0, 512);
    ASSERT_TRUE (veldra::awaitReady (reference, 20.0).all());
    const auto settled = play (reference, 20);
    ASSERT_GT (peak (settled, 0, 512), 0.01);

    // A host thread with the message thread blocked or delivering (it may take the capture's
    // arrival before the bounce does), or the message thread itself.
    enum class Bounce { hostThreadBlocked, hostThreadDelivering, messageThread };
    for (const auto way : { Bounce::hostThreadBlocked, Bounce::hostThreadDelivering, Bounce::messageThread })
    {
        SCOPED_TRACE (static_cast<int> (way));
        AmpProcessor p (veldra::quen::product());
        p.timerCallback();
        auto reads = std::make_shared<std::atomic<int>> (0);
        auto& rig = veldra::ProcessorProbe (p).rigBlock.rig;
        rig.loader = [read = rig.loader, reads] (const std::string& name) {
            ++*reads;
            std::this_thread::sleep_for (std::chrono::milliseconds (300));
            return read (name);
        };
        double seconds = 0.0;
        const auto bounced = way == Bounce::messageThread ? bounceOnMessageThread (p, 20, seconds)
                                                          : bounceFromHostThread (p, 20, seconds, way == Bounce::hostThreadDelivering);
        EXPECT_GT (reads->load(), 0);   // the capture was read during the bounce
        EXPECT_FALSE (p.fromAudio.bounceWithoutAmplifier.load());
        EXPECT_LT (seconds, p.cabinetWaitSeconds);   // it did not wait out the bound
        EXPECT_EQ (p.missingFileText(), "");
        ASSERT_EQ (bounced.size(), settled.size());
        for (size_t i = 0; i < bounced.size(); ++i)
            ASSERT_NEAR (bounced[i], settled[i], 1e-6) << "sample " << i;
    }
}

TEST (BounceThreads, ACaptureThatCannotComeInTimeIsSaidToBeMissingFromTheBounce)
{
    TempFolders folders;
    AmpProcessor p (veldra::quen::product());
    p.cabinetWaitSeconds = 0.5;
    p.timerCallback();
    quen::test::PoolHold hold (veldra::ProcessorProbe (p).rigPool);

    // One wait per preparation, not one per block.
    constexpr int blocks = 40;
    double seconds = 0.0;
    bounceFromHostThread (p, blocks, seconds);
    EXPECT_GE (seconds, p.cabinetWaitSeconds);
    EXPECT_LT (seconds, blocks * p.cabinetWaitSeconds);
    EXPECT_TRUE (p.fromAudio.bounceWithoutAmplifier.load());
    EXPECT_TRUE (p.missingFileText().contains ("without the amplifier")) << p.missingFileText();

    // Once the pool is free, the next bounce has the capture from its first sample and the notice
    // goes, the message thread still blocked (within a generous bound: the capture is built now).
    hold.release();
    p.cabinetWaitSeconds = 20.0;
    const auto again = bounceFromHostThread (p, 20, seconds);
    EXPECT_GT (peak (again, 0, 512), 0.01);
    EXPECT_FALSE (p.fromAudio.bounceWithoutAmplifier.load());
    EXPECT_EQ (p.missingFileText(), "");
}

// The message thread in its service turn, calling into a host that holds its processing lock
// while it runs the bounce's block: the block does not wait for the turn, so both go on; the
// amplifier it could not bring in is said to be missing. The cabinet's render, still on its way,
// reaches the block from the cabinet pool alone: the pool is let go only once the amplifier's
// wait is over, and the block has its cabinet while the turn is still held.
TEST (BounceThreads, ABounceDoesNotWaitForTheServiceTurn)
{
    TempFolders folders;
    AmpProcessor p (veldra::quen::product());
    p.cabinetWaitSeconds = 2.0;
    quen::test::PoolHold hold (p.cabJobs.cabPool);
    p.requestCabSynth (quen::test::testCabinet(), false);   // the state's render, behind the hold
    p.timerCallback();
    ASSERT_TRUE (p.toAudio.cabAwaitingRender.load());
    std::atomic<bool> prepared { false }, turnHeld { false }, done { false };
    std::thread host ([&] {
        p.setNonRealtime (true);
        p.prepareToPlay (48000.0, 512);
        prepared.store (true);
        while (! turnHeld.load())
            std::this_thread::yield();
        play (p, 4);
        done.store (true);
    });
    while (! prepared.load())
        std::this_thread::yield();
    {
        const std::lock_guard turn (veldra::ProcessorProbe (p).serviceTurn);
        turnHeld.store (true);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (30);
        while (! done.load() && std::chrono::steady_clock::now() < until)
        {
            if (p.fromAudio.bounceWithoutAmplifier.load())
                hold.release();
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        EXPECT_TRUE (done.load()) << "the bounce waited for the service turn";
    }
    host.join();
    EXPECT_TRUE (p.fromAudio.bounceWithoutAmplifier.load());
    EXPECT_FALSE (p.fromAudio.bounceWithoutCabinet.load()) << "the cabinet's wait needed the turn or the message thread";
}

// What the editor reads and changes of the amplifier rig on the message thread, again and again
// while a bounce on a host thread prepares the rig and installs the capture it waits for (read
// slowly, so the two overlap): each reaches the rig in the service turn, as the preparation and
// the bounce's block do, so neither sees the other's half-made changes (ThreadSanitizer reports
// none) and the bounce ends.
TEST (BounceThreads, TheMessageThreadReachesTheRigInTheServiceTurnWhileABounceInstallsItsCapture)
{
    using Call = void (*) (AmpProcessor&);
    struct Case
    {
        const char* what;
        Call call;
        // The channels' devices are not in the library: a switch asks for its device by name and
        // selects the rig again (with its own loader), so the bounce may lose its amplifier.
        bool devicesMissing;
    };
    const Case cases[] = {
        { "the capture the drive menu saves", [] (AmpProcessor& p) { EXPECT_TRUE (p.nearestCapture().has_value()); }, false },
        { "a switch to a channel whose device is missing", [] (AmpProcessor& p) {
              auto& engine = dynamic_cast<veldra::channels::Engine&> (*p.engine);
              engine.selectChannel (1 - engine.channels.currentChannel());
          }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TempFolders folders;
        AmpProcessor p (veldra::quen::product());
        p.cabinetWaitSeconds = 2.0;
        if (c.devicesMissing)
            p.deviceLibrary = veldra::device::DeviceLibrary (std::vector<veldra::device::DeviceLibrary::Pack> {});
        p.timerCallback();
        auto reads = std::make_shared<std::atomic<int>> (0);
        auto& rig = veldra::ProcessorProbe (p).rigBlock.rig;
        rig.loader = [read = rig.loader, reads] (const std::string& name) {
            ++*reads;
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
            return read (name);
        };
        std::atomic<bool> done { false };
        std::thread host ([&] {
            p.setNonRealtime (true);
            p.prepareToPlay (48000.0, 512);
            play (p, 20);
            done.store (true);
        });
        int calls = 0;
        for (; ! done.load(); ++calls)
        {
            c.call (p);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
        host.join();
        EXPECT_GT (calls, 0);
        if (! c.devicesMissing)
        {
            EXPECT_GT (reads->load(), 0);   // the capture was read during the bounce
            EXPECT_FALSE (p.fromAudio.bounceWithoutAmplifier.load());
        }
    }
}
