#pragma once
// The WaveNet: layer arrays of dilated residual layers whose per-layer outputs sum into a head,
// an optional post-stack head and an optional condition network. WaveNetConfig parses the
// "WaveNet" config of a model file; the network can also be built directly from
// LayerArrayParams and a flat weight vector (weight order: src/nam/README.md).
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <Eigen/Dense>
#include <nlohmann/json.hpp>

#include "nam/Activations.h"
#include "nam/Conv1D.h"
#include "nam/DSP.h"
#include "nam/ModelConfig.h"

namespace nam::wavenet
{
enum class GatingMode : std::int32_t
{
    NONE = 0,
    GATED = 1,
    BLENDED = 2
};

struct FiLMParams
{
    bool active = false;
    bool shift = false;
    int groups = 1;
};

struct Layer1x1Params
{
    bool active = true;
    int groups = 1;
};

struct Head1x1Params
{
    bool active = false;
    int out_channels = 0;
    int groups = 1;
};

// Validated parameters of one layer array. Throws std::invalid_argument for inconsistent sizes.
struct LayerArrayParams
{
    LayerArrayParams (int input_size, int condition_size, int head_size, int head_kernel_size, int channels, int bottleneck,
                      std::vector<int> kernel_sizes, std::vector<int> dilations,
                      std::vector<activations::ActivationConfig> activation_configs, std::vector<GatingMode> gating_modes,
                      bool head_bias, int groups_input, int groups_input_mixin, Layer1x1Params layer1x1, Head1x1Params head1x1,
                      std::vector<activations::ActivationConfig> secondary_activation_configs,
                      FiLMParams conv_pre_film = {}, FiLMParams conv_post_film = {}, FiLMParams input_mixin_pre_film = {},
                      FiLMParams input_mixin_post_film = {}, FiLMParams activation_pre_film = {}, FiLMParams activation_post_film = {},
                      FiLMParams layer1x1_post_film = {}, FiLMParams head1x1_post_film = {});

    int input_size;
    int condition_size;
    int head_size;
    int head_kernel_size;
    int channels;
    int bottleneck;
    std::vector<int> kernel_sizes;
    std::vector<int> dilations;
    std::vector<activations::ActivationConfig> activation_configs;
    std::vector<GatingMode> gating_modes;
    bool head_bias;
    int groups_input;
    int groups_input_mixin;
    Layer1x1Params layer1x1;
    Head1x1Params head1x1;
    std::vector<activations::ActivationConfig> secondary_activation_configs;
    FiLMParams conv_pre_film, conv_post_film, input_mixin_pre_film, input_mixin_post_film, activation_pre_film,
        activation_post_film, layer1x1_post_film, head1x1_post_film;
};

struct HeadParams
{
    int in_channels = 0;
    int channels = 0;
    int out_channels = 0;
    std::vector<int> kernel_sizes;
    activations::ActivationConfig activation_config;
};

class WaveNetConfig : public ModelConfig
{
public:
    std::unique_ptr<DSP> create (std::vector<float> weights, double sampleRate) override;

    int in_channels = 1;
    std::vector<LayerArrayParams> layer_array_params;
    float head_scale = 1.0f;
    bool with_head = false;
    std::optional<HeadParams> head_params;
    std::unique_ptr<DSP> condition_dsp;
};

GatingMode parseGatingMode (const std::string& s);
FiLMParams parseFilmParams (const nlohmann::json& layer, const char* key);
WaveNetConfig parse_config_json (const nlohmann::json& config, double expected_sample_rate);
// The registered "WaveNet" parser; hands slimmable configs to the slimmable WaveNet.
std::unique_ptr<ModelConfig> create_config (const nlohmann::json& config, double expected_sample_rate);

namespace detail
{
// Feature-wise modulation: a 1×1 of the condition gives a scale (and with shift an offset) per
// modulated channel.
class FiLM
{
public:
    FiLM (int condition_size, int dim, bool shift, int groups);
    void SetMaxBufferSize (int n);
    void set_weights_ (WeightIterator& weights) { mConv.set_weights_ (weights); }
    long get_num_weights() const { return mConv.get_num_weights(); }
    // u (dim rows, leading dimension ldu) modulated in place.
    void apply_inplace (float* u, long ldu, const Eigen::MatrixXf& condition, int n);
    // With a one-channel condition: modulate and add mixin · c in the same pass.
    bool CanFoldMixin (const Eigen::MatrixXf& condition) const { return condition.rows() == 1 && ! mConv.is_depthwise(); }
    void apply_inplace_with_mixin (float* u, long ldu, const Eigen::MatrixXf& condition, int n, const float* mixin);
    // The 1×1's weights (column-major, condition_size × dim·(shift ? 2 : 1): scales, then
    // offsets) and biases, for kernels that compute the modulation on the fly.
    const float* weight_data() const { return mConv.weight().data(); }
    const float* bias_data() const { return mConv.bias().data(); }
    bool has_shift() const { return mShift; }
    bool is_depthwise() const { return mConv.is_depthwise(); }

private:
    void applyGeneral (float* u, long ldu, const Eigen::MatrixXf& condition, int n);

