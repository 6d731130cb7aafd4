#pragma once
// A host's audio thread for the thread tests: from construction until stop() it plays blocks of
// a quiet two-channel sine into a processor, one every 300 µs at the block size last set, and
// holds still while the host changes what must not change under a playing block (the layout, the
// rate, the block size). The MIDI hook fills each block's messages, the played hook sees each
// block after processing; both run on the audio thread.
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <utility>

namespace quen::test
{
class HostAudioThread
{
public:
    static constexpr int maxBlock = 1024;
    using Midi = std::function<void (juce::MidiBuffer&, int block)>;
    using Played = std::function<void (const juce::AudioBuffer<float>&)>;

    HostAudioThread (juce::AudioProcessor& p, int blockSize, Midi midi = {}, Played played = {})
        : processor (p), midiFor (std::move (midi)), afterBlock (std::move (played)), size (blockSize), thread ([this] { run(); })
    {
    }
    ~HostAudioThread() { stop(); }

    // Runs `change` while no block plays: returns once the audio thread is between blocks and
    // lets it play on after.
    template <typename Change>
    void whilePaused (Change&& change)
    {
        pause.store (true);
        while (! paused.load())
            std::this_thread::yield();
        std::forward<Change> (change)();
        pause.store (false);
    }

    // From the next block on (at most maxBlock).
    void setBlockSize (int n) { size.store (n); }
    void stop()
    {
        stopping.store (true);
        if (thread.joinable())
            thread.join();
    }
    int blocks() const { return played.load(); }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, maxBlock);
        while (! stopping.load())
        {
            // Cleared before pause is read, so a host that has just asked for a pause never
            // takes the flag of the pause before it for this one.
            paused.store (false);
            if (pause.load())
            {
                paused.store (true);
                std::this_thread::sleep_for (std::chrono::microseconds (200));
                continue;
            }
            const int n = size.load();
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, 0, n);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    view.setSample (c, i, 0.1f * std::sin (0.05f * float (i + c)));
            juce::MidiBuffer midi;
            if (midiFor)
                midiFor (midi, played.load());
            processor.processBlock (view, midi);
            if (afterBlock)
                afterBlock (view);
            ++played;
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
    }

    juce::AudioProcessor& processor;
    const Midi midiFor;
    const Played afterBlock;
    std::atomic<bool> stopping { false }, pause { false }, paused { false };
    std::atomic<int> size, played { 0 };
    std::thread thread;   // last: it starts once every member it reads is made
};
} // namespace quen::test
