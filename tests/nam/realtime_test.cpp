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

std::vector<std::pair<const char*, json>> everyArchitecture()
{
    json slim = standardWaveNetConfig();
    slim["layers"][0]["slimmable"] = { { "method", "slice_channels_uniform" }, { "kwargs", { { "allowed_channels", { 4, 8, 16 } } } } };
    // Every optional WaveNet path at once: gating, blending, FiLM, head 1×1, condition model and
    // post-stack head.
    json rich = standardWaveNetConfig();
    for (auto& l : rich["layers"])
    {
        l["condition_size"] = 2;
        l["dilations"] = { 1, 2, 4, 8 };
        l["gating_mode"] = { "gated", "blended", "none", "gated" };
        l["conv_pre_film"] = json::object();
        l["activation_post_film"] = json::object();
        l["layer1x1_post_film"] = { { "shift", false } };
    }
    rich["layers"][0]["head1x1"] = { { "active", true }, { "out_channels", 16 }, { "groups", 1 } };
    rich["layers"][0]["head1x1_post_film"] = json::object();
    rich["layers"][0].erase ("head_size");
    rich["layers"][0].erase ("head_bias");
    rich["layers"][0]["head"] = { { "out_channels", 8 }, { "kernel_size", 2 }, { "bias", true } };
    rich["head"] = { { "channels", 4 }, { "out_channels", 1 }, { "kernel_sizes", { 2, 1 } }, { "activation", "Tanh" } };
    json condLayer = layerArray (1, 1, 2, 2, { 1, 2 });
    rich["condition_dsp"] = model ("WaveNet", { { "layers", { condLayer } }, { "head_scale", 1.0 } }, randomWeights (waveNetWeightCount ({ { "layers", { condLayer } }, { "head_scale", 1.0 } }), 7));
    return {
        { "WaveNet", model ("WaveNet", standardWaveNetConfig(), randomWeights (13802, 1, 0.1f)) },
        { "WaveNet with every option", model ("WaveNet", rich, randomWeights (waveNetWeightCount (rich), 8, 0.1f)) },
        { "slimmable WaveNet", model ("WaveNet", slim, randomWeights (13802, 1, 0.1f)) },
        { "LSTM", model ("LSTM", { { "num_layers", 1 }, { "input_size", 1 }, { "hidden_size", 8 } }, randomWeights (4 * 8 * 9 + 48 + 9, 2)) },
        { "ConvNet", model ("ConvNet", { { "channels", 4 }, { "dilations", { 1, 2 } }, { "batchnorm", false }, { "activation", "ReLU" } },
                            randomWeights (8 + 4 + 32 + 4 + 5, 3)) },
        { "Linear direct", model ("Linear", { { "receptive_field", 64 }, { "bias", false } }, randomWeights (64, 4)) },
        { "Linear fft", model ("Linear", { { "receptive_field", 4000 }, { "bias", true } }, randomWeights (4001, 4)) },
        { "container", model ("SlimmableContainer", { { "submodels", { { { "max_value", 1.0 },
                                  { "model", model ("Linear", { { "receptive_field", 8 }, { "bias", false } }, randomWeights (8, 5)) } } } } },
                              {}) },
    };
}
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
