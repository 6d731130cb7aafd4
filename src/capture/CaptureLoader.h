#pragma once
// The capture loader: capture bytes (a namz container or the JSON text of a model file) in, one
// or two independent networks and the model's shape out. Runs wherever the capture stage builds
// a runner, never on the audio thread; keeps no state; throws on failure.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "capture/ModelShape.h"
#include "nam/DSP.h"

namespace kestrune::nam::detail
{
inline constexpr std::size_t decodeCap = std::size_t (1) << 24;   // weights
inline constexpr std::size_t unpackCap = std::size_t (64) << 20;  // bytes of model text

// Throws unless a model's JSON text is within what a capture is loaded with: nested at most 128
// deep, holding at most decodeCap weights and at most 2^20 other values (the weights are read
// straight into floats, nam::read_model_text; every other value is held as the JSON library's,
// sixteen bytes or more each). A text with a syntax error passes, for the reader to name it.
// Counts without holding a value.
void checkTextBounds (const char* text, std::size_t size);

// Builds `requested` networks (1 or 2; always 2 for a recurrent model, so a runner never needs a
// second one later) into networks[0..n-1], replacing what they held, and fills shape. Returns n.
// Throws "namz: not a capture" for a container that does not decode (or unpacks to nothing),
// "namz: a weight that is not finite", the errors of checkTextBounds for a model text the parser
// must not see, and the errors of the parser and the runtime.
int loadNetworks (const std::uint8_t* data, std::size_t size, int requested, std::unique_ptr<::nam::DSP> (&networks)[2],
                  ModelShape& shape);
} // namespace kestrune::nam::detail
