#pragma once
// Byte-level pieces of the namz container shared by the packer and the readers: the header
// layout, the limits, the bracket-depth scan run before any JSON text is parsed, the exact
// binary16 conversions and the plane-gathering weight reader.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace namz::format
{
inline constexpr std::uint8_t magic[4] = { 0x4E, 0x41, 0x4D, 0x5A };   // "NAMZ"
inline constexpr std::uint8_t writtenVersion = 2;
inline constexpr int maxDepth = 128;                 // open brackets in any JSON text
inline constexpr std::size_t maxMetaBytes = 65535;   // u16 length field
inline constexpr std::uint8_t shuffleFlag = 0x01;

// Offsets of the fixed header fields.
inline constexpr std::size_t versionAt = 4, reservedAt = 5, encodingAt = 6, flagsAt = 7, metaLenAt = 8;

// The format stores the model text length, the tensor count and each tensor size as u32: true
// when all three fit, so the packer refuses what it cannot store instead of truncating a length.
inline bool sizesFit (std::uint64_t textBytes, std::uint64_t tensorCount, std::uint64_t largestTensor) noexcept
{
    constexpr std::uint64_t u32Max = 0xFFFFFFFFu;
    return textBytes <= u32Max && tensorCount <= u32Max && largestTensor <= u32Max;
}

// True when no point of the text lies inside more than 128 open brackets. Brackets inside
// strings do not count; the scan does not validate the JSON, it only bounds the nesting the
// parser will see (and so the stack depth of everything that walks the parsed value).
bool depthWithinLimit (const void* text, std::size_t size) noexcept;

// binary32 -> binary16, round to nearest, ties to even. False for a non-finite input or a
// magnitude that does not fit (65520 or more).
bool floatToHalf (float value, std::uint16_t& half) noexcept;

// binary16 -> binary32, exact (subnormals normalised, infinities and NaNs kept).
float halfToFloat (std::uint16_t half) noexcept;

inline bool isFiniteBits (float value) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &value, 4);
    return (bits & 0x7F800000u) != 0x7F800000u;
}

inline std::uint32_t readU32 (const std::uint8_t* p) noexcept
{
    return std::uint32_t (p[0]) | (std::uint32_t (p[1]) << 8) | (std::uint32_t (p[2]) << 16)
         | (std::uint32_t (p[3]) << 24);
}

inline std::uint16_t readU16 (const std::uint8_t* p) noexcept
{
    return std::uint16_t (p[0] | (p[1] << 8));
}

// Decodes count weights starting at weight index first of a blob holding total weights of
// bytesPerWeight bytes each (2 = binary16, 4 = binary32), gathering bytes from the planes when
// shuffled. Returns false when a decoded weight is not finite.
bool readWeights (const std::uint8_t* blob, std::size_t total, int bytesPerWeight, bool shuffled,
                  std::size_t first, std::size_t count, float* out) noexcept;
} // namespace namz::format
