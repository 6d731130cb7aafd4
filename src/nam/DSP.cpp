/*
 * Provides the base model, which passes audio through, and a base for models that need past input.
 * A reset sets the block size first and then, if enabled, runs silence through the virtual process
 * to settle the model's state. Buffer keeps one linear history per input channel, all sharing one
 * write offset. For each block a derived class calls _update_buffers_, reads the samples around
 * the offset, and then calls _advance_input_buffer_.
 */
#include "nam/DSP.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace nam
{
namespace
{
// One value per thread, copied by the DSP constructor: a scoped change affects only models
// constructed on the same thread while it lasts, and existing models keep their setting.
thread_local bool tPrewarmOnResetDefault = true;
}

bool GetPrewarmOnResetDefault() { return tPrewarmOnResetDefault; }

ScopedPrewarmOnResetDefault::ScopedPrewarmOnResetDefault (bool value) : mPrevious (tPrewarmOnResetDefault)
{
    tPrewarmOnResetDefault = value;
}

ScopedPrewarmOnResetDefault::~ScopedPrewarmOnResetDefault() { tPrewarmOnResetDefault = mPrevious; }

DSP::DSP (int in_channels, int out_channels, double expected_sample_rate)
    : mExpectedSampleRate (expected_sample_rate),
      mPrewarmOnReset (tPrewarmOnResetDefault),
      mInChannels (in_channels),
      mOutChannels (out_channels)
{
    if (in_channels <= 0 || out_channels <= 0)
        throw std::runtime_error ("Channel counts must be positive");
}

// Feeds whole blocks of silence until at least GetPrewarmSamples() frames have run: 100 samples
// with blocks of 64 make two blocks, 128 frames. It allocates its buffers, so it does not belong
// in the audio callback. A model without a block size gets 4096 first, since overrides may size
// their storage there.
void DSP::prewarm()
{
    if (mMaxBufferSize == 0)
        SetMaxBufferSize (4096);
    const int n = GetPrewarmSamples();
    if (n <= 0)
        return;
    const int block = mMaxBufferSize >= 2 ? mMaxBufferSize : 1;
    std::vector<std::vector<float>> in (mInChannels, std::vector<float> (block, 0.0f));
    std::vector<std::vector<float>> out (mOutChannels, std::vector<float> (block, 0.0f));
    std::vector<float*> inPtr, outPtr;
    for (auto& v : in)
        inPtr.push_back (v.data());
    for (auto& v : out)
        outPtr.push_back (v.data());
    for (int done = 0; done < n; done += block)
    {
        // Callers may run a network in place; refill so every block really is silence.
        for (auto& v : in)
            std::fill (v.begin(), v.end(), 0.0f);
        process (inPtr.data(), outPtr.data(), block);
    }
}

void DSP::process (float** input, float** output, int num_frames)
{
    if (num_frames <= 0)
        return;
    // Channels are paired by index. With 2 inputs and 3 outputs the third output is silent;
    // surplus inputs are dropped. memmove allows a channel's input and output to overlap.
    const int copied = std::min (mInChannels, mOutChannels);
    for (int c = 0; c < copied; ++c)
        if (output[c] != input[c])
            std::memmove (output[c], input[c], sizeof (float) * static_cast<size_t> (num_frames));
    for (int c = copied; c < mOutChannels; ++c)
        std::fill (output[c], output[c] + num_frames, 0.0f);
}

void DSP::Reset (double sampleRate, int maxBufferSize)
{
    mExternalSampleRate = sampleRate;
    mHaveExternalSampleRate = true;
    // Must precede the prewarm, which uses the new block size; in Buffer this call also clears the
    // history and would wipe out a prewarm done earlier.
    SetMaxBufferSize (maxBufferSize);
    if (mPrewarmOnReset)
        prewarm();
}

// Forces the prewarm for this one reset. The model's own setting is put back even when Reset
// throws.
void DSP::ResetAndPrewarm (double sampleRate, int maxBufferSize)
{
    const bool saved = mPrewarmOnReset;
    SetPrewarmOnReset (true);
    try
    {
        Reset (sampleRate, maxBufferSize);
    }
    catch (...)
    {
        SetPrewarmOnReset (saved);
        throw;
    }
    SetPrewarmOnReset (saved);
}

void DSP::SetPrewarmOnReset (bool prewarm) { mPrewarmOnReset = prewarm; }

void DSP::SetMaxBufferSize (int maxBufferSize) { mMaxBufferSize = maxBufferSize; }

double DSP::GetLoudness() const
{
    if (! mHasLoudness)
        throw std::runtime_error ("Asked for loudness of a model that doesn't know how loud it is!");
    return mLoudness;
}

void DSP::SetLoudness (double loudness)
{
    mLoudness = loudness;
    // GetLoudness tests this flag and not the value, so a loudness of 0 counts as known.
    mHasLoudness = true;
}

void DSP::SetInputLevel (double dbu)
{
    mInputLevel = static_cast<float> (dbu);
    mHasInputLevel = true;
}

void DSP::SetOutputLevel (double dbu)
{
    mOutputLevel = static_cast<float> (dbu);
    mHasOutputLevel = true;
}

// ---------------------------------------------------------------------------------------------

Buffer::Buffer (int in_channels, int out_channels, int receptive_field, double expected_sample_rate)
    : DSP (in_channels, out_channels, expected_sample_rate)
{
    _set_receptive_field (receptive_field);
}

void Buffer::_set_receptive_field (int receptive_field)
{
    // The history is 32 receptive fields long; beyond this a model file asks for memory, not sound.
    constexpr int kMaxReceptiveField = 1 << 22;
    if (receptive_field < 0 || receptive_field > kMaxReceptiveField)
        throw std::runtime_error ("Receptive field " + std::to_string (receptive_field) + " is outside 0 … " + std::to_string (kMaxReceptiveField));
    // The limit above also keeps this product within int: 32 · 2^22 is 2^27.
    _set_receptive_field (receptive_field, 32 * receptive_field);
}

void Buffer::_set_receptive_field (int receptive_field, int input_buffer_size)
{
    mReceptiveField = receptive_field;
    mInputBuffers.assign (static_cast<size_t> (mInChannels), std::vector<float> (static_cast<size_t> (input_buffer_size), 0.0f));
    mOutputBuffers.resize (static_cast<size_t> (mOutChannels));
    _reset_input_buffer();
}

// Writing starts one receptive field into the history, so the first block already has that many
// samples before it to look back on.
void Buffer::_reset_input_buffer() { mInputBufferOffset = mReceptiveField; }

// Call this only after the block has been read: until then the offset marks its first sample.
void Buffer::_advance_input_buffer_ (int num_frames) { mInputBufferOffset += num_frames; }

void Buffer::SetMaxBufferSize (int maxBufferSize)
{
    DSP::SetMaxBufferSize (maxBufferSize);
    if (maxBufferSize > 0)
    {
        _grow_histories_ (maxBufferSize);
        // Reserving here lets the assign in _update_buffers_ work without allocating for blocks up
        // to this size.
        for (auto& out : mOutputBuffers)
            out.reserve (static_cast<size_t> (maxBufferSize));
    }
    // A reset starts from silence, as a fresh network does (and as the layers' own histories
    // do): the history kept from before would otherwise sound on into the new start.
    for (auto& history : mInputBuffers)
        std::fill (history.begin(), history.end(), 0.0f);
    _reset_input_buffer();
}

void Buffer::_grow_histories_ (int num_frames)
{
    // Room for the receptive field plus 32 blocks, so at least 32 blocks of this size fit between
    // two rewinds. The length is rounded up to a power of two: a field of 8 and blocks of 64 need
    // 2056, which becomes 4096. A history that is already long enough is left alone.
    const long long minimum = static_cast<long long> (mReceptiveField) + 32LL * num_frames;
    for (auto& history : mInputBuffers)
    {
        if (static_cast<long long> (history.size()) >= minimum)
            continue;
        long long length = 2;
        while (length < minimum)
            length *= 2;
        history.assign (static_cast<size_t> (length), 0.0f);
    }
}

void Buffer::_update_buffers_ (float** input, int num_frames)
{
    _grow_histories_ (num_frames);
    // The first history can speak for all of them because they are always sized alike. The rewind
    // must come before the copy, which would otherwise run past the end.
    if (! mInputBuffers.empty() && mInputBufferOffset + num_frames > static_cast<long long> (mInputBuffers[0].size()))
        _rewind_buffers_();
    for (size_t c = 0; c < mInputBuffers.size(); ++c)
        std::copy (input[c], input[c] + num_frames, mInputBuffers[c].begin() + mInputBufferOffset);
    for (auto& out : mOutputBuffers)
        out.assign (static_cast<size_t> (num_frames), 0.0f);
}

// Moves the last receptive field of samples to the front, so look-back continues unbroken. With a
// field of 8 and a length of 4096, a block of 64 at offset 4040 does not fit: samples 4032 to 4039
// go to 0 to 7 and writing resumes at 8. The destination lies before the source, so a forward copy
// is correct even if they overlap.
void Buffer::_rewind_buffers_()
{
    for (auto& history : mInputBuffers)
        std::copy (history.begin() + (mInputBufferOffset - mReceptiveField), history.begin() + mInputBufferOffset, history.begin());
    mInputBufferOffset = mReceptiveField;
}
} // namespace nam
