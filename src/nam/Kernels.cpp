#include "nam/Kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SANITIZE_THREAD__)
// The clone resolver runs while the program is relocated, before the thread sanitizer's runtime
// exists; sanitized builds keep the baseline code only.
#define NAM_CLONES
#else
#define NAM_CLONES __attribute__ ((target_clones ("arch=x86-64-v3", "default")))
#endif

namespace nam::kernels
{
namespace
{
// One tile: MR output rows × NR frames, accumulators held in registers across all taps and
// input channels (8 independent FMA chains for MR 16, NR 4 hide the FMA latency).
template <int MR, int NR>
inline void tile (int R, int C, int K, const float* W, const float* X, long xTapStep, long ldx, float* Y, long ldy, int r0, int t0)
{
    float acc[NR][MR];
    for (int j = 0; j < NR; ++j)
        for (int i = 0; i < MR; ++i)
            acc[j][i] = Y[(t0 + j) * ldy + r0 + i];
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
inline void rowPanel (int R, int C, int K, const float* W, const float* X, long xTapStep, long ldx, float* Y, long ldy, int r0, int n)
{
    int t = 0;
    for (; t + 4 <= n; t += 4)
        tile<MR, 4> (R, C, K, W, X, xTapStep, ldx, Y, ldy, r0, t);
    for (; t < n; ++t)
        tile<MR, 1> (R, C, K, W, X, xTapStep, ldx, Y, ldy, r0, t);
}

inline float tanhRational (float x)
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

NAM_CLONES void gemm_taps (int R, int C, int K, const float* W, const float* X, long xTapStep, long ldx, float* Y, long ldy, int n)
{
    if (n <= 0 || R <= 0)
        return;
    int r = 0;
    for (; r + 16 <= R; r += 16)
        rowPanel<16> (R, C, K, W, X, xTapStep, ldx, Y, ldy, r, n);
    for (; r + 8 <= R; r += 8)
        rowPanel<8> (R, C, K, W, X, xTapStep, ldx, Y, ldy, r, n);
    for (; r + 4 <= R; r += 4)
        rowPanel<4> (R, C, K, W, X, xTapStep, ldx, Y, ldy, r, n);
    for (; r < R; ++r)
        rowPanel<1> (R, C, K, W, X, xTapStep, ldx, Y, ldy, r, n);
}

NAM_CLONES void tanh_inplace (float* x, long n)
{
    for (long i = 0; i < n; ++i)
        x[i] = tanhRational (x[i]);
}

NAM_CLONES void sigmoid_inplace (float* x, long n)
{
    for (long i = 0; i < n; ++i)
        x[i] = 0.5f * (tanhRational (0.5f * x[i]) + 1.0f);
}

NAM_CLONES void silu_inplace (float* x, long n)
{
    for (long i = 0; i < n; ++i)
        x[i] = x[i] * (0.5f * (tanhRational (0.5f * x[i]) + 1.0f));
}

NAM_CLONES void fast_tanh_inplace (float* x, long n)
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
} // namespace nam::kernels
