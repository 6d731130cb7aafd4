// A host that calls in from its own threads at once, as hosts do while the editor is open: the
// audio thread plays, a host worker moves parameters, reads their texts, saves and restores, while
// the message thread runs the service timer and its queue. Run under ThreadSanitizer (the
// tsan-processor preset), a race between any of them is reported; in every build each restore
// has set every parameter to its saved value when it returns, and the last holds once applied.
#include "HostAudioThread.h"
#include "ProcessorFixture.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
using quen::test::pumpUntil;
using quen::test::save;
using quen::test::setPlain;
using quen::test::TempFolders;
using veldra::AmpProcessor;

TEST (HostThreads, AHostWorkerMovingSavingAndRestoringWhileAudioAndTimerRunKeepsTheLastRestore)
{
    TempFolders folders;
    AmpProcessor p (veldra::quen::product());
    p.prepareToPlay (48000.0, 256);
    setPlain (p, "in_trim", 4.5f);
    p.timerCallback();
    const auto restored = save (p);
    std::vector<float> saved;
    for (auto* param : p.getParameters())
        saved.push_back (param->getValue());
    setPlain (p, "in_trim", 0.0f);
    p.timerCallback();

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, rounds { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        while (! stop.load())
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (c, i, 0.1f * std::sin (0.05f * float (i + c)));
            p.processBlock (buffer, midi);
            ++blocks;
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });
    std::thread host ([&] {
        juce::Random random (0x7e57);
        std::vector<juce::RangedAudioParameter*> moved;
        for (auto* param : p.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param); ranged != nullptr && ranged->getParameterID() != "bypass")
                moved.push_back (ranged);
        for (int round = 0; round < 120; ++round)
        {
            for (int k = 0; k < 8; ++k)
                moved[size_t (random.nextInt (int (moved.size())))]->setValueNotifyingHost (random.nextFloat());
            for (auto* param : moved)
                EXPECT_TRUE (param->getCurrentValueAsText().isNotEmpty()) << param->getParameterID();
            const auto block = save (p);
            EXPECT_GT (block.getSize(), 8u);
            p.setStateInformation (restored.getData(), static_cast<int> (restored.getSize()));
            for (int k = 0; k < p.getParameters().size(); ++k)
            {
                if (auto* param = p.getParameters()[k]; param != p.bypassParameter)
                {
                    EXPECT_NEAR (param->getValue(), saved[size_t (k)], 1e-6f) << param->getName (64) << " after round " << round;
                }
            }
            ++rounds;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });
    const bool hostDone = pumpUntil ([&] {
        p.timerCallback();
        return rounds.load() == 120;
    }, 60'000, 2);
    host.join();
    stop.store (true);
    audio.join();
    ASSERT_TRUE (hostDone);
    EXPECT_GT (blocks.load(), 0);

    ASSERT_TRUE (pumpUntil ([&] {
        p.timerCallback();
        return p.savedBlock.pendingRestores.load() == 0;
    }));
    EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("in_trim")->load(), 4.5f);
}

// A host that changes the rate and block size from its own thread, as a device change does: its
// wrapper sets the framework's figures, it stops the audio, prepares again and plays on, toggling
// its bypass while audio runs and asking for the tail, saving and restoring in between, while the
// message thread runs the service timer. (The latency is not asked here: the framework keeps it
// in a plain field that the message thread sets whenever a capture lands.) Every block is
// finite, and once the timer has followed the host was told the latency the chain reports.
TEST (HostThreads, AHostChangingRateBlockAndBypassWhileTheTimerRunsIsSafe)
{
    TempFolders folders;
    AmpProcessor p (veldra::quen::product());
    p.setPlayConfigDetails (2, 2, 48000.0, 256);
    p.prepareToPlay (48000.0, 256);
    p.timerCallback();
    const auto restored = save (p);

    std::atomic<bool> finite { true };
    std::atomic<int> rounds { 0 };
    quen::test::HostAudioThread audio (p, 256, {}, [&] (const juce::AudioBuffer<float>& played) {
        for (int c = 0; c < played.getNumChannels(); ++c)
            for (int i = 0; i < played.getNumSamples(); ++i)
                if (! std::isfinite (played.getSample (c, i)))
                    finite.store (false);
    });
    std::thread host ([&] {
        const struct { double rate; int block; } settings[] = { { 44100.0, 512 }, { 96000.0, 128 }, { 48000.0, 1024 }, { 88200.0, 64 } };
        for (int round = 0; round < 24; ++round)
        {
            const auto& s = settings[size_t (round) % std::size (settings)];
            audio.whilePaused ([&] {
                p.setPlayConfigDetails (2, 2, s.rate, s.block);
                p.prepareToPlay (s.rate, s.block);
                audio.setBlockSize (s.block);
            });
            for (int k = 0; k < 4; ++k)
            {
                p.bypassParameter->setValueNotifyingHost ((round + k) % 2 == 0 ? 1.0f : 0.0f);
                EXPECT_GE (p.getTailLengthSeconds(), 0.0);
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
            const auto block = save (p);
            EXPECT_GT (block.getSize(), 8u);
            if (round % 3 == 0)
                p.setStateInformation (restored.getData(), static_cast<int> (restored.getSize()));
            ++rounds;
        }
    });
    const bool hostDone = pumpUntil ([&] {
        p.timerCallback();
        return rounds.load() == 24;
    }, 120'000, 2);
    host.join();
    audio.stop();
    ASSERT_TRUE (hostDone);
    EXPECT_GT (audio.blocks(), 0);
    EXPECT_TRUE (finite.load());
    ASSERT_TRUE (pumpUntil ([&] {
        p.timerCallback();
        return p.savedBlock.pendingRestores.load() == 0;
    }));
    p.timerCallback();
    EXPECT_EQ (p.getLatencySamples(), p.chain.resizeBypassWire ({}));
}
} // namespace

