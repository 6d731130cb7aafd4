#pragma once
// Streaming polyphase resampler with a 64-tap Kaiser-windowed sinc (beta 8.6), tabulated at 513
// fractional positions and interpolated linearly between neighbouring rows.
//
// The caller pushes whatever input it has and takes whatever output is ready; the resampler keeps
// its own input buffer. After configure or reset the first output is read at input position
// 64 − delay while new input starts at index 64, so every instance delays by exactly `delay`
// input samples: 32 unless configured with up to one sample more (a pair of resamplers then
// delays by a whole number of the outer rate's samples).
//
// configure allocates (owner or worker thread); push, process and reset never allocate (audio
// thread). One thread at a time.
#include <cstdint>
#include <memory>
#include <vector>

namespace kestrune::nam::detail
{
class SincResampler
{
public:
    static constexpr int taps = 64;
    static constexpr int phases = 512;          // table rows 0..512, row r at phase r / 512
    static constexpr int history = 64;          // silent samples buffered after configure/reset
    static constexpr int slack = 72;            // buffer room beyond the configured capacity

    // Room for capacity input samples (plus slack) between two process calls. When `tableOf` is
    // configured for the same pair of rates, its kernel table is shared instead of rebuilt (the
    // two lanes of a stereo runner convert at the same rates).
    // `delay` is held to 32 … 33 input samples.
    void configure (int capacity, double fromRate, double toRate, const SincResampler* tableOf = nullptr, double delay = 32.0);
    void push (const float* samples, int count) noexcept;
    int process (float* out, int count) noexcept;
    void reset() noexcept;

    bool isBypass() const noexcept { return bypass; }
    bool isReady() const noexcept { return ready; }
    double stepSize() const noexcept { return step; }
    double cutoff() const noexcept { return fc; }
    // Row r of the kernel table (64 coefficients); valid for 0 <= r <= 512 unless bypassed.
    const float* row (int r) const noexcept { return table->data() + std::size_t (r) * taps; }
    bool sharesTableWith (const SincResampler& other) const noexcept { return table && table == other.table; }
    int buffered() const noexcept { return fill; }

private:
    void buildTable (double from, double to);
    void restart() noexcept;   // the read position back at start

    double step = 1.0;           // input samples per output sample
    // The read position in buffer, in input samples: a whole index and the fraction past it,
    // stepped in the fraction alone, so each step rounds alike wherever the buffer has moved the
    // index to (one number rounded at its own size made the output follow the calls' split).
    long long index = 32;
    double fraction = 0.0;
    double start = 32.0;         // the read position after configure or reset: 64 − delay
    std::vector<float> buffer;
    int fill = 0;                // valid samples at the front of buffer
    bool ready = false;
    // 513 rows x 64 taps, then 512 rows of differences (row r + 1 minus row r) for the
    // interpolation; immutable once built, so resamplers at the same rates may share it.
    std::shared_ptr<const std::vector<float>> table;
    double fromRate = 0.0, toRate = 0.0;
    bool bypass = false;
    double fc = 0.0;
};
} // namespace kestrune::nam::detail
