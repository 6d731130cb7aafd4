#pragma once
// The software landscape's palette entries: components computed in single precision, clamped
// to 0 … 1, scaled by 255 and taken to the nearest integer, packed as opaque 0xAARRGGBB.
// Shared by the map and look files of Mars1993.
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace veldra::corlen::mars1993
{
inline std::uint32_t opaque (int r, int g, int b) noexcept
{
    return 0xFF000000u | ((std::uint32_t) r << 16) | ((std::uint32_t) g << 8) | (std::uint32_t) b;
}

inline int component (float c) noexcept { return (int) std::round (255.0f * std::clamp (c, 0.0f, 1.0f)); }
} // namespace veldra::corlen::mars1993
