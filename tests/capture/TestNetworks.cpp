/*
 * Registers a small gain network with the nam library and builds model texts for it and for
 * several of the library's own architectures. A TestGain text reaches the parser registered here,
 * which makes a GainConfig, whose create makes the GainNet that does the processing. Each GainNet
 * reports to the shared TestGainCounters, from which tests can read how networks were created, run
 * and destroyed. The counters are process-wide and nothing here resets them, so a test has to
 * allow for what ran before it.
 */
#include "TestNetworks.h"

#include <nlohmann/json.hpp>

#include "nam/DSP.h"
#include "nam/ModelConfig.h"

namespace quen::test
{
std::atomic<int> TestGainCounters::alive { 0 };
std::atomic<int> TestGainCounters::prewarms { 0 };
std::atomic<int> TestGainCounters::longestRun { 0 };
std::atomic<int> TestGainCounters::largestBuffer { 0 };

namespace
{
// Multiplies the first input by one weight and writes the result to every output, so expected
// samples are easy to work out: 0.5 with a gain of 2 gives 1.
class GainNet final : public nam::DSP
{
public:
    GainNet (float g, int prewarmLength, int outputs, double rate) : nam::DSP (1, outputs, rate), gain (g), prewarmLength (prewarmLength)
    {
        // Paired with the decrement in the destructor, so alive returns to its earlier value once
        // all networks made since are destroyed.
        ++TestGainCounters::alive;
    }
    ~GainNet() override { --TestGainCounters::alive; }
    void process (float** in, float** out, int n) override
    {
        keepLargest (TestGainCounters::longestRun, n);
        for (int c = 0; c < GetOutChannels(); ++c)
            for (int i = 0; i < n; ++i)
                out[c][i] = in[0][i] * gain;
    }
    void prewarm() override
    {
        ++TestGainCounters::prewarms;
        nam::DSP::prewarm();
    }
    int GetPrewarmSamples() override { return prewarmLength; }
    void SetMaxBufferSize (int maxBufferSize) override
    {
        keepLargest (TestGainCounters::largestBuffer, maxBufferSize);
        nam::DSP::SetMaxBufferSize (maxBufferSize);
    }

private:
    // Raises the counter to value if that is larger, without a lock. A failed exchange reloads
    // seen, so the loop tries again or stops once another thread has stored something at least as
    // large: with 64 stored and 128 and 256 racing, 256 remains.
    static void keepLargest (std::atomic<int>& counter, int value)
    {
        int seen = counter.load();
        while (value > seen && ! counter.compare_exchange_weak (seen, value))
        {
        }
    }

    float gain;
    int prewarmLength;
};

class GainConfig final : public nam::ModelConfig
{
public:
    GainConfig (int p, int o) : prewarm (p), outputs (o) {}
    std::unique_ptr<nam::DSP> create (std::vector<float> weights, double rate) override
    {
        // A wrong weight count throws, which gives tests a model that parses but cannot be built.
        if (weights.size() != 1)
            throw std::runtime_error ("TestGain takes one weight");
        return std::make_unique<GainNet> (weights[0], prewarm, outputs, rate);
    }

private:
    int prewarm, outputs;
};

// Registration happens while static objects are constructed, before main. Config keys left out
// fall back to no prewarm and one output.
const nam::ConfigParserHelper registration ("TestGain", [] (const nlohmann::json& config, double) {
    return std::make_unique<GainConfig> (config.value ("prewarm", 0), config.value ("outputs", 1));
});
} // namespace

// extraTop holds raw JSON members without a comma at either end. sampleRate is also pasted in as
// text, so a caller can pass something that is no number; empty leaves the key out.
std::string gainModel (float gain, const std::string& extraTop, int prewarm, int outputs, const std::string& sampleRate)
{
    // The braces make a JSON array of one element, the form the weights key needs.
    nlohmann::json w = { gain };
    std::string text = R"({"version":"0.5.4","architecture":"TestGain","config":{"prewarm":)" + std::to_string (prewarm)
                     + R"(,"outputs":)" + std::to_string (outputs) + "},\"weights\":" + w.dump();
    if (! sampleRate.empty())
        text += ",\"sample_rate\":" + sampleRate;
    if (! extraTop.empty())
        text += "," + extraTop;
    return text + "}";
}

std::string lstmModel()
{
    return R"({"version":"0.5.4","architecture":"LSTM","sample_rate":48000,)"
           R"("config":{"num_layers":1,"input_size":1,"hidden_size":2},"weights":)"
         + nlohmann::json (std::vector<float> (64, 0.1f)).dump() + "}";
}

// All taps share one weight, so a constant input settles at taps * weight times its level. With no
// bias, the weights are exactly one per tap.
std::string linearModel (int taps, float weight)
{
    return R"({"version":"0.5.4","architecture":"Linear","sample_rate":48000,"config":{"receptive_field":)"
         + std::to_string (taps) + R"(,"bias":false},"weights":)"
         + nlohmann::json (std::vector<float> (std::size_t (taps), weight)).dump() + "}";
}

// Both submodels settle at a gain of 1 (4 * 0.25 and 8 * 0.125), though their lengths differ.
// ownWeights goes in before the config key, so unless empty it must end with a comma.
std::string slimmableContainer (const std::string& ownWeights)
{
    return R"({"version":"0.5.4","architecture":"SlimmableContainer","sample_rate":48000,)" + ownWeights
         + R"("config":{"submodels":[{"max_value":0.5,"model":)" + linearModel (4, 0.25f) + R"(},{"max_value":1.0,"model":)"
         + linearModel (8, 0.125f) + R"(}]},"metadata":{"loudness":-15.5}})";
}

// The weights are written as given, with no check of their number, so a caller can also build a
// model with too few or too many.
std::string tinyWavenet (const std::vector<float>& weights, const std::string& extraTop)
{
    std::string text = R"({"version":"0.5.4","architecture":"WaveNet","sample_rate":48000,"config":{"layers":[)"
                       R"({"input_size":1,"condition_size":1,"channels":1,"head_size":1,"kernel_size":2,"dilations":[1],)"
                       R"("activation":"Tanh","gated":false,"head_bias":false}],"head":null,"head_scale":1.0},"weights":)"
                     + nlohmann::json (weights).dump();
    if (! extraTop.empty())
        text += "," + extraTop;
    return text + "}";
}
} // namespace quen::test
