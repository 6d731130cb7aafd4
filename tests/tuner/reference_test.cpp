// The reference partial the tuner's tables judge against. A single decaying line, its pitch
// steady or settling, is steady from half a second on and read within a tenth of a cent of its
// true frequency (a quarter while it settles: the ±100 ms the reading rests on average the
// settling curve); two lines a hertz or so apart (a string's beating pair) are not steady while
// their beat sweeps the frequency, though every point's own ±100 ms fit stays close, nor where
// half a beat a second long looks like a settling pitch.
// The attack's track follows a pitch bending in the attack that the longer one halves.
#include "PartialTrack.h"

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
