/*
 * Implements dilated and 1x1 convolutions over frames of channels, with a ring buffer that holds
 * the past input the dilated form needs. Sizes are set first, then weights are read from a shared
 * iterator, then SetMaxBufferSize allocates history and output, and only then can blocks be
 * processed. Conv1D::Process writes a block into the history, convolves from the oldest frame
 * needed and advances; process_ instead reads its history from the caller's matrix. Both classes
 * keep one weight per channel when the convolution is depthwise and otherwise hand full matrices
 * to kernels::gemm_taps.
 */
#include "nam/Conv1D.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "nam/Kernels.h"

namespace nam
{
std::string util::lowercase (const std::string& s)
{
    std::string out = s;
    // std::tolower is undefined for negative values other than EOF, so a plain char has to pass
    // through unsigned char.
    for (auto& ch : out)
        ch = static_cast<char> (std::tolower (static_cast<unsigned char> (ch)));
    return out;
}

namespace
{
void checkGroups (int in_channels, int out_channels, int groups)
{
    // Tested first because the remainders below would divide by zero. Zero channels pass, since 0
    // is divisible by any group count.
    if (groups < 1)
        throw std::runtime_error ("numGroups (" + std::to_string (groups) + ") must be at least 1");
    if (in_channels < 0 || out_channels < 0)
        throw std::runtime_error ("Convolution channel counts must not be negative");
    if (in_channels % groups != 0)
        throw std::runtime_error ("in_channels (" + std::to_string (in_channels) + ") must be divisible by numGroups (" + std::to_string (groups) + ")");
    if (out_channels % groups != 0)
        throw std::runtime_error ("out_channels (" + std::to_string (out_channels) + ") must be divisible by numGroups (" + std::to_string (groups) + ")");
}
} // namespace

// ----- RingBuffer ------------------------------------------------------------------------------
void RingBuffer::Reset (int channels, int max_buffer_size)
{
    mMaxBufferSize = max_buffer_size;
    // With a look-back of 8, 256 extra columns and blocks of 64, this comes to 16 + 256 + 64 = 336
    // columns. In the channel-major layout these become rows, padded by rows_stride, with one
    // matrix column per channel.
    const long columns = 2 * mMaxLookback + mExtraColumns + max_buffer_size;
    if (mChannelMajor)
        mStorage.setZero (kernels::rows_stride (columns), channels);
    else
        mStorage.setZero (channels, columns);
    // Starting after mMaxLookback zeroed columns lets the first block read its full look-back as
    // silence without leaving the storage.
    mWritePosition = mMaxLookback;
}

// Copies a block to the write position but does not move it; the caller reads first and then calls
// Advance. input_stride is the distance in floats between frames and may exceed the channel count.
void RingBuffer::Write (const float* input, long input_stride, int num_frames)
{
    const long rows = mStorage.rows();
    if (mChannelMajor)
    {
        // Transposes while copying, since input holds the channels of a frame side by side. With a
        // stride of 2, frame 3 of channel 1 goes from input[7] to dst[rows + 3].
        float* dst = WritePointer (num_frames);
        for (long c = 0; c < mStorage.cols(); ++c)
            for (int t = 0; t < num_frames; ++t)
                dst[c * rows + t] = input[t * input_stride + c];
        return;
    }
    float* dst = WritePointer (num_frames);
    // Equal strides mean the block is one contiguous run; otherwise each frame is copied alone and
    // the gap after it skipped.
    if (input_stride == rows)
        std::copy (input, input + rows * num_frames, dst);
    else
        for (int t = 0; t < num_frames; ++t)
            std::copy (input + t * input_stride, input + t * input_stride + rows, dst + t * rows);
}

void RingBuffer::Rewind()
{
    // A plain forward copy: the destination starts before the source, and an Eigen block
    // assignment here would go through a heap temporary for the possible overlap.
    if (mMaxLookback > 0)
    {
        // Moves the last mMaxLookback columns to the front, so the next block still finds its
        // past. With a look-back of 8 and the write position at 300, columns 292 to 299 land in 0
        // to 7. The channel-major form does the same for each channel.
        float* data = mStorage.data();
        const long long rows = mStorage.rows();
        if (mChannelMajor)
            for (long c = 0; c < mStorage.cols(); ++c)
                std::copy (data + c * rows + mWritePosition - mMaxLookback, data + c * rows + mWritePosition, data + c * rows);
        else
            std::copy (data + (mWritePosition - mMaxLookback) * rows, data + mWritePosition * rows, data);
    }
    mWritePosition = mMaxLookback;
}

// ----- Conv1D ----------------------------------------------------------------------------------
void Conv1D::set_size_ (int in_channels, int out_channels, int kernel_size, bool do_bias, int dilation, int groups)
{
    // All checks run before a member is assigned, so a rejected size leaves the convolution as it
    // was.
    checkGroups (in_channels, out_channels, groups);
    if (kernel_size < 1)
        throw std::runtime_error ("Convolution kernel size (" + std::to_string (kernel_size) + ") must be at least 1");
    if (dilation < 1)
        throw std::runtime_error ("Convolution dilation (" + std::to_string (dilation) + ") must be at least 1");
    // The history holds 2 × dilation × (kernel − 1) columns; beyond ~22 s at 48 kHz a model file
    // is asking for memory, not sound.
    const long long lookback = static_cast<long long> (dilation) * (kernel_size - 1);
    // The look-back is computed in 64 bits because dilation times kernel can overflow an int. The
    // factor 8 matches the history SetMaxBufferSize reserves for long look-backs: 2 plus 6 extra.
    // With 16 input channels the second limit allows 2^26 / 128 = 524288 columns of look-back.
    if (lookback > (1LL << 20) || lookback * 8 * in_channels > (1LL << 26) || kernel_size > 4096 || in_channels > 4096 || out_channels > 4096)
        throw std::runtime_error ("Convolution too large: kernel " + std::to_string (kernel_size) + ", dilation " + std::to_string (dilation)
                                  + ", channels " + std::to_string (in_channels) + " -> " + std::to_string (out_channels));
    mGroups = groups;
    mDilation = dilation;
    mInChannels = in_channels;
    // One channel per group on both sides, so a tap needs one weight per channel instead of a
    // matrix. A plain 1 -> 1 convolution with one group also qualifies.
    mIsDepthwise = in_channels == out_channels && in_channels == groups;
    if (mIsDepthwise)
    {
        mChannels = in_channels;
        mDepthwiseWeight.assign (static_cast<size_t> (kernel_size), Eigen::VectorXf::Zero (in_channels));
        mWeight.clear();
    }
    else
    {
        mChannels = 0;
        mWeight.assign (static_cast<size_t> (kernel_size), Eigen::MatrixXf::Zero (out_channels, in_channels));
        mDepthwiseWeight.clear();
    }
    // An empty vector stands for "no bias"; later code tests its size instead of a separate flag.
    mBias = do_bias ? Eigen::VectorXf::Zero (out_channels) : Eigen::VectorXf();
    pack();
}

long Conv1D::get_in_channels() const
{
    if (mIsDepthwise)
        return mChannels;
    return mWeight.empty() ? 0 : mWeight[0].cols();
}

long Conv1D::get_out_channels() const
{
    if (mIsDepthwise)
        return mChannels;
    return mWeight.empty() ? 0 : mWeight[0].rows();
}

long Conv1D::get_num_weights() const
{
    const long k = get_kernel_size();
    const long biasCount = mBias.size();
    if (mIsDepthwise)
        return mChannels * k + biasCount;
    // Counts the weights in the stream, not the stored matrix entries: 8 -> 4 channels, kernel 3
    // and 2 groups need 3 * 4 * 8 / 2 = 48, plus 4 with bias. The division is exact because
    // checkGroups made both counts divisible.
    return k * get_out_channels() * get_in_channels() / mGroups + biasCount;
}

// The loop order defines the weight layout in the model: group, output, input, then tap, with the
// bias last. The iterator is taken by reference, so the next layer continues where this one
// stopped.
void Conv1D::set_weights_ (WeightIterator& weights)
{
    const long k = get_kernel_size();
    if (mIsDepthwise)
    {
        for (int c = 0; c < mChannels; ++c)
            for (long tap = 0; tap < k; ++tap)
                mDepthwiseWeight[static_cast<size_t> (tap)] (c) = *(weights++);
    }
    else
    {
        // Only the diagonal blocks are filled; entries linking different groups keep the zeros
        // from set_size_. With 8 -> 4 channels and 2 groups, the second group starts at row 2,
        // column 4.
        const long o = get_out_channels() / mGroups;
        const long i = get_in_channels() / mGroups;
        for (int g = 0; g < mGroups; ++g)
            for (long r = 0; r < o; ++r)
                for (long s = 0; s < i; ++s)
                    for (long tap = 0; tap < k; ++tap)
                        mWeight[static_cast<size_t> (tap)] (g * o + r, g * i + s) = *(weights++);
    }
    for (long b = 0; b < mBias.size(); ++b)
        mBias (b) = *(weights++);
    // convolveInto reads mPacked and not mWeight, so new weights have no effect until they are
    // packed.
    pack();
}

void Conv1D::pack()
{
    // Lays the tap matrices end to end, tap 0 first and each column-major. Clearing first keeps a
    // repeated call from appending a second copy. Depthwise weights are not packed, so mPacked
    // stays empty for them.
    mPacked.clear();
    for (const auto& w : mWeight)
        mPacked.insert (mPacked.end(), w.data(), w.data() + w.size());
}

void Conv1D::set_size_and_weights_ (int in_channels, int out_channels, int kernel_size, int dilation, bool do_bias, int groups, WeightIterator& weights)
{
    // The order of bias and dilation differs between the two signatures, and int and bool convert
    // silently, so a swapped pair would still compile.
    set_size_ (in_channels, out_channels, kernel_size, do_bias, dilation, groups);
    set_weights_ (weights);
}

void Conv1D::SetMaxBufferSize (int max_buffer_size)
{
    mMaxBufferSize = max_buffer_size;
    const long k = get_kernel_size();
    // Needs the sizes to be set already. Kernel 3 with dilation 4 looks back 4 * 2 = 8 frames.
    const long lookback = k > 0 ? static_cast<long> (mDilation) * (k - 1) : 0;
    mInputBuffer.SetMaxLookback (lookback);
    // At least 256 extra columns: a short look-back would otherwise rewind (a call and a copy)
    // every few blocks.
    mInputBuffer.SetExtraColumns (std::max (6 * lookback, 256L));
    // Reset uses the look-back and extra columns set just above, so it comes after them. It also
    // clears the history.
    mInputBuffer.Reset (static_cast<int> (get_in_channels()), max_buffer_size);
    mOutput.setZero (get_out_channels(), max_buffer_size);
}

// oldest points at the frame that tap 0 uses for the first output, and each further tap reads
// mDilation frames later, so the last tap sees the current frame. For kernel 3 and dilation 4
// these are frames -8, -4 and 0. ldx and ldo are the distances between frames in floats.
void Conv1D::convolveInto (const float* oldest, long ldx, float* out, long ldo, int num_frames, const kernels::Rank1* rank1) const
{
    const long outChannels = get_out_channels();
    const long k = get_kernel_size();
    if (! mIsDepthwise)
    {
        // With a bias the kernel starts each output from it, otherwise from zero, so old contents
        // of out do not leak in. rank1 is used only on this path.
        kernels::gemm_taps (static_cast<int> (outChannels), static_cast<int> (get_in_channels()), static_cast<int> (k), mPacked.data(), oldest,
                            static_cast<long> (mDilation) * ldx, ldx, out, ldo, num_frames, mBias.size() > 0 ? mBias.data() : nullptr,
                            mBias.size() > 0 ? kernels::Start::Init : kernels::Start::Zero, rank1);
        return;
    }
    // The depthwise loops below add to out, so each frame must first hold the bias or zero.
    for (int t = 0; t < num_frames; ++t)
    {
        float* col = out + t * ldo;
        if (mBias.size() > 0)
            std::copy (mBias.data(), mBias.data() + outChannels, col);
        else
            std::fill (col, col + outChannels, 0.0f);
    }
    {
        for (long tap = 0; tap < k; ++tap)
        {
            const float* w = mDepthwiseWeight[static_cast<size_t> (tap)].data();
            const float* x = oldest + tap * mDilation * ldx;
            for (int t = 0; t < num_frames; ++t)
                for (int c = 0; c < mChannels; ++c)
                    out[t * ldo + c] += w[c] * x[t * ldx + c];
        }
    }
}

void Conv1D::Process (const float* input, long input_stride, int num_frames, const kernels::Rank1* rank1)
{
    if (num_frames <= 0)
        return;
    const long k = get_kernel_size();
    if (k == 1)
    {
        // No look-back: convolve the input where it lies rather than through the history.
        convolveInto (input, input_stride, mOutput.data(), mOutput.rows(), num_frames, rank1);
        return;
    }
    mInputBuffer.Write (input, input_stride, num_frames);
    // Read after Write and before Advance: the pointer is counted back from the write position,
    // which must still mark the start of this block.
    const float* oldest = mInputBuffer.ReadPointer (static_cast<long> (mDilation) * (k - 1));
    convolveInto (oldest, mInputBuffer.Rows(), mOutput.data(), mOutput.rows(), num_frames, rank1);
    mInputBuffer.Advance (num_frames);
}

Eigen::MatrixXf Conv1D::process (const Eigen::MatrixXf& input, int num_frames)
{
    // Returns a copy of the first num_frames columns, so the result outlives the next call.
    // num_frames must not exceed the size given to SetMaxBufferSize.
    Process (input, num_frames);
    return mOutput.leftCols (num_frames);
}

void Conv1D::process_ (const Eigen::MatrixXf& input, Eigen::MatrixXf& output, long i_start, long ncols, long j_start) const
{
    if (ncols <= 0)
        return;
    const long k = get_kernel_size();
    // No internal history is used, so input must hold the look-back before i_start: kernel 3 with
    // dilation 2 needs i_start to be at least 4.
    const float* oldest = input.data() + (i_start - static_cast<long> (mDilation) * (k - 1)) * input.rows();
    convolveInto (oldest, input.rows(), output.data() + j_start * output.rows(), output.rows(), static_cast<int> (ncols));
}

// ----- Conv1x1 ---------------------------------------------------------------------------------
Conv1x1::Conv1x1 (int in_channels, int out_channels, bool bias, int groups)
{
    checkGroups (in_channels, out_channels, groups);
    if (in_channels > 4096 || out_channels > 4096)
        throw std::runtime_error ("Convolution too large: channels " + std::to_string (in_channels) + " -> " + std::to_string (out_channels));
    mGroups = groups;
    mDoBias = bias;
    // Same test as in Conv1D: one weight per channel replaces the matrix, and mWeight stays empty.
    mIsDepthwise = in_channels == out_channels && in_channels == groups;
    if (mIsDepthwise)
    {
        mChannels = in_channels;
        mDepthwiseWeight = Eigen::VectorXf::Zero (in_channels);
    }
    else
        mWeight = Eigen::MatrixXf::Zero (out_channels, in_channels);
    if (bias)
        mBias = Eigen::VectorXf::Zero (out_channels);
}

long Conv1x1::get_num_weights() const
{
    const long biasCount = mDoBias ? get_out_channels() : 0;
    if (mIsDepthwise)
        return mChannels + biasCount;
    return get_out_channels() * get_in_channels() / mGroups + biasCount;
}

void Conv1x1::set_weights_ (WeightIterator& weights)
{
    if (mIsDepthwise)
    {
        for (int c = 0; c < mChannels; ++c)
            mDepthwiseWeight (c) = *(weights++);
    }
    else
    {
        const long o = mWeight.rows() / mGroups;
        const long i = mWeight.cols() / mGroups;
        // Same stream order as Conv1D without the tap loop: group, output, input, then bias.
        for (int g = 0; g < mGroups; ++g)
            for (long r = 0; r < o; ++r)
                for (long s = 0; s < i; ++s)
                    mWeight (g * o + r, g * i + s) = *(weights++);
    }
    if (mDoBias)
        for (long b = 0; b < mBias.size(); ++b)
            mBias (b) = *(weights++);
}

// Sizes the buffer that process_ writes to; apply, accumulate_ and process do not use it.
void Conv1x1::SetMaxBufferSize (int max_buffer_size) { mOutput.setZero (get_out_channels(), max_buffer_size); }

void Conv1x1::apply (const float* input, long input_stride, float* out, long ldo, int num_frames) const
{
    const long outChannels = get_out_channels();
    if (! mIsDepthwise)
    {
        // A single tap makes the tap stride irrelevant, hence the 0. The result overwrites out.
        kernels::gemm_taps (static_cast<int> (mWeight.rows()), static_cast<int> (mWeight.cols()), 1, mWeight.data(), input, 0, input_stride, out, ldo,
                            num_frames, mDoBias ? mBias.data() : nullptr, mDoBias ? kernels::Start::Init : kernels::Start::Zero);
        return;
    }
    for (int t = 0; t < num_frames; ++t)
    {
        float* col = out + t * ldo;
        if (mDoBias)
            std::copy (mBias.data(), mBias.data() + outChannels, col);
        else
            std::fill (col, col + outChannels, 0.0f);
    }
    for (int t = 0; t < num_frames; ++t)
        for (int c = 0; c < mChannels; ++c)
            out[t * ldo + c] += mDepthwiseWeight (c) * input[t * input_stride + c];
}

// Adds to what out already holds, unlike apply. In the depthwise case an output of 1, weight 2,
// input 3 and bias 0.5 give 7.5, or 7 when withBias is false.
void Conv1x1::accumulate_ (const float* input, long input_stride, float* out, long ldo, int num_frames, bool withBias) const
{
    if (num_frames <= 0)
        return;
    if (mIsDepthwise)
    {
        for (int t = 0; t < num_frames; ++t)
            for (int c = 0; c < mChannels; ++c)
                out[t * ldo + c] += mDepthwiseWeight (c) * input[t * input_stride + c] + (withBias && mDoBias ? mBias (c) : 0.0f);
        return;
    }
    const bool bias = withBias && mDoBias;
    // YPlusInit adds the bias to the existing output once per frame; Y starts from the existing
    // output alone.
    kernels::gemm_taps (static_cast<int> (mWeight.rows()), static_cast<int> (mWeight.cols()), 1, mWeight.data(), input, 0, input_stride, out, ldo,
                        num_frames, bias ? mBias.data() : nullptr, bias ? kernels::Start::YPlusInit : kernels::Start::Y);
}

Eigen::MatrixXf Conv1x1::process (const Eigen::MatrixXf& input, int num_frames) const
{
    // Allocates a new matrix on each call and leaves mOutput untouched, which is why the method
    // can be const.
    Eigen::MatrixXf out (get_out_channels(), num_frames);
    apply (input.data(), input.rows(), out.data(), out.rows(), num_frames);
    return out;
}

void Conv1x1::process_ (const float* input, long input_stride, int num_frames)
{
    // With no frames, mOutput keeps the result of the previous call.
    if (num_frames > 0)
        apply (input, input_stride, mOutput.data(), mOutput.rows(), num_frames);
}
} // namespace nam
