#pragma once
// The tuner's in-place radix-2 transform of up to 8192 complex values, shared by the string
// detector and the needle's series picker. Message thread.
#include <complex>
#include <vector>

namespace veldra
{
// exp(−2πik/8192) for k = 0 … 4095.
std::vector<std::complex<double>> tunerTwiddles();

// X[k] = Σ x[n]·exp(−2πikn/m) in place, for m a power of two up to 8192; `twiddles` as made by
// tunerTwiddles.
void tunerTransform (std::complex<double>* x, int m, const std::complex<double>* twiddles) noexcept;
} // namespace veldra
