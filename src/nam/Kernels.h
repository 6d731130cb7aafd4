#pragma once
// The runtime's hot loops. Each is compiled for baseline x86-64 and AVX2+FMA, the matrix and
// fused-layer kernels for AVX-512 as well; the widest path the running CPU has is chosen once,
// so the build stays portable while the audio thread gets the wide units where they exist. The
// environment variable QUEN_SIMD ("portable", "avx2" or "avx512") caps the choice, so tests can
// run every path a machine has. None allocates.
namespace nam::kernels
{
enum class Path
{
    Portable,
    Avx2,     // AVX2 + FMA
    Avx512    // AVX-512 F/BW/DQ/VL + FMA
};

// The path in use: the widest this CPU has, at most the one QUEN_SIMD names.
Path active_path();
const char* path_name (Path p);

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

// y = init + W · x for one frame, W R × C column-major: the product of a recurrence (an LSTM
// step). It sums in an order of its own, faster for one frame than gemm_taps's, so it is only for
// products that always run one frame at a time, never for a frame of a block.
void recurrent_product (int R, int C, const float* W, const float* x, float* y, const float* init);

// One plain tanh layer of a WaveNet over a block, fused so each tile of z stays in registers from
// the convolution to the residual update: for every frame t,
//   z = bias + mixin · c_t + Σ_k W_k · x(t + k · dilation)   (C → C, K taps)
//   z = tanh(z);  head(:, t) += z;  stream(:, t) += b1 + W1 · z
// The kernels evaluate tanh with a cheaper rational of their own (within 1.5e-6 of tanh), and
// the 512-bit ones give the 256-bit ones' floats.
//
// The layer's weights, the same whichever way its signals are laid out: W holds the K tap
// matrices and W1 the residual 1×1, each C × C column-major; c_t is condition[t · conditionStride].
struct FusedTanhWeights
{
    int C, K;
    const float* W;
    const float* bias;
    const float* mixin;
    const float* condition;
    long conditionStride;
    const float* W1;
    const float* b1;
};

// The layer with its signals frame by frame: x is the convolution's history (tap k starts
// xTapStep floats after tap 0); the stream, head and x all have C rows and leading dimension C.
struct FusedTanhLayer : FusedTanhWeights
{
    const float* x;
    long xTapStep;
    float* stream;
    float* head;
    // When not null, the stream's input comes from here and `stream` only receives the result
    // (residual + b1 + W1 · z), so a layer can write straight into the next layer's history.
    const float* residual = nullptr;
};

// Whether fused_tanh_layer has a kernel for C channels on this CPU.
bool has_fused_tanh_layer (int C);
void fused_tanh_layer (const FusedTanhLayer& layer, int n);
// Whether fused_tanh_layer reads a separate `residual` on this CPU (both wide paths do).
bool fused_tanh_layer_takes_residual();

// The same layer with every signal held channel by channel: channel c's frames lie one after
// another from base + c · rowStride (frame t at + t), so a register holds 16 frames of one channel
// and a product is one weight broadcast, with no shuffle. Each frame's arithmetic is
// fused_tanh_layer's, float for float. x: the history (tap k of frame t at x + k · xTapStep + t);
// residual: the layer's input rows (the history's newest tap); stream: where the result goes.
struct FusedTanhLayerRows : FusedTanhWeights
{
    const float* x;
    long xRowStride, xTapStep;
    const float* residual;
    long residualRowStride;
    float* stream;
    long streamRowStride;
    float* head;
    long headRowStride;
};

// The distance to give channel rows of at least `frames` floats: a whole number of 4 KiB pages
// apart, rows of one signal would all fall in the same cache sets (and look alike to the loads'
// store checks), so each row starts 64 bytes further into its page than the one before.
inline long rows_stride (long frames) { return (frames + 1023) / 1024 * 1024 + 16; }

// Whether fused_tanh_layer_rows has a kernel for C channels on this CPU (the AVX-512 path, 8
// channels: where a frame-major register would need a shuffle per product).
bool has_fused_tanh_layer_rows (int C);
void fused_tanh_layer_rows (const FusedTanhLayerRows& layer, int n);

// y_t = start + W · h_t for one output row over channel rows h (C ≥ 8, row c at h + c · rowStride,
// start = init[0] or zero): the floats gemm_taps gives for a one-row, one-tap product with its
// input frame by frame. Only where has_fused_tanh_layer_rows holds.
void row_product_rows (int C, const float* W, const float* h, long rowStride, float* y, int n, const float* init);

// Eight rows of n frames, frame by frame (leading dimension 8), to channel rows (row r at
// rows + r · rowStride): a plain copy, in 8 × 8 register transposes. Only where
// has_fused_tanh_layer_rows holds.
void frames_to_rows8 (const float* frames, int n, float* rows, long rowStride);

// Σ a[i] · b[i] over n floats.
float dot (const float* a, const float* b, long n);

// Gated activation in place: for every column t of a 2B-row block, the top half becomes
// tanh(top) · sigmoid(bottom); the bottom half is left as it was.
void gate_tanh_sigmoid (float* z, long B, int n);

// The gate, its modulation and the head sum in one pass: for every column t of a 2B-row block,
// top = tanh(top) · sigmoid(bottom); with w (not null) top = top · (w[i] · c_t + b[i])
// (+ w[B + i] · c_t + b[B + i] with shift); then head(:, t) += top (B rows, leading dimension B).
void gate_film_accumulate (float* z, long B, int n, const float* w, const float* b, bool shift, const float* c, long cStride, float* head);

// x = tanh(x), then acc += x, over n floats: a layer's activation and its head sum in one pass.
void tanh_accumulate (float* x, float* acc, long n);

// Feature-wise modulation by a one-channel condition c: for each column t and row i < D,
// u(i, t) = u(i, t) · (w[i] · c_t + b[i]) (+ w[D + i] · c_t + b[D + i] with shift). w and b hold
// the modulation's 1×1 weights and biases (scales first, then offsets).
// extra (D values, may be null) adds extra[i] · c_t as well: a one-channel mixin folded in.
void film_rank1 (float* u, long ldu, int D, const float* w, const float* b, const float* c, long cStride, int n, bool shift,
                 const float* extra = nullptr);

// One LSTM step after its matrix product. g holds 4H pre-activations: input, forget and output
// gate rows halved, cell candidate as is; then g ← tanh(g), c ← σ(f)·c + σ(i)·tanh(cand),
// h ← σ(o)·tanh(c), with σ = ½(tanh + 1) of the halved rows.
void lstm_step (float* g, float* c, float* h, int H);

// In-place element loops of the activations.
void tanh_inplace (float* x, long n);
void sigmoid_inplace (float* x, long n);
void silu_inplace (float* x, long n);
void fast_tanh_inplace (float* x, long n);
} // namespace nam::kernels
