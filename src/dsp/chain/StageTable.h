#pragma once
// The fixed table of chain stages in chain order, and the per-slot load figures the chain
// publishes for the load overlay.
//
// Thread contract: StageRow and the label table are constants. LoadFigures is written only by
// the audio thread (publish) and read by the editor; every figure is one atomic 32-bit word,
// so a reader never sees a torn value, and the editor resets worst/overruns/history with
// atomic exchanges (resetPeaks).
#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace veldra
{
struct StageRow
{
    const char* label;
    bool flagA;
    bool flagB;
    const char* onSwitchId;   // null: the stage has no on switch
    int slot;                 // first load slot; 16 = none
    int secondSlot;           // second load slot; 16 = none
    const char* inStripId;    // null: the stage is always in the strip
};

inline constexpr int numStageRows = 15;
inline constexpr int numLoadSlots = 16;
inline constexpr int noLoadSlot = 16;

extern const std::array<StageRow, numStageRows> stageRows;

// Two label columns per slot; both hold the same text in this product.
extern const std::array<std::array<const char*, 2>, numLoadSlots> loadSlotLabels;

// Indices of the rows, in chain order.
enum StageRowIndex : int
{
    rowIn = 0, rowTuner, rowGate, rowComp, rowOctave, rowEnvelope, rowDrive, rowAmp,
    rowChorus, rowPhaser, rowDelay, rowReverb, rowCab, rowLimit, rowOut
};

// Load slot indices.
enum LoadSlot : int
{
    slotTotal = 0, slotTuner, slotGate, slotComp, slotOctave, slotEnvelope, slotDrive, slotAmp,
    slotAmpEq, slotChorus, slotPhaser, slotDelay, slotReverb, slotCab, slotLimit, slotOut
};

inline constexpr int loadHistoryLength = 360;

// Per-slot load in percent of the block's real-time budget. Audio thread writes, editor reads.
struct LoadFigures
{
    std::array<std::atomic<float>, numLoadSlots> mean {};
    std::array<std::atomic<float>, numLoadSlots> worst {};
    std::atomic<std::int32_t> overruns { 0 };
    std::array<std::atomic<float>, loadHistoryLength> history {};
    std::atomic<std::int32_t> historyIndex { 0 };
    std::atomic<float> cpuLoad { 0.0f };

    // Audio-thread only: the running window of the history.
    float windowMax = 0.0f;
    std::int32_t windowSamples = 0;

    // Audio thread, end of each chain call. durations[0] must already hold the whole call;
    // elapsedSeconds is the same span from the high-resolution tick clock.
    void publish (const std::array<std::int64_t, numLoadSlots>& durationsNs, int numSamples,
                  double sampleRate, double elapsedSeconds) noexcept;

    // Editor: clears worst, overruns and history.
    void resetPeaks() noexcept;
};

// The overlay's text report: a head line, one line per slot ("%-8s %7.1f%% %7.0f%%"), then
// "OVERRUNS <count>". Slots 9, 13 and 14 carry " x2" when the chain runs two channels.
std::string formatLoadReport (const LoadFigures& figures, bool twoChannels);

// The overlay label of a slot, with the " x2" mark for the stereo stages.
std::string loadSlotLabel (int slot, bool twoChannels, bool alternative = false);
} // namespace veldra
