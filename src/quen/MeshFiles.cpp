// Mesh files from the art folder: the layout check that locates vertices and indices in the
// caller's bytes, the index check made before anything is handed to the GPU, the structure kind
// named by an entry, and the pit radius and credit line of a companion text.
#include "quen/QuenWorld.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <regex>

namespace veldra::quen
{
namespace
{
std::uint32_t u32At (const std::uint8_t* p)
{
    return std::uint32_t (p[0]) | std::uint32_t (p[1]) << 8 | std::uint32_t (p[2]) << 16 | std::uint32_t (p[3]) << 24;
}

// The regular-expression engine recurses once per character it matches, so a huge one-line
// companion text is searched only in its first 64 KiB.
std::string_view searchable (std::string_view text) { return text.substr (0, std::min<std::size_t> (text.size(), 65536)); }

bool wordCharacter (char c) { return std::isalnum ((unsigned char) c) != 0 || c == '_'; }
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
    static const std::regex pattern ("(?:pit|radius)\\s*[:=]?\\s*([\\d.]+)", std::regex::ECMAScript | std::regex::icase);
    const std::string_view part = searchable (text);
    std::match_results<std::string_view::const_iterator> m;
    if (! std::regex_search (part.begin(), part.end(), m, pattern))
        return std::nullopt;
    const std::string group = m[1].str();
    char* end = nullptr;
    const double v = std::strtod (group.c_str(), &end);
    if (end != group.c_str() + group.size())
        return std::numeric_limits<double>::quiet_NaN();
    return v;
}

std::optional<std::string> QuenWorld::creditOf (std::string_view text)
{
    static const std::regex pattern ("credit:?\\s*([^\\n]*)", std::regex::ECMAScript);
    const std::string_view part = searchable (text);
    std::match_results<std::string_view::const_iterator> m;
    if (! std::regex_search (part.begin(), part.end(), m, pattern))
        return std::nullopt;
    std::string line = m[1].str();
    const auto space = [] (char c) { return std::isspace ((unsigned char) c) != 0; };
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
