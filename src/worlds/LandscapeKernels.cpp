/*
 * Fills spans of an 8-bit paletted picture (sky rows, shaded columns, interpolated ground) and
 * expands finished rows to 32-bit pixels. The public functions at the end ask path() which
 * instruction set to use and hand the work to a portable, AVX2 or AVX-512 routine. The wide
 * routines follow the portable arithmetic step by step, and most pass their leftover pixels to the
 * portable one. The ground has no portable routine here, so groundColumns reports where its caller
 * has to continue. Apart from the path, chosen once, nothing is kept between calls: the ground's
 * progress lives in the caller's `lines` and `colours`.
 */
#include "worlds/LandscapeKernels.h"

// GCC 12 reports the intrinsics' own undefined-register placeholders as uninitialised.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include "simd/Avx512.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace veldra::corlen::landscape
{
namespace
{
#define QUEN_LANDSCAPE_AVX512 QUEN_AVX512 ("avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi")
// The target attribute lets the compiler use AVX2 in the marked functions alone, so the rest of
// the file still runs on older CPUs. A marked function may therefore be called only after path()
// has confirmed the instruction set.
#define QUEN_LANDSCAPE_AVX2 __attribute__ ((target ("avx2")))

// Takes the widest instruction set the CPU offers, then lets QUEN_SIMD narrow it.
Path choosePath() noexcept
{
    __builtin_cpu_init();
    Path widest = Path::portable;
    if (__builtin_cpu_supports ("avx2"))
        widest = Path::avx2;
    // With emulation the AVX-512 routines need only AVX2 from the CPU, so the avx512 feature bits
    // are not asked for.
    if (widest == Path::avx2 && kestrune::simd::avx512Emulated)
        widest = Path::avx512;
    else if (widest == Path::avx2 && __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512bw")
        && __builtin_cpu_supports ("avx512dq") && __builtin_cpu_supports ("avx512vl") && __builtin_cpu_supports ("avx512vbmi"))
        widest = Path::avx512;
    const char* forced = std::getenv ("QUEN_SIMD");
    if (forced == nullptr)
        return widest;
    // Text other than the two known words counts as no request and leaves the widest path.
    const Path asked = std::strcmp (forced, "portable") == 0 ? Path::portable : std::strcmp (forced, "avx2") == 0 ? Path::avx2 : widest;
    // The min means the variable can lower the path but not raise it: "avx2" on an AVX-512 machine
    // gives avx2, while on a machine without AVX2 the result stays portable. This relies on the
    // enumerators of Path rising from portable to avx512.
    return std::min (asked, widest);
}

// nearest (halves away from zero) of a value below 2^31 in magnitude, without a library call:
// the truncation is exact and so is the fraction it leaves.
int nearestBelow2p31 (double v) noexcept
{
    // For 2.5 the truncation gives 2 and leaves 0.5, so the result is 3; for -2.5 it gives -2 and
    // leaves -0.5, so the result is -3. 2.4 stays 2.
    const int t = (int) v;
    const double f = v - (double) t;
    return t + (f >= 0.5 ? 1 : 0) - (f <= -0.5 ? 1 : 0);
}

// ---- portable

void skyRowPortable (std::uint8_t* out, int n, const std::uint8_t* lut, std::uint32_t p, std::uint32_t step) noexcept
{
    // The position is 16.16 fixed point and bits 16 to 23 pick the entry, so the table repeats
    // every 256 whole steps. From p = 0x00FF8000 with step 0x8000 the indices are 255, then 0.
    // Unsigned overflow wraps and does not disturb those bits.
    for (int c = 0; c < n; ++c, p += step)
        out[c] = lut[(p >> 16) & 255u];
}

void expandRowPortable (const std::uint8_t* in, std::uint32_t* out, int n, const std::uint32_t* palette) noexcept
{
    for (int c = 0; c < n; ++c)
        out[c] = palette[in[c]];
}

// Draws one screen column from row top up to, but not including, stop, and serves as the reference
// and the tail for both wide versions. `stride` is the distance in bytes from one row to the next.
void rangeRows (std::uint8_t* out, std::size_t stride, int top, int stop, const RangeColumn& k, const std::uint8_t* shade) noexcept
{
    for (int y = top; y < stop; ++y)
    {
        // The mask wraps the coordinate into the 256 by 256 map, for negative values too: -1
        // becomes 255. The additions run in the same order in the wide versions, since a different
        // order could round differently and pick a neighbouring texel.
        const int X = nearestBelow2p31 (k.ux + k.termX[y] + k.px) & 255;
        const int Y = nearestBelow2p31 (k.uy - k.termY[y] + k.py) & 255;
        // The light shifts the shade inside a ramp of 32 colours: shade 20 with light 15 is held
        // at 31, and with light -25 at 0. Without the clamp the sum could leave the ramp that
        // starts at k.base.
        const int v = std::clamp ((int) shade[Y * 256 + X] + k.light, 0, 31);
        out[(std::size_t) y * stride] = (std::uint8_t) (k.base + v);
    }
}

// ---- AVX2

QUEN_LANDSCAPE_AVX2 void expandRowAvx2 (const std::uint8_t* in, std::uint32_t* out, int n, const std::uint32_t* palette) noexcept
{
    int c = 0;
    for (; c + 8 <= n; c += 8)
    {
        // Loads exactly 8 index bytes, so the loop condition c + 8 <= n also bounds the read.
        // Fewer than 8 remaining pixels go to the portable loop below.
        const __m256i idx = _mm256_cvtepu8_epi32 (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (in + c)));
        _mm256_storeu_si256 (reinterpret_cast<__m256i*> (out + c), _mm256_i32gather_epi32 (reinterpret_cast<const int*> (palette), idx, 4));
    }
    expandRowPortable (in + c, out + c, n - c, palette);
}

// nearest (halves away from zero) of four values below 2^31, as the portable code takes it.
QUEN_LANDSCAPE_AVX2 __m128i nearest4 (__m256d v) noexcept
{
    const __m128i t = _mm256_cvttpd_epi32 (v);
    const __m256d f = _mm256_sub_pd (v, _mm256_cvtepi32_pd (t));
    const __m256d up = _mm256_cmp_pd (f, _mm256_set1_pd (0.5), _CMP_GE_OQ);
    const __m256d down = _mm256_cmp_pd (f, _mm256_set1_pd (-0.5), _CMP_LE_OQ);
    // The comparison masks are all ones (−1) where true: t − up + down.
    const __m128i upI = _mm256_cvtpd_epi32 (_mm256_and_pd (up, _mm256_set1_pd (1.0)));
    // Each mask is ANDed with 1.0 before conversion, so upI and downI hold 1 or 0 and the sum is t
    // + up - down. Both are exact small integers, which leaves the rounding mode of the conversion
    // without effect.
    const __m128i downI = _mm256_cvtpd_epi32 (_mm256_and_pd (down, _mm256_set1_pd (1.0)));
    return _mm_sub_epi32 (_mm_add_epi32 (t, upI), downI);
}

QUEN_LANDSCAPE_AVX2 void rangeColumnAvx2 (std::uint8_t* out, std::size_t stride, int top, int stop, const RangeColumn& k,
                                          const std::uint8_t* shade) noexcept
{
    const __m256d ux = _mm256_set1_pd (k.ux), uy = _mm256_set1_pd (k.uy), px = _mm256_set1_pd (k.px), py = _mm256_set1_pd (k.py);
    const __m128i low = _mm_set1_epi32 (255), light = _mm_set1_epi32 (k.light), zero = _mm_setzero_si128(), most = _mm_set1_epi32 (31);
    const __m128i base = _mm_set1_epi32 (k.base);
    int y = top;
    alignas (16) std::int32_t v[4];
    // Takes four rows at a time, since four doubles fill a register. The condition also keeps the
    // loads from termX and termY inside the rows asked for.
    for (; y + 4 <= stop; y += 4)
    {
        const __m128i X = _mm_and_si128 (nearest4 (_mm256_add_pd (_mm256_add_pd (ux, _mm256_loadu_pd (k.termX + y)), px)), low);
        const __m128i Y = _mm_and_si128 (nearest4 (_mm256_add_pd (_mm256_sub_pd (uy, _mm256_loadu_pd (k.termY + y)), py)), low);
        // Y · 256 + X, built with an OR because X has been masked to 8 bits and cannot overlap the
        // shifted Y.
        const __m128i at = _mm_or_si128 (_mm_slli_epi32 (Y, 8), X);
        // The shade bytes through aligned 32-bit words of the map, so no read leaves it.
        const __m128i words = _mm_i32gather_epi32 (reinterpret_cast<const int*> (shade), _mm_srli_epi32 (at, 2), 4);
        // Picks the wanted byte out of its little-endian word. Position 261 lies in word 65 at
        // byte 1, so the word is shifted right by 8 bits. The last position, 65535, reads bytes
        // 65532 to 65535, where a 32-bit read starting at the byte itself would run three bytes
        // past the map.
        const __m128i s = _mm_and_si128 (_mm_srlv_epi32 (words, _mm_slli_epi32 (_mm_and_si128 (at, _mm_set1_epi32 (3)), 3)), low);
        const __m128i value = _mm_add_epi32 (_mm_min_epi32 (_mm_max_epi32 (_mm_add_epi32 (s, light), zero), most), base);
        _mm_store_si128 (reinterpret_cast<__m128i*> (v), value);
        // The four results belong to different rows, `stride` bytes apart, and AVX2 has no scatter
        // store, so they go through a small array.
        for (int i = 0; i < 4; ++i)
            out[(std::size_t) (y + i) * stride] = (std::uint8_t) v[i];
    }
    rangeRows (out, stride, y, stop, k, shade);
}

// ---- AVX-512

// 64 bytes looked up in a 256-byte table held in four registers.
QUEN_LANDSCAPE_AVX512 inline __m512i lookup256 (__m512i idx, const __m512i (&t)[4]) noexcept
{
    // The two-register permute uses only the low 7 bits of an index, so both halves of the table
    // are looked up and bit 7 then chooses between them. Index 200 has low bits 72, which is byte
    // 8 of t[3], and its set top bit selects that half: 192 + 8 = 200.
    const __m512i low = _mm512_permutex2var_epi8 (t[0], idx, t[1]);
    const __m512i high = _mm512_permutex2var_epi8 (t[2], idx, t[3]);
    return _mm512_mask_blend_epi8 (_mm512_movepi8_mask (idx), low, high);
}

QUEN_LANDSCAPE_AVX512 void skyRowAvx512 (std::uint8_t* out, int n, const std::uint8_t* lut, std::uint32_t p, std::uint32_t step) noexcept
{
    // Loads all 256 table bytes up front whatever n is, so the table must be complete even for a
    // short row.
    const __m512i t[4] = { _mm512_loadu_si512 (lut), _mm512_loadu_si512 (lut + 64), _mm512_loadu_si512 (lut + 128), _mm512_loadu_si512 (lut + 192) };
    // Byte 2 of each 32-bit lane of two registers: the 32 indices (p >> 16) & 255 they hold.
    alignas (64) std::uint8_t pick[64];
    for (int b = 0; b < 64; ++b)
        pick[b] = (std::uint8_t) (4 * (b & 31) + 2);
    const __m512i third = _mm512_load_si512 (pick);
    const __m512i s = _mm512_set1_epi32 ((int) step);
    const __m512i s16 = _mm512_slli_epi32 (s, 4);
    // Lane i starts at p + i · step. The 32-bit products and sums wrap just as the scalar position
    // does, so both forms reach the same indices.
    __m512i lanes = _mm512_add_epi32 (_mm512_set1_epi32 ((int) p), _mm512_mullo_epi32 (s, _mm512_set_epi32 (15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)));
    int c = 0;
    for (; c + 64 <= n; c += 64)
    {
        const __m512i v0 = lanes, v1 = _mm512_add_epi32 (v0, s16), v2 = _mm512_add_epi32 (v1, s16), v3 = _mm512_add_epi32 (v2, s16);
        // One round uses four registers of 16 positions, so the next begins 64 steps later.
        lanes = _mm512_add_epi32 (v3, s16);
        const __m512i a = _mm512_permutex2var_epi8 (v0, third, v1), b = _mm512_permutex2var_epi8 (v2, third, v3);
        const __m512i idx = _mm512_inserti64x4 (a, _mm512_castsi512_si256 (b), 1);
        _mm512_storeu_si512 (out + c, lookup256 (idx, t));
    }
    // p itself was not advanced in the loop, so the tail's start is worked out from the c pixels
    // already written.
    skyRowPortable (out + c, n - c, lut, p + (std::uint32_t) c * step, step);
}

// Expands rows first to end - 1. Input rows are packed `width` bytes apart, while output rows are
// `stride` pixels apart.
QUEN_LANDSCAPE_AVX512 void expandRowsAvx512 (const std::uint8_t* frame, int width, int first, int end, const std::uint32_t* palette,
                                             std::uint32_t* argb, std::size_t stride) noexcept
{
    // The palette as four byte planes (blue, green, red, alpha), each in four registers.
    alignas (64) std::uint8_t planes[4][256];
    // Splits each palette entry into bytes, because lookup256 returns one byte per index. A colour
    // then takes four lookups that share the same indices.
    for (int i = 0; i < 256; ++i)
        for (int ch = 0; ch < 4; ++ch)
            planes[ch][i] = (std::uint8_t) (palette[i] >> (8 * ch));
    __m512i t[4][4];
    for (int ch = 0; ch < 4; ++ch)
        for (int q = 0; q < 4; ++q)
            t[ch][q] = _mm512_load_si512 (planes[ch] + 64 * q);
    // The unpacks below interleave within 128-bit lanes: byte 16j + 4k + m of the reordered
    // indices lands at pixel 16k + 4j + m, so the indices are reordered that way first.
    alignas (64) std::uint8_t order[64];
    for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k)
            for (int m = 0; m < 4; ++m)
                order[16 * j + 4 * k + m] = (std::uint8_t) (16 * k + 4 * j + m);
    const __m512i reorder = _mm512_load_si512 (order);
    for (int r = first; r < end; ++r)
    {
        const std::uint8_t* in = frame + (std::size_t) r * (std::size_t) width;
        std::uint32_t* out = argb + (std::size_t) r * stride;
        // Up to the first 64-byte boundary of the row's pixels one by one, then 64 pixels at a
        // time with streaming stores: the picture is far larger than the caches and is read
        // later by the painter, so its lines need not be fetched before they are overwritten.
        int c = 0;
        // The count is worked out again for each row, since `stride` need not keep rows equally
        // aligned. A row that starts 48 bytes past a boundary needs 16 more bytes, which is 4
        // pixels; one already on a boundary needs none.
        if ((reinterpret_cast<std::uintptr_t> (out) & 3u) == 0)
            c = std::min (width, (int) (((64u - (reinterpret_cast<std::uintptr_t> (out) & 63u)) & 63u) / 4u));
        expandRowPortable (in, out, c, palette);
        // Streaming stores fault on an address that is not a multiple of 64. A row whose pixels
        // are not even 4-byte aligned cannot reach such an address in whole pixels, so it skips
        // the loop and is expanded entirely by the portable call below.
        if ((reinterpret_cast<std::uintptr_t> (out + c) & 63u) == 0)
            for (; c + 64 <= width; c += 64)
            {
                const __m512i idx = _mm512_permutexvar_epi8 (reorder, _mm512_loadu_si512 (in + c));
                const __m512i b = lookup256 (idx, t[0]), g = lookup256 (idx, t[1]), red = lookup256 (idx, t[2]), a = lookup256 (idx, t[3]);
                // Blue pairs with green and red with alpha, then the 16-bit unpacks join the
                // pairs. Memory receives blue, green, red, alpha, the little-endian form of a
                // palette word.
                const __m512i bgLow = _mm512_unpacklo_epi8 (b, g), bgHigh = _mm512_unpackhi_epi8 (b, g);
                const __m512i raLow = _mm512_unpacklo_epi8 (red, a), raHigh = _mm512_unpackhi_epi8 (red, a);
                _mm512_stream_si512 (reinterpret_cast<__m512i*> (out + c), _mm512_unpacklo_epi16 (bgLow, raLow));
                _mm512_stream_si512 (reinterpret_cast<__m512i*> (out + c + 16), _mm512_unpackhi_epi16 (bgLow, raLow));
                _mm512_stream_si512 (reinterpret_cast<__m512i*> (out + c + 32), _mm512_unpacklo_epi16 (bgHigh, raHigh));
                _mm512_stream_si512 (reinterpret_cast<__m512i*> (out + c + 48), _mm512_unpackhi_epi16 (bgHigh, raHigh));
            }
        expandRowPortable (in + c, out + c, width - c, palette);
    }
    // The streamed lines reach memory before the strip reports itself done.
    _mm_sfence();
}
// nearest (halves away from zero) of eight values below 2^31, as the portable code takes it.
QUEN_LANDSCAPE_AVX512 __m256i nearest8 (__m512d v) noexcept
{
    const __m256i t = _mm512_cvttpd_epi32 (v);
    const __m512d f = _mm512_sub_pd (v, _mm512_cvtepi32_pd (t));
    const __mmask8 up = _mm512_cmp_pd_mask (f, _mm512_set1_pd (0.5), _CMP_GE_OQ);
    const __mmask8 down = _mm512_cmp_pd_mask (f, _mm512_set1_pd (-0.5), _CMP_LE_OQ);
    const __m256i one = _mm256_set1_epi32 (1);
    // Lanes outside a mask keep the value given as the first argument. No lane can be in both
    // masks, as a fraction cannot be at least 0.5 and at most -0.5 together.
    const __m256i raised = _mm256_mask_add_epi32 (t, up, t, one);
    return _mm256_mask_sub_epi32 (raised, down, raised, one);
}

