// Cabinet files: the canonical text of a choice, what the reader refuses and accepts, the
// validating reader's catalogue checks, and the built-in texts written back byte for byte.
#include "synth/CabinetFile.h"
#include "synth/Catalog.h"
#include "synth/FactoryCabinets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace
{
// Checks toml::writeState and toml::readState against literal texts, then cabir::readState, which
// also holds the box and microphones against the catalogues. Most cases build a text by adding
// lines to a short valid one, read it, and look at the ok flag and the resulting State. Round
// trips compare written texts instead of states, because writing rounds numbers.
cabir::ReadResult readText (const std::string& text) { return cabir::toml::readState (text.data(), text.size()); }

// The exact bytes written for a State with just its box set, so a changed default or number format
// in the writer must be matched here. Blend and positions carry three decimals, angles one,
// horn_db none. At defaults there is no [eq] section and no model line under [mic.a].
const std::string classicText = "cabir = 1\n"
                                "box = \"4x10-classic\"\n"
                                "back = \"own\"\n"
                                "horn = true\n"
                                "horn_db = 0\n"
                                "blend = 0.500\n"
                                "align = true\n"
                                "invert = false\n"
                                "\n"
                                "[mic.a]\n"
                                "on = true\n"
                                "x = -0.300\n"
                                "y = 0.000\n"
                                "distance = 0.050\n"
                                "angle = 0.0\n"
                                "\n"
                                "[mic.b]\n"
                                "on = false\n"
                                "model = \"u87\"\n"
                                "x = 0.400\n"
                                "y = 0.000\n"
                                "distance = 0.250\n"
                                "angle = 0.0\n"
                                "shift = 0.000\n";

// Dropping either line gets the text refused. Keys added straight after it are top-level; once a
// header such as [mic.a] is added, later keys belong to that table.
const std::string minimal = "cabir = 1\nbox = \"4x10-classic\"\n";
} // namespace

TEST (CabinetFile, DefaultChoiceWritesTheCanonicalTextAndReadsBackToItself)
{
    cabir::State s;
    s.box = "4x10-classic";
    EXPECT_EQ (cabir::toml::writeState (s), classicText);
    const auto read = readText (classicText);
    ASSERT_TRUE (read.ok);
    EXPECT_EQ (cabir::toml::writeState (read.state), classicText);
    const auto bare = readText (minimal);
    ASSERT_TRUE (bare.ok);
    EXPECT_EQ (cabir::toml::writeState (bare.state), classicText);   // every absent key at its default
}

TEST (CabinetFile, ReaderRefusesBadKindsAndRangesAndAcceptsWhatItMay)
{
    struct Case
    {
        std::string text;
        bool ok;
        // Left null when the ok flag is all that a case checks.
        std::function<bool (const cabir::State&)> holds = nullptr;
    };
    // Whole numbers pass where a fraction is expected (blend = 1), but not the reverse (horn_db =
    // -6.0). Limits are tried from both sides: horn_db -12 passes and -13 fails, blend 1 passes
    // and 1.001 fails. Slopes snap to the nearest step, with ties going up: 18 lies midway between
    // 12 and 24 and gives 24, while 8 is nearer 6 and gives 6. A slope of 5 is refused.
    const Case cases[] = {
        { "cabir = 2\nbox = \"4x10-classic\"\n", false },
        { "cabir = 1.0\nbox = \"4x10-classic\"\n", false },
        { "box = \"4x10-classic\"\n", false },
        { "cabir = 1\n", false },
        { "cabir = 1\nbox = \"\"\n", false },
        { minimal + "horn_db = -6.0\n", false },
        { minimal + "horn_db = -13\n", false },
        { minimal + "blend = 1.001\n", false },
        { minimal + "mic = 1\n", false },
        { minimal + "[mic]\na = 3\n", false },
        { minimal + "[eq]\nhigh_pass_slope = 5\n", false },
        { minimal + "[eq]\nbell2 = true\n", false },
        { minimal + "[mic.a]\ndistance = 0\n", false },
        { minimal + "wall = 1\n", false },
        { minimal + "box2 = [1, 2.0]\n", false },   // a parse error rejects the whole text
        { minimal + "[eq]\nhigh_pass_slope = 18\nlow_pass_slope = 9\n", true,
          [] (const cabir::State& s) { return s.eq.highPassSlope == 24 && s.eq.lowPassSlope == 12; } },
        { minimal + "[eq]\nhigh_pass_slope = 36\nlow_pass_slope = 8\n", true,
          [] (const cabir::State& s) { return s.eq.highPassSlope == 48 && s.eq.lowPassSlope == 6; } },
        { minimal + "blend = 1\n", true, [] (const cabir::State& s) { return s.blend == 1.0; } },
        { minimal + "back = \"Closed\"\n", true, [] (const cabir::State& s) { return s.back == -1; } },
        { minimal + "back = \"half\"\n", true, [] (const cabir::State& s) { return s.back == 3; } },
        { minimal + "horn_db = -12\n", true, [] (const cabir::State& s) { return s.hornDb == -12.0; } },
        { minimal + "[mic.a]\nextra = 1\nmodel = \"re20\"\n", true, [] (const cabir::State& s) { return s.micA.model == "re20"; } },
        { "name = \"X\"\nstyle = \"Y\"\n" + minimal, true },
        { minimal + "blend = -0.000\n", true, [] (const cabir::State& s) { return s.blend == 0.0 && std::signbit (s.blend); } },
        { minimal + "[mic.b]\nshift = -2\n", true, [] (const cabir::State& s) { return s.shift == -2.0; } },
    };
    for (const auto& c : cases)
    {
        const auto read = readText (c.text);
        EXPECT_EQ (read.ok, c.ok) << c.text;
        if (! read.ok)
        {
            // Many refused texts hold a good box line before the bad one, so this shows that
            // values read before the refusal do not leak out.
            EXPECT_TRUE (read.state.box.empty() && read.state.blend == 0.5) << "a refused text gives the default choice";
        }
        else if (c.holds)
        {
            EXPECT_TRUE (c.holds (read.state)) << c.text;
        }
    }
    // "Closed" is accepted but reads as -1, which the writer spells "own", so a rewritten file can
    // differ from the one that was read.
    cabir::State closed = readText (minimal + "back = \"Closed\"\n").state;
    EXPECT_NE (cabir::toml::writeState (closed).find ("back = \"own\"\n"), std::string::npos);
}

