/*
 * Looks up built-in GLSL text by path, pastes in its includes line by line, and rewrites
 * older-dialect keywords by plain text replacement. Quoted includes recurse through a lookup
 * function, while angle-bracket ones take caller-supplied text. Failure anywhere in the expansion
 * travels up as false and becomes an empty string, the same result as for a missing source.
 */
#include "shaders/ShaderSources.h"

#include "shaders/ShaderData.h"

#include <cstring>

namespace veldra::shaders
{
namespace
{
// The trailing blank is part of the match, and the match starts at column one: an indented include
// line is copied through as ordinary text.
constexpr std::string_view directive = "#include ";
constexpr int maxDepth = 8;

std::string_view lastComponent (std::string_view path)
{
    const auto slash = path.rfind ('/');
    return slash == std::string_view::npos ? path : path.substr (slash + 1);
}

const Written* findWritten (const std::vector<Written>& written, std::string_view name)
{
    for (const auto& w : written)
        if (w.name == name)
            return &w;
    return nullptr;
}

// Appends text to out with its include lines expanded; false on any failure (out is then
// discarded by the caller).
bool expand (std::string_view text, FileOf fileOf, const std::vector<Written>& written, int depth,
             std::string& out)
{
    std::size_t pos = 0;
    while (pos < text.size())
    {
        const auto newline = text.find ('\n', pos);
        const auto end = newline == std::string_view::npos ? text.size() : newline + 1;
        const auto line = text.substr (pos, end - pos);
        const auto content = newline == std::string_view::npos ? line : line.substr (0, line.size() - 1);
        pos = end;

        if (content.size() < directive.size() || content.substr (0, directive.size()) != directive)
        {
            out.append (line);
            continue;
        }
        // Directive, blank, opening delimiter, at least one name character, closing delimiter.
        if (content.size() < directive.size() + 3)
            return false;
        const char open = content[directive.size()];
        const char close = content.back();
        // Drops both delimiters: #include "a.glsl" has 17 characters, so 17 - 9 - 2 leaves the 6
        // of a.glsl.
        const auto name = content.substr (directive.size() + 1, content.size() - directive.size() - 2);

        if (open == '<' && close == '>')
        {
            const auto* w = findWritten (written, name);
            if (w == nullptr)
                return false;
            // Pasted without expansion, and the directive's own newline is not copied, so text
            // without a final newline runs into the next line.
            out.append (w->text);
        }
        else if (open == '"' && close == '"')
        {
            // The starting text has depth 0, so a quoted include met at depth 8 fails. This also
            // ends files that include each other in a cycle.
            if (fileOf == nullptr || depth >= maxDepth)
                return false;
            const auto included = fileOf (name);
            if (included.empty())
                return false;
            if (! expand (included, fileOf, written, depth + 1, out))
                return false;
        }
        else
        {
            return false;
        }
    }
    return true;
}

// The pattern must not be empty, or pos would never advance. Matches inside longer words count
// too: replacing texture2D turns texture2DLod into textureLod.
std::string replaceAll (std::string_view text, std::string_view pattern, std::string_view with)
{
    std::string out;
    out.reserve (text.size());
    std::size_t pos = 0;
    for (;;)
    {
        const auto hit = text.find (pattern, pos);
        if (hit == std::string_view::npos)
            break;
        out.append (text.substr (pos, hit - pos));
        out.append (with);
        pos = hit + pattern.size();
    }
    out.append (text.substr (pos));
    return out;
}
} // namespace

std::string_view file (std::string_view path)
{
    for (int row = 0; row < ShaderData::count; ++row)
    {
        if (ShaderData::paths[row] != path)
            continue;
        const char* resource = ShaderData::rows[row].resource;
        for (int r = 0; r < ShaderData::count; ++r)
        {
            const auto& data = ShaderData::rows[r];
            if (std::strcmp (data.resource, resource) != 0)
                continue;
            // Compares characters, not pointers, because lastComponent gives a string_view. It
            // confirms that the row found by resource name belongs to the requested path.
            if (data.fileName == nullptr || data.fileName != lastComponent (path))
                return {};
            return { data.bytes, static_cast<std::size_t> (data.size) };
        }
        return {};
    }
    return {};
}

std::string assemble (std::string_view text, FileOf fileOf, const std::vector<Written>& written)
{
    if (text.empty())
        return {};
    std::string out;
    out.reserve (2 * text.size());
    if (! expand (text, fileOf, written, 0, out))
        return {};
    return out;
}

std::string source (std::string_view path, const std::vector<Written>& written)
{
    return assemble (file (path), &file, written);
}

std::string vertexToV3 (std::string_view text, std::string_view header)
{
    if (header.empty())
        return std::string (text);
    std::string out (header);
    out += replaceAll (replaceAll (text, "attribute", "in"), "varying", "out");
    return out;
}

std::string fragmentToV3 (std::string_view text, std::string_view header)
{
    if (header.empty())
        return std::string (text);
    // The header is copied unrewritten and must end its own last line, since the declaration is
    // appended directly after it.
    std::string out (header);
    out += "out  vec4 fragColor;\n";
    out += replaceAll (replaceAll (replaceAll (text, "varying", "in"), "texture2D", "texture"),
                       "gl_FragColor", "fragColor");
    return out;
}
} // namespace veldra::shaders
