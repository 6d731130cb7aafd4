// Worked values of the building blocks: the network base, Buffer sizes, prewarm, convolution
// weight layouts, the ring buffer, and per-architecture counts.
#include <gtest/gtest.h>

#include "TestModels.h"
#include "nam/Activations.h"
#include "nam/Conv1D.h"
#include "nam/ConvNet.h"
#include "nam/GetDsp.h"
#include "nam/Lstm.h"
#include "nam/WaveNet.h"

namespace
{
using namespace nam::test;

// Counts process() calls and their lengths.
struct CountingDsp : nam::DSP
{
    // One input and one output channel; the argument is the prewarm length the network claims to
    // need.
    CountingDsp (int samples) : nam::DSP (1, 1, 48000), prewarmSamples (samples) {}
    int GetPrewarmSamples() override { return prewarmSamples; }
    void process (float** in, float** out, int n) override
    {
        calls.push_back (n);
        nam::DSP::process (in, out, n);
    }
    int prewarmSamples;
    std::vector<int> calls;
};

// Derives from Buffer to reach its history and its update steps without a real network.
struct ProbeBuffer : nam::Buffer
{
    ProbeBuffer (int rf) : nam::Buffer (1, 1, rf, 48000) {}
    size_t historyLength() const { return mInputBuffers[0].size(); }
    void update (int n)
    {
        std::vector<float> x (static_cast<size_t> (n), 1.0f);
        float* p = x.data();
        // The block is stored first and the position advanced after it, in the order a process
        // call would use them.
        _update_buffers_ (&p, n);
        _advance_input_buffer_ (n);
    }
};
} // namespace

TEST (DspBase, ChannelsMetadataAndPrewarmCalls)
{
    EXPECT_THROW (nam::DSP (0, 1, 48000), std::runtime_error);
    EXPECT_THROW (nam::DSP (1, -1, 48000), std::runtime_error);
    nam::DSP base (1, 2, 48000);
    // Loudness has no default: reading it before it is set throws.
    EXPECT_THROW (base.GetLoudness(), std::runtime_error);
    base.SetLoudness (-18.5);
    EXPECT_EQ (base.GetLoudness(), -18.5);
    base.SetInputLevel (12.3);
    // The level is held as a float, so 12.3 comes back as the nearest float widened to double. The
    // loudness of -18.5 is exact in both types and cannot show this.
    EXPECT_EQ (base.GetInputLevel(), static_cast<double> (12.3f));
    float in[3] = { 1, 2, 3 }, o0[3] = { 9, 9, 9 }, o1[3] = { 9, 9, 9 };
    float* ip = in;
    float* op[2] = { o0, o1 };
    // The base network copies input to output channel by channel. The second output has no
    // matching input and is zeroed, overwriting the 9s.
    base.process (&ip, op, 3);
    EXPECT_EQ (o0[2], 3.0f);
    EXPECT_EQ (o1[1], 0.0f);

    // Prewarm runs whole blocks until the need is covered: 10000 samples at 4096 take three
    // blocks, 12288 samples. With no size set the block is 4096 as well, and a need of zero makes
    // no call.
    const std::tuple<int, int, std::vector<int>> cases[] = {
        { 10000, 4096, { 4096, 4096, 4096 } }, { 10000, 0, { 4096, 4096, 4096 } }, { 5, 1, { 1, 1, 1, 1, 1 } }, { 0, 64, {} },
    };
    for (const auto& [samples, maxBuffer, expected] : cases)
    {
        CountingDsp d (samples);
        if (maxBuffer > 0)
            d.SetMaxBufferSize (maxBuffer);
        d.prewarm();
        EXPECT_EQ (d.calls, expected) << samples << " samples, max " << maxBuffer;
    }
    // With prewarm off, Reset processes nothing, while the explicit call still runs one block of
    // 512 to cover 100 samples. It must leave the flag as it found it.
    CountingDsp d (100);
    d.SetPrewarmOnReset (false);
    d.Reset (48000, 512);
    EXPECT_TRUE (d.calls.empty());
    d.ResetAndPrewarm (48000, 512);
    EXPECT_EQ (d.calls, std::vector<int> { 512 });
    EXPECT_FALSE (d.GetPrewarmOnReset());
}

