#pragma once
// The level cells the chain publishes for the editor, and the small helpers that fill them.
//
// Thread contract: the audio thread writes every cell with a single atomic store, exchange or
// compare-and-exchange maximum; the editor reads them at any time and clears the clip latches.
#include <atomic>
#include <cstdint>

namespace veldra::dsp
{
struct LevelMeters
{
    std::atomic<float> inputLevelDb { -90.0f };
    std::atomic<float> gateLevelDb { -90.0f };
    std::atomic<float> compGainReduction { 0.0f };
    std::atomic<float> outputLevelDb { -90.0f };
    std::atomic<float> limiterGainReductionDb { 0.0f };
    std::atomic<std::uint8_t> inputClip { 0 };
    std::atomic<std::uint8_t> outputClip { 0 };
};

// What the product's scene hears of the input while its view is lit by the instrument: while
// `lit` points at a set flag, the audio thread raises, once a block, the largest absolute input
// sample and the largest onset ratio since the editor last took them (compare-and-exchange
// maxima); the editor takes each by exchanging it with -1, which means nothing new since.
// `lit` is set once before audio runs; `lastPeak` is the audio thread's own.
struct ListeningFigures
{
    std::atomic<bool>* lit = nullptr;
    std::atomic<float> peak { -1.0f };
    std::atomic<float> ratio { -1.0f };
    float lastPeak = 0.0f;

    // Audio thread. A block's onset ratio is its peak over the previous block's, the previous
    // one floored at -60 dB so that a note out of silence reads large but finite.
    void feed (float blockPeak) noexcept;
};

// Largest |sample| of n samples (max(max, -min), so a negative peak counts).
float peakOf (const float* x, int n) noexcept;

// 20·log10(peak) floored at -90 dB; a peak of 0 (or anything not above 0) gives -90.
float levelDb (float peak) noexcept;

// Raises cell to at least value; a reader on another thread may reset the cell at any time.
inline void atomicMax (std::atomic<float>& cell, float value) noexcept
{
    float seen = cell.load (std::memory_order_relaxed);
    while (value > seen && ! cell.compare_exchange_weak (seen, value, std::memory_order_relaxed))
    {
    }
}
} // namespace veldra::dsp
