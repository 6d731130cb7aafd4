#pragma once
// The shape of a model read straight from its JSON, without the runtime's parsers: how many past
// samples it can remember (receptive field), whether it needs a longer flush (linear FIR parts, or
// a structure the scan could not fully account for), whether it is recurrent, and a signature of
// its architecture. The capture stage turns the shape into prewarm and tail lengths.
//
// Where an unread key holds something that looks like a model, or a number cannot be read, the
// estimate is in doubt and the lengths become generous (one extra second, a 2048-sample tail).
// Pure functions; any thread; never throw on a well-formed JSON value.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace kestrune::nam::detail
{
struct ModelShape
{
    std::int32_t receptiveField = 0;   // model samples, plus 48000 when in doubt
    std::int32_t extraTail = 0;        // 2048 for linear parts or doubt, else 0
    bool recurrent = false;            // an LSTM anywhere
    std::uint32_t signature = 1;       // FNV-1a of architecture, config and sample rate; never 0
};

inline constexpr std::int32_t doubtPenalty = 48000;
inline constexpr std::int32_t linearTail = 2048;
inline constexpr int nestedSearchDepth = 32;

ModelShape scanModelShape (const nlohmann::json& model);

bool isLstmArchitecture (const nlohmann::json& model);
bool isLinearArchitecture (const nlohmann::json& model);
bool isReadConfigKey (const std::string& key);
bool isReadLayerKey (const std::string& key);
bool isReadSubmodelKey (const std::string& key);
bool looksLikeModel (const nlohmann::json& value);

// Receptive-field pieces of a config; each raises `doubt` for a value it cannot read.
std::int64_t scanReceptiveField (const nlohmann::json& config, bool& doubt);
std::int64_t layersReach (const nlohmann::json& config, bool& doubt);
std::int64_t dilationsReach (const nlohmann::json& config, bool& doubt);
std::int64_t declaredReach (const nlohmann::json& config, bool& doubt);
std::int32_t scanExtraTail (const nlohmann::json& model);

using UnreadCallback = void (*) (const nlohmann::json& value, void* context);
// Calls back on every model-like value under a key the scans do not read.
void walkUnreadKeys (const nlohmann::json& config, UnreadCallback callback, void* context);

using ArchitecturePredicate = bool (*) (const nlohmann::json& model);
bool containsArchitecture (const nlohmann::json& config, ArchitecturePredicate predicate, int depth);

// 32-bit FNV-1a over the architecture, the structural config (floating-point values, "weights"
// and "metadata" left out) and the sample rate; 0 is mapped to 1 so it can mean "empty".
std::uint32_t hashJson (const nlohmann::json& model);

namespace unplaced
{
void scanAny (const nlohmann::json& value, void* context);
void scanPred (const nlohmann::json& value, void* context);
} // namespace unplaced
} // namespace kestrune::nam::detail
