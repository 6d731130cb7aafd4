// The canonical writer and its measuring pass: texts of small trees byte for byte, the refused
// trees, and decimals from doubles.
#include "TomlTrees.h"
#include "synth/toml/TomlParser.h"
#include "synth/toml/TomlWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quen::test;

TEST (TomlWriter, TreesGiveTheirCanonicalText)
{
    struct Case { const char* name; ct::Table tree; std::string text; };
    // In a multi-line string the line feed after the opening quotes is not part of the value, and
    // only quotes that touch the closing ones are escaped: in x, line feed, y"z" the first quote
    // stays bare and the last gets a backslash. A decimal is its mantissa with the point set by
    // its places, zeros kept: 150 with 2 places gives 1.50.
    const Case cases[] = {
        { "empty root", {}, "" },
        { "decimals keep their places", tableOf ({ { "a", dec (150, 2) }, { "b", dec (0, 1, true) }, { "c", dec (500, 3) }, { "d", dec (-7, 1) } }),
          "a = 1.50\nb = -0.0\nc = 0.500\nd = -0.7\n" },
        { "integers", tableOf ({ { "a", num (INT64_MIN) }, { "b", num (0) }, { "c", num (42) } }),
          "a = -9223372036854775808\nb = 0\nc = 42\n" },
        { "booleans and arrays", tableOf ({ { "t", ct::Value::ofBool (true) }, { "e", ct::Value::ofArray ({}) },
                                            { "v", ct::Value::ofArray ({ num (1), num (-2) }) } }),
          "t = true\ne = []\nv = [1, -2]\n" },
        { "line feed: multi-line in a body, escaped elsewhere",
          tableOf ({ { "a", str ("x\ny\"z\"") }, { "b", ct::Value::ofArray ({ str ("x\ny") }) }, { "c", inl ({ { "s", str ("x\ny") } }) } }),
          "a = \"\"\"\nx\ny\"z\\\"\"\"\"\nb = [\"x\\ny\"]\nc = { s = \"x\\ny\" }\n" },
        { "quotes before the closing triple quote", tableOf ({ { "a", str ("\n\"\"\"") } }), "a = \"\"\"\n\n\\\"\\\"\\\"\"\"\"\n" },
        { "escapes", tableOf ({ { "a", str ("\t\x01\x7F\b\f\r\\\xC3\xA9") } }), "a = \"\t\\u0001\\u007F\\b\\f\\r\\\\\xC3\xA9\"\n" },
        { "keys quoted when not bare", tableOf ({ { "", num (1) }, { "a b", num (2) }, { "a.b", num (3) }, { "\xC3\xA9", num (4) }, { "A-z_9", num (5) } }),
          "\"\" = 1\n\"a b\" = 2\n\"a.b\" = 3\n\"\xC3\xA9\" = 4\nA-z_9 = 5\n" },
        { "a table of sub-tables only", tableOf ({ { "a", sub (tableOf ({ { "b", sub (tableOf ({ { "c", num (1) } })) } })) } }),
          "[a]\n\n[a.b]\nc = 1\n" },
        { "plain keys, then sections, then arrays of tables",
          tableOf ({ { "s", sub (tableOf ({ { "x", num (1) } })) },
                     { "arr", ct::Value::ofTableArray ({ tableOf ({ { "n", num (1) } }), tableOf ({}) }) },
                     { "z", num (9) },
                     { "q b", sub (tableOf ({ { "y", inl ({}) } })) } }),
          "z = 9\n\n[s]\nx = 1\n\n[\"q b\"]\ny = {}\n\n[[arr]]\nn = 1\n\n[[arr]]\n" },
        { "inline tables in a body and inside inline tables",
          tableOf ({ { "pts", ct::Value::ofTableArray ({ tableOf ({ { "x", num (1) } }, true), tableOf ({}, true) }) },
                     { "i", inl ({ { "t", ct::Value::ofTableArray ({ tableOf ({ { "x", num (1) } }, true) }) } }) } }),
          "pts = [\n    { x = 1 },\n    {},\n]\ni = { t = [{ x = 1 }] }\n" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto text = ct::write (c.tree);
        EXPECT_EQ (text, c.text);
        // The measuring pass has to agree to the byte with what was written, escapes and quoted
        // keys included.
        const auto m = ct::measure (c.tree);
        EXPECT_TRUE (m.ok);
        EXPECT_EQ (m.length, text.size());
        const auto back = ct::parse (text);
        ASSERT_TRUE (back.ok()) << back.error.code << " at " << back.error.line << ":" << back.error.column;
        // Texts are compared here, not trees, because some cases list their keys out of canonical
        // order: s, arr, z, "q b" is written as z, s, "q b", arr and parses back in that order.
        // Writing it again must change nothing.
        EXPECT_EQ (ct::write (back.root), text);
    }
}

TEST (TomlWriter, TreesOutsideTheLimitsWriteNothing)
{
    ct::Table deep;   // 17 nested sections: the innermost sits at depth 17
    for (int i = 0; i < 17; ++i)
        deep = tableOf ({ { "d", sub (deep) } });
    // The "r" section below puts the outermost of these sixteen inline tables at depth 1 and the
    // innermost at depth 16. Empty, it would pass, as the deepest round trip shows; its one entry
    // is what goes too deep.
    ct::Table deepInline = tableOf ({ { "x", num (1) } }, true);   // an inline table with entries at depth 16
    for (int i = 0; i < 15; ++i)
        deepInline = tableOf ({ { "d", sub (deepInline) } }, true);
    // The keys k0 to k65536 all differ, so none is dropped as a duplicate. A line has at most 15
    // bytes, "k65536 = 65536" and its line feed, so the text stays under 983,056 bytes, below 1
    // MiB, and the number of items is what counts.
    ct::Table many;
    for (int i = 0; i < 65537; ++i)
        many.insert (std::string ("k").append (std::to_string (i)), num (i));
    std::vector<ct::Value> elements (65537, num (0));

    struct Case { const char* name; ct::Table tree; };
    // Each tree is meant to break one limit, mostly by a single step, so that a refusal points at
    // its rule. The text over 1 MiB is made of strings of 65,536 bytes, one under the refused
    // length: seventeen of them hold 1,114,112 bytes against 1,048,576.
    const Case cases[] = {
        { "257-byte key", tableOf ({ { std::string (257, 'k'), num (1) } }) },
        { "key not UTF-8", tableOf ({ { "\xFF", num (1) } }) },
        { "65,537-byte string", tableOf ({ { "s", str (std::string (65537, 'x')) } }) },
        { "string not UTF-8", tableOf ({ { "s", str ("\xC0\x80") } }) },
        { "text over 1 MiB", tableOf ({ { "a", ct::Value::ofArray (std::vector<ct::Value> (17, str (std::string (65536, 'x')))) } }) },
        { "places 0", tableOf ({ { "d", dec (1, 0) } }) },
        { "places 10", tableOf ({ { "d", dec (1, 10) } }) },
        { "mantissa above 2^53", tableOf ({ { "d", dec ((std::int64_t (1) << 53) + 1, 1) } }) },
        { "negative zero with a mantissa", tableOf ({ { "d", dec (5, 1, true) } }) },
        { "mixed array", tableOf ({ { "a", ct::Value::ofArray ({ num (1), dec (10, 1) }) } }) },
        { "array holding a table", tableOf ({ { "a", ct::Value::ofArray ({ inl ({}) }) } }) },
        { "65,537 array elements", tableOf ({ { "a", ct::Value::ofArray (elements) } }) },
        { "empty array of tables", tableOf ({ { "a", ct::Value::ofTableArray ({}) } }) },
        { "65,537 items", many },
        { "sections 17 deep", deep },
        { "inline tables 16 deep with an entry", tableOf ({ { "r", sub (deepInline) } }) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (ct::write (c.tree), "");
        // The empty text alone doesn't prove a refusal, as an empty root gives it too; the
        // measuring pass tells the two apart.
        EXPECT_FALSE (ct::measure (c.tree).ok);
    }
    deep = deep.entries[0].value.table()[0];   // now 16 deep: the innermost, empty, at depth 16
    // One level less has to be written, which pins the limit between 16 and 17 and shows that
    // nothing but depth refused the tree above.
    EXPECT_NE (ct::write (deep), "");
}

TEST (TomlWriter, DecimalsFromDoublesRoundHalfAwayFromZero)
{
    // The decimal's fields are mantissa, places and the negative zero flag. All zeros stands for a
    // double that can't be converted, and isn't valid because 0 places is out of range.
    struct Case { double x; int places; ct::Decimal d; bool valid; };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The double is scaled by its places and rounded: 0.25 at 1 place is 2.5 and gives 3, -0.25
    // gives -3. -0.0001 at 3 places is -0.1, which rounds to 0, so the flag has to carry the sign.
    // 9007199254.740992 at 6 places lands on 2^53, the largest mantissa; 1e13 at 3 places would
    // need 10^16 and fails.
    const Case cases[] = {
        { 0.0005, 3, { 1, 3, 0 }, true },
        { 0.25, 1, { 3, 1, 0 }, true },
        { -0.25, 1, { -3, 1, 0 }, true },
        { -0.0001, 3, { 0, 3, 1 }, true },
        { -0.0, 1, { 0, 1, 1 }, true },
        { 1.5, 9, { 1500000000, 9, 0 }, true },
        { 9007199254.740992, 6, { 9007199254740992, 6, 0 }, true },
        { nan, 3, { 0, 0, 0 }, false },
        { 1e13, 3, { 0, 0, 0 }, false },
        { -std::numeric_limits<double>::infinity(), 1, { 0, 0, 0 }, false },
        { 1.0, 0, { 0, 0, 0 }, false },
        { 1.0, 10, { 0, 0, 0 }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.x);
        const auto d = ct::Decimal::fromDouble (c.x, c.places);
        EXPECT_EQ (d, c.d);
        EXPECT_EQ (d.valid(), c.valid);
    }
    EXPECT_EQ (ct::write (tableOf ({ { "a", ct::Value::ofDecimal (ct::Decimal::fromDouble (0.0005, 3)) } })), "a = 0.001\n");
    EXPECT_EQ (ct::write (tableOf ({ { "a", ct::Value::ofDecimal (ct::Decimal::fromDouble (-0.0001, 3)) } })), "a = -0.000\n");
    // signbit is needed because -0.0 == 0.0 holds, so a comparison would not see a lost sign.
    EXPECT_TRUE (std::signbit ((ct::Decimal { 0, 2, 1 }).toDouble()));
    EXPECT_EQ ((ct::Decimal { -12345, 4, 0 }).toDouble(), -1.2345);
}

TEST (TomlTable, IndexFindsEveryKeyAndKeepsInsertionOrder)
{
    ct::Table t;
    std::vector<std::string> keys;
    // 7919 shares no factor with 2000, so the products modulo 2000 take each value from 0 to 1999
    // once, in scattered order: 0, 1919, 1838 and so on. Two in three get an "x", giving "0",
    // "1919x", "1838x".
    for (int i = 0; i < 2000; ++i)
        keys.push_back (std::to_string ((i * 7919) % 2000) + (i % 3 == 0 ? "" : "x"));
    // The empty key and two keys that are prefixes of others already there, "1x" and "10x", so the
    // index has to order by length as well as by bytes.
    keys.push_back ("");
    keys.push_back ("1");
    keys.push_back ("10");
    std::vector<std::string> inserted;
    for (const auto& k : keys)
    {
        // A plain linear search serves as the reference for what the index reports.
        const bool fresh = std::find (inserted.begin(), inserted.end(), k) == inserted.end();
        // The value stored is the position the key takes if it goes in, so the loop below can tell
        // that find returned this key's own entry and not a neighbour's.
        const auto r = t.insert (k, num (std::int64_t (inserted.size())));
        EXPECT_EQ (r.inserted, fresh) << k;
        EXPECT_EQ (r.value != nullptr, fresh);
        if (fresh)
            inserted.push_back (k);
    }
    ASSERT_EQ (t.entries.size(), inserted.size());
    for (std::size_t i = 0; i < inserted.size(); ++i)
    {
        EXPECT_EQ (t.entries[i].key, inserted[i]);
        // Stops the test before the next line would dereference a null result.
        ASSERT_NE (t.find (inserted[i]), nullptr);
        EXPECT_EQ (*t.find (inserted[i])->integer(), std::int64_t (i));
    }
    EXPECT_EQ (t.find ("nope"), nullptr);
    // An absent key that continues a present one, "1x": a match on the prefix must not count.
    EXPECT_EQ (t.find ("1x0"), nullptr);
    // Balanced: the root's height stays within the AVL bound 1.44 log2(n + 2).
    EXPECT_LE (t.nodes[t.root - 1].height, int (1.45 * std::log2 (double (t.entries.size()) + 2)));
}
