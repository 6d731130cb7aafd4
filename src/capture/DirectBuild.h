#pragma once
// Builds networks straight from a decoded namz container: the config goes to the runtime's
// parser and each model's tensor to its factory, so the weights never pass through text.
// Linear and WaveNet models qualify, alone or as the submodels of a SlimmableContainer.
// Loading threads only; no state.
#include <memory>

#include <nlohmann/json.hpp>

#include "capture/Namz.h"
#include "nam/DSP.h"
#include "nam/ModelConfig.h"

namespace kestrune::nam::detail
{
// True for a Linear or WaveNet model whose config holds no "weights" member at any depth, or a
// SlimmableContainer whose non-empty "submodels" all hold such a model. Never throws.
bool directBuildable (const nlohmann::json& model) noexcept;

// One new, independent network from the decoded container. Throws on any inconsistency:
// "Corrupted model file is missing weights." for a model without a valid tensor reference, the
// runtime's errors for the version, architecture, config or weight count, the JSON library's
// errors for missing or mistyped members.
std::unique_ptr<::nam::DSP> buildDirect (const namz::Decoded& decoded);

// Version, expected sample rate (-1 when absent) and the optional loudness and levels.
::nam::ModelMetadata readModelMetadata (const nlohmann::json& model);
} // namespace kestrune::nam::detail
