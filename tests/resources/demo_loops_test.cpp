// The bass demo loops as the demo player will read them: format, length and level.
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "FactoryFiles.h"

namespace
{
double toDb (double x) { return 20.0 * std::log10 (std::max (x, 1e-12)); }

TEST (DemoLoops, EveryLoopIsMono48kHz24BitBetween10And30Seconds)
{
    for (const auto& name : quen::test::bassLoopFiles())
    {
        SCOPED_TRACE (name);
        const auto wav = quen::test::readWav (quen::test::loopDir() / name);
        EXPECT_EQ (wav.format, 1);
        EXPECT_EQ (wav.channels, 1);
        EXPECT_EQ (wav.rate, 48000u);
        EXPECT_EQ (wav.bits, 24);
        const double seconds = double (wav.samples.size()) / 48000.0;
        EXPECT_GE (seconds, 10.0);
        EXPECT_LE (seconds, 30.0);
    }
}

// A DI recording sits around -18 dBFS RMS with headroom: no sample near full scale, and a crest
// factor that a plucked bass has (a squashed or a spiky file falls outside 9..20 dB).
TEST (DemoLoops, LevelsAreThoseOfABassDiTrack)
{
    for (const auto& name : quen::test::bassLoopFiles())
    {
        SCOPED_TRACE (name);
        const auto wav = quen::test::readWav (quen::test::loopDir() / name);
        double sum = 0.0, peak = 0.0;
        for (float s : wav.samples)
        {
            sum += double (s) * s;
            peak = std::max (peak, double (std::abs (s)));
        }
        const double rmsDb = toDb (std::sqrt (sum / double (wav.samples.size())));
        const double peakDb = toDb (peak);
        EXPECT_NEAR (rmsDb, -18.0, 1.0);
        EXPECT_LT (peakDb, -1.0);
        EXPECT_GT (peakDb - rmsDb, 9.0);
        EXPECT_LT (peakDb - rmsDb, 20.0);
    }
}
} // namespace
