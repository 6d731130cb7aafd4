#pragma once
// The decoded picture record of the sibling scenes' GL side, shared with this product's scene art.
#include <cstdint>
#include <vector>

namespace veldra::underwater
{
struct UnderwaterGl
{
    // width × height pixels of four bytes (red, green, blue, alpha), rows from the top, packed
    // without gaps. The empty picture is 0 × 0 with no bytes.
    struct Picture
    {
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::vector<std::uint8_t> rgba;
    };
};
} // namespace veldra::underwater
