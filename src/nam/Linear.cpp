/*
 * Filters audio with one impulse response, either as a full dot product per sample or as a direct
 * head plus FFT blocks for the remaining taps. The constructor checks and stores the taps, then
 * _configure_implementation picks the method and builds its state; SetMaxBufferSize builds it
 * anew. In the FFT method a sample goes through the head at once and also into a block. A full
 * block is transformed, multiplied by the tap partitions and added to a ring that later samples
 * read. One sample counter indexes that ring for every channel, so the channels advance in step.
 * The functions at the end turn a JSON config into a model.
 */
#include "nam/Linear.h"

#include <algorithm>
#include <stdexcept>

#include <unsupported/Eigen/FFT>

#include "nam/Conv1D.h"
#include "nam/JsonRead.h"
#include "nam/Kernels.h"

namespace nam
{
namespace
{
// About 87 s at 48 kHz; the input history is 32 × the taps, so this also bounds its memory.
constexpr int kMaxTaps = 1 << 22;
// The most input and output channels a Linear model may have; its history is one per input.
constexpr int kMaxChannels = 64;

// The tap count, once the shape and the weight count agree: checked before the history (32 × the
// taps per input channel) is allocated, so a small file stating a huge field asks for nothing.
int checkedTaps (int in_channels, int out_channels, int receptive_field, bool bias, const std::vector<float>& weights)
{
    // The range check comes before the size comparison because a negative count cast to size_t
    // would wrap to a huge value.
    if (receptive_field < 1 || receptive_field > kMaxTaps)
        throw std::runtime_error ("Linear: receptive_field must be between 1 and " + std::to_string (kMaxTaps) + " (got " + std::to_string (receptive_field) + ")");
    if (in_channels < 1 || in_channels > kMaxChannels || out_channels < 1 || out_channels > kMaxChannels)
        throw std::runtime_error ("Linear: channel counts must be between 1 and " + std::to_string (kMaxChannels));
    // The match is exact: 3 taps with a bias need 4 weights, without one 3.
    if (weights.size() != static_cast<size_t> (receptive_field) + (bias ? 1u : 0u))
        throw std::runtime_error ("Params vector does not match expected size based on architecture parameters");
    return receptive_field;
}
} // namespace

// P is the block length, N = 2P the transform length, H the number of taps run directly, K the
// number of tap partitions run by FFT and R the ring length. The state is replaced as a whole,
// never resized in place.
struct Linear::FftState
{
    Eigen::FFT<float> fft;
    int P = 0, N = 0, H = 0, K = 0, R = 0;
    int bins = 0;   // N / 2 + 1: a real signal's spectrum is Hermitian, so only these are kept
    std::uint64_t counter = 0;
    std::vector<std::vector<std::complex<float>>> partitions;
    struct Channel
    {
        // The first P slots collect input and the last P stay zero. That padding makes the product
        // of two spectra a linear convolution instead of a circular one.
        std::vector<float> block;
        int fill = 0;
        // Spectra of the last K input blocks, used as a ring; position is the slot the next block
        // goes into.
        std::vector<std::vector<std::complex<float>>> history;
        int position = 0;
        // Output computed ahead of time, indexed by sample number modulo R. A slot is cleared as
        // it is read, so later blocks can add into it.
        std::vector<float> ring;
    };
    std::vector<Channel> channels;
    // Work space shared by the channels, which is fine because their blocks are transformed one
    // after another.
    std::vector<std::complex<float>> accumulator;
    std::vector<float> scratch;
};

Linear::Linear (int in_channels, int out_channels, int receptive_field, bool bias, const std::vector<float>& weights,
                double expected_sample_rate, LinearImplementation implementation)
    : Buffer (in_channels, out_channels, checkedTaps (in_channels, out_channels, receptive_field, bias, weights), expected_sample_rate),
      mRequested (implementation)
{
    mTaps.assign (weights.begin(), weights.begin() + receptive_field);
    // Reversed once here so that the per-sample dot product walks taps and history forwards
    // together.
    mReversedTaps.assign (mTaps.rbegin(), mTaps.rend());
    mBias = bias ? weights[static_cast<size_t> (receptive_field)] : 0.0f;
    _configure_implementation();
}

Linear::~Linear() = default;

// Without FFT state there are no partitions and the head is the whole response. With it, K may
// still be 0, when the taps fit in one block.
int Linear::GetPartitionSize() const { return mFft ? mFft->P : 0; }
int Linear::GetPartitionCount() const { return mFft ? mFft->K : 0; }
int Linear::GetHeadLength() const { return mFft ? mFft->H : static_cast<int> (mTaps.size()); }

void Linear::SetMaxBufferSize (int maxBufferSize)
{
    // The rebuild drops half-filled blocks and output still waiting in the ring, so the FFT path
    // starts from silence. It allocates and transforms every partition again.
    Buffer::SetMaxBufferSize (maxBufferSize);
    _configure_implementation();
}

void Linear::_configure_implementation()
{
    const int L = static_cast<int> (mTaps.size());
    // An explicit request for the FFT is honoured at any length. With 256 taps or fewer it gives H
    // = L and K = 0, so the head does all the work and no transform runs.
    const bool fft = mRequested == LinearImplementation::PartitionedFFT || (mRequested == LinearImplementation::Auto && L > 256);
    if (fft)
    {
        mActive = LinearImplementation::PartitionedFFT;
        _configure_fft_state();
    }
    else
    {
        mActive = LinearImplementation::Direct;
        mFft.reset();
    }
}

void Linear::_configure_fft_state()
{
    mFft.reset();
    auto s = std::make_unique<FftState>();
    // With this flag Eigen writes just the N / 2 + 1 bins the buffers hold; without it the forward
    // transform would fill in the mirrored half too and run past their end.
    s->fft.SetFlag (Eigen::FFT<float>::HalfSpectrum);
    const int L = static_cast<int> (mTaps.size());
    // Longer responses get longer blocks, which holds down the number of spectra to multiply: 2048
    // taps give K = 7, 8192 give K = 15.
    s->P = L <= 2048 ? 256 : L <= 8192 ? 512 : 1024;
    s->N = 2 * s->P;
    s->H = std::min (s->P, L);
    // The taps after the head divided by P, rounded up. For L = 600, P = 256 and H = 256, so K =
    // 599 / 256 = 2: one partition holds taps 256 to 511, the other taps 512 to 599 and zeros.
    s->K = L > s->P ? (L + s->P - s->H - 1) / s->P : 0;
    // One block's result spans 2P − 1 samples starting at the next one, so a ring of 4P never
    // wraps onto output still to be read.
    s->R = 4 * s->P;
    s->bins = s->N / 2 + 1;
    mReversedHeadTaps.assign (mTaps.begin(), mTaps.begin() + s->H);
    std::reverse (mReversedHeadTaps.begin(), mReversedHeadTaps.end());
    std::vector<float> block (static_cast<size_t> (s->N));
    for (int i = 0; i < s->K; ++i)
    {
        std::fill (block.begin(), block.end(), 0.0f);
        const int start = s->H + i * s->P;
        const int count = std::min (s->P, L - start);
        std::copy (mTaps.begin() + start, mTaps.begin() + start + count, block.begin());
        std::vector<std::complex<float>> spectrum (static_cast<size_t> (s->bins));
        s->fft.fwd (spectrum.data(), block.data(), s->N);
        s->partitions.push_back (std::move (spectrum));
    }
    const int processed = std::min (mInChannels, mOutChannels);
    for (int c = 0; c < processed; ++c)
    {
        FftState::Channel ch;
        ch.block.assign (static_cast<size_t> (s->N), 0.0f);
        ch.history.assign (static_cast<size_t> (s->K), std::vector<std::complex<float>> (static_cast<size_t> (s->bins)));
        ch.ring.assign (static_cast<size_t> (s->R), 0.0f);
        s->channels.push_back (std::move (ch));
    }
    s->accumulator.assign (static_cast<size_t> (s->bins), {});
    s->scratch.assign (static_cast<size_t> (s->N), 0.0f);
    if (s->K >= 1)
    {
        // Both transform directions run once here, so their plans and scratch exist before the
        // audio thread's first block.
        std::vector<float> zeros (static_cast<size_t> (s->N), 0.0f);
        s->fft.fwd (s->accumulator.data(), zeros.data(), s->N);
        std::fill (s->accumulator.begin(), s->accumulator.end(), std::complex<float>());
        s->fft.inv (s->scratch.data(), s->accumulator.data(), s->N);
    }
    mFft = std::move (s);
}

float Linear::directDot (const float* history, long newest, int taps, const float* reversed) const
{
    // reversed[i] weights history[newest − taps + 1 + i]: the oldest sample first.
    return kernels::dot (reversed, history + newest - taps + 1, taps);
}

void Linear::process (float** input, float** output, int num_frames)
{
    if (num_frames <= 0)
        return;
    if (mActive == LinearImplementation::PartitionedFFT && mFft)
        _process_fft (input, output, num_frames);
    else
        _process_direct (input, output, num_frames);
}

void Linear::_process_direct (float** input, float** output, int num_frames)
{
    // The new frames must be in the history before the loop, and the offset may move only after
    // it, since frame t is read at offset + t.
    _update_buffers_ (input, num_frames);
    const int L = static_cast<int> (mTaps.size());
    const int processed = std::min (mInChannels, mOutChannels);
    for (int c = 0; c < processed; ++c)
    {
        const float* history = mInputBuffers[static_cast<size_t> (c)].data();
        for (int t = 0; t < num_frames; ++t)
            output[c][t] = mBias + directDot (history, static_cast<long> (mInputBufferOffset) + t, L, mReversedTaps.data());
    }
    // Outputs without a matching input are silent; inputs beyond the last output are ignored.
    for (int c = processed; c < mOutChannels; ++c)
        std::fill (output[c], output[c] + num_frames, 0.0f);
    _advance_input_buffer_ (num_frames);
}

void Linear::_process_fft (float** input, float** output, int num_frames)
{
    _update_buffers_ (input, num_frames);
    FftState& s = *mFft;
    const int processed = std::min (mInChannels, mOutChannels);
    for (int t = 0; t < num_frames; ++t)
    {
        const size_t i = static_cast<size_t> (s.counter % static_cast<std::uint64_t> (s.R));
        for (int c = 0; c < processed; ++c)
        {
            auto& ch = s.channels[static_cast<size_t> (c)];
            const float y = ch.ring[i];
            ch.ring[i] = 0.0f;
            const float* history = mInputBuffers[static_cast<size_t> (c)].data();
            const long newest = static_cast<long> (mInputBufferOffset) + t;
            // The ring supplies what earlier blocks gave through taps H and up, the dot product
            // the newest H taps' share. The bias is added here once and stays out of the FFT part.
            output[c][t] = y + (mBias + directDot (history, newest, s.H, mReversedHeadTaps.data()));
            if (s.K > 0)
            {
                ch.block[static_cast<size_t> (ch.fill++)] = history[newest];
                // A block completes after P samples however the host splits its calls, so the
                // transform's cost falls on whichever call holds that sample.
                if (ch.fill == s.P)
                    _run_fft_block (static_cast<size_t> (c));
            }
        }
        for (int c = processed; c < mOutChannels; ++c)
            output[c][t] = 0.0f;
        // Advanced after all channels, so they share one slot per frame and _run_fft_block sees
        // the number of the block's last sample.
        ++s.counter;
    }
    _advance_input_buffer_ (num_frames);
}

void Linear::_run_fft_block (size_t channel)
{
    FftState& s = *mFft;
    auto& ch = s.channels[channel];
    auto& spectrum = ch.history[static_cast<size_t> (ch.position)];
    s.fft.fwd (spectrum.data(), ch.block.data(), s.N);
    // Complex multiply-accumulate written out on (re, im) pairs: the library operator would
    // add inf/NaN recovery branches that keep the loop from vectorising.
    float* acc = reinterpret_cast<float*> (s.accumulator.data());
    std::fill (acc, acc + 2 * s.bins, 0.0f);
    for (int i = 0; i < s.K; ++i)
    {
        const float* part = reinterpret_cast<const float*> (s.partitions[static_cast<size_t> (i)].data());
        // Partition i meets the block from i blocks ago. K is added because % keeps the sign: with
        // K = 3, position 0 and i = 1, −1 becomes slot 2.
        const float* hist = reinterpret_cast<const float*> (ch.history[static_cast<size_t> (((ch.position - i) % s.K + s.K) % s.K)].data());
        for (int b = 0; b < 2 * s.bins; b += 2)
        {
            acc[b] += part[b] * hist[b] - part[b + 1] * hist[b + 1];
            acc[b + 1] += part[b] * hist[b + 1] + part[b + 1] * hist[b];
        }
    }
    // Eigen scales the inverse by 1 / N by default, so the result needs no further gain.
    s.fft.inv (s.scratch.data(), s.accumulator.data(), s.N);
    // The block began at counter − P + 1 and the first partition's taps at H, which equals P
    // whenever a partition exists, so output starts at the very next sample. With P = 256 the
    // first block ends at sample 255 and fills samples 256 to 766. That is why the direct head
    // must cover P taps for zero latency.
    const std::uint64_t base = s.counter + static_cast<std::uint64_t> (s.H - s.P + 1);
    for (int i = 0; i < s.N - 1; ++i)
        ch.ring[static_cast<size_t> ((base + static_cast<std::uint64_t> (i)) % static_cast<std::uint64_t> (s.R))] += s.scratch[static_cast<size_t> (i)];
    std::fill (ch.block.begin(), ch.block.begin() + s.P, 0.0f);
    ch.fill = 0;
    ch.position = (ch.position + 1) % s.K;
}

namespace linear
{
LinearImplementation parse_implementation (const std::string& name)
{
    // Case is ignored, and the names implementation_to_string returns are all accepted here.
    const std::string lower = util::lowercase (name);
    if (lower == "auto")
        return LinearImplementation::Auto;
    if (lower == "direct" || lower == "legacy" || lower == "old")
        return LinearImplementation::Direct;
    if (lower == "partitioned-fft" || lower == "partitioned_fft" || lower == "fft")
        return LinearImplementation::PartitionedFFT;
    throw std::runtime_error ("Unsupported Linear implementation: " + name);
}

std::string implementation_to_string (LinearImplementation implementation)
{
    switch (implementation)
    {
        case LinearImplementation::Auto: return "auto";
        case LinearImplementation::Direct: return "direct";
        case LinearImplementation::PartitionedFFT: return "fft";
    }
    // Reached for a value outside the enumerators, as a cast from an integer can give.
    throw std::runtime_error ("Unsupported Linear implementation enum");
}

LinearConfig parse_config_json (const nlohmann::json& config)
{
    const json_read::Fields f (config, "Linear config: ");
    LinearConfig c;
    c.receptive_field = f.req<int> ("receptive_field");
    c.bias = f.req<bool> ("bias");
    c.in_channels = f.opt<int> ("in_channels", 1);
    c.out_channels = f.opt<int> ("out_channels", 1);
    c.implementation = parse_implementation (f.opt<std::string> ("implementation", "auto"));
    // The upper limit, the channel counts and the weight count are checked later, when the model
    // is constructed.
    if (c.receptive_field < 1)
        throw std::runtime_error ("Linear config: receptive_field must be >= 1 (got " + std::to_string (c.receptive_field) + ")");
    return c;
}

std::unique_ptr<ModelConfig> create_config (const nlohmann::json& config, double)
{
    // The sample rate is not part of the config; create receives it with the weights.
    return std::make_unique<LinearConfig> (parse_config_json (config));
}

std::unique_ptr<DSP> LinearConfig::create (std::vector<float> weights, double sampleRate)
{
    return std::make_unique<Linear> (in_channels, out_channels, receptive_field, bias, weights, sampleRate, implementation);
}
} // namespace linear
} // namespace nam
