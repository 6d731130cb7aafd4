/*
 * Runs a stack of LSTM layers sample by sample and maps the last hidden state to the outputs
 * through a linear head. One flat weight list is consumed in order by a single iterator: each cell
 * in turn, then the head. Each cell keeps its input and hidden state in one vector, so a step is
 * one matrix product followed by the gates, and the new hidden state lands where the next step
 * reads it. State carries over between process calls until SetMaxBufferSize restores the stored
 * start.
 */
#include "nam/Lstm.h"

#include <stdexcept>

#include "nam/Activations.h"
#include "nam/JsonRead.h"
#include "nam/Kernels.h"

namespace nam::lstm
{
LSTMCell::LSTMCell (int I, int H, WeightIterator& weights) : input_size (I), hidden_size (H)
{
    w.resize (4 * H, I + H);
    for (int r = 0; r < 4 * H; ++r)
        for (int col = 0; col < I + H; ++col)
            w (r, col) = *(weights++);
    b.resize (4 * H);
    for (int r = 0; r < 4 * H; ++r)
        b (r) = *(weights++);
    xh = Eigen::VectorXf::Zero (I + H);
    for (int k = 0; k < H; ++k)
        xh (I + k) = *(weights++);
    c.resize (H);
    for (int k = 0; k < H; ++k)
        c (k) = *(weights++);
    // Kept apart because processing overwrites both states; restart copies them back.
    initialHidden = xh.tail (H);
    initialCell = c;
    ifgo = Eigen::VectorXf::Zero (4 * H);
    // σ(x) = ½(tanh(x/2) + 1): the input, forget and output gate rows are stored halved (exact, a
    // power of two), so one tanh pass over all 4H pre-activations serves every gate.
    for (int r = 0; r < 4 * H; ++r)
        if (r < 2 * H || r >= 3 * H)
        {
            w.row (r) *= 0.5f;
            b (r) *= 0.5f;
        }
}

void LSTMCell::process_ (const float* x)
{
    const int I = input_size, H = hidden_size;
    for (int i = 0; i < I; ++i)
        xh (i) = x[i];
    // The product reads the previous hidden state from the tail of xh, so it must finish before
    // that tail is overwritten below.
    kernels::recurrent_product (4 * H, I + H, w.data(), xh.data(), ifgo.data(), b.data());
    float* g = ifgo.data();
    float* hidden = xh.data() + I;
    // The flag is read on every step, so a change takes effect at the next sample.
    if (activations::Activation::using_fast_tanh)
    {
        for (int k = 0; k < 4 * H; ++k)
            g[k] = activations::fast_tanh (g[k]);
        // The hidden slots briefly hold the new cell state, which the next loop squashes and
        // gates. A gate whose tanh is 0 passes half: 0.5 · (0 + 1).
        for (int k = 0; k < H; ++k)
            hidden[k] = c (k) = 0.5f * (g[H + k] + 1.0f) * c (k) + 0.5f * (g[k] + 1.0f) * g[2 * H + k];
        for (int k = 0; k < H; ++k)
            hidden[k] = 0.5f * (g[3 * H + k] + 1.0f) * activations::fast_tanh (hidden[k]);
        return;
    }
    kernels::lstm_step (g, c.data(), hidden, H);
}

LSTM::LSTM (int in_channels, int out_channels, int num_layers, int input_size, int hidden_size, std::vector<float>& weights,
            double expected_sample_rate)
    : DSP (in_channels, out_channels, expected_sample_rate)
{
    if (num_layers > 0 && (input_size < 1 || hidden_size < 1))
        throw std::runtime_error ("LSTM: input_size and hidden_size must be >= 1");
    // Every input channel is written into the input vector each sample.
    if (input_size < in_channels)
        throw std::runtime_error ("LSTM: input_size (" + std::to_string (input_size) + ") must be at least in_channels (" + std::to_string (in_channels) + ")");
    // These caps come before the weight count is summed, which keeps that sum small.
    if (num_layers > 64 || input_size > 1024 || hidden_size > 1024)
        throw std::runtime_error ("LSTM: more than 64 layers or sizes above 1024 are not supported");
    long expected = 0;
    // The first layer reads the input vector, later ones a hidden state. One layer with input 1
    // and hidden 16 needs 4 · 16 · 17 + 96 = 1184 values, and a one-channel head 17 more.
    for (int l = 0; l < num_layers; ++l)
        expected += LSTMCell::num_weights (l == 0 ? input_size : hidden_size, hidden_size);
    if (num_layers > 0)
        expected += static_cast<long> (out_channels) * (hidden_size + 1);
    // The iterator has no bounds check, so the length must be settled before the first cell reads
    // from it.
    if (static_cast<long> (weights.size()) < expected)
        throw std::runtime_error ("LSTM: weights hold " + std::to_string (weights.size()) + " values, the layout needs " + std::to_string (expected));
    input = Eigen::VectorXf::Zero (std::max (input_size, 0));
    output = Eigen::VectorXf::Zero (out_channels);
    WeightIterator it = weights.begin();
    for (int l = 0; l < num_layers; ++l)
        layers.emplace_back (l == 0 ? input_size : hidden_size, hidden_size, it);
    if (num_layers > 0)
    {
        head_weight.resize (out_channels, hidden_size);
        for (int r = 0; r < out_channels; ++r)
            for (int k = 0; k < hidden_size; ++k)
                head_weight (r, k) = *(it++);
        head_bias.resize (out_channels);
        for (int r = 0; r < out_channels; ++r)
            head_bias (r) = *(it++);
    }
}

void LSTMCell::restart()
{
    // Clearing comes first, as it wipes the whole vector, hidden part included.
    xh.setZero();
    xh.tail (hidden_size) = initialHidden;
    c = initialCell;
}

void LSTM::SetMaxBufferSize (int maxBufferSize)
{
    DSP::SetMaxBufferSize (maxBufferSize);
    for (auto& layer : layers)
        layer.restart();
}

int LSTM::GetPrewarmSamples()
{
    // Half a second of samples: 24000 at 48 kHz. A zero, negative or NaN rate fails the comparison
    // and gives 1, and the upper bound keeps the cast within int.
    const double half = 0.5 * mExpectedSampleRate;
    const int n = half >= 2.0 && half < 1e9 ? static_cast<int> (half) : 1;
    return n >= 2 ? n : 1;
}

void LSTM::_process_sample()
{
    // Without layers the inputs pass straight through, and surplus outputs are silent.
    if (layers.empty())
    {
        for (int c = 0; c < mOutChannels; ++c)
            output (c) = c < mInChannels ? input (c) : 0.0f;
        return;
    }
    layers[0].process_ (input.data());
    // Each layer takes the hidden state the one below has just computed for this same sample, so a
    // stack adds no delay.
    for (size_t l = 1; l < layers.size(); ++l)
        layers[l].process_ (layers[l - 1].get_hidden_state());
    const int H = static_cast<int> (head_weight.cols());
    const float* hidden = layers.back().get_hidden_state();
    // With one output the weight matrix is a single row, hence contiguous, and a dot product is
    // enough. Otherwise it is one tap and one frame, so the tap step of 0 has no effect.
    if (mOutChannels == 1)
        output (0) = kernels::dot (head_weight.data(), hidden, H) + head_bias (0);
    else
        kernels::gemm_taps (mOutChannels, H, 1, head_weight.data(), hidden, 0, H, output.data(), mOutChannels, 1, head_bias.data(), kernels::Start::Init);
}

void LSTM::process (float** in, float** out, int num_frames)
{
    for (int t = 0; t < num_frames; ++t)
    {
        // All channels of a frame are read before any is written, so input and output may share
        // buffers. Entries of the input vector beyond the channels keep their initial zero.
        for (int c = 0; c < mInChannels; ++c)
            input (c) = in[c][t];
        _process_sample();
        for (int c = 0; c < mOutChannels; ++c)
            out[c][t] = output (c);
    }
}

LSTMConfig parse_config_json (const nlohmann::json& config)
{
    const json_read::Fields f (config, "LSTM config: ");
    // Sizes are read without range checks here; the LSTM constructor makes them.
    LSTMConfig c;
    c.num_layers = f.req<int> ("num_layers");
    c.input_size = f.req<int> ("input_size");
    c.hidden_size = f.req<int> ("hidden_size");
    c.in_channels = f.opt<int> ("in_channels", 1);
    c.out_channels = f.opt<int> ("out_channels", 1);
    return c;
}

std::unique_ptr<ModelConfig> create_config (const nlohmann::json& config, double)
{
    return std::make_unique<LSTMConfig> (parse_config_json (config));
}

std::unique_ptr<DSP> LSTMConfig::create (std::vector<float> weights, double sampleRate)
{
    return std::make_unique<LSTM> (in_channels, out_channels, num_layers, input_size, hidden_size, weights, sampleRate);
}
} // namespace nam::lstm
