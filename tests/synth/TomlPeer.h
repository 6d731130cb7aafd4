/*
 * Walks both trees in step: samePeerTable looks our keys up by name and hands each value to
 * samePeerValue, which calls back for subtables and for the elements of an array of tables. The
 * first mismatch ends the walk and leaves its path and reason in `why`. peerReadsAlike starts from
 * text and turns a parse error into the same false with a reason.
 */
#pragma once
// Compares one of our TOML trees with what toml++ reads from the same text: the same keys, kinds
// and values (decimals as the nearest double, sign of zero included). toml++ is an independent
// reader here, nothing more.
#include "synth/toml/TomlValue.h"

#include <toml++/toml.h>

#include <cmath>
#include <string>

namespace quen::test
{
// Declared ahead because the two functions call each other; the default path may stand only here,
// not again at the definition. An empty path is the root, so a top-level key reports as ".key".
bool samePeerTable (const cabir::toml::Table& ours, const ::toml::table& peer, std::string& why, const std::string& path = {});

inline bool samePeerValue (const cabir::toml::Value& v, const ::toml::node& n, std::string& why, const std::string& path)
{
    namespace ct = cabir::toml;
    auto differ = [&] (const char* what) { why = path + ": " + what; return false; };
    switch (v.kind())
    {
        case ct::Kind::String:
            // The kind test comes first: as_string() is null for another kind, and && stops before
            // the dereference.
            return (n.is_string() && n.as_string()->get() == *v.string()) || differ ("string");
        case ct::Kind::Integer:
            return (n.is_integer() && n.as_integer()->get() == *v.integer()) || differ ("integer");
        case ct::Kind::Decimal:
        {
            // == takes 0.0 and -0.0 as equal, hence the separate sign test.
            const double x = v.decimal()->toDouble();
            return (n.is_floating_point() && n.as_floating_point()->get() == x
                    && std::signbit (n.as_floating_point()->get()) == std::signbit (x)) || differ ("decimal");
        }
        case ct::Kind::Boolean:
            return (n.is_boolean() && n.as_boolean()->get() == *v.boolean()) || differ ("boolean");
        case ct::Kind::Array:
        {
            const auto* a = n.as_array();
            // Equal sizes let one index serve both arrays below.
            if (a == nullptr || a->size() != v.array()->size())
                return differ ("array");
            for (std::size_t i = 0; i < a->size(); ++i)
                if (! samePeerValue ((*v.array())[i], *a->get (i), why, path + "[" + std::to_string (i) + "]"))
                    return false;
            return true;
        }
        case ct::Kind::Table:
            // A mismatch inside the table has already written its own, more exact reason; differ
            // fills in only while `why` is empty.
            return (n.is_table() && samePeerTable (*v.table(), *n.as_table(), why, path)) || (why.empty() ? differ ("table") : false);
        case ct::Kind::TableArray:
        {
            // toml++ has no kind of its own for arrays of tables, so each element must prove to be
            // a table.
            const auto* a = n.as_array();
            if (a == nullptr || a->size() != v.tableArray()->size())
                return differ ("array of tables");
            for (std::size_t i = 0; i < a->size(); ++i)
            {
                const auto* t = a->get (i)->as_table();
                if (t == nullptr)
                    return differ ("array of tables element");
                if (! samePeerTable ((*v.tableArray())[i], *t, why, path + "[" + std::to_string (i) + "]"))
                    return false;
            }
            return true;
        }
    }
    return false;
}

inline bool samePeerTable (const cabir::toml::Table& ours, const ::toml::table& peer, std::string& why, const std::string& path)
{
    // With equal counts, finding each of our keys in the peer is enough; key order is not
    // compared.
    if (ours.entries.size() != peer.size())
    {
        why = path + ": " + std::to_string (ours.entries.size()) + " keys, toml++ " + std::to_string (peer.size());
        return false;
    }
    for (const auto& e : ours.entries)
    {
        const auto* n = peer.get (e.key);
        if (n == nullptr)
        {
            why = path + "." + e.key + ": missing in toml++";
            return false;
        }
        if (! samePeerValue (e.value, *n, why, path + "." + e.key))
            return false;
    }
    return true;
}

// toml++'s reading of text compared with ours; false with a reason when it refuses the text.
inline bool peerReadsAlike (const std::string& text, const cabir::toml::Table& ours, std::string& why)
{
    try
    {
        const auto peer = ::toml::parse (text);
        return samePeerTable (ours, peer, why);
    }
    catch (const ::toml::parse_error& e)
    {
        why = std::string ("toml++ refuses it: ") + std::string (e.description());
        return false;
    }
}
} // namespace quen::test
