#pragma once
// A spectrum tap: a 16384-sample ring the audio thread appends to, and a snapshot of its last
// 2^order samples taken at most about 30 times a second for the editor's spectrum view.
//
// Thread contract: the audio thread is the only writer. A snapshot belongs to the reader from
// the moment `ready` is set (release) until the reader clears it; the audio thread never writes
// the snapshot while `ready` is set.
#include <array>
#include <atomic>
#include <cstdint>

namespace veldra::dsp
{
struct AnalysisProbe
{
    static constexpr int ringSize = 16384;

    std::array<float, ringSize> ring {};
    std::uint64_t written = 0;
    std::uint64_t lastSnapshotAt = 0;
    std::int32_t lastOrder = -1;
    std::atomic<std::uint8_t> ready { 0 };
    std::array<float, ringSize> snapshot {};
    std::int32_t snapshotLength = 0;
    std::int32_t snapshotOrder = 0;
    std::int32_t newSamples = 0;

    // Audio thread: appends n samples and takes a snapshot of order (0..14) when one is due.
    void push (const float* x, int n, int order, double sampleRate) noexcept;

    // Prepare: forget everything written so far.
    void restart() noexcept
    {
        written = 0;
        lastSnapshotAt = 0;
        lastOrder = -1;
    }
};
} // namespace veldra::dsp
