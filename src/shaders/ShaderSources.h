#pragma once

#include <string>
#include <string_view>
#include <vector>

// Finding the scene's GLSL sources by path and expanding their include lines into one text.
namespace veldra::shaders
{
// A named text for include lines of the form #include <name>. The caller keeps the name's
// characters alive.
struct Written
{
    std::string_view name;
    std::string text;
};

using FileOf = std::string_view (*) (std::string_view path);

// The text of the built-in source at "folder/name", or an empty view when there is none.
std::string_view file (std::string_view path);

// The text with every include line expanded: #include <name> takes the written entry's text as
// it is; #include "path" takes fileOf(path), itself expanded, at most eight files deep. Any
// malformed or unresolved include gives the empty string.
std::string assemble (std::string_view text, FileOf fileOf, const std::vector<Written>& written);

// assemble over the built-in source at path, with file() resolving its includes.
std::string source (std::string_view path, const std::vector<Written>& written);

// Rewrites from the older GLSL dialect: after the header, "attribute" becomes "in" and "varying"
// "out" (vertex); "varying" becomes "in", "texture2D" "texture" and "gl_FragColor" an output
// declared after the header (fragment). An empty header returns the text unchanged.
std::string vertexToV3 (std::string_view text, std::string_view header);
std::string fragmentToV3 (std::string_view text, std::string_view header);
} // namespace veldra::shaders
