#pragma once
// The runtime's hot loops. Each is compiled twice (AVX2+FMA and baseline x86-64) and the loader
// picks the clone for the running CPU, so the build stays portable while the audio thread gets
// the wide units where they exist. None allocates.
namespace nam::kernels
{
// Y(:, t) += Σ_k W_k · X_k(:, t) for t < n. W holds the K tap matrices one after another, each
// R × C column-major; tap k's input starts at X + k · xTapStep (C rows, leading dimension ldx);
// Y has leading dimension ldy.
// How Y starts before the products are added.
enum class Start
{
    Y,          // accumulate into Y as it stands
    Init,       // Y starts from init (R values, e.g. a bias) in every column
    Zero,       // Y starts from zero
    YPlusInit   // accumulate into Y, adding init to every column too (an in-place residual + bias)
};

// An extra rank-1 term added to every column: Y(:, t) += column · row[t · stride]. It folds a
// one-channel mixin into the convolution that precedes it.
struct Rank1
{
    const float* column;
    const float* row;
    long stride;
};

void gemm_taps (int R, int C, int K, const float* W, const float* X, long xTapStep, long ldx, float* Y, long ldy, int n,
                const float* init = nullptr, Start start = Start::Y, const Rank1* rank1 = nullptr);

// Σ a[i] · b[i] over n floats.
float dot (const float* a, const float* b, long n);

// Gated activation in place: for every column t of a 2B-row block, the top half becomes
// tanh(top) · sigmoid(bottom); the bottom half is left as it was.
void gate_tanh_sigmoid (float* z, long B, int n);

// In-place element loops of the activations.
void tanh_inplace (float* x, long n);
void sigmoid_inplace (float* x, long n);
void silu_inplace (float* x, long n);
void fast_tanh_inplace (float* x, long n);
} // namespace nam::kernels