    Conv1x1 mConv;
    int mDim;
    bool mShift;
};

struct LayerParams
{
    int condition_size, channels, bottleneck, kernel_size, dilation;
    activations::ActivationConfig activation_config;
    GatingMode gating_mode;
    int groups_input, groups_input_mixin;
    Layer1x1Params layer1x1;
    Head1x1Params head1x1;
    activations::ActivationConfig secondary_activation_config;
    FiLMParams conv_pre_film, conv_post_film, input_mixin_pre_film, input_mixin_post_film, activation_pre_film,
        activation_post_film, layer1x1_post_film, head1x1_post_film;
};

class Layer
{
public:
    explicit Layer (const LayerParams& params);
    void SetMaxBufferSize (int n);
    // A weight-count walk that reads nothing; the network checks it before set_weights_.
    long get_num_weights() const;
    void set_weights_ (WeightIterator& weights);
    // x: channels rows (leading dimension ldx); condition: condition_size rows.
    // headAccumulator (HeadRows() × n, may be null): a layer that FusesHeadSum() adds its head
    // contribution there itself; for the others the caller adds HeadContribution().
    void Process (const float* x, long ldx, const Eigen::MatrixXf& condition, int n, float* headAccumulator = nullptr);
    // The same, with the output written over x (a residual 1×1 without post-FiLM only).
    bool CanProcessInPlace() const { return mLayer1x1 && ! mLayer1x1PostFilm; }
    void ProcessInPlace (float* x, long ldx, const Eigen::MatrixXf& condition, int n, float* headAccumulator = nullptr);
    bool FusesHeadSum() const { return mFuseHeadSum || mFuseGateHead; }
    // The fused layer chained through histories (RunsFused() only): the layer's input block is
    // written into its own history through InputArea (n) (channels × n, leading dimension
    // channels), then ProcessFusedInto runs the layer from there and writes its output to out
    // (same shape), which may be the next layer's InputArea: no copy between layers.
    bool RunsFused() const { return mFusedKernel; }
    float* InputArea (int n) { return mConv.HistoryInput (n); }
    void ProcessFusedInto (float* out, const Eigen::MatrixXf& condition, int n, float* headAccumulator);
    // The same with every signal held channel by channel (kernels::fused_tanh_layer_rows): the
    // history is kept so once SetChannelMajorHistory() has been called (before SetMaxBufferSize),
    // InputArea's rows are InputRowStride() apart, out's outRowStride and the head's headRowStride.
    void SetChannelMajorHistory() { mConv.SetChannelMajorHistory (true); }
    long InputRowStride() const { return mConv.HistoryRowStride(); }
    void ProcessFusedRowsInto (float* out, long outRowStride, const Eigen::MatrixXf& condition, int n, float* head, long headRowStride);
    const Eigen::MatrixXf& GetOutput() const { return mOutput; }
    // The head contribution: z itself when mHeadFromZ, else the head output.
    const float* HeadContribution() const { return mHeadFromZ ? mZ.data() : mHeadOutput.data(); }
    long HeadRows() const { return mHeadFromZ ? mZ.rows() : mHeadOutput.rows(); }

private:
    // Steps up to the activation and the head 1×1; returns the activation result `a` (B rows,
    // leading dimension lda).
    const float* run_ (const float* x, long ldx, const Eigen::MatrixXf& condition, int n, long& lda, float* headAccumulator);
    // The layer's weights as the fused kernels read them.
    kernels::FusedTanhWeights fusedWeights (const Eigen::MatrixXf& condition) const;
    // The fused kernel's description over a history block (tap 0 of the first frame) and a stream.
    kernels::FusedTanhLayer fusedPass (const float* history, float* stream, const Eigen::MatrixXf& condition, float* headAccumulator) const;

