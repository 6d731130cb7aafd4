#pragma once
// A linear model: one impulse response plus an optional bias, applied to every channel, either
// as a direct dot product per sample or as a zero-latency uniformly partitioned FFT convolution
// (the first P taps direct, the rest by FFT blocks of P). "auto" picks direct up to 256 taps.
#include <complex>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "nam/DSP.h"
#include "nam/ModelConfig.h"

namespace nam
{
enum class LinearImplementation
{
    Auto = 0,
    Direct = 1,
    PartitionedFFT = 2
};

class Linear : public Buffer
{
public:
    // Throws "Params vector does not match expected size based on architecture parameters" for a
    // weight count other than taps + (bias ? 1 : 0), and for a receptive field below 1.
    Linear (int in_channels, int out_channels, int receptive_field, bool bias, const std::vector<float>& weights,
            double expected_sample_rate, LinearImplementation implementation = LinearImplementation::Auto);
    ~Linear() override;

    void process (float** input, float** output, int num_frames) override;
    void SetMaxBufferSize (int maxBufferSize) override;

    LinearImplementation GetActiveImplementation() const { return mActive; }
    int GetPartitionSize() const;
    int GetPartitionCount() const;
    int GetHeadLength() const;

private:
    struct FftState;
    void _configure_implementation();
    void _configure_fft_state();
    void _process_direct (float** input, float** output, int num_frames);
    void _process_fft (float** input, float** output, int num_frames);
    void _run_fft_block (size_t channel);
    float directDot (const float* history, long newest, int taps, const float* reversed) const;

    std::vector<float> mReversedTaps;
    std::vector<float> mReversedHeadTaps;
    float mBias = 0.0f;
    std::vector<float> mTaps;
    LinearImplementation mRequested;
    LinearImplementation mActive = LinearImplementation::Direct;
    std::unique_ptr<FftState> mFft;
};

namespace linear
{
struct LinearConfig : public ModelConfig
{
    int receptive_field = 0;
    bool bias = false;
    int in_channels = 1;
    int out_channels = 1;
    LinearImplementation implementation = LinearImplementation::Auto;
    std::unique_ptr<DSP> create (std::vector<float> weights, double sampleRate) override;
};

LinearConfig parse_config_json (const nlohmann::json& config);
std::unique_ptr<ModelConfig> create_config (const nlohmann::json& config, double sampleRate);
LinearImplementation parse_implementation (const std::string& name);
std::string implementation_to_string (LinearImplementation implementation);
} // namespace linear
} // namespace nam
