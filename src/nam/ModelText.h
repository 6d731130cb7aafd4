#pragma once
// The one read of a model's JSON text into floats, used by the runtime's load and by the capture
// packer. A model's text is almost all weights: held as JSON values they take sixteen bytes each
// and, once there are millions, the JSON library's own teardown of such an array needs as much
// again in a destructor, where a failed allocation ends the process. So the text is read twice
// through the event parser, holding no value: the first read checks the syntax, counts every
// value and finds each "weights" array of numbers with its length; the second builds the model
// with those arrays read straight into float tensors.
// Pure functions; any thread; they never throw.
#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace nam::model_text
{
// Values a model's text may hold besides the numbers of its weight arrays: a capture's
// configuration and metadata are a few hundred, and this many parsed values stay a few tens of
// megabytes.
inline constexpr std::size_t maxOtherValues = std::size_t (1) << 20;

// Strict: the text is one JSON value and nothing after it. Otherwise the first value is read and
// the text after it is not examined.
enum class Trailing
{
    refused,
    ignored
};

struct Scan
{
    bool readable = false;             // valid JSON of at most maxOtherValues values besides weights
    bool overValueBound = false;       // not readable for holding more values than that
    std::string error;                 // not readable for a syntax error: the parser's words
    std::vector<std::size_t> tensors;  // per "weights" array in text order: its length, or notTensor
    static constexpr std::size_t notTensor = static_cast<std::size_t> (-1);
};

Scan scan (const char* text, std::size_t size, Trailing trailing = Trailing::refused);

// One "weights" array of numbers as read, before it is numbered in the model's key order.
struct Tensor
{
    std::vector<float> values;
    bool overflows = false;   // some number rounds to an infinite float
    // The first number beyond the largest float, or not finite: its place and value as parsed.
    std::size_t firstBeyondFloat = notBeyond;
    double beyondValue = 0.0;
    static constexpr std::size_t notBeyond = static_cast<std::size_t> (-1);
};

// Which "weights" arrays of numbers are read into tensors.
enum class Select
{
    // Every one, wherever it stands (a container stores every such array as a tensor).
    everyWeightsArray,
    // Those the runtime loads as a model's weights: the member of the model itself, of a
    // container's submodels ("config" → "submodels" → [ { "model" } ]) and of a condition network
    // ("config" → "condition_dsp"), at any nesting. Elsewhere (metadata, say) they stay JSON
    // numbers exactly as parsed, counted against maxOtherValues.
    modelWeights
};

enum class Outcome
{
    read,
    failed,           // the text does not read as scanned, or memory ran out
    overValueBound    // the arrays left as JSON took the values besides the weights past the bound
};

// The model of a readable scan: each selected "weights" array of numbers stands as a binary
// placeholder whose subtype is its index in `tensors`.
Outcome read (const char* text, std::size_t size, const Scan& scanned, nlohmann::json& model, std::vector<Tensor>& tensors,
              Select select = Select::everyWeightsArray, Trailing trailing = Trailing::refused);
} // namespace nam::model_text
