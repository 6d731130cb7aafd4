// A string whose first partial is two lines a hertz or so apart (a fingered note's two
// polarisations, or a string beside its octave's course) beats: the line's level dips and its
// phase turns faster and slower through each dip. Where the second line dies fast, the pair
// cancels once early in the note and the level then rises out of that dip as the second line
// fades, while the stretch back to the pluck holds both lines. Judged as the table judges a
// recorded note, against the partial's phase-slope frequency, the needle's first reading must
// be right within 0.3 s of the pluck, and no tick from 0.12 s may name another note.
#include "TunerJudge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace tuner_fixtures;

namespace
{
// The first partial's second line: `apart` hertz above it (below, negative), starting at
// `ratio` of its amplitude with `phase`, decaying at `decay` a second.
struct SecondLine { double apart, ratio, phase, decay; };

// Decibels in a neper: a decay of r a second falls r · dbPerNeper dB a second.
constexpr double dbPerNeper = 8.685889638065035;

// A second line that dies at `decay` a second and cancels the first partial `dipAt` seconds
// after the pluck, where it has `ratio` of its amplitude.
SecondLine dyingLine (double apart, double ratio, double dipAt, double decay)
{
    // The first partial starts with phase 0.7 and decays at 0.55 a second.
    return { apart, ratio * std::exp ((decay - 0.55) * dipAt), 0.7 + 0.5 * twoPi - twoPi * apart * dipAt, decay };
}

// A pluck after `lead` seconds of quiet: partials k·f0 (k up to 12) decaying faster as they
// rise, the first joined by a second line (both at `firstShare` of their amplitude: under 0.5
// the second partial is the series' strongest), a 5 ms attack and noise 70 dB under the peak
// (with `quietNil`, from the pluck on: the quiet before it is nil).
Take beatingString (double f0, const SecondLine& line, double rate, double lead, double seconds, bool quietNil = false, double firstShare = 1.0)
{
    Take t;
    t.rate = rate;
    t.onsetSeconds = lead;
    t.x.assign ((std::size_t) std::lround (seconds * rate), 0.0);
    std::mt19937 gen (11);
    std::normal_distribution<double> noise (0.0, 0.5 * std::pow (10.0, -70.0 / 20.0));
    for (std::size_t i = 0; i < t.x.size(); ++i)
    {
        const double u = (double) i / rate - lead;
        double s = 0.0;
        if (u >= 0.0)
        {
            s += firstShare * line.ratio * std::exp (-line.decay * u) * std::sin (twoPi * (f0 + line.apart) * u + line.phase);
            for (int k = 1; k <= 12 && k * f0 < 0.45 * rate; ++k)
                s += (k == 1 ? firstShare : 1.0) * std::exp (-(0.4 + 0.15 * k) * u) / k * std::sin (twoPi * k * f0 * u + 0.7 * k * k);
            s *= 0.2 * std::min (1.0, u / 0.005);
        }
        t.x[i] = s + (quietNil && u < 0.0 ? 0.0 : noise (gen));
    }
    return t;
}
// The take judged as the table judges a recorded note: against its first partial near f0.
Verdict judgeBeating (const Take& take, double f0)
{
    PartialTrack partial = trackFirstPartial (take.x, take.rate, f0, take.onsetSeconds);
    Expected e;
    e.partial = &partial;
    e.note = partial.note();
    e.onset = take.onsetSeconds;
    return judgeTake (take, e);
}
} // namespace

