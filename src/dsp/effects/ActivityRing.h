#pragma once
// A ring of level reports, one every 10 ms, that the bass chain's delay and reverb inserts write
// for a view on another thread.
// Threads: the audio thread is the only writer (push through the insert wrapper); any thread may
// read with readEntry. Each entry's sequence word is zeroed first and written last (release), so
// a reader that sees the same non-zero sequence before and after copying has a finished entry.
#include <array>
#include <atomic>
#include <cstdint>

namespace veldra::dsp
{
class ActivityRing
{
public:
    static constexpr int size = 512;

    struct Report
    {
        std::int32_t sequence = 0;   // write count + 1 of this entry
        float peak = 0.0f;           // largest added magnitude over the period
        bool continued = false;      // the previous period produced an entry too
    };

    // Samples per entry: max(1, lround(0.01 · rate)), or 480 for a rate that is not positive.
    void setRate (double sampleRate) noexcept;

    // Audio thread: one sample of the added signal's peak.
    void push (float peak, bool publish) noexcept;
    // Audio thread: forget the running period (the insert was reset).
    void restart() noexcept;

    // Any thread.
    std::int32_t writeCount() const noexcept { return written.load (std::memory_order_acquire); }
    bool readEntry (std::int32_t index, Report& out) const noexcept;

    std::int32_t period() const noexcept { return periodSamples; }
    std::int32_t counter() const noexcept { return count; }
    bool lastPushed() const noexcept { return pushed; }

private:
    struct Slot
    {
        std::atomic<std::int32_t> sequence { 0 };
        std::atomic<float> peak { 0.0f };
        std::atomic<std::int32_t> continued { 0 };
    };
    std::array<Slot, size> entries {};
    std::atomic<std::int32_t> written { 0 };
    std::int32_t periodSamples = 480;
    std::int32_t count = 0;
    float runningPeak = 0.0f;
    bool pushed = false;
};
} // namespace veldra::dsp
