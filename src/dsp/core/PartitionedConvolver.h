#pragma once
// Zero-latency convolution of one or two channels with an impulse of up to 2^24 samples.
//
// The first 128 taps run directly in the time domain; the rest run as FFT overlap-save levels.
// Impulses of up to shortPlanMax taps use one level of 128-sample partitions (a frequency-domain
// delay line: one pair of small transforms per 128 samples, one multiply-accumulate per 128
// taps); longer ones use four levels of 128, 1024, 4096 and 8192 samples (see buildPlan). The
// 128 level starts at tap 128, so its output is ready exactly when its first sample is due and
// its transforms run at the block boundary. The larger levels start at twice their block size:
// each has one block period of slack, in which it transforms the window that just completed and
// makes the next block's output at two points of its own (the tail: each channel at its own two),
// so no call carries every level's transforms at once (all blocks end together every 8192
// samples). Results match a direct
// convolution to float rounding; the schedule only decides when each transform runs.
//
// The last level ("tail"), when it holds many partitions, gathers them a few per run over its
// block period instead of all at once, which keeps the per-block load flat: with slack all of
// them, before its output point; without (the one level of a short plan), all but the newest,
// which meets the new window at the boundary.
//
// Two impulse slots: the message thread fills the inactive slot (loadInactiveSlot) while
// switchState is 0 and then stores 1 (release). The audio thread reads switchState once per
// block (acquire), primes the new slot with one tail block of history so it sounds as if it had
// always been loaded, crossfades with a smoothstep, and stores 0 when the switch is done.
//
// Threads: prepare and the destructor run while the audio thread does not use the engine;
// loadInactiveSlot on the message thread (only prepFft, the second time scratch and the
// inactive slot); everything else on the audio thread, never allocating, locking or throwing.
#include "dsp/core/AlignedBuffer.h"
#include "dsp/core/RealFftEngine.h"

#include <atomic>
#include <cstdint>

namespace veldra::dsp
{
struct PartitionedConvolver
{
    static constexpr int maxLevels = 16;
    static constexpr int maxChannels = 2;
    static constexpr std::int32_t headSize = 128;
    static constexpr std::int32_t maxImpulseLength = 1 << 24;
    static constexpr std::int32_t maxRun = 128;   // samples processed together between boundaries
    // Impulses up to this length get a single level of 128-sample partitions (see buildPlan).
    static constexpr std::int32_t shortPlanMax = headSize + 128 * 96;
    // The tail is gathered in units of kTailBatch partitions on one of kTailSlices equal ranges
    // of the spectrum (see gatherTail).
    static constexpr int kTailBatch = 4;
    static constexpr std::int32_t kTailSlices = 4;

    struct LevelPlan
    {
        std::int32_t blockSize = 0;       // B: samples per partition
        std::int32_t partitionCount = 0;  // P
        std::int32_t offset = 0;          // first impulse tap the level covers
        std::int32_t spectrumSize = 0;    // floats per partition spectrum (= fftSize)
        std::int32_t fftSize = 0;         // 2B
        // Blocks of slack: 1 when the level covers taps from 2B on, so its output block is due
        // one block after its input block completes. Such a level transforms the completed window
        // when its counter reaches forwardAt and makes the next block's output at outputAt,
        // during the block period after the boundary instead of at it.
        std::int32_t lag = 0;
        std::int32_t forwardAt = 0, outputAt = 0;
        // When not 0, a two-channel engine runs channel 1's transforms at these points instead,
        // so no call carries both channels' largest transforms.
        std::int32_t forwardAt2 = 0, outputAt2 = 0;
    };

    struct Level
    {
        RealFftEngine fft;       // audio thread
        RealFftEngine prepFft;   // impulse loading on the message thread
        AlignedBuffer history[maxChannels];   // P + lag spectra: ring of the newest input windows
        std::int32_t counter = 0;             // samples of the current block received
        std::int32_t slot = 0;                // history position of the next window spectrum
        std::int32_t pendingPos = 0;          // levels with slack: history position of the completed window's spectrum
    };

    struct ImpulsePath
    {
        float head[headSize] = {};
        AlignedBuffer spectra[maxLevels];     // used × spectrumSize per level
        std::int32_t used[maxLevels] = {};
    };

    struct ImpulseSlot
    {
        std::int32_t pathCount = 0;
        // A one-channel impulse in a two-channel engine: path 1 reads path 0's spectra, so the
        // tail's partitions cross the memory bus once for both channels.
        bool sharedSpectra = false;
        ImpulsePath paths[maxChannels];
        AlignedBuffer levelOut[maxLevels][maxChannels];   // B samples, read one per sample
        AlignedBuffer levelNext[maxLevels][maxChannels];  // levels with slack: the next block's output
    };

    // The level plan for a maximum impulse length; returns the number of levels.
    static int buildPlan (std::int32_t maxLength, LevelPlan (&plan)[maxLevels]) noexcept;

    PartitionedConvolver() = default;
    PartitionedConvolver (const PartitionedConvolver&) = delete;
    PartitionedConvolver& operator= (const PartitionedConvolver&) = delete;
    ~PartitionedConvolver();

    // Impulses up to maxLength samples (0 … 2^24), crossfades of fadeSamples, 1 or 2 channels.
    // False (and not prepared) for anything out of range or when memory or a transform fails.
    bool prepare (std::int32_t maxLength, std::int32_t fadeSamples, std::int32_t numChannels);
    void reset() noexcept;