// The same steps as the AVX2 column with eight rows a round; the remaining rows, up to seven, go
// to rangeRows.
QUEN_LANDSCAPE_AVX512 void rangeColumnAvx512 (std::uint8_t* out, std::size_t stride, int top, int stop, const RangeColumn& k,
                                              const std::uint8_t* shade) noexcept
{
    const __m512d ux = _mm512_set1_pd (k.ux), uy = _mm512_set1_pd (k.uy), px = _mm512_set1_pd (k.px), py = _mm512_set1_pd (k.py);
    const __m256i low = _mm256_set1_epi32 (255), light = _mm256_set1_epi32 (k.light), zero = _mm256_setzero_si256(), most = _mm256_set1_epi32 (31);
    const __m256i base = _mm256_set1_epi32 (k.base), three = _mm256_set1_epi32 (3);
    alignas (16) std::uint8_t v[16];
    int y = top;
    for (; y + 8 <= stop; y += 8)
    {
        const __m256i X = _mm256_and_si256 (nearest8 (_mm512_add_pd (_mm512_add_pd (ux, _mm512_loadu_pd (k.termX + y)), px)), low);
        const __m256i Y = _mm256_and_si256 (nearest8 (_mm512_add_pd (_mm512_sub_pd (uy, _mm512_loadu_pd (k.termY + y)), py)), low);
        const __m256i at = _mm256_or_si256 (_mm256_slli_epi32 (Y, 8), X);
        // The shade bytes through aligned 32-bit words of the map, so no read leaves it.
        const __m256i words = _mm256_i32gather_epi32 (reinterpret_cast<const int*> (shade), _mm256_srli_epi32 (at, 2), 4);
        const __m256i s = _mm256_and_si256 (_mm256_srlv_epi32 (words, _mm256_slli_epi32 (_mm256_and_si256 (at, three), 3)), low);
        const __m256i value = _mm256_add_epi32 (_mm256_min_epi32 (_mm256_max_epi32 (_mm256_add_epi32 (s, light), zero), most), base);
        // The narrowing keeps the low byte of each lane, as the portable cast does. The store
        // writes 8 bytes, the half of v that is read back.
        _mm_storel_epi64 (reinterpret_cast<__m128i*> (v), _mm256_cvtepi32_epi8 (value));
        for (int i = 0; i < 8; ++i)
            out[(std::size_t) (y + i) * stride] = v[i];
    }
    rangeRows (out, stride, y, stop, k, shade);
}

