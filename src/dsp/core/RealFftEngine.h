#pragma once
// A single-precision real FFT of one power-of-two size N (32 … 2^26) with the staging buffers
// that make every transform allocation-free. Underneath runs FFTW's complex transform of the N/2
// sample pairs, with a split step into the layout below (and a merge step back).
//
// Spectrum layout (N floats): bins 0 … N/2 − 1 in groups of eight, each group its eight real
// parts followed by its eight imaginary parts, so the multiply-accumulate runs on whole SIMD
// registers. The DC bin is real; the real Nyquist bin is packed into the DC bin's imaginary
// slot (float 8). Spectra are only meaningful to convolveAccumulate and inverse of an engine of
// the same size; nothing reads individual bins.
//
// Threads: setup and release run off the audio thread (they plan and allocate); forward,
// inverse and convolveAccumulate never allocate, lock or throw. An engine is not shareable: each
// thread that transforms owns its own engine.
#include "dsp/core/AlignedBuffer.h"

#include <cstdint>
#include <string>

namespace veldra::dsp
{
class RealFftEngine
{
public:
    static constexpr std::int32_t minSize = 32;
    static constexpr std::int32_t maxSize = 1 << 26;

    RealFftEngine() noexcept = default;
    ~RealFftEngine() { release(); }
    RealFftEngine (RealFftEngine&& other) noexcept;
    RealFftEngine& operator= (RealFftEngine&& other) noexcept;
    RealFftEngine (const RealFftEngine&) = delete;
    RealFftEngine& operator= (const RealFftEngine&) = delete;

    // (Re)builds the engine for size n. False, with the engine released, when n is not a power
    // of two in [32, 2^26] or the transform cannot be planned.
    bool setup (std::int32_t n);
    void release() noexcept;
    // Sets up the FFT library's planner by planning and freeing one small transform: the first
    // plan in a process builds its solver tables (some 0.5 ms), which a caller can so have done
    // on a thread of its own before the first setup needs them. Plans made later are the same.
    static void preparePlanner() noexcept;

    // Reads size() time samples (left unmodified), writes size() spectrum floats.
    void forward (const float* time, float* spectrum) noexcept;
    // Reads size() spectrum floats (left unmodified), writes size() samples scaled by 1/N.
    void inverse (const float* spectrum, float* time) noexcept;
    // acc += a × b bin by bin; DC and Nyquist multiply as reals.
    void convolveAccumulate (const float* a, const float* b, float* acc) const noexcept;
    // acc += Σ a[i] × b[i] for i < count: the same sums, in the same order, as count calls of
    // convolveAccumulate, with the accumulator kept in registers across the partitions. With
    // fromZero the sum starts from zeros instead of acc's contents (acc = Σ, no clearing pass).
    void convolveAccumulateSeries (const float* const* a, const float* const* b, int count, float* acc,
                                   bool fromZero = false) const noexcept;
    // The series on floats from … to − 1 of every spectrum only (multiples of rangeStep, within
    // size()): the same floats there as the whole series, so a sum may be gathered a range at
    // a time, each range's accumulator in registers across all partitions.
    static constexpr std::int32_t rangeStep = 32;
    void convolveAccumulateSeriesRange (const float* const* a, const float* const* b, int count, float* acc,
                                        std::int32_t from, std::int32_t to, bool fromZero = false) const noexcept;
    // Two channels' series against the same spectra b on floats from … to − 1, each b read once
    // for both: acc0 as the series of a0, acc1 as that of a1, bit for bit.
    void convolveAccumulatePairSeries (const float* const* a0, const float* const* a1, const float* const* b, int count,
                                       float* acc0, float* acc1, std::int32_t from, std::int32_t to,
                                       bool fromZero = false) const noexcept;
    // acc0 += a0 × b and acc1 += a1 × b in one pass, reading b once (two channels, one impulse).
    void convolveAccumulatePair (const float* a0, const float* a1, const float* b, float* acc0, float* acc1) const noexcept;

    std::int32_t size() const noexcept { return n; }

private:
    bool isRange (std::int32_t from, std::int32_t to) const noexcept;
    void seriesRange (const float* const* a, const float* const* b, int count, float* acc, std::size_t from, std::size_t to,
                      bool fromZero) const noexcept;

    void* forwardPlan = nullptr;   // fftwf_plan, complex N/2 points, input → work
    void* inversePlan = nullptr;   // fftwf_plan, complex N/2 points, work → output
    AlignedBuffer input;           // N floats: the time block forward transforms
    AlignedBuffer output;          // N floats: the inverse
    AlignedBuffer work;            // N + 2 floats: N/2 + 1 interleaved complex bins
    AlignedBuffer twiddles;        // N floats: ½ cos (2πk/N), then ½ sin (2πk/N), k < N/2
    std::int32_t n = 0;            // 0: not set up
};
} // namespace veldra::dsp
