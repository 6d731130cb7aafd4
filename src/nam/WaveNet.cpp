/*
 * Runs blocks of audio through a chain of dilated-convolution layer arrays and turns their summed
 * head contributions into output. WaveNet::process cuts the block into chunks and forms the
 * conditioning signal. It then hands two streams from array to array: the layer outputs, which are
 * the next array's input, and the head outputs, which seed the next array's accumulator.
 * LayerArray::ProcessInner takes one of three routes, fused on channel rows, fused on frames, or
 * layer by layer, and each leaves its results where the next array reads them. Weights come from
 * one flat list through a shared iterator, so the counting and reading methods must agree on
 * shapes and order. SetMaxBufferSize has to run before process, because the block methods write
 * into matrices sized there.
 */
#include "nam/WaveNet.h"

#include <algorithm>
#include <stdexcept>

#include "nam/Kernels.h"

namespace nam::wavenet
{
namespace detail
{
namespace
{
// Gated and blended layers need two values per bottleneck channel: the upper half of z feeds the
// activation, the lower half the gate or blend weight. With a bottleneck of 8 the convolution then
// yields 16 rows instead of 8.
int gateFactor (GatingMode mode) { return mode == GatingMode::NONE ? 1 : 2; }

// A null result means "no modulation here", and the layer tests the pointer rather than the
// parameters from then on. `enabled` drops a FiLM whose 1×1 convolution does not exist.
std::unique_ptr<FiLM> makeFilm (const FiLMParams& p, int condition_size, int dim, bool enabled = true)
{
    return p.active && enabled ? std::make_unique<FiLM> (condition_size, dim, p.shift, p.groups) : nullptr;
}

// dst(:, t) = src(:, t) for t < n, both with `rows` rows.
void copyColumns (const float* src, long lds, float* dst, long ldd, long rows, int n)
{
    // When neither side has padding the columns form one run, so a single copy does. Otherwise
    // each column goes to its own offset and the rows of dst beyond `rows` keep their old values:
    // with rows = 2 and ldd = 4, column 3 lands at dst + 12 and dst[14] and dst[15] stay
    // untouched.
    if (lds == rows && ldd == rows)
        std::copy (src, src + rows * n, dst);
    else
        for (int t = 0; t < n; ++t)
            std::copy (src + t * lds, src + t * lds + rows, dst + t * ldd);
}
} // namespace

// ----- FiLM ------------------------------------------------------------------------------------
FiLM::FiLM (int condition_size, int dim, bool shift, int groups)
    : mConv (condition_size, dim * (shift ? 2 : 1), true, groups), mDim (dim), mShift (shift)
{
}

void FiLM::SetMaxBufferSize (int n) { mConv.SetMaxBufferSize (n); }

// Modulates the first mDim rows of each column of u, where ldu may be larger than mDim. Gated
// layers rely on this: their z has 2·B rows, and the post-activation FiLM must change only the top
// B.
void FiLM::apply_inplace (float* u, long ldu, const Eigen::MatrixXf& condition, int n)
{
    // The kernel reads the condition with a step of 1, which is right only while the condition has
    // a single row. More rows, or a depthwise convolution, take the general path.
    if (condition.rows() == 1 && ! mConv.is_depthwise())
    {
        // One condition channel: scale and offset are affine in it; computed on the fly.
        kernels::film_rank1 (u, ldu, mDim, mConv.weight().data(), mConv.bias().data(), condition.data(), 1, n, mShift);
        return;
    }
    applyGeneral (u, ldu, condition, n);
}

// Also adds mixin · condition after the modulation, so the mixin itself is not scaled. There is no
// fallback in here: the caller must first check that the condition can be folded (CanFoldMixin)
// and that the mixin convolution is not depthwise, since its weights are read as one plain column.
void FiLM::apply_inplace_with_mixin (float* u, long ldu, const Eigen::MatrixXf& condition, int n, const float* mixin)
{
    kernels::film_rank1 (u, ldu, mDim, mConv.weight().data(), mConv.bias().data(), condition.data(), 1, n, mShift, mixin);
}

// The convolution yields one column of factors per frame: mDim scales, followed by mDim offsets
// when mShift is set. For mDim = 2 the column is (s0, s1, o0, o1), and u0 becomes u0 · s0 + o0.
void FiLM::applyGeneral (float* u, long ldu, const Eigen::MatrixXf& condition, int n)
{
    mConv.process_ (condition, n);
    const Eigen::MatrixXf& r = mConv.GetOutput();
    const long ldr = r.rows();
    const float* rp = r.data();
    for (int t = 0; t < n; ++t)
    {
        float* col = u + t * ldu;
        const float* scale = rp + t * ldr;
        if (mShift)
        {
            const float* offset = scale + mDim;
            for (int i = 0; i < mDim; ++i)
                col[i] = col[i] * scale[i] + offset[i];
        }
        else
            for (int i = 0; i < mDim; ++i)
                col[i] *= scale[i];
    }
}

// ----- Layer -----------------------------------------------------------------------------------
Layer::Layer (const LayerParams& p)
    : mGatingMode (p.gating_mode), mChannels (p.channels), mBottleneck (p.bottleneck), mConditionSize (p.condition_size)
{
    const int g = gateFactor (p.gating_mode);
    // The convolution and the mixin must have the same number of output rows, B·g, because they
    // are summed into z. Only the convolution has a bias, so the sum carries one bias and not two.
    mConv.set_size_ (p.channels, p.bottleneck * g, p.kernel_size, true, p.dilation, p.groups_input);
    mInputMixin = Conv1x1 (p.condition_size, p.bottleneck * g, false, p.groups_input_mixin);
    mActivation = activations::Activation::get_activation (p.activation_config);
    if (! mActivation)
        throw std::invalid_argument ("WaveNet layer: unsupported activation");
    if (p.layer1x1.active)
        mLayer1x1 = std::make_unique<Conv1x1> (p.bottleneck, p.channels, true, p.layer1x1.groups);
    else
    {
        if (p.bottleneck != p.channels)
            throw std::invalid_argument ("When layer1x1.active is false, bottleneck (" + std::to_string (p.bottleneck) + ") must equal channels ("
                                         + std::to_string (p.channels) + ")");
        if (p.layer1x1_post_film.active)
            throw std::invalid_argument ("layer1x1_post_film cannot be active when layer1x1 is not active");
    }
    if (p.head1x1.active)
        mHead1x1 = std::make_unique<Conv1x1> (p.bottleneck, p.head1x1.out_channels, true, p.head1x1.groups);
    else if (p.head1x1_post_film.active)
        throw std::invalid_argument ("Do not use post-head 1x1 FiLM if there is no head 1x1");
    // Without a gate or a head 1×1, the activated z is exactly the head contribution and needs no
    // copy. A gated z has 2·B rows with results only in the top B, so it cannot be handed out as
    // it stands.
    mHeadFromZ = p.gating_mode == GatingMode::NONE && ! p.head1x1.active;
    // tanh_accumulate adds the activated values to the head sum while it writes them. A FiLM after
    // the activation would change those values too late, so its presence rules this out.
    mFuseHeadSum = mHeadFromZ && ! p.activation_post_film.active && dynamic_cast<activations::ActivationTanh*> (mActivation.get()) != nullptr;
    if (p.gating_mode != GatingMode::NONE)
    {
        if (p.gating_mode == GatingMode::GATED && p.bottleneck <= 0)
            throw std::invalid_argument ("GatingActivation: number of input channels must be positive");
        mSecondary = activations::Activation::get_activation (p.secondary_activation_config);
        if (! mSecondary)
            throw std::invalid_argument ("WaveNet layer: unsupported secondary activation");
        // The usual gate, tanh · sigmoid, runs as one pass over z without scratch copies.
        mFusedGate = p.gating_mode == GatingMode::GATED && dynamic_cast<activations::ActivationTanh*> (mActivation.get()) != nullptr
                     && dynamic_cast<activations::ActivationSigmoid*> (mSecondary.get()) != nullptr;
    }
    // Folding adds the mixin inside the convolution, so the separate convolution and mixin results
    // never exist. Any FiLM that acts on one of them, or on the mixin's input, therefore rules it
    // out; one on the convolution's input does not, since it is applied beforehand.
    mMixinFoldsIntoConv = p.condition_size == 1 && ! mConv.is_depthwise() && ! mInputMixin.is_depthwise() && ! p.conv_post_film.active
                          && ! p.input_mixin_pre_film.active && ! p.input_mixin_post_film.active;
    // The standard plain layer (tanh, one condition channel folded into the convolution, no
    // FiLM, residual 1×1, z as the head contribution) runs as one fused pass for the widths the
    // kernel has tiles for.
    mFusedKernel = mMixinFoldsIntoConv && mFuseHeadSum && p.bottleneck == p.channels && mLayer1x1 && ! mLayer1x1->is_depthwise()
                   && ! p.conv_pre_film.active && ! p.activation_pre_film.active && ! p.layer1x1_post_film.active
                   && kernels::has_fused_tanh_layer (p.channels);
    const int B = p.bottleneck, C = p.channels, K = p.condition_size;
    const int H = p.head1x1.out_channels;
    // Each FiLM is as wide as the signal it modulates: B·g rows before the activation, B after it.
    // With B = 4 and a gate, the one after the convolution has 8 rows and the one after the
    // activation 4. expectedWeightCount repeats these widths and must change along with them.
    mConvPreFilm = makeFilm (p.conv_pre_film, K, C);
    mConvPostFilm = makeFilm (p.conv_post_film, K, B * g);
    mInputMixinPreFilm = makeFilm (p.input_mixin_pre_film, K, K);
    mInputMixinPostFilm = makeFilm (p.input_mixin_post_film, K, B * g);
    mActivationPreFilm = makeFilm (p.activation_pre_film, K, B * g);
    mActivationPostFilm = makeFilm (p.activation_post_film, K, B);
    mLayer1x1PostFilm = makeFilm (p.layer1x1_post_film, K, C, p.layer1x1.active);
    mHead1x1PostFilm = makeFilm (p.head1x1_post_film, K, H, p.head1x1.active);
    // Has to come after the FiLMs are built, because it looks at the one that follows the
    // activation. The combined gate pass can apply that FiLM only in its single-condition,
    // non-depthwise form.
    mFuseGateHead = mFusedGate && ! mHead1x1
                    && (! mActivationPostFilm || (p.condition_size == 1 && ! mActivationPostFilm->is_depthwise()));
}

// Sizes all block storage for up to n frames, so that run_ can work in it without resizing. The
// block methods expect no more than this n.
void Layer::SetMaxBufferSize (int n)
{
    mConv.SetMaxBufferSize (n);
    mInputMixin.SetMaxBufferSize (n);
    if (mLayer1x1)
        mLayer1x1->SetMaxBufferSize (n);
    if (mHead1x1)
        mHead1x1->SetMaxBufferSize (n);
    // z must keep the same shape as the convolution's output, since run_ swaps the two matrices
    // instead of copying. A different shape would leave the convolution with a wrongly sized
    // output on the next block.
    mZ.setZero (mConv.get_out_channels(), n);
    mOutput.setZero (mChannels, n);
    mHeadOutput.setZero (mHead1x1 ? mHead1x1->get_out_channels() : mBottleneck, n);
    // Scratch: the modulated conv input (C rows) or condition (K rows), and the two halves of a
    // gated or blended z, so every step works on contiguous blocks.
    mFilmScratch.setZero (std::max (mChannels, mConditionSize), n);
    // Ungated layers never touch these two, so they get no rows.
    mGateA.setZero (mGatingMode == GatingMode::NONE ? 0 : mBottleneck, n);
    mGateB.setZero (mGatingMode == GatingMode::NONE ? 0 : mBottleneck, n);
    for (FiLM* film : { mConvPreFilm.get(), mConvPostFilm.get(), mInputMixinPreFilm.get(), mInputMixinPostFilm.get(),
                        mActivationPreFilm.get(), mActivationPostFilm.get(), mLayer1x1PostFilm.get(), mHead1x1PostFilm.get() })
        if (film)
            film->SetMaxBufferSize (n);
}

// Must count the same parts that set_weights_ reads. WaveNet compares the total with the length of
// the list before reading, and that comparison is what keeps the iterator within its end.
long Layer::get_num_weights() const
{
    long count = mConv.get_num_weights() + mInputMixin.get_num_weights();
    if (mLayer1x1)
        count += mLayer1x1->get_num_weights();
    if (mHead1x1)
        count += mHead1x1->get_num_weights();
    for (const FiLM* film : { mConvPreFilm.get(), mConvPostFilm.get(), mInputMixinPreFilm.get(), mInputMixinPostFilm.get(),
                              mActivationPreFilm.get(), mActivationPostFilm.get(), mLayer1x1PostFilm.get(), mHead1x1PostFilm.get() })
        if (film)
            count += film->get_num_weights();
    return count;
}

// The order of reading is the storage format: convolution, mixin, layer 1×1, head 1×1, then the
// FiLMs as listed, with absent parts taking nothing. Swapping two of them would still pass the
// count check but put values into the wrong matrices.
void Layer::set_weights_ (WeightIterator& weights)
{
    mConv.set_weights_ (weights);
    mInputMixin.set_weights_ (weights);
    if (mLayer1x1)
        mLayer1x1->set_weights_ (weights);
    if (mHead1x1)
        mHead1x1->set_weights_ (weights);
    for (FiLM* film : { mConvPreFilm.get(), mConvPostFilm.get(), mInputMixinPreFilm.get(), mInputMixinPostFilm.get(),
                        mActivationPreFilm.get(), mActivationPostFilm.get(), mLayer1x1PostFilm.get(), mHead1x1PostFilm.get() })
        if (film)
            film->set_weights_ (weights);
}

// Computes the activation result and returns a pointer into mZ, with lda as its column stride; it
// stays valid until the next block. With a head accumulator given, the fused cases add the head
// contribution themselves. In the other cases it is left in z or mHeadOutput for the caller to
// add.
const float* Layer::run_ (const float* x, long ldx, const Eigen::MatrixXf& condition, int n, long& lda, float* headAccumulator)
{
    // One scratch matrix serves both the convolution input and, later, the condition. Its stride
    // is the larger of the two row counts, so it must be passed as ldf and not as the row count of
    // the signal held in it.
    const long ldf = mFilmScratch.rows();
    // Dilated convolution of the (modulated) input.
    const float* convInput = x;
    long convStride = ldx;
    if (mConvPreFilm)
    {
        // The FiLM works in place, while x is still needed unmodulated for the residual sum, so a
        // copy is modulated instead.
        copyColumns (x, ldx, mFilmScratch.data(), ldf, mChannels, n);
        mConvPreFilm->apply_inplace (mFilmScratch.data(), ldf, condition, n);
        convInput = mFilmScratch.data();
        convStride = ldf;
    }
    // A reference to the convolution's own matrix. After a swap it names the former z, so z's data
    // pointer must be taken only after the swaps below.
    Eigen::MatrixXf& convOut = mConv.GetOutput();
    const long rowsZ = mZ.rows();
    if (mMixinFoldsIntoConv)
    {
        // 3–5 folded into the convolution: with one condition channel the mixin is a rank-1 term,
        // added while each output tile is still in registers; the conv output then trades buffers
        // with z (a pointer swap: both are B·g × F).
        const kernels::Rank1 mixin { mInputMixin.weight().data(), condition.data(), condition.rows() };
        mConv.Process (convInput, convStride, n, &mixin);
        mZ.swap (convOut);
    }
    else
    {
        mConv.Process (convInput, convStride, n);
        const bool plainMixin = ! mInputMixinPreFilm && ! mInputMixinPostFilm;
        if (mConvPostFilm && plainMixin && mConvPostFilm->CanFoldMixin (condition) && ! mInputMixin.is_depthwise())
        {
            // z = film(conv) + mixin in one pass over the conv output, which then becomes z.
            mConvPostFilm->apply_inplace_with_mixin (convOut.data(), rowsZ, condition, n, mInputMixin.weight().data());
            mZ.swap (convOut);
        }
        else
        {
            // The FiLM has to run before the mixin is accumulated into the same matrix; the other
            // way round it would scale the mixin as well.
            if (mConvPostFilm)
                mConvPostFilm->apply_inplace (convOut.data(), rowsZ, condition, n);
            if (plainMixin)
            {
                // z = conv + mixin, accumulated in the conv's own output, which then trades buffers with z.
                mInputMixin.accumulate_ (condition.data(), condition.rows(), convOut.data(), rowsZ, n);
                mZ.swap (convOut);
            }
            else
            {
                // Input mixin of the (modulated) condition.
                if (mInputMixinPreFilm)
                {
                    // The condition is modulated by itself, so the FiLM needs a copy: later layers
                    // read the same condition matrix and must find it unchanged. The convolution
                    // has already consumed its input by now, which frees the scratch for this.
                    copyColumns (condition.data(), condition.rows(), mFilmScratch.data(), ldf, mConditionSize, n);
                    mInputMixinPreFilm->apply_inplace (mFilmScratch.data(), ldf, condition, n);
                    mInputMixin.process_ (mFilmScratch.data(), ldf, n);
                }
                else
                    mInputMixin.process_ (condition, n);
                Eigen::MatrixXf& mixOut = mInputMixin.GetOutput();
                if (mInputMixinPostFilm)
                    mInputMixinPostFilm->apply_inplace (mixOut.data(), rowsZ, condition, n);
                // z = conv + mixin.
                mZ.leftCols (n).noalias() = convOut.leftCols (n) + mixOut.leftCols (n);
            }
        }
    }
    // Acts on all B·g rows, so in a gated layer it shapes the gate half as well as the signal
    // half.
    if (mActivationPreFilm)
        mActivationPreFilm->apply_inplace (mZ.data(), rowsZ, condition, n);

    // Activation. `a` is the activation result: z, or the top B rows of z.
    const float* a = mZ.data();
    // Set before any return, because the caller needs the stride on every path. With a gate it is
    // 2·B, which lets readers step over the lower half of each column.
    lda = rowsZ;
    // Treats z and the accumulator as flat runs of rowsZ · n values. This holds because the flag
    // implies no gate and no head 1×1, so both have exactly B rows.
    if (mFuseHeadSum && headAccumulator != nullptr)
        kernels::tanh_accumulate (mZ.data(), headAccumulator, rowsZ * n);
    else if (mGatingMode == GatingMode::NONE)
    {
        mActivation->applyColumns (mZ.data(), rowsZ, n);
        if (mActivationPostFilm)
            mActivationPostFilm->apply_inplace (mZ.data(), rowsZ, condition, n);
    }
    else
    {
        const int B = mBottleneck;
        if (mFuseGateHead && headAccumulator != nullptr)
        {
            // Gate, modulation and head sum in one pass; nothing further reads the head output.
            const FiLM* film = mActivationPostFilm.get();
            kernels::gate_film_accumulate (mZ.data(), B, n, film ? film->weight_data() : nullptr, film ? film->bias_data() : nullptr,
                                           film && film->has_shift(), condition.data(), condition.rows(), headAccumulator);
            return a;
        }
        // The result goes into the top half of z. With B = 1, a column (0.5, 0) gives tanh(0.5) ·
        // sigmoid(0) = 0.462 · 0.5 = 0.231 in its top row.
        if (mFusedGate)
            kernels::gate_tanh_sigmoid (mZ.data(), B, n);
        else if (mGatingMode == GatingMode::GATED)
        {
            mGateA.leftCols (n) = mZ.block (0, 0, B, n);
            mGateB.leftCols (n) = mZ.block (B, 0, B, n);
            mSecondary->applyColumns (mGateB.data(), B, n);
            mActivation->applyColumns (mGateA.data(), B, n);
            // Only the top B rows are written. The lower half keeps the raw gate input and must
            // not be read as a result.
            mZ.block (0, 0, B, n) = mGateA.leftCols (n).cwiseProduct (mGateB.leftCols (n));
        }
        else
        {
            // z keeps the raw top half until the blend: alpha·act + (1 − alpha)·raw.
            mGateA.leftCols (n) = mZ.block (0, 0, B, n);
            mGateB.leftCols (n) = mZ.block (B, 0, B, n);
            mSecondary->applyColumns (mGateB.data(), B, n);
            mActivation->applyColumns (mGateA.data(), B, n);
            // With alpha = 0.25 and a raw value of 2 under tanh, the result is 0.25 · 0.964 + 0.75
            // · 2 = 1.741. Reading and writing the same block of z works here because each
            // coefficient depends only on its own old value.
            mZ.block (0, 0, B, n) = mGateB.leftCols (n).cwiseProduct (mGateA.leftCols (n))
                                    + (1.0f - mGateB.leftCols (n).array()).matrix().cwiseProduct (mZ.block (0, 0, B, n));
        }
        // This FiLM is B rows wide, so with a stride of 2·B it modulates just the gated or blended
        // results.
        if (mActivationPostFilm)
            mActivationPostFilm->apply_inplace (mZ.data(), rowsZ, condition, n);
    }

    // Head 1×1 (the residual 1×1 is the caller's, in Process; both read `a`).
    if (mHead1x1)
    {
        // Reads `a` with stride lda, so for a gated layer it takes the top B rows of each column
        // and skips the rest.
        mHead1x1->process_ (a, lda, n);
        Eigen::MatrixXf& h = mHead1x1->GetOutput();
        if (mHead1x1PostFilm)
            mHead1x1PostFilm->apply_inplace (h.data(), h.rows(), condition, n);
        mHeadOutput.leftCols (n) = h.leftCols (n);
    }
    else if (mGatingMode != GatingMode::NONE)
        copyColumns (a, lda, mHeadOutput.data(), mHeadOutput.rows(), mBottleneck, n);

    return a;
}

// Leaves x unchanged and puts the result in mOutput. The head contribution reaches the accumulator
// only if run_ fused it; otherwise LayerArray adds it afterwards.
void Layer::Process (const float* x, long ldx, const Eigen::MatrixXf& condition, int n, float* headAccumulator)
{
    long lda = 0;
    const float* a = run_ (x, ldx, condition, n, lda, headAccumulator);
    // Residual: output = x + (modulated) layer 1×1 of a, or a copy of x without one.
    copyColumns (x, ldx, mOutput.data(), mChannels, mChannels, n);
    if (mLayer1x1)
    {
        mLayer1x1->process_ (a, lda, n);
        // Modulates the 1×1 result before it is added, so the residual x passes through unscaled.
        if (mLayer1x1PostFilm)
            mLayer1x1PostFilm->apply_inplace (mLayer1x1->GetOutput().data(), mChannels, condition, n);
        mOutput.leftCols (n) += mLayer1x1->GetOutput().leftCols (n);
    }
}

// Turns x into x plus the layer 1×1 of the activation, without going through mOutput. Callers ask
// CanProcessInPlace first: the 1×1 is used without a null test, and its post-FiLM has no place on
// this path.
void Layer::ProcessInPlace (float* x, long ldx, const Eigen::MatrixXf& condition, int n, float* headAccumulator)
{
    // The fused pass takes no stride for the stream, so it needs columns packed at exactly
    // mChannels. It also has no variant without a head sum, hence the test of the accumulator.
    if (mFusedKernel && headAccumulator != nullptr && ldx == mChannels)
    {
        // The history holds its own copy of x, so the kernel may update the stream in place.
        kernels::fused_tanh_layer (fusedPass (mConv.WriteHistory (x, ldx, n), x, condition, headAccumulator), n);
        // Advancing comes last, because the kernel still reads taps relative to the current
        // position. Without it the next block would land on the same columns and the dilated taps
        // would lose these n frames.
        mConv.AdvanceHistory (n);
        return;
    }
    long lda = 0;
    const float* a = run_ (x, ldx, condition, n, lda, headAccumulator);
    // Every read of x (into the convolution's history, the FiLM scratch) is done; the residual
    // 1×1 and its bias now accumulate straight into the stream.
    mLayer1x1->accumulate_ (a, lda, x, ldx, n, true);
}

// Collects the pointers the kernels read; nothing is computed here. It requires a layer 1×1 and a
// one-column mixin, which mFusedKernel guarantees.
kernels::FusedTanhWeights Layer::fusedWeights (const Eigen::MatrixXf& condition) const
{
    return { mChannels,
             static_cast<int> (mConv.get_kernel_size()),
             mConv.packed_weights(),
             mConv.bias().data(),
             mInputMixin.weight().data(),
             condition.data(),
             condition.rows(),
             mLayer1x1->weight().data(),
             mLayer1x1->bias().data() };
}

kernels::FusedTanhLayer Layer::fusedPass (const float* history, float* stream, const Eigen::MatrixXf& condition, float* headAccumulator) const
{
    // The history is stored frame by frame, so one step back in dilation is dilation · mChannels
    // floats: 32 for a dilation of 4 with 8 channels.
    return { fusedWeights (condition), history, static_cast<long> (mConv.get_dilation()) * mChannels, stream, headAccumulator };
}

// Takes no input argument: the n input columns must already have been written into this layer's
// InputArea. The output goes to a separate place, normally the next layer's InputArea, so the
// residual is read from the history instead of from `out`.
void Layer::ProcessFusedInto (float* out, const Eigen::MatrixXf& condition, int n, float* headAccumulator)
{
    kernels::FusedTanhLayer fused = fusedPass (mConv.HistoryTapStart(), out, condition, headAccumulator);
    // The block's input is the newest tap: the history columns just written.
    fused.residual = fused.x + (fused.K - 1) * fused.xTapStep;
    kernels::fused_tanh_layer (fused, n);
    mConv.AdvanceHistory (n);
}

// The same pass on channel rows. Neighbouring frames of a channel are adjacent here, so a tap step
// is the dilation itself, without the factor mChannels. With a kernel size of 3 and a dilation of
// 4, the newest tap, which is also the residual, starts 8 floats after the oldest.
void Layer::ProcessFusedRowsInto (float* out, long outRowStride, const Eigen::MatrixXf& condition, int n, float* head, long headRowStride)
{
    const long rowStride = mConv.HistoryRowStride();
    const long tapStep = mConv.get_dilation();
    const float* history = mConv.HistoryTapStart();
    const kernels::FusedTanhLayerRows fused { fusedWeights (condition),
                                              history,
                                              rowStride,
                                              tapStep,
                                              history + (mConv.get_kernel_size() - 1) * tapStep,
                                              rowStride,
                                              out,
                                              outRowStride,
                                              head,
                                              headRowStride };
    kernels::fused_tanh_layer_rows (fused, n);
    mConv.AdvanceHistory (n);
}

namespace
{
// Frame-major (rows × n, leading dimension rows) to channel rows (row r at rowsOut + r · stride)
// and back.
void toRows (const float* frames, int rows, int n, float* rowsOut, long stride)
{
    // With 2 rows and a stride of 8, frame 3 of channel 1 moves from frames[7] to rowsOut[11]. The
    // stride may exceed n, and the gap after each row is not written.
    for (int r = 0; r < rows; ++r)
        for (int t = 0; t < n; ++t)
            rowsOut[r * stride + t] = frames[t * rows + r];
}

void fromRows (const float* rowsIn, long stride, int rows, int n, float* frames)
{
    for (int t = 0; t < n; ++t)
        for (int r = 0; r < rows; ++r)
            frames[t * rows + r] = rowsIn[r * stride + t];
}
} // namespace

// ----- LayerArray ------------------------------------------------------------------------------
LayerArray::LayerArray (const LayerArrayParams& p)
    : mRechannel (p.input_size, p.channels, false, 1),
      mHeadIn (p.head1x1.active ? p.head1x1.out_channels : p.bottleneck),
      mChannels (p.channels),
      mDilations (p.dilations),
      mKernelSizes (p.kernel_sizes),
      mHeadKernelSize (p.head_kernel_size)
{
    // The number of dilations sets the number of layers. The kernel sizes, activations, gating
    // modes and secondary activations are read at the same index, so those lists must be at least
    // as long.
    for (size_t i = 0; i < p.dilations.size(); ++i)
    {
        LayerParams lp { p.condition_size, p.channels, p.bottleneck, p.kernel_sizes[i], p.dilations[i], p.activation_configs[i],
                         p.gating_modes[i], p.groups_input, p.groups_input_mixin, p.layer1x1, p.head1x1,
                         p.secondary_activation_configs[i], p.conv_pre_film, p.conv_post_film, p.input_mixin_pre_film,
                         p.input_mixin_post_film, p.activation_pre_film, p.activation_post_film, p.layer1x1_post_film,
                         p.head1x1_post_film };
        mLayers.emplace_back (lp);
    }
    mHeadRechannel.set_size_ (mHeadIn, p.head_size, p.head_kernel_size, p.head_bias, 1, 1);
    // In the fused chain each layer writes straight into the next one's history, so a single layer
    // that cannot run fused rules it out for the whole array. The test for empty matters because
    // all_of is true on an empty range, and the chain uses front().
    mChainFused = ! mLayers.empty() && kernels::fused_tanh_layer_takes_residual()
                  && std::all_of (mLayers.begin(), mLayers.end(), [] (const Layer& l) { return l.RunsFused(); });
    // The row route is a refinement of the fused chain: it also needs a kernel for this width, and
    // each layer's history must be switched to channel rows to match.
    mChainRows = mChainFused && kernels::has_fused_tanh_layer_rows (mChannels);
    if (mChainRows)
        for (auto& layer : mLayers)
            layer.SetChannelMajorHistory();
}

void LayerArray::SetMaxBufferSize (int n)
{
    mRechannel.SetMaxBufferSize (n);
    mHeadRechannel.SetMaxBufferSize (n);
    for (auto& layer : mLayers)
        layer.SetMaxBufferSize (n);
    mLayerOutputs.setZero (mChannels, n);
    mHeadAccumulator.setZero (mHeadIn, n);
    if (mChainRows)
    {
        mRechannelOut.setZero (mChannels, n);
        // Rows and columns look exchanged on purpose. Eigen stores by column, so one column per
        // channel gives each channel a contiguous run of frames, rows_stride(n) floats from the
        // next.
        mHeadRows.setZero (kernels::rows_stride (n), mHeadIn);
        mOutputRows.setZero (kernels::rows_stride (n), mChannels);
    }
}

long LayerArray::get_num_weights() const
{
    long count = mRechannel.get_num_weights() + mHeadRechannel.get_num_weights();
    for (const auto& layer : mLayers)
        count += layer.get_num_weights();
    return count;
}

// The stored order is rechannel, layers from first to last, then head rechannel, although the
// constructor sets up the head's shape after the layers in one step.
void LayerArray::set_weights_ (WeightIterator& weights)
{
    mRechannel.set_weights_ (weights);
    for (auto& layer : mLayers)
        layer.set_weights_ (weights);
    mHeadRechannel.set_weights_ (weights);
}

// Counts the past frames needed, leaving out the current one, so that the values of several arrays
// can simply be added. Dilations 1, 2, 4 with kernel size 3 give 2 + 4 + 8 = 14, and a head kernel
// of 1 adds nothing.
int LayerArray::get_receptive_field() const
{
    int rf = 0;
    for (size_t i = 0; i < mDilations.size(); ++i)
        rf += mDilations[i] * (mKernelSizes[i] - 1);
    return rf - 1 + mHeadKernelSize;
}

// The caller must have filled the head accumulator first, with zeros or with the previous array's
// head outputs, as the layers only add to it. Afterwards the head rechannel holds the head outputs
// and mLayerOutputs the stream for the next array, unless that was marked as unread.
void LayerArray::ProcessInner (const float* x, long ldx, const Eigen::MatrixXf& condition, int n)
{
    // The rechannel's output matrix is the residual stream: layers with a plain residual 1×1
    // update it in place; the others write their output, which is copied back.
    if (mChainRows)
    {
        mRechannel.process_into (x, ldx, mRechannelOut.data(), mChannels, n);
        kernels::frames_to_rows8 (mRechannelOut.data(), n, mLayers.front().InputArea (n), mLayers.front().InputRowStride());
        // The stride comes from the allocated matrix and not from n, so it stays the same when a
        // block is shorter than the maximum.
        const long headStride = mHeadRows.rows();
        if (mHeadIn == 8)
            kernels::frames_to_rows8 (mHeadAccumulator.data(), n, mHeadRows.data(), headStride);
        else
            toRows (mHeadAccumulator.data(), mHeadIn, n, mHeadRows.data(), headStride);
        // The layers must run in order: each fills the input area of its successor, and the last
        // one writes to mOutputRows because it has no successor.
        for (size_t i = 0; i < mLayers.size(); ++i)
        {
            const bool last = i + 1 == mLayers.size();
            float* out = last ? mOutputRows.data() : mLayers[i + 1].InputArea (n);
            const long outStride = last ? mOutputRows.rows() : mLayers[i + 1].InputRowStride();
            mLayers[i].ProcessFusedRowsInto (out, outStride, condition, n, mHeadRows.data(), headStride);
        }
        // Converting back to frames is worth doing only if another array follows; the last array
        // of the network skips it.
        if (mLayerOutputsRead)
            fromRows (mOutputRows.data(), mOutputRows.rows(), mChannels, n, mLayerOutputs.data());
        const auto& head = mHeadRechannel;
        // A head with kernel size 1 and one output is a plain weighted sum of rows for each frame.
        // It needs no past frames, so it can work on the rows directly and spare the conversion
        // back. In this case the finished sum stays in mHeadRows and mHeadAccumulator is not
        // updated.
        if (head.get_kernel_size() == 1 && head.get_out_channels() == 1 && head.get_in_channels() >= 8 && ! head.is_depthwise())
            kernels::row_product_rows (mHeadIn, head.packed_weights(), mHeadRows.data(), headStride, mHeadRechannel.GetOutput().data(), n,
                                       head.bias().size() > 0 ? head.bias().data() : nullptr);
        else
        {
            fromRows (mHeadRows.data(), headStride, mHeadIn, n, mHeadAccumulator.data());
            mHeadRechannel.Process (mHeadAccumulator, n);
        }
        return;
    }
    if (mChainFused)
    {
        // The rechannel writes into the first layer's history and each layer its output straight
        // into the next layer's (the last into the array's outputs): no copies between them.
        mRechannel.process_into (x, ldx, mLayers.front().InputArea (n), mChannels, n);
        for (size_t i = 0; i < mLayers.size(); ++i)
        {
            float* out = i + 1 < mLayers.size() ? mLayers[i + 1].InputArea (n) : mLayerOutputs.data();
            mLayers[i].ProcessFusedInto (out, condition, n, mHeadAccumulator.data());
        }
        // The layers have accumulated directly into mHeadAccumulator, in the frame layout the head
        // convolution expects, so no conversion is needed.
        mHeadRechannel.Process (mHeadAccumulator, n);
        return;
    }
    mRechannel.process_ (x, ldx, n);
    Eigen::MatrixXf& stream = mRechannel.GetOutput();
    for (auto& layer : mLayers)
    {
        if (layer.CanProcessInPlace())
            layer.ProcessInPlace (stream.data(), mChannels, condition, n, mHeadAccumulator.data());
        else
        {
            layer.Process (stream.data(), mChannels, condition, n, mHeadAccumulator.data());
            // Layers that do not work in place leave the stream as it was, so their output has to
            // be copied back before the next layer reads it.
            stream.leftCols (n) = layer.GetOutput().leftCols (n);
        }
        // A layer that fuses its head sum has already added its contribution inside run_ or the
        // fused kernel; adding it here too would count it twice.
        if (! layer.FusesHeadSum())
            mHeadAccumulator.leftCols (n) += Eigen::Map<const Eigen::MatrixXf> (layer.HeadContribution(), layer.HeadRows(), n);
    }
    mLayerOutputs.leftCols (n) = stream.leftCols (n);
    mHeadRechannel.Process (mHeadAccumulator, n);
}

// ----- Head ------------------------------------------------------------------------------------
Head::Head (const HeadParams& p) : mInChannels (p.in_channels), mOutChannels (p.out_channels)
{
    // Stage widths are derived from the position in kernel_sizes, so at least one entry is needed.
    if (p.kernel_sizes.empty())
        throw std::runtime_error ("WaveNet Head: kernel_sizes must be non-empty");
    const size_t count = p.kernel_sizes.size();
    for (size_t i = 0; i < count; ++i)
    {
        if (p.kernel_sizes[i] < 1)
            throw std::runtime_error ("WaveNet Head: kernel_sizes entries must be >= 1");
        auto activation = activations::Activation::get_activation (p.activation_config);
        if (! activation)
            throw std::runtime_error ("WaveNet Head: unsupported activation for post-stack head");
        if (p.channels < 1 || p.out_channels < 1 || p.in_channels < 1)
            throw std::runtime_error ("WaveNet Head: channel counts must be >= 1");
        mActivations.push_back (std::move (activation));
        Conv1D conv;
        // The first stage takes in_channels, the last gives out_channels, and those between are
        // `channels` wide. With in 1, channels 8, out 1 and three kernel sizes this builds 1→8,
        // 8→8 and 8→1; with a single size it is 1→1 and `channels` has no effect on the shape.
        conv.set_size_ (i == 0 ? p.in_channels : p.channels, i + 1 == count ? p.out_channels : p.channels, p.kernel_sizes[i], true, 1, 1);
        mStages.push_back (std::move (conv));
    }
}

void Head::SetMaxBufferSize (int n)
{
    for (auto& stage : mStages)
        stage.SetMaxBufferSize (n);
}

long Head::get_num_weights() const
{
    long count = 0;
    for (const auto& stage : mStages)
        count += stage.get_num_weights();
    return count;
}

void Head::set_weights_ (WeightIterator& weights)
{
    for (auto& stage : mStages)
        stage.set_weights_ (weights);
}

// Each activation comes before its convolution and nothing follows the last one, so the output is
// not limited by the activation. It works in place and overwrites x, so the caller must pass a
// matrix it can lose. The returned reference is the last stage's own output and changes with the
// next call.
const Eigen::MatrixXf& Head::process (Eigen::MatrixXf& x, int n)
{
    Eigen::MatrixXf* input = &x;
    for (size_t i = 0; i < mStages.size(); ++i)
    {
        mActivations[i]->applyColumns (input->data(), input->rows(), n);
        mStages[i].Process (*input, n);
        input = &mStages[i].GetOutput();
    }
    return *input;
}

// Unlike the arrays' figure, this one includes the current frame: two stages of kernel size 3 give
// 1 + 2 + 2 = 5. The constructor of WaveNet subtracts 1 for that reason.
int Head::receptive_field() const
{
    int rf = 1;
    for (const auto& stage : mStages)
        rf += static_cast<int> (stage.get_kernel_size()) - 1;
    return rf;
}
} // namespace detail

// ----- WaveNet ---------------------------------------------------------------------------------
namespace
{
// Runs while the DSP base is being initialised, before the constructor body. The test for an empty
// list must be here, since back() on an empty vector is undefined. A missing head configuration
// falls through to the array's width and is rejected in the body.
int checkedOutChannels (const std::vector<LayerArrayParams>& arrays, bool with_head, const std::optional<HeadParams>& head)
{
    if (arrays.empty())
        throw std::runtime_error ("WaveNet requires at least one layer array");
    return with_head && head ? head->out_channels : arrays.back().head_size;
}

std::string layerArrayPrefix (size_t i) { return "Layer array " + std::to_string (i) + ": "; }

// The row count of a layer's head contribution, and so of the accumulator.
int headIn (const LayerArrayParams& p) { return p.head1x1.active ? p.head1x1.out_channels : p.bottleneck; }

// The weights the layers will take, from the parameters alone (the same counts the convolutions
// report once built), so a file is checked before anything is sized from it: a short file cannot
// make the network allocate for weights it does not hold.
long long expectedWeightCount (const std::vector<LayerArrayParams>& arrays, const std::optional<HeadParams>& head, bool withHead)
{
    // An 8→16 convolution with kernel size 3, one group and a bias counts 3 · 16 · 8 + 16 = 400.
    // The arguments are widened to long long before multiplying, so large int parameters do not
    // overflow as int products.
    auto conv = [] (long long in, long long out, long long k, long long groups, bool bias) { return k * out * (in / groups) + (bias ? out : 0); };
    long long total = 1;   // the head scale
    for (const auto& p : arrays)
    {
        // For example, one ungated array with input, condition and head size 1, C = B = 2, a
        // single layer of kernel size 3, a layer 1×1 and an unbiased head of kernel size 1 gives 2
        // + 14 + 2 + 6 + 2 = 26, and 27 with the head scale.
        const long long C = p.channels, B = p.bottleneck, Kc = p.condition_size, O = p.head1x1.out_channels;
        total += conv (p.input_size, C, 1, 1, false);
        for (size_t i = 0; i < p.dilations.size(); ++i)
        {
            const long long g = p.gating_modes[i] == GatingMode::NONE ? 1 : 2;
            total += conv (C, B * g, p.kernel_sizes[i], p.groups_input, true);
            total += conv (Kc, B * g, 1, p.groups_input_mixin, false);
            if (p.layer1x1.active)
                total += conv (B, C, 1, p.layer1x1.groups, true);
            if (p.head1x1.active)
                total += conv (B, O, 1, p.head1x1.groups, true);
            // Mirrors the FiLM widths in the Layer constructor. A width of 0 stands for a 1×1 that
            // does not exist, and the loop below then skips its FiLM just as makeFilm returns
            // null.
            const std::pair<const FiLMParams*, long long> films[] = {
                { &p.conv_pre_film, C },          { &p.conv_post_film, B * g },       { &p.input_mixin_pre_film, Kc },
                { &p.input_mixin_post_film, B * g }, { &p.activation_pre_film, B * g }, { &p.activation_post_film, B },
                { &p.layer1x1_post_film, p.layer1x1.active ? C : 0 }, { &p.head1x1_post_film, p.head1x1.active ? O : 0 },
            };
            for (const auto& [film, dim] : films)
                if (film->active && dim > 0)
                    total += conv (Kc, dim * (film->shift ? 2 : 1), 1, film->groups, true);
        }
        total += conv (headIn (p), p.head_size, p.head_kernel_size, 1, p.head_bias);
    }
    if (withHead && head)
        for (size_t i = 0; i < head->kernel_sizes.size(); ++i)
        {
            const long long in = i == 0 ? head->in_channels : head->channels;
            const long long out = i + 1 == head->kernel_sizes.size() ? head->out_channels : head->channels;
            total += conv (in, out, head->kernel_sizes[i], 1, true);
        }
    return total;
}
} // namespace

// All shape and count checks run before the first array is built. The head_scale argument is only
// a starting value: set_weights_ replaces it with the last number in the weight list.
WaveNet::WaveNet (int in_channels, const std::vector<LayerArrayParams>& params, float head_scale, bool with_head,
                  std::optional<HeadParams> head_params, std::vector<float> weights, std::unique_ptr<DSP> condition_dsp,
                  double expected_sample_rate)
    : DSP (in_channels, checkedOutChannels (params, with_head, head_params), expected_sample_rate),
      mConditionDsp (std::move (condition_dsp)),
      mHeadScale (head_scale),
      mInChannelsWaveNet (in_channels)
{
    if (mConditionDsp && mConditionDsp->GetInChannels() != in_channels)
        throw std::runtime_error ("input channels of WaveNet (" + std::to_string (in_channels) + ") don't match input channels of condition DSP ("
                                  + std::to_string (mConditionDsp->GetInChannels()) + ")!\n");
    if (with_head)
    {
        if (! head_params)
            throw std::runtime_error ("WaveNet: with_head is true but head configuration is missing");
        if (head_params->in_channels != params.back().head_size)
            throw std::runtime_error ("WaveNet head in_channels (" + std::to_string (head_params->in_channels)
                                      + ") must match last layer array head_size (" + std::to_string (params.back().head_size) + ")");
    }
    else if (head_params)
        throw std::runtime_error ("WaveNet: head configuration provided but with_head is false");

    // Each array must take the conditioning signal at the width it really has: the condition DSP's
    // outputs if there is one, otherwise the network's own input.
    const int conditionChannels = mConditionDsp ? mConditionDsp->GetOutChannels() : in_channels;
    for (size_t i = 0; i < params.size(); ++i)
    {
        const auto& p = params[i];
        if (mConditionDsp && p.condition_size != conditionChannels)
            throw std::runtime_error ("condition_size of layer " + std::to_string (i) + " (" + std::to_string (p.condition_size)
                                      + ") doesn't match output channels of condition DSP (" + std::to_string (conditionChannels) + ")!\n");
        // Shapes the layer arrays must chain through; a mismatch would read past a matrix.
        if (! mConditionDsp && p.condition_size != in_channels)
            throw std::runtime_error (layerArrayPrefix (i) + "condition_size (" + std::to_string (p.condition_size)
                                      + ") must equal the network's in_channels (" + std::to_string (in_channels) + ")");
        if (i == 0 && p.input_size != in_channels)
            throw std::runtime_error (layerArrayPrefix (i) + "input_size (" + std::to_string (p.input_size) + ") must equal in_channels ("
                                      + std::to_string (in_channels) + ")");
        // Two streams connect the arrays. The previous layer outputs feed input_size, and the
        // previous head outputs are copied into this accumulator, so they must match its width. If
        // array 0 has 16 channels and head size 8, array 1 needs input_size 16, channels 8 and a
        // head input width of 8.
        if (i >= 1)
        {
            const auto& prev = params[i - 1];
            if (p.channels != prev.head_size)
                throw std::runtime_error ("channels of layer " + std::to_string (i) + " (" + std::to_string (p.channels)
                                          + ") doesn't match head_size of preceding layer (" + std::to_string (prev.head_size) + ")!\n");
            if (p.input_size != prev.channels)
                throw std::runtime_error (layerArrayPrefix (i) + "input_size (" + std::to_string (p.input_size)
                                          + ") must equal the channels of the preceding layer array (" + std::to_string (prev.channels) + ")");
            if (headIn (p) != prev.head_size)
                throw std::runtime_error (layerArrayPrefix (i) + "head input width (" + std::to_string (headIn (p))
                                          + ") must equal the head_size of the preceding layer array (" + std::to_string (prev.head_size) + ")");
        }
    }

    const long long expected = expectedWeightCount (params, head_params, with_head);
    const long long provided = static_cast<long long> (weights.size());
    if (provided < expected)
        throw std::runtime_error ("Weight mismatch: provided " + std::to_string (provided) + " weights, but the model expects more.");
    if (provided > expected)
        throw std::runtime_error ("Weight mismatch: assigned " + std::to_string (expected) + " weights, but " + std::to_string (provided)
                                  + " were provided.");

    if (with_head)
        mHead = std::make_unique<detail::Head> (*head_params);
    for (const auto& p : params)
        mLayerArrays.emplace_back (p);
    // processChunk reads layer outputs only from an array that has a successor, so the last one
    // may leave its own unconverted.
    if (! mLayerArrays.empty())
        mLayerArrays.back().SetLayerOutputsUnread();
    // Checks the length again, this time against the counts of the layers actually built, so a
    // disagreement between the two ways of counting ends in an exception before any weight is
    // read.
    set_weights_ (weights);

    // Starts at 1 for the current frame, or at what the condition DSP needs, and adds the past
    // frames of each stage in series. One array of 14 and a head of 3 give 1 + 14 + 2 = 17.
    long prewarm = mConditionDsp ? mConditionDsp->GetPrewarmSamples() : 1;
    for (const auto& array : mLayerArrays)
        prewarm += array.get_receptive_field();
    if (mHead)
        prewarm += mHead->receptive_field() - 1;
    // The cap of 2^30 keeps the sum within int whatever dilations the model asks for.
    mPrewarmSamples = static_cast<int> (std::min<long> (prewarm, 1L << 30));
}

long WaveNet::get_num_weights() const
{
    long count = 1;   // the head scale
    for (const auto& array : mLayerArrays)
        count += array.get_num_weights();
    if (mHead)
        count += mHead->get_num_weights();
    return count;
}

void WaveNet::set_weights_ (const std::vector<float>& weights)
{
    // The whole count is known before anything is read, so a short file never reads past its end.
    const long expected = get_num_weights();
    const long provided = static_cast<long> (weights.size());
    if (provided < expected)
        throw std::runtime_error ("Weight mismatch: provided " + std::to_string (provided) + " weights, but the model expects more.");
    if (provided > expected)
        throw std::runtime_error ("Weight mismatch: assigned " + std::to_string (expected) + " weights, but " + std::to_string (provided)
                                  + " were provided.");
    // The iterator is passed by reference and moves on through each part: arrays in order, then
    // the head, then one value for the scale. That last read must stay last, as it takes whatever
    // the iterator points at.
    WeightIterator it = weights.begin();
    for (auto& array : mLayerArrays)
        array.set_weights_ (it);
    if (mHead)
        mHead->set_weights_ (it);
    mHeadScale = *(it++);
}

// The condition DSP is a model of its own, so the setting has to be passed on for both to behave
// alike on a reset.
void WaveNet::SetPrewarmOnReset (bool prewarm)
{
    DSP::SetPrewarmOnReset (prewarm);
    if (mConditionDsp)
        mConditionDsp->SetPrewarmOnReset (prewarm);
}

void WaveNet::SetMaxBufferSize (int F)
{
    DSP::SetMaxBufferSize (F);
    // The matrices cannot have a negative width, so they are sized to 0 instead; process checks
    // for a non-positive maximum before it uses them.
    F = std::max (F, 0);
    mConditionInput.setZero (mInChannelsWaveNet, F);
    if (mConditionDsp)
    {
        mConditionDsp->SetMaxBufferSize (F);
        const int outs = mConditionDsp->GetOutChannels();
        mCondition.setZero (outs, F);
        mConditionInputBuffers.assign (static_cast<size_t> (mInChannelsWaveNet), std::vector<float> (static_cast<size_t> (F), 0.0f));
        mConditionOutputBuffers.assign (static_cast<size_t> (outs), std::vector<float> (static_cast<size_t> (F), 0.0f));
        // The pointers are gathered again after every resize, because assigning new vectors can
        // move the buffers and leave the old pointers dangling.
        mConditionInputPointers.clear();
        mConditionOutputPointers.clear();
        for (auto& b : mConditionInputBuffers)
            mConditionInputPointers.push_back (b.data());
        for (auto& b : mConditionOutputBuffers)
            mConditionOutputPointers.push_back (b.data());
    }
    else
        mCondition.resize (0, 0);
    for (auto& array : mLayerArrays)
        array.SetMaxBufferSize (F);
    if (mHead)
    {
        mHead->SetMaxBufferSize (F);
        mHeadInput.setZero (mHead->in_channels(), F);
    }
}

void WaveNet::_set_condition_array (float** input, int offset, int n)
{
    for (int c = 0; c < mInChannelsWaveNet; ++c)
        for (int t = 0; t < n; ++t)
            mConditionInput (c, t) = input[c][offset + t];
}

// The condition DSP works on one buffer per channel while the matrices interleave channels by
// frame, so the signal is rearranged on the way in and out. It must run once for each chunk, ahead
// of the arrays, so that its state advances by the same n frames as theirs.
void WaveNet::_process_condition (int n)
{
    if (! mConditionDsp)
        return;   // the condition input itself is the conditioning signal
    for (int c = 0; c < mInChannelsWaveNet; ++c)
    {
        float* dst = mConditionInputBuffers[static_cast<size_t> (c)].data();
        for (int t = 0; t < n; ++t)
            dst[t] = mConditionInput (c, t);
    }
    mConditionDsp->process (mConditionInputPointers.data(), mConditionOutputPointers.data(), n);
    for (int c = 0; c < mCondition.rows(); ++c)
        for (int t = 0; t < n; ++t)
            mCondition (c, t) = mConditionOutputBuffers[static_cast<size_t> (c)][static_cast<size_t> (t)];
}

// With a maximum of 64, a call for 150 frames runs chunks of 64, 64 and 22. The layers keep their
// histories between chunks, so the pieces join up. A count of zero or less runs none.
void WaveNet::process (float** input, float** output, int num_frames)
{
    const int F = mMaxBufferSize;
    if (F <= 0)
    {
        // Never sized: nothing to run with; silence rather than a write past empty matrices.
        for (int c = 0; c < mOutChannels; ++c)
            std::fill (output[c], output[c] + std::max (num_frames, 0), 0.0f);
        return;
    }
    // Blocks longer than the promised maximum are run in pieces rather than overrunning.
    for (int offset = 0; offset < num_frames; offset += F)
        processChunk (input, output, offset, std::min (F, num_frames - offset));
}

void WaveNet::processChunk (float** input, float** output, int offset, int n)
{
    // The chunk's input is copied before any output is written, so input and output may be the
    // same buffers.
    _set_condition_array (input, offset, n);
    _process_condition (n);
    const Eigen::MatrixXf& condition = mConditionDsp ? mCondition : mConditionInput;

    for (size_t i = 0; i < mLayerArrays.size(); ++i)
    {
        auto& array = mLayerArrays[i];
        Eigen::MatrixXf& acc = array.HeadAccumulator();
        if (i == 0)
        {
            // The layers only add to the accumulator, so without this the sum of the previous
            // chunk would leak into this one.
            acc.leftCols (n).setZero();
            array.ProcessInner (mConditionInput.data(), mConditionInput.rows(), condition, n);
        }
        else
        {
            const auto& prev = mLayerArrays[i - 1];
            // Later arrays continue from the previous head outputs instead of zero, which is how
            // earlier arrays contribute to the final output.
            acc.leftCols (n) = prev.GetHeadOutputs().leftCols (n);
            array.ProcessInner (prev.GetLayerOutputs().data(), prev.GetLayerOutputs().rows(), condition, n);
        }
    }
    const Eigen::MatrixXf& last = mLayerArrays.back().GetHeadOutputs();
    if (mHead)
    {
        // The scale is applied before the head and not to its result. The head starts with an
        // activation, so for a nonlinear one moving the scale would change the output. The scaled
        // copy also gives the head a matrix it may overwrite.
        mHeadInput.leftCols (n) = mHeadScale * last.topRows (mHead->in_channels()).leftCols (n);
        const Eigen::MatrixXf& out = mHead->process (mHeadInput, n);
        for (int c = 0; c < mOutChannels; ++c)
            for (int t = 0; t < n; ++t)
                output[c][offset + t] = out (c, t);
    }
    else
        for (int c = 0; c < mOutChannels; ++c)
            for (int t = 0; t < n; ++t)
                output[c][offset + t] = mHeadScale * last (c, t);
}
} // namespace nam::wavenet
