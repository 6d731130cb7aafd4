#pragma once
// The canonical writer of the TOML subset and its measuring pass. Equal trees give byte-identical
// texts: plain keys of a table first (in insertion order), then its sub-tables under header lines,
// then its arrays of tables; a blank line between sections. Any thread.
#include "synth/toml/TomlValue.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace cabir::toml
{
// The canonical text, or the empty text when a limit is passed or a value is invalid.
std::string write (const Table& root);

struct Measure
{
    bool ok = false;
    std::size_t length = 0;   // exactly write(root).size() when ok
};

// What write would give, without building the text.
Measure measure (const Table& root);

// A key as the writer writes it: bare when non-empty and made of ASCII letters, digits, '-' and
// '_', else a quoted basic string. Also names keys in reader notes.
void appendKeyText (std::string& out, std::string_view key);
std::string keyText (std::string_view key);
} // namespace cabir::toml
