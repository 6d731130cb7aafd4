// Mains hum looked for in a stretch before a pluck that is no quiet: another string rang there.
// Hum is a line at a mains multiple that keeps its level and turns as a steady line does; a
// ringing string's line near such a multiple falls, and its neighbour's lobe turns it.
#include "TunerSignals.h"
#include "tuner/TunerHum.h"

#include <gtest/gtest.h>

#include <vector>

using tuner_test::DampedLine;

TEST (TunerHum, AStretchWhereAStringRangHoldsHumOnlyWhereASteadyMainsLineStandsOut)
{
    constexpr double rate = 12000.0, seconds = 0.7;
    // Decays in nepers a second: 4 dB a second is 0.46, 30 dB a second 3.45.
    struct Case { const char* what; std::vector<DampedLine> lines; bool hum; };
    const Case cases[] {
        { "hum alone", { { 50.0, 0.01, 0.0, 0.3 }, { 100.0, 0.005, 0.0, 1.0 }, { 150.0, 0.003, 0.0, 2.0 } }, true },
        { "hum 20 dB under a string ringing 5 Hz over it",
          { { 55.0, 0.3, 0.46, 0.0 }, { 110.0, 0.15, 0.7, 0.4 }, { 50.0, 0.03, 0.0, 0.3 }, { 100.0, 0.015, 0.0, 1.0 } }, true },
        { "a string ringing a fourth under A1", { { 41.2, 0.3, 0.46, 0.0 }, { 82.4, 0.15, 0.7, 0.4 }, { 123.6, 0.1, 0.9, 0.8 } }, false },
        { "a string's line 0.3 Hz over 100 Hz falling 30 dB a second", { { 100.3, 0.3, 3.45, 0.0 }, { 200.6, 0.1, 4.0, 0.4 } }, false },
        { "nothing", {}, false },
    };
    veldra::TunerHum hum;
    hum.prepare (8192);
    for (const auto& c : cases)
    {
        auto x = tuner_test::dampedLines (c.lines, rate, seconds);
        ASSERT_TRUE (hum.look (x.data(), (int) x.size(), 0, rate)) << c.what;
        EXPECT_EQ (hum.lookedHoldsHum(), c.hum) << c.what;
        EXPECT_FALSE (hum.known()) << c.what;
    }
}
