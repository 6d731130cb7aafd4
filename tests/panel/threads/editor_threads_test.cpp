// The editor open while a host calls in from its own threads, as hosts do: a host worker moves
// parameters, toggles the bypass, picks its program, restores states and changes the layout, rate
// and block size (stopping the audio, preparing again), while the audio thread plays blocks that
// carry MIDI program and controller messages and the message thread runs the editor (its timers,
// its paint, the load overlay's report, the input menu). Run under ThreadSanitizer (the
// tsan-processor preset), a race between them is reported; in every build the editor shows the
// host's last values once the message thread has caught up.
#include "ConsoleFixture.h"
#include "HostAudioThread.h"

#include "panel/editor/LoadOverlay.h"
#include "processor/AmpProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
using veldra::AmpProcessor;
using veldra::face::Console;

juce::RangedAudioParameter& param (AmpProcessor& p, const char* id) { return *p.parameters.getParameter (id); }
void setPlain (AmpProcessor& p, const char* id, float v) { param (p, id).setValueNotifyingHost (param (p, id).convertTo0to1 (v)); }

juce::MemoryBlock save (AmpProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// Runs the message thread's side until done() holds or ten minutes have passed.
template <typename Side>
bool messageThreadUntil (const std::function<bool()>& done, Side&& side)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes (10);
    while (! done())
    {
        if (std::chrono::steady_clock::now() > until)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        side();
    }
    return true;
}
} // namespace

TEST (EditorThreads, AHostCallingFromItsThreadsWithTheEditorOpenLeavesItShowingTheLastValues)
{
    AmpProcessor p (veldra::quen::product());
    p.setPlayConfigDetails (2, 2, 48000.0, 256);
    p.prepareToPlay (48000.0, 256);
    auto console = std::make_unique<Console> (p, std::make_unique<quen::test::TestPicture>(), quen::test::testPlaces(), Console::Look {});
    console->setSize (800, 450);
    veldra::LoadBreakdown overlay (p);
    setPlain (p, "in_trim", 4.5f);
    p.timerCallback();
    const auto restored = save (p);
    setPlain (p, "in_trim", 0.0f);

    quen::test::HostAudioThread audio (p, 256, [] (juce::MidiBuffer& midi, int block) {
        midi.addEvent (juce::MidiMessage::programChange (1, block % 4), 0);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 20 + block % 6, 64), 1);
    });

    std::atomic<bool> hostDone { false };
    std::thread host ([&] {
        const struct { double rate; int block; bool stereo; } settings[] = {
            { 44100.0, 512, false }, { 96000.0, 128, true }, { 48000.0, 1024, false }, { 88200.0, 64, true } };
        for (int round = 0; round < 16; ++round)
        {
            const auto& s = settings[size_t (round) % std::size (settings)];
            // The host stops the audio for what it does only while nothing plays.
            audio.whilePaused ([&] {
                auto layout = p.getBusesLayout();
                layout.inputBuses.getReference (0) = s.stereo ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono();
                p.setBusesLayout (layout);
                p.releaseResources();
                p.setRateAndBufferSizeDetails (s.rate, s.block);
                p.prepareToPlay (s.rate, s.block);
                audio.setBlockSize (s.block);
            });
            for (int k = 0; k < 4; ++k)
            {
                p.bypassParameter->setValueNotifyingHost ((round + k) % 2 == 0 ? 1.0f : 0.0f);
                setPlain (p, "out_trim", -float (round + k) / 4.0f);
                p.setCurrentProgram (0);
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
            if (round % 3 == 0)
                p.setStateInformation (restored.getData(), static_cast<int> (restored.getSize()));
        }
        p.setStateInformation (restored.getData(), static_cast<int> (restored.getSize()));
        p.bypassParameter->setValueNotifyingHost (0.0f);
        setPlain (p, "out_trim", -6.0f);
        hostDone.store (true);
    });

    const bool done = messageThreadUntil ([&] { return hostDone.load(); }, [&] {
        p.timerCallback();
        console->createComponentSnapshot (console->getLocalBounds());
        EXPECT_TRUE (overlay.report().contains (" kHz  |  block "));
        juce::PopupMenu menu;
        console->addInputLines (menu, true);
    });
    host.join();
    audio.stop();
    ASSERT_TRUE (done);
    EXPECT_GT (audio.blocks(), 0);

    // Once the message thread has caught up, the editor shows what the host left.
    for (int i = 0; i < 20; ++i)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        p.timerCallback();
    }
    EXPECT_NEAR (console->inFader.value, param (p, "in_trim").convertTo0to1 (4.5f), 1e-5f);
    EXPECT_NEAR (console->outFader.value, param (p, "out_trim").convertTo0to1 (-6.0f), 1e-5f);
    EXPECT_TRUE (overlay.report().contains ("88.2 kHz  |  block 64  |  "));
    juce::PopupMenu menu;
    EXPECT_TRUE (console->addInputLines (menu, true)) << "the last layout takes two inputs";
}
