#pragma once
// A stretch's content near one frequency, sample by sample: the Hann-weighted mean of the
// `length` samples up to each one asked for, turned down by that frequency. The turn is
// counted from one sample of the stretch (its newest, as the line fits use it), so samples
// taken anywhere in it carry the phases of one signal and a line keeps one complex amplitude
// across them. The kernel is made once per frequency and read for every sample: no sine or
// cosine per sample, nothing allocated.

#include "dsp/core/SimdPath.h"

#include <array>
#include <complex>

namespace veldra
{
class TunerHannTurnDown
{
public:
    // The longest kernel: two periods of 15.6 Hz at 12 kHz.
    static constexpr int longest = 1536;

    // The kernel of `length` samples turning down `hz` at `rate`, the turn counted from sample
    // `origin`; false (nothing to read) where length lies outside 1 … longest.
    bool prepare (double rate, double hz, int length, int origin) noexcept;

    // Counts the turn from sample `origin` from now on: the kernel does not depend on it, so
    // stretches ending at different samples share one kernel.
    void countFrom (int origin) noexcept { from = origin; }

    // The low-passed, turned-down sample at x[newest]; x[newest − length + 1] must be readable.
    std::complex<double> at (const float* x, int newest) const noexcept;
    // at (x, newest − i·step) into out[i] for i in [0, count): four samples' sums side by side
    // (each summed in the order at sums it, so each gives at's bits), which keeps more sums in
    // flight than one sample's two chains of additions.
    void at (const float* x, int newest, int step, int count, std::complex<double>* out) const noexcept;
    // The same on a chosen path (the vector paths take four samples a register, with the
    // portable path's bits).
    void at (const float* x, int newest, int step, int count, std::complex<double>* out, dsp::SimdPath path) const noexcept;

private:
    std::array<double, longest> re {}, im {};
    int size = 0, from = 0;
    double omega = 0.0;

public:
    // Whether the kernel prepared last (if any) is the one prepare would make for these.
    bool holds (double rate, double hz, int length) const noexcept { return size == length && length > 0 && rate == kernelRate && hz == kernelHz; }

private:
    double kernelRate = 0.0, kernelHz = 0.0;
};
} // namespace veldra
