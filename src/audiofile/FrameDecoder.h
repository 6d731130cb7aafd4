#pragma once
// The samples of a file the guard (AudioLayout.h) described, as floats: integers left-justified
// to 32 bits and scaled by 2^-31, as the framework's readers scale them (so 16-bit -32768 is
// -1 and 12-bit samples stored in 16 bits read as the 16-bit values they are), floats as stored
// and 64-bit floats rounded to the nearest float. Values are not filtered: a float file's NaN
// or infinity arrives as it is, for the caller to treat.
#include "audiofile/AudioLayout.h"

namespace veldra::audiofile
{
// Reads frames [first, first + count) of the layout's `frames` into one array per channel, each
// with room for `count` values (a null array skips its channel). Returns the frames read: fewer
// than asked only past the layout's frames or where the bytes could not be read.
std::uint64_t readFrames (const ByteSource& bytes, const AudioLayout& layout, std::uint64_t first, std::uint64_t count,
                          float* const* channels);
} // namespace veldra::audiofile
