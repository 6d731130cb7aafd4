#pragma once
// What a model file holds after reading, the per-architecture parsed configuration that builds a
// network from the flat weights, and the registry that maps an architecture name to its parser.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "nam/DSP.h"

namespace nam
{
// A model file's contents.
struct dspData
{
    std::string version;
    std::string architecture;
    nlohmann::json config;
    nlohmann::json metadata;          // null when the file has none
    std::vector<float> weights;
    double expected_sample_rate = -1.0;
};

// The metadata create_dsp applies to a new network.
struct ModelMetadata
{
    std::string version;
    double sample_rate = -1.0;
    std::optional<double> loudness;
    std::optional<double> input_level;
    std::optional<double> output_level;
};

struct DspLoadOptions
{
    // When set, every network built by this load (nested ones included) is constructed with this
    // prewarm-on-reset flag; the returned network then carries the calling thread's default.
    std::optional<bool> prewarm_on_reset;
};

// One architecture's parsed configuration. create() takes the weights by value and moves them
// into the network it builds.
class ModelConfig
{
public:
    virtual ~ModelConfig() = default;
    virtual std::unique_ptr<DSP> create (std::vector<float> weights, double sampleRate) = 0;
};

using ConfigParserFunction = std::function<std::unique_ptr<ModelConfig> (const nlohmann::json& config, double sampleRate)>;

// Architecture name -> parser. Filled during static initialisation, read-only afterwards, so
// lookups from several loading threads need no lock.
class ConfigParserRegistry
{
public:
    static ConfigParserRegistry& instance();
    // Throws std::runtime_error "Config parser already registered for: " + name.
    void registerParser (const std::string& name, ConfigParserFunction parser);
    bool has (const std::string& name) const { return mParsers.count (name) != 0; }
    // Throws std::runtime_error "No config parser registered for architecture: " + name.
    std::unique_ptr<ModelConfig> parse (const std::string& name, const nlohmann::json& config, double sampleRate) const;

private:
    ConfigParserRegistry() = default;
    std::unordered_map<std::string, ConfigParserFunction> mParsers;
};

struct ConfigParserHelper
{
    ConfigParserHelper (const std::string& name, ConfigParserFunction parser);
};
} // namespace nam
