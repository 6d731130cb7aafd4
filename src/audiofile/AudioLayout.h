#pragma once
// The guard every audio file the product decodes passes first: it walks the chunks of a WAV
// (RIFF or RF64) or an AIFF / AIFF-C file, checks what the header states against what the bytes
// hold, and either describes where the samples are and how they are stored or says, in words
// for the user, why the file is refused. It reads headers only, never more than a chunk header
// or a format chunk at a time, and allocates nothing the file could size.
#include "audiofile/ByteSource.h"

#include <cstdint>
#include <optional>
#include <string>

namespace veldra::audiofile
{
inline constexpr int maxChannels = 64;
inline constexpr double lowestRate = 1.0, highestRate = 3'000'000.0;   // Hz
inline constexpr int maxChunks = 4096;   // chunk headers walked before the samples are found

enum class Container { wav, rf64, aiff, aifc };

// How one sample is stored: an integer of `width` bytes (WAV's 8-bit samples are unsigned,
// offset by 128), or an IEEE float of 4 or 8 bytes.
enum class Encoding { integer, offsetInteger, float32, float64 };

struct AudioLayout
{
    Container container = Container::wav;
    Encoding encoding = Encoding::integer;
    bool bigEndian = false;
    int channels = 0;                  // 1 … maxChannels
    int bits = 0;                      // significant bits of a sample, as the header states them
    int width = 0;                     // bytes a sample takes in the file
    double sampleRate = 0.0;           // lowestRate … highestRate
    std::uint64_t dataOffset = 0;      // the first byte of the first frame
    std::uint64_t statedFrames = 0;    // the frames the header states
    std::uint64_t frames = 0;          // the frames the bytes hold: at most statedFrames

    int frameBytes() const { return channels * width; }
};

struct Inspection
{
    std::optional<AudioLayout> layout;
    // Why the file is refused, as a phrase that follows its name: "is not a WAV or AIFF file",
    // "has 0 channels; 1 to 64 are read". Empty when `layout` is set.
    std::string refusal;
};

// The layout of the file's samples, or why the file is refused. Legal files in any chunk order
// are read (the data before the format chunk, SSND before COMM), whatever their name, also with
// an odd chunk's pad byte missing. Metadata chunks are stepped over unread.
Inspection inspect (const ByteSource& bytes);
} // namespace veldra::audiofile
