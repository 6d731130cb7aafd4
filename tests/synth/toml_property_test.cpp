// Random trees within the limits: the canonical text parses back to the same tree (order, kinds,
// places, negative zero), the measuring pass predicts its length, and toml++ reads it alike.
#include "TomlPeer.h"
#include "TomlTrees.h"
#include "synth/toml/TomlParser.h"
#include "synth/toml/TomlWriter.h"

#include <gtest/gtest.h>

#include <random>

using namespace quen::test;

namespace
{
// Builds trees by mutual recursion: table() fills entries through value(), which calls table()
// again for inline tables, and the depth passed down ends it. The seed fixes the sequence of raw
// draws, but the standard leaves the distributions' algorithm open, so another standard library
// may give other trees.
class RandomTrees
{
public:
    explicit RandomTrees (unsigned seed) : rng (seed) {}

    // Canonical order: plain values first, then sections, then arrays of tables under headers.
    ct::Table table (int depth, bool inlineForm)
    {
        ct::Table t;
        t.inlineForm = inlineForm;
        // A table at the depth limit stays empty, since entries in it would lie beyond what the
        // writer accepts.
        if (depth >= ct::maxDepth)
            return t;
        // Fewer entries from depth 3 down keep the branching, and so the text, small.
        const int plain = pick (0, depth < 3 ? 6 : 2);
        // A repeated key is harmless: insert refuses it and the tree keeps the first value.
        for (int i = 0; i < plain; ++i)
            t.insert (key(), value (depth + 1, inlineForm));
        // A section header can't stand inside braces, so an inline table ends here. Sections end
        // at depth 6: a table at depth 5 may still open some, and those get plain values only.
        if (inlineForm || depth > 5)
            return t;
        for (int i = pick (0, 2); i-- > 0;)
            t.insert (key(), ct::Value::ofTable (table (depth + 1, false)));
        for (int i = pick (0, 1); i-- > 0;)
        {
            std::vector<ct::Table> elements;
            // At least one element, because the writer refuses an empty array of tables.
            for (int k = pick (1, 3); k-- > 0;)
                elements.push_back (table (depth + 1, false));
            t.insert (key(), ct::Value::ofTableArray (std::move (elements)));
        }
        return t;
    }

private:
    // Both ends are included, hence the "- 1" where an array is indexed.
    int pick (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (rng); }

    std::string text (int maxLength)
    {
        // Each multi-byte character is one whole piece, so any joining of pieces is valid UTF-8,
        // without which the writer would refuse the tree.
        static const char* pieces[] = { "a", "Z", "0", "-", "_", " ", ".", "\"", "\\", "\n", "\r", "\t", "\x01", "\x7F", "#",
                                        "=", "[", "]", "{", "}", ",", "\"\"\"", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x8E\xB8", "'" };
        std::string s;
        for (int n = pick (0, maxLength); n-- > 0;)
            s += pieces[pick (0, int (std::size (pieces)) - 1)];
        return s;
    }

    std::string key()
    {
        // Two keys in three are bare; the others are free text that may be empty or need quotes
        // and escapes.
        if (pick (0, 2) != 0)
        {
            std::string k;
            for (int n = pick (1, 8); n-- > 0;)
                k += "abcXYZ019-_"[pick (0, 10)];
            return k;
        }
        return text (6);
    }

    ct::Value scalar (int kind)
    {
        switch (kind)
        {
            case 0: return str (text (12));
            // The shift spreads the magnitudes: unshifted, nearly all draws would have 18 or 19
            // digits, while a shift by 63 leaves just 0 or -1.
            case 1: return num (std::uniform_int_distribution<std::int64_t> (INT64_MIN, INT64_MAX) (rng) >> pick (0, 63));
            case 2:
            {
                // One decimal in ten is a zero, half of them negative. The sign flag goes with
                // mantissa 0 alone, as the writer refuses it beside any other.
                if (pick (0, 9) == 0)
                    return dec (0, pick (1, 9), pick (0, 1) == 1);
                const auto m = std::uniform_int_distribution<std::int64_t> (-ct::maxMantissa, ct::maxMantissa) (rng) >> pick (0, 52);
                return dec (m, pick (1, 9));
            }
            default: return ct::Value::ofBool (pick (0, 1) == 1);
        }
    }

    ct::Value value (int depth, bool insideInline)
    {
        switch (pick (0, 9))
        {
            case 6:
            {
                std::vector<ct::Value> elements;
                // Drawn once for the whole array, because arrays of mixed kinds are refused.
                const int kind = pick (0, 3);
                for (int n = pick (0, 4); n-- > 0;)
                    elements.push_back (scalar (kind));
                return ct::Value::ofArray (std::move (elements));
            }
            case 7:
                return ct::Value::ofTable (table (depth, true));
            case 8:
            {
                std::vector<ct::Table> elements;
                for (int n = pick (1, 3); n-- > 0;)
                    elements.push_back (table (depth, true));
                return ct::Value::ofTableArray (std::move (elements));
            }
            default:
                (void) insideInline;
                return scalar (pick (0, 3));
        }
    }

    std::mt19937 rng;
};
} // namespace

TEST (TomlProperties, RandomTreesRoundTripThroughTheirCanonicalText)
{
    RandomTrees trees (19);
    for (int i = 0; i < 400; ++i)
    {
        const auto tree = trees.table (0, false);
        const auto text = ct::write (tree);
        // An empty text is right for an empty root; for a tree with entries it means the writer
        // refused it.
        ASSERT_FALSE (text.empty() && ! tree.entries.empty()) << "tree " << i;
        const auto m = ct::measure (tree);
        ASSERT_TRUE (m.ok);
        ASSERT_EQ (m.length, text.size()) << text;
        const auto back = ct::parse (text);
        ASSERT_TRUE (back.ok()) << back.error.code << " at " << back.error.line << ":" << back.error.column << "\n" << text;
        ASSERT_EQ (back.root, tree) << text;
        std::string why;
        // By now back.root equals the tree, so a difference here lies between the two parsers'
        // readings.
        ASSERT_TRUE (peerReadsAlike (text, back.root, why)) << why << "\n" << text;
    }
}

TEST (TomlProperties, DeepestTreesRoundTrip)
{
    // Sixteen nested sections, the innermost empty, and inline tables nested to the same depth.
    ct::Table sections;
    ct::Table inlines = tableOf ({}, true);
    for (int i = 0; i < 16; ++i)
    {
        sections = tableOf ({ { "s", sub (sections) } });
        // The last round makes the root, which is a document and not an inline table, so its form
        // is false.
        inlines = tableOf ({ { "i", sub (inlines) } }, i < 15);
    }
    for (const auto* tree : { &sections, &inlines })
    {
        const auto text = ct::write (*tree);
        ASSERT_FALSE (text.empty());
        const auto back = ct::parse (text);
        ASSERT_TRUE (back.ok()) << back.error.code << "\n" << text;
        EXPECT_EQ (back.root, *tree);
    }
}