    // Message thread. Fills the inactive slot from impulse channels (path k takes channel k, or
    // channel 0 for a one-channel impulse) and requests the switch. False, changing nothing, when
    // not prepared, a switch is running, or length is outside 1 … the prepared maximum.
    bool loadInactiveSlot (const float* const* impulse, int impulseChannels, std::int32_t length);

    // The block dispatch every caller runs: continue or begin a requested switch, else steady.
    // in and out hold `channels` pointers each and may be the same buffers.
    void process (const float* const* in, float* const* out, int n) noexcept;

    void processSteady (const float* const* in, float* const* out, int from, int to) noexcept;
    void beginSwitch() noexcept;
    void processSwitching (const float* const* in, float* const* out, int n) noexcept;

    // The tail level's block size when the spreading threshold (P − 1) × (1 mono, 2 stereo) ×
    // (B / 2048, at least 1) ≥ 64 holds, else 0: how long a switch may take beyond the crossfade.
    std::int32_t tailSwitchSamples() const noexcept;
    std::int32_t maxLength() const noexcept { return maxImpulse; }

    // Off the audio thread, after prepare: starts every level `samples` into its block (kept by
    // reset), so engines prepared together reach their block boundaries at different calls.
    void setPhase (std::int32_t samples) noexcept;

    Level levels[maxLevels];
    LevelPlan plan[maxLevels];
    ImpulseSlot slots[2];
    // Each channel's input, every sample at its position p and at p + lineSize (see pushInputs):
    // the head's and every level's windows are read in place from it.
    AlignedBuffer line[maxChannels];
    std::int32_t lineSize = 0, linePos = 0;     // a power of two; the next sample's position
    AlignedBuffer spectrumScratch[2];           // a level output's sums, one per channel
    AlignedBuffer timeScratch[2];               // audio-thread inverse output, loader's partition
    AlignedBuffer mixScratch[2][maxChannels];   // the two slots' outputs during a crossfade
    std::atomic<std::int32_t> switchState { 0 };   // 0 steady, 1 switch requested, 2 switching
    bool prepared = false, mono = false;
    std::int32_t headLength = headSize;
    std::int32_t levelCount = 0, channels = 0;
    std::int32_t activeSlot = 0;
    std::int32_t fadePos = 0, fadeLength = 1, fadeSetting = 1;
    AlignedBuffer tailAcc[2][maxChannels];
    AlignedBuffer primeAcc[maxChannels];
    std::int32_t tailCount[2] = {}, tailDone[2] = {}, tailCarry[2] = {};
    std::int32_t primeDone = 0, primeCarry = 0, primeSlot = 0, primeCountdown = 0;
    std::int32_t tailLevel = -1;
    bool priming = false, primedTailRunning = false, fresh = true;
    std::int32_t maxImpulse = 0;
    std::int32_t phase = 0;

private:
    void releaseAll() noexcept;
    void applyPhase() noexcept;
    int runLength (int remaining) const noexcept;
    void pushInputs (const float* const* in, int offset, int r) noexcept;
    void slotOutput (int s, float* const* dst, int offset, int r) noexcept;
    void advance (int r, bool bothSlots) noexcept;
    void levelBlock (int j, bool bothSlots) noexcept;
    void computeLevelOutput (int s, int j, int newest, bool next = false, int c0 = 0, int c1 = maxChannels) noexcept;
    void finishTail (int s, AlignedBuffer* acc, int newest) noexcept;
    void inverseTail (int s, AlignedBuffer* acc, bool next, int newest, int c0 = 0, int c1 = maxChannels) noexcept;
    void forwardPending (int j, int c0, int c1) noexcept;
    void slackOutputs (int j, bool bothSlots, int c0, int c1) noexcept;
    bool splitsChannels (int j) const noexcept { return channels == 2 && plan[j].forwardAt2 > 0; }
    void startLevel (int s, int j, bool silentTail) noexcept;
    std::int32_t ringSize (int j) const noexcept { return plan[j].partitionCount + plan[j].lag; }
    void accumulateTailPartition (int s, int partition, int historyPos, AlignedBuffer* acc) noexcept;
    void accumulateBins (int j, const ImpulseSlot& slot, std::int32_t first, std::int32_t end, std::int32_t from, std::int32_t to,
                         std::int32_t newest, float* const* acc, bool fromZero = false, int c0 = 0, int c1 = maxChannels) noexcept;
    std::int32_t tailSlices() const noexcept;
    void gatherTail (int s, std::int32_t done, std::int32_t k, std::int32_t slot, AlignedBuffer* acc) noexcept;
    void spreadTail (int s, int d) noexcept;
    void spreadPrime (int d) noexcept;
    void finishPriming() noexcept;
    std::int32_t previousSlot (int j) const noexcept;
    // The line from position p (any integer, taken modulo lineSize) on, lineSize samples long.
    const float* lineFrom (int c, std::int32_t p) const noexcept
    {
        return line[c].data() + ((p % lineSize) + lineSize) % lineSize;
    }
    static const float* spectraOf (const ImpulseSlot& slot, int c, int j) noexcept
    {
        return slot.paths[slot.sharedSpectra ? 0 : c].spectra[j].data();
    }
};
} // namespace veldra::dsp
