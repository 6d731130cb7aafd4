// The typed table reader: what each getter stores, and the notes (code, path, position) it adds.
#include "synth/toml/TableReader.h"
#include "synth/toml/TomlParser.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ct = cabir::toml;

namespace
{
// Parses a small text and pulls typed values out of it through a reader, which stores a value only
// when it is good and otherwise leaves the variable alone. The reader and its child add their
// notes to one shared vector, so the order of the calls is the order of the expected notes. Keys
// that were never asked for are noted by finish, which therefore has to come after the getters.
const char* sample = "i = 5\nd = 1.50\nn = 1\nbig = 900719925474100\ns = \"x\"\nb = true\nz = -0.0\n"
                     "[sub]\n\"odd key\" = 1\nk = 2\n";
}

TEST (TableReader, GettersStoreOnlyGoodValuesAndNoteTheRest)
{
    const auto doc = ct::parse (sample);
    ASSERT_TRUE (doc.ok());
    std::vector<ct::Note> notes;
    ct::TableReader r (doc.root, notes, true, "");

    const ct::IntegerRange oneToNine { 1, true, 9, true };
    const ct::DecimalRange zeroToOne { 0.0, true, 1.0, true };
    const ct::DecimalRange any {};
    std::int64_t i = -1;
    double d = -1.0;
    std::string s = "kept";
    bool b = false;

    EXPECT_TRUE (r.getInteger ("i", oneToNine, false, i));
    EXPECT_EQ (i, 5);
    EXPECT_FALSE (r.getInteger ("d", {}, false, i));                       // a decimal is not an integer
    // Each limit is a number followed by whether it applies: from 6 upwards with no upper end, so
    // 5 is refused and the 0 plays no part.
    EXPECT_FALSE (r.getInteger ("i", { 6, true, 0, false }, false, i));    // below the range
    EXPECT_FALSE (r.getInteger ("missing", {}, false, i));
    // With the third argument true, absence still returns false but leaves no note.
    EXPECT_FALSE (r.getInteger ("optional", {}, true, i));
    EXPECT_EQ (i, 5);
    EXPECT_TRUE (r.getDecimal ("n", zeroToOne, d));                        // an integer reads as a decimal
    EXPECT_EQ (d, 1.0);
    EXPECT_FALSE (r.getDecimal ("d", zeroToOne, d));
    EXPECT_TRUE (r.getDecimal ("d", any, d));
    EXPECT_EQ (d, 1.5);
    // No limits were passed, yet this is noted as OutOfRange: getDecimal has a bound of its own
    // besides the range.
    EXPECT_FALSE (r.getDecimal ("big", any, d));
    EXPECT_TRUE (r.getDecimal ("z", any, d));
    // -0.0 compares equal to 0.0, so only the sign bit shows that the minus survived.
    EXPECT_TRUE (std::signbit (d));
    EXPECT_FALSE (r.getDecimal ("s", any, d));
    EXPECT_FALSE (r.getDecimal ("absent", any, d));
    EXPECT_FALSE (r.getString ("i", false, s));
    EXPECT_EQ (s, "kept");
    EXPECT_TRUE (r.getString ("s", false, s));
    EXPECT_EQ (s, "x");
    EXPECT_FALSE (r.getBool ("absent", b));
    EXPECT_TRUE (r.getBool ("b", b));
    EXPECT_TRUE (b);
    ASSERT_NE (r.lookup ("sub"), nullptr);
    auto child = r.child (*r.lookup ("sub")->table(), "sub");
    EXPECT_TRUE (child.getInteger ("k", {}, false, i));
    child.finish();
    r.finish();
    // A second finish must add nothing, or the count below would be off.
    r.finish();

    struct Expected { int code, nonFatal; std::string path; int line, column; };
    // A refused value is noted where the value starts, an unknown key where the key starts. A
    // missing key has no place of its own and gets the start of its table, 1:1.
    const Expected expected[] = {
        { ct::WrongKind, 0, "d", 2, 5 },
        { ct::OutOfRange, 0, "i", 1, 5 },
        { ct::Missing, 0, "missing", 1, 1 },
        { ct::OutOfRange, 0, "d", 2, 5 },
        { ct::OutOfRange, 0, "big", 4, 7 },
        { ct::WrongKind, 0, "s", 5, 5 },
        { ct::WrongKind, 0, "i", 1, 5 },
        { ct::UnknownKey, 1, "sub.\"odd key\"", 9, 1 },
    };
    ASSERT_EQ (notes.size(), std::size (expected));
    for (std::size_t k = 0; k < notes.size(); ++k)
    {
        SCOPED_TRACE (k);
        EXPECT_EQ (notes[k].code, expected[k].code);
        EXPECT_EQ (notes[k].nonFatal, expected[k].nonFatal);
        EXPECT_EQ (notes[k].path, expected[k].path);
        EXPECT_EQ (notes[k].position, (ct::Position { expected[k].line, expected[k].column }));
    }
}

TEST (TableReader, FinishNotesEveryKeyNothingAskedFor)
{
    const auto doc = ct::parse ("a = 1\nb = 2\n[t]\nc = 3\n");
    ASSERT_TRUE (doc.ok());
    std::vector<ct::Note> notes;
    ct::TableReader r (doc.root, notes, false, "cab");
    std::int64_t v = 0;
    r.getInteger ("b", {}, false, v);
    r.finish();
    ASSERT_EQ (notes.size(), 2u);
    EXPECT_EQ (notes[0].path, "cab.a");
    EXPECT_EQ (notes[0].nonFatal, 0);
    EXPECT_EQ (notes[0].position, (ct::Position { 1, 1 }));
    // One note covers the whole unread table; the key c inside it gets none.
    EXPECT_EQ (notes[1].path, "cab.t");
    EXPECT_EQ (notes[1].code, ct::UnknownKey);
}
