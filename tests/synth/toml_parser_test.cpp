// The TOML parser: one table of refused texts with their exact error code and position, and the
// trees of the accepted forms that matter for cabinet files.
#include "synth/toml/TomlParser.h"
#include "synth/toml/TomlWriter.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace ct = cabir::toml;

namespace
{
// Feeds texts to the parser and checks either the error code with its line and column, or the tree
// that comes back. Refusals are rows in tables that go through one helper, and the big texts are
// built by repetition so that they end exactly at a limit or just past it. Lines and columns count
// from 1. Accepted forms are checked by walking the tree with find and the typed accessors.
std::string lines (int count, const char* format)
{
    std::string text;
    char buf[64];
    for (int i = 0; i < count; ++i)
    {
        // snprintf cuts a line at 63 characters instead of overrunning the buffer; the longest one
        // used here has 15.
        std::snprintf (buf, sizeof buf, format, i);
        text += buf;
    }
    return text;
}

// Code 0: accepted.
void expectError (const std::string& text, int code, int line, int column)
{
    const auto r = ct::parse (text);
    EXPECT_EQ (r.error.code, code);
    // Accepted cases carry zeros for line and column, which are not compared.
    if (code != 0)
    {
        EXPECT_EQ (r.error.line, line);
        EXPECT_EQ (r.error.column, column);
    }
}

std::string repeat (const std::string& s, std::size_t n)
{
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out += s;
    return out;
}
} // namespace

