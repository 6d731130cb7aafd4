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

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#define QUEN_AVX512(features)

// The few intrinsics our code uses that simde does not provide, lane by lane as the instruction
// reference defines them.
namespace kestrune::simd::emulated
{
template <typename Lane>
inline simde__m512 eachLane (simde__m512 a, Lane lane)
{
    const simde__m512_private x = simde__m512_to_private (a);
    simde__m512_private r;
    for (int i = 0; i < 16; ++i)
        r.f32[i] = lane (x, i);
    return simde__m512_from_private (r);
}

inline simde__m512 moveldup (simde__m512 a)
{
    return eachLane (a, [] (const simde__m512_private& x, int i) { return x.f32[i & ~1]; });
}

inline simde__m512 movehdup (simde__m512 a)
{
    return eachLane (a, [] (const simde__m512_private& x, int i) { return x.f32[i | 1]; });
}

// Within each 128-bit block, lane i takes the block's lane (imm >> 2i) & 3.
inline simde__m512 permute (simde__m512 a, int imm)
{
    return eachLane (a, [imm] (const simde__m512_private& x, int i) { return x.f32[(i & ~3) + ((imm >> (2 * (i & 3))) & 3)]; });
}

// 128-bit blocks 0 and 1 from a, 2 and 3 from b, each chosen by two bits of imm.
inline simde__m512 shuffleBlocks (simde__m512 a, simde__m512 b, int imm)
{
    const simde__m512_private x = simde__m512_to_private (a), y = simde__m512_to_private (b);
    simde__m512_private r;
    for (int block = 0; block < 4; ++block)
        for (int i = 0; i < 4; ++i)
            r.f32[4 * block + i] = (block < 2 ? x : y).f32[4 * ((imm >> (2 * block)) & 3) + i];
    return simde__m512_from_private (r);
}

// Eight float or 32-bit integer lanes, each exactly as a double.
template <typename Lanes>
inline simde__m512d widenLanes (const Lanes& x)
{
    simde__m512d_private r;
    for (int i = 0; i < 8; ++i)
        r.f64[i] = static_cast<double> (x[i]);
    return simde__m512d_from_private (r);
}

inline simde__m512d widen (simde__m256 a) { return widenLanes (simde__m256_to_private (a).f32); }
inline simde__m512d widen (simde__m256i a) { return widenLanes (simde__m256i_to_private (a).i32); }

// Truncation towards zero; out of range gives the integer indefinite value, as the instruction.
inline simde__m256i truncate (simde__m512d a)
{
    const simde__m512d_private x = simde__m512d_to_private (a);
    simde__m256i_private r;
    for (int i = 0; i < 8; ++i)
        r.i32[i] = x.f64[i] > -2147483649.0 && x.f64[i] < 2147483648.0 ? static_cast<std::int32_t> (x.f64[i]) : INT32_MIN;
    return simde__m256i_from_private (r);
}

inline simde__m512i shiftRightArithmetic (simde__m512i a, int count)
{
    simde__m512i_private r = simde__m512i_to_private (a);
    for (int i = 0; i < 16; ++i)
        r.i32[i] = count > 31 ? (r.i32[i] < 0 ? -1 : 0) : r.i32[i] >> count;
    return simde__m512i_from_private (r);
}

// The masked memory forms touch only the lanes their mask selects, as the instruction does.
inline simde__m512i maskedLoad (simde__mmask16 k, const void* p)
{
    simde__m512i_private r {};
    for (int i = 0; i < 16; ++i)
        if ((k >> i) & 1)
            std::memcpy (&r.i32[i], static_cast<const char*> (p) + 4 * i, 4);
    return simde__m512i_from_private (r);
}

inline void maskedStore (void* p, simde__mmask16 k, simde__m512i a)
{
    const simde__m512i_private x = simde__m512i_to_private (a);
    for (int i = 0; i < 16; ++i)
        if ((k >> i) & 1)
            std::memcpy (static_cast<char*> (p) + 4 * i, &x.i32[i], 4);
}

inline void maskedStoreLowBytes (void* p, simde__mmask16 k, simde__m512i a)
{
    const simde__m512i_private x = simde__m512i_to_private (a);
    for (int i = 0; i < 16; ++i)
        if ((k >> i) & 1)
            static_cast<std::uint8_t*> (p)[i] = static_cast<std::uint8_t> (x.i32[i]);
}

inline simde__m512i maskedGather (simde__m512i src, simde__mmask16 k, simde__m512i index, const void* base, int scale)
{
    simde__m512i_private r = simde__m512i_to_private (src);
    const simde__m512i_private at = simde__m512i_to_private (index);
    for (int i = 0; i < 16; ++i)
        if ((k >> i) & 1)
            std::memcpy (&r.i32[i], static_cast<const char*> (base) + static_cast<std::ptrdiff_t> (at.i32[i]) * scale, 4);
    return simde__m512i_from_private (r);
}

inline simde__m256i maskedSubtract (simde__m256i src, simde__mmask8 k, simde__m256i a, simde__m256i b)
{
    simde__m256i_private r = simde__m256i_to_private (src);
    const simde__m256i_private x = simde__m256i_to_private (a), y = simde__m256i_to_private (b);
    for (int i = 0; i < 8; ++i)
        if ((k >> i) & 1)
            r.i32[i] = static_cast<std::int32_t> (static_cast<std::uint32_t> (x.i32[i]) - static_cast<std::uint32_t> (y.i32[i]));
    return simde__m256i_from_private (r);
}

// The low byte of each 32-bit lane, packed into the low 8 bytes (the rest zero).
inline simde__m128i narrowToBytes (simde__m256i a)
{
    const simde__m256i_private x = simde__m256i_to_private (a);
    simde__m128i_private r {};
    for (int i = 0; i < 8; ++i)
        r.u8[i] = static_cast<std::uint8_t> (x.i32[i]);
    return simde__m128i_from_private (r);
}

template <bool Largest>
inline std::int32_t maskedExtreme (simde__mmask16 k, simde__m512i a)
{
    const simde__m512i_private x = simde__m512i_to_private (a);
    std::int32_t e = Largest ? INT32_MIN : INT32_MAX;
    for (int i = 0; i < 16; ++i)
        if ((k >> i) & 1)
            e = Largest ? std::max (e, x.i32[i]) : std::min (e, x.i32[i]);
    return e;
}
} // namespace kestrune::simd::emulated