// The ground in blocks of 16 columns, each block taking every band: a band's lines and colours
// for the block, then its fill row by row with masked stores, so no byte outside the block's
// own spans (nor outside [first, end)) is written.
QUEN_LANDSCAPE_AVX512 void groundColumnsAvx512 (const GroundBand* bands, int bandCount, int first, int end, const std::uint32_t* cells,
                                                std::int32_t* lines, std::int32_t* colours, std::uint8_t* frame, std::size_t stride,
                                                int rows) noexcept
{
    const __m512i lane = _mm512_set_epi32 (15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m512i one = _mm512_set1_epi32 (1), byte = _mm512_set1_epi32 (255), low24 = _mm512_set1_epi32 (0xFFFFFF);
    const __m512i lastRow = _mm512_set1_epi32 (rows - 1), minusOne = _mm512_set1_epi32 (-1), fraction7 = _mm512_set1_epi32 (127);
    for (int c0 = first; c0 < end; c0 += 16)
    {
        // With 5 columns left the mask is 0x1F. The masked loads, gather and stores then leave the
        // other 11 lanes' memory alone, so a strip of any width needs no separate tail.
        const __mmask16 valid = (__mmask16) (end - c0 >= 16 ? 0xFFFFu : (1u << (end - c0)) - 1u);
        const __m512i next = _mm512_add_epi32 (_mm512_set1_epi32 (c0 + 1), lane);
        __m512i line = _mm512_maskz_loadu_epi32 (valid, lines + c0);
        __m512i colour = _mm512_maskz_loadu_epi32 (valid, colours + c0);
        for (int b = 0; b < bandCount; ++b)
        {
            const GroundBand& g = bands[b];
            // Column c samples at start + (c + 1) · advance, kept to 24 bits: 8 bits of cell
            // number above a 16-bit fraction. The cell number therefore wraps after 255 and stays
            // within the 256 cells that begin at rowBase.
            const __m512i P = _mm512_and_si512 (_mm512_add_epi32 (_mm512_set1_epi32 ((int) g.start),
                                                                  _mm512_mullo_epi32 (next, _mm512_set1_epi32 ((int) g.advance))), low24);
            const __m512i v = _mm512_srli_epi32 (_mm512_and_si512 (P, _mm512_set1_epi32 (0xFFFF)), 1);
            const __m512i a = _mm512_add_epi32 (_mm512_set1_epi32 ((int) g.rowBase), _mm512_srli_epi32 (P, 16));
            // One 32-bit cell packs both ends of the interpolation: the two heights in bytes 0 and
            // 2, and the two shade indices in bytes 1 and 3. A single gather thus fetches
            // everything a column needs.
            const __m512i cell = _mm512_mask_i32gather_epi32 (_mm512_setzero_si512(), valid, a, reinterpret_cast<const int*> (cells), 4);
            const __m512i h0 = _mm512_and_si512 (cell, byte), h1 = _mm512_and_si512 (_mm512_srli_epi32 (cell, 16), byte);
            // The height with 8 fraction bits. For P = 0x038000 v is 16384, so heights 10 and 20
            // give 2560 + 1280 = 3840, which is 15 · 256. The shift is arithmetic because h1 - h0
            // may be negative.
            const __m512i hv = _mm512_add_epi32 (_mm512_slli_epi32 (h0, 8), _mm512_srai_epi32 (_mm512_mullo_epi32 (_mm512_sub_epi32 (h1, h0), v), 7));
            // A greater height moves the row up the picture: hv = 3840 with g.k = 2048 lifts it by
            // 120 rows from g.base. hv is at most 65280, so the product fits 32 unsigned bits for
            // g.k from 0 to 65793; the logical shift treats it as unsigned.
            const __m512i row = _mm512_sub_epi32 (_mm512_set1_epi32 (g.base),
                                                  _mm512_srli_epi32 (_mm512_mullo_epi32 (hv, _mm512_set1_epi32 (g.k)), 16));
            // Row -1 stands for anything above the picture and can fill nothing. The upper limit
            // keeps the fill inside the frame's rows.
            const __m512i D = _mm512_min_epi32 (_mm512_max_epi32 (row, minusOne), lastRow);
            // The shades through the band's table, every byte of the packed cells at once.
            const __m512i t[4] = { _mm512_loadu_si512 (g.table), _mm512_loadu_si512 (g.table + 64), _mm512_loadu_si512 (g.table + 128),
                                   _mm512_loadu_si512 (g.table + 192) };
            // The height bytes are looked up as well, and their results are ignored; only bytes 1
            // and 3 are taken out below.
            const __m512i shaded = lookup256 (cell, t);
            const __m512i t0 = _mm512_and_si512 (_mm512_srli_epi32 (shaded, 8), byte), t1 = _mm512_srli_epi32 (shaded, 24);
            const __m512i f7 = _mm512_and_si512 (_mm512_srli_epi32 (P, 9), fraction7);
            // The colour in 8.8 fixed point, using the top 7 bits of the fraction. Halfway between
            // shades 40 and 44, f7 is 64 and F is 10240 + 4 · 128 = 10752, which is 42 · 256.
            const __m512i F = _mm512_add_epi32 (_mm512_slli_epi32 (t0, 8), _mm512_mullo_epi32 (_mm512_sub_epi32 (t1, t0), _mm512_slli_epi32 (f7, 1)));
            // Only columns whose new row lies below the previous one have rows to fill. The others
            // still take over D and F at the end of the band.
            const __mmask16 fills = _mm512_mask_cmpgt_epi32_mask (valid, D, line);
            if (fills != 0)
            {
                // slope = (F − old colour) / n, truncated: the quotient of integers below 2^31 by
                // n ≤ 4096 in double precision truncates to the integer quotient exactly.
                const __m512i n = _mm512_mask_sub_epi32 (one, fills, D, line);
                const __m512i dF = _mm512_sub_epi32 (F, colour);
                // A register holds eight doubles, so the sixteen quotients are taken in two halves
                // and joined again.
                const __m256i slopeLow = _mm512_cvttpd_epi32 (_mm512_div_pd (_mm512_cvtepi32_pd (_mm512_castsi512_si256 (dF)),
                                                                             _mm512_cvtepi32_pd (_mm512_castsi512_si256 (n))));
                const __m256i slopeHigh = _mm512_cvttpd_epi32 (_mm512_div_pd (_mm512_cvtepi32_pd (_mm512_extracti64x4_epi64 (dF, 1)),
                                                                              _mm512_cvtepi32_pd (_mm512_extracti64x4_epi64 (n, 1))));
                const __m512i slope = _mm512_inserti64x4 (_mm512_castsi256_si512 (slopeLow), slopeHigh, 1);
                const int firstRow = _mm512_mask_reduce_min_epi32 (fills, line) + 1;
                const int lastFilled = _mm512_mask_reduce_max_epi32 (fills, D);
                // Row r takes old colour + (r − line − 1) · slope in the columns it lies in.
                __m512i f = _mm512_add_epi32 (colour, _mm512_mullo_epi32 (_mm512_sub_epi32 (_mm512_set1_epi32 (firstRow - 1), line), slope));
                std::uint8_t* out = frame + (std::size_t) firstRow * stride + (std::size_t) c0;
                for (int r = firstRow; r <= lastFilled; ++r, out += stride, f = _mm512_add_epi32 (f, slope))
                {
                    const __m512i R = _mm512_set1_epi32 (r);
                    // A column is written only in rows after its line and up to its D; elsewhere
                    // its lane keeps stepping but is masked out of the store.
                    const __mmask16 m = _mm512_mask_cmpgt_epi32_mask (_mm512_mask_cmple_epi32_mask (fills, R, D), R, line);
                    // The shift drops the 8 fraction bits. Going from 10240 to 10752 over 4 rows
                    // the slope is 128, and the rows receive 40, 40, 41, 41.
                    _mm512_mask_cvtepi32_storeu_epi8 (out, m, _mm512_srai_epi32 (f, 8));
                }
            }
            line = D;
            colour = F;
        }
        _mm512_mask_storeu_epi32 (lines + c0, valid, line);
        _mm512_mask_storeu_epi32 (colours + c0, valid, colour);
    }
}
// The ground in blocks of 8 columns on AVX2, as the AVX-512 blocks but with no masked byte
// stores: each row's 8 bytes are read, blended and written back, so only whole blocks inside
// [first, end) are drawn here. Returns the first column left for the caller.
QUEN_LANDSCAPE_AVX2 int groundColumnsAvx2 (const GroundBand* bands, int bandCount, int first, int end, const std::uint32_t* cells,
                                           std::int32_t* lines, std::int32_t* colours, std::uint8_t* frame, std::size_t stride,
                                           int rows) noexcept
{
    const __m256i lane = _mm256_set_epi32 (7, 6, 5, 4, 3, 2, 1, 0);
    const __m256i one = _mm256_set1_epi32 (1), byte = _mm256_set1_epi32 (255), low24 = _mm256_set1_epi32 (0xFFFFFF);
    const __m256i lastRow = _mm256_set1_epi32 (rows - 1), minusOne = _mm256_set1_epi32 (-1), fraction7 = _mm256_set1_epi32 (127);
    // The low byte of each 32-bit lane, the eight of them in the low 64 bits.
    const __m256i lowBytes = _mm256_setr_epi8 (0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                               0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    // The byte shuffle works inside each 128-bit half, leaving four bytes in words 0 and 4. This
    // brings the two together, and the remaining places take word 1, which the shuffle has zeroed.
    const __m256i gatherLow = _mm256_setr_epi32 (0, 4, 1, 1, 1, 1, 1, 1);
    auto packBytes = [&] (__m256i v) QUEN_LANDSCAPE_AVX2 {
        return _mm256_castsi256_si128 (_mm256_permutevar8x32_epi32 (_mm256_shuffle_epi8 (v, lowBytes), gatherLow));
    };
    // For columns 3 to 29 (end = 30) there are three whole blocks, so this is 27, and columns 27
    // to 29 are left. Their lines and colours are untouched.
    const int blocksEnd = first + (end - first) / 8 * 8;
    alignas (32) std::int32_t lineLanes[8], dLanes[8];
    for (int c0 = first; c0 < blocksEnd; c0 += 8)
    {
        const __m256i next = _mm256_add_epi32 (_mm256_set1_epi32 (c0 + 1), lane);
        __m256i line = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (lines + c0));
        __m256i colour = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (colours + c0));
        for (int b = 0; b < bandCount; ++b)
        {
            const GroundBand& g = bands[b];
            const __m256i P = _mm256_and_si256 (_mm256_add_epi32 (_mm256_set1_epi32 ((int) g.start),
                                                                  _mm256_mullo_epi32 (next, _mm256_set1_epi32 ((int) g.advance))), low24);
            const __m256i v = _mm256_srli_epi32 (_mm256_and_si256 (P, _mm256_set1_epi32 (0xFFFF)), 1);
            const __m256i a = _mm256_add_epi32 (_mm256_set1_epi32 ((int) g.rowBase), _mm256_srli_epi32 (P, 16));
            const __m256i cell = _mm256_i32gather_epi32 (reinterpret_cast<const int*> (cells), a, 4);
            const __m256i h0 = _mm256_and_si256 (cell, byte), h1 = _mm256_and_si256 (_mm256_srli_epi32 (cell, 16), byte);
            const __m256i hv = _mm256_add_epi32 (_mm256_slli_epi32 (h0, 8), _mm256_srai_epi32 (_mm256_mullo_epi32 (_mm256_sub_epi32 (h1, h0), v), 7));
            const __m256i row = _mm256_sub_epi32 (_mm256_set1_epi32 (g.base),
                                                  _mm256_srli_epi32 (_mm256_mullo_epi32 (hv, _mm256_set1_epi32 (g.k)), 16));
            const __m256i D = _mm256_min_epi32 (_mm256_max_epi32 (row, minusOne), lastRow);
            // The table holds 4 bytes of slack past its end, so a 32-bit read at any entry stays in it.
            const int* table = reinterpret_cast<const int*> (g.table);
            // AVX2 has no byte lookup across 256 entries, so the two shades are gathered
            // separately at byte offsets, and the mask drops the three neighbouring bytes read
            // with each.
            const __m256i t0 = _mm256_and_si256 (_mm256_i32gather_epi32 (table, _mm256_and_si256 (_mm256_srli_epi32 (cell, 8), byte), 1), byte);
            const __m256i t1 = _mm256_and_si256 (_mm256_i32gather_epi32 (table, _mm256_srli_epi32 (cell, 24), 1), byte);
            const __m256i f7 = _mm256_and_si256 (_mm256_srli_epi32 (P, 9), fraction7);
            const __m256i F = _mm256_add_epi32 (_mm256_slli_epi32 (t0, 8), _mm256_mullo_epi32 (_mm256_sub_epi32 (t1, t0), _mm256_slli_epi32 (f7, 1)));
            const __m256i fills = _mm256_cmpgt_epi32 (D, line);
            const int fillBits = _mm256_movemask_ps (_mm256_castsi256_ps (fills));
            if (fillBits != 0)
            {
                // As on AVX-512: the double quotient truncates to the integer one exactly.
                const __m256i n = _mm256_blendv_epi8 (one, _mm256_sub_epi32 (D, line), fills);
                const __m256i dF = _mm256_sub_epi32 (F, colour);
                const __m128i slopeLow = _mm256_cvttpd_epi32 (_mm256_div_pd (_mm256_cvtepi32_pd (_mm256_castsi256_si128 (dF)),
                                                                             _mm256_cvtepi32_pd (_mm256_castsi256_si128 (n))));
                const __m128i slopeHigh = _mm256_cvttpd_epi32 (_mm256_div_pd (_mm256_cvtepi32_pd (_mm256_extracti128_si256 (dF, 1)),
                                                                              _mm256_cvtepi32_pd (_mm256_extracti128_si256 (n, 1))));
                const __m256i slope = _mm256_inserti128_si256 (_mm256_castsi128_si256 (slopeLow), slopeHigh, 1);
                _mm256_store_si256 (reinterpret_cast<__m256i*> (lineLanes), line);
                _mm256_store_si256 (reinterpret_cast<__m256i*> (dLanes), D);
                // AVX2 has no masked minimum or maximum across lanes, so the lanes are read back
                // from memory. At least one bit is set here, so both starting values are replaced.
                int firstRow = rows, lastFilled = -1;
                for (int i = 0; i < 8; ++i)
                    if ((fillBits >> i) & 1)
                    {
                        firstRow = std::min (firstRow, lineLanes[i] + 1);
                        lastFilled = std::max (lastFilled, dLanes[i]);
                    }
                __m256i f = _mm256_add_epi32 (colour, _mm256_mullo_epi32 (_mm256_sub_epi32 (_mm256_set1_epi32 (firstRow - 1), line), slope));
                std::uint8_t* out = frame + (std::size_t) firstRow * stride + (std::size_t) c0;
                for (int r = firstRow; r <= lastFilled; ++r, out += stride, f = _mm256_add_epi32 (f, slope))
                {
                    const __m256i R = _mm256_set1_epi32 (r);
                    // AVX2 offers only a signed greater-than comparison, so "r at most D" is
                    // written as "not r greater than D".
                    const __m256i m = _mm256_andnot_si256 (_mm256_cmpgt_epi32 (R, D), _mm256_and_si256 (fills, _mm256_cmpgt_epi32 (R, line)));
                    const __m128i old = _mm_loadl_epi64 (reinterpret_cast<const __m128i*> (out));
                    // packBytes narrows the mask along with the colours: its low bytes stay 0xFF
                    // or 0, which is what the byte blend selects by. Columns outside the mask get
                    // their old byte back.
                    const __m128i drawn = _mm_blendv_epi8 (old, packBytes (_mm256_srai_epi32 (f, 8)), packBytes (m));
                    _mm_storel_epi64 (reinterpret_cast<__m128i*> (out), drawn);
                }
            }
            line = D;
            colour = F;
        }
        _mm256_storeu_si256 (reinterpret_cast<__m256i*> (lines + c0), line);
        _mm256_storeu_si256 (reinterpret_cast<__m256i*> (colours + c0), colour);
    }
    return blocksEnd;
}
} // namespace

