// Load figures: smoothing, history cadence, the zero-rate rule and the text report.
#include "dsp/chain/StageTable.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace veldra;

// A row carries its label, its switch ids and its load slots; a null inStripId, as on the cabinet
// row, means there is no in-strip switch to consult.
TEST (StageTable, RowsNameTheirSwitchesAndSlots)
{
    EXPECT_STREQ (stageRows[rowAmp].label, "AMP");
    EXPECT_EQ (stageRows[rowAmp].slot, 7);
    EXPECT_EQ (stageRows[rowAmp].secondSlot, 8);
    EXPECT_STREQ (stageRows[rowCab].onSwitchId, "cab_on");
    EXPECT_EQ (stageRows[rowCab].inStripId, nullptr);
    EXPECT_STREQ (stageRows[rowDelay].inStripId, "delay_present");
    EXPECT_EQ (stageRows[rowIn].slot, noLoadSlot);
    // The noLoadSlot test comes first so that marker is not used as an index into the labels.
    for (const auto& row : stageRows)
        EXPECT_TRUE (row.slot == noLoadSlot || std::strlen (loadSlotLabels[(size_t) row.slot][0]) > 0);
}

// 1600 samples are exactly 25 blocks of 64, so 250 blocks must advance the history ten times, each
// time on a multiple of 25.
TEST (LoadFigures, HistoryAdvancesEvery1600SamplesAt48kHz)
{
    LoadFigures f;
    std::array<std::int64_t, numLoadSlots> d {};
    d[0] = 100000;   // 100 µs of a 1333 µs block: 7.5 %
    int advances = 0;
    int last = f.historyIndex.load();
    for (int k = 0; k < 250; ++k)   // 16000 samples in blocks of 64
    {
        // The last argument is the block's time in seconds, the same 100 µs that d[0] gives in
        // nanoseconds.
        f.publish (d, 64, 48000.0, 1.0e-4);
        if (f.historyIndex.load() != last)
        {
            ++advances;
            last = f.historyIndex.load();
            EXPECT_EQ ((k + 1) % 25, 0) << "block " << k;
        }
    }
    EXPECT_EQ (advances, 10);
    EXPECT_NEAR (f.history[(size_t) last].load(), 7.5f, 1e-4);
    EXPECT_NEAR (f.worst[0].load(), 7.5f, 1e-4);
    EXPECT_EQ (f.overruns.load(), 0);
}

TEST (LoadFigures, MeanDecaysByEightPercentAndZeroRateLeavesSlotsAlone)
{
    LoadFigures f;
    std::array<std::int64_t, numLoadSlots> busy {}, idle {};
    // 2 ms against a 1 ms budget is 200 %.
    busy[0] = 2000000;   // beyond the budget: an overrun
    busy[3] = 500000;    // half of the 1 ms budget of 48 samples
    f.publish (busy, 48, 48000.0, 1.0e-3);
    EXPECT_EQ (f.overruns.load(), 1);
    const float m = f.mean[3].load();
    // The mean starts at 0 and takes 8 % of each new figure, so one block at 50 % gives 4; the
    // idle block then leaves 3.68.
    EXPECT_FLOAT_EQ (m, 0.08f * 50.0f);
    EXPECT_FLOAT_EQ (f.worst[3].load(), 50.0f);
    f.publish (idle, 48, 48000.0, 0.0);
    EXPECT_FLOAT_EQ (f.mean[3].load(), m * 0.92f);

    const float cpu = f.cpuLoad.load();
    // With no rate, slots and overruns stay put but cpuLoad still moves: 48 samples at rate 1 last
    // 48 s, so 1 s of work counts as about 2.08 %.
    f.publish (busy, 48, 0.0, 1.0);
    EXPECT_FLOAT_EQ (f.mean[3].load(), m * 0.92f);
    EXPECT_EQ (f.overruns.load(), 1);
    EXPECT_FLOAT_EQ (f.cpuLoad.load(), 0.9f * cpu + 0.1f * (1.0f / 48.0f * 100.0f));   // rate taken as 1

    f.resetPeaks();
    EXPECT_EQ (f.worst[3].load(), 0.0f);
    EXPECT_EQ (f.overruns.load(), 0);
}

TEST (LoadFigures, ReportFormatsEachSlotAndMarksStereoStages)
{
    LoadFigures f;
    f.mean[7].store (12.345f);
    f.worst[7].store (40.6f);
    f.overruns.store (3);
    const std::string mono = formatLoadReport (f, false);
    const std::string stereo = formatLoadReport (f, true);
    EXPECT_EQ (mono.substr (0, mono.find ('\n')), "STAGE        MEAN    WORST");
    EXPECT_NE (mono.find ("\nAMP         12.3%      41%\n"), std::string::npos) << mono;
    EXPECT_NE (mono.find ("\nCHORUS       0.0%       0%\n"), std::string::npos);
    // Labels are padded to eight characters; "CHORUS x2" has nine, which pushes its figures one
    // column right of the other rows.
    EXPECT_NE (stereo.find ("\nCHORUS x2     0.0%       0%\n"), std::string::npos) << stereo;
    EXPECT_NE (stereo.find ("\nCAB x2       0.0%       0%\n"), std::string::npos);
    EXPECT_NE (stereo.find ("\nLIMIT x2     0.0%       0%\n"), std::string::npos);
    // The amplifier row keeps its plain label even in the stereo report.
    EXPECT_EQ (stereo.find ("AMP x2"), std::string::npos);
    EXPECT_EQ (mono.substr (mono.rfind ("OVERRUNS")), "OVERRUNS 3\n");
}
