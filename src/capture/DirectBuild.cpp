/*
 * Decides whether a decoded container can skip the text route, and builds its network if so. The
 * test looks at structure alone: architecture names, the config and the submodel list. Versions,
 * metadata, tensors and max_value are checked during the build, which throws on them, so a model
 * that passes the test can still fail to build. A container's submodels go through the same leaf
 * build as a model that stands alone.
 */
#include "capture/DirectBuild.h"

#include <stdexcept>

#include "nam/Container.h"
#include "nam/GetDsp.h"

namespace kestrune::nam::detail
{
namespace
{
using json = nlohmann::json;

// Searches depth first through objects and arrays and stops at the first hit. A match on the key
// is enough, whatever value it holds.
bool holdsWeightsMember (const json& v) noexcept
{
    if (v.is_object())
    {
        for (auto it = v.begin(); it != v.end(); ++it)
            if (it.key() == "weights" || holdsWeightsMember (it.value()))
                return true;
    }
    else if (v.is_array())
    {
        for (const auto& e : v)
            if (holdsWeightsMember (e))
                return true;
    }
    return false;
}

bool isDirectLeaf (const json& model) noexcept
{
    if (! model.is_object())
        return false;
    const auto architecture = model.find ("architecture");
    const auto config = model.find ("config");
    // The type tests come before get_ref, which throws on a value that is not a string; in a
    // noexcept function that would end the process.
    if (architecture == model.end() || ! architecture->is_string() || config == model.end() || ! config->is_object())
        return false;
    const auto& name = architecture->get_ref<const std::string&>();
    return (name == "Linear" || name == "WaveNet") && ! holdsWeightsMember (*config);
}

// An absent member and a JSON null both give an empty result, while a wrong type throws: a
// loudness written as the string "-18" is an error, not a missing value.
std::optional<double> optionalNumber (const json& metadata, const char* key)
{
    const auto it = metadata.find (key);
    if (it == metadata.end() || it->is_null())
        return std::nullopt;
    if (! it->is_number())
        throw json::type_error::create (302, std::string ("metadata member '") + key + "' must be a number, not "
                                                 + it->type_name(), &*it);
    return it->get<double>();
}

const std::vector<float>& tensorOf (const namz::Decoded& decoded, const json& model)
{
    const std::vector<float>* tensor = decoded.weightsOf (model);
    if (tensor == nullptr)
        throw std::runtime_error ("Corrupted model file is missing weights.");
    return *tensor;
}

// The order decides which error is reported: the version first, then the metadata, a missing
// tensor, and the config. The metadata is also needed before the config, whose parser takes the
// sample rate.
std::unique_ptr<::nam::DSP> buildLeaf (const namz::Decoded& decoded, const json& leaf)
{
    ::nam::verify_config_version (leaf.at ("version").get<std::string>());
    const ::nam::ModelMetadata metadata = readModelMetadata (leaf);
    const std::vector<float>& tensor = tensorOf (decoded, leaf);
    const std::string architecture = leaf.at ("architecture").get<std::string>();
    auto config = ::nam::parse_model_config_json (architecture, leaf.at ("config"), metadata.sample_rate);
    // The tensor is copied because the decoded container is const and loadNetworks may build a
    // second network from it.
    return ::nam::create_dsp (std::move (config), std::vector<float> (tensor), metadata);
}
} // namespace

bool directBuildable (const json& model) noexcept
{
    if (isDirectLeaf (model))
        return true;
    if (! model.is_object())
        return false;
    const auto architecture = model.find ("architecture");
    if (architecture == model.end() || ! architecture->is_string() || *architecture != "SlimmableContainer")
        return false;
    const auto config = model.find ("config");
    if (config == model.end() || ! config->is_object())
        return false;
    const auto submodels = config->find ("submodels");
    if (submodels == config->end() || ! submodels->is_array() || submodels->empty())
        return false;
    // One unsuitable submodel sends the whole container to the text route. That includes a
    // SlimmableContainer inside another, as isDirectLeaf accepts just Linear and WaveNet.
    for (const auto& entry : *submodels)
    {
        if (! entry.is_object())
            return false;
        const auto sub = entry.find ("model");
        if (sub == entry.end() || ! isDirectLeaf (*sub))
            return false;
    }
    return true;
}

::nam::ModelMetadata readModelMetadata (const json& model)
{
    ::nam::ModelMetadata out;
    out.version = model.at ("version").get<std::string>();
    out.sample_rate = ::nam::get_sample_rate_from_nam_file (model);
    const auto metadata = model.find ("metadata");
    // Metadata that is absent or not an object leaves the three levels unset instead of failing
    // the load.
    if (metadata != model.end() && metadata->is_object())
    {
        out.loudness = optionalNumber (*metadata, "loudness");
        out.input_level = optionalNumber (*metadata, "input_level_dbu");
        out.output_level = optionalNumber (*metadata, "output_level_dbu");
    }
    return out;
}

std::unique_ptr<::nam::DSP> buildDirect (const namz::Decoded& decoded)
{
    const json& model = decoded.model;
    if (model.at ("architecture").get<std::string>() != "SlimmableContainer")
        return buildLeaf (decoded, model);

    ::nam::verify_config_version (model.at ("version").get<std::string>());
    (void) tensorOf (decoded, model);   // the container's own tensor must exist; its content is unused
    const ::nam::ModelMetadata metadata = readModelMetadata (model);

    std::vector<::nam::container::Submodel> submodels;
    for (const auto& entry : model.at ("config").at ("submodels"))
    {
        // Not covered by directBuildable, so a missing or mistyped max_value throws here.
        const double maxValue = entry.at ("max_value").get<double>();
        submodels.push_back ({ maxValue, buildLeaf (decoded, entry.at ("model")) });
    }
    // The submodels are moved into the container, which gets the sample rate of the outer model,
    // not of a submodel.
    auto network = std::make_unique<::nam::container::ContainerModel> (std::move (submodels), metadata.sample_rate);
    ::nam::apply_metadata (*network, metadata);
    return network;
}
} // namespace kestrune::nam::detail
