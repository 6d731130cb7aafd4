#include "nam/Kernels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "simd/Avx512.h"

// GCC 12 reports the deliberately undefined pass-through operand inside its own AVX-512 min/max
// intrinsics as maybe-uninitialised where they are inlined.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace nam::kernels
{
namespace
{
Path widestPath()
{
    if constexpr (kestrune::simd::avx512Emulated)
        return Path::Avx512;
    __builtin_cpu_init();
    if (__builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512bw") && __builtin_cpu_supports ("avx512dq")
        && __builtin_cpu_supports ("avx512vl") && __builtin_cpu_supports ("fma"))
        return Path::Avx512;
    if (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma"))
        return Path::Avx2;
    return Path::Portable;
}

Path choosePath()
{
    const Path widest = widestPath();
    const char* forced = std::getenv ("QUEN_SIMD");
    if (forced == nullptr)
        return widest;
    const std::string_view name (forced);
    const Path asked = name == "portable" ? Path::Portable : name == "avx2" ? Path::Avx2 : widest;
    return std::min (asked, widest);
}
} // namespace

Path active_path()
{
    static const Path path = choosePath();
    return path;
}

const char* path_name (Path p)
{
    return p == Path::Avx512 ? "avx512" : p == Path::Avx2 ? "avx2" : "portable";
}

namespace
{
// One tile: MR output rows × NR frames, accumulators held in registers across all taps and
// input channels (8 independent FMA chains for MR 16, NR 4 hide the FMA latency).
template <int MR, int NR>
__attribute__ ((always_inline)) inline void tile (int R, int C, int K, const float* W, const float* X, long xTapStep, long ldx, float* Y, long ldy, int r0, int t0,
                                                  const float* init, Start start)
{
    float acc[NR][MR];
    for (int j = 0; j < NR; ++j)
        for (int i = 0; i < MR; ++i)
            acc[j][i] = start == Start::Zero   ? 0.0f
                        : start == Start::Init ? init[r0 + i]
                        : start == Start::Y    ? Y[(t0 + j) * ldy + r0 + i]
                                               : Y[(t0 + j) * ldy + r0 + i] + init[r0 + i];
    for (int k = 0; k < K; ++k)
    {
        const float* __restrict w = W + static_cast<long> (k) * R * C + r0;
        const float* __restrict x = X + k * xTapStep + t0 * ldx;
        for (int c = 0; c < C; ++c)
        {
            float wv[MR];
            for (int i = 0; i < MR; ++i)
                wv[i] = w[c * R + i];
            for (int j = 0; j < NR; ++j)
            {
                const float xv = x[j * ldx + c];
                for (int i = 0; i < MR; ++i)
                    acc[j][i] += wv[i] * xv;
            }
        }
    }
    for (int j = 0; j < NR; ++j)
        for (int i = 0; i < MR; ++i)
            Y[(t0 + j) * ldy + r0 + i] = acc[j][i];
}

template <int MR>
__attribute__ ((always_inline)) inline void rowPanel (int R, int C, int K, const float* W, const float* X, long xTapStep, long ldx, float* Y, long ldy, int r0, int n,
                                                      const float* init, Start start)
{
    int t = 0;
    for (; t + 4 <= n; t += 4)
        tile<MR, 4> (R, C, K, W, X, xTapStep, ldx, Y, ldy, r0, t, init, start);
    for (; t < n; ++t)
        tile<MR, 1> (R, C, K, W, X, xTapStep, ldx, Y, ldy, r0, t, init, start);
}

__attribute__ ((always_inline)) inline float tanhRational (float x)
{
    // Odd rational minimax approximation; within a few ulps of tanhf over the clamped range, and
    // tanh(±7.9) already rounds to ±1 in single precision.
    const float clamp = 7.90531110763549805f;
    x = std::min (clamp, std::max (-clamp, x));
    const float x2 = x * x;
    float p = -2.76076847742355e-16f;
    p = p * x2 + 2.00018790482477e-13f;
    p = p * x2 + -8.60467152213735e-11f;
    p = p * x2 + 5.12229709037114e-08f;
    p = p * x2 + 1.48572235717979e-05f;
    p = p * x2 + 6.37261928875436e-04f;
    p = p * x2 + 4.89352455891786e-03f;
    p = p * x;
    float q = 1.19825839466702e-06f;
    q = q * x2 + 1.18534705686654e-04f;
    q = q * x2 + 2.26843463243900e-03f;
    q = q * x2 + 4.89352518554385e-03f;
    return p / q;
}
} // namespace

namespace
{
// ----- AVX2 + FMA matrix kernel ----------------------------------------------------------------
// Written with intrinsics so the register tiling is exact: MV vectors of 8 output rows × NR frames
// of accumulators, each weight column loaded once per tile and each input sample broadcast once.
#define NAM_AVX2 __attribute__ ((target ("avx2,fma"), always_inline)) inline

template <int MV, int NR, Start S>
NAM_AVX2 void tileAvx2 (int R, int C, int K, const float* W, const float* X, long xTapStep, long ldx, float* Y, long ldy, int r0, int t0,
                       const float* init, const Rank1* rank1)
{
    __m256 acc[NR][MV];
    for (int j = 0; j < NR; ++j)
        for (int v = 0; v < MV; ++v)
        {
            if constexpr (S == Start::Zero)
                acc[j][v] = _mm256_setzero_ps();
            else if constexpr (S == Start::Init)
                acc[j][v] = _mm256_loadu_ps (init + r0 + 8 * v);
            else if constexpr (S == Start::Y)
                acc[j][v] = _mm256_loadu_ps (Y + (t0 + j) * ldy + r0 + 8 * v);
            else
                acc[j][v] = _mm256_add_ps (_mm256_loadu_ps (Y + (t0 + j) * ldy + r0 + 8 * v), _mm256_loadu_ps (init + r0 + 8 * v));
        }
    if (rank1 != nullptr)
        for (int j = 0; j < NR; ++j)
        {
            const __m256 sv = _mm256_broadcast_ss (rank1->row + (t0 + j) * rank1->stride);
            for (int v = 0; v < MV; ++v)
                acc[j][v] = _mm256_fmadd_ps (_mm256_loadu_ps (rank1->column + r0 + 8 * v), sv, acc[j][v]);
        }
    for (int k = 0; k < K; ++k)
    {
        const float* w = W + static_cast<long> (k) * R * C + r0;
        const float* x = X + k * xTapStep + t0 * ldx;
        for (int c = 0; c < C; ++c)
        {
            __m256 wv[MV];
            for (int v = 0; v < MV; ++v)
                wv[v] = _mm256_loadu_ps (w + static_cast<long> (c) * R + 8 * v);
            for (int j = 0; j < NR; ++j)
            {
                const __m256 xv = _mm256_broadcast_ss (x + j * ldx + c);
                for (int v = 0; v < MV; ++v)
                    acc[j][v] = _mm256_fmadd_ps (wv[v], xv, acc[j][v]);
            }
        }
    }
    for (int j = 0; j < NR; ++j)
        for (int v = 0; v < MV; ++v)
            _mm256_storeu_ps (Y + (t0 + j) * ldy + r0 + 8 * v, acc[j][v]);
}

template <int MV, int NR, Start S>
NAM_AVX2 void panelAvx2 (int R, int C, int K, const float* W, const float* X, long xTapStep, long ldx, float* Y, long ldy, int r0, int n,
                        const float* init, const Rank1* rank1)
{
    // Full tiles, then narrower ones, so short blocks still keep several FMA chains in flight.
    int t = 0;
    for (; t + NR <= n; t += NR)
        tileAvx2<MV, NR, S> (R, C, K, W, X, xTapStep, ldx, Y, ldy, r0, t, init, rank1);
    if constexpr (NR > 4)
        for (; t + 4 <= n; t += 4)
            tileAvx2<MV, 4, S> (R, C, K, W, X, xTapStep, ldx, Y, ldy, r0, t, init, rank1);
    for (; t + 2 <= n; t += 2)
        tileAvx2<MV, 2, S> (R, C, K, W, X, xTapStep, ldx, Y, ldy, r0, t, init, rank1);
    for (; t < n; ++t)
        tileAvx2<MV, 1, S> (R, C, K, W, X, xTapStep, ldx, Y, ldy, r0, t, init, rank1);
}

// Rows the register tiles do not cover get the rank-1 term afterwards.
void addRank1 (const Rank1* rank1, float* Y, long ldy, int r0, int R, int n)
{
    if (rank1 == nullptr)
        return;
    for (int t = 0; t < n; ++t)
    {
        const float s = rank1->row[t * rank1->stride];
        for (int r = r0; r < R; ++r)
            Y[t * ldy + r] += rank1->column[r] * s;
    }
}

// Rows r … R − 1 with 256-bit tiles (and the scalar tiles below eight rows). The start is a
// template argument so each tile's set-up has no branches and its accumulators stay in registers.
template <Start S>
__attribute__ ((target ("avx2,fma"))) void gemmAvx2RowsT (int r, int R, int C, int K, const float* W, const float* X, long xTapStep, long ldx,
                                                          float* Y, long ldy, int n, const float* init, const Rank1* rank1)
{
    for (; r + 32 <= R; r += 32)
        panelAvx2<4, 3, S> (R, C, K, W, X, xTapStep, ldx, Y, ldy, r, n, init, rank1);
    for (; r + 16 <= R; r += 16)
        panelAvx2<2, 6, S> (R, C, K, W, X, xTapStep, ldx, Y, ldy, r, n, init, rank1);
    for (; r + 8 <= R; r += 8)
        panelAvx2<1, 12, S> (R, C, K, W, X, xTapStep, ldx, Y, ldy, r, n, init, rank1);
    constexpr Start start = S;
    const int tiled = r;
    for (; r + 4 <= R; r += 4)
        rowPanel<4> (R, C, K, W, X, xTapStep, ldx, Y, ldy, r, n, init, start);
    for (; r < R; ++r)
        rowPanel<1> (R, C, K, W, X, xTapStep, ldx, Y, ldy, r, n, init, start);
    addRank1 (rank1, Y, ldy, tiled, R, n);
}

void gemmAvx2Rows (int r, int R, int C, int K, const float* W, const float* X, long xTapStep, long ldx, float* Y, long ldy, int n,
                   const float* init, Start start, const Rank1* rank1)
{
    switch (start)
    {
        case Start::Zero: gemmAvx2RowsT<Start::Zero> (r, R, C, K, W, X, xTapStep, ldx, Y, ldy, n, init, rank1); break;
        case Start::Init: gemmAvx2RowsT<Start::Init> (r, R, C, K, W, X, xTapStep, ldx, Y, ldy, n, init, rank1); break;
        case Start::Y: gemmAvx2RowsT<Start::Y> (r, R, C, K, W, X, xTapStep, ldx, Y, ldy, n, init, rank1); break;
        case Start::YPlusInit: gemmAvx2RowsT<Start::YPlusInit> (r, R, C, K, W, X, xTapStep, ldx, Y, ldy, n, init, rank1); break;
    }
}

// One frame of a recurrence: two accumulator sets over even and odd columns keep twice the FMA
// chains in flight that a one-frame tile has. It sums in an order of its own, which is sound only
// because a recurrence steps one frame at a time whatever the block.
__attribute__ ((target ("avx2,fma"))) void recurrentProductAvx2 (int R, int C, const float* W, const float* x, float* y, const float* init)
{
    int r = 0;
    for (; r + 32 <= R; r += 32)
    {
        __m256 a[2][4];
        for (int v = 0; v < 4; ++v)
        {
            a[0][v] = _mm256_loadu_ps (init + r + 8 * v);
            a[1][v] = _mm256_setzero_ps();
        }
        int c = 0;
        for (; c + 2 <= C; c += 2)
            for (int p = 0; p < 2; ++p)
            {
                const __m256 xv = _mm256_broadcast_ss (x + c + p);
                for (int v = 0; v < 4; ++v)
                    a[p][v] = _mm256_fmadd_ps (_mm256_loadu_ps (W + static_cast<long> (c + p) * R + r + 8 * v), xv, a[p][v]);
            }
        for (; c < C; ++c)
        {
            const __m256 xv = _mm256_broadcast_ss (x + c);
            for (int v = 0; v < 4; ++v)
                a[0][v] = _mm256_fmadd_ps (_mm256_loadu_ps (W + static_cast<long> (c) * R + r + 8 * v), xv, a[0][v]);
        }
        for (int v = 0; v < 4; ++v)
            _mm256_storeu_ps (y + r + 8 * v, _mm256_add_ps (a[0][v], a[1][v]));
    }
    gemmAvx2Rows (r, R, C, 1, W, x, 0, C, y, R, 1, init, Start::Init, nullptr);
}

// The two thin 1×1 products around a network's layers, where a tile of the general kernel would
// spend most of its time setting up and storing. Both start from zero or from a bias.
// One output row (a head rechannel to one channel): y_t = start + W · x_t, one vector product per
// 8 input channels and frame; eight frames fold in one horizontal-add tree.
NAM_AVX2 __m256 frameProducts (int C8, const float* W, const float* x)
{
    __m256 p = _mm256_mul_ps (_mm256_loadu_ps (W), _mm256_loadu_ps (x));
    for (int c = 8; c < C8; c += 8)
        p = _mm256_fmadd_ps (_mm256_loadu_ps (W + c), _mm256_loadu_ps (x + c), p);
    return p;
}

NAM_AVX2 float rowTail (int C8, int C, const float* W, const float* x, float sum)
{
    for (int c = C8; c < C; ++c)
        sum += W[c] * x[c];
    return sum;
}

__attribute__ ((target ("avx2,fma"))) void rowDotAvx2 (int C, const float* W, const float* X, long ldx, float* Y, long ldy, int n, const float* init)
{
    const int C8 = C & ~7;
    const float start = init != nullptr ? init[0] : 0.0f;
    int t = 0;
    for (; t + 8 <= n; t += 8)
    {
        __m256 p[8];
        for (int j = 0; j < 8; ++j)
            p[j] = frameProducts (C8, W, X + (t + j) * ldx);
        // After two levels of pairwise adds b0 holds the half sums of frames 0–3 (low halves in
        // the low lane, high halves in the high lane), b1 those of frames 4–7.
        const __m256 b0 = _mm256_hadd_ps (_mm256_hadd_ps (p[0], p[1]), _mm256_hadd_ps (p[2], p[3]));
        const __m256 b1 = _mm256_hadd_ps (_mm256_hadd_ps (p[4], p[5]), _mm256_hadd_ps (p[6], p[7]));
        const __m256 sums = _mm256_add_ps (_mm256_permute2f128_ps (b0, b1, 0x20), _mm256_permute2f128_ps (b0, b1, 0x31));
        alignas (32) float s[8];
        _mm256_store_ps (s, _mm256_add_ps (_mm256_set1_ps (start), sums));
        for (int j = 0; j < 8; ++j)
            Y[(t + j) * ldy] = rowTail (C8, C, W, X + (t + j) * ldx, s[j]);
    }
    // The frames past the last eight sum in the same order as the tree, so a frame's output does
    // not depend on where a block boundary falls.
    for (; t < n; ++t)
    {
        const __m256 p = frameProducts (C8, W, X + t * ldx);
        const __m256 q = _mm256_hadd_ps (_mm256_hadd_ps (p, p), _mm256_hadd_ps (p, p));
        const float sum = _mm_cvtss_f32 (_mm_add_ss (_mm256_castps256_ps128 (q), _mm256_extractf128_ps (q, 1)));
        Y[t * ldy] = rowTail (C8, C, W, X + t * ldx, start + sum);
    }
}

// One input channel (a rechannel from a mono input): y(:, t) = start + W · x_t, R a multiple of 8.
__attribute__ ((target ("avx2,fma"))) void columnScaleAvx2 (int R, const float* W, const float* X, long ldx, float* Y, long ldy, int n,
                                                            const float* init)
{
    for (int t = 0; t < n; ++t)
    {
        const __m256 xv = _mm256_broadcast_ss (X + t * ldx);
        float* y = Y + t * ldy;
        for (int r = 0; r < R; r += 8)
        {
            const __m256 base = init != nullptr ? _mm256_loadu_ps (init + r) : _mm256_setzero_ps();
            _mm256_storeu_ps (y + r, _mm256_fmadd_ps (_mm256_loadu_ps (W + r), xv, base));
        }
    }
}

// The thin forms where the shape has one (both wide paths take them, so their floats agree);
// false where the general kernel is needed.
bool thinProductAvx2 (int R, int C, int K, const float* W, const float* X, long ldx, float* Y, long ldy, int n, const float* init, Start start,
                      const Rank1* rank1)
{
    if (K != 1 || rank1 != nullptr || (start != Start::Zero && start != Start::Init))
        return false;
    const float* bias = start == Start::Init ? init : nullptr;
    if (R == 1 && C >= 8)
        rowDotAvx2 (C, W, X, ldx, Y, ldy, n, bias);
    else if (C == 1 && R % 8 == 0)
        columnScaleAvx2 (R, W, X, ldx, Y, ldy, n, bias);
    else
        return false;
    return true;
}

__attribute__ ((target ("avx2,fma"))) void gemmAvx2 (int R, int C, int K, const float* W, const float* X, long xTapStep, long ldx, float* Y,
                                                     long ldy, int n, const float* init, Start start, const Rank1* rank1)
{
    if (! thinProductAvx2 (R, C, K, W, X, ldx, Y, ldy, n, init, start, rank1))
        gemmAvx2Rows (0, R, C, K, W, X, xTapStep, ldx, Y, ldy, n, init, start, rank1);
}

// ----- AVX-512 matrix kernel ---------------------------------------------------------------------
// The same tiling with 16 output rows per register; rows past the last multiple of 16 go to the
// 256-bit tiles. A lane's sequence (start, rank-1 term, then taps and input channels) is the
// 256-bit tile's, so both paths give the same floats.
#define NAM_AVX512_UNITS "avx512f,avx512bw,avx512dq,avx512vl,avx2,fma"
#define NAM_AVX512 QUEN_AVX512 (NAM_AVX512_UNITS) __attribute__ ((always_inline)) inline

template <int MV, int NR>
NAM_AVX512 void tileAvx512 (int R, int C, int K, const float* W, const float* X, long xTapStep, long ldx, float* Y, long ldy, int r0, int t0,
                           const float* init, Start start, const Rank1* rank1)
{
    __m512 acc[NR][MV];
    for (int j = 0; j < NR; ++j)
        for (int v = 0; v < MV; ++v)
            acc[j][v] = start == Start::Zero   ? _mm512_setzero_ps()
                        : start == Start::Init ? _mm512_loadu_ps (init + r0 + 16 * v)
                        : start == Start::Y    ? _mm512_loadu_ps (Y + (t0 + j) * ldy + r0 + 16 * v)
                                               : _mm512_add_ps (_mm512_loadu_ps (Y + (t0 + j) * ldy + r0 + 16 * v), _mm512_loadu_ps (init + r0 + 16 * v));
    if (rank1 != nullptr)
        for (int j = 0; j < NR; ++j)
        {
            const __m512 sv = _mm512_set1_ps (rank1->row[(t0 + j) * rank1->stride]);
            for (int v = 0; v < MV; ++v)
                acc[j][v] = _mm512_fmadd_ps (_mm512_loadu_ps (rank1->column + r0 + 16 * v), sv, acc[j][v]);
        }
    for (int k = 0; k < K; ++k)
    {
        const float* w = W + static_cast<long> (k) * R * C + r0;
        const float* x = X + k * xTapStep + t0 * ldx;
        for (int c = 0; c < C; ++c)
        {
            __m512 wv[MV];
            for (int v = 0; v < MV; ++v)
                wv[v] = _mm512_loadu_ps (w + static_cast<long> (c) * R + 16 * v);
            for (int j = 0; j < NR; ++j)
            {
                const __m512 xv = _mm512_set1_ps (x[j * ldx + c]);
                for (int v = 0; v < MV; ++v)
                    acc[j][v] = _mm512_fmadd_ps (wv[v], xv, acc[j][v]);
            }
        }
    }
    for (int j = 0; j < NR; ++j)
        for (int v = 0; v < MV; ++v)
            _mm512_storeu_ps (Y + (t0 + j) * ldy + r0 + 16 * v, acc[j][v]);
}

template <int MV, int NR>
NAM_AVX512 void panelAvx512 (int R, int C, int K, const float* W, const float* X, long xTapStep, long ldx, float* Y, long ldy, int r0, int n,
                            const float* init, Start start, const Rank1* rank1)
{
    int t = 0;
    for (; t + NR <= n; t += NR)
        tileAvx512<MV, NR> (R, C, K, W, X, xTapStep, ldx, Y, ldy, r0, t, init, start, rank1);
    if constexpr (NR > 4)
        for (; t + 4 <= n; t += 4)
            tileAvx512<MV, 4> (R, C, K, W, X, xTapStep, ldx, Y, ldy, r0, t, init, start, rank1);
    for (; t + 2 <= n; t += 2)
        tileAvx512<MV, 2> (R, C, K, W, X, xTapStep, ldx, Y, ldy, r0, t, init, start, rank1);
    for (; t < n; ++t)
        tileAvx512<MV, 1> (R, C, K, W, X, xTapStep, ldx, Y, ldy, r0, t, init, start, rank1);
}

// Eight output rows with two frames per register: lanes 0–7 hold frame j's rows, lanes 8–15
// frame j + 1's. An input channel's values [x_j[c] × 8 | x_{j+1}[c] × 8] come from a register
// holding both frames' eight channels (c … c + 7) by one in-lane permute per product and a block
// shuffle per four, which the shuffle units do beside the FMAs: twice the 256-bit tiles' rate
// for the 8-row products around the 16-channel layers. A lane runs the 256-bit tile's sequence.
NAM_AVX512 __m512 bothHalves (const float* eight)
{
    return _mm512_broadcast_f32x8 (_mm256_loadu_ps (eight));
}

// Eight floats of frame j and of frame j + 1 (ld apart), or a lone frame in both halves.
template <bool Lone>
NAM_AVX512 __m512 loadPair (const float* p, long ld)
{
    if constexpr (Lone)
        return bothHalves (p);
    else
        return _mm512_insertf32x8 (_mm512_castps256_ps512 (_mm256_loadu_ps (p)), _mm256_loadu_ps (p + ld), 1);
}

// acc[p] + Σ_i w[i] · v_p[i] over the 8 channels each register v_p holds for its two frames, in
// channel order; the pairs' chains interleave channel by channel, so P FMA chains are in flight.
// Blocks (0, 0, 2, 2) of a pair: channels 0–3 of each frame in both lanes of its half; (1, 1, 3, 3): 4–7.
template <int P>
NAM_AVX512 void addPairProducts (const __m512 (&w)[8], const __m512 (&v)[P], __m512 (&acc)[P])
{
    for (int half = 0; half < 2; ++half)
    {
        __m512 b[P];
        for (int p = 0; p < P; ++p)
            b[p] = half == 0 ? _mm512_shuffle_f32x4 (v[p], v[p], 0xa0) : _mm512_shuffle_f32x4 (v[p], v[p], 0xf5);
        for (int p = 0; p < P; ++p)
            acc[p] = _mm512_fmadd_ps (w[4 * half + 0], _mm512_permute_ps (b[p], 0x00), acc[p]);
        for (int p = 0; p < P; ++p)
            acc[p] = _mm512_fmadd_ps (w[4 * half + 1], _mm512_permute_ps (b[p], 0x55), acc[p]);
        for (int p = 0; p < P; ++p)
            acc[p] = _mm512_fmadd_ps (w[4 * half + 2], _mm512_permute_ps (b[p], 0xaa), acc[p]);
        for (int p = 0; p < P; ++p)
            acc[p] = _mm512_fmadd_ps (w[4 * half + 3], _mm512_permute_ps (b[p], 0xff), acc[p]);
    }
}

// P frame pairs from t0 of rows r0 … r0 + 7 (C a multiple of 8, no rank-1 term); a lone frame
// runs as a pair with itself and only its half is stored.
template <int P, bool Lone, Start S>
NAM_AVX512 void rows8PairTile (int R, int C, int K, const float* W, const float* X, long xTapStep, long ldx, float* Y, long ldy, int r0, int t0,
                               const float* init)
{
    static_assert (! Lone || P == 1);
    __m512 acc[P];
    for (int p = 0; p < P; ++p)
    {
        float* y = Y + static_cast<long> (t0 + 2 * p) * ldy + r0;
        if constexpr (S == Start::Zero)
            acc[p] = _mm512_setzero_ps();
        else if constexpr (S == Start::Init)
            acc[p] = bothHalves (init + r0);
        else if constexpr (S == Start::Y)
            acc[p] = loadPair<Lone> (y, ldy);
        else
            acc[p] = _mm512_add_ps (loadPair<Lone> (y, ldy), bothHalves (init + r0));
    }
    for (int k = 0; k < K; ++k)
        for (int c8 = 0; c8 < C; c8 += 8)
        {
            __m512 w[8], v[P];
            for (int i = 0; i < 8; ++i)
                w[i] = bothHalves (W + static_cast<long> (k) * R * C + static_cast<long> (c8 + i) * R + r0);
            for (int p = 0; p < P; ++p)
                v[p] = loadPair<Lone> (X + k * xTapStep + static_cast<long> (t0 + 2 * p) * ldx + c8, ldx);
            addPairProducts<P> (w, v, acc);
        }
    for (int p = 0; p < P; ++p)
    {
        float* y = Y + static_cast<long> (t0 + 2 * p) * ldy + r0;
        _mm256_storeu_ps (y, _mm512_castps512_ps256 (acc[p]));
        if constexpr (! Lone)
            _mm256_storeu_ps (y + ldy, _mm512_castps512_ps256 (_mm512_shuffle_f32x4 (acc[p], acc[p], 0x4e)));
    }
}

template <Start S>
NAM_AVX512 void rows8PairPanel (int R, int C, int K, const float* W, const float* X, long xTapStep, long ldx, float* Y, long ldy, int r0, int n,
                                const float* init)
{
    int t = 0;
    for (; t + 16 <= n; t += 16)
        rows8PairTile<8, false, S> (R, C, K, W, X, xTapStep, ldx, Y, ldy, r0, t, init);
    for (; t + 8 <= n; t += 8)
        rows8PairTile<4, false, S> (R, C, K, W, X, xTapStep, ldx, Y, ldy, r0, t, init);
    for (; t + 2 <= n; t += 2)
        rows8PairTile<1, false, S> (R, C, K, W, X, xTapStep, ldx, Y, ldy, r0, t, init);
    if (t < n)
        rows8PairTile<1, true, S> (R, C, K, W, X, xTapStep, ldx, Y, ldy, r0, t, init);
}

NAM_AVX512 void rows8Pair (int R, int C, int K, const float* W, const float* X, long xTapStep, long ldx, float* Y, long ldy, int r0, int n,
                           const float* init, Start start)
{
    switch (start)
    {
        case Start::Zero: rows8PairPanel<Start::Zero> (R, C, K, W, X, xTapStep, ldx, Y, ldy, r0, n, init); break;
        case Start::Init: rows8PairPanel<Start::Init> (R, C, K, W, X, xTapStep, ldx, Y, ldy, r0, n, init); break;
        case Start::Y: rows8PairPanel<Start::Y> (R, C, K, W, X, xTapStep, ldx, Y, ldy, r0, n, init); break;
        case Start::YPlusInit: rows8PairPanel<Start::YPlusInit> (R, C, K, W, X, xTapStep, ldx, Y, ldy, r0, n, init); break;
    }
}

QUEN_AVX512 (NAM_AVX512_UNITS) void gemmAvx512 (int R, int C, int K, const float* W, const float* X,
                                                                                         long xTapStep, long ldx, float* Y, long ldy, int n,
                                                                                         const float* init, Start start, const Rank1* rank1)
{
    if (thinProductAvx2 (R, C, K, W, X, ldx, Y, ldy, n, init, start, rank1))
        return;
    int r = 0;
    for (; r + 64 <= R; r += 64)
        panelAvx512<4, 6> (R, C, K, W, X, xTapStep, ldx, Y, ldy, r, n, init, start, rank1);
    for (; r + 32 <= R; r += 32)
        panelAvx512<2, 12> (R, C, K, W, X, xTapStep, ldx, Y, ldy, r, n, init, start, rank1);
    for (; r + 16 <= R; r += 16)
        panelAvx512<1, 16> (R, C, K, W, X, xTapStep, ldx, Y, ldy, r, n, init, start, rank1);
    if (r + 8 == R && C % 8 == 0 && rank1 == nullptr)
        rows8Pair (R, C, K, W, X, xTapStep, ldx, Y, ldy, r, n, init, start);
    else
        gemmAvx2Rows (r, R, C, K, W, X, xTapStep, ldx, Y, ldy, n, init, start, rank1);
}

void gemmPortable (int R, int C, int K, const float* W, const float* X, long xTapStep, long ldx, float* Y, long ldy, int n, const float* init,
                   Start start, const Rank1* rank1)
{
    int r = 0;
    for (; r + 16 <= R; r += 16)
        rowPanel<16> (R, C, K, W, X, xTapStep, ldx, Y, ldy, r, n, init, start);
    for (; r + 8 <= R; r += 8)
        rowPanel<8> (R, C, K, W, X, xTapStep, ldx, Y, ldy, r, n, init, start);
    for (; r + 4 <= R; r += 4)
        rowPanel<4> (R, C, K, W, X, xTapStep, ldx, Y, ldy, r, n, init, start);
    for (; r < R; ++r)
        rowPanel<1> (R, C, K, W, X, xTapStep, ldx, Y, ldy, r, n, init, start);
    addRank1 (rank1, Y, ldy, 0, R, n);
}

using GemmFunction = void (*) (int, int, int, const float*, const float*, long, long, float*, long, int, const float*, Start, const Rank1*);

GemmFunction chooseGemm()
{
    const Path p = active_path();
    return p == Path::Avx512 ? gemmAvx512 : p == Path::Avx2 ? gemmAvx2 : gemmPortable;
}

// Chosen on first use (thread-safe, before any audio runs: networks are built and prewarmed
// first), so the audio thread only reads a pointer; a function-local static also works when
// another file's static initialiser calls in first.
GemmFunction pickGemm()
{
    static const GemmFunction f = chooseGemm();
    return f;
}
} // namespace

void gemm_taps (int R, int C, int K, const float* W, const float* X, long xTapStep, long ldx, float* Y, long ldy, int n, const float* init,
                Start start, const Rank1* rank1)
{
    if (n <= 0 || R <= 0)
        return;
    pickGemm() (R, C, K, W, X, xTapStep, ldx, Y, ldy, n, init, start, rank1);
}

void recurrent_product (int R, int C, const float* W, const float* x, float* y, const float* init)
{
    if (R <= 0)
        return;
    if (active_path() >= Path::Avx2)
        recurrentProductAvx2 (R, C, W, x, y, init);
    else
        gemmPortable (R, C, 1, W, x, 0, C, y, R, 1, init, Start::Init, nullptr);
}

namespace
{
NAM_AVX2 __m256 tanhAvx2 (__m256 x)
{
    const __m256 clamp = _mm256_set1_ps (7.90531110763549805f);
    x = _mm256_min_ps (clamp, _mm256_max_ps (_mm256_sub_ps (_mm256_setzero_ps(), clamp), x));
    const __m256 x2 = _mm256_mul_ps (x, x);
    __m256 p = _mm256_set1_ps (-2.76076847742355e-16f);
    p = _mm256_fmadd_ps (p, x2, _mm256_set1_ps (2.00018790482477e-13f));
    p = _mm256_fmadd_ps (p, x2, _mm256_set1_ps (-8.60467152213735e-11f));
    p = _mm256_fmadd_ps (p, x2, _mm256_set1_ps (5.12229709037114e-08f));
    p = _mm256_fmadd_ps (p, x2, _mm256_set1_ps (1.48572235717979e-05f));
    p = _mm256_fmadd_ps (p, x2, _mm256_set1_ps (6.37261928875436e-04f));
    p = _mm256_fmadd_ps (p, x2, _mm256_set1_ps (4.89352455891786e-03f));
    p = _mm256_mul_ps (p, x);
    __m256 q = _mm256_set1_ps (1.19825839466702e-06f);
    q = _mm256_fmadd_ps (q, x2, _mm256_set1_ps (1.18534705686654e-04f));
    q = _mm256_fmadd_ps (q, x2, _mm256_set1_ps (2.26843463243900e-03f));
    q = _mm256_fmadd_ps (q, x2, _mm256_set1_ps (4.89352518554385e-03f));
    return _mm256_div_ps (p, q);
}

// The fused layer kernels' tanh: an odd [7/6] rational, minimax on the clamped range (absolute
// error below 1.5e-6, about −116 dB), with a monic denominator so its first step is an add. It
// costs 7 multiplies on the FMA units where tanhAvx2 costs 11: in the layer kernels the FMA
// units are the limit, and at 8 channels the activation is a third of the work. One body serves
// both register widths, so a lane of the 512-bit kernels rounds as a lane of the 256-bit ones.
#define NAM_TANH_LAYER(name, attributes, V, op)                                                       \
    attributes V name (V x)                                                                         \
    {                                                                                               \
        const V clamp = op##_set1_ps (7.3f);                                                        \
        x = op##_min_ps (clamp, op##_max_ps (op##_sub_ps (op##_setzero_ps(), clamp), x));          \
        const V x2 = op##_mul_ps (x, x);                                                            \
        V p = op##_set1_ps (0.02718926966190338f);                                                  \
        p = op##_fmadd_ps (p, x2, op##_set1_ps (16.177749633789062f));                              \
        p = op##_fmadd_ps (p, x2, op##_set1_ps (884.793701171875f));                                \
        p = op##_fmadd_ps (p, x2, op##_set1_ps (7215.21826171875f));                                \
        p = op##_mul_ps (p, x);                                                                     \
        V q = op##_add_ps (x2, op##_set1_ps (150.8629913330078f));                                  \
        q = op##_fmadd_ps (q, x2, op##_set1_ps (3289.7392578125f));                                 \
        q = op##_fmadd_ps (q, x2, op##_set1_ps (7215.26025390625f));                                \
        return op##_div_ps (p, q);                                                                  \
    }
NAM_TANH_LAYER (tanhLayerAvx2, NAM_AVX2, __m256, _mm256)
NAM_TANH_LAYER (tanhLayerAvx512, NAM_AVX512, __m512, _mm512)
#undef NAM_TANH_LAYER

// ----- fused plain tanh layer (C = 8 · MV channels) --------------------------------------------
template <int MV, int NR>
NAM_AVX2 void fusedTanhTile (const FusedTanhLayer& L, int t0)
{
    constexpr int C = 8 * MV;
    // The layer's pointers in locals: the stores to the head and the stream could otherwise alias
    // them, and every tap would reload them.
    const float* __restrict W = L.W;
    const float* __restrict W1 = L.W1;
    const float* __restrict xBase = L.x + static_cast<long> (t0) * C;
    const long xTapStep = L.xTapStep;
    const int K = L.K;
    float* __restrict h = L.head + static_cast<long> (t0) * C;
    float* s = L.stream + static_cast<long> (t0) * C;
    const float* sIn = (L.residual != nullptr ? L.residual : L.stream) + static_cast<long> (t0) * C;
    __m256 acc[NR][MV];
    for (int j = 0; j < NR; ++j)
    {
        const __m256 sv = _mm256_broadcast_ss (L.condition + (t0 + j) * L.conditionStride);
        for (int v = 0; v < MV; ++v)
            acc[j][v] = _mm256_fmadd_ps (_mm256_loadu_ps (L.mixin + 8 * v), sv, _mm256_loadu_ps (L.bias + 8 * v));
    }
    for (int k = 0; k < K; ++k)
    {
        const float* __restrict w = W + static_cast<long> (k) * C * C;
        const float* __restrict x = xBase + k * xTapStep;
        for (int c = 0; c < C; ++c)
        {
            __m256 wv[MV];
            for (int v = 0; v < MV; ++v)
                wv[v] = _mm256_loadu_ps (w + c * C + 8 * v);
            for (int j = 0; j < NR; ++j)
            {
                const __m256 xv = _mm256_broadcast_ss (x + j * C + c);
                for (int v = 0; v < MV; ++v)
                    acc[j][v] = _mm256_fmadd_ps (wv[v], xv, acc[j][v]);
            }
        }
    }
    // Activation and head sum; z goes to a small tile on the stack for the 1×1's broadcasts.
    alignas (32) float z[NR][C];
    for (int j = 0; j < NR; ++j)
        for (int v = 0; v < MV; ++v)
        {
            const __m256 a = tanhLayerAvx2 (acc[j][v]);
            _mm256_store_ps (z[j] + 8 * v, a);
            _mm256_storeu_ps (h + j * C + 8 * v, _mm256_add_ps (_mm256_loadu_ps (h + j * C + 8 * v), a));
        }
    for (int j = 0; j < NR; ++j)
        for (int v = 0; v < MV; ++v)
            acc[j][v] = _mm256_add_ps (_mm256_loadu_ps (sIn + j * C + 8 * v), _mm256_loadu_ps (L.b1 + 8 * v));
    for (int c = 0; c < C; ++c)
    {
        __m256 wv[MV];
        for (int v = 0; v < MV; ++v)
            wv[v] = _mm256_loadu_ps (W1 + c * C + 8 * v);
        for (int j = 0; j < NR; ++j)
        {
            const __m256 zv = _mm256_broadcast_ss (z[j] + c);
            for (int v = 0; v < MV; ++v)
                acc[j][v] = _mm256_fmadd_ps (wv[v], zv, acc[j][v]);
        }
    }
    for (int j = 0; j < NR; ++j)
        for (int v = 0; v < MV; ++v)
            _mm256_storeu_ps (s + j * C + 8 * v, acc[j][v]);
}

template <int MV, int NR>
__attribute__ ((target ("avx2,fma"))) void fusedTanhLayerAvx2 (const FusedTanhLayer& L, int n)
{
    int t = 0;
    for (; t + NR <= n; t += NR)
        fusedTanhTile<MV, NR> (L, t);
    if constexpr (NR > 4)
        for (; t + 4 <= n; t += 4)
            fusedTanhTile<MV, 4> (L, t);
    for (; t + 2 <= n; t += 2)
        fusedTanhTile<MV, 2> (L, t);
    for (; t < n; ++t)
        fusedTanhTile<MV, 1> (L, t);
}

// ----- fused plain tanh layer, 16 channels in one 512-bit register ---------------------------------
// NR frames per tile, one accumulator register per frame: each weight column is loaded once
// and serves NR frames, each input sample is one broadcast. The activation, the head sum and
// the residual 1×1 follow with z held in registers (its broadcasts read a stack copy). A lane
// runs the 256-bit kernel's sequence for its row and frame, so both paths give the same floats.
template <int NR>
NAM_AVX512 void fusedTanhTile16 (const FusedTanhLayer& L, int t0)
{
    constexpr int C = 16;
    __m512 acc[NR];
    const __m512 bias = _mm512_loadu_ps (L.bias), mixin = _mm512_loadu_ps (L.mixin);
    for (int j = 0; j < NR; ++j)
        acc[j] = _mm512_fmadd_ps (mixin, _mm512_set1_ps (L.condition[(t0 + j) * L.conditionStride]), bias);
    for (int k = 0; k < L.K; ++k)
    {
        const float* w = L.W + static_cast<long> (k) * C * C;
        const float* x = L.x + k * L.xTapStep + static_cast<long> (t0) * C;
        for (int c = 0; c < C; ++c)
        {
            const __m512 wv = _mm512_loadu_ps (w + c * C);
            for (int j = 0; j < NR; ++j)
                acc[j] = _mm512_fmadd_ps (wv, _mm512_set1_ps (x[j * C + c]), acc[j]);
        }
    }
    alignas (64) float z[NR][C];
    for (int j = 0; j < NR; ++j)
    {
        float* h = L.head + static_cast<long> (t0 + j) * C;
        const __m512 a = tanhLayerAvx512 (acc[j]);
        _mm512_store_ps (z[j], a);
        _mm512_storeu_ps (h, _mm512_add_ps (_mm512_loadu_ps (h), a));
    }
    float* s = L.stream + static_cast<long> (t0) * C;
    const float* sIn = (L.residual != nullptr ? L.residual : L.stream) + static_cast<long> (t0) * C;
    const __m512 b1 = _mm512_loadu_ps (L.b1);
    for (int j = 0; j < NR; ++j)
        acc[j] = _mm512_add_ps (_mm512_loadu_ps (sIn + j * C), b1);
    for (int c = 0; c < C; ++c)
    {
        const __m512 wv = _mm512_loadu_ps (L.W1 + c * C);
        for (int j = 0; j < NR; ++j)
            acc[j] = _mm512_fmadd_ps (wv, _mm512_set1_ps (z[j][c]), acc[j]);
    }
    for (int j = 0; j < NR; ++j)
        _mm512_storeu_ps (s + j * C, acc[j]);
}

// ----- fused plain tanh layer, 8 channels: two frames per 512-bit register -------------------------
// Lanes 0–7 hold frame j's rows and lanes 8–15 frame j + 1's, and each lane runs the 256-bit
// kernel's sequence for its row and frame (the same starts, the same products in the same order),
// so both paths give the same floats. A weight column sits in both halves; an input channel's
// values [x_j[c] × 8 | x_{j+1}[c] × 8] come from the two frames' rows by one in-lane permute of a
// copy that holds each frame's four-channel block in both of its 128-bit lanes: the shuffle
// units do those beside the FMAs, where a cross-lane permute per product would take their turns.

// Frames j and j + 1 as [rows of j | rows of j + 1], or a lone frame in both halves.
template <bool Lone>
NAM_AVX512 __m512 loadFramePair (const float* p)
{
    return Lone ? bothHalves (p) : _mm512_loadu_ps (p);
}

template <bool Lone>
NAM_AVX512 void storeFramePair (float* p, __m512 v)
{
    if constexpr (Lone)
        _mm256_storeu_ps (p, _mm512_castps512_ps256 (v));
    else
        _mm512_storeu_ps (p, v);
}

NAM_AVX512 void loadColumns (const float* W, __m512 (&w)[8])
{
    for (int c = 0; c < 8; ++c)
        w[c] = bothHalves (W + 8 * c);
}

// P frame pairs from t0; a lone frame (the last of an odd block) runs as a pair with itself and
// only its half is stored, so its lanes do what they do beside a neighbour.
template <int P, bool Lone>
NAM_AVX512 void fusedTanhTile8 (const FusedTanhLayer& L, int t0)
{
    static_assert (! Lone || P == 1);
    constexpr int C = 8;
    const __m512 bias = bothHalves (L.bias), mixin = bothHalves (L.mixin);
    __m512 acc[P];
    for (int p = 0; p < P; ++p)
    {
        const float c0 = L.condition[(t0 + 2 * p) * L.conditionStride];
        const float c1 = Lone ? c0 : L.condition[(t0 + 2 * p + 1) * L.conditionStride];
        acc[p] = _mm512_fmadd_ps (mixin, _mm512_insertf32x8 (_mm512_set1_ps (c0), _mm256_set1_ps (c1), 1), bias);
    }
    __m512 w[C];
    for (int k = 0; k < L.K; ++k)
    {
        loadColumns (L.W + static_cast<long> (k) * C * C, w);
        const float* x = L.x + k * L.xTapStep + static_cast<long> (t0) * C;
        __m512 v[P];
        for (int p = 0; p < P; ++p)
            v[p] = loadFramePair<Lone> (x + 2 * p * C);
        addPairProducts<P> (w, v, acc);
    }
    float* h = L.head + static_cast<long> (t0) * C;
    for (int p = 0; p < P; ++p)
    {
        acc[p] = tanhLayerAvx512 (acc[p]);
        storeFramePair<Lone> (h + 2 * p * C, _mm512_add_ps (loadFramePair<Lone> (h + 2 * p * C), acc[p]));
    }
    loadColumns (L.W1, w);
    float* s = L.stream + static_cast<long> (t0) * C;
    const float* sIn = (L.residual != nullptr ? L.residual : L.stream) + static_cast<long> (t0) * C;
    const __m512 b1 = bothHalves (L.b1);
    __m512 out[P];
    for (int p = 0; p < P; ++p)
        out[p] = _mm512_add_ps (loadFramePair<Lone> (sIn + 2 * p * C), b1);
    addPairProducts<P> (w, acc, out);
    for (int p = 0; p < P; ++p)
        storeFramePair<Lone> (s + 2 * p * C, out[p]);
}

QUEN_AVX512 (NAM_AVX512_UNITS) void fusedTanhLayer8Avx512 (const FusedTanhLayer& L, int n)
{
    int t = 0;
    for (; t + 16 <= n; t += 16)
        fusedTanhTile8<8, false> (L, t);
    for (; t + 8 <= n; t += 8)
        fusedTanhTile8<4, false> (L, t);
    for (; t + 2 <= n; t += 2)
        fusedTanhTile8<1, false> (L, t);
    if (t < n)
        fusedTanhTile8<1, true> (L, t);
}

QUEN_AVX512 (NAM_AVX512_UNITS) void fusedTanhLayer16Avx512 (const FusedTanhLayer& L, int n)
{
    int t = 0;
    for (; t + 16 <= n; t += 16)
        fusedTanhTile16<16> (L, t);
    for (; t + 8 <= n; t += 8)
        fusedTanhTile16<8> (L, t);
    for (; t + 4 <= n; t += 4)
        fusedTanhTile16<4> (L, t);
    for (; t + 2 <= n; t += 2)
        fusedTanhTile16<2> (L, t);
    for (; t < n; ++t)
        fusedTanhTile16<1> (L, t);
}

// ----- fused plain tanh layer over channel rows, 8 channels ------------------------------------------
// 16 frames per tile, a register per channel: every product is one FMA with its weight broadcast
// from memory, so nothing but the FMA units does the work. A lane runs the 256-bit kernel's
// sequence for its row and frame. The last tile of a block is masked, so a frame's lane does the
// same wherever the block ends.
template <bool Masked>
NAM_AVX512 __m512 loadFrames (const float* p, __mmask16 m)
{
    // The 32-bit integer forms move the same bits (and have a portable emulation).
    return Masked ? _mm512_castsi512_ps (_mm512_maskz_loadu_epi32 (m, p)) : _mm512_loadu_ps (p);
}

template <bool Masked>
NAM_AVX512 void storeFrames (float* p, __mmask16 m, __m512 v)
{
    if constexpr (Masked)
        _mm512_mask_storeu_epi32 (p, m, _mm512_castps_si512 (v));
    else
        _mm512_storeu_ps (p, v);
}

// The activation, head sum and residual 1×1 of one group of 16 frames whose convolution is in acc.
template <bool Masked>
NAM_AVX512 void finishRowsGroup8 (const FusedTanhLayerRows& L, int t0, __mmask16 m, __m512 (&acc)[8])
{
    constexpr int C = 8;
    for (int r = 0; r < C; ++r)
    {
        acc[r] = tanhLayerAvx512 (acc[r]);
        float* h = L.head + r * L.headRowStride + t0;
        storeFrames<Masked> (h, m, _mm512_add_ps (loadFrames<Masked> (h, m), acc[r]));
    }
    __m512 out[C];
    for (int r = 0; r < C; ++r)
        out[r] = _mm512_add_ps (loadFrames<Masked> (L.residual + r * L.residualRowStride + t0, m), _mm512_set1_ps (L.b1[r]));
    for (int c = 0; c < C; ++c)
        for (int r = 0; r < C; ++r)
            out[r] = _mm512_fmadd_ps (_mm512_set1_ps (L.W1[c * C + r]), acc[c], out[r]);
    for (int r = 0; r < C; ++r)
        storeFrames<Masked> (L.stream + r * L.streamRowStride + t0, m, out[r]);
}

// G groups of 16 frames: their convolutions side by side (a weight broadcast serves every group),
// then each group finished in turn, so no more than one group's activation is held at a time.
template <int G, bool Masked>
NAM_AVX512 void fusedTanhRowsTile8 (const FusedTanhLayerRows& L, int t0, __mmask16 m)
{
    static_assert (! Masked || G == 1);
    constexpr int C = 8;
    __m512 acc[G][C];
    for (int g = 0; g < G; ++g)
    {
        const int t = t0 + 16 * g;
        __m512 cv;
        if (L.conditionStride == 1)
            cv = loadFrames<Masked> (L.condition + t, m);
        else
        {
            alignas (64) float lanes[16] = {};
            for (int i = 0; i < 16; ++i)
                if ((m >> i) & 1)
                    lanes[i] = L.condition[(t + i) * L.conditionStride];
            cv = _mm512_load_ps (lanes);
        }
        for (int r = 0; r < C; ++r)
            acc[g][r] = _mm512_fmadd_ps (_mm512_set1_ps (L.mixin[r]), cv, _mm512_set1_ps (L.bias[r]));
    }
    for (int k = 0; k < L.K; ++k)
    {
        const float* w = L.W + static_cast<long> (k) * C * C;
        const float* x = L.x + k * L.xTapStep + t0;
        for (int c = 0; c < C; ++c)
        {
            __m512 xv[G];
            for (int g = 0; g < G; ++g)
                xv[g] = loadFrames<Masked> (x + c * L.xRowStride + 16 * g, m);
            for (int r = 0; r < C; ++r)
            {
                const __m512 wv = _mm512_set1_ps (w[c * C + r]);
                for (int g = 0; g < G; ++g)
                    acc[g][r] = _mm512_fmadd_ps (wv, xv[g], acc[g][r]);
            }
        }
    }
    for (int g = 0; g < G; ++g)
        finishRowsGroup8<Masked> (L, t0 + 16 * g, m, acc[g]);
}

QUEN_AVX512 (NAM_AVX512_UNITS) void fusedTanhLayerRows8Avx512 (const FusedTanhLayerRows& L, int n)
{
    int t = 0;
    for (; t + 32 <= n; t += 32)
        fusedTanhRowsTile8<2, false> (L, t, 0xffff);
    for (; t + 16 <= n; t += 16)
        fusedTanhRowsTile8<1, false> (L, t, 0xffff);
    if (t < n)
        fusedTanhRowsTile8<1, true> (L, t, static_cast<__mmask16> ((1u << (n - t)) - 1));
}

// The one-row product of rowDotAvx2 over channel rows: the products of channels i, i + 8, … fold
// into lane sum i as frameProducts does, the eight sums in its tree, then the start, then the
// channels past the last multiple of eight one by one.
template <bool Masked>
NAM_AVX512 void rowProductRowsTile (int C, const float* W, const float* h, long rowStride, float* y, float start, __mmask16 m)
{
    __m512 p[8];
    for (int i = 0; i < 8; ++i)
        p[i] = _mm512_mul_ps (_mm512_set1_ps (W[i]), loadFrames<Masked> (h + i * rowStride, m));
    const int C8 = C & ~7;
    for (int c = 8; c < C8; c += 8)
        for (int i = 0; i < 8; ++i)
            p[i] = _mm512_fmadd_ps (_mm512_set1_ps (W[c + i]), loadFrames<Masked> (h + (c + i) * rowStride, m), p[i]);
    const __m512 low = _mm512_add_ps (_mm512_add_ps (p[0], p[1]), _mm512_add_ps (p[2], p[3]));
    const __m512 high = _mm512_add_ps (_mm512_add_ps (p[4], p[5]), _mm512_add_ps (p[6], p[7]));
    __m512 sum = _mm512_add_ps (_mm512_set1_ps (start), _mm512_add_ps (low, high));
    for (int c = C8; c < C; ++c)
        sum = _mm512_add_ps (sum, _mm512_mul_ps (_mm512_set1_ps (W[c]), loadFrames<Masked> (h + c * rowStride, m)));
    storeFrames<Masked> (y, m, sum);
}

QUEN_AVX512 (NAM_AVX512_UNITS) void rowProductRowsAvx512 (int C, const float* W, const float* h, long rowStride, float* y, int n, const float* init)
{
    const float start = init != nullptr ? init[0] : 0.0f;
    int t = 0;
    for (; t + 16 <= n; t += 16)
        rowProductRowsTile<false> (C, W, h + t, rowStride, y + t, start, 0xffff);
    if (t < n)
        rowProductRowsTile<true> (C, W, h + t, rowStride, y + t, start, static_cast<__mmask16> ((1u << (n - t)) - 1));
}

// 8 frames × 8 rows at a time: unpacks pair the rows, shuffles the pairs, and a 128-bit lane
// swap finishes the transpose.
QUEN_AVX512 (NAM_AVX512_UNITS) void framesToRows8Avx512 (const float* frames, int n, float* rows, long rowStride)
{
    int t = 0;
    for (; t + 8 <= n; t += 8)
    {
        __m256 f[8], a[8], b[8];
        for (int j = 0; j < 8; ++j)
            f[j] = _mm256_loadu_ps (frames + (t + j) * 8);
        for (int j = 0; j < 8; j += 2)
        {
            a[j] = _mm256_unpacklo_ps (f[j], f[j + 1]);
            a[j + 1] = _mm256_unpackhi_ps (f[j], f[j + 1]);
        }
        for (int j = 0; j < 8; j += 4)
            for (int h = 0; h < 2; ++h)
            {
                b[j + h] = _mm256_shuffle_ps (a[j + h], a[j + h + 2], 0x44);
                b[j + h + 2] = _mm256_shuffle_ps (a[j + h], a[j + h + 2], 0xee);
            }
        // b[0]: rows 0 | 4 of frames 0–3, b[2]: rows 1 | 5, b[1]: rows 2 | 6, b[3]: rows 3 | 7; b[4…7] the same for frames 4–7.
        constexpr int order[4] = { 0, 2, 1, 3 };
        for (int q = 0; q < 4; ++q)
        {
            _mm256_storeu_ps (rows + q * rowStride + t, _mm256_permute2f128_ps (b[order[q]], b[4 + order[q]], 0x20));
            _mm256_storeu_ps (rows + (q + 4) * rowStride + t, _mm256_permute2f128_ps (b[order[q]], b[4 + order[q]], 0x31));
        }
    }
    for (; t < n; ++t)
        for (int r = 0; r < 8; ++r)
            rows[r * rowStride + t] = frames[t * 8 + r];
}

// The last n % 8 floats of an element loop through the same vector arithmetic as the rest,
// staged in a register-sized copy, so an element's result does not depend on whether it falls in
// the loop's tail (a block's length decides that when the rows are no multiple of 8).
NAM_AVX2 __m256 loadTail (const float* x, long count)
{
    alignas (32) float lanes[8] = {};
    std::copy (x, x + count, lanes);
    return _mm256_load_ps (lanes);
}

NAM_AVX2 void storeTail (float* x, long count, __m256 v)
{
    alignas (32) float lanes[8];
    _mm256_store_ps (lanes, v);
    std::copy (lanes, lanes + count, x);
}

// kind 0: tanh, 1: sigmoid, 2: SiLU.
template <int Kind>
NAM_AVX2 __m256 tanhFamilyVector (__m256 v)
{
    const __m256 half = _mm256_set1_ps (0.5f), one = _mm256_set1_ps (1.0f);
    if constexpr (Kind == 0)
        return tanhAvx2 (v);
    const __m256 y = _mm256_mul_ps (half, _mm256_add_ps (tanhAvx2 (_mm256_mul_ps (half, v)), one));
    if constexpr (Kind == 2)
        return _mm256_mul_ps (v, y);
    return y;
}

template <int Kind>
__attribute__ ((target ("avx2,fma"))) void tanhFamilyAvx2 (float* x, long n)
{
    long i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps (x + i, tanhFamilyVector<Kind> (_mm256_loadu_ps (x + i)));
    if (i < n)
        storeTail (x + i, n - i, tanhFamilyVector<Kind> (loadTail (x + i, n - i)));
}

template <int Kind>
void tanhFamilyPortable (float* x, long n)
{
    for (long i = 0; i < n; ++i)
    {
        const float v = x[i];
        x[i] = Kind == 0 ? tanhRational (v) : Kind == 1 ? 0.5f * (tanhRational (0.5f * v) + 1.0f) : v * (0.5f * (tanhRational (0.5f * v) + 1.0f));
    }
}

using ElementFunction = void (*) (float*, long);
bool hasAvx2Fma()
{
    return active_path() >= Path::Avx2;
}
ElementFunction pickTanh()
{
    static const ElementFunction f = hasAvx2Fma() ? tanhFamilyAvx2<0> : tanhFamilyPortable<0>;
    return f;
}
ElementFunction pickSigmoid()
{
    static const ElementFunction f = hasAvx2Fma() ? tanhFamilyAvx2<1> : tanhFamilyPortable<1>;
    return f;
}
ElementFunction pickSilu()
{
    static const ElementFunction f = hasAvx2Fma() ? tanhFamilyAvx2<2> : tanhFamilyPortable<2>;
    return f;
}

__attribute__ ((target ("avx2,fma"))) float dotAvx2 (const float* a, const float* b, long n)
{
    __m256 acc[4] = { _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps() };
    long i = 0;
    for (; i + 32 <= n; i += 32)
        for (int v = 0; v < 4; ++v)
            acc[v] = _mm256_fmadd_ps (_mm256_loadu_ps (a + i + 8 * v), _mm256_loadu_ps (b + i + 8 * v), acc[v]);
    for (; i + 8 <= n; i += 8)
        acc[0] = _mm256_fmadd_ps (_mm256_loadu_ps (a + i), _mm256_loadu_ps (b + i), acc[0]);
    const __m256 sum = _mm256_add_ps (_mm256_add_ps (acc[0], acc[1]), _mm256_add_ps (acc[2], acc[3]));
    __m128 s4 = _mm_add_ps (_mm256_castps256_ps128 (sum), _mm256_extractf128_ps (sum, 1));
    s4 = _mm_add_ps (s4, _mm_movehl_ps (s4, s4));
    s4 = _mm_add_ss (s4, _mm_shuffle_ps (s4, s4, 1));
    float total = _mm_cvtss_f32 (s4);
    for (; i < n; ++i)
        total += a[i] * b[i];
    return total;
}

float dotPortable (const float* a, const float* b, long n)
{
    // Four partial sums let the compiler keep independent chains without reassociating.
    float s[4] = { 0, 0, 0, 0 };
    long i = 0;
    for (; i + 4 <= n; i += 4)
        for (int v = 0; v < 4; ++v)
            s[v] += a[i + v] * b[i + v];
    float total = (s[0] + s[1]) + (s[2] + s[3]);
    for (; i < n; ++i)
        total += a[i] * b[i];
    return total;
}

__attribute__ ((target ("avx2,fma"))) void gateAvx2 (float* z, long B, int n)
{
    const __m256 half = _mm256_set1_ps (0.5f), one = _mm256_set1_ps (1.0f);
    for (int t = 0; t < n; ++t)
    {
        float* top = z + 2 * B * t;
        const float* bottom = top + B;
        long i = 0;
        for (; i + 8 <= B; i += 8)
        {
            const __m256 a = tanhAvx2 (_mm256_loadu_ps (top + i));
            const __m256 g = _mm256_mul_ps (half, _mm256_add_ps (tanhAvx2 (_mm256_mul_ps (half, _mm256_loadu_ps (bottom + i))), one));
            _mm256_storeu_ps (top + i, _mm256_mul_ps (a, g));
        }
        for (; i < B; ++i)
            top[i] = tanhRational (top[i]) * (0.5f * (tanhRational (0.5f * bottom[i]) + 1.0f));
    }
}

void gatePortable (float* z, long B, int n)
{
    for (int t = 0; t < n; ++t)
    {
        float* top = z + 2 * B * t;
        const float* bottom = top + B;
        for (long i = 0; i < B; ++i)
            top[i] = tanhRational (top[i]) * (0.5f * (tanhRational (0.5f * bottom[i]) + 1.0f));
    }
}

// One element of gate_film_accumulate outside the vector loop, in the same order.
inline float gateFilmScalar (float top, float bottom, const float* w, const float* b, long B, long i, bool shift, float ct)
{
    float y = tanhRational (top) * (0.5f * (tanhRational (0.5f * bottom) + 1.0f));
    if (w != nullptr)
        y = y * (w[i] * ct + b[i]) + (shift ? w[B + i] * ct + b[B + i] : 0.0f);
    return y;
}

template <bool Film, bool Shift>
__attribute__ ((target ("avx2,fma"))) void gateFilmAccumulateAvx2T (float* z, long B, int n, const float* w, const float* b, const float* c, long cStride,
                                                                    float* head)
{
    const __m256 half = _mm256_set1_ps (0.5f), one = _mm256_set1_ps (1.0f);
    for (int t = 0; t < n; ++t)
    {
        float* top = z + 2 * B * t;
        const float* bottom = top + B;
        float* h = head + B * t;
        const float ct = c[t * cStride];
        const __m256 cv = _mm256_set1_ps (ct);
        long i = 0;
        for (; i + 8 <= B; i += 8)
        {
            const __m256 a = tanhAvx2 (_mm256_loadu_ps (top + i));
            const __m256 g = _mm256_mul_ps (half, _mm256_add_ps (tanhAvx2 (_mm256_mul_ps (half, _mm256_loadu_ps (bottom + i))), one));
            __m256 y = _mm256_mul_ps (a, g);
            if constexpr (Film)
            {
                y = _mm256_mul_ps (y, _mm256_fmadd_ps (_mm256_loadu_ps (w + i), cv, _mm256_loadu_ps (b + i)));
                if constexpr (Shift)
                    y = _mm256_add_ps (y, _mm256_fmadd_ps (_mm256_loadu_ps (w + B + i), cv, _mm256_loadu_ps (b + B + i)));
            }
            _mm256_storeu_ps (top + i, y);
            _mm256_storeu_ps (h + i, _mm256_add_ps (_mm256_loadu_ps (h + i), y));
        }
        for (; i < B; ++i)
        {
            top[i] = gateFilmScalar (top[i], bottom[i], Film ? w : nullptr, b, B, i, Shift, ct);
            h[i] += top[i];
        }
    }
}

void gateFilmAccumulateAvx2 (float* z, long B, int n, const float* w, const float* b, bool shift, const float* c, long cStride, float* head)
{
    if (w == nullptr)
        gateFilmAccumulateAvx2T<false, false> (z, B, n, w, b, c, cStride, head);
    else if (shift)
        gateFilmAccumulateAvx2T<true, true> (z, B, n, w, b, c, cStride, head);
    else
        gateFilmAccumulateAvx2T<true, false> (z, B, n, w, b, c, cStride, head);
}

void gateFilmAccumulatePortable (float* z, long B, int n, const float* w, const float* b, bool shift, const float* c, long cStride, float* head)
{
    for (int t = 0; t < n; ++t)
    {
        float* top = z + 2 * B * t;
        const float* bottom = top + B;
        float* h = head + B * t;
        const float ct = c[t * cStride];
        for (long i = 0; i < B; ++i)
        {
            top[i] = gateFilmScalar (top[i], bottom[i], w, b, B, i, shift, ct);
            h[i] += top[i];
        }
    }
}

using GateFilmFunction = void (*) (float*, long, int, const float*, const float*, bool, const float*, long, float*);
GateFilmFunction pickGateFilm()
{
    static const GateFilmFunction f = hasAvx2Fma() ? gateFilmAccumulateAvx2 : gateFilmAccumulatePortable;
    return f;
}

__attribute__ ((target ("avx2,fma"))) void tanhAccumulateAvx2 (float* x, float* acc, long n)
{
    long i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const __m256 y = tanhAvx2 (_mm256_loadu_ps (x + i));
        _mm256_storeu_ps (x + i, y);
        _mm256_storeu_ps (acc + i, _mm256_add_ps (_mm256_loadu_ps (acc + i), y));
    }
    if (i < n)
    {
        const __m256 y = tanhAvx2 (loadTail (x + i, n - i));
        storeTail (x + i, n - i, y);
        storeTail (acc + i, n - i, _mm256_add_ps (loadTail (acc + i, n - i), y));
    }
}

void tanhAccumulatePortable (float* x, float* acc, long n)
{
    for (long i = 0; i < n; ++i)
    {
        x[i] = tanhRational (x[i]);
        acc[i] += x[i];
    }
}

// Shift and the folded mixin are template arguments so the row loop carries no branches.
template <bool Shift, bool Extra>
__attribute__ ((target ("avx2,fma"))) void filmAvx2T (float* u, long ldu, int D, const float* w, const float* b, const float* c, long cStride, int n,
                                                      const float* extra)
{
    for (int t = 0; t < n; ++t)
    {
        float* col = u + t * ldu;
        const float ct = c[t * cStride];
        const __m256 cv = _mm256_set1_ps (ct);
        int i = 0;
        for (; i + 8 <= D; i += 8)
        {
            const __m256 scale = _mm256_fmadd_ps (_mm256_loadu_ps (w + i), cv, _mm256_loadu_ps (b + i));
            __m256 y = _mm256_mul_ps (_mm256_loadu_ps (col + i), scale);
            if constexpr (Shift)
                y = _mm256_add_ps (y, _mm256_fmadd_ps (_mm256_loadu_ps (w + D + i), cv, _mm256_loadu_ps (b + D + i)));
            if constexpr (Extra)
                y = _mm256_fmadd_ps (_mm256_loadu_ps (extra + i), cv, y);
            _mm256_storeu_ps (col + i, y);
        }
        for (; i < D; ++i)
            col[i] = col[i] * (w[i] * ct + b[i]) + (Shift ? w[D + i] * ct + b[D + i] : 0.0f) + (Extra ? extra[i] * ct : 0.0f);
    }
}

void filmAvx2 (float* u, long ldu, int D, const float* w, const float* b, const float* c, long cStride, int n, bool shift, const float* extra)
{
    if (shift)
        extra != nullptr ? filmAvx2T<true, true> (u, ldu, D, w, b, c, cStride, n, extra) : filmAvx2T<true, false> (u, ldu, D, w, b, c, cStride, n, extra);
    else
        extra != nullptr ? filmAvx2T<false, true> (u, ldu, D, w, b, c, cStride, n, extra) : filmAvx2T<false, false> (u, ldu, D, w, b, c, cStride, n, extra);
}

void filmPortable (float* u, long ldu, int D, const float* w, const float* b, const float* c, long cStride, int n, bool shift,
                   const float* extra)
{
    for (int t = 0; t < n; ++t)
    {
        float* col = u + t * ldu;
        const float ct = c[t * cStride];
        for (int i = 0; i < D; ++i)
            col[i] = col[i] * (w[i] * ct + b[i]) + (shift ? w[D + i] * ct + b[D + i] : 0.0f) + (extra != nullptr ? extra[i] * ct : 0.0f);
    }
}

using FilmFunction = void (*) (float*, long, int, const float*, const float*, const float*, long, int, bool, const float*);
FilmFunction pickFilm()
{
    static const FilmFunction f = hasAvx2Fma() ? filmAvx2 : filmPortable;
    return f;
}

void lstmStepTail (float* g, float* c, float* h, int H, int k0)
{
    for (int k = k0; k < H; ++k)
    {
        c[k] = 0.5f * (g[H + k] + 1.0f) * c[k] + 0.5f * (g[k] + 1.0f) * g[2 * H + k];
        h[k] = 0.5f * (g[3 * H + k] + 1.0f) * tanhRational (c[k]);
    }
}

__attribute__ ((target ("avx2,fma"))) void lstmStepAvx2 (float* g, float* c, float* h, int H)
{
    tanhFamilyAvx2<0> (g, 4L * H);
    const __m256 half = _mm256_set1_ps (0.5f), one = _mm256_set1_ps (1.0f);
    int k = 0;
    for (; k + 8 <= H; k += 8)
    {
        const __m256 i = _mm256_mul_ps (half, _mm256_add_ps (_mm256_loadu_ps (g + k), one));
        const __m256 f = _mm256_mul_ps (half, _mm256_add_ps (_mm256_loadu_ps (g + H + k), one));
        const __m256 o = _mm256_mul_ps (half, _mm256_add_ps (_mm256_loadu_ps (g + 3 * H + k), one));
        const __m256 cell = _mm256_add_ps (_mm256_mul_ps (f, _mm256_loadu_ps (c + k)), _mm256_mul_ps (i, _mm256_loadu_ps (g + 2 * H + k)));
        _mm256_storeu_ps (c + k, cell);
        _mm256_storeu_ps (h + k, _mm256_mul_ps (o, tanhAvx2 (cell)));
    }
    lstmStepTail (g, c, h, H, k);
}

void lstmStepPortable (float* g, float* c, float* h, int H)
{
    tanhFamilyPortable<0> (g, 4L * H);
    lstmStepTail (g, c, h, H, 0);
}

using LstmFunction = void (*) (float*, float*, float*, int);
LstmFunction pickLstm()
{
    static const LstmFunction f = hasAvx2Fma() ? lstmStepAvx2 : lstmStepPortable;
    return f;
}

using AccumulateFunction = void (*) (float*, float*, long);
AccumulateFunction pickTanhAccumulate()
{
    static const AccumulateFunction f = hasAvx2Fma() ? tanhAccumulateAvx2 : tanhAccumulatePortable;
    return f;
}

using GateFunction = void (*) (float*, long, int);
GateFunction pickGate()
{
    static const GateFunction f = hasAvx2Fma() ? gateAvx2 : gatePortable;
    return f;
}

using DotFunction = float (*) (const float*, const float*, long);
DotFunction pickDot()
{
    static const DotFunction f = hasAvx2Fma() ? dotAvx2 : dotPortable;
    return f;
}
} // namespace

bool has_fused_tanh_layer (int C) { return hasAvx2Fma() && (C == 8 || C == 16); }
bool fused_tanh_layer_takes_residual() { return hasAvx2Fma(); }

void fused_tanh_layer (const FusedTanhLayer& layer, int n)
{
    // Only called where has_fused_tanh_layer holds (the layer checks once, at construction).
    if (n <= 0)
        return;
    if (layer.C == 16 && active_path() == Path::Avx512)
        fusedTanhLayer16Avx512 (layer, n);
    else if (layer.C == 16)
        fusedTanhLayerAvx2<2, 6> (layer, n);
    else if (active_path() == Path::Avx512)
        fusedTanhLayer8Avx512 (layer, n);
    else
        fusedTanhLayerAvx2<1, 12> (layer, n);
}

bool has_fused_tanh_layer_rows (int C) { return C == 8 && active_path() == Path::Avx512; }

void fused_tanh_layer_rows (const FusedTanhLayerRows& layer, int n)
{
    if (n > 0)
        fusedTanhLayerRows8Avx512 (layer, n);
}

void row_product_rows (int C, const float* W, const float* h, long rowStride, float* y, int n, const float* init)
{
    if (n > 0)
        rowProductRowsAvx512 (C, W, h, rowStride, y, n, init);
}

void frames_to_rows8 (const float* frames, int n, float* rows, long rowStride)
{
    if (n > 0)
        framesToRows8Avx512 (frames, n, rows, rowStride);
}

float dot (const float* a, const float* b, long n) { return pickDot() (a, b, n); }

void gate_tanh_sigmoid (float* z, long B, int n) { pickGate() (z, B, n); }

void tanh_accumulate (float* x, float* acc, long n) { pickTanhAccumulate() (x, acc, n); }
void gate_film_accumulate (float* z, long B, int n, const float* w, const float* b, bool shift, const float* c, long cStride, float* head)
{
    pickGateFilm() (z, B, n, w, b, shift, c, cStride, head);
}


void lstm_step (float* g, float* c, float* h, int H) { pickLstm() (g, c, h, H); }

void film_rank1 (float* u, long ldu, int D, const float* w, const float* b, const float* c, long cStride, int n, bool shift,
                 const float* extra)
{
    pickFilm() (u, ldu, D, w, b, c, cStride, n, shift, extra);
}

void tanh_inplace (float* x, long n) { pickTanh() (x, n); }
void sigmoid_inplace (float* x, long n) { pickSigmoid() (x, n); }
void silu_inplace (float* x, long n) { pickSilu() (x, n); }

namespace
{
// The fast tanh of the file format, evaluated in the order written (one body, compiled for both
// targets; dispatch is by function pointer rather than an ifunc so sanitizers can run it).
__attribute__ ((always_inline)) inline void fastTanhLoop (float* x, long n)
{
    for (long i = 0; i < n; ++i)
    {
        const float v = x[i];
        const float a = std::fabs (v);
        const float x2 = v * v;
        x[i] = ((a * 0.821226656f + 0.893229842f) * x2 + (a * 2.45550752f + 2.45550752f)) * v
               / (std::fabs (v * 0.814642727f * a + v) * (x2 + 2.44506645f) + 2.44506645f);
    }
}

__attribute__ ((target ("avx2,fma"))) void fastTanhAvx2 (float* x, long n) { fastTanhLoop (x, n); }
void fastTanhPortable (float* x, long n) { fastTanhLoop (x, n); }
ElementFunction pickFastTanh()
{
    static const ElementFunction f = hasAvx2Fma() ? fastTanhAvx2 : fastTanhPortable;
    return f;
}
// Resolve every choice during static initialisation as well, so the first call on an audio
// thread finds them made and only reads the guard.
[[maybe_unused]] const bool kResolved = (pickGemm(), pickLstm(), pickFilm(), pickGateFilm(), pickTanhAccumulate(), pickTanh(), pickSigmoid(), pickSilu(), pickGate(), pickDot(), pickFastTanh(), true);
} // namespace

void fast_tanh_inplace (float* x, long n) { pickFastTanh() (x, n); }
} // namespace nam::kernels
