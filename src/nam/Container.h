#pragma once
// Several complete models of one amplifier, each valid up to a slimmable size; exactly one runs.
// Switching resets the chosen submodel off the audio thread, then publishes its index with one
// atomic store; the audio thread reads the index and never locks.
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "nam/DSP.h"
#include "nam/ModelConfig.h"
#include "nam/SlimmableModel.h"

namespace nam::container
{
struct Submodel
{
    double max_value = 1.0;
    std::unique_ptr<DSP> model;
};

class ContainerModel : public DSP, public SlimmableModel
{
public:
    // Throws std::runtime_error for no submodels, unsorted or short max_values, a submodel rate
    // that differs from the container's, or a submodel that is not 1 in, 1 out.
    ContainerModel (std::vector<Submodel> submodels, double expected_sample_rate);

    void prewarm() override;
    void process (float** input, float** output, int num_frames) override;
    int GetPrewarmSamples() override;
    void Reset (double sampleRate, int maxBufferSize) override;
    void SetPrewarmOnReset (bool prewarm) override;
    void SetSlimmableSize (double size) override;
    std::vector<double> GetSlimmableSizeBreakpoints() const override;

    size_t _get_index_for_slimmable_size (double size) const;
    size_t GetActiveIndex() const { return mActiveIndex.load (std::memory_order_acquire); }

private:
    std::vector<Submodel> mSubmodels;
    std::atomic<size_t> mActiveIndex { 0 };
    std::mutex mMutex;   // serialises Reset and SetSlimmableSize; never taken by process
};

class ContainerConfig : public ModelConfig
{
public:
    explicit ContainerConfig (nlohmann::json config) : mConfig (std::move (config)) {}
    std::unique_ptr<DSP> create (std::vector<float> weights, double sampleRate) override;

private:
    nlohmann::json mConfig;
};

std::unique_ptr<ModelConfig> create_config (const nlohmann::json& config, double sampleRate);
} // namespace nam::container
