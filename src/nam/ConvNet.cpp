/*
 * Builds a chain of dilated convolution blocks with a linear head from one flat weight vector,
 * then streams audio through it. The constructor checks the sizes and the total weight count, then
 * walks a single iterator through the blocks in order and last through the head, so the reading
 * order is the weight layout. Until SetMaxBufferSize has sized the matrices, process gives
 * silence. Each piece goes from the base class's per-channel history into one channels × frames
 * matrix, through each block's own output matrix, and through the head to the caller's channels.
 * The JSON functions at the end produce the config object that creates the network.
 */
#include "nam/ConvNet.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "nam/JsonRead.h"
#include "nam/Kernels.h"

namespace nam::convnet
{
// Folds w · (x − mean) / sqrt (var + eps) + b into one factor and one offset per channel, so
// running it costs a multiply and an add. With mean 2, var 0.75, eps 0.25, w 3 and b 1, scale is 3
// and offset 1 − 3 · 2 = −5; an input of 2, the mean, gives 1, which is b. The iterator is not
// bounds-checked here: the ConvNet constructor has counted the weights beforehand.
BatchNorm::BatchNorm (int channels, WeightIterator& weights)
{
    Eigen::VectorXf mean (channels), var (channels), w (channels), b (channels);
    for (auto* v : { &mean, &var, &w, &b })
        for (int c = 0; c < channels; ++c)
            (*v) (c) = *(weights++);
    const float eps = *(weights++);
    scale.resize (channels);
    offset.resize (channels);
    for (int c = 0; c < channels; ++c)
    {
        scale (c) = w (c) / std::sqrt (var (c) + eps);
        offset (c) = b (c) - scale (c) * mean (c);
    }
}

void BatchNorm::process_ (Eigen::MatrixXf& x, long i_start, long i_end) const
{
    for (long t = i_start; t < i_end; ++t)
        x.col (t) = x.col (t).cwiseProduct (scale) + offset;
}

// Must agree with what set_weights_ consumes, because the constructor's length check relies on it.
// The 2 is the kernel size; batch normalisation takes four vectors plus one epsilon and replaces
// the bias. From 1 to 8 channels in one group that is 16 + 33 = 49 values with it, 16 + 8 = 24
// without.
long ConvNetBlock::num_weights (int in, int out, bool batchnorm, int groups)
{
    return 2L * out * (in / groups) + (batchnorm ? 4L * out + 1 : out);
}

void ConvNetBlock::set_weights_ (int in, int out, int dilation, bool bn, const activations::ActivationConfig& config, int groups,
                                 WeightIterator& weights)
{
    _batchnorm = bn;
    // The convolution has a bias only without batch normalisation, whose offset otherwise does
    // that job. Its weights come before the normalisation's, so these two reads cannot be swapped.
    conv.set_size_and_weights_ (in, out, 2, dilation, ! bn, groups, weights);
    if (bn)
        batchnorm = BatchNorm (out, weights);
    activation = activations::Activation::get_activation (config);
    if (! activation)
        throw std::runtime_error ("ConvNet: unsupported activation");
}

void ConvNetBlock::SetMaxBufferSize (int n)
{
    conv.SetMaxBufferSize (n);
    output.setZero (conv.get_out_channels(), n);
}

void ConvNetBlock::Process (const float* input, long ldx, int n)
{
    conv.Process (input, ldx, n);
    // The copy gives normalisation and activation a matrix of the block's own to work on in place.
    // Only the first n columns are assigned, so nothing is resized; n must not exceed the size
    // given to SetMaxBufferSize.
    output.leftCols (n) = conv.GetOutput().leftCols (n);
    if (_batchnorm)
        batchnorm.process_ (output, 0, n);
    activation->applyColumns (output.data(), output.rows(), n);
}

// The base class is constructed before the body runs, so the initialiser itself has to cope with
// an empty list and with dilations below 1; both are rejected afterwards. The blocks' convolutions
// keep their own past input.
ConvNet::ConvNet (int in_channels, int out_channels, int channels, const std::vector<int>& dilations, bool batchnorm,
                  const activations::ActivationConfig& activation, std::vector<float>& weights, double expected_sample_rate, int groups)
    : Buffer (in_channels, out_channels, dilations.empty() ? 1 : std::max (1, *std::max_element (dilations.begin(), dilations.end())),
              expected_sample_rate)
{
    if (dilations.empty())
        throw std::runtime_error ("ConvNet: dilations must not be empty");
    if (channels < 1 || groups < 1)
        throw std::runtime_error ("ConvNet: channels and groups must be >= 1");
    if (in_channels > 64 || out_channels > 64)
        throw std::runtime_error ("ConvNet: more than 64 channels in or out are not supported");
    // Starts with the head's matrix and bias, then adds each block. One input, one output, 8
    // channels, dilations 1 and 2, batch normalisation and one group need 9 + 49 + 161 = 219
    // values. The count must match exactly before anything is read through the unchecked iterator.
    long expected = static_cast<long> (out_channels) * channels + out_channels;
    for (size_t b = 0; b < dilations.size(); ++b)
    {
        if (dilations[b] < 1)
            throw std::runtime_error ("ConvNet: dilations must be >= 1");
        const int in = b == 0 ? in_channels : channels;
        if (in % groups != 0 || channels % groups != 0)
            throw std::runtime_error ("ConvNet: channels (" + std::to_string (in) + ", " + std::to_string (channels)
                                      + ") must be divisible by groups (" + std::to_string (groups) + ")");
        expected += ConvNetBlock::num_weights (in, channels, batchnorm, groups);
    }
    if (static_cast<long> (weights.size()) < expected)
        throw std::runtime_error ("ConvNet: weights hold " + std::to_string (weights.size()) + " values, the layout needs " + std::to_string (expected));
    if (static_cast<long> (weights.size()) > expected)
        throw std::runtime_error ("Didn't touch all the weights when initializing ConvNet");

    WeightIterator it = weights.begin();
    mBlocks.resize (dilations.size());
    for (size_t b = 0; b < dilations.size(); ++b)
        mBlocks[b].set_weights_ (b == 0 ? in_channels : channels, channels, dilations[b], batchnorm, activation, groups, it);
    mHeadWeight.resize (out_channels, channels);
    for (int r = 0; r < out_channels; ++r)
        for (int c = 0; c < channels; ++c)
            mHeadWeight (r, c) = *(it++);
    mHeadBias.resize (out_channels);
    for (int r = 0; r < out_channels; ++r)
        mHeadBias (r) = *(it++);
    // With kernel 2 each block looks back by its dilation, so the output depends on 1 + the sum of
    // the dilations: 1, 2 and 4 give 8 samples. The cap keeps the result within int.
    long prewarm = 1;
    for (int d : dilations)
        prewarm += d;
    mPrewarmSamples = static_cast<int> (std::min<long> (prewarm, 1L << 30));
}

void ConvNet::SetMaxBufferSize (int maxBufferSize)
{
    Buffer::SetMaxBufferSize (maxBufferSize);
    const int n = std::max (maxBufferSize, 0);
    for (auto& block : mBlocks)
        block.SetMaxBufferSize (n);
    mGathered.setZero (mInChannels, n);
    mHeadOutput.setZero (mOutChannels, n);
}

// Works through the call in pieces of at most mMaxBufferSize frames, the size the matrices hold:
// 150 frames with a maximum of 64 run as 64, 64 and 22. Within a piece the input is copied before
// any output is written, so a channel may use the same buffer for both.
void ConvNet::process (float** input, float** output, int num_frames)
{
    const int F = mMaxBufferSize;
    if (F <= 0 || num_frames <= 0)
    {
        for (int c = 0; c < mOutChannels; ++c)
            std::fill (output[c], output[c] + std::max (num_frames, 0), 0.0f);
        return;
    }
    for (int offset = 0; offset < num_frames; offset += F)
    {
        const int n = std::min (F, num_frames - offset);
        float* in[64];
        float* out[64];
        // Channel pointer arrays for this piece; a model has a few channels at most.
        const int ic = std::min (mInChannels, 64), oc = std::min (mOutChannels, 64);
        for (int c = 0; c < ic; ++c)
            in[c] = input[c] + offset;
        for (int c = 0; c < oc; ++c)
            out[c] = output[c] + offset;
        _update_buffers_ (in, n);
        // The history is stored channel by channel, while the blocks read frame by frame. This has
        // to happen before the offset advances, since mInputBufferOffset still marks the piece's
        // first sample.
        for (int c = 0; c < mInChannels; ++c)
            for (int t = 0; t < n; ++t)
                mGathered (c, t) = mInputBuffers[static_cast<size_t> (c)][static_cast<size_t> (mInputBufferOffset + t)];
        const float* x = mGathered.data();
        long ldx = mGathered.rows();
        for (auto& block : mBlocks)
        {
            // x then points into this block's output, which the next block only reads; the head
            // later takes the last one. The constructor guarantees at least one block.
            block.Process (x, ldx, n);
            x = block.GetOutput().data();
            ldx = block.GetOutput().rows();
        }
        const Eigen::MatrixXf& last = mBlocks.back().GetOutput();
        kernels::gemm_taps (static_cast<int> (mHeadWeight.rows()), static_cast<int> (mHeadWeight.cols()), 1, mHeadWeight.data(), last.data(), 0,
                            last.rows(), mHeadOutput.data(), mHeadOutput.rows(), n, mHeadBias.data(), kernels::Start::Init);
        for (int c = 0; c < oc; ++c)
            for (int t = 0; t < n; ++t)
                out[c][t] = mHeadOutput (c, t);
        _advance_input_buffer_ (n);
    }
}

ConvNetConfig parse_config_json (const nlohmann::json& config)
{
    const json_read::Fields f (config, "ConvNet config: ");
    ConvNetConfig c;
    c.channels = f.req<int> ("channels");
    const auto& d = f.at ("dilations");
    // Iterating a JSON number would yield that number once and an object its values, so without
    // this test a bare 4 would pass as a list of one dilation.
    if (! d.is_array())
        throw std::runtime_error ("ConvNet config: member 'dilations' must be an array");
    for (const auto& v : d)
        c.dilations.push_back (f.as<int> (v, "dilations"));
    c.batchnorm = f.req<bool> ("batchnorm");
    c.activation = activations::ActivationConfig::from_json (f.at ("activation"));
    c.groups = f.opt<int> ("groups", 1);
    c.in_channels = f.opt<int> ("in_channels", 1);
    c.out_channels = f.opt<int> ("out_channels", 1);
    // The same limit as in the constructor: process keeps its channel pointers in arrays of 64.
    if (c.in_channels > 64 || c.out_channels > 64)
        throw std::runtime_error ("ConvNet config: more than 64 channels in or out are not supported");
    return c;
}

// The sample rate is ignored here; the network receives it through ConvNetConfig::create.
std::unique_ptr<ModelConfig> create_config (const nlohmann::json& config, double)
{
    return std::make_unique<ConvNetConfig> (parse_config_json (config));
}

std::unique_ptr<DSP> ConvNetConfig::create (std::vector<float> weights, double sampleRate)
{
    return std::make_unique<ConvNet> (in_channels, out_channels, channels, dilations, batchnorm, activation, weights, sampleRate, groups);
}
} // namespace nam::convnet
