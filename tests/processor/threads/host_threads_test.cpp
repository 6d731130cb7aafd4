// A host that calls in from its own threads at once, as hosts do while the editor is open: the
// audio thread plays, a host worker moves parameters, reads their texts, saves and restores, while
// the message thread runs the service timer and its queue. Run under ThreadSanitizer (the
// tsan-processor preset), a race between any of them is reported; in every build each restore
// has set every parameter to its saved value when it returns, and the last holds once applied.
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
} // namespace