TEST (DspBase, PrewarmDefaultIsPerThreadAndScoped)
{
    {
        // The guard changes the default for networks constructed during its lifetime. The inner
        // braces end it, so the check after them sees the previous default restored.
        nam::ScopedPrewarmOnResetDefault guard (false);
        EXPECT_FALSE (CountingDsp (1).GetPrewarmOnReset());
    }
    EXPECT_TRUE (CountingDsp (1).GetPrewarmOnReset());
    // A load option governs construction; the returned network carries the caller's default.
    nam::DspLoadOptions options;
    // The option is off while the caller's default is on, so the two can be told apart in the
    // result.
    options.prewarm_on_reset = false;
    auto net = nam::get_dsp (model ("Linear", { { "receptive_field", 2 }, { "bias", false } }, { 1, 0 }), options);
    EXPECT_TRUE (net->GetPrewarmOnReset());
}

TEST (BufferHistory, SizesAndGrowth)
{
    ProbeBuffer b (10);
    // The starting history is 32 times the receptive field of 10.
    EXPECT_EQ (b.historyLength(), 320u);
    b.update (100);   // 10 + 3200 = 3210 → 4096
    EXPECT_EQ (b.historyLength(), 4096u);
    // These 10000 further samples are more than twice the history length, so the write position
    // has to go back to the start several times.
    for (int i = 0; i < 100; ++i)
        b.update (100);   // rewinds keep it at 4096
    EXPECT_EQ (b.historyLength(), 4096u);
    ProbeBuffer sized (10);
    sized.SetMaxBufferSize (100);   // grown when the block size is set, not on the audio thread
    EXPECT_EQ (sized.historyLength(), 4096u);
}

TEST (Convolution, WeightLayoutsGroupsAndStreaming)
{
    nam::Conv1D conv;
    try
    {
        // Arguments run input channels, output channels, kernel, bias, dilation, groups. Both
        // channel counts must divide by the group count, and a group count of zero is refused too.
        conv.set_size_ (4, 6, 3, false, 1, 4);
        ADD_FAILURE();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ (e.what(), "out_channels (6) must be divisible by numGroups (4)");
    }
    EXPECT_THROW (conv.set_size_ (6, 4, 3, false, 1, 4), std::runtime_error);
    EXPECT_THROW (conv.set_size_ (4, 4, 3, false, 1, 0), std::runtime_error);

    // With as many groups as channels each channel has its own kernel: 8 × 3 taps and 8 biases, 32
    // values.
    conv.set_size_ (8, 8, 3, true, 1, 8);
    EXPECT_TRUE (conv.is_depthwise());
    EXPECT_EQ (conv.get_num_weights(), 8 * 3 + 8);

    // Weights are read by output row, then input column, with the kernel tap changing fastest. The
    // pair 1, 2 is therefore taps 0 and 1 of output 0 from input 0, and 3, 4 those from input 1.
    const std::vector<float> w { 1, 2, 3, 4, 5, 6, 7, 8 };
    auto it = w.cbegin();
    conv.set_size_and_weights_ (2, 2, 2, 1, false, 1, it);
    Eigen::MatrixXf w0 (2, 2), w1 (2, 2);
    w0 << 1, 3, 5, 7;
    w1 << 2, 4, 6, 8;
    EXPECT_EQ (conv.weights()[0], w0);
    EXPECT_EQ (conv.weights()[1], w1);

    // K 3, dilation 4: an impulse comes back at delays 0, 4 and 8, across blocks of 3.
    const std::vector<float> taps { 0.5f, 0.25f, 1.0f };   // tap 0 oldest
    auto t = taps.cbegin();
    nam::Conv1D d;
    d.set_size_and_weights_ (1, 1, 3, 4, false, 1, t);
    d.SetMaxBufferSize (3);
    std::vector<float> response;
    for (int block = 0; block < 4; ++block)
    {
        Eigen::MatrixXf x = Eigen::MatrixXf::Zero (1, 3);
        // Later blocks are all zero, so the echoes at samples 4 and 8 can only come from history
        // kept across calls. The newest tap, 1.0, answers at once and the oldest, 0.5, last.
        if (block == 0)
            x (0, 0) = 1.0f;
        d.Process (x, 3);
        for (int i = 0; i < 3; ++i)
            response.push_back (d.GetOutput() (0, i));
    }
    EXPECT_EQ (response, (std::vector<float> { 1, 0, 0, 0, 0.25f, 0, 0, 0, 0.5f, 0, 0, 0 }));

    // Three groups on three channels leave one weight per channel, so a column of ones comes back
    // as the weights themselves.
    nam::Conv1x1 scale (3, 3, false, 3);
    const std::vector<float> f { 1, 2, 3 };
    auto fi = f.cbegin();
    scale.set_weights_ (fi);
    EXPECT_EQ (scale.process (Eigen::MatrixXf::Ones (3, 2), 2).col (1), Eigen::Vector3f (1, 2, 3));

    nam::RingBuffer ring;
    // Storage is one block of 64 plus twice the lookback of 8, which makes 80 columns. After 64
    // are written, another 64 cannot fit, so a rewind is due.
    ring.SetMaxLookback (8);
    ring.Reset (1, 64);
    EXPECT_EQ (ring.GetStorageColumns(), 80);
    ring.Write (Eigen::MatrixXf::Zero (1, 64), 64);
    ring.Advance (64);
    EXPECT_TRUE (ring.NeedsRewind (64));
    EXPECT_EQ (nam::util::lowercase ("WaveNet"), "wavenet");
}

