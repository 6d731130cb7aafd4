// The reference partial the tuner's tables judge against. A single decaying line, its pitch
// steady or settling, is steady from half a second on and read within a tenth of a cent of its
// true frequency (a quarter while it settles: the ±100 ms the reading rests on average the
// settling curve); two lines a hertz or so apart (a string's beating pair) are not steady while
// their beat sweeps the frequency, though every point's own ±100 ms fit stays close, nor where
// half a beat a second long looks like a settling pitch.
// The attack's track follows a pitch bending in the attack that the longer one halves. Lines
// beside a gliding partial, as strong as it, pull the partial's own track by no more than 2 cents.
#include "PartialTrack.h"
#include "TunerJudge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using tuner_fixtures::PartialTrack;
using tuner_fixtures::trackFirstPartial;

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559, rate = 48000.0, seconds = 3.0;

struct Line
{
    double hz, level, decayDbPerSecond;
    double settleCents = 0.0, settleSeconds = 0.3;   // starts this sharp, settles exponentially
    double hzAt (double t) const { return hz * std::exp2 (settleCents * std::exp (-t / settleSeconds) / 1200.0); }
};

std::vector<double> linesOf (const std::vector<Line>& lines)
{
    std::vector<double> x ((std::size_t) (seconds * rate));
    for (const auto& l : lines)
    {
        double phase = 1.3;
        for (std::size_t n = 0; n < x.size(); ++n)
        {
            const double t = (double) n / rate;
            x[n] += l.level * std::pow (10.0, -l.decayDbPerSecond * t / 20.0) * std::sin (phase);
            phase += twoPi * l.hzAt (t) / rate;
        }
    }
    return x;
}

// Of the judged span's ticks, the share the reference calls steady over the last 0.3 s.
double steadyShare (const PartialTrack& p)
{
    int ticks = 0, steady = 0;
    for (double t = 0.5; t <= 2.5; t += 1.0 / 30.0)
    {
        ++ticks;
        steady += p.steady (t - 0.3, t);
    }
    return (double) steady / ticks;
}
} // namespace

