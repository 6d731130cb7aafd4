#pragma once
// The widest vector path this CPU has for the folder's hot loops, chosen once per process:
// AVX-512 (F and DQ, with AVX2 and FMA), AVX2 with FMA, or portable. The environment variable
// QUEN_SIMD ("portable", "avx2", "avx512") caps the choice, so tests can run every path the
// machine has.
namespace veldra::dsp
{
enum class SimdPath
{
    portable,
    avx2,
    avx512
};

SimdPath simdPath() noexcept;
} // namespace veldra::dsp
