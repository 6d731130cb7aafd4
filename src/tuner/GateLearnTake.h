#pragma once
// One take of the gate learner: every 30 ms the input level is sampled; the loudest level of
// ticks 16 … 75 (the player's silence, after the first 0.45 s) plus a 6 dB margin becomes the
// gate threshold at tick 90. Message thread.
#include "dsp/chain/TunerRing.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace veldra
{
struct GateLearnTake
{
    struct Take
    {
        std::int32_t code = 1;   // 0 learned, 1 nothing heard, 2 cancelled
        float dB = -999.0f;      // the learned threshold; -999 for codes 1 and 2
    };

    float margin = 6.0f;
    float minThreshold = -80.0f;
    float maxThreshold = -10.0f;
    bool active = false;
    std::int32_t ticks = 0;
    float loudest = -120.0f;
    std::vector<float> levels;   // every level of the take, oldest first

    void start();
    // One tick with the level heard since the last one; the take's result when it ends here.
    std::optional<Take> tick (float levelDb);
    // Ends a running take as cancelled.
    Take cancel();
    // loudest + margin within the threshold range.
    float proposed() const noexcept;
};

// The level the learner hears for one tick: the peak of every block the chain ran since the
// last tick (the cell is raised by the audio thread and taken back here), in dB, never below
// −90. The chain publishes it only while `cells.listening` is set.
float takeLearnerLevel (dsp::GateLearnerCells& cells) noexcept;
} // namespace veldra
