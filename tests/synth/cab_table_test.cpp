// The cabinet table text: parsing, options, inheritance, and the two built-in tables.
#include "synth/CabTable.h"
#include "synth/CabTables.h"

#include <gtest/gtest.h>

namespace cs = cabir::synth;

namespace
{
// Runs short table texts through parseTable and resolveInherit and compares the key maps that come
// out, then puts the built-in bass and guitar tables through the same lookups. Parsing yields an
// ordered list of name and key-map pairs with options already laid in, while inheritance is worked
// out later, per section, by resolveInherit. The get helper turns a missing key into the text
// "<absent>", so presence and absence are both checked by one string comparison.
std::string get (const cs::KeyMap& map, const std::string& key)
{
    const auto it = map.find (key);
    return it == map.end() ? "<absent>" : it->second;
}
} // namespace

TEST (CabTable, LinesSectionsAndCommentsParseAsWritten)
{
    // The first equals sign splits a line, so a keeps "x = y". The line before any header and the
    // line without an equals sign leave no key, and the later b replaces the earlier one.
    const auto t = cs::parseTable ("stray = before any header\n"
                                   "[ \tfirst one\t ]\r\n"
                                   "a = x = y\n"
                                   "b = 5 # a comment\n"
                                   "no equals sign here\n"
                                   "\n"
                                   "   # only a comment\n"
                                   "b = 6\n"
                                   "[first one]\n"
                                   "c=  1  ");
    ASSERT_EQ (t.size(), 2u);
    EXPECT_EQ (t[0].first, "first one");
    EXPECT_EQ (t[0].second, (cs::KeyMap { { "a", "x = y" }, { "b", "6" } }));
    // A repeated header opens a second entry instead of adding to the first, so order and position
    // matter to code that walks the list. The last line also shows that a missing final newline is
    // accepted and that spaces around the value go.
    EXPECT_EQ (t[1].second, (cs::KeyMap { { "c", "1" } }));
    EXPECT_TRUE (cs::parseTable ("").empty());
}

TEST (CabTable, InheritanceLaysSectionsUnderInOrder)
{
    // The inherit list of c holds an empty item, a name with no section and a trailing comma, and
    // all three are passed over.
    const auto t = cs::parseTable ("[a]\nmode_Q = 1..2\nonly_a = 1\n"
                                   "[b]\nmode_Q = 3..4\n"
                                   "[c]\nown = before\ninherit = a, ,  b ,nothing-here,\nmode_Q = 9\n"
                                   "[self]\ninherit = self\nk = v\n"
                                   "[twice]\nk = 1\nm = 1\n[twice]\nk = 2\n"
                                   "[loop1]\ninherit = loop2\nx = 1\n[loop2]\ninherit = loop1\ny = 2\n");
    const auto c = cs::resolveInherit (t, "c", 0);
    EXPECT_EQ (get (c, "mode_Q"), "9");   // own keys win whatever their line order
    EXPECT_EQ (get (c, "only_a"), "1");
    EXPECT_EQ (get (c, "own"), "before");
    EXPECT_EQ (get (cs::resolveInherit (t, "b2", 0), "mode_Q"), "<absent>");
    auto ab = cs::parseTable ("[a]\nq = 1\n[b]\nq = 2\n[c]\ninherit = a, b\n");
    // Later names in the list lie over earlier ones: a gives q = 1, then b gives q = 2, and 2
    // remains.
    EXPECT_EQ (get (cs::resolveInherit (ab, "c"), "q"), "2");
    // A section that names itself ends normally, and the inherit key stays in the resolved map.
    EXPECT_EQ (cs::resolveInherit (t, "self"), (cs::KeyMap { { "inherit", "self" }, { "k", "v" } }));
    // The two entries parsed from the repeated header are merged here: k comes from the later one,
    // m from the earlier.
    EXPECT_EQ (cs::resolveInherit (t, "twice"), (cs::KeyMap { { "k", "2" }, { "m", "1" } }));
    // Each section inherits the other, so the lookup must stop by itself and still gather the keys
    // of both.
    const auto loop = cs::resolveInherit (t, "loop1");
    EXPECT_EQ (get (loop, "x"), "1");
    EXPECT_EQ (get (loop, "y"), "2");
}

TEST (CabTable, OptionsLayOverTheirTargetUnlessDisabled)
{
    // Options one and two both aim at target, with different spacing around the colon; option
    // three aims at a section that does not exist and is dropped.
    const std::string text = "[target]\nk = old\n[option one: target]\nlabel = ONE\nk = new\n"
                             "[option two : target ]\nj = 2\n[option nocolon]\nz = 1\n[option three: missing]\nk = lost\n";
    const auto all = cs::parseTable (text);
    ASSERT_EQ (all.size(), 2u);   // options leave the result; one without a colon stays a section
    // The label of option one is not copied into the target, which gains k = new and j = 2.
    EXPECT_EQ (all[0].second, (cs::KeyMap { { "j", "2" }, { "k", "new" } }));
    EXPECT_EQ (all[1].first, "option nocolon");
    // The second argument lists options to leave out: without one, k stays old, while two still
    // adds j. The unknown name does no harm.
    const auto some = cs::parseTable (text, { "one", "unused" });
    EXPECT_EQ (some[0].second, (cs::KeyMap { { "j", "2" }, { "k", "old" } }));
}

TEST (CabTable, BuiltInTablesHoldTheirSectionsAndOptions)
{
    const auto& bass = cs::bassTable();
    const auto& guitar = cs::guitarTable();
    // These counts are entries in the parsed list, so adding or removing a section in a built-in
    // table means changing them too.
    EXPECT_EQ (bass.size(), 108u);
    EXPECT_EQ (guitar.size(), 51u);
    // Since label belongs to options, finding it in a resolved section would mean that option text
    // had leaked into the result.
    for (const auto* table : { &bass, &guitar })
        for (const auto& [name, keys] : *table)
            EXPECT_EQ (get (cs::resolveInherit (*table, name), "label"), "<absent>") << name;
    EXPECT_EQ (get (cs::resolveInherit (guitar, "speaker-dark-paper"), "top_eq"), "6300/2/2, 8000/2/2.5, 10000/2/1, 16000/1.2/-5");
    EXPECT_EQ (get (cs::resolveInherit (guitar, "mic-ribbon"), "proximity_strength"), "1.0");
    EXPECT_EQ (get (cs::resolveInherit (guitar, "4x12-closed distance"), "cap_top"), "-22/6500/11000/0.7");
    EXPECT_EQ (get (cs::resolveInherit (bass, "4x10-classic offaxis"), "mic_presence_eq"), "5500/0.8/5");
    EXPECT_EQ (get (cs::resolveInherit (bass, "4x10-classic cap horn-off"), "horn"), "absent");

    // With speakers left out, top_eq must vanish from every resolved section, while the two values
    // checked afterwards stay as in the full table.
    const auto quiet = cs::parseTable (cs::guitarTableText(), { "speakers" });
    for (const auto& [name, keys] : quiet)
        EXPECT_EQ (get (cs::resolveInherit (quiet, name), "top_eq"), "<absent>") << name;
    EXPECT_EQ (get (cs::resolveInherit (quiet, "mic-ribbon"), "proximity_strength"), "1.0");
    EXPECT_EQ (get (cs::resolveInherit (quiet, "4x12-closed cap"), "cap_top"), "-22/6500/11000/0.7");
}

TEST (CabTable, BuiltInTablesAgreeWithTheCataloguesAndTheIndex)
{
    // Comparing the returned text itself puts it in the failure message.
    EXPECT_EQ (cs::firstTableDisagreement(), "");
}
