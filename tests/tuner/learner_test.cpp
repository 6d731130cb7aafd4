// The gate learner's take: which ticks count, the margin and limits, and the level it hears
// between two ticks.
#include "tuner/GateLearnTake.h"

#include "dsp/chain/LevelMeters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace veldra;

TEST (GateLearnTake, LoudestLevelOfTheMeasuredTicksPlusMarginBecomesTheThreshold)
{
    struct Case { float loudest; int code; float dB; };
    const Case cases[] { { -62.4f, 0, -56.4f }, { -8.0f, 0, -10.0f }, { -75.0f, 0, -69.0f }, { -75.1f, 1, -999.0f }, { -90.0f, 1, -999.0f } };
    for (const auto& c : cases)
    {
        GateLearnTake take;
        take.start();
        std::optional<GateLearnTake::Take> result;
        for (int tick = 1; tick <= 90; ++tick)
        {
            ASSERT_FALSE (result.has_value()) << tick;
            // Louder noise before tick 16 and after tick 75 is recorded but not measured.
            const float level = tick < 16 || tick > 75 ? -3.0f : tick == 40 ? c.loudest : -90.0f;
            result = take.tick (level);
        }
        ASSERT_TRUE (result.has_value());
        EXPECT_EQ (result->code, c.code) << c.loudest;
        EXPECT_FLOAT_EQ (result->dB, c.dB) << c.loudest;
        EXPECT_FALSE (take.active);
        EXPECT_EQ (take.levels.size(), 90u);
        EXPECT_FALSE (take.tick (-50.0f).has_value());   // an ended take ignores further ticks
    }
}

TEST (GateLearnTake, HearsAOneSampleSpikeInAnyBlockSinceTheLastTick)
{
    // 30 ms at 48 kHz in 64-sample blocks is 22 blocks; the spike may fall in any of them.
    for (int spikeBlock : { 0, 7, 21 })
    {
        dsp::GateLearnerCells cells;
        std::atomic<std::uint8_t> listening { 1 };
        cells.listening = &listening;
        std::vector<float> block (64, 0.0001f);
        for (int b = 0; b < 22; ++b)
        {
            block[13] = b == spikeBlock ? 0.05f : 0.0001f;
            cells.feed (dsp::peakOf (block.data(), 64));
        }
        EXPECT_NEAR (takeLearnerLevel (cells), 20.0f * std::log10 (0.05f), 1e-4f) << spikeBlock;
        EXPECT_EQ (takeLearnerLevel (cells), -90.0f);   // taken back: no block since, nothing heard
    }
}
