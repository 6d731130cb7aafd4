// No architecture allocates, frees or locks in process() once Reset has sized it.
// Eigen allocates through malloc, which the guard does not see; with EIGEN_RUNTIME_NO_MALLOC its
// own check (active where assertions are, as in the sanitizer builds) covers those paths too.
#define EIGEN_RUNTIME_NO_MALLOC
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "RealtimeGuard.h"
#include "TestModels.h"
#include "nam/GetDsp.h"
#include "nam/SlimmableModel.h"
#include "nam/SlimmableWavenet.h"

namespace
{
using namespace nam::test;
} // namespace

TEST (Realtime, NoAllocationFreeOrLockInProcessForEveryArchitecture)
{
    for (const auto& [name, file] : everyArchitecture())
    {
        SCOPED_TRACE (name);
        auto net = nam::get_dsp (file);
        net->Reset (48000.0, 256);
        std::vector<float> in (256, 0.1f), out (256);
        float* ip = in.data();
        float* op = out.data();
        quen::test::RealtimeGuard guard;
        Eigen::internal::set_is_malloc_allowed (false);
        for (int n : { 256, 1, 7, 64, 256, 255 })
            for (int repeat = 0; repeat < 40; ++repeat)   // long enough for history rewinds
                net->process (&ip, &op, n);
        Eigen::internal::set_is_malloc_allowed (true);
        EXPECT_EQ (guard.allocations(), 0);
        EXPECT_EQ (guard.frees(), 0);
        EXPECT_EQ (guard.locks(), 0);
    }
}

TEST (Realtime, SlimmableHandOverFreesTheRetiredNetworkOffTheAudioThread)
{
    json slim = standardWaveNetConfig();
    slim["layers"][0]["slimmable"] = { { "method", "slice_channels_uniform" }, { "kwargs", { { "allowed_channels", { 4, 8, 16 } } } } };
    auto net = nam::get_dsp (model ("WaveNet", slim, randomWeights (13802, 1, 0.1f)));
    net->Reset (48000.0, 64);
    auto* slimmable = dynamic_cast<nam::slimmable_wavenet::SlimmableWavenet*> (net.get());
    ASSERT_NE (slimmable, nullptr);
    slimmable->SetSlimmableSize (0.0);
    EXPECT_EQ (slimmable->GetStagedOrActiveChannels(), (std::vector<int> { 4, 8 }));
    std::vector<float> in (64, 0.1f), out (64);
    float* ip = in.data();
    float* op = out.data();
    {
        quen::test::RealtimeGuard guard;
        Eigen::internal::set_is_malloc_allowed (false);
        net->process (&ip, &op, 64);   // takes the staged 4-channel network, retires the full one
        Eigen::internal::set_is_malloc_allowed (true);
        EXPECT_EQ (guard.allocations(), 0);
        EXPECT_EQ (guard.frees(), 0);
        EXPECT_EQ (guard.locks(), 0);
    }
    slimmable->SetSlimmableSize (std::nan (""));   // NaN means full size; frees the retired network here
    EXPECT_EQ (slimmable->GetStagedOrActiveChannels(), (std::vector<int> { 16, 8 }));
}

// The audio thread processes while another thread keeps changing the slimmable size: the
// hand-over must be race-free (run under ThreadSanitizer by the threads label).
TEST (Threads, SlimmableSizeChangesWhileTheAudioThreadRuns)
{
    json slim = standardWaveNetConfig();
    slim["layers"][0]["dilations"] = { 1, 2, 4 };
    slim["layers"][1]["dilations"] = { 1, 2 };
    slim["layers"][0]["slimmable"] = { { "method", "slice_channels_uniform" }, { "kwargs", { { "allowed_channels", { 4, 8, 16 } } } } };
    json probe = model ("WaveNet", slim, std::vector<float> (100000, 0.0f));   // too many: the refusal names the count
    std::string counted;
    try
    {
        nam::get_dsp (probe);
    }
    catch (const std::exception& e)
    {
        counted = e.what();
    }
    const long count = std::stol (counted.substr (counted.find ("assigned ") + 9));
    auto net = nam::get_dsp (model ("WaveNet", slim, randomWeights (static_cast<size_t> (count), 2, 0.1f)));
    net->Reset (48000.0, 32);
    auto* slimmable = dynamic_cast<nam::SlimmableModel*> (net.get());
    ASSERT_NE (slimmable, nullptr);
    std::atomic<bool> stop { false };
    std::thread audio ([&] {
        std::vector<float> in (32, 0.1f), out (32);
        float* ip = in.data();
        float* op = out.data();
        while (! stop.load())
            net->process (&ip, &op, 32);
    });
    for (int i = 0; i < 60; ++i)
        slimmable->SetSlimmableSize ((i % 3) / 2.0);
    stop = true;
    audio.join();
}
