#pragma once
// The tuner's input ring and the gate learner's detector cell: both are fed by the chain on
// the audio thread and read by the tuner and gate learner on the message thread.
//
// Thread contract (tuner ring): single writer, the audio thread. The writer increments
// `sequence` before and after each append (odd while writing) and stores `announcedTotal` (the
// total the append will reach) before writing; a reader copies what it needs and accepts the
// copy only when `sequence` was even and unchanged around it.
#include <array>
#include <atomic>
#include <cstdint>

namespace veldra::dsp
{
struct TunerRing
{
    static constexpr std::uint32_t size = 32768;
    std::array<std::atomic<float>, size> samples {};
    std::atomic<std::uint32_t> writeIndex { 0 };
    std::atomic<std::uint32_t> sequence { 0 };
    std::atomic<std::uint32_t> total { 0 };
    std::atomic<std::uint32_t> announcedTotal { 0 };

    // Audio thread.
    void append (const float* x, int n) noexcept
    {
        if (x == nullptr || n <= 0)
            return;
        sequence.fetch_add (1, std::memory_order_acq_rel);
        const std::uint32_t t = total.load (std::memory_order_relaxed);
        announcedTotal.store (t + (std::uint32_t) n, std::memory_order_relaxed);
        // Orders the announcement before every sample store below: a reader that copied an
        // overwritten sample and then fences with acquire sees the new announced total.
        std::atomic_thread_fence (std::memory_order_release);
        std::uint32_t w = writeIndex.load (std::memory_order_relaxed);
        for (int i = 0; i < n; ++i)
        {
            samples[w % size].store (x[i], std::memory_order_relaxed);
            w = (w + 1) % size;
        }
        writeIndex.store (w, std::memory_order_release);
        total.store (t + (std::uint32_t) n, std::memory_order_release);
        sequence.fetch_add (1, std::memory_order_acq_rel);
    }
};

// The gate learner's detector: while the learner listens, the chain raises `peak` to the
// input meter's block peak; the learner takes it (exchanging it with 0) once per tick.
struct GateLearnerCells
{
    std::atomic<std::uint8_t>* listening = nullptr;   // null or 0: not listening
    std::atomic<float> peak { 0.0f };

    // Audio thread, once per block.
    void feed (float blockPeak) noexcept;
};
} // namespace veldra::dsp
