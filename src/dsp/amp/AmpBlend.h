#pragma once
// The amplifier blend: mixes the player's clean signal back under the capture below a
// crossover, after delaying, polarity-correcting and allpass-matching it to each capture's own
// rendering of the clean path, so a driven capture keeps a clean, full low end.
//
// Thread contract: audio thread only, except the settings (crossoverHz, dryAmount), which the
// message thread writes as atomics, and the clean-match table pointer, which it exchanges
// atomically; a published table is never changed (old tables go to the rig player's retire list).
#include "dsp/amp/AlignDelay.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace kestrune::rigplayer
{
// Immutable once published: per capture key k in 1..count, the clean delay, polarity flag and
// two allpass coefficients (1.0 = section off) at index k - 1, and the fraction of the delay
// that falls between samples: the delay, 1.5 … 2.5 samples, of a second-order all-pass run
// after the whole samples (0 = none; a table without the array has none).
struct CleanMatchTable
{
    std::int32_t count = 0;
    const std::int32_t* delay = nullptr;
    const std::uint8_t* polarity = nullptr;
    const float (*allpass)[2] = nullptr;
    const float* fraction = nullptr;
};

// The sub-block's crossfade transition, shared by the capture mix and the clean path.
struct Transition
{
    double positionFrom = 0.0, positionTo = 0.0, levelFrom = 1.0, levelTo = 1.0;
};

class AmpBlend
{
public:
    static constexpr int maxChannels = 2;

    // Settings, message thread → audio thread.
    std::atomic<float> crossoverHz { 150.0f };
    std::atomic<float> dryAmount { 0.0f };

    void prepare (int blockSize, int channels, double sampleRate);
    void design() noexcept;
    void reset() noexcept;

    bool isActive() const noexcept { return active; }
    float currentGain() const noexcept { return gain; }
    float currentHzValue() const noexcept { return currentHz; }

    // Activates a blend whose dry amount rose above 0; answers whether it is active.
    bool activateIfWanted() noexcept;
    // Writes the aligned clean input (n samples per channel) into the ring.
    void feed (float* const* dry, int n) noexcept;

    // The clean path after the captures ran: fills the clean output buffers.
    void cleanPath (const CleanMatchTable* table, const std::uint64_t heldKey[2], const bool runs[2],
                    const Transition& t, int n) noexcept;

    // Device mix on the clean outputs: clean = wet × clean + dry × dryBuffer, ramped.
    float* cleanOut (int c) noexcept { return clean[(size_t) c].data(); }

    // The crossover mix into the stage output.
    void crossoverMix (float* const* out, int numChannels, int n) noexcept;

    // Alignment of side s (mirrors the capture alignment).
    AlignDelay& alignOf (int s) noexcept { return align[(size_t) s]; }
    void clearSideState (int s) noexcept;
    void clearChannelState (int c) noexcept;
    void jumpSideDelay (int s, int d) noexcept { align[(size_t) s].jumpTo (d); clearSideState (s); }

    int capacity() const noexcept { return ringCapacity; }

private:
    struct Svf
    {
        double fs = 48000.0;
        int channels = 1;
        double a1 = 0, a2 = 0, a3 = 0, m0 = 0, m1 = 0, m2 = 1;
        std::array<float, 16> s1 {}, s2 {};

        void design (double f) noexcept;
        double tick (int c, double x) noexcept;
        // One sample through the filter with its state {s1, s2} held by the caller.
        double step (float (&z)[2], double x) const noexcept
        {
            const double d = x - z[1];
            const double bp = a1 * z[0] + a2 * d;
            const double lp = z[1] + a2 * z[0] + a3 * d;
            z[0] = (float) (2.0 * bp - z[0]);
            z[1] = (float) (2.0 * lp - z[1]);
            return m0 * x + m1 * bp + m2 * lp;
        }
        void clear() noexcept { s1.fill (0.0f); s2.fill (0.0f); }
    };
    struct DryDelay
    {
        std::int32_t current = 0, previous = 0, progress = 0, target = 0;
        std::uint64_t lastKey = ~0ull;
    };

    bool snap = false;
    bool snapSide[2] { false, false };
    std::int32_t ringCapacity = 2048;
    double sampleRate = 48000.0;
    std::int32_t channels = 1;
    std::int32_t block = 0;
    bool active = false;
    float gain = 0.0f, dryMix = 0.0f, wetMix = 1.0f;
    float dryGain[2] { 1.0f, 1.0f };
    float allpassCoef[2][2] { { 1.0f, 1.0f }, { 1.0f, 1.0f } };
    float allpassState[2][2][2][2] {};   // [section][side][channel]{x1, y1}
    // The fractional delay's all-pass (maximally flat group delay): its delay per side, and its
    // state [side][channel]{x1, x2, y1, y2}.
    float fractionDelay[2] { 0.0f, 0.0f };
    float fractionState[2][2][4] {};
    float currentHz = 150.0f, designedHz = 150.0f;
    bool fullBand = false;
    std::int32_t dryFadeSamples = 480;
    DryDelay dryDelay[2];
    std::array<Svf, 4> svf {};
    std::int32_t phase = 0;
    std::vector<float> ring[maxChannels];
    std::uint64_t mask = 0;
    std::uint64_t writePos = 0;
    std::vector<float> clean[maxChannels];
    std::vector<float> sideOne;
    std::array<AlignDelay, 2> align {};
    std::vector<float> alignScratch;

    void designSections (double f) noexcept;
    void clearFractionState (int s) noexcept;
    static void delayFraction (float* buf, int n, float (&z)[4], float from, float to) noexcept;
};
} // namespace kestrune::rigplayer
