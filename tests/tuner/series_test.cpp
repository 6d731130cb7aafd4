// The series picker: which note a stretch of the needle's stream holds.
#include "tuner/TunerSeries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

using namespace veldra;

namespace
{
struct Line { double hz, db; };

std::optional<TunerSeries::Choice> choose (const std::vector<Line>& lines, double earlierHz, int n = 2816)
{
    const double fs = 12000.0;
    std::vector<float> x ((std::size_t) n, 0.0f);
    for (std::size_t i = 0; i < lines.size(); ++i)
        for (int j = 0; j < n; ++j)
            x[(std::size_t) j] += (float) (0.1 * std::pow (10.0, lines[i].db / 20.0) * std::sin (6.283185307179586 * lines[i].hz * j / fs + 0.7 * (double) i));
    TunerSeries series;
    series.prepare();
    return series.choose (x.data(), n, fs, 25.0, 1500.0, {}, earlierHz);
}

double centsBetween (double a, double b) { return 1200.0 * std::log2 (a / b); }
} // namespace

// A slapped note (its first partial 10 dB under its second) over the slap's thump a little
// under half the note, beside the string that rang before it, a fourth under the note, whose
// second partial lies where the series an octave under the note has its third. That series'
// only lines the note's own does not hold are the thump, flatter than a string's first partial
// can lie under its upper partials, and the other string's lines: it is no string, and the
// note is named. A line on that series' place, or the lone string's own flat first partial
// beside odd partials of its own (also where the same note rang before), keeps the lower note.
TEST (TunerSeries, TheOctaveUnderANoteNeedsALineOfItsOwnBesideAFlatFirstPartial)
{
    struct Case { const char* what; double note, firstHz, thumpHz, earlierHz; bool namesNote; };
    const Case cases[] {
        { "slapped G#2 over a thump 38 c flat beside D#2", 103.83, 103.83, 50.70, 77.78, true },
        { "slapped G2 over a thump 38 c flat beside D2", 98.00, 98.00, 47.86, 73.42, true },
        { "slapped G#2 over a line on the octave under it beside D#2", 103.83, 103.83, 51.91, 77.78, false },
        { "lone D2 whose first partial lies 29 c flat", 146.83, 72.20, 0.0, 0.0, false },
        { "D2 whose first partial lies 29 c flat where D2 rang before", 146.83, 72.20, 0.0, 73.42, false },
    };
    for (const auto& c : cases)
    {
        std::vector<Line> lines;
        if (c.thumpHz > 0.0)
        {
            // The note's series and the thump; the other string's second, third and sixth partials.
            for (const Line l : { Line { 1.0, -10.0 }, Line { 2.0, 0.0 }, Line { 3.0, -5.0 }, Line { 4.0, -13.5 }, Line { 5.0, -28.7 }, Line { 6.0, -32.0 } })
                lines.push_back ({ l.hz * c.note, l.db });
            lines.push_back ({ c.thumpHz, -7.4 });
            for (const Line l : { Line { 2.0, -11.0 }, Line { 3.0, -18.0 }, Line { 6.0, -34.0 } })
                lines.push_back ({ l.hz * c.earlierHz, l.db });
        }
        else
        {
            // A string an octave under `note` with weak odd partials: the first flat of its series.
            const double f = c.note / 2.0;
            lines = { { c.firstHz, -6.0 }, { 2.0 * f, 0.0 }, { 3.0 * f, -25.0 }, { 4.0 * f, -6.0 }, { 5.0 * f, -30.0 }, { 6.0 * f, -12.0 } };
        }
        const auto choice = choose (lines, c.earlierHz);
        if (c.namesNote)
        {
            ASSERT_TRUE (choice.has_value()) << c.what;
            EXPECT_NEAR (centsBetween (choice->firstHz, c.note), 0.0, 30.0) << c.what;
        }
        else if (choice)
        {
            EXPECT_GT (std::abs (centsBetween (choice->firstHz, c.note)), 600.0) << c.what;
        }
    }
}

