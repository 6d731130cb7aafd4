/*
 * Runs a WaveNet whose layer widths can change while audio plays, by cutting narrower networks out
 * of one full set of stored weights. A size in [0, 1] becomes a channel count per layer array, and
 * the network for those counts is built outside process. It reaches process through the atomic
 * mPending, and the network it displaces returns on the atomic list mRetired, to be freed by a
 * later call outside process. The two channel records, mInstalledChannels and mPreviousChannels,
 * are not atomic and process never touches them. The last part turns the JSON configuration into
 * the constructor's arguments.
 */
#include "nam/SlimmableWavenet.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "nam/GetDsp.h"
#include "nam/JsonRead.h"

namespace nam::slimmable_wavenet
{
using json = nlohmann::json;
using wavenet::GatingMode;
using wavenet::LayerArrayParams;

namespace
{
// Copies a stored tensor of rows × cols × taps (for each row, for each column, all taps) keeping
// the leading keepRows rows and keepCols columns, then `biasCount` bias values keeping the first
// keepRows of them.
void sliceTensor (std::vector<float>::const_iterator& in, std::vector<float>& out, long rows, long cols, long taps, long keepRows,
                  long keepCols, bool bias)
{
    // All stored values are read, kept or not, so that `in` ends at the start of the next tensor.
    // With 4 rows, 4 columns and 3 taps cut to 2 × 2, 48 values are read and 12 kept; the bias
    // then reads 4 and keeps 2.
    for (long r = 0; r < rows; ++r)
        for (long c = 0; c < cols; ++c)
            for (long k = 0; k < taps; ++k)
            {
                const float v = *(in++);
                if (r < keepRows && c < keepCols)
                    out.push_back (v);
            }
    if (bias)
        for (long r = 0; r < rows; ++r)
        {
            const float v = *(in++);
            if (r < keepRows)
                out.push_back (v);
        }
}
} // namespace

// The base class is initialised before the members, so params.back() is read before params is
// moved from. An empty list in `allowed` marks an array whose width is fixed.
SlimmableWavenet::SlimmableWavenet (std::vector<LayerArrayParams> params, std::vector<std::vector<int>> allowed, int in_channels,
                                    float head_scale, bool with_head, json condition_dsp, std::vector<float> weights,
                                    double expected_sample_rate)
    : DSP (in_channels, params.empty() ? 1 : params.back().head_size, expected_sample_rate),
      mParams (std::move (params)),
      mAllowed (std::move (allowed)),
      mInChannelsSlim (in_channels),
      mHeadScale (head_scale),
      mWithHead (with_head),
      mConditionDsp (std::move (condition_dsp)),
      mWeights (std::move (weights))
{
    if (mAllowed.size() != mParams.size())
        throw std::runtime_error ("SlimmableWavenet: per_array_allowed_channels size must match number of layer arrays");
    bool any = false;
    for (size_t a = 0; a < mAllowed.size(); ++a)
    {
        const auto& list = mAllowed[a];
        if (list.empty())
            continue;
        any = true;
        // Strict order rules out duplicates too. Together with the two checks below it bounds the
        // entries to 1 up to the array's channel count, so a cut never asks for more channels than
        // are stored.
        for (size_t i = 1; i < list.size(); ++i)
            if (list[i] <= list[i - 1])
                throw std::runtime_error ("SlimmableWavenet: allowed_channels must be sorted ascending");
        // The last entry is what size 1.0 selects, so full size has to mean the uncut array.
        if (list.back() != mParams[a].channels)
            throw std::runtime_error ("SlimmableWavenet: last allowed_channels entry must equal the full channel count for that array");
        if (list.front() < 1)
            throw std::runtime_error ("SlimmableWavenet: allowed_channels entries must be >= 1");
    }
    if (! any)
        throw std::runtime_error ("SlimmableWavenet: at least one layer array must have allowed_channels");
    if (mWithHead)
        throw std::runtime_error ("SlimmableWavenet: post-stack head is not supported");
    std::vector<int> full;
    for (const auto& p : mParams)
        full.push_back (p.channels);
    // The network can be installed directly here, because process cannot run on an object still
    // under construction.
    _rebuild_model (full);
}

SlimmableWavenet::~SlimmableWavenet()
{
    delete mPending.exchange (nullptr, std::memory_order_acq_rel);
    collectRetired();
}

void SlimmableWavenet::collectRetired()
{
    // One exchange detaches the whole list, so process may push new records meanwhile. The acquire
    // pairs with the release in process and makes the record's model and next pointer visible
    // before they are used. This frees networks, so it must stay out of process.
    StagedSlimModel* r = mRetired.exchange (nullptr, std::memory_order_acquire);
    while (r != nullptr)
    {
        StagedSlimModel* next = r->next;
        delete r;
        r = next;
    }
}

std::vector<int> SlimmableWavenet::_get_channels_for_slimmable_size (double size) const
{
    std::vector<int> counts;
    for (size_t a = 0; a < mParams.size(); ++a)
    {
        const auto& list = mAllowed[a];
        if (list.empty())
        {
            counts.push_back (mParams[a].channels);
            continue;
        }
        const double n = static_cast<double> (list.size());
        // The list splits [0, 1] into equal steps. For {2, 4, 8}, size 0.5 gives floor(1.5) = 1,
        // so 4 channels; size 1.0 gives floor(3.0) = 3, which the min below brings back to index
        // 2, so 8 channels.
        const double scaled = std::floor (n * SlimmableModel::clampSize (size));
        const size_t index = std::min (list.size() - 1, static_cast<size_t> (std::max (0.0, scaled)));
        counts.push_back (list[index]);
    }
    return counts;
}

std::vector<double> SlimmableWavenet::GetSlimmableSizeBreakpoints() const
{
    std::vector<double> points;
    // A list of n entries changes width at i / n. Lists of 3 and 2 entries give 1/3, 1/2 and 2/3
    // after sorting; a point shared by several lists, such as 1/2 and 2/4, is reported once. Fixed
    // arrays add none.
    for (const auto& list : mAllowed)
        for (size_t i = 1; i < list.size(); ++i)
            points.push_back (static_cast<double> (i) / static_cast<double> (list.size()));
    std::sort (points.begin(), points.end());
    points.erase (std::unique (points.begin(), points.end()), points.end());
    return points;
}

std::unique_ptr<DSP> SlimmableWavenet::_create_wavenet_for_channels (const std::vector<int>& counts) const
{
    // Before a Reset with a positive buffer size there is no host rate to use, so the model's
    // expected rate stands in.
    const double rate = mLastMaxBufferSize > 0 ? mLastSampleRate : mExpectedSampleRate;
    // Built anew for each network, since the network takes ownership of it. The condition network
    // is never narrowed.
    auto condition = [&]() -> std::unique_ptr<DSP> { return mConditionDsp.is_null() ? nullptr : get_dsp (mConditionDsp); };
    bool full = true;
    for (size_t a = 0; a < mParams.size(); ++a)
        full = full && counts[a] == mParams[a].channels;
    // Full width uses the stored weights whole and skips the restrictions below. A model with a
    // head kernel of 3, say, therefore constructs and runs at full size, and throws only when a
    // narrower size is asked for.
    if (full)
        return std::make_unique<wavenet::WaveNet> (mInChannelsSlim, mParams, mHeadScale, false, std::nullopt, mWeights, condition(), rate);

    for (const auto& p : mParams)
    {
        if (p.head_kernel_size != 1)
            throw std::runtime_error ("SlimmableWavenet: head rechannel kernel_size must be 1 (slimming with head kernel_size > 1 is not implemented)");
        if (p.groups_input != 1)
            throw std::runtime_error ("SlimmableWavenet: groups_input > 1 not supported");
        if (p.groups_input_mixin != 1)
            throw std::runtime_error ("SlimmableWavenet: groups_input_mixin > 1 not supported");
        if (p.layer1x1.active && p.layer1x1.groups != 1)
            throw std::runtime_error ("SlimmableWavenet: layer1x1 groups > 1 not supported");
        if (p.head1x1.active && p.head1x1.groups != 1)
            throw std::runtime_error ("SlimmableWavenet: head1x1 groups > 1 not supported");
    }

    std::vector<LayerArrayParams> sliced;
    std::vector<float> w;
    w.reserve (mWeights.size());
    // This iterator walks the stored weights once, front to back. The order of the sliceTensor
    // calls below is the storage layout, so a call added, dropped or moved shifts everything read
    // after it.
    auto in = mWeights.cbegin();
    for (size_t a = 0; a < mParams.size(); ++a)
    {
        const auto& p = mParams[a];
        const long L = counts[a];
        const long B = p.bottleneck, C = p.condition_size, O = p.head1x1.out_channels;
        // The bottleneck shrinks in proportion to the width: with B = 4 of 8 channels, keeping 4
        // gives 2. Keeping 1 gives 4 / 8 = 0 in integer division, which is raised to 1. Without
        // layer1x1 the bottleneck equals the kept width.
        const long Bk = p.layer1x1.active ? std::max (1L, (B * L) / p.channels) : L;
        // Neighbouring arrays must agree on their shared sizes. With counts {4, 2}, the second
        // array takes 4 inputs and the first array's head puts out 2 channels; the outer input and
        // the final head size stay uncut.
        const long Ik = a == 0 ? p.input_size : counts[a - 1];
        const long Hk = a + 1 < mParams.size() ? counts[a + 1] : p.head_size;

        sliceTensor (in, w, p.channels, p.input_size, 1, L, Ik, false);
        for (size_t i = 0; i < p.dilations.size(); ++i)
        {
            // Any gating mode other than NONE doubles the rows of the dilated convolution and of
            // the input mixin.
            const long g = p.gating_modes[i] == GatingMode::NONE ? 1 : 2;
            sliceTensor (in, w, B * g, p.channels, p.kernel_sizes[i], Bk * g, L, true);
            sliceTensor (in, w, B * g, C, 1, Bk * g, C, false);
            if (p.layer1x1.active)
                sliceTensor (in, w, p.channels, B, 1, L, Bk, true);
            if (p.head1x1.active)
                sliceTensor (in, w, O, B, 1, O, Bk, true);
            auto film = [&] (const wavenet::FiLMParams& f, long fullDim, long keptDim, bool built) {
                // A FiLM that is inactive, or whose 1x1 layer is absent, has no stored values, so
                // nothing may be read for it.
                if (! f.active || ! built)
                    return;
                const long m = f.shift ? 2 : 1;
                sliceTensor (in, w, fullDim * m, C, 1, keptDim * m, C, true);
            };
            film (p.conv_pre_film, p.channels, L, true);
            film (p.conv_post_film, B * g, Bk * g, true);
            film (p.input_mixin_pre_film, C, C, true);
            film (p.input_mixin_post_film, B * g, Bk * g, true);
            film (p.activation_pre_film, B * g, Bk * g, true);
            film (p.activation_post_film, B, Bk, true);
            film (p.layer1x1_post_film, p.channels, L, p.layer1x1.active);
            film (p.head1x1_post_film, O, O, p.head1x1.active);
        }
        // The head reads the head1x1 output when there is one, and that size is never cut;
        // otherwise it reads the bottleneck, which is.
        const long headIn = p.head1x1.active ? O : B;
        const long headInKept = p.head1x1.active ? O : Bk;
        sliceTensor (in, w, p.head_size, headIn, 1, Hk, headInKept, p.head_bias);

        // The parameters must describe the cut tensors exactly, as the new network reads `w` by
        // them. Kernel sizes, dilations, gating and the condition size carry over unchanged.
        LayerArrayParams q = p;
        q.input_size = static_cast<int> (Ik);
        q.head_size = static_cast<int> (Hk);
        q.channels = static_cast<int> (L);
        q.bottleneck = static_cast<int> (Bk);
        sliced.push_back (std::move (q));
    }
    w.push_back (*in);   // the head scale that ends the stored weights
    return std::make_unique<wavenet::WaveNet> (mInChannelsSlim, sliced, mHeadScale, false, std::nullopt, std::move (w), condition(), rate);
}

void SlimmableWavenet::_rebuild_model (const std::vector<int>& counts)
{
    // Swaps mActive in place with no handover, so it must not run while process can. Any staged
    // network is dropped, and both channel records then name the same widths.
    if (mActive && counts == mInstalledChannels)
        return;
    delete mPending.exchange (nullptr, std::memory_order_acq_rel);
    mActive = _create_wavenet_for_channels (counts);
    mInstalledChannels = counts;
    mPreviousChannels = counts;
    if (mLastMaxBufferSize > 0)
        mActive->Reset (mLastSampleRate, mLastMaxBufferSize);
}

void SlimmableWavenet::_stage_rebuild_model (const std::vector<int>& counts)
{
    collectRetired();
    // Reclaim a staged network the audio thread has not taken; while it waits, the audio
    // thread still runs the network from before it.
    StagedSlimModel* waiting = mPending.exchange (nullptr, std::memory_order_acq_rel);
    // While a network is staged, mInstalledChannels names the staged widths and mPreviousChannels
    // the running ones. If `waiting` is null, process has taken the last staged network or none
    // was staged, so mInstalledChannels is what runs.
    const std::vector<int> active = waiting ? mPreviousChannels : mInstalledChannels;
    // The same widths are already staged, so the network goes back unchanged. If process ran in
    // between, it found nothing pending and played on with the old one.
    if (waiting && waiting->channels == counts)
    {
        mPending.store (waiting, std::memory_order_release);
        return;
    }
    // Example: 8 channels run, 4 are staged and 8 are requested again. The running network already
    // fits, so dropping the staged one is enough.
    if (counts == active)
    {
        delete waiting;   // a staged change is cancelled
        mInstalledChannels = active;
        return;
    }
    std::unique_ptr<StagedSlimModel> staged;
    try
    {
        staged = std::make_unique<StagedSlimModel>();
        staged->model = _create_wavenet_for_channels (counts);
        staged->channels = counts;
        // Buffers are sized before the network is published, so process need not do it. If no
        // Reset has happened yet, the later Reset covers the staged network as well.
        if (mLastMaxBufferSize > 0)
            staged->model->Reset (mLastSampleRate, mLastMaxBufferSize);
    }
    catch (...)
    {
        // On failure the earlier staged network is put back. The channel records are written only
        // after a successful build, so they still describe it.
        if (waiting)
            mPending.store (waiting, std::memory_order_release);
        throw;
    }
    delete waiting;
    mPreviousChannels = active;
    mInstalledChannels = counts;
    // Publishing comes last: from here process may take the network at any moment. The release
    // makes the finished network visible to the exchange there.
    mPending.store (staged.release(), std::memory_order_release);
}

void SlimmableWavenet::SetSlimmableSize (double size)
{
    // Sizes that map to the same widths cost no rebuild: for {2, 4, 8}, both 0.4 and 0.6 select 4
    // channels. Throws if the narrower network cannot be built, leaving the running one in place.
    _stage_rebuild_model (_get_channels_for_slimmable_size (size));
}

void SlimmableWavenet::process (float** input, float** output, int num_frames)
{
    // The exchange makes this thread sole owner of the record, and the switch falls between two
    // blocks, never within one.
    if (StagedSlimModel* staged = mPending.exchange (nullptr, std::memory_order_acq_rel))
    {
        // The old network travels back in the staged record to the retired list; nothing is
        // freed here.
        std::swap (mActive, staged->model);
        StagedSlimModel* head = mRetired.load (std::memory_order_relaxed);
        // A failed compare_exchange_weak reloads `head`, so `next` has to be set again on each
        // pass. Several records may pile up here until collectRetired runs.
        do
            staged->next = head;
        while (! mRetired.compare_exchange_weak (head, staged, std::memory_order_release, std::memory_order_relaxed));
    }
    if (mActive)
        mActive->process (input, output, num_frames);
}

void SlimmableWavenet::prewarm()
{
    if (mActive)
        mActive->prewarm();
    // The staged network is used in place and stays pending, so this must not overlap process,
    // which could take it or be running mActive. The same holds for Reset and SetPrewarmOnReset.
    if (StagedSlimModel* staged = mPending.load (std::memory_order_acquire))
        staged->model->prewarm();
}

void SlimmableWavenet::Reset (double sampleRate, int maxBufferSize)
{
    collectRetired();
    // Networks built later take their rate and buffer size from these two values, and a positive
    // buffer size also marks that a Reset has happened.
    mLastSampleRate = sampleRate;
    mLastMaxBufferSize = maxBufferSize;
    DSP::SetMaxBufferSize (maxBufferSize);
    if (mActive)
        mActive->Reset (sampleRate, maxBufferSize);
    // The staged network may be swapped in at the next block, so it needs the same rate and buffer
    // size as the active one.
    if (StagedSlimModel* staged = mPending.load (std::memory_order_acquire))
        staged->model->Reset (sampleRate, maxBufferSize);
}

void SlimmableWavenet::SetPrewarmOnReset (bool prewarm)
{
    DSP::SetPrewarmOnReset (prewarm);
    if (mActive)
        mActive->SetPrewarmOnReset (prewarm);
    if (StagedSlimModel* staged = mPending.load (std::memory_order_acquire))
        staged->model->SetPrewarmOnReset (prewarm);
}

// ----- config ----------------------------------------------------------------------------------
std::unique_ptr<ModelConfig> create_config (const json& config, double)
{
    // The rate is ignored here because create receives it together with the weights and reads the
    // layers then.
    return std::make_unique<SlimmableWavenetConfig> (config);
}

std::unique_ptr<DSP> SlimmableWavenetConfig::create (std::vector<float> weights, double sampleRate)
{
    // The WaveNet configuration may be nested under "model" or stand at the top level.
    const json& c = mConfig.is_object() && mConfig.contains ("model") ? mConfig.at ("model") : mConfig;
    wavenet::WaveNetConfig parsed = wavenet::parse_config_json (c, sampleRate);
    std::vector<std::vector<int>> allowed;
    const json& layers = c.at ("layers");
    for (size_t i = 0; i < layers.size(); ++i)
    {
        const json& element = layers[i];
        // Left empty, the list keeps this array at its full width. If that happens for all arrays,
        // the constructor throws.
        std::vector<int> list;
        if (element.is_object() && element.contains ("slimmable") && element.at ("slimmable").is_object())
        {
            const json_read::Fields s (element.at ("slimmable"), "Layer array " + std::to_string (i) + ": slimmable: ");
            const std::string method = s.opt<std::string> ("method", "");
            if (method != "slice_channels_uniform")
                throw std::runtime_error ("SlimmableWavenet: unsupported slimmable method '" + method + "'");
            const json* kwargs = s.has ("kwargs") ? &s.at ("kwargs") : nullptr;
            if (kwargs && kwargs->is_object() && kwargs->contains ("allowed_channels"))
            {
                // A null or empty allowed_channels leaves the width fixed, whereas leaving the
                // member out allows all widths: 4 channels then give 1, 2, 3, 4.
                const json& ac = kwargs->at ("allowed_channels");
                if (! ac.is_null())
                {
                    if (! ac.is_array())
                        throw std::runtime_error ("Layer array " + std::to_string (i) + ": slimmable: member 'allowed_channels' must be an array");
                    for (const auto& v : ac)
                        list.push_back (s.as<int> (v, "allowed_channels"));
                }
            }
            else
                for (int ch = 1; ch <= parsed.layer_array_params[i].channels; ++ch)
                    list.push_back (ch);
        }
        allowed.push_back (std::move (list));
    }
    // Kept as JSON because a fresh condition network is built from it for each width; null means
    // there is none.
    json condition = c.is_object() && c.contains ("condition_dsp") && ! c.at ("condition_dsp").is_null() ? c.at ("condition_dsp") : json();
    return std::make_unique<SlimmableWavenet> (std::move (parsed.layer_array_params), std::move (allowed), parsed.in_channels, parsed.head_scale,
                                               parsed.with_head, std::move (condition), std::move (weights), sampleRate);
}
} // namespace nam::slimmable_wavenet
