#pragma once
// The AVX-512 intrinsics of every folder's vector paths. A normal build takes the compiler's own
// and marks each AVX-512 function with QUEN_AVX512 (features) (its target attribute), so the
// rest of a file stays baseline x86-64 and the path is chosen at run time. A test-only build
// defines QUEN_AVX512_EMULATED and compiles the same file for AVX2 + FMA: the names then come
// from simde's portable AVX-512 (built on the native 256-bit operations, fused multiply-adds
// included), QUEN_AVX512 marks nothing, and `avx512Emulated` lets the file's path choice take
// the AVX-512 path on any CPU. So the AVX-512 code runs its tests on machines without the units.
#if defined(QUEN_AVX512_EMULATED)
#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/x86/avx512.h>
#define QUEN_AVX512(features)
#else
#include <immintrin.h>
#define QUEN_AVX512(features) __attribute__ ((target (features)))
#endif

namespace kestrune::simd
{
#if defined(QUEN_AVX512_EMULATED)
inline constexpr bool avx512Emulated = true;
#else
inline constexpr bool avx512Emulated = false;
#endif
} // namespace kestrune::simd
