#pragma once
// A stack of LSTM layers and a linear head, run one sample at a time.
#include <memory>
#include <vector>

#include <Eigen/Dense>
#include <nlohmann/json.hpp>

#include "nam/Conv1D.h"
#include "nam/DSP.h"
#include "nam/ModelConfig.h"

namespace nam::lstm
{
class LSTMCell
{
public:
    // Reads w (4H × (I + H), row by row), b (4H), the initial hidden state (H), the initial cell state (H).
    LSTMCell (int input_size, int hidden_size, WeightIterator& weights);
    void process_ (const float* x);
    // Back to the initial hidden and cell state the model stores.
    void restart();
    const float* get_hidden_state() const { return xh.data() + input_size; }
    static long num_weights (int input_size, int hidden_size) { return 4L * hidden_size * (input_size + hidden_size) + 6L * hidden_size; }

private:
    Eigen::MatrixXf w;
    Eigen::VectorXf b, xh, ifgo, c;
    Eigen::VectorXf initialHidden, initialCell;
    int input_size, hidden_size;
};

class LSTM : public DSP
{
public:
    // Throws std::runtime_error for a weight count other than the layout's (extra values after the
    // head are tolerated, as stored files may carry them), non-positive sizes, or an input_size
    // that cannot hold the input channels.
    LSTM (int in_channels, int out_channels, int num_layers, int input_size, int hidden_size, std::vector<float>& weights,
          double expected_sample_rate);
    void process (float** input, float** output, int num_frames) override;
    int GetPrewarmSamples() override;
    // A reset starts from the stored initial state, as a fresh network does.
    void SetMaxBufferSize (int maxBufferSize) override;

private:
    void _process_sample();

    Eigen::MatrixXf head_weight;
    Eigen::VectorXf head_bias;
    std::vector<LSTMCell> layers;
    Eigen::VectorXf input, output;
};

struct LSTMConfig : public ModelConfig
{
    int num_layers = 0, input_size = 0, hidden_size = 0, in_channels = 1, out_channels = 1;
    std::unique_ptr<DSP> create (std::vector<float> weights, double sampleRate) override;
};

LSTMConfig parse_config_json (const nlohmann::json& config);
std::unique_ptr<ModelConfig> create_config (const nlohmann::json& config, double sampleRate);
} // namespace nam::lstm
