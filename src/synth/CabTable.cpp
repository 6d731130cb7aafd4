/*
 * Turns table text into sections in two passes, then flattens a section with what it inherits. The
 * first pass reads line by line into a working list; the second separates the option sections and
 * lays them over their targets once the whole list is known. Flattening works on the finished
 * list, so a section that inherits an option's target also receives the option's keys. Later
 * writes replace earlier ones throughout, which makes the order of sections and keys matter.
 */
#include "synth/CabTable.h"

#include <algorithm>

namespace cabir::synth
{
namespace
{
// Trims the characters of `blanks` from both ends (checked by hand: find_first_not_of looks each
// character up in the set with a library call).
std::string_view trim (std::string_view s, std::string_view blanks)
{
    const auto blank = [blanks] (char c) {
        for (char b : blanks)
            if (c == b)
                return true;
        return false;
    };
    std::size_t from = 0, to = s.size();
    while (from < to && blank (s[from]))
        ++from;
    while (to > from && blank (s[to - 1]))
        --to;
    return s.substr (from, to - from);
}

constexpr std::string_view lineBlanks = " \t\r";
constexpr std::string_view nameBlanks = " \t";

struct Option
{
    std::string target;
    KeyMap keys;
};
} // namespace

Sections parseTable (std::string_view text, const std::vector<std::string>& disabledOptions)
{
    Sections work;
    // The bound includes text.size() so a last line without a newline is read too; start then
    // becomes size + 1 and ends the loop.
    for (std::size_t start = 0; start <= text.size();)
    {
        auto end = text.find ('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        auto line = text.substr (start, end - start);
        start = end + 1;
        // The cut comes before any other test, so a value can't contain '#'.
        if (const auto hash = line.find ('#'); hash != std::string_view::npos)
            line = line.substr (0, hash);
        line = trim (line, lineBlanks);
        if (line.empty())
            continue;
        if (line.front() == '[' && line.back() == ']' && line.size() >= 2)
        {
            work.emplace_back (std::string (trim (line.substr (1, line.size() - 2), lineBlanks)), KeyMap {});
            continue;
        }
        // Only the first '=' splits, so a value may hold more of them. Keys ahead of the first
        // header have no section to go to.
        const auto eq = line.find ('=');
        if (eq == std::string_view::npos || work.empty())
            continue;
        work.back().second.insert_or_assign (std::string (trim (line.substr (0, eq), lineBlanks)),
                                             std::string (trim (line.substr (eq + 1), lineBlanks)));
    }

    Sections result;
    std::vector<Option> options;
    result.reserve (work.size());
    for (auto& [name, keys] : work)
    {
        const std::string_view n = name;
        const auto colon = n.find (':');
        // "option bright: 4x10 cap" gives the name "bright" and the target "4x10 cap"; 7 is the
        // length of "option ".
        if (n.rfind ("option ", 0) == 0 && colon != std::string_view::npos)
        {
            const auto optionName = trim (n.substr (7, colon - 7), nameBlanks);
            if (std::find (disabledOptions.begin(), disabledOptions.end(), optionName) == disabledOptions.end())
                options.push_back ({ std::string (trim (n.substr (colon + 1), nameBlanks)), std::move (keys) });
            continue;
        }
        result.emplace_back (std::move (name), std::move (keys));
    }
    // Options run in text order, so the later of two wins on a shared key. The target keeps its
    // own label.
    for (const auto& option : options)
        for (auto& [name, keys] : result)
            if (name == option.target)
                for (const auto& [key, value] : option.keys)
                    if (key != "label")
                        keys.insert_or_assign (key, value);
    return result;
}

KeyMap resolveInherit (const Sections& sections, const std::string& name, int depth)
{
    KeyMap map;
    for (const auto& [sectionName, keys] : sections)
    {
        if (sectionName != name)
            continue;
        // Depths 0 to 7 follow the list and depth 8 gives only its own keys, which also ends a
        // cycle of sections inheriting each other.
        if (depth <= 7)
            if (const auto inherit = keys.find ("inherit"); inherit != keys.end())
            {
                const std::string_view list = inherit->second;
                for (std::size_t from = 0; from <= list.size();)
                {
                    auto comma = list.find (',', from);
                    if (comma == std::string_view::npos)
                        comma = list.size();
                    const auto part = trim (list.substr (from, comma - from), nameBlanks);
                    from = comma + 1;
                    if (part.empty())
                        continue;
                    for (auto& [key, value] : resolveInherit (sections, std::string (part), depth + 1))
                        map.insert_or_assign (key, std::move (value));
                }
            }
        // Own keys go in last, so they override the inherited ones.
        for (const auto& [key, value] : keys)
            map.insert_or_assign (key, value);
    }
    return map;
}
} // namespace cabir::synth
