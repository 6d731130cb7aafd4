#include "synth/toml/TomlWriter.h"

namespace cabir::toml
{
std::string write (const Table&) { return {}; }
Measure measure (const Table&) { return {}; }
void appendKeyText (std::string& out, std::string_view key) { out += key; }
std::string keyText (std::string_view key) { std::string s; appendKeyText (s, key); return s; }
} // namespace cabir::toml
