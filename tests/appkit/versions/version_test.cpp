// Version texts: the lenient reader, the strict shapes, and which version counts as newer.
#include "appkit/versions/Version.h"

#include <gtest/gtest.h>

using namespace kestrune::appkit;

TEST (Versions, ParseReadsLeadingNumbers)
{
    struct Case { const char* text; VersionTriple want; };
    // A seven-digit part empties the whole triple, while six digits still read. In .5 the missing
    // first number counts as 0 and the dot still moves on, giving 0.5.0.
    for (const auto& c : { Case { "1.2.3-beta", { 1, 2, 3 } }, Case { "v1.2.3", { 1, 2, 3 } }, Case { "V1.2.3", { 1, 2, 3 } },
                           Case { "1.2", { 1, 2, 0 } }, Case { "1.2.3.4", { 1, 2, 3 } }, Case { "", {} }, Case { "v", {} },
                           Case { "1234567.0.0", {} }, Case { "123456.0.1", { 123456, 0, 1 } }, Case { ".5", { 0, 5, 0 } } })
    {
        const auto got = parseVersion (c.text);
        EXPECT_EQ (got, c.want) << c.text << " -> " << got.major << "." << got.minor << "." << got.patch;
    }
}

TEST (Versions, NewerOnlyForAWellShapedLaterCandidate)
{
    struct Case { const char* current; const char* candidate; bool newer; };
    for (const auto& c : { Case { "1.2.3", "1.2.4", true }, Case { "1.2.3", "1.2.3", false }, Case { "1.10.0", "1.9.9", false },
                           Case { "1.9.9", "1.10.0", true }, Case { "", "0.0.1", true }, Case { "x", "0.0.0", false },
                           Case { "garbage", "1.0.0", true }, Case { "v", "1.0.0", true }, Case { "1.0.0", "1.0", false },
                           Case { "1.0.0", "1.0.0.1", false }, Case { "1.0.0", "v2.0.0", true }, Case { "2.0.0", "", false },
                           Case { "1.0.0", "1.0.0-rc", false }, Case { "1.0.0", "1.0000000.0", false } })
        EXPECT_EQ (compareVersions (c.current, c.candidate), c.newer) << c.current << " vs " << c.candidate;
}

// 0.0.0 is refused although its shape fits, while 0.0.1 passes.
TEST (Versions, PlainVersionsHaveNoPrefixOrLeadingZeros)
{
    struct Case { const char* text; bool plain; };
    for (const auto& c : { Case { "1.0.0", true }, Case { "0.0.1", true }, Case { "10.20.30", true }, Case { "01.0.0", false },
                           Case { "1.00.0", false }, Case { "1.0.00", false }, Case { "v1.0.0", false }, Case { "0.0.0", false },
                           Case { "1.0.0-rc", false }, Case { "1..0", false }, Case { "", false } })
        EXPECT_EQ (isPlainVersion (c.text), c.plain) << c.text;
}

TEST (Versions, Utf8FormsOfEachLength)
{
    struct Case { std::uint32_t cp; const char* bytes; };
    // One code point for each encoded length, from one byte to four. 0x20AC splits into the bits
    // 0010, 000010 and 101100, which gives E2 82 AC.
    for (const auto& c : { Case { 0x41, "A" }, Case { 0xE9, "\xC3\xA9" }, Case { 0x20AC, "\xE2\x82\xAC" },
                           Case { 0x1F3B8, "\xF0\x9F\x8E\xB8" } })
    {
        // appendUtf8 adds to the string it gets, so each case starts with a fresh one.
        std::string out;
        appendUtf8 (out, c.cp);
        EXPECT_EQ (out, c.bytes) << std::hex << c.cp;
    }
}
