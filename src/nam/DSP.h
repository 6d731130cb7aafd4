#pragma once
// nam::DSP: the network every model architecture implements, and nam::Buffer, a network that
// keeps a per-channel input history long enough for its receptive field.
//
// Thread contract: a network is built, reset and prewarmed on a loading thread, then handed to
// the audio thread, which alone calls process(). Nothing inside a network is locked. After
// Reset()/SetMaxBufferSize(F), process() with at most F frames allocates and frees nothing.
#include <vector>

namespace nam
{
class DSP
{
public:
    // Throws std::runtime_error "Channel counts must be positive" for a count below 1.
    DSP (int in_channels, int out_channels, double expected_sample_rate);
    virtual ~DSP() = default;
    DSP (const DSP&) = delete;
    DSP& operator= (const DSP&) = delete;

    // Runs GetPrewarmSamples() samples of silence (at least; whole blocks of the max buffer
    // size) so the state is what it would be after a stretch of silence. Allocates scratch:
    // never call it on the audio thread.
    virtual void prewarm();
    // Audio thread. input: GetInChannels() pointers, output: GetOutChannels() pointers, each to
    // num_frames floats. The base copies min(in, out) channels and zeroes the rest.
    virtual void process (float** input, float** output, int num_frames);
    virtual int GetPrewarmSamples() { return 0; }
    // Records the rate, sizes everything for blocks up to maxBufferSize and prewarms when the
    // prewarm-on-reset flag is set.
    virtual void Reset (double sampleRate, int maxBufferSize);
    virtual void SetPrewarmOnReset (bool prewarm);
    virtual void SetMaxBufferSize (int maxBufferSize);

    // Reset() with prewarming forced on; the flag is restored afterwards (also on a throw).
    void ResetAndPrewarm (double sampleRate, int maxBufferSize);

    bool GetPrewarmOnReset() const { return mPrewarmOnReset; }
    double GetExpectedSampleRate() const { return mExpectedSampleRate; }
    bool HasExternalSampleRate() const { return mHaveExternalSampleRate; }
    double GetExternalSampleRate() const { return mExternalSampleRate; }
    int GetMaxBufferSize() const { return mMaxBufferSize; }
    int GetInChannels() const { return mInChannels; }
    int GetOutChannels() const { return mOutChannels; }

    bool HasLoudness() const { return mHasLoudness; }
    // Throws std::runtime_error when the model file gave no loudness.
    double GetLoudness() const;
    void SetLoudness (double loudness);
    bool HasInputLevel() const { return mHasInputLevel; }
    double GetInputLevel() const { return mInputLevel; }
    void SetInputLevel (double dbu);
    bool HasOutputLevel() const { return mHasOutputLevel; }
    double GetOutputLevel() const { return mOutputLevel; }
    void SetOutputLevel (double dbu);

protected:
    bool mHasLoudness = false;
    double mLoudness = 0.0;
    double mExpectedSampleRate;
    bool mHaveExternalSampleRate = false;
    double mExternalSampleRate = -1.0;
    int mMaxBufferSize = 0;
    bool mPrewarmOnReset;
    int mInChannels;
    int mOutChannels;
    bool mHasInputLevel = false;
    float mInputLevel = 0.0f;
    bool mHasOutputLevel = false;
    float mOutputLevel = 0.0f;
};

// The calling thread's default prewarm-on-reset flag, which every network constructed on it
// takes; true until a guard changes it.
bool GetPrewarmOnResetDefault();

// Sets the calling thread's default for its lifetime and restores the previous one after.
class ScopedPrewarmOnResetDefault
{
public:
    explicit ScopedPrewarmOnResetDefault (bool value);
    ~ScopedPrewarmOnResetDefault();
    ScopedPrewarmOnResetDefault (const ScopedPrewarmOnResetDefault&) = delete;
    ScopedPrewarmOnResetDefault& operator= (const ScopedPrewarmOnResetDefault&) = delete;
    bool previous() const { return mPrevious; }

private:
    bool mPrevious;
};

// A network that reads past input samples directly from per-channel histories.
class Buffer : public DSP
{
public:
    Buffer (int in_channels, int out_channels, int receptive_field, double expected_sample_rate);
    // Also grows the histories for blocks of this size, so process() never has to.
    void SetMaxBufferSize (int maxBufferSize) override;

protected:
    // Copies the block into the histories (rewinding when needed) and clears the output
    // buffers. Allocates only for a block longer than any the network was sized for.
    virtual void _update_buffers_ (float** input, int num_frames);
    virtual void _rewind_buffers_();
    void _set_receptive_field (int receptive_field);
    void _set_receptive_field (int receptive_field, int input_buffer_size);
    void _reset_input_buffer();
    void _advance_input_buffer_ (int num_frames);
    void _grow_histories_ (int num_frames);

    int mReceptiveField = 0;
    long long mInputBufferOffset = 0;
    std::vector<std::vector<float>> mInputBuffers;
    std::vector<std::vector<float>> mOutputBuffers;
};
} // namespace nam
