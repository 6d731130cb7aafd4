#pragma once
// The polyphase interpolation and decimation filter shared by the output limiter (×4, 16 taps
// per phase) and the drive (×8, ×4 or ×2, 64 taps per phase): a Kaiser-windowed sinc (β = 9)
// cutting at 0.9 of the host Nyquist frequency, normalised to unit gain at DC.
//
// Threads: designFir runs in the prepare step (message thread, no block running); upsample,
// decimate and clear run on the audio thread and never allocate.
#include <cstdint>
#include <vector>

namespace veldra::dsp
{
struct Oversampler
{
    std::uint32_t factor = 0;         // L, 2 … 64
    std::uint32_t tapsPerPhase = 0;   // T, 4 … 1024
    std::uint32_t totalTaps = 0;      // N = L·T
    std::uint32_t channels = 0;       // at most 16
    std::uint32_t paddedPhase = 0;    // T rounded up to a multiple of 4
    std::uint32_t paddedTotal = 0;    // N rounded up to a multiple of 4
    std::vector<float> prototype;     // N taps, then zeros
    std::vector<float> phases;        // branch p, position k: prototype tap p + k·L
    // Per channel 2 × paddedPhase (2 × paddedTotal): the previous span of samples, then room for
    // the run being filtered, so every window is contiguous. The positions stay 0: runs start at
    // the same place.
    std::vector<float> upHistory;
    std::vector<float> downHistory;
    std::vector<std::int32_t> upPosition, downPosition;
    std::vector<float> reversedByTap;       // branch taps reversed and interleaved across branches
    std::vector<float> reversedPrototype;   // the padded prototype, last tap first

    static constexpr std::uint32_t maxChannels = 16;

    // True and designed for 2 ≤ L ≤ 64 and 4 ≤ T ≤ 1024 (channels capped at 16); otherwise false
    // and the object is left as it was.
    bool designFir (std::uint32_t factorL, std::uint32_t numChannels, std::uint32_t taps);

    // Zeroes the histories and positions.
    void clear() noexcept;

    // Interpolates n host samples of each of `count` channels into L·n samples per channel:
    // output k of an input sample is L × Σ history × branch k.
    void upsample (const float* const* in, int count, int n, float* const* out) noexcept;

    // Filters L·n oversampled samples per channel and keeps every L-th: n host samples each.
    void decimate (const float* const* in, int count, int n, float* const* out) noexcept;

    // The Kaiser window's Bessel function I0 as the series the design uses.
    static double besselI0 (double x) noexcept;
};
} // namespace veldra::dsp
