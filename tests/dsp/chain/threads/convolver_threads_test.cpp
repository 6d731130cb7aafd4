// The impulse hand-over: the message thread fills the inactive slot and requests the switch
// while the audio thread runs blocks; run under ThreadSanitizer with the threads label.
#include "dsp/chain/CabStage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

// Runs a loader thread against block processing on one CabStage. The loader cycles through three
// impulses, holding libraryLock from setImpulse until the commit, then raises irChanged; the main
// thread plays the audio side without taking that lock. The stop flag ends both loader loops, so
// the join returns.
TEST (ConvolverThreads, ImpulseLoadsAgainstTheAudioThread)
{
    veldra::dsp::CabStage stage;
    ASSERT_TRUE (stage.prepare (48000.0, 64, 2));
    std::vector<std::vector<float>> impulses;
    for (int k = 0; k < 3; ++k)
    {
        std::vector<float> h (static_cast<std::size_t> (3000 + 40000 * k), 0.0f);
        // Lengths are 3000, 43000 and 83000 samples, with a tap every 97 samples: 0.5, 0.25, 0.167
        // and so on.
        for (std::size_t i = 0; i < h.size(); i += 97)
            h[i] = 0.5f / static_cast<float> (1 + i / 97);
        impulses.push_back (std::move (h));
    }

    std::atomic<bool> stop { false };
    std::atomic<int> commits { 0 };
    std::thread message ([&]
    {
        for (int k = 0; ! stop.load(); ++k)
        {
            const auto& h = impulses[static_cast<std::size_t> (k % 3)];
            const std::lock_guard<std::mutex> lock (stage.libraryLock);
            auto result = stage.convolver.setImpulse (h.data(), static_cast<std::int32_t> (h.size()), 48000.0);
            // The switch needs audio blocks to finish, so the commit is retried each millisecond;
            // without the stop test here the join could hang once the blocks end.
            while (result != veldra::dsp::Convolver::ImpulseLoad::committed && ! stop.load())
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
                if (stage.convolver.commitPending())
                    result = veldra::dsp::Convolver::ImpulseLoad::committed;
            }
            stage.irChanged.store (true);
            commits.fetch_add (1);
        }
    });

    std::vector<float> l (64), r (64);
    for (int block = 0; block < 12000; ++block)
    {
        for (int i = 0; i < 64; ++i)
            l[static_cast<std::size_t> (i)] = r[static_cast<std::size_t> (i)] = 0.1f * std::sin (0.01f * static_cast<float> (block * 64 + i));
        float* ch[] = { l.data(), r.data() };
        // The last 200 of every 1000 blocks go through idle, so loads also meet a stage that is
        // not processing.
        if (block % 1000 < 800)
            stage.process (ch, 2, 64, true);
        else
            stage.idle (64);
        for (int i = 0; i < 64; ++i)
            ASSERT_TRUE (std::isfinite (l[static_cast<std::size_t> (i)]));
    }
    stop.store (true);
    message.join();
    EXPECT_GT (commits.load(), 3);
}