// A line a little over half a note's first partial (a body's resonance), as strong as that
// partial in a short stretch of the attack: the series an octave under the note takes it for
// its first partial, though it lies sharp of half the note's first partial by more than a
// quarter tone, and holds nothing else of its own. It is the note and a line under it, and the
// note is named. So it is where the note's first partial lies flat of half its second (a young
// partial still rising): the second partial then lies sharp of the note's window for it but in
// the lower series' window for its fourth, which allows a stiff string's partial four more
// stretch, and it is still the note's. A string an octave under with odd partials of its own,
// or one whose first partial glides a little sharp of its series (weak odd partials beside
// it), keeps the lower note.
TEST (TunerSeries, ALineSharpOfHalfANoteWithNoLinesOfItsOwnIsNoStringAnOctaveUnder)
{
    struct Case { const char* what; double note, lowFirstHz, oddDb; double names; double secondCents = 0.0; };
    const double e2 = 82.41, a1 = 55.0;
    const Case cases[] {
        { "E2 over a line at 0.52 of it", e2, 0.523 * e2, -200.0, e2 },
        { "A1 over a line at 0.52 of it", a1, 0.522 * a1, -200.0, a1 },
        // Without the lower series' partials at the note's left out of its own lines, the
        // octave under.
        { "A1 over a line at 0.52 of it, its first partial 40 c flat of half its second", a1, 0.522 * a1, -200.0, a1, 40.0 },
        { "a string an octave under E2 whose first partial lies on its series, odd partials of its own", e2, 0.5 * e2, -6.0, 0.5 * e2 },
        { "a string an octave under E2 whose first partial lies 80 c sharp, odd partials of its own", e2, 0.5 * e2 * std::exp2 (80.0 / 1200.0), -6.0, 0.5 * e2 },
        { "a string an octave under E2 whose first partial glides 25 c sharp, weak odd partials", e2, 0.5 * e2 * std::exp2 (25.0 / 1200.0), -18.0, 0.5 * e2 },
    };
    for (const auto& c : cases)
    {
        std::vector<Line> lines { { c.lowFirstHz, -1.0 } };
        for (int k = 1; k <= 8; ++k)
            lines.push_back ({ k * c.note * (k == 2 ? std::exp2 (c.secondCents / 1200.0) : 1.0), -2.5 * (k - 1) });
        for (int k = 3; k <= 7; k += 2)
            if (c.oddDb > -100.0)
                lines.push_back ({ k * c.note / 2.0, c.oddDb - 2.0 * k });
        lines.push_back ({ 2.52 * c.note, -28.0 });   // noise near the lower series' fifth partial
        const auto choice = choose (lines, 0.0, 1776);
        ASSERT_TRUE (choice.has_value()) << c.what;
        EXPECT_NEAR (centsBetween (choice->firstHz, c.names), 0.0, 100.0) << c.what;
    }
}

// A line 0.8 of a note's first partial (a body's, or a string ringing along a third under it)
// and stronger than it: the line's series holds only it, its partials 5 and 10 (the note's
// fourth and eighth) and a little noise. A lone line is no string: the
// note's series names it, unless that series has no first partial of its own. A string a third
// under with partials of its own keeps its note, and so does a lone tone with its second
// partial, whose window's sidelobes are no string.
TEST (TunerSeries, ALoneLineUnderANoteIsNoStringOfItsOwn)
{
    struct Case { const char* what; double lineHz, lineDb; bool noteFirst, lineSeries; double names; };
    const double a1 = 55.0, ds2 = 77.78;
    const Case cases[] {
        { "A1 beside a line 8 dB over its first partial at 0.8 of it", 0.8 * a1, 8.0, true, false, a1 },
        { "D#2 beside a line 2 dB over its first partial at 0.8 of it", 0.8 * ds2, 2.0, true, false, ds2 },
        { "A1 beside a string a third under with partials of its own", 0.8 * a1, 8.0, true, true, 0.8 * a1 },
        { "D#2 whose first partial does not show beside the line", 0.8 * ds2, 8.0, false, false, 0.0 },
        { "a lone E1 with its second partial 10 dB under it, between its window's sidelobes", 41.2, 0.0, false, false, -1.0 },
    };
    for (const auto& c : cases)
    {
        if (c.names < 0.0)
        {
            // A tone and its second partial alone: its own note, not the octave above.
            const auto choice = choose ({ { c.lineHz, 0.0 }, { 2.0 * c.lineHz, -10.0 } }, 0.0, TunerSeries::longest);
            ASSERT_TRUE (choice.has_value()) << c.what;
            EXPECT_NEAR (centsBetween (choice->firstHz, c.lineHz), 0.0, 30.0) << c.what;
            continue;
        }
        const double note = c.names > 0.0 && ! c.lineSeries ? c.names : c.lineHz / 0.8;
        std::vector<Line> lines { { c.lineHz, c.lineDb } };
        for (int k = c.noteFirst ? 1 : 2; k <= 8; ++k)
            lines.push_back ({ k * note, -3.0 * (k - 1) });
        if (c.lineSeries)
            for (int k = 2; k <= 3; ++k)
                lines.push_back ({ k * c.lineHz, c.lineDb - 6.0 * k });
        lines.push_back ({ 2.9 * c.lineHz, -32.0 });   // noise near the line's third partial
        const auto choice = choose (lines, 0.0);
        if (c.names > 0.0)
        {
            ASSERT_TRUE (choice.has_value()) << c.what;
            EXPECT_NEAR (centsBetween (choice->firstHz, c.names), 0.0, 30.0) << c.what;
        }
        else if (choice)
        {
            // Never the line's note: the note itself or nothing yet.
            EXPECT_GT (std::abs (centsBetween (choice->firstHz, c.lineHz)), 100.0) << c.what;
        }
    }
}

