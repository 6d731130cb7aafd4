#pragma once
// The packer's read of a model's JSON text. A capture's text is almost all weights: held as JSON
// values they take sixteen bytes each and, once there are millions, the JSON library's own
// teardown of such an array needs as much again in a destructor, where a failed allocation ends
// the process. So the text is read twice through the event parser, holding no value: the first
// read checks the syntax, counts every value and finds each "weights" array of numbers with its
// length; the second builds the model with those arrays read straight into float tensors.
// Pure functions; any thread; they never throw.
#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace namz::text
{
// Values a model's text may hold besides the numbers of its "weights" arrays: a capture's
// configuration and metadata are a few hundred, and this many parsed values stay a few tens of
// megabytes.
inline constexpr std::size_t maxOtherValues = std::size_t (1) << 20;

struct Scan
{
    bool readable = false;             // valid JSON of at most maxOtherValues values besides weights
    bool overValueBound = false;       // not readable for holding more values than that
    std::string error;                 // not readable for a syntax error: the parser's words
    std::vector<std::size_t> tensors;  // per "weights" array in text order: its length, or notTensor
    static constexpr std::size_t notTensor = static_cast<std::size_t> (-1);
};

Scan scan (const char* text, std::size_t size);

// One "weights" array of numbers as read, before it is numbered in the model's key order.
struct Tensor
{
    std::vector<float> values;
    bool overflows = false;   // some number lies beyond the float range
};

// The model of a readable scan: each "weights" array of numbers stands as a binary placeholder
// whose subtype is its index in `tensors`. False when the text does not read as scanned.
bool read (const char* text, std::size_t size, const Scan& scanned, nlohmann::json& model, std::vector<Tensor>& tensors);
} // namespace namz::text
