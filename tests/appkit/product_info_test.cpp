// The family's product table: lookups by exact identifier only, the folder name of an unknown
// identifier, and the product page link with its campaign query.
#include "appkit/ProductInfo.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>

namespace
{
using kestrune::appkit::productInfo;

// Each of the four hits is compared field by field, then near misses and the table's size are
// tried.
TEST (ProductTable, LooksUpByExactIdentifierOnly)
{
    struct Case { const char* id; const char* name; const char* slug; };
    const Case found[] = {
        { "QuenmarBass", "Quenmar Bass", "quenmar-bass" },
        { "Veldra", "Guitar Amp", "guitar-amp" },
        { "VeldraBass", "Bass Amp", "bass-amp" },
        { "MarnockBass", "Marnock Bass", "marnock-bass" },
    };
    for (const auto& c : found)
    {
        const auto* row = productInfo (c.id);
        // An ASSERT, because the lines below dereference row. A missing product ends the test here
        // instead of crashing it.
        ASSERT_NE (row, nullptr) << c.id;
        EXPECT_EQ (row->productName, c.name);
        EXPECT_EQ (row->slug, c.slug);
        EXPECT_EQ (row->key, c.slug);
        // Key, slug and feed repository hang together: for Veldra, slug and key are both
        // "guitar-amp" and the repository is "tamblewick-guitar-amp".
        EXPECT_EQ (row->feedRepository, std::string ("tamblewick-") + c.slug);
        EXPECT_EQ (row->makerName, "Tamblewick");
        EXPECT_EQ (row->accent, 0xff9778ffu);
    }
    // A prefix, two other spellings in case, a trailing space and the empty text: nothing is
    // trimmed, folded or completed.
    for (const char* id : { "Quenmar", "quenmarbass", "QUENMARBASS", "QuenmarBass ", "" })
        EXPECT_EQ (productInfo (id), nullptr) << '"' << id << '"';
    EXPECT_EQ (productInfo (nullptr, 0), nullptr);
    // The length is honoured: a prefix of a longer buffer is not the longer identifier.
    EXPECT_EQ (productInfo ("QuenmarBassX", 11)->productName, "Quenmar Bass");

    std::size_t n = 0;
    const auto* rows = kestrune::appkit::productTable (n);
    // Must hold before rows[11], the last of the 12 rows, is read.
    ASSERT_EQ (n, 12u);
    EXPECT_EQ (rows[11].id, "QuenmarBass");
    EXPECT_EQ (kestrune::appkit::productFolderName ("NoSuchAmp"), "NoSuchAmp");
}

TEST (ProductTable, PageLinkCarriesSourceAndMedium)
{
    struct Case { const char* id; bool standalone; const char* suffix; };
    const Case cases[] = {
        { "QuenmarBass", false, "/kestrune/bass-amps/quenmar-bass?utm_source=quenmar-bass&utm_medium=plugin" },
        { "QuenmarBass", true, "/kestrune/bass-amps/quenmar-bass?utm_source=quenmar-bass&utm_medium=app" },
        { "Veldra", false, "/kestrune/guitar-amp?utm_source=guitar-amp&utm_medium=plugin" },
        { "CorlenAmp", true, "/kestrune/guitar-amps/corlen-amp?utm_source=corlen-amp&utm_medium=app" },
    };
    for (const auto& c : cases)
    {
        const auto link = veldra::productWebLink (c.id, c.standalone);
        // rfind with position 0 can match only at the very start, so this is a prefix test.
        EXPECT_EQ (link.rfind ("https://", 0), 0u) << link;
        // The sizes are unsigned. With a link shorter than the suffix the subtraction below would
        // wrap and substr would throw.
        ASSERT_GE (link.size(), std::strlen (c.suffix));
        EXPECT_EQ (link.substr (link.size() - std::strlen (c.suffix)), c.suffix);
    }
    EXPECT_EQ (veldra::productWebLink ("Nope", false), "");
}
} // namespace