#define _mm512_moveldup_ps(a) kestrune::simd::emulated::moveldup (a)
#define _mm512_movehdup_ps(a) kestrune::simd::emulated::movehdup (a)
#define _mm512_permute_ps(a, imm) kestrune::simd::emulated::permute (a, imm)
#define _mm512_shuffle_f32x4(a, b, imm) kestrune::simd::emulated::shuffleBlocks (a, b, imm)
#define _mm512_cvtps_pd(a) kestrune::simd::emulated::widen (a)
#define _mm512_cvtepi32_pd(a) kestrune::simd::emulated::widen (a)
#define _mm512_cvttpd_epi32(a) kestrune::simd::emulated::truncate (a)
#define _mm512_srai_epi32(a, count) kestrune::simd::emulated::shiftRightArithmetic (a, count)
#define _mm512_maskz_loadu_epi32(k, p) kestrune::simd::emulated::maskedLoad (k, p)
#define _mm512_mask_storeu_epi32(p, k, a) kestrune::simd::emulated::maskedStore (p, k, a)
#define _mm512_mask_cvtepi32_storeu_epi8(p, k, a) kestrune::simd::emulated::maskedStoreLowBytes (p, k, a)
#define _mm512_mask_i32gather_epi32(src, k, index, base, scale) kestrune::simd::emulated::maskedGather (src, k, index, base, scale)
#define _mm512_mask_reduce_max_epi32(k, a) kestrune::simd::emulated::maskedExtreme<true> (k, a)
#define _mm512_mask_reduce_min_epi32(k, a) kestrune::simd::emulated::maskedExtreme<false> (k, a)
#define _mm512_stream_si512(p, a) _mm512_storeu_si512 (p, a)
#define _mm256_mask_sub_epi32(src, k, a, b) kestrune::simd::emulated::maskedSubtract (src, k, a, b)
#define _mm256_cvtepi32_epi8(a) kestrune::simd::emulated::narrowToBytes (a)
// simde's alias of this one takes an argument too many.
#undef _mm512_mask_cmple_epi32_mask
#define _mm512_mask_cmple_epi32_mask(k, a, b) simde_mm512_mask_cmple_epi32_mask (k, a, b)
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
