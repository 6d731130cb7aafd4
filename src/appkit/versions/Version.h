#pragma once
// Version texts such as v1.4.2: three numbers, and whether one version is newer than another.
// Only a narrow shape is accepted, so a malformed tag or reply can never announce an update.
// Stateless; any thread.
#include "text/AppendUtf8.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrune::appkit
{
struct VersionTriple
{
    std::int32_t major = 0, minor = 0, patch = 0;
    bool operator== (const VersionTriple&) const = default;
};

// Reads leading numbers leniently: 1.2.3-beta gives 1.2.3, 1.2 gives 1.2.0; a seven-digit run or an
// empty text gives 0.0.0.
VersionTriple parseVersion (const char* text, std::size_t length);
inline VersionTriple parseVersion (std::string_view text) { return parseVersion (text.data(), text.size()); }

// An optional v/V, then exactly three dot-separated runs of 1 to 6 digits.
bool hasVersionShape (std::string_view text);

// True when `candidate` is well shaped, not 0.0.0, and strictly newer than `current`; a current
// text that is empty or badly shaped counts as older than anything.
bool compareVersions (std::string_view current, std::string_view candidate);

// Digits only (no prefix), no leading zeros in a run, not 0.0.0.
bool isPlainVersion (std::string_view text);

// Appends the UTF-8 form of a code point (the shared text helper).
using kestrune::text::appendUtf8;
} // namespace kestrune::appkit