TEST (Lstm, CountsAndWorkedOutputs)
{
    // num_layers 1, input 1, hidden 2: 36 values for the layer and 3 for the head.
    std::vector<float> w (39, 0.0f);
    w[38] = 0.25f;   // head bias
    auto net = nam::get_dsp (model ("LSTM", { { "num_layers", 1 }, { "input_size", 1 }, { "hidden_size", 2 } }, w));
    // With zero weights, biases and state the hidden values stay zero, so each output sample is
    // the head bias alone. Twenty samples in blocks of 8 also cover a short last block.
    const auto y = runBlocks (*net, testSignal (20), 8);
    for (float v : y)
        EXPECT_EQ (v, 0.25f);
    // With no layers and no weights the input passes straight to the first output, and the extra
    // output is silent.
    auto pass = nam::get_dsp (model ("LSTM", { { "num_layers", 0 }, { "input_size", 1 }, { "hidden_size", 1 }, { "out_channels", 2 } }, {}));
    float in[2] = { 0.5f, -0.5f }, o0[2], o1[2] = { 9, 9 };
    float* ip = in;
    float* op[2] = { o0, o1 };
    pass->process (&ip, op, 2);
    EXPECT_EQ (o0[1], -0.5f);
    EXPECT_EQ (o1[0], 0.0f);
    // Prewarm is half a second of samples, rounded down and never below 1. A rate of 3 gives 1.5
    // and so 1, and the unknown rate -1 gives 1 too.
    const std::pair<double, int> prewarm[] = { { 3, 1 }, { 44100, 22050 }, { 48000, 24000 }, { -1, 1 } };
    for (const auto& [rate, samples] : prewarm)
    {
        std::vector<float> ww (39, 0.0f);
        EXPECT_EQ (nam::lstm::LSTM (1, 1, 1, 1, 2, ww, rate).GetPrewarmSamples(), samples) << rate;
    }
    std::vector<float> ww (39, 0.0f);
    EXPECT_THROW (nam::lstm::LSTM (2, 1, 1, 1, 2, ww, 48000), std::runtime_error);   // input_size below in_channels
}

TEST (ConvNetCounts, WeightCountAndPrewarm)
{
    const json cfg = { { "channels", 16 }, { "dilations", { 1, 2, 4 } }, { "batchnorm", false }, { "activation", "Tanh" } };
    // The 1121 weights are 1·16·2 + 16 = 48 for the first block, 528 for each of the other two,
    // and 17 for the head. Kernels span two samples, so the reach is 1 + 1 + 2 + 4 = 8.
    auto net = nam::get_dsp (model ("ConvNet", cfg, std::vector<float> (1121, 0.01f)));
    EXPECT_EQ (net->GetPrewarmSamples(), 8);
    json bn = cfg;
    bn["batchnorm"] = true;
    // Batch normalisation drops each block's 16 biases and adds 4 × 16 + 1 = 65 values.
    EXPECT_NO_THROW (nam::get_dsp (model ("ConvNet", bn, std::vector<float> (1121 - 3 * 16 + 3 * 65, 0.5f))));
    json two = cfg;
    two["out_channels"] = 2;
    // A second output adds one head row, 16 weights and a bias.
    auto stereo = nam::get_dsp (model ("ConvNet", two, std::vector<float> (1121 + 17, 0.01f)));
    EXPECT_EQ (stereo->GetOutChannels(), 2);
}