    Conv1D mConv;
    Conv1x1 mInputMixin;
    std::unique_ptr<Conv1x1> mLayer1x1;
    std::unique_ptr<Conv1x1> mHead1x1;
    Eigen::MatrixXf mZ, mOutput, mHeadOutput, mFilmScratch, mGateA, mGateB;
    std::shared_ptr<activations::Activation> mActivation, mSecondary;
    GatingMode mGatingMode;
    int mChannels, mBottleneck, mConditionSize;
    bool mHeadFromZ;
    bool mFusedGate = false;
    bool mMixinFoldsIntoConv = false;
    bool mFuseHeadSum = false;   // plain tanh layer whose z is its head contribution
    bool mFuseGateHead = false;  // tanh · sigmoid gate (and a one-channel activation post-FiLM) adding its own head sum
    bool mFusedKernel = false;   // the whole in-place layer runs as one kernel pass (kernels::fused_tanh_layer)
    std::unique_ptr<FiLM> mConvPreFilm, mConvPostFilm, mInputMixinPreFilm, mInputMixinPostFilm, mActivationPreFilm,
        mActivationPostFilm, mLayer1x1PostFilm, mHead1x1PostFilm;
};

class LayerArray
{
public:
    explicit LayerArray (const LayerArrayParams& params);
    void SetMaxBufferSize (int n);
    long get_num_weights() const;
    void set_weights_ (WeightIterator& weights);
    // x: input_size rows. Uses the head accumulator as it stands (the caller fills it).
    void ProcessInner (const float* x, long ldx, const Eigen::MatrixXf& condition, int n);
    Eigen::MatrixXf& HeadAccumulator() { return mHeadAccumulator; }
    const Eigen::MatrixXf& GetLayerOutputs() const { return mLayerOutputs; }
    // Nothing reads this array's layer outputs (the network's last array): a chain held channel by
    // channel then leaves them in its rows instead of turning them back frame by frame.
    void SetLayerOutputsUnread() { mLayerOutputsRead = false; }
    const Eigen::MatrixXf& GetHeadOutputs() const { return mHeadRechannel.GetOutput(); }
    int get_receptive_field() const;
    int get_channels() const { return mChannels; }
    int get_head_in() const { return mHeadIn; }

private:
    Conv1x1 mRechannel;
    std::vector<Layer> mLayers;
    Eigen::MatrixXf mLayerOutputs;
    Eigen::MatrixXf mHeadAccumulator;
    Conv1D mHeadRechannel;
    int mHeadIn;
    int mChannels;
    std::vector<int> mDilations, mKernelSizes;
    int mHeadKernelSize;
    bool mChainFused = false;   // every layer runs fused, each writing into the next one's history
    // The chain runs channel by channel (kernels::fused_tanh_layer_rows): the histories, the head
    // sum (mHeadRows, frames × head rows) and the last layer's output (mOutputRows) are held so,
    // the rechannel's output (mRechannelOut) is turned into the first history's rows, and the head
    // rechannel reads the rows where it has a one-row form, else a frame-major copy.
    bool mChainRows = false;
    bool mLayerOutputsRead = true;
    Eigen::MatrixXf mRechannelOut, mHeadRows, mOutputRows;
};

class Head
{
public:
    explicit Head (const HeadParams& params);
    void SetMaxBufferSize (int n);
    long get_num_weights() const;
    void set_weights_ (WeightIterator& weights);
    // Applies stage activations in place to x's first n columns, so x is scratch.
    const Eigen::MatrixXf& process (Eigen::MatrixXf& x, int n);
    int receptive_field() const;
    int in_channels() const { return mInChannels; }
    int out_channels() const { return mOutChannels; }
    std::vector<Conv1D>& stages() { return mStages; }

private:
    std::vector<Conv1D> mStages;
    std::vector<std::shared_ptr<activations::Activation>> mActivations;
    int mInChannels, mOutChannels;
};
} // namespace detail

class WaveNet : public DSP
{
public:
    // Throws std::runtime_error for shapes that do not chain, a condition network that does not
    // fit, or a weight count that differs from what the layers take (nothing is read past the end).
    WaveNet (int in_channels, const std::vector<LayerArrayParams>& layer_array_params, float head_scale, bool with_head,
             std::optional<HeadParams> head_params, std::vector<float> weights, std::unique_ptr<DSP> condition_dsp,
             double expected_sample_rate);

    void process (float** input, float** output, int num_frames) override;
    int GetPrewarmSamples() override { return mPrewarmSamples; }
    void SetPrewarmOnReset (bool prewarm) override;
    void SetMaxBufferSize (int maxBufferSize) override;
    // The number of weights the layers take, the head scale included.
    long get_num_weights() const;

protected:
    void set_weights_ (const std::vector<float>& weights);
    void _set_condition_array (float** input, int offset, int n);
    void _process_condition (int n);
    int _get_condition_channels() const { return static_cast<int> (mConditionInput.rows()); }

private:
    void processChunk (float** input, float** output, int offset, int n);

    Eigen::MatrixXf mConditionInput;
    Eigen::MatrixXf mCondition;
    std::unique_ptr<DSP> mConditionDsp;
    std::vector<std::vector<float>> mConditionInputBuffers, mConditionOutputBuffers;
    std::vector<float*> mConditionInputPointers, mConditionOutputPointers;
    std::vector<detail::LayerArray> mLayerArrays;
    float mHeadScale;
    std::unique_ptr<detail::Head> mHead;
    Eigen::MatrixXf mHeadInput;
    int mPrewarmSamples = 0;
    int mInChannelsWaveNet;
};
} // namespace nam::wavenet
