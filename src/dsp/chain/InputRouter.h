#pragma once
// Turns a stereo host input into the mono signal the front of the chain plays, by the user's
// input mode (Left, Right, L+R), metering every lane and slewing lane gains over 20 ms so a
// mode change never clicks.
//
// Thread contract: audio thread only, except the lane meters, which the editor may clear at
// any time (the router raises them with compare-and-exchange maxima). The input mode itself
// is an atomic the chain reads once per block and turns into a routing word (routingWordFor).
#include <array>
#include <atomic>
#include <cstdint>

namespace veldra::dsp
{
class InputRouter
{
public:
    static constexpr int numLanes = 64;
    static constexpr int numGroups = 3;

    // Routing word of an input mode: 0 Left, 1 Right, 2 L+R; anything else behaves as Left.
    static std::uint32_t routingWordFor (int inputMode) noexcept;

    void prepare (std::uint64_t channelMask, double sampleRate) noexcept;

    // kindAndFirst = kind | (first lane << 32); kind 0 single lane, 1 half-sum of two lanes.
    void setMode (std::uint64_t kindAndFirst, std::uint32_t secondLane) noexcept;

    // One piece of at most the router block length: meters lanes 0 and 1 from in0/in1 (in1 may
    // be null), re-applies the routing word when it changed, mixes group 0 into scratch and
    // writes the mix to out (which may be in0). scratch holds at least n floats.
    void processPiece (const float* in0, const float* in1, float* out, float* scratch, int n,
                       std::uint32_t routingWord) noexcept;

    float laneMeter (int lane) const noexcept { return laneMeters[(size_t) lane].load (std::memory_order_relaxed); }
    void clearLaneMeter (int lane) noexcept { laneMeters[(size_t) lane].store (0.0f, std::memory_order_relaxed); }
    float currentGain (int group, int lane) const noexcept { return current[(size_t) group][(size_t) lane]; }
    float targetGain (int group, int lane) const noexcept { return target[(size_t) group][(size_t) lane]; }
    std::int32_t rampCountdown() const noexcept { return countdown; }

private:
    std::array<std::int32_t, numLanes> laneSource {};
    std::array<std::atomic<float>, numLanes> laneMeters {};
    std::array<std::array<float, numLanes>, numGroups> current {};
    std::array<std::array<float, numLanes>, numGroups> target {};
    std::uint8_t appliedKind = 0;
    std::int32_t appliedFirst = 0;
    std::int32_t appliedSecond = 0;
    std::uint32_t storedWord = 0;
    std::int32_t countdown = 0;
    float step = 1.0f / (48000.0f * 0.02f);

    void applyWord (std::uint32_t word, bool force) noexcept;
};
} // namespace veldra::dsp