// A note plucked while another string rings: the stretch since the pluck holds both strings'
// lines, the stretch before it the other string's alone, a little louder (it decays). Over a
// string an octave or a twelfth under it, whose series explains every line of a note with a
// weak first partial, or a fifth under it, the note is named by the lines that rose at the
// pluck; the same string plucked again (all its lines rise) is named too. Without the stretch
// before, the lower string's richer series is taken.
TEST (TunerSeries, ANotePluckedWhileAnotherStringRingsIsNamedByTheLinesThatRose)
{
    const double fs = 12000.0;
    const int n = 2816;
    auto render = [&] (const std::vector<Line>& lines, double gain) {
        std::vector<float> x ((std::size_t) n, 0.0f);
        for (std::size_t i = 0; i < lines.size(); ++i)
            for (int j = 0; j < n; ++j)
                x[(std::size_t) j] += (float) (gain * 0.1 * std::pow (10.0, lines[i].db / 20.0) * std::sin (6.283185307179586 * lines[i].hz * j / fs + 0.7 * (double) i));
        return x;
    };
    struct Case { const char* what; double earlierHz, noteHz; };
    const Case cases[] {
        { "A2 over A1", 55.0, 110.0 },
        { "E2 over A0, a twelfth under it", 27.5, 82.41 },
        { "E2 over A1, a fifth under it", 55.0, 82.41 },
        { "A1 plucked again", 55.0, 55.0 },
    };
    for (const auto& c : cases)
    {
        std::vector<Line> earlier, note;
        for (int k = 1; k <= 8; ++k)
            earlier.push_back ({ k * c.earlierHz, -2.0 * k });
        // A slap's weak first partial under a strong second.
        for (const Line l : { Line { 1.0, -14.0 }, Line { 2.0, 0.0 }, Line { 3.0, -6.0 }, Line { 4.0, -10.0 }, Line { 5.0, -16.0 } })
            note.push_back ({ l.hz * c.noteHz, l.db });
        const auto before = render (earlier, 1.0);
        auto after = render (earlier, 0.9);
        const auto plucked = render (note, 0.8);
        for (int j = 0; j < n; ++j)
            after[(std::size_t) j] += plucked[(std::size_t) j];
        TunerSeries series;
        series.prepare();
        const auto risen = series.choose (after.data(), n, fs, 25.0, 1500.0, {}, c.earlierHz, before.data(), n);
        ASSERT_TRUE (risen.has_value()) << c.what;
        EXPECT_NEAR (centsBetween (risen->firstHz, c.noteHz), 0.0, 30.0) << c.what;
        if (c.noteHz != c.earlierHz)
        {
            const auto all = series.choose (after.data(), n, fs, 25.0, 1500.0, {}, c.earlierHz);
            ASSERT_TRUE (all.has_value()) << c.what;
            EXPECT_GT (std::abs (centsBetween (all->firstHz, c.noteHz)), 600.0) << c.what << ": without the stretch before";
        }
    }
}
