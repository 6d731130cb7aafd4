#pragma once
// Shared by the processor tests: temporary data and app-data folders (nothing touches the
// user's home), small WAV writers, and a message pump.
#include "processor/AmpProcessor.h"
#include "processor/OfflineHost.h"
#include "TempRoots.h"
#include "WavBytes.h"
#include "appkit/Paths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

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
    const bool done = pumpUntil ([&] { return p.cabPool.getNumJobs() == 0 && p.cabSynthApplied == p.cabSynthGeneration.load(); }, timeoutMs);
    pumpUntil ([] { return false; }, 20);
    return done;
}

// As a host would before playing: silent blocks with timer ticks between them until the
// amplifier's captures, which the audio side asks for, are in and warm (or have failed).
inline bool warmAmplifier (veldra::AmpProcessor& p, int timeoutMs = 20'000)
{
    juce::AudioBuffer<float> silence (p.getTotalNumInputChannels() > 0 ? p.getTotalNumInputChannels() : 2,
                                      std::max (1, p.preparedBlockSize));
    juce::MidiBuffer none;
    return pumpUntil ([&] {
        silence.clear();
        p.processBlock (silence, none);
        p.timerCallback();
        return veldra::amplifierReady (p);
    }, timeoutMs);
}

inline void setPlain (veldra::AmpProcessor& p, const char* id, float value)
{
    auto* param = p.parameters.getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}
} // namespace quen::test
