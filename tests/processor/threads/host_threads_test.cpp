// A host that calls in from its own threads at once, as hosts do while the editor is open: the
// audio thread plays, a host worker moves parameters, saves and restores, while the message thread
// runs the service timer and its queue. Run under ThreadSanitizer (the tsan-processor preset), a
// race between any of them is reported; in every build the last restore holds once it is applied.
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
            const auto block = save (p);
            EXPECT_GT (block.getSize(), 8u);
            p.setStateInformation (restored.getData(), static_cast<int> (restored.getSize()));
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
} // namespace
