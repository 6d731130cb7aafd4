#pragma once
// A WaveNet whose layer arrays can run narrower than the stored network. A slimmable size picks
// one channel count per array from its allowed list; the network for that choice is sliced from
// the full weights on the calling (non-audio) thread and handed to the audio thread through a
// lock-free slot. The network it replaces is retired to a lock-free list and freed on the next
// non-audio call (or destruction), never on the audio thread.
#include <atomic>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "nam/DSP.h"
#include "nam/ModelConfig.h"
#include "nam/SlimmableModel.h"
#include "nam/WaveNet.h"

namespace nam::slimmable_wavenet
{
class SlimmableWavenet : public DSP, public SlimmableModel
{
public:
    // Throws std::runtime_error for allowed lists that do not fit the arrays (see the checks in
    // the constructor) and for any error of the full-size WaveNet.
    SlimmableWavenet (std::vector<wavenet::LayerArrayParams> layer_array_params, std::vector<std::vector<int>> per_array_allowed_channels,
                      int in_channels, float head_scale, bool with_head, nlohmann::json condition_dsp, std::vector<float> weights,
                      double expected_sample_rate);
    ~SlimmableWavenet() override;

    void prewarm() override;
    // Audio thread: takes a staged network if one waits, then runs the active one.
    void process (float** input, float** output, int num_frames) override;
    void Reset (double sampleRate, int maxBufferSize) override;
    void SetPrewarmOnReset (bool prewarm) override;

    // Not the audio thread. Clamped to [0, 1]; NaN means full size.
    void SetSlimmableSize (double size) override;
    std::vector<double> GetSlimmableSizeBreakpoints() const override;

    std::vector<int> _get_channels_for_slimmable_size (double size) const;
    // The channel counts of the network the audio thread will run next (non-audio view).
    const std::vector<int>& GetStagedOrActiveChannels() const { return mInstalledChannels; }

private:
    struct StagedSlimModel
    {
        std::unique_ptr<DSP> model;
        std::vector<int> channels;
        StagedSlimModel* next = nullptr;
    };

    std::unique_ptr<DSP> _create_wavenet_for_channels (const std::vector<int>& channels) const;
    void _rebuild_model (const std::vector<int>& channels);
    void _stage_rebuild_model (const std::vector<int>& channels);
    void collectRetired();

    std::vector<wavenet::LayerArrayParams> mParams;
    std::vector<std::vector<int>> mAllowed;
    int mInChannelsSlim;
    float mHeadScale;
    bool mWithHead;
    nlohmann::json mConditionDsp;
    std::vector<float> mWeights;
    std::unique_ptr<DSP> mActive;                       // audio thread (after hand-over)
    std::atomic<StagedSlimModel*> mPending { nullptr };  // written by the control thread, taken by audio
    std::atomic<StagedSlimModel*> mRetired { nullptr };  // pushed by audio, drained by the control thread
    std::vector<int> mInstalledChannels;                // control thread: counts once the slot is taken
    std::vector<int> mPreviousChannels;                 // control thread: counts while the slot still waits
    int mLastMaxBufferSize = 0;
    double mLastSampleRate = 0.0;
};

class SlimmableWavenetConfig : public ModelConfig
{
public:
    explicit SlimmableWavenetConfig (nlohmann::json config) : mConfig (std::move (config)) {}
    std::unique_ptr<DSP> create (std::vector<float> weights, double sampleRate) override;

private:
    nlohmann::json mConfig;
};

std::unique_ptr<ModelConfig> create_config (const nlohmann::json& config, double sampleRate);
} // namespace nam::slimmable_wavenet
