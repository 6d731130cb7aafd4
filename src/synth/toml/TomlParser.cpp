#include "synth/toml/TomlParser.h"

namespace cabir::toml
{
ParseResult parse (const char*, std::size_t)
{
    ParseResult r;
    r.error = { TooLarge, 1, 1 };
    return r;
}
} // namespace cabir::toml
