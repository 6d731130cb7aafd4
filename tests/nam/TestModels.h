/*
 * Builds model files as JSON in memory, makes repeatable inputs for them and runs the resulting
 * networks block by block, so that tests need no files on disk. A config from the layer and
 * standard builders goes into the model wrapper together with weights, and the JSON is then loaded
 * through get_dsp. The weight list must have the exact length the config implies, so for a WaveNet
 * that length can be asked of the loader itself by handing it far too many. Outputs come from the
 * block runner, which resets the network first, so one network can be run repeatedly and compared.
 */
#pragma once
// Small model-file builders and a block runner shared by the runtime's tests.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "nam/DSP.h"
#include "nam/GetDsp.h"

#include "Noise.h"

namespace nam::test
{
using json = nlohmann::json;

inline std::vector<float> randomWeights (size_t n, unsigned seed, float scale = 0.3f) { return quen::test::noise (n, seed, scale); }

// A sine of amplitude 0.6 plus noise of at most 0.3, so samples stay within about ±0.9. The sine
// advances 0.05 radian per sample, a period of about 126 samples. The same n and seed give the
// same signal within a build.
inline std::vector<float> testSignal (int n, unsigned seed = 7)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> x (static_cast<size_t> (n));
    for (int i = 0; i < n; ++i)
        x[static_cast<size_t> (i)] = 0.6f * std::sin (0.05f * static_cast<float> (i)) + 0.3f * dist (rng);
    return x;
}

inline json model (const std::string& architecture, json config, std::vector<float> weights, double sampleRate = 48000.0)
{
    json j = { { "version", "0.5.4" }, { "architecture", architecture }, { "config", std::move (config) }, { "weights", std::move (weights) } };
    // Zero or a negative rate leaves the key out altogether, which is how tests make a file that
    // states no rate.
    if (sampleRate > 0)
        j["sample_rate"] = sampleRate;
    return j;
}

// Runs a mono signal through the network in blocks of `block`, after a Reset without prewarm, so
// the history before the first sample is silence of zeros, as in a reference loop.
inline std::vector<float> runBlocks (DSP& dsp, const std::vector<float>& x, int block)
{
    // Prewarm has to be switched off before Reset, since Reset is what would run it. The setting
    // stays off on the network afterwards.
    dsp.SetPrewarmOnReset (false);
    dsp.Reset (48000.0, block);
    std::vector<float> y (x.size());
    std::vector<float> in (static_cast<size_t> (block)), out (static_cast<size_t> (block));
    for (size_t pos = 0; pos < x.size(); pos += static_cast<size_t> (block))
    {
        // The last block may be short: 700 samples in blocks of 37 are 18 full blocks and one of
        // 34. The block size must be above zero or the loop would not advance.
        const int n = static_cast<int> (std::min (x.size() - pos, static_cast<size_t> (block)));
        std::copy (x.begin() + static_cast<long> (pos), x.begin() + static_cast<long> (pos) + n, in.begin());
        float* ip = in.data();
        float* op = out.data();
        dsp.process (&ip, &op, n);
        std::copy (out.begin(), out.begin() + n, y.begin() + static_cast<long> (pos));
    }
    return y;
}

inline float maxAbsDiff (const std::vector<float>& a, const std::vector<float>& b)
{
    float m = 0.0f;
    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        m = std::max (m, std::fabs (a[i] - b[i]));
    // Vectors of different lengths give 1e30, so a tolerance check fails instead of passing on the
    // common part.
    return a.size() == b.size() ? m : 1e30f;
}

// The weight count a WaveNet config needs, read from the refusal of an oversized vector.
size_t waveNetWeightCount (const json& config);

// One layer-array object of a WaveNet config.
inline json layerArray (int input, int condition, int channels, int head, std::vector<int> dilations, int kernel = 3, const json& activation = "Tanh")
{
    return json { { "input_size", input }, { "condition_size", condition }, { "channels", channels }, { "head_size", head },
                  { "head_bias", true }, { "kernel_size", kernel }, { "dilations", dilations }, { "activation", activation } };
}

// The standard model: 16 then 8 channels, kernel 3, dilations 1…512 in each array, tanh.
inline json standardWaveNetConfig()
{
    // One 13802-weight network. The first array takes 16 + 10 × 1072 + 128 = 10864, the second 128
    // + 10 × 280 + 9 = 2937, and the head scale takes one more. The second array's input size must
    // equal the first's 16 channels, and the first's head size the second's 8 channels.
    std::vector<int> d { 1, 2, 4, 8, 16, 32, 64, 128, 256, 512 };
    json a = layerArray (1, 1, 16, 8, d);
    a["head_bias"] = false;
    json b = layerArray (16, 1, 8, 1, d);
    return json { { "layers", { a, b } }, { "head_scale", 0.02 } };
}
// One model of every architecture, each WaveNet option among them.
inline std::vector<std::pair<const char*, json>> everyArchitecture()
{
    json slim = standardWaveNetConfig();
    slim["layers"][0]["slimmable"] = { { "method", "slice_channels_uniform" }, { "kwargs", { { "allowed_channels", { 4, 8, 16 } } } } };
    // Every optional WaveNet path at once: gating, blending, FiLM, head 1×1, condition model and
    // post-stack head.
    json rich = standardWaveNetConfig();
    for (auto& l : rich["layers"])
    {
        // The condition model added below has two outputs, so both arrays must take a condition of
        // size 2. Four dilations go with four gating modes, one per layer.
        l["condition_size"] = 2;
        l["dilations"] = { 1, 2, 4, 8 };
        l["gating_mode"] = { "gated", "blended", "none", "gated" };
        l["conv_pre_film"] = json::object();
        l["activation_post_film"] = json::object();
        l["layer1x1_post_film"] = { { "shift", false } };
    }
    rich["layers"][0]["head1x1"] = { { "active", true }, { "out_channels", 16 }, { "groups", 1 } };
    rich["layers"][0]["head1x1_post_film"] = json::object();
    // The head object replaces these two keys. Its 8 output channels still have to match the
    // channels of the second array.
    rich["layers"][0].erase ("head_size");
    rich["layers"][0].erase ("head_bias");
    rich["layers"][0]["head"] = { { "out_channels", 8 }, { "kernel_size", 2 }, { "bias", true } };
    rich["head"] = { { "channels", 4 }, { "out_channels", 1 }, { "kernel_sizes", { 2, 1 } }, { "activation", "Tanh" } };
    json condLayer = layerArray (1, 1, 2, 2, { 1, 2 });
    rich["condition_dsp"] = model ("WaveNet", { { "layers", { condLayer } }, { "head_scale", 1.0 } }, randomWeights (waveNetWeightCount ({ { "layers", { condLayer } }, { "head_scale", 1.0 } }), 7));
    // Weight counts follow from the configs. The LSTM has 4·8·(1+8) matrix values, 48 for biases
    // and initial state, and 9 for the head. The ConvNet has 8+4 and 32+4 for its two blocks and 5
    // for the head. Tests pick entries by position, so the order matters.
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

inline size_t waveNetWeightCount (const json& config)
{
    try
    {
        // Works for configs needing fewer than 400000 weights, as the refusal then names the
        // number assigned. Other refusals lack that word and end in the zero below.
        get_dsp (model ("WaveNet", config, std::vector<float> (400000, 0.0f)));
    }
    catch (const std::exception& e)
    {
        const std::string s = e.what();
        const auto at = s.find ("assigned ");
        if (at != std::string::npos)
            return static_cast<size_t> (std::stol (s.substr (at + 9)));
    }
    return 0;
}
} // namespace nam::test