// Draws what the chosen path can and returns the first column it left. The caller must draw from
// there up to `end` itself: nothing remains after AVX-512, up to seven columns after AVX2, and the
// whole range on the portable path.
int groundColumns (const GroundBand* bands, int bandCount, int first, int end, const std::uint32_t* cells, std::int32_t* lines,
                   std::int32_t* colours, std::uint8_t* frame, std::size_t stride, int rows) noexcept
{
    switch (path())
    {
        case Path::avx512: groundColumnsAvx512 (bands, bandCount, first, end, cells, lines, colours, frame, stride, rows); return end;
        case Path::avx2: return groundColumnsAvx2 (bands, bandCount, first, end, cells, lines, colours, frame, stride, rows);
        default: return first;
    }
}

Path path() noexcept
{
    // A function-local static is initialised once, even if several threads arrive together.
    // QUEN_SIMD is therefore read at the first call, and changing it later has no effect.
    static const Path chosen = choosePath();
    return chosen;
}

void skyRow (std::uint8_t* out, int n, const std::uint8_t* lut, std::uint32_t p, std::uint32_t step) noexcept
{
    // There is no AVX2 version of the sky, so that path uses the portable loop too.
    if (path() == Path::avx512)
        skyRowAvx512 (out, n, lut, p, step);
    else
        skyRowPortable (out, n, lut, p, step);
}

