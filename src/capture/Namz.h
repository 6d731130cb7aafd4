#pragma once
// The namz capture container: one model file of the neural runtime in compact binary form.
//
// The model JSON is kept as text, but every "weights" array of numbers is replaced by the index
// of a tensor stored after the text as raw binary32 or binary16 values, optionally split into
// byte planes. Version 2 adds a small metadata block in the header that can be read without
// touching the model.
//
// Every function here is a pure function of its inputs: no state, no lock, any thread. The
// readers never throw; each failure is its empty result and the caller chooses the words.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace namz
{
// The encoding byte of the container header.
enum class Encoding : std::uint8_t
{
    Float32 = 0,   // 4 bytes per weight
    Float16 = 1,   // 2 bytes per weight
};

struct PackOptions
{
    bool shuffle = false;                           // write the weight blob as byte planes
    std::map<std::string, std::string> metadata;    // overrides for the block and the model's "metadata"
    Encoding encoding = Encoding::Float32;
};

// Packs the UTF-8 JSON text of a model file into a container; empty when it cannot be packed
// (nesting deeper than 128, syntax error, more than 2^20 values besides the weights, an integer
// "weights" member, a weight that does not fit the encoding, invalid UTF-8, a size that does not
// fit 32 bits, an unknown encoding, too little memory).
std::vector<std::uint8_t> pack (const void* data, std::size_t size, const PackOptions& options);

// A validated container: the model with its "weights" references still in place, and the
// tensors decoded to binary32 (all finite).
struct Decoded
{
    nlohmann::json model;
    std::vector<std::vector<float>> tensors;

    // The tensor named by value's own "weights" member, or null (no member, not an integer,
    // out of range). Never throws.
    const std::vector<float>* weightsOf (const nlohmann::json& value) const noexcept;

    // Puts copies of the tensors back into value as "weights" arrays, wherever a reference
    // stands; false when some reference was out of range (that member is left as it was).
    bool refill (nlohmann::json& value) const;
};

// The first four bytes are "NAMZ"; nothing else is checked.
bool isNamz (const void* data, std::size_t size) noexcept;

// The plain compact JSON text of the model, weights written back as numbers; empty on failure
// or when the text (or the container payload) would exceed maxBytes.
std::vector<std::uint8_t> unpack (const void* data, std::size_t size, std::size_t maxBytes) noexcept;

// The model and its tensors; absent on failure, or when the blob or the weights the model's
// references reach exceed maxWeights.
std::optional<Decoded> decode (const void* data, std::size_t size, std::size_t maxWeights) noexcept;

// The version-2 metadata block as name -> text; empty when there is none or it cannot be read.
std::map<std::string, std::string> readMeta (const void* data, std::size_t size) noexcept;
} // namespace namz
