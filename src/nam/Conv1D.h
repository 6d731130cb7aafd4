#pragma once
// The convolution layers the convolutional architectures are built from, and the ring buffer that
// gives a dilated convolution its past input. Signals are channels × frames, column-major.
// Weight orders (part of the model file format) are documented at set_weights_.
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "nam/Kernels.h"

namespace nam
{
using WeightIterator = std::vector<float>::const_iterator;

namespace util
{
std::string lowercase (const std::string& s);
}

// Per-channel history: storage of channels × (2 × look-back + max block). The block just written
// is readable together with the look-back columns before it; a rewind (one copy of look-back
// columns) happens at most once per block.
class RingBuffer
{
public:
    void SetMaxLookback (long lookback) { mMaxLookback = lookback; }
    // Extra storage columns beyond 2 × look-back + max block: a rewind then copies look-back
    // columns only once per (look-back + extra) samples instead of once per look-back samples.
    void SetExtraColumns (long extra) { mExtraColumns = extra; }
    // Channel by channel instead of frame by frame (set before Reset): channel c's columns lie one
    // after another from pointer + c · RowStride(), and a pointer's step to the next frame is 1.
    void SetChannelMajor (bool channelMajor) { mChannelMajor = channelMajor; }
    bool IsChannelMajor() const { return mChannelMajor; }
    long RowStride() const { return mChannelMajor ? mStorage.rows() : 1; }
    long GetMaxLookback() const { return mMaxLookback; }
    void Reset (int channels, int max_buffer_size);
    void Write (const float* input, long input_stride, int num_frames);
    // Where the next num_frames columns go (rewinding first when they would not fit), for a
    // writer that fills them itself.
    float* WritePointer (int num_frames)
    {
        if (NeedsRewind (num_frames))
            Rewind();
        return mStorage.data() + mWritePosition * FrameStep();
    }
    void Write (const Eigen::MatrixXf& input, int num_frames) { Write (input.data(), input.rows(), num_frames); }
    bool NeedsRewind (int num_frames) const { return mWritePosition + num_frames > Columns(); }
    void Rewind();
    // Column 0 of the view that starts `lookback` columns before the block just written.
    const float* ReadPointer (long lookback) const { return mStorage.data() + (mWritePosition - lookback) * FrameStep(); }
    // (Frame by frame only.)
    Eigen::Block<const Eigen::MatrixXf, -1, -1, true> Read (int num_frames, long lookback) const
    {
        return mStorage.middleCols (mWritePosition - lookback, num_frames);
    }
    void Advance (int num_frames) { mWritePosition += num_frames; }
    long GetStorageColumns() const { return Columns(); }
    long GetWritePosition() const { return mWritePosition; }
    long Rows() const { return mChannelMajor ? mStorage.cols() : mStorage.rows(); }

private:
    long Columns() const { return mChannelMajor ? mStorage.rows() : mStorage.cols(); }
    long FrameStep() const { return mChannelMajor ? 1 : mStorage.rows(); }

    Eigen::MatrixXf mStorage;
    long long mWritePosition = 0;
    long long mMaxLookback = 0;
    long long mExtraColumns = 0;
    int mMaxBufferSize = 0;
    bool mChannelMajor = false;
};

// Dilated causal convolution over time, optionally grouped; depthwise when every channel is its
// own group. Tap 0 is the oldest input sample, tap K − 1 the newest.
class Conv1D
{
public:
    // Throws std::runtime_error for channel counts the groups do not divide, and for groups,
    // kernel size or dilation below 1 or negative channel counts.
    void set_size_ (int in_channels, int out_channels, int kernel_size, bool do_bias, int dilation, int groups = 1);
    // Depthwise: for each channel, all K taps. General: for each group, output row, input column
    // (within the group), all K taps in time order. Then the bias, when present.
    void set_weights_ (WeightIterator& weights);
    void set_size_and_weights_ (int in_channels, int out_channels, int kernel_size, int dilation, bool do_bias, int groups, WeightIterator& weights);
    // Clears the input history.
    void SetMaxBufferSize (int max_buffer_size);

    long get_kernel_size() const { return mIsDepthwise ? static_cast<long> (mDepthwiseWeight.size()) : static_cast<long> (mWeight.size()); }
    long get_in_channels() const;
    long get_out_channels() const;
    long get_num_weights() const;
    int get_dilation() const { return mDilation; }
    bool is_depthwise() const { return mIsDepthwise; }
    const std::vector<Eigen::MatrixXf>& weights() const { return mWeight; }
    const std::vector<Eigen::VectorXf>& depthwise_weights() const { return mDepthwiseWeight; }
    const Eigen::VectorXf& bias() const { return mBias; }

    // Streaming convolution of the first num_frames columns of input into GetOutput(); an optional
    // rank-1 term (general form only) is added to every output column in the same pass.
    void Process (const float* input, long input_stride, int num_frames, const kernels::Rank1* rank1 = nullptr);
    void Process (const Eigen::MatrixXf& input, int num_frames) { Process (input.data(), input.rows(), num_frames); }
    const Eigen::MatrixXf& GetOutput() const { return mOutput; }
    Eigen::MatrixXf& GetOutput() { return mOutput; }

