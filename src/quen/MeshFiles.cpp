// Mesh files from the art folder: the layout check that locates vertices and indices in the
// caller's bytes, the index check made before anything is handed to the GPU, the structure kind
// named by an entry, and the pit radius and credit line of a companion text.
#include "quen/QuenWorld.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace veldra::quen
{
namespace
{
std::uint32_t u32At (const std::uint8_t* p)
{
    return std::uint32_t (p[0]) | std::uint32_t (p[1]) << 8 | std::uint32_t (p[2]) << 16 | std::uint32_t (p[3]) << 24;
}

// A companion text is searched only in its first 64 KiB.
std::string_view searchable (std::string_view text) { return text.substr (0, std::min<std::size_t> (text.size(), 65536)); }

bool wordCharacter (char c) { return std::isalnum ((unsigned char) c) != 0 || c == '_'; }
bool space (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool digitOrDot (char c) { return (c >= '0' && c <= '9') || c == '.'; }

std::size_t skipSpace (std::string_view t, std::size_t i)
{
    while (i < t.size() && space (t[i]))
        ++i;
    return i;
}

bool startsWithNoCase (std::string_view t, std::size_t at, std::string_view word)
{
    if (t.size() - at < word.size())
        return false;
    for (std::size_t k = 0; k < word.size(); ++k)
        if (std::tolower ((unsigned char) t[at + k]) != word[k])
            return false;
    return true;
}

// The two patterns are matched by hand, scanning left to right: the standard library's regular
// expressions recurse once per character matched and overflow the stack on a long line. Neither
// pattern needs backtracking, so the first position that matches is the one a regex search finds.

// (?:pit|radius)\s*[:=]?\s*([\d.]+), case-insensitive: the digits and dots.
std::optional<std::string_view> pitNumber (std::string_view t)
{
    for (std::size_t at = 0; at < t.size(); ++at)
        for (std::string_view word : { std::string_view ("pit"), std::string_view ("radius") })
        {
            if (! startsWithNoCase (t, at, word))
                continue;
            // Giving back a space or the sign would leave no digit either: no backtracking needed.
            std::size_t i = skipSpace (t, at + word.size());
            if (i < t.size() && (t[i] == ':' || t[i] == '='))
                i = skipSpace (t, i + 1);
            std::size_t end = i;
            while (end < t.size() && digitOrDot (t[end]))
                ++end;
            if (end > i)
                return t.substr (i, end - i);
        }
    return std::nullopt;
}

// credit:?\s*([^\n]*), case-sensitive: the rest of the line.
std::optional<std::string_view> creditLine (std::string_view t)
{
    const std::size_t at = t.find ("credit");
    if (at == std::string_view::npos)
        return std::nullopt;
    std::size_t i = at + 6;
    if (i < t.size() && t[i] == ':')
        ++i;
    i = skipSpace (t, i);
    const std::size_t end = std::min (t.find ('\n', i), t.size());
    return t.substr (i, end - i);
}
} // namespace

QuenWorld::MeshView QuenWorld::readMesh (const std::uint8_t* data, std::size_t size)
{
    MeshView view;
    if (data == nullptr || size < 16)
        return view;
    view.vertexCount = u32At (data + 8);
    view.indexCount = u32At (data + 12);
    const std::uint64_t need = 16 + 40 * std::uint64_t (view.vertexCount) + 4 * std::uint64_t (view.indexCount);
    if (std::memcmp (data, "CBMESH1", 7) != 0 || std::uint64_t (size) < need)
        return view;
    view.ok = true;
    view.indexOffset = 16 + 40 * std::uint64_t (view.vertexCount);
    return view;
}

bool QuenWorld::meshIndicesFit (const std::uint8_t* data, const MeshView& view)
{
    constexpr std::uint32_t glSizeMax = std::uint32_t (std::numeric_limits<std::int32_t>::max());
    if (data == nullptr || ! view.ok || view.indexCount == 0 || view.indexCount % 3 != 0 || view.indexCount > glSizeMax
        || view.vertexCount > glSizeMax)
        return false;
    const std::uint8_t* at = data + view.indexOffset;
    for (std::uint32_t i = 0; i < view.indexCount; ++i, at += 4)
        if (u32At (at) >= view.vertexCount)
            return false;
    return true;
}

int QuenWorld::roleOf (std::string_view name)
{
    std::string lower (name);
    for (char& c : lower)
        c = char (std::tolower ((unsigned char) c));
    for (std::size_t k = 0; k < variants.size(); ++k)
        if (lower.rfind (variants[k], 0) == 0)
            return int (k);
    return -1;
}

std::optional<double> QuenWorld::pitRadiusOf (std::string_view text)
{
    const auto number = pitNumber (searchable (text));
    if (! number)
        return std::nullopt;
    const std::string group (*number);
    char* end = nullptr;
    const double v = std::strtod (group.c_str(), &end);
    if (end != group.c_str() + group.size())
        return std::numeric_limits<double>::quiet_NaN();
    return v;
}

std::optional<std::string> QuenWorld::creditOf (std::string_view text)
{
    const auto found = creditLine (searchable (text));
    if (! found)
        return std::nullopt;
    std::string line (*found);
    while (! line.empty() && space (line.back()))
        line.pop_back();
    std::size_t first = 0;
    while (first < line.size() && space (line[first]))
        ++first;
    line.erase (0, first);
    if (line.size() >= 4)
    {
        std::string head = line.substr (0, 4);
        for (char& c : head)
            c = char (std::tolower ((unsigned char) c));
        if (head == "none" && (line.size() == 4 || ! wordCharacter (line[4])))
            return std::nullopt;
    }
    return line;
}
} // namespace veldra::quen
