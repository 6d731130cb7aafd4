#pragma once
// Shared by the processor tests: temporary data and app-data folders (nothing touches the
// user's home), small WAV writers, and a message pump.
#include "processor/AmpProcessor.h"
#include "processor/OfflineHost.h"
#include "TempRoots.h"
#include "WavBytes.h"
#include "appkit/Paths.h"
#include "ProcessorProbe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace quen::test
{
struct TempFolders : TempRoots
{
    juce::File app = veldra::paths::productFolder ("QuenmarBass");
    juce::File home = veldra::paths::userHome();

    TempFolders() { app.createDirectory(); }

    // The user's own demo loop folder for the bass set (searched before the shipped one).
    juce::File demoFolder() const { return veldra::paths::demoLoopFolders (true)[0]; }
};

// A cabinet choice for the request paths: one microphone on a 4x10, a 100 ms impulse.
inline cabir::State testCabinet()
{
    cabir::State s;
    s.box = "4x10-classic";
    return s;
}

inline void writeFile (const juce::File& f, const juce::MemoryBlock& bytes)
{
    f.getParentDirectory().createDirectory();
    ASSERT_TRUE (f.replaceWithData (bytes.getData(), bytes.getSize()));
}

// Runs the message loop (stepMs at a time) until `done` or the timeout; true when done.
inline bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 5000, int stepMs = 5)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! done())
    {
        if (std::chrono::steady_clock::now() > until)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (stepMs);
    }
    return true;
}

// A new instance synthesises its channel's cabinet: waits until that render is adopted (or the
// pool has nothing left) and its delivery has run, so a test's own requests meet a quiet pool.
inline bool settleCabinet (veldra::AmpProcessor& p, int timeoutMs = 20'000)
{
    const bool done = pumpUntil ([&] { return p.cabJobs.cabPool.getNumJobs() == 0 && veldra::ProcessorProbe (p).cabinet.cabSynthApplied == p.cabJobs.cabSynthGeneration.load(); }, timeoutMs);
    pumpUntil ([] { return false; }, 20);
    return done;
}

// As a host would before playing: silent blocks with timer ticks between them until the
// amplifier's captures, which the audio side asks for, are in and warm (or have failed).
inline bool warmAmplifier (veldra::AmpProcessor& p, int timeoutMs = 20'000)
{
    juce::AudioBuffer<float> silence (p.getTotalNumInputChannels() > 0 ? p.getTotalNumInputChannels() : 2,
                                      std::max (1, veldra::ProcessorProbe (p).audio.preparedBlockSize));
    juce::MidiBuffer none;
    return pumpUntil ([&] {
        silence.clear();
        p.processBlock (silence, none);
        p.timerCallback();
        return veldra::amplifierReady (p);
    }, timeoutMs);
}

// Keeps a processor's cabinet pool busy until released (or destroyed, which must come before the
// processor's own end): a synthesis requested meanwhile waits behind it.
class PoolHold
{
public:
    explicit PoolHold (juce::ThreadPool& pool)
    {
        pool.addJob ([this] {
            while (! released.load())
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        });
    }
    ~PoolHold() { release(); }
    void release() { released.store (true); }

private:
    std::atomic<bool> released { false };
};

// A bass line with a hard start: any sample of raw amplifier before the cabinet shows at once.
inline juce::AudioBuffer<float> pluck (int samples)
{
    juce::AudioBuffer<float> b (2, samples);
    for (int i = 0; i < samples; ++i)
    {
        const auto v = static_cast<float> (0.4 * std::sin (2 * juce::MathConstants<double>::pi * 55.0 * i / 48000.0));
        b.setSample (0, i, v);
        b.setSample (1, i, v);
    }
    return b;
}

// Runs `blocks` of 512 through p from the pluck; returns channel 0.
inline std::vector<float> play (veldra::AmpProcessor& p, int blocks)
{
    auto input = pluck (512 * blocks);
    juce::MidiBuffer midi;
    std::vector<float> out;
    for (int k = 0; k < blocks; ++k)
    {
        juce::AudioBuffer<float> block (2, 512);
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, input, c, k * 512, 512);
        p.processBlock (block, midi);
        out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + 512);
    }
    return out;
}

inline double peak (const std::vector<float>& x, size_t from, size_t to)
{
    double m = 0;
    for (size_t i = from; i < std::min (to, x.size()); ++i)
        m = std::max (m, std::abs (static_cast<double> (x[i])));
    return m;
}

// The processor's state block, as a host saves it.
inline juce::MemoryBlock save (veldra::AmpProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

inline void setPlain (veldra::AmpProcessor& p, const char* id, float value)
{
    auto* param = p.parameters.getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}
} // namespace quen::test
