// Install, collect and clear on the owner thread racing process on the audio thread. Run under
// ThreadSanitizer (label threads): a runner must never be freed while a process call holds it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "TestNetworks.h"
#include "capture/NamStage.h"

using namespace quen::test;
using kestrune::nam::NamStage;

TEST (NamStageRace, InstallAndCollectRacingProcess)
{
    const int baseline = TestGainCounters::alive.load();
    NamStage stage;
    stage.prepare (48000, 64);
    const std::string models[3] = { gainModel (1.0f), gainModel (2.0f), gainModel (4.0f) };

    std::atomic<bool> stop { false };
    std::atomic<long> blocks { 0 }, strange { 0 };
    std::thread audio ([&] {
        std::vector<float> a (64), b (64);
        float* ch[2] = { a.data(), b.data() };
        while (! stop.load())
        {
            std::fill (a.begin(), a.end(), 1.0f);
            std::fill (b.begin(), b.end(), 1.0f);
            stage.process (ch, 2, 64, false);
            // Every output is the gain of some installed model, or the input when empty.
            const float v = a[63];
            if (v != 1.0f && v != 2.0f && v != 4.0f)
                ++strange;
            ++blocks;
        }
    });

    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (400);
    int round = 0;
    while (std::chrono::steady_clock::now() < end || blocks.load() < 100)
    {
        const std::string& m = models[round % 3];
        if (round % 7 == 6)
            stage.clearModel();
        else
            stage.install (NamStage::prepareModel (m.data(), m.size(), 48000, 64, 0.0f, 2, NamStage::Warm::Quick));
        stage.collectGarbage();
        ++round;
    }
    stop = true;
    audio.join();

    EXPECT_EQ (strange.load(), 0);
    EXPECT_GT (round, 10);
    // Once the audio thread has moved past every stamp, only the live runner's networks remain.
    stage.process (nullptr, 0, 0, true);
    stage.collectGarbage();
    stage.process (nullptr, 0, 0, true);
    stage.collectGarbage();
    EXPECT_EQ (TestGainCounters::alive.load(), baseline + (stage.hasModel() ? 2 : 0));
}