TEST (CabinetFile, ValidatingReaderMatchesBoxAndMicrophonesInOneCatalogue)
{
    struct Case
    {
        std::string text;
        bool ok;
    };
    const std::string guitar = "cabir = 1\nbox = \"4x12-closed\"\n";
    // Box names must match exactly, including case and spaces. The e906 passes with the
    // 4x12-closed box and fails with the 4x10-classic one, so a microphone has to come from the
    // catalogue that holds the box. The second microphone is checked even when it is off, whereas
    // an unlisted speaker is let through.
    const Case cases[] = {
        { minimal, true },
        { "cabir = 1\nbox = \"4X10-classic\"\n", false },
        { "cabir = 1\nbox = \" 4x10-classic\"\n", false },
        { "cabir = 1\nbox = \"4x10-classic \"\n", false },
        { "cabir = 1\nbox = \"9x9-nowhere\"\n", false },
        { minimal + "[mic.a]\nmodel = \"e906\"\n", false },
        { minimal + "[mic.b]\non = false\nmodel = \"nope\"\n", false },
        { minimal + "[mic.a]\nmodel = \"\"\n[mic.b]\nmodel = \"\"\n", true },
        { guitar + "[mic.a]\nmodel = \"d112\"\n", false },
        { guitar + "[mic.b]\nmodel = \"u47\"\n", false },
        { guitar + "[mic.a]\nmodel = \"e906\"\n", true },
        { guitar + "speaker = \"unheard-of\"\n", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (cabir::readState (c.text).ok, c.ok) << c.text;
    // A default State has no box name, and neither catalogue may claim it.
    cabir::State empty;
    EXPECT_FALSE (cabir::catalogHasBox (cabir::bassCatalog().boxes, empty));
    EXPECT_FALSE (cabir::catalogHasBox (cabir::guitarCatalog().boxes, empty));
}

TEST (CabinetFile, EveryBuiltInTextWritesBackBelowItsNameAndStyleLines)
{
    for (int kind : { 1, 2 })
        for (const char* id : cabir::factoryCabinetIds (kind))
        {
            const auto text = cabir::builtInCabinetFile (kind, std::string (id) + ".toml");
            // Searching backwards from position 0 can match at the start alone, so this is a
            // prefix test.
            ASSERT_EQ (text.rfind ("name = \"", 0), 0u) << id;
            const auto read = cabir::readState (text);
            ASSERT_TRUE (read.ok) << id;
            // The inner find gives the end of line one, the outer one the end of line two, and the
            // text after that is kept. With name = "X" and style = "Y" the newlines sit at 10 and
            // 22, so the copy starts at 23.
            auto below = text.substr (text.find ('\n', text.find ('\n') + 1) + 1);
            ASSERT_EQ (below.rfind ("cabir = 1\n", 0), 0u) << id;
            if (below.find ("shift = ") == std::string::npos)   // the writer adds the default shift
            {
                // The search begins at [mic.b] because [mic.a] has an angle line of its own; shift
                // must follow the angle of the second microphone.
                const auto angle = below.find ("angle = ", below.find ("[mic.b]"));
                below.insert (below.find ('\n', angle) + 1, "shift = 0.000\n");
            }
            // Byte equality means a built-in text must be kept in the writer's own key order and
            // number format, or this fails.
            EXPECT_EQ (cabir::toml::writeState (read.state), below) << id;
        }
}

TEST (CabinetFile, ValuesTheWriterCannotRoundGiveTheEmptyText)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each entry spoils one field of a state that otherwise writes normally. Besides NaN and the
    // infinities, 1e300 and -9.3e18 lie outside the signed 64-bit range, which ends near 9.22e18
    // on either side. The lone byte 0xC3 opens a two-byte UTF-8 sequence that is not finished, so
    // it is not valid text for TOML.
    const std::function<void (cabir::State&)> spoil[] = {
        [&] (cabir::State& s) { s.hornDb = nan; },
        [&] (cabir::State& s) { s.hornDb = 1e300; },
        [&] (cabir::State& s) { s.hornDb = -9.3e18; },
        [&] (cabir::State& s) { s.eq.highPass = inf; },
        [&] (cabir::State& s) { s.eq.lowPass = -inf; },
        [&] (cabir::State& s) { s.eq.bells[2].hz = nan; },
        [&] (cabir::State& s) { s.blend = nan; },
        [&] (cabir::State& s) { s.micB.distance = 1e13; },
        [&] (cabir::State& s) { s.box = std::string (65537, 'b'); },
        [&] (cabir::State& s) { s.speaker = std::string (1, char (0xC3)); },
    };
    for (std::size_t i = 0; i < std::size (spoil); ++i)
    {
        // A fresh state for each entry keeps one spoiled field from hiding the effect of the next.
        cabir::State s;
        s.box = "4x10-classic";
        spoil[i] (s);
        EXPECT_EQ (cabir::toml::writeState (s), "") << "case " << i;
    }
}

TEST (CabinetFile, EqualiserIsWrittenWholeOnceItDiffersAndChoicesRoundHalvesAway)
{
    cabir::State s;
    s.box = "4x10-classic";
    // Index 1 is written as [eq.bell2], since the headers count from one. This single change
    // brings out the whole equaliser, even though it is switched off.
    s.eq.bells[1].q = 1.5;
    // Rounds to zero at three decimals but keeps its minus sign in the text.
    s.blend = -0.0001;
    s.hornDb = -2.5;   // lround: halves away from zero
    const auto text = cabir::toml::writeState (s);
    EXPECT_NE (text.find ("blend = -0.000\n"), std::string::npos);
    EXPECT_NE (text.find ("horn_db = -3\n"), std::string::npos);
    EXPECT_NE (text.find ("\n[eq]\non = false\nhigh_pass = 0\nlow_pass = 0\nhigh_pass_slope = 12\nlow_pass_slope = 12\n"
                          "\n[eq.bell1]\nhz = 250\ndb = 0.0\nq = 1.00\n\n[eq.bell2]\nhz = 800\ndb = 0.0\nq = 1.50\n"
                          "\n[eq.bell3]\nhz = 3500\ndb = 0.0\nq = 1.00\n"),
              std::string::npos)
        << text;
    const auto read = readText (text);
    ASSERT_TRUE (read.ok);
    // The sign of zero has to survive reading, or the second write would give 0.000 and the texts
    // would differ.
    EXPECT_TRUE (std::signbit (read.state.blend));
    // The state read back is not equal to s, as hornDb is now -3 instead of -2.5, but its text is
    // already rounded and stays the same.
    EXPECT_EQ (cabir::toml::writeState (read.state), text);
}

TEST (CabinetFile, EmptyModelOfTheSecondMicrophoneSurvivesWritingAndReading)
{
    cabir::State s;
    s.box = "4x10-classic";
    s.micB.model.clear();
    const auto text = cabir::toml::writeState (s);
    // The empty model needs its own line: an absent key reads as the default, which for this
    // microphone is "u87".
    EXPECT_NE (text.find ("[mic.b]\non = false\nmodel = \"\"\n"), std::string::npos) << text;
    const auto read = readText (text);
    ASSERT_TRUE (read.ok);
    EXPECT_EQ (read.state.micB.model, "");
}

TEST (CabinetFile, MicrophoneAndEqualiserEqualityCompareDoubles)
{
    cabir::State::Eq a, b;
    EXPECT_TRUE (a == b);
    // A change deep in the last bell must reach the comparison of the whole equaliser.
    b.bells[2].q = 1.01;
    EXPECT_FALSE (a == b);
    cabir::State::Mic m;
    m.distance = std::numeric_limits<double>::quiet_NaN();
    // NaN is unequal to itself, so a microphone holding one does not equal even itself, and a
    // check for changes would report one each time.
    EXPECT_FALSE (m == m);
    cabir::State::Mic zero, minusZero;
    zero.x = 0.0;
    minusZero.x = -0.0;
    // Both zeros compare equal although their sign bits differ, which a bytewise comparison would
    // get wrong.
    EXPECT_TRUE (zero == minusZero);
    minusZero.model = "u87";
    EXPECT_FALSE (zero == minusZero);
}
