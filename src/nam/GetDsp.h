#pragma once
// Model file loading: the version policy, the JSON reading and the build of a network of the
// registered architecture with the file's loudness and level metadata. All entry points run off
// the audio thread, throw on failure (std::exception-derived) and never return a null network.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "nam/DSP.h"
#include "nam/ModelConfig.h"
#include "nam/ModelText.h"

namespace nam
{
std::unique_ptr<DSP> get_dsp (const std::filesystem::path& path, DspLoadOptions options = {});
std::unique_ptr<DSP> get_dsp (const std::filesystem::path& path, dspData& data, DspLoadOptions options = {});
std::unique_ptr<DSP> get_dsp (const nlohmann::json& model, DspLoadOptions options = {});
std::unique_ptr<DSP> get_dsp (const nlohmann::json& model, dspData& data, DspLoadOptions options = {});
// As above, taking the model's members instead of copying them; without a record, the weights
// too go into the network uncopied.
std::unique_ptr<DSP> get_dsp (nlohmann::json&& model, DspLoadOptions options = {});
std::unique_ptr<DSP> get_dsp (nlohmann::json&& model, dspData& data, DspLoadOptions options = {});
// Builds from the record; its weights are moved into the network (left empty).
std::unique_ptr<DSP> get_dsp (dspData& data, DspLoadOptions options = {});

void populate_dsp_data (const nlohmann::json& model, dspData& data);

// A model file's text as the loader reads it: through the float reader (ModelText.h), so every
// "weights" array of numbers the runtime loads as a model's weights (its own, a container's
// submodels', a condition network's) comes out as one binary value of floats, four bytes a
// weight, and the rest as the JSON library parses it. A text of millions of weights is held
// within a few times its floats' size and its teardown frees without allocating. Throws the
// parser's error for a text that is not JSON, and a refusal naming the bound for one of more
// than model_text::maxOtherValues values besides its weights.
nlohmann::json read_model_text (const char* text, std::size_t size, model_text::Trailing trailing = model_text::Trailing::refused);

// A "weights" member as floats: an array of numbers, or the binary value read_model_text gives.
// Throws "Corrupted model file is missing weights." when "weights" is absent.
std::vector<float> GetWeights (const nlohmann::json& model);
// -1 when "sample_rate" is absent.
double get_sample_rate_from_nam_file (const nlohmann::json& model);
std::unique_ptr<ModelConfig> parse_model_config_json (const std::string& architecture, const nlohmann::json& config, double sampleRate);
// Builds from the config, then applies the metadata (apply_metadata).
std::unique_ptr<DSP> create_dsp (std::unique_ptr<ModelConfig> config, std::vector<float> weights, const ModelMetadata& metadata);
// Sets the network's loudness, input level and output level where the metadata gives them.
void apply_metadata (DSP& network, const ModelMetadata& metadata);

// Nested models (condition networks, container submodels) are loaded through get_dsp too; a
// model may nest at most this deep, so a hostile file cannot exhaust the loading thread's stack.
constexpr int kMaxModelNesting = 8;

// ----- version policy --------------------------------------------------------------------------
struct Version
{
    int major = 0;
    int minor = 0;
    int patch = 0;
};

enum class VersionSupportLevel
{
    Unsupported = 0,
    PartiallySupported = 1,
    FullySupported = 2
};

class IVersionSupportChecker
{
public:
    virtual ~IVersionSupportChecker() = default;
    virtual VersionSupportLevel GetSupportLevel (const std::string& version) const = 0;
};

// 0.5.0 … 0.7.0 fully supported, later 0.7.x partially, everything else refused.
class CoreVersionSupportChecker : public IVersionSupportChecker
{
public:
    VersionSupportLevel GetSupportLevel (const std::string& version) const override;
};

Version ParseVersion (const std::string& version);
VersionSupportLevel is_version_supported (std::string version);
// Throws for an unsupported version; writes one warning line to stderr for a partial one.
void verify_config_version (std::string version);
void register_version_support_checker (std::shared_ptr<const IVersionSupportChecker> checker);
} // namespace nam