TEST (TunerReference, ASettlingLineIsSteadyAndReadTrueABeatingPairIsNotSteady)
{
    struct Case
    {
        const char* what;
        std::vector<Line> lines;
        double nominalHz;
        double leastSteady, mostSteady;
    };
    const Case cases[] {
        { "a lone line decaying 10 dB/s", { { 55.0, 0.4, 10.0 } }, 55.0, 1.0, 1.0 },
        { "a lone line settling 12 cents over 0.3 s, decaying 10 dB/s", { { 123.0, 0.4, 10.0, 12.0, 0.3 } }, 123.47, 1.0, 1.0 },
        // Two lines 1.5 or 1.1 Hz apart, the upper 5 or 3.4 dB under and dying faster: the
        // sum's frequency sweeps some 10 cents a beat until the upper one has died away.
        { "a beating pair 1.5 Hz apart", { { 123.3, 0.4, 5.4 }, { 124.8, 0.4 * 0.56, 14.5 } }, 123.47, 0.0, 0.25 },
        { "a beating pair 1.1 Hz apart", { { 103.5, 0.4, 4.0 }, { 104.6, 0.4 * 0.68, 14.4 } }, 103.83, 0.0, 0.5 },
        // A partial dying 30 dB/s with a line 1.05 Hz above it 20 dB under: its frequency
        // swings 4 cents up and back over a beat of a second, and each half of the beat,
        // rising or falling, is as smooth as a settling pitch.
        { "a slow beating pair 1.05 Hz apart", { { 82.3, 0.4, 30.0 }, { 83.35, 0.4 * 0.1, 30.0 } }, 82.41, 0.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        const auto track = trackFirstPartial (linesOf (c.lines), rate, c.nominalHz, 0.0);
        const double share = steadyShare (track);
        EXPECT_GE (share, c.leastSteady) << c.what;
        EXPECT_LE (share, c.mostSteady) << c.what;
        if (c.lines.size() != 1)
            continue;
        const double within = c.lines[0].settleCents > 0.0 ? 0.25 : 0.1;
        for (double t = 0.5; t <= 2.5; t += 0.1)
            EXPECT_NEAR (1200.0 * std::log2 (track.at (t) / c.lines[0].hzAt (t)), 0.0, within) << c.what << " at " << t << " s";
    }
}

// A pitch bending 10 cents up and back in the attack (a raised cosine of ±0.15 s about 0.25 s):
// the attack's track follows it within 1.5 cents from 0.1 s, where the partial's own track, over
// its 80 ms Gaussian and ±100 ms parabola, halves the swing (4 cents or more off at its crest).
TEST (TunerReference, TheAttackTrackFollowsABendTheLongerTrackHalves)
{
    for (const double hz : { 41.2, 98.0 })
    {
        const auto cents = [] (double t) {
            const double u = (t - 0.25) / 0.15;
            return std::abs (u) < 1.0 ? 5.0 * (1.0 + std::cos (0.5 * twoPi * u)) : 0.0;
        };
        const auto hzAt = [&] (double t) { return hz * std::exp2 (cents (t) / 1200.0); };
        std::vector<double> x ((std::size_t) (seconds * rate));
        double phase = 1.3;
        for (std::size_t n = 0; n < x.size(); ++n)
        {
            const double t = (double) n / rate;
            x[n] = 0.4 * std::min (1.0, t / 0.003) * std::pow (10.0, -0.5 * t) * std::sin (phase);
            phase += twoPi * hzAt (t) / rate;
        }
        const auto attack = tuner_fixtures::attackTrack (x, rate, hz, 0.0), longer = trackFirstPartial (x, rate, hz, 0.0);
        EXPECT_NEAR (attack.firstMeasured (attack.roughFor()), 0.1, 0.005) << hz;
        double longerWorst = 0.0;
        for (double t = 0.1; t <= 0.6; t += 0.01)
        {
            EXPECT_NEAR (1200.0 * std::log2 (attack.at (t) / hzAt (t)), 0.0, 1.5) << hz << " Hz at " << t << " s";
            if (t >= 0.15)
                longerWorst = std::max (longerWorst, std::abs (1200.0 * std::log2 (longer.at (t) / hzAt (t))));
        }
        EXPECT_GT (longerWorst, 4.0) << hz;
    }
}

// What a first reading is judged against in the attack, on tones of known pitch: at every tick
// from 0.1 s to the steady part the reference lies within 1.5 cents of the first partial as it
// was over the lag interval (or the 0.1 s after, where it is not yet measured), from 0.2 s on
// at every tick. A line at 0.8 of the partial, 12 to 15 dB over it at the pluck and dying
// within 0.2 s, takes the attack's track over (it names the note below) or beats with the
// partial there; a bend in the attack is followed where the partial's own track halves it.
TEST (TunerReference, TheFirstReadingIsJudgedAgainstThePartialNotALineBesideIt)
{
    struct Case
    {
        const char* what;
        double hz;
        double lineRatio, lineDb, lineDecayDbPerSecond;   // the line beside the partial: none at 0
        double bendCents;
    };
    const Case cases[] {
        { "30.5 Hz beside a line at 0.82 of it 15 dB over it", 30.5, 0.82, 15.0, 160.0, 0.0 },
        { "38.9 Hz beside a line at 0.8 of it 12 dB over it", 38.9, 0.80, 12.0, 110.0, 0.0 },
        { "41.2 Hz bending 10 cents", 41.2, 0.0, 0.0, 0.0, 10.0 },
        { "98 Hz bending 10 cents", 98.0, 0.0, 0.0, 0.0, 10.0 },
    };
    for (const auto& c : cases)
    {
        const auto cents = [&] (double t) {
            const double u = (t - 0.25) / 0.15;
            return std::abs (u) < 1.0 ? 0.5 * c.bendCents * (1.0 + std::cos (0.5 * twoPi * u)) : 0.0;
        };
        const auto hzAt = [&] (double t) { return c.hz * std::exp2 (cents (t) / 1200.0); };
        std::vector<double> x ((std::size_t) (seconds * rate));
        std::vector<double> phases (6, 1.3);
        double linePhase = 0.4;
        for (std::size_t n = 0; n < x.size(); ++n)
        {
            const double t = (double) n / rate, rise = std::min (1.0, t / 0.003);
            for (int k = 1; k <= 6; ++k)
            {
                x[n] += rise * 0.4 / k * std::pow (10.0, -(10.0 + 4.0 * k) * t / 20.0) * std::sin (phases[(std::size_t) k - 1]);
                phases[(std::size_t) k - 1] += twoPi * k * hzAt (t) / rate;
            }
            if (c.lineRatio > 0.0)
            {
                x[n] += rise * 0.4 * std::pow (10.0, (c.lineDb - c.lineDecayDbPerSecond * t) / 20.0) * std::sin (linePhase);
                linePhase += twoPi * c.lineRatio * c.hz / rate;
            }
        }
        const int note = (int) std::lround (12.0 * std::log2 (c.hz / 440.0) + 69.0);
        const double nominal = 440.0 * std::exp2 ((note - 69) / 12.0);
        const auto partial = trackFirstPartial (x, rate, nominal, 0.0), attack = tuner_fixtures::attackTrack (x, rate, nominal, 0.0);
        tuner_fixtures::Expected e;
        e.partial = &partial;
        e.attack = &attack;
        e.note = note;
        const tuner_fixtures::FirstReadingReference reference (e);
        for (double t = 0.1; t < 0.49; t += 1.0 / 30.0)
        {
            // The partial over the lag interval, and with the 0.1 s after it.
            double lo = hzAt (t), hi = lo, lagLo = lo, lagHi = lo;
            for (double u = std::max (0.0, t - 0.2); u <= t + 0.1; u += 0.001)
            {
                lo = std::min (lo, hzAt (u));
                hi = std::max (hi, hzAt (u));
                if (u <= t)
                {
                    lagLo = std::min (lagLo, hzAt (u));
                    lagHi = std::max (lagHi, hzAt (u));
                }
            }
            const auto r = reference.at (t);
            if (std::isnan (r.first))
            {
                EXPECT_LT (t, 0.2) << c.what << ": no reference at " << t << " s";
                continue;
            }
            EXPECT_GE (1200.0 * std::log2 (r.first / lo), -2.0) << c.what << " at " << t << " s";
            EXPECT_LE (1200.0 * std::log2 (r.second / hi), 2.0) << c.what << " at " << t << " s";
            // And it spans where the partial was: the bend's crest too, which the partial's own
            // track reads 4 cents or more under.
            if (t >= 0.2)
            {
                EXPECT_LE (1200.0 * std::log2 (r.first / lagLo), 2.0) << c.what << " at " << t << " s";
                EXPECT_GE (1200.0 * std::log2 (r.second / lagHi), -2.0) << c.what << " at " << t << " s";
            }
        }
    }
}

// A low string's attack as a sampled acoustic bass plays it: lines at 0.53, 0.77 and 0.82 of the
// first partial, as strong as it or nearly and dying within a second, while the partial glides
// 40 cents onto its rest over half a second, from below or from above, and the second partial's
// half may lie 28 cents sharp of the first. The partial's own track reads the first partial
// itself within 2 cents from 0.25 s: neither pulled flat or sharp by the lines nor led to half
// the second partial.
TEST (TunerReference, AGlidingPartialBesideStrongLinesIsReadAsItselfNotHalfTheSecond)
{
    struct Case
    {
        const char* what;
        double glideCents;    // where the partial starts, from its rest
        double secondCents;   // the second partial's half, from the first
    };
    const Case cases[] {
        { "rising 40 cents", -40.0, 0.0 },
        { "falling 40 cents", 40.0, 0.0 },
        { "rising 40 cents, the second partial's half 28 cents sharp", -40.0, 28.0 },
    };
    const double hz = 30.918;
    for (const auto& c : cases)
    {
        const auto hzAt = [&] (double t) {
            const double u = std::min (t / 0.5, 1.0);
            return hz * std::exp2 (c.glideCents * (1.0 - u) * (1.0 - u) / 1200.0);
        };
        struct Side
        {
            double ratio, level, decayPerSecond;
        };
        const Side sides[] { { 0.53, 0.062, 3.2 }, { 0.77, 0.051, 6.5 }, { 0.82, 0.069, 3.8 } };
        std::vector<double> x ((std::size_t) (seconds * rate));
        double phases[4] { 0.3, 1.1, 2.0, 0.5 };
        for (std::size_t n = 0; n < x.size(); ++n)
        {
            const double t = (double) n / rate, rise = std::min (1.0, t / 0.007);
            double v = 0.0;
            for (const auto& s : sides)
                v += s.level * std::exp (-s.decayPerSecond * t) * std::cos (twoPi * s.ratio * hz * t + s.ratio);
            const double f = hzAt (t), levels[4] { 0.098, 0.065 * std::exp (-0.4 * t), 0.08 * std::exp (-1.1 * t), 0.05 * std::exp (-1.4 * t) };
            for (int k = 0; k < 4; ++k)
            {
                v += levels[k] * std::cos (phases[k]);
                phases[k] += twoPi * (k + 1) * f * (k == 1 ? std::exp2 (c.secondCents / 1200.0) : 1.0) / rate;
            }
            x[n] = rise * v;
        }
        const int note = 23;
        const double nominal = 440.0 * std::exp2 ((note - 69) / 12.0);
        const auto partial = trackFirstPartial (x, rate, nominal, 0.0);
        for (double t = 0.25; t <= 1.0; t += 0.01)
            EXPECT_NEAR (1200.0 * std::log2 (partial.at (t) / hzAt (t)), 0.0, 2.0) << c.what << " at " << t << " s";
    }
}
