/*
 * Presents several mono models as one DSP and forwards processing to the one picked by the
 * slimmable size. ContainerConfig::create builds the submodels from JSON, and the ContainerModel
 * constructor checks them and starts with the last. SetSlimmableSize maps a size to an index,
 * resets that submodel and then publishes the index that process reads.
 */
#include "nam/Container.h"

#include <sstream>
#include <stdexcept>

#include "nam/GetDsp.h"
#include "nam/JsonRead.h"

namespace nam::container
{
namespace
{
std::string formatDouble (double value)
{
    // A stream prints 48000 as "48000", where std::to_string would add six decimals.
    std::ostringstream out;
    out << value;
    return out.str();
}
} // namespace

ContainerModel::ContainerModel (std::vector<Submodel> submodels, double expected_sample_rate)
    : DSP (1, 1, expected_sample_rate), mSubmodels (std::move (submodels))
{
    // Must come first: back() and size() - 1 below need at least one submodel.
    if (mSubmodels.empty())
        throw std::runtime_error ("ContainerModel: no submodels provided");
    // The negated comparison rejects equal limits and NaN as well as descending ones.
    for (size_t i = 1; i < mSubmodels.size(); ++i)
        if (! (mSubmodels[i - 1].max_value < mSubmodels[i].max_value))
            throw std::runtime_error ("ContainerModel: submodels must be sorted by ascending max_value");
    if (! (mSubmodels.back().max_value >= 1.0))
        throw std::runtime_error ("ContainerModel: last submodel max_value must be >= 1.0");
    for (const auto& s : mSubmodels)
    {
        if (! s.model)
            throw std::runtime_error ("ContainerModel: submodel without a network");
        // The container runs its submodels mono; a wider one would read or write missing channels.
        if (s.model->GetInChannels() != 1 || s.model->GetOutChannels() != 1)
            throw std::runtime_error ("ContainerModel: submodels must have 1 input and 1 output channel");
    }
    // A rate of -1 counts as unspecified, on the container or on a submodel, and matches anything.
    if (expected_sample_rate != -1.0)
        for (const auto& s : mSubmodels)
        {
            const double rate = s.model->GetExpectedSampleRate();
            if (rate != expected_sample_rate && rate != -1.0)
                throw std::runtime_error ("ContainerModel: submodel sample rate mismatch (expected " + formatDouble (expected_sample_rate) + ", got "
                                          + formatDouble (rate) + ")");
        }
    mActiveIndex.store (mSubmodels.size() - 1, std::memory_order_release);
}

// The limit itself belongs to the next submodel: with limits 0.5 and 1.0, size 0.3 gives index 0
// and 0.5 gives 1. Size 1.0 exceeds no limit strictly and falls through to the last index.
size_t ContainerModel::_get_index_for_slimmable_size (double size) const
{
    size = SlimmableModel::clampSize (size);
    for (size_t i = 0; i < mSubmodels.size(); ++i)
        if (mSubmodels[i].max_value > size)
            return i;
    return mSubmodels.size() - 1;
}

void ContainerModel::SetSlimmableSize (double size)
{
    const size_t index = _get_index_for_slimmable_size (size);
    if (index == mActiveIndex.load (std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> lock (mMutex);
    // Checked again under the lock, since another caller may have made the same switch while this
    // one waited.
    if (index == mActiveIndex.load (std::memory_order_acquire))
        return;
    const double rate = mHaveExternalSampleRate ? mExternalSampleRate : mExpectedSampleRate;
    // The reset must finish before the store: process may use the new submodel as soon as the
    // index is visible, and the release store pairs with its acquire load.
    mSubmodels[index].model->Reset (rate, mMaxBufferSize);
    mActiveIndex.store (index, std::memory_order_release);
}

std::vector<double> ContainerModel::GetSlimmableSizeBreakpoints() const
{
    std::vector<double> points;
    // Leaves out the last limit, as no switch happens there: limits 0.3, 0.6 and 1.0 give 0.3 and
    // 0.6.
    for (size_t i = 0; i + 1 < mSubmodels.size(); ++i)
        points.push_back (mSubmodels[i].max_value);
    return points;
}

void ContainerModel::process (float** input, float** output, int num_frames)
{
    // The index is loaded once, so one submodel handles the whole block even if a switch lands
    // meanwhile.
    mSubmodels[mActiveIndex.load (std::memory_order_acquire)].model->process (input, output, num_frames);
}

void ContainerModel::prewarm() { mSubmodels[mActiveIndex.load (std::memory_order_acquire)].model->prewarm(); }

int ContainerModel::GetPrewarmSamples() { return mSubmodels[mActiveIndex.load (std::memory_order_acquire)].model->GetPrewarmSamples(); }

void ContainerModel::Reset (double sampleRate, int maxBufferSize)
{
    std::lock_guard<std::mutex> lock (mMutex);
    // Only the active submodel is reset here. The rate and block size are kept so that
    // SetSlimmableSize can reset another when it is chosen.
    mExternalSampleRate = sampleRate;
    mHaveExternalSampleRate = true;
    SetMaxBufferSize (maxBufferSize);
    mSubmodels[mActiveIndex.load (std::memory_order_acquire)].model->Reset (sampleRate, maxBufferSize);
}

void ContainerModel::SetPrewarmOnReset (bool prewarm)
{
    DSP::SetPrewarmOnReset (prewarm);
    // Reaches the inactive submodels too, because a later switch resets them.
    for (auto& s : mSubmodels)
        s.model->SetPrewarmOnReset (prewarm);
}

std::unique_ptr<ModelConfig> create_config (const nlohmann::json& config, double)
{
    return std::make_unique<ContainerConfig> (config);
}

// The weights argument is unused: each list entry carries a whole model for get_dsp.
std::unique_ptr<DSP> ContainerConfig::create (std::vector<float>, double sampleRate)
{
    if (! mConfig.is_object() || ! mConfig.contains ("submodels") || ! mConfig.at ("submodels").is_array() || mConfig.at ("submodels").empty())
        throw std::runtime_error ("SlimmableContainer: 'submodels' must be a non-empty array");
    std::vector<Submodel> submodels;
    const auto& list = mConfig.at ("submodels");
    for (size_t i = 0; i < list.size(); ++i)
    {
        const json_read::Fields f (list[i], "SlimmableContainer submodel " + std::to_string (i) + ": ");
        Submodel s;
        s.max_value = f.req<double> ("max_value");
        s.model = get_dsp (f.at ("model"));
        submodels.push_back (std::move (s));
    }
    return std::make_unique<ContainerModel> (std::move (submodels), sampleRate);
}
} // namespace nam::container