TEST (WaveNetConfig, KeyForms)
{
    using nam::wavenet::GatingMode;
    // Wraps a single layer array in the smallest complete config and returns its parsed form, so
    // each case below states just the keys it varies.
    auto parse = [] (json layer) {
        return nam::wavenet::parse_config_json (json { { "layers", { layer } }, { "head_scale", 1.0 } }, 48000).layer_array_params[0];
    };
    json base = layerArray (1, 1, 4, 1, { 1, 2, 4, 8 });
    // A single kernel size is spread over all four dilations.
    EXPECT_EQ (parse (base).kernel_sizes, (std::vector<int> { 3, 3, 3, 3 }));
    json l = base;
    l["gating_mode"] = { "none", "gated", "none", "blended" };
    l["secondary_activation"] = { "Tanh", "ReLU", "Tanh", "SiLU" };
    const auto p = parse (l);
    EXPECT_EQ (p.gating_modes[1], GatingMode::GATED);
    EXPECT_EQ (p.secondary_activation_configs[1].type, nam::activations::ActivationType::ReLU);
    EXPECT_EQ (p.secondary_activation_configs[3].type, nam::activations::ActivationType::SiLU);
    // A list must have an entry for each layer: a one-entry list is refused, not spread like a
    // single value.
    l["secondary_activation"] = { "Tanh" };
    EXPECT_THROW (parse (l), std::runtime_error);
    l = base;
    l["gating_mode"] = "blended";
    EXPECT_EQ (parse (l).secondary_activation_configs[0].type, nam::activations::ActivationType::Sigmoid);
    l = base;
    // False turns the option off, an empty object turns it on with its defaults, and a bare true
    // is refused.
    l["conv_pre_film"] = false;
    l["conv_post_film"] = json::object();
    const auto films = parse (l);
    EXPECT_FALSE (films.conv_pre_film.active);
    EXPECT_TRUE (films.conv_post_film.active && films.conv_post_film.shift && films.conv_post_film.groups == 1);
    l["conv_pre_film"] = true;
    EXPECT_THROW (parse (l), std::runtime_error);
    l = base;
    l["layer1x1"] = { { "active", false }, { "groups", 1 } };
    l["layer1x1_post_film"] = json::object();
    try
    {
        parse (l);
        ADD_FAILURE();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ (e.what(), "Layer array 0: layer1x1_post_film cannot be active when layer1x1.active is false");
    }
    l = base;
    // A null head counts as no head object, so the kernel is 1. A real head object takes
    // precedence over the head_size of 1 still present in the base.
    l["head"] = nullptr;
    EXPECT_EQ (parse (l).head_kernel_size, 1);
    l["head"] = { { "out_channels", 2 }, { "kernel_size", 3 }, { "bias", true } };
    EXPECT_EQ (parse (l).head_size, 2);
    EXPECT_EQ (parse (l).head_kernel_size, 3);

    // A condition model without a rate inside a 48 kHz file is refused.
    json config = { { "layers", { base } }, { "head_scale", 1.0 } };
    // The rate of -1 makes the builder omit the key, so the condition model loads with an unknown
    // rate. An outer rate that is also unknown matches it.
    json cond = model ("Linear", { { "receptive_field", 1 }, { "bias", false } }, { 1.0f }, -1);
    config["condition_dsp"] = cond;
    try
    {
        nam::wavenet::parse_config_json (config, 48000);
        ADD_FAILURE();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ (e.what(), "Condition DSP expected sample rate (-1) doesn't match WaveNet expected sample rate (48000)!\n");
    }
    EXPECT_NO_THROW (nam::wavenet::parse_config_json (config, -1));
}

TEST (Activations, FastTanhSwitchRestoresLibraryTanh)
{
    using nam::activations::Activation;
    const auto original = Activation::get_activation ("Tanh");
    Activation::enable_fast_tanh();
    // The second call must not record the fast version as the one to restore; a single disable
    // afterwards has to bring back the first pointer.
    Activation::enable_fast_tanh();
    EXPECT_EQ (Activation::get_activation ("Tanh"), Activation::get_activation ("Fasttanh"));
    Activation::disable_fast_tanh();
    EXPECT_EQ (Activation::get_activation ("Tanh"), original);
    Activation::disable_lut ("Sigmoid");   // never enabled: the entry stays usable
    EXPECT_NE (Activation::get_activation ("Sigmoid"), nullptr);
}