void expandRows (const std::uint8_t* frame, int width, int first, int end, const std::uint32_t* palette, std::uint32_t* argb,
                 std::size_t stride) noexcept
{
    const Path chosen = path();
    if (chosen == Path::avx512)
    {
        // This routine takes the whole range of rows at once, so its lookup tables are built once
        // and a single store fence covers all its rows.
        expandRowsAvx512 (frame, width, first, end, palette, argb, stride);
        return;
    }
    for (int r = first; r < end; ++r)
    {
        const std::uint8_t* in = frame + (std::size_t) r * (std::size_t) width;
        std::uint32_t* out = argb + (std::size_t) r * stride;
        if (chosen == Path::avx2)
            expandRowAvx2 (in, out, width, palette);
        else
            expandRowPortable (in, out, width, palette);
    }
}

void rangeColumn (std::uint8_t* out, std::size_t stride, int top, int stop, const RangeColumn& c, const std::uint8_t* shade) noexcept
{
    switch (path())
    {
        case Path::avx512: rangeColumnAvx512 (out, stride, top, stop, c, shade); break;
        case Path::avx2: rangeColumnAvx2 (out, stride, top, stop, c, shade); break;
        default: rangeRows (out, stride, top, stop, c, shade); break;
    }
}
} // namespace veldra::corlen::landscape
