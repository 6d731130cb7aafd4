#pragma once
// Small model-file builders and a block runner shared by the runtime's tests.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "nam/DSP.h"
#include "nam/GetDsp.h"

namespace nam::test
{
using json = nlohmann::json;

inline std::vector<float> randomWeights (size_t n, unsigned seed, float scale = 0.3f)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-scale, scale);
    std::vector<float> w (n);
    for (auto& v : w)
        v = dist (rng);
    return w;
}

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
    if (sampleRate > 0)
        j["sample_rate"] = sampleRate;
    return j;
}

// Runs a mono signal through the network in blocks of `block`, after a Reset without prewarm, so
// the history before the first sample is silence of zeros, as in a reference loop.
inline std::vector<float> runBlocks (DSP& dsp, const std::vector<float>& x, int block)
{
    dsp.SetPrewarmOnReset (false);
    dsp.Reset (48000.0, block);
    std::vector<float> y (x.size());
    std::vector<float> in (static_cast<size_t> (block)), out (static_cast<size_t> (block));
    for (size_t pos = 0; pos < x.size(); pos += static_cast<size_t> (block))
    {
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
    std::vector<int> d { 1, 2, 4, 8, 16, 32, 64, 128, 256, 512 };
    json a = layerArray (1, 1, 16, 8, d);
    a["head_bias"] = false;
    json b = layerArray (16, 1, 8, 1, d);
    return json { { "layers", { a, b } }, { "head_scale", 0.02 } };
}
inline size_t waveNetWeightCount (const json& config)
{
    try
    {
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
