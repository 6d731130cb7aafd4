/*
 * The calls nest, so a test writes a whole tree as one expression: scalars go into tableOf's
 * braces, sub makes the table a value again, and inl does both with the inline form set.
 */
#pragma once
// Small builders for TOML trees in tests.
#include "synth/toml/TomlValue.h"

#include <initializer_list>
#include <string>
#include <utility>

namespace quen::test
{
namespace ct = cabir::toml;

inline ct::Table tableOf (std::initializer_list<std::pair<std::string, ct::Value>> entries, bool inlineForm = false)
{
    ct::Table t;
    t.inlineForm = inlineForm;
    for (const auto& [k, v] : entries)
        t.insert (k, v);
    return t;
}

inline ct::Value str (std::string s) { return ct::Value::ofString (std::move (s)); }
inline ct::Value num (std::int64_t i) { return ct::Value::ofInteger (i); }
inline ct::Value dec (std::int64_t m, int places, bool negativeZero = false)
{
    // An integer m cannot carry the sign of zero, hence the flag; places must fit eight bits, as
    // 256 would wrap to 0.
    return ct::Value::ofDecimal ({ m, static_cast<std::uint8_t> (places), static_cast<std::uint8_t> (negativeZero) });
}
inline ct::Value sub (ct::Table t) { return ct::Value::ofTable (std::move (t)); }
inline ct::Value inl (std::initializer_list<std::pair<std::string, ct::Value>> entries) { return sub (tableOf (entries, true)); }
} // namespace quen::test
