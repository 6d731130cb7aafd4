/*
 * Turns the JSON object behind a 10-byte capture header into a flat map of texts. The header and
 * length are checked first, then depthWithinLimit scans the raw text, and only then does the
 * parser build the block. A block that fails a check or does not parse gives an empty map, the
 * same result as a block without members.
 */
#include "rigs/NamzMetaReader.h"

#include <nlohmann/json.hpp>

#include <cstring>

namespace veldra::device
{
namespace
{
// Bounds the nesting before the parser sees the block: at most 128 open brackets.
bool depthWithinLimit (const char* text, size_t size)
{
    int depth = 0;
    for (size_t i = 0; i < size; ++i)
    {
        const char c = text[i];
        if (c == '"')
        {
            // Brackets inside a string do not nest, so strings are skipped whole; stepping over
            // the character after a backslash keeps an escaped quote from ending the string early.
            for (++i; i < size && text[i] != '"'; ++i)
                if (text[i] == '\\' && i + 1 < size)
                    ++i;
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > 128)
                return false;
        }
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
    }
    return true;
}
} // namespace

std::map<std::string, std::string> namzMetadata (const std::byte* data, size_t size)
{
    std::map<std::string, std::string> meta;
    if (data == nullptr || size < 10 || std::memcmp (data, "NAMZ", 4) != 0 || std::to_integer<int> (data[4]) < 2)
        return meta;
    // Low byte first: 0x2C then 0x01 gives 44 + 256 = 300, which needs a size of at least 310.
    const size_t length = std::to_integer<size_t> (data[8]) | (std::to_integer<size_t> (data[9]) << 8);
    if (length == 0 || 10 + length > size)
        return meta;
    const char* text = reinterpret_cast<const char*> (data) + 10;
    if (! depthWithinLimit (text, length))
        return meta;
    try
    {
        auto block = nlohmann::json::parse (text, text + length, nullptr, false);
        if (block.is_discarded() || ! block.is_object())
            return meta;
        for (auto it = block.begin(); it != block.end(); ++it)
        {
            auto& v = it.value();
            std::string t;
            if (v.is_string()) t = v.get<std::string>();
            else if (v.is_boolean()) t = v.get<bool>() ? "true" : "false";
            else if (v.is_number_unsigned()) t = std::to_string (v.get<uint64_t>());
            else if (v.is_number_integer()) t = std::to_string (v.get<int64_t>());
            else if (v.is_number_float()) t = std::to_string (v.get<double>());
            else t = v.dump();
            meta[it.key()] = std::move (t);
        }
    }
    catch (...)
    {
    }
    return meta;
}
} // namespace veldra::device
