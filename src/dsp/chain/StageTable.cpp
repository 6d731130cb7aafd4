/*
 * Holds the constant stage and slot tables and turns each chain call's measured durations into
 * load figures for the overlay. publish scales the durations by the block's real-time budget into
 * means, peaks, an overrun count and a history of window maxima; formatLoadReport and resetPeaks
 * read and clear those atomics from the editor's side. Rows and load slots are two separate
 * numberings, joined by the slot fields of stageRows.
 */
#include "dsp/chain/StageTable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace veldra
{
// The order must match StageRowIndex, and the slot numbers must match LoadSlot. AMP alone fills
// both slot fields, 7 and 8, because its EQ is timed separately.
const std::array<StageRow, numStageRows> stageRows { {
    { "IN",       false, true,  nullptr,      16, 16, nullptr },
    { "TUNER",    false, true,  "tuner_on",   1,  16, nullptr },
    { "GATE",     false, false, "gate_on",    2,  16, nullptr },
    { "COMP",     false, false, "comp_on",    3,  16, "comp_present" },
    { "OCTAVE",   false, false, "octave_on",  4,  16, "octave_present" },
    { "ENVELOPE", false, false, "filter_on",  5,  16, "filter_present" },
    { "DRIVE",    false, true,  "drive_on",   6,  16, "drive_present" },
    { "AMP",      true,  true,  "preamp_on",  7,  8,  nullptr },
    { "CHORUS",   false, false, "chorus_on",  9,  16, "chorus_present" },
    { "PHASER",   false, true,  "phaser_on",  10, 16, nullptr },
    { "DELAY",    false, true,  "delay_on",   11, 16, "delay_present" },
    { "REVERB",   false, true,  "reverb_on",  12, 16, "reverb_present" },
    { "CAB IR",   true,  true,  "cab_on",     13, 16, nullptr },
    { "LIMIT",    false, false, "limiter_on", 14, 16, nullptr },
    { "OUT",      false, true,  nullptr,      15, 16, nullptr },
} };

// Indexed by LoadSlot, not by row: slot 8 is AMP EQ, so from CHORUS on the two numberings differ
// by one.
const std::array<std::array<const char*, 2>, numLoadSlots> loadSlotLabels { {
    { "TOTAL", "TOTAL" },     { "TUNER", "TUNER" },   { "GATE", "GATE" },
    { "COMP", "COMP" },       { "OCTAVE", "OCTAVE" }, { "ENVELOPE", "ENVELOPE" },
    { "DRIVE", "DRIVE" },     { "AMP", "AMP" },       { "AMP EQ", "AMP EQ" },
    { "CHORUS", "CHORUS" },   { "PHASER", "PHASER" }, { "DELAY", "DELAY" },
    { "REVERB", "REVERB" },   { "CAB", "CAB" },       { "LIMIT", "LIMIT" },
    { "OUT", "OUT" },
} };

void LoadFigures::publish (const std::array<std::int64_t, numLoadSlots>& durationsNs, int numSamples,
                           double sampleRate, double elapsedSeconds) noexcept
{
    // The time the block lasts when played: 128 samples at 48000 Hz give about 2,666,667 ns, so a
    // stage taking 1,000,000 ns loads 37.5 %. An empty block or a zero rate gives 0 and skips the
    // percentages.
    const double budgetNs = sampleRate > 0.0 ? (double) numSamples / sampleRate * 1.0e9 : 0.0;
    if (sampleRate > 0.0 && budgetNs > 0.0)
    {
        for (int s = 0; s < numLoadSlots; ++s)
        {
            const float p = (float) ((double) durationsNs[(size_t) s] / budgetNs * 100.0);
            const float m = mean[(size_t) s].load (std::memory_order_relaxed);
            // Moves 8 % of the way to the new value: from 0, a block at 50 % gives 4 %. The
            // separate load and store suffice because only this thread writes the mean.
            mean[(size_t) s].store (m + (p - m) * 0.08f, std::memory_order_relaxed);
            if (p > worst[(size_t) s].load (std::memory_order_relaxed))
                worst[(size_t) s].store (p, std::memory_order_relaxed);
        }
        if ((double) durationsNs[0] > budgetNs)
            overruns.fetch_add (1, std::memory_order_relaxed);

        const float totalPercent = (float) ((double) durationsNs[0] / budgetNs * 100.0);
        windowMax = std::max (windowMax, totalPercent);
        windowSamples += numSamples;
        // Closes a window after about a thirtieth of a second, counted in whole blocks: at 48000
        // Hz the limit is 1600 samples, which blocks of 128 reach at the 13th, with 1664. The 360
        // entries thus span about 12 seconds.
        if ((double) windowSamples >= std::round (sampleRate / 30.0))
        {
            const int next = (historyIndex.load (std::memory_order_relaxed) + 1) % loadHistoryLength;
            history[(size_t) next].store (windowMax, std::memory_order_relaxed);
            // Stored after the entry with release order, so a reader that loads the index with
            // acquire also sees the value it points to.
            historyIndex.store (next, std::memory_order_release);
            windowMax = 0.0f;
            windowSamples = 0;
        }
    }

    // The floor of 1 keeps a zero rate from dividing by zero.
    const double duration = (double) numSamples / std::max (sampleRate, 1.0);
    if (duration > 0.0)
    {
        const float c = cpuLoad.load (std::memory_order_relaxed);
        cpuLoad.exchange (0.9f * c + 0.1f * (float) (elapsedSeconds / duration * 100.0));
    }
}

// Leaves mean, cpuLoad and historyIndex alone. The running window belongs to the audio thread, so
// its peak so far can still enter the cleared history.
void LoadFigures::resetPeaks() noexcept
{
    for (auto& w : worst)
        w.exchange (0.0f);
    overruns.exchange (0);
    for (auto& h : history)
        h.exchange (0.0f);
}

std::string loadSlotLabel (int slot, bool twoChannels, bool alternative)
{
    // Also catches noLoadSlot (16), which would index past the table.
    if (slot < 0 || slot >= numLoadSlots)
        return {};
    std::string label = loadSlotLabels[(size_t) slot][alternative ? 1 : 0];
    if (twoChannels && (slot == slotChorus || slot == slotCab || slot == slotLimit))
        label += " x2";
    return label;
}

std::string formatLoadReport (const LoadFigures& figures, bool twoChannels)
{
    std::string out;
    char line[96];
    std::snprintf (line, sizeof line, "%-8s %8s %8s\n", "STAGE", "MEAN", "WORST");
    out += line;
    for (int s = 0; s < numLoadSlots; ++s)
    {
        // Seven digits plus the percent sign fill the head line's eight-character columns.
        std::snprintf (line, sizeof line, "%-8s %7.1f%% %7.0f%%\n", loadSlotLabel (s, twoChannels).c_str(),
                       (double) figures.mean[(size_t) s].load(), (double) figures.worst[(size_t) s].load());
        out += line;
    }
    out += "OVERRUNS " + std::to_string (figures.overruns.load()) + "\n";
    return out;
}
} // namespace veldra
