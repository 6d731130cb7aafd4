#pragma once
// Dilated causal convolution blocks (kernel 2, optional folded batch normalisation, activation)
// followed by a linear 1×1 head. Every temporary is sized by SetMaxBufferSize.
#include <memory>
#include <vector>

#include <Eigen/Dense>
#include <nlohmann/json.hpp>

#include "nam/Activations.h"
#include "nam/Conv1D.h"
#include "nam/DSP.h"
#include "nam/ModelConfig.h"

namespace nam::convnet
{
class BatchNorm
{
public:
    BatchNorm() = default;
    // Reads running mean, running variance, weight, bias (channels values each) and epsilon.
    BatchNorm (int channels, WeightIterator& weights);
    void process_ (Eigen::MatrixXf& x, long i_start, long i_end) const;

private:
    Eigen::VectorXf scale, offset;
};

class ConvNetBlock
{
public:
    void set_weights_ (int in_channels, int out_channels, int dilation, bool batchnorm, const activations::ActivationConfig& activation,
                       int groups, WeightIterator& weights);
    static long num_weights (int in_channels, int out_channels, bool batchnorm, int groups);
    void SetMaxBufferSize (int n);
    long get_out_channels() const { return conv.get_out_channels(); }
    void Process (const float* input, long ldx, int n);
    const Eigen::MatrixXf& GetOutput() const { return output; }

private:
    Conv1D conv;
    BatchNorm batchnorm;
    bool _batchnorm = false;
    std::shared_ptr<activations::Activation> activation;
    Eigen::MatrixXf output;
};

class ConvNet : public Buffer
{
public:
    // Throws std::runtime_error "Didn't touch all the weights when initializing ConvNet" for extra
    // weights, and for too few weights, an empty dilation list or non-positive sizes.
    ConvNet (int in_channels, int out_channels, int channels, const std::vector<int>& dilations, bool batchnorm,
             const activations::ActivationConfig& activation, std::vector<float>& weights, double expected_sample_rate, int groups = 1);
    void process (float** input, float** output, int num_frames) override;
    int GetPrewarmSamples() override { return mPrewarmSamples; }
    void SetMaxBufferSize (int maxBufferSize) override;

private:
    std::vector<ConvNetBlock> mBlocks;
    Eigen::MatrixXf mGathered;   // in_channels × F: the new input frames
    Eigen::MatrixXf mHeadWeight;
    Eigen::VectorXf mHeadBias;
    Eigen::MatrixXf mHeadOutput;
    int mPrewarmSamples = 0;
};

struct ConvNetConfig : public ModelConfig
{
    int channels = 0;
    std::vector<int> dilations;
    bool batchnorm = false;
    activations::ActivationConfig activation;
    int groups = 1, in_channels = 1, out_channels = 1;
    std::unique_ptr<DSP> create (std::vector<float> weights, double sampleRate) override;
};

ConvNetConfig parse_config_json (const nlohmann::json& config);
std::unique_ptr<ModelConfig> create_config (const nlohmann::json& config, double sampleRate);
} // namespace nam::convnet
