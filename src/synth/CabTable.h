#pragma once
// The cabinet table text: named sections of `key = value` lines, an `inherit` key that lays other
// sections under a section, and option sections laid over their target while parsing. The
// built-in bass and guitar tables hold the acoustic data of every synthesised cabinet. Nothing in
// a table is an error: malformed lines are skipped, unknown names resolve to nothing. Pure
// functions, any thread.
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cabir::synth
{
using KeyMap = std::map<std::string, std::string>;   // ordered by key bytes, each key once
// In text order; two sections may share a name and then both stand in the list.
using Sections = std::vector<std::pair<std::string, KeyMap>>;

// Parses a whole table. Option sections whose name is in `disabledOptions` are dropped; the
// others are laid over every section named by their target and leave the result.
Sections parseTable (std::string_view text, const std::vector<std::string>& disabledOptions = {});

// The flat key map of the section(s) of a name with everything they inherit laid under their own
// keys; later names of an `inherit` list win, and names are followed no deeper than 8 levels
// below the first call (callers pass depth 0).
KeyMap resolveInherit (const Sections& sections, const std::string& name, int depth = 0);
} // namespace cabir::synth
