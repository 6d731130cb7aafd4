// The tuner's goals over the whole table: every bass note from B0 to C3 of the five bass programs
// of two sound fonts and of two columns of the stiff-string model, at 44.1, 48 and 96 kHz, clean,
// over 50 and 60 Hz hum, with DC, at −40 dBFS and beside a second string; and hum alone.
// QUEN_TUNER_TABLE narrows it for a look at a few takes: "notes=40,41 sources=33,t32,m1
// rates=48000 conditions=0,1" (programs of the first font, of the second one after a t, model
// columns after an m; conditions in the order clean, hum 50, hum 60, DC, −40 dBFS, second
// string). QUEN_TUNER_TAKES lists every take, not only those that miss a goal.
#include "NoteTable.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <sstream>

using namespace tuner_fixtures;

namespace
{
std::vector<std::string> split (const std::string& s, char by)
{
    std::vector<std::string> parts;
    std::stringstream in (s);
    for (std::string p; std::getline (in, p, by);)
        if (! p.empty())
            parts.push_back (p);
    return parts;
}

void narrow (TableSelection& s, const char* spec)
{
    for (const auto& item : split (spec, ' '))
    {
        const auto eq = item.find ('=');
        if (eq == std::string::npos)
            continue;
        const auto key = item.substr (0, eq);
        const auto values = split (item.substr (eq + 1), ',');
        if (key == "notes")
        {
            s.notes.clear();
            for (const auto& v : values)
                s.notes.push_back (std::stoi (v));
        }
        else if (key == "sources")
        {
            s.programs.clear();
            s.timPrograms.clear();
            s.modelVariants.clear();
            for (const auto& v : values)
            {
                const bool tagged = v[0] == 'm' || v[0] == 't';
                (v[0] == 'm' ? s.modelVariants : v[0] == 't' ? s.timPrograms : s.programs).push_back (std::stoi (v.substr (tagged ? 1 : 0)));
            }
        }
        else if (key == "rates")
        {
            s.rates.clear();
            for (const auto& v : values)
                s.rates.push_back (std::stod (v));
        }
        else if (key == "conditions")
        {
            s.conditions.clear();
            for (const auto& v : values)
                s.conditions.push_back ((Condition) std::stoi (v));
        }
        else if (key == "hum")
            s.humAlone = values.size() == 1 && values[0] == "1";
    }
}
} // namespace

// Goals every take meets, and goals some takes still miss (the README's list of what the tuner
// does not do): those are held to the counts of takes that missed them when this table was
// last improved, so no change makes them worse unseen.
TEST (TunerTable, NoWrongNoteOrNoteOverHumAnywhereAndNoGoalMissedMoreOftenThanBefore)
{
    if (const auto missing = soundFontMissing(); ! missing.empty())
        FAIL() << "missing " << missing << " (scripts/install-deps installs it)";
    TableSelection all;
    const char* spec = std::getenv ("QUEN_TUNER_TABLE");
    if (spec != nullptr)
        narrow (all, spec);
    const auto result = runTable (all);
    std::printf ("%s", printTable (result.rows).c_str());
    std::printf ("hum alone: %d notes in %d ticks\n", result.humAloneNotes, result.humAloneTicks);
    int stringsShown = 0, stringsWrong = 0;
    for (const auto& r : result.rows)
    {
        stringsShown += r.verdict.stringsShown;
        stringsWrong += r.verdict.stringsWrong;
    }
    std::printf ("string readings from the note on: %d ticks, %d of them on a partial no sounding string has\n", stringsShown, stringsWrong);
    for (const auto& f : result.faults)
        std::printf ("%s\n", f.c_str());
    for (int g = 0; g < Verdict::goalCount; ++g)
        std::printf ("%5d of %d takes: %s\n", result.missed[(std::size_t) g], result.takes, goalNames[g]);

    // Goals every take meets (a ceiling of 0: no wrong note, nothing named over hum alone or
    // before the note, every steady reading within 3 cents, the strobe on the string's own
    // note) hold in any part of the table; the others, still missed by some takes, at most this many over the whole
    // table.
    const std::array<int, Verdict::goalCount> most { 0, 0, 12, 0, 0, 0, 0 };
    EXPECT_EQ (result.humAloneNotes, 0);
    for (int g = 0; g < Verdict::goalCount; ++g)
        if (most[(std::size_t) g] == 0)
        {
            EXPECT_EQ (result.missed[(std::size_t) g], 0) << goalNames[g];
        }
    if (spec != nullptr)
        return;
    for (int g = 0; g < Verdict::goalCount; ++g)
        EXPECT_LE (result.missed[(std::size_t) g], most[(std::size_t) g]) << goalNames[g];
    EXPECT_EQ (result.takes, 5616);
}