    // For a caller that convolves the history itself (a fused layer kernel): WriteHistory stores
    // the block and returns the column tap 0 reads for its first frame (leading dimension
    // get_in_channels(), tap k starts k · dilation columns later); AdvanceHistory(n) then
    // finishes the block. packed_weights(): the K tap matrices one after another, column-major.
    const float* WriteHistory (const float* input, long input_stride, int num_frames)
    {
        mInputBuffer.Write (input, input_stride, num_frames);
        return mInputBuffer.ReadPointer (static_cast<long> (mDilation) * (get_kernel_size() - 1));
    }
    void AdvanceHistory (int num_frames) { mInputBuffer.Advance (num_frames); }
    // The same for a writer that fills the block's columns itself: HistoryInput gives where they
    // go (leading dimension get_in_channels()), HistoryTapStart then what WriteHistory returns.
    float* HistoryInput (int num_frames) { return mInputBuffer.WritePointer (num_frames); }
    const float* HistoryTapStart() const { return mInputBuffer.ReadPointer (static_cast<long> (mDilation) * (get_kernel_size() - 1)); }
    // The history channel by channel (set before SetMaxBufferSize; for a fused caller only, the
    // convolution's own Process reads it frame by frame): HistoryRowStride() then separates
    // the channels' rows, and tap k starts k · dilation floats after tap 0.
    void SetChannelMajorHistory (bool channelMajor) { mInputBuffer.SetChannelMajor (channelMajor); }
    long HistoryRowStride() const { return mInputBuffer.RowStride(); }
    const float* packed_weights() const { return mPacked.data(); }

    // Allocating form for non-real-time use: a new out × num_frames matrix.
    Eigen::MatrixXf process (const Eigen::MatrixXf& input, int num_frames);
    // Stateless: output columns j_start… from input columns i_start… (their look-back must exist).
    void process_ (const Eigen::MatrixXf& input, Eigen::MatrixXf& output, long i_start, long ncols, long j_start) const;

private:
    // tap k reads columns starting at oldest + k · dilation columns.
    void convolveInto (const float* oldest, long ldx, float* out, long ldo, int num_frames, const kernels::Rank1* rank1 = nullptr) const;
    void pack();

    std::vector<Eigen::MatrixXf> mWeight;
    std::vector<Eigen::VectorXf> mDepthwiseWeight;
    bool mIsDepthwise = false;
    int mChannels = 0;
    Eigen::VectorXf mBias;
    int mDilation = 1;
    int mGroups = 1;
    RingBuffer mInputBuffer;
    Eigen::MatrixXf mOutput;
    int mMaxBufferSize = 0;
    std::vector<float> mPacked;   // the tap matrices one after another, for the kernel
    int mInChannels = 0;
};

// Pointwise convolution, optionally grouped or depthwise.
class Conv1x1
{
public:
    Conv1x1() = default;
    // Same divisibility errors as Conv1D.
    Conv1x1 (int in_channels, int out_channels, bool bias, int groups = 1);
    // Depthwise: one factor per channel. General: for each group, output row, input column.
    // Then the bias, when present.
    void set_weights_ (WeightIterator& weights);
    void SetMaxBufferSize (int max_buffer_size);
    long get_in_channels() const { return mIsDepthwise ? mChannels : mWeight.cols(); }
    long get_out_channels() const { return mIsDepthwise ? mChannels : mWeight.rows(); }
    long get_num_weights() const;
    const Eigen::MatrixXf& weight() const { return mWeight; }
    const Eigen::VectorXf& depthwise_weight() const { return mDepthwiseWeight; }
    const Eigen::VectorXf& bias() const { return mBias; }
    bool is_depthwise() const { return mIsDepthwise; }

    // Allocating form for non-real-time use.
    Eigen::MatrixXf process (const Eigen::MatrixXf& input, int num_frames) const;
    // Into GetOutput(): input has get_in_channels() rows and leading dimension input_stride.
    void process_ (const float* input, long input_stride, int num_frames);
    void process_ (const Eigen::MatrixXf& input, int num_frames) { process_ (input.data(), input.rows(), num_frames); }
    // The same into a caller's matrix (leading dimension ldo).
    void process_into (const float* input, long input_stride, float* out, long ldo, int num_frames) const
    {
        if (num_frames > 0)
            apply (input, input_stride, out, ldo, num_frames);
    }
    const Eigen::MatrixXf& GetOutput() const { return mOutput; }
    Eigen::MatrixXf& GetOutput() { return mOutput; }
    // out(:, t) += W · input(:, t) (+ bias when withBias), into a caller's matrix with leading
    // dimension ldo; out may be the residual stream the input came from.
    void accumulate_ (const float* input, long input_stride, float* out, long ldo, int num_frames, bool withBias = false) const;

private:
    void apply (const float* input, long input_stride, float* out, long ldo, int num_frames) const;

    Eigen::MatrixXf mWeight;
    Eigen::VectorXf mDepthwiseWeight;
    bool mIsDepthwise = false;
    int mChannels = 0;
    Eigen::VectorXf mBias;
    int mGroups = 1;
    Eigen::MatrixXf mOutput;
    bool mDoBias = false;
};
} // namespace nam
