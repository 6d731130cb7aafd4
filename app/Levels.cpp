// The scene probe's levels file: one linear input level a line, one line a frame.
#include "InputFile.h"
#include "SceneProbe.h"

#include <charconv>
#include <cmath>

namespace quen::cli
{
std::vector<float> parseLevels (std::string_view text, const std::string& path)
{
    std::vector<float> levels;
    int number = 0;
    // A last line without a newline ends at text.size(), which puts start one past the end and
    // stops the loop.
    for (std::size_t start = 0; start < text.size();)
    {
        const std::size_t end = std::min (text.find ('\n', start), text.size());
        const std::string_view line = text.substr (start, end - start);
        start = end + 1;
        ++number;
        const auto first = line.find_first_not_of (" \t\r");
        if (first == std::string_view::npos)
            continue;
        const auto last = line.find_last_not_of (" \t\r");
        const std::string word (line.substr (first, last - first + 1));
        float v = 0;
        const auto [stop, error] = std::from_chars (word.data(), word.data() + word.size(), v);
        // from_chars stops at the first character it cannot use, so "0.5dB" is caught by the stop
        // test; it also accepts "inf" and "nan", which isfinite turns away.
        if (error != std::errc() || stop != word.data() + word.size() || ! std::isfinite (v))
            throw InputError ("levels '" + path + "': line " + std::to_string (number) + " '" + word + "' is not a finite number");
        levels.push_back (v);
    }
    return levels;
}

std::vector<float> readLevels (const std::string& path)
{
    std::vector<std::uint8_t> bytes;
    try
    {
        bytes = readInputFile (path, largestLevelsBytes, "levels file");
    }
    catch (const InputError& e)
    {
        // "'a.txt': no such file" becomes "levels 'a.txt': no such file".
        throw InputError (std::string ("levels ") + e.what());   // named as the parser names it
    }
    return parseLevels (std::string_view (reinterpret_cast<const char*> (bytes.data()), bytes.size()), path);
}
} // namespace quen::cli
