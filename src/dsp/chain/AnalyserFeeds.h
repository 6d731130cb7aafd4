#pragma once
// The amplifier scope ring and the transfer analyser: live views of the amplifier's input and
// output that the editor reads without the audio thread ever waiting.
//
// Thread contract: the audio thread is the only writer. The scope's readers use its sequence
// counter (odd: a write is in progress; changed: the read was torn); the transfer display polls
// `updates`, incremented once per finished column.
#include <array>
#include <atomic>
#include <cstdint>

namespace veldra::dsp
{
struct ScopeRing
{
    static constexpr int size = 2048;
    std::array<float, size> input {};
    std::array<float, size> output {};
    std::atomic<std::uint32_t> writeIndex { 0 };
    std::atomic<std::uint32_t> sequence { 0 };

    void push (const float* in, const float* out, int n) noexcept;
};

struct TransferAnalyser
{
    static constexpr int maxColumns = 4096;
    std::array<float, maxColumns> inMin {}, inMax {}, outMin {}, outMax {};
    std::int32_t window = 240;
    std::int32_t columns = 640;
    double sampleRate = 48000.0;
    std::int32_t column = 0;
    std::int32_t inColumn = 0;
    double sumIn = 0.0, sumOut = 0.0;
    float smoothIn = 0.0f, smoothOut = 0.0f;
    float ratio = 1.0f;
    float smoothing = 0.0f;
    std::atomic<std::uint32_t> updates { 0 };

    void prepare (double rate) noexcept;
    void push (const float* x, const float* y, int n) noexcept;
};
} // namespace veldra::dsp
