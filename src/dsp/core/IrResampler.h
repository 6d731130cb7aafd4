#pragma once
// Offline conversion of an impulse response between two arbitrary sample rates by a
// Kaiser-windowed sinc whose weights are normalised per output sample. Output j sits at
// (j + 0.5) / ratio − 0.5 on the input's grid (sample centres aligned); inputs outside the block
// count as zero while their weights still count, so callers pad a block that does not start and
// end in silence. Kernels for fractional positions that repeat (rates in a small whole-number
// ratio) are cached for the call; for unrelated rates the cache gives up after 4,096 misses.
// Kernels and the sums over them run on the widest vector path the CPU has (SimdPath.h); every
// path stays within one part per million of a tap-by-tap evaluation (the largest difference,
// relative to the largest output: tests/dsp/core/ir_resampler_test.cpp).
//
// Threads: any thread but the audio thread (it allocates); no shared state.
#include <cstdint>
#include <vector>

namespace veldra::dsp
{
struct IrResamplerSettings
{
    int halfTaps = 32;      // taps on each side of the output position
    double beta = 8.0;      // Kaiser shape; negative means 8
    double cutoff = 0.95;   // fraction of the lower Nyquist; outside (0, 1] means 0.95
};

namespace IrResampler
{
// Where the output samples sit on the input's grid: output j at (j + output) / ratio − input.
// The default aligns sample centres; {−J, 0} puts input sample 0 exactly on output J.
struct Placement
{
    double output = 0.5;
    double input = 0.5;
};

// The converted samples, round(count × ratio) of them (at least 1), or empty when the request
// is refused (bad rates or pointer, count ≤ 0, more than 2^24 outputs, more than 4096
// half-taps, beta above 53).
std::vector<float> resample (const float* samples, int count, double inRate, double outRate, IrResamplerSettings settings,
                             bool useCache = true);

// The same conversion onto a grid placed as given, `outputs` samples long (1 … 2^24).
std::vector<float> resampleOnto (const float* samples, int count, double inRate, double outRate, IrResamplerSettings settings,
                                 Placement placement, int outputs, bool useCache = true);

// The same conversion, written with the cache off: a baseline for the benchmarks and tests.
inline std::vector<float> resampleUncached (const float* samples, int count, double inRate, double outRate,
                                            IrResamplerSettings settings)
{
    return resample (samples, count, inRate, outRate, settings, false);
}
} // namespace IrResampler

// Lead padding for resampleImpulse: for whole-number rates whose reduced input step q
// (inRate / gcd) is at most 65,536, the smallest multiple of q that is at least 64, so the
// first input sample lands on an output sample; 64 otherwise.
int impulseLeadPadding (double inRate, double outRate);

// An impulse converted to outRate as it plays: padded with impulseLeadPadding zeros before and
// 64 after (so the kernel sees silence beyond both ends instead of losing level there), run
// through the resampler (32 taps each side, Kaiser 8, cutoff 0.95) and cut to round(n × ratio)
// samples (at least 1) starting where the first input sample belongs. Amplitudes are kept: the
// caller scales by inRate / outRate. A request the resampler refuses gives zeros.
std::vector<float> resampleImpulse (const float* samples, int count, double inRate, double outRate);

// The same conversion with the kernel's ringing kept on both sides, on a grid that keeps the
// impulse's time origin: the first input sample lands exactly on output impulseResampleLead
// (inRate, outRate), which is as long as the kernel reaches ahead of it, and the output runs as
// far past the last one, so an impulse that starts at full level keeps its onset and its sum
// and every tap its time to within the kernel's accuracy. round(count × ratio) + 2 × lead
// samples; empty when refused.
std::vector<float> resampleImpulseWhole (const float* samples, int count, double inRate, double outRate);
int impulseResampleLead (double inRate, double outRate);
} // namespace veldra::dsp