TEST (TomlParser, RefusedTextsGiveOneCodeAtTheOffendingByte)
{
    using std::string;
    // One key part more than the 16 allowed. Sixteen parts with their dots fill 32 columns, so the
    // error falls on q at column 33. The header case further down spends all 16 parts itself, and
    // the plain q below it is the one refused.
    const string key17 = "a.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p.q = 1";
    // The longest key allowed; the cases add an x to go over. The x is at column 257 in the bare
    // key and at 258 in the quoted one, where the opening quote takes a column.
    const string key256 (256, 'k');
    struct Case { string text; int code, line, column; };
    // Some literals are split, as in "\xFF" "cd", because c and d would otherwise be read as more
    // hex digits. The text with a NUL is built with its length, 11, or it would end at that byte.
    // A dotted key defines tables beneath the current header: after [b], a.c = 1 creates b.a, so a
    // later [b.a] is refused at its last part, 4:4.
    const Case cases[] = {
        { "\xEF\xBB\xBF" "a = 1", 2, 1, 1 },
        { "a = 1\rb = 2", 5, 1, 6 },
        { std::string ("# x\0y\na = 1", 11), 4, 1, 4 },
        { "a = \"ab\xFF" "cd\"", 3, 1, 8 },
        { "a = \"\xC3\xA9\xED\xA0\x80\"", 3, 1, 7 },                   // a surrogate in UTF-8
        { "a = \"b\x7F\"", 4, 1, 7 },
        { "a = 1e3", 16, 1, 6 },
        { "a = 0x10", 16, 1, 6 },
        { "a = 01", 16, 1, 6 },
        { "a = 1__0", 16, 1, 6 },
        { "a = 1.", 16, 1, 7 },
        { "a = 1979-05-27", 16, 1, 9 },
        { "a = +inf", 16, 1, 6 },
        { "a = -nan", 16, 1, 6 },
        { "a = _1", 11, 1, 5 },
        { "a = 'x'", 11, 1, 5 },
        { "a = 0.1234567891", 18, 1, 16 },
        { "a = 9223372036854775808", 17, 1, 5 },
        { "a = -9223372036854775809", 17, 1, 5 },
        { "a = 9007199254740.993", 19, 1, 5 },
        { "a = [1, 1.0]", 22, 1, 9 },
        { "a = [1, {}]", 22, 1, 9 },
        { "a = [[1]]", 11, 1, 6 },
        { "a = { b = 1, }", 6, 1, 14 },
        { "a = { b = 1,\n c = 2 }", 30, 1, 13 },
        { "a = { b = 1\n}", 30, 1, 12 },
        { "a = { b = # c\n}", 30, 1, 11 },
        { "a = { b = 1 c = 2 }", 31, 1, 13 },
        { "[a]\n[a]", 27, 2, 2 },
        { "a.b = 1\n[a]", 27, 2, 2 },
        { "[a]\nb = 1\n[x]\na.c = 1", 0, 0, 0 },                       // a dotted key inside [x] is x.a
        { "[a]\n[b]\na.c = 1\n[b.a]", 27, 4, 4 },
        { "a = { b = 1 }\n[a]", 28, 2, 2 },
        { "a = { b = 1 }\na.c = 1", 28, 2, 1 },
        { "a = 1\na.b = 2", 28, 2, 1 },
        { "a = 1\na = 2", 26, 2, 1 },
        { "a = [{}]\n[[a]]", 28, 2, 3 },
        { "[[a]]\na = 1", 0, 0, 0 },                                   // a key inside the element
        { "[[a]]\n[a]", 28, 2, 2 },
        { "a b = 1", 9, 1, 3 },
        { "a =", 10, 1, 4 },
        { "a = # c", 10, 1, 5 },
        { "= 1", 6, 1, 1 },
        { "a. = 1", 6, 1, 4 },
        { "\"" + key256 + "x\" = 1", 7, 1, 258 },
        { key256 + "x = 1", 7, 1, 257 },
        { key17, 8, 1, 33 },
        { "[a.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p]\nq = 1", 8, 2, 1 },
        { "a = \"abc", 12, 1, 9 },
        { "a = \"ab\nc\"", 12, 1, 8 },
        { "a = \"\"\"ab", 12, 1, 10 },
        { "a = \"\\", 12, 1, 7 },
        { "a = \"\\q\"", 14, 1, 6 },
        { "a = \"\"\"\\  x\"\"\"", 14, 1, 8 },
        { "a = \"\\uD800\"", 15, 1, 8 },
        { "a = \"\\U00110000\"", 15, 1, 8 },
        { "a = \"\\u12G4\"", 15, 1, 10 },
        { "a = \"\\u12\"", 15, 1, 10 },
        { "a = [1 2]", 20, 1, 8 },
        { "a = [1,", 21, 1, 8 },
        { "a = [1,\n# c\n", 21, 3, 1 },
        { "[a", 24, 1, 3 },
        { "[[a] ]", 24, 1, 4 },
        { "[a] b", 25, 1, 5 },
        { "a = 1 2", 25, 1, 7 },
        { "a = \"\"\"x\"\"\"\"\"\"", 25, 1, 14 },
        // The refused byte waits until the grammar reaches it, unless an earlier error comes first.
        { "a = 1\nb = \"x\x01", 4, 2, 7 },
        { "a = 1x\x01", 4, 1, 7 },
        { "a = @\x01", 11, 1, 5 },
        // A column counts characters, not bytes.
        { "x = \"\xC3\xA9\"\ny = \"\xC3\xBC\"\nz = \"\xC3\x9F\xC3\x9F\" q", 25, 3, 10 },
        { "k = \"\xE2\x82\xAC\xF0\x9F\x8E\xB8\"\tx", 25, 1, 10 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        expectError (c.text, c.code, c.line, c.column);
    }
}

TEST (TomlParser, EveryErrorCodeSaysInItsOwnWordsWhatWentWrong)
{
    // One past the last code; a negative code must give the same fallback text.
    const std::string unknown = ct::errorText (ct::ExpectedInlineSeparator + 1);
    EXPECT_EQ (ct::errorText (-1), unknown);
    std::set<std::string> texts;
    for (int code = ct::TooLarge; code <= ct::ExpectedInlineSeparator; ++code)
    {
        const std::string text = ct::errorText (code);
        EXPECT_NE (text, unknown) << code;
        // insert reports false for a text already in the set, so two codes sharing a wording fail
        // here.
        EXPECT_TRUE (texts.insert (text).second) << code << ": " << text;
    }
}

TEST (TomlParser, LimitsAreRefusedAtTheirFirstExcess)
{
    struct Case { std::string name, text; int code, line, column; };
    // 1004 characters but 2004 bytes: a quote, a thousand two-byte letters, then a quote, a comma
    // and a space.
    std::string element = "\"";
    element += repeat ("\xC3\xA9", 1000) + "\", ";
    // The stray x follows 5 characters and 400 elements of 1004, so it is at column 401,606;
    // counting bytes would give a column nearly twice that.
    const std::string longLine = "k = [" + repeat (element, 400) + "x]";
    const Case cases[] = {
        { "text over 1 MiB", std::string (1048576, '#') + "\n", 1, 1, 1048577 },
        { "text of 1 MiB", std::string (1048576, '#'), 0, 0, 0 },
        { "65,537 items", lines (65537, "k%d = 1\n"), 29, 65537, 1 },
        { "65,536 items", lines (65536, "k%d = 1\n"), 0, 0, 0 },
        { "65,537 array elements", "a = [" + repeat ("0,", 65537) + "]", 23, 1, 6 + 2 * 65536 },
        { "65,537 items by array headers", "[[a]]\n" + repeat ("\n[[a]]\n", 65536), 29, 65535 * 2 + 1, 3 },
        { "65,537-byte string", "a = \"" + std::string (65537, 'x') + "\"", 13, 1, 65542 },
        { "65,536-byte string", "a = \"" + std::string (65536, 'x') + "\"", 0, 0, 0 },
        { "65,537 bytes after escapes", "a = \"" + repeat ("\\n", 65537) + "\"", 13, 1, 5 + 2 * 65537 },
        { "canonical text over 1 MiB", lines (65536, "k%011d=1\n"), 1, 65537, 1 },
        { "error late in a long multi-byte line", longLine, 11, 1, 6 + 400 * 1004 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        expectError (c.text, c.code, c.line, c.column);
    }
}

TEST (TomlParser, ScalarsKeepTheirExactForm)
{
    const auto r = ct::parse ("a = 1.50\nb = -0.0\nc = -9223372036854775808\nd = 9007199254740.992\n"
                              "e = +1_000\nf = true\ng = \"\\u00e9\\U0001F3B8\\t\\\"\"\nh = 0.000000001\n");
    ASSERT_TRUE (r.ok()) << r.error.code;
    const auto& t = r.root;
    // A decimal is kept as its digits, the number of places and a minus flag, so 1.50 stays 150
    // with 2 places and does not turn into 1.5.
    EXPECT_EQ (*t.find ("a")->decimal(), (ct::Decimal { 150, 2, 0 }));
    // The minus needs its own flag, since the integer 0 cannot hold a sign.
    EXPECT_EQ (*t.find ("b")->decimal(), (ct::Decimal { 0, 1, 1 }));
    // Its magnitude does not fit in a signed 64-bit integer, so reading it as positive and
    // negating afterwards would fail.
    EXPECT_EQ (*t.find ("c")->integer(), INT64_MIN);
    // The digits make exactly 2 to the power 53, the largest accepted; 9007199254740.993 is
    // refused above.
    EXPECT_EQ (*t.find ("d")->decimal(), (ct::Decimal { 9007199254740992, 3, 0 }));
    EXPECT_EQ (*t.find ("e")->integer(), 1000);
    EXPECT_TRUE (*t.find ("f")->boolean());
    EXPECT_EQ (*t.find ("g")->string(), "\xC3\xA9\xF0\x9F\x8E\xB8\t\"");
    // Nine decimal places are the most allowed; a tenth is refused in the table above.
    EXPECT_EQ (*t.find ("h")->decimal(), (ct::Decimal { 1, 9, 0 }));
}

TEST (TomlParser, StringsArraysAndTablesInTheirAcceptedForms)
{
    const std::string text =
        "s = \"\"\"\r\nline one\r\nline \\\n    two \"quoted\" \"\"\"\"\"\n"
        "arr = [\n  1, # one\n  2,\n]\n"
        "empty = []\n"
        "pts = [ { x = 1 }, { x = 2, y.z = \"deep\" } ]\n"
        "\"quoted key\" = { }\n"
        "[a.b]\nc = 1\n[a]\nd = 2\n"
        "[[list]]\nn = 1\n[[list]]\nn = 2\n[list.sub]\nm = 3\n";
    const auto r = ct::parse (text);
    ASSERT_TRUE (r.ok()) << r.error.code << " at " << r.error.line << ":" << r.error.column;
    const auto& t = r.root;
    // The line break right after the opening quotes is dropped and the next CRLF reads as a plain
    // newline. The backslash at the line end swallows the break and the indentation after it. Of
    // the five closing quotes, two belong to the string and three end it.
    EXPECT_EQ (*t.find ("s")->string(), "line one\nline two \"quoted\" \"\"");
    ASSERT_EQ (t.find ("arr")->array()->size(), 2u);
    // The comma after the 2 does not start a third element.
    EXPECT_EQ (*(*t.find ("arr")->array())[1].integer(), 2);
    EXPECT_EQ (t.find ("empty")->kind(), ct::Kind::Array);
    const auto& pts = *t.find ("pts")->tableArray();
    ASSERT_EQ (pts.size(), 2u);
    EXPECT_TRUE (pts[1].inlineForm);
    EXPECT_EQ (*pts[1].find ("y")->table()->find ("z")->string(), "deep");
    EXPECT_EQ (t.find ("quoted key")->table()->origin, ct::Origin::Inline);
    const auto& a = *t.find ("a")->table();
    // [a.b] had already brought a into being, and the later [a] is still accepted and makes it a
    // header table. b stays the first entry because it was created first.
    EXPECT_EQ (a.origin, ct::Origin::Header);
    EXPECT_EQ (a.entries[0].key, "b");
    EXPECT_EQ (*a.find ("d")->integer(), 2);
    const auto& list = *t.find ("list")->tableArray();
    ASSERT_EQ (list.size(), 2u);
    // [list.sub] goes into the latest element of the list, the one with n = 2.
    EXPECT_EQ (*list[1].find ("sub")->table()->find ("m")->integer(), 3);
    EXPECT_EQ (ct::parse ("").root.entries.size(), 0u);
    EXPECT_TRUE (ct::parse ("").ok());
}

TEST (TomlParser, EveryValueKeyAndTableRemembersWhereItBegan)
{
    const auto r = ct::parse ("# \xC3\xA9\xC3\xA9\n\"\xC3\xA9\" = 1\n  [\"t\xC3\xA9\"]\n\"\xE2\x82\xAC\" = { x = [ 5 ] }\n");
    ASSERT_TRUE (r.ok()) << r.error.code;
    const auto& root = r.root;
    EXPECT_EQ (root.position, (ct::Position { 1, 1 }));
    EXPECT_EQ (root.entries[0].keyPosition, (ct::Position { 2, 1 }));
    // Quote, letter, quote, space, equals sign and space make six characters, so the value is at
    // column 7, although the letter takes two bytes.
    EXPECT_EQ (root.entries[0].value.position, (ct::Position { 2, 7 }));
    const auto& t = *root.find ("t\xC3\xA9")->table();
    // A header table begins at its bracket, after the two spaces of indentation, not at its name.
    EXPECT_EQ (t.position, (ct::Position { 3, 3 }));
    EXPECT_EQ (t.entries[0].keyPosition, (ct::Position { 4, 1 }));
    const auto& inl = *t.entries[0].value.table();
    // The sign in the quoted key takes three bytes but one column, so the brace is at 7 as well.
    EXPECT_EQ (inl.position, (ct::Position { 4, 7 }));
    EXPECT_EQ (inl.entries[0].keyPosition, (ct::Position { 4, 9 }));
    EXPECT_EQ (inl.entries[0].value.position, (ct::Position { 4, 13 }));
    EXPECT_EQ ((*inl.entries[0].value.array())[0].position, (ct::Position { 4, 15 }));
}
