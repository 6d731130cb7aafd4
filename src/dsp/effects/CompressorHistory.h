#pragma once
// Reduces the compressor's blocks to a 1024-entry display history.
// Threads: prepare on the prepare step; record on the audio thread (the only writer); the editor
// reads with readEntry/publishedCount from the message thread. Every ring word is a relaxed
// atomic and each entry sits between two increments of a sequence counter, so a reader can tell
// a torn entry (odd or changed sequence) and retry.
#include <array>
#include <atomic>
#include <cstdint>

#include "dsp/effects/Compressor.h"

namespace veldra::dsp
{
class CompressorHistory
{
public:
    static constexpr int size = 1024;
    static constexpr int silentIntervals = 41;

    struct Entry
    {
        float dryMax = 0.0f;
        float mixedMax = 0.0f;
        float reductionMinDb = 0.0f;
        float compressedMax = 0.0f;
        bool continued = false;
    };

    void prepare (double sampleRate) noexcept;

    // Audio thread: reduce one block. A hand-over with its restart flag clears the running levels.
    void record (const Compressor::HandOver& block) noexcept;

    // Any thread: write count + 1 once something was written (0 before).
    std::uint32_t publishedCount() const noexcept { return published.load (std::memory_order_acquire); }
    // Any thread: copies entry `index` (a write count, 0-based); false when it was being written or
    // has been overwritten since.
    bool readEntry (std::uint32_t index, Entry& out) const noexcept;

private:
    void finishInterval() noexcept;

    int interval = 240;
    float smoothing = 0.0f;
    int silentCount = silentIntervals;
    int inInterval = 0;
    float msDry = 0.0f, msMixed = 0.0f, msCompressed = 0.0f;
    float maxDry = 0.0f, maxMixed = 0.0f, maxCompressed = 0.0f, minReduction = 0.0f;
    bool continuity = false;
    std::uint32_t writeCount = 0;

    std::array<std::atomic<float>, size> dryRing {}, mixedRing {}, reductionRing {}, compressedRing {};
    std::array<std::atomic<std::uint8_t>, size> continuedRing {};
    std::atomic<std::uint32_t> sequence { 0 };
    std::atomic<std::uint32_t> published { 0 };
};
} // namespace veldra::dsp