TEST (TunerNeedle, AYoungBeatingPartialReadsRightWithin300Ms)
{
    // Lines that beat on; second lines dying 30 dB a second faster than the partial that
    // cancel it 0.14 s after the pluck at 0.8 of its amplitude; second lines 5 Hz below,
    // stronger than the partial at the pluck and dying 35 dB a second faster, which a young
    // stretch cannot part from it: their blend lies nearer the note below; and partials a bin
    // or two of the beat's short windows from 100 and 120 Hz after a nil quiet, which holds no
    // hum: mains lines fitted there, where none are, take part of the partial's phase into
    // themselves and put the young reading a few cents off. And first partials weaker than
    // the second beside a line 1.2 Hz below, dying 15 dB a second faster, that cancels them
    // 0.15 s after the pluck: the stretch back to the pluck splits their peak or pulls it off
    // the second partial's series through the attack.
    struct Case { double f0; SecondLine line; double rate; bool quietNil = false; double firstShare = 1.0; };
    const Case cases[] { { 98.0, { 1.2, 0.7, 1.3, 0.5 }, 48000.0 },
                         { 110.0, { 1.5, 0.6, 1.3, 0.5 }, 44100.0 },
                         { 123.5, { 1.8, 0.7, 1.3, 0.5 }, 96000.0 },
                         { 98.0, dyingLine (1.5, 0.8, 0.14, 4.0), 44100.0 },
                         { 98.0, dyingLine (-1.5, 0.8, 0.14, 4.0), 48000.0 },
                         { 110.0, dyingLine (1.5, 0.8, 0.14, 4.0), 48000.0 },
                         { 116.0, { -5.0, 1.2, 0.7 + 0.25 * twoPi, 0.55 + 35.0 / dbPerNeper }, 44100.0 },
                         { 116.0, { -5.0, 1.2, 0.7 + 0.5 * twoPi, 0.55 + 35.0 / dbPerNeper }, 96000.0 },
                         { 98.8, { 1.3, 0.7, 1.3, 0.5 }, 44100.0, true },
                         { 102.2, { 1.3, 0.7, 1.3, 0.5 }, 48000.0, true },
                         { 105.6, dyingLine (1.5, 0.8, 0.14, 4.0), 48000.0, true },
                         { 98.0, dyingLine (-1.2, 0.8, 0.15, 2.3), 48000.0, false, 0.3 },
                         { 110.0, dyingLine (-1.2, 0.8, 0.15, 2.3), 44100.0, false, 0.3 },
                         { 116.0, dyingLine (-1.2, 0.8, 0.15, 2.3), 48000.0, false, 0.3 } };
    for (const auto& c : cases)
    {
        const Verdict v = judgeBeating (beatingString (c.f0, c.line, c.rate, 1.0, 3.0, c.quietNil, c.firstShare), c.f0);
        const auto what = ::testing::Message() << c.f0 << " Hz beside a line " << c.line.apart << " Hz away dying at " << c.line.decay << "/s, at " << c.rate << " Hz" << (c.quietNil ? " after a nil quiet" : "") << ", first partial at " << c.firstShare << ": first " << v.firstCorrect;
        EXPECT_EQ (v.wrong, 0) << what;
        EXPECT_LE (v.firstCorrect, Rules::firstBy) << what;
    }
}

TEST (TunerNeedle, ABeatSwingingAYoungPartialAcrossANoteBoundaryNamesNoOtherNote)
{
    // A line 1.5 Hz above the partial at 0.6 of it swings the partial's phase-slope frequency
    // by about 1.6 Hz each 0.67 s beat, and a string tuned within a few cents of the boundary
    // between two notes crosses it while the note is young: its first readings name one note
    // and the next ones the other. Measured against the partial, no tick from 0.12 s may name
    // a note other than the string's, and the string is still named once it is sure. The
    // last four still straddle the boundary on the note's last young tick and have no reading
    // on its first settled one, where the one-tick hold must not show the young readings'
    // median, which named no note.
    struct Case { double f0, rate; };
    const Case cases[] { { 95.099, 44100.0 }, { 100.521, 48000.0 }, { 101.104, 44100.0 },
                         { 106.992, 96000.0 }, { 112.962, 48000.0 }, { 119.956, 44100.0 },
                         { 134.802, 44100.0 }, { 142.817, 44100.0 }, { 151.135, 48000.0 }, { 151.135, 96000.0 } };
    for (const auto& c : cases)
    {
        const Verdict v = judgeBeating (beatingString (c.f0, { 1.5, 0.6, 1.3, 0.5 }, c.rate, 1.0, 2.0), c.f0);
        const auto what = ::testing::Message() << c.f0 << " Hz at " << c.rate << " Hz: " << v.firstFault;
        EXPECT_EQ (v.wrong, 0) << what;
        EXPECT_LT (v.firstCorrect, Verdict::never) << what;
    }
}
