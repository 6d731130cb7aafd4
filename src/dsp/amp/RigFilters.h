#pragma once
// Tone shaping that belongs around a rig's captures: Butterworth high- and low-pass cascades
// placed before or after the captures, and correction band sets (up to 24 second-order
// sections) that the rig player builds on the message thread and posts through a four-slot
// mailbox; the audio side glides each changed section over a time taken from its own decay.
//
// Thread contract: RigFilterSettings cross as a sequence-counted record (the sequence is the
// filter generation). BandMailbox::post runs on the message thread, take on the audio thread;
// a slot is written only while its `busy` flag is clear and handed over by an atomic exchange
// of the mailbox index. Everything else here is audio-thread state.
#include "dsp/core/SeqRecord.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace kestrune::rigplayer
{
struct Section
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    bool operator== (const Section&) const = default;
};

struct FilterCascade
{
    std::array<Section, 4> section {};
    std::array<std::array<std::array<double, 2>, 2>, 4> state {};   // [section][channel] {z1, z2}
    std::int32_t count = 0;

    void clearState() noexcept { state = {}; }
};

// Fills out with a Butterworth cascade of the given order (1..8); an invalid request, or a
// low-pass at or above 0.45 × rate, leaves it empty. A high-pass corner above 0.45 × rate is
// designed at 0.45 × rate.
void designButterworth (FilterCascade& out, bool highPass, int order, double cornerHz, double sampleRate) noexcept;

// Runs the cascade in place on up to two channels (double precision, transposed direct form II).
void runCascade (FilterCascade& cascade, float* const* channels, int numChannels, int numSamples) noexcept;

// What the rig player's message side publishes for the rig's filters.
struct RigFilterSettings
{
    double hpHz = 0.0;
    std::int32_t hpOrder = 0;
    std::int32_t hpPlace = 0;   // 0 off, 1 before the captures, 2 after
    double lpHz = 0.0;
    std::int32_t lpOrder = 0;
    std::int32_t lpPlace = 0;
};

inline constexpr int maxBandSections = 24;

struct BandSet
{
    std::int32_t count = 0;
    std::array<Section, maxBandSections> sections {};
};

// Four slots and a mailbox per band set.
class BandMailbox
{
public:
    static constexpr int numSlots = 4;

    BandMailbox() { for (auto& b : busy) b.store (false, std::memory_order_relaxed); }

    // Message thread. Returns false (the set is dropped) when all four slots are busy.
    bool post (const BandSet& set) noexcept;

    // Audio thread. Copies a posted set into out and releases its slot; false when none.
    bool take (BandSet& out) noexcept;

    // The two halves of take: takeSlot answers the posted slot (or -1) and keeps it busy until
    // release; slot reads it meanwhile.
    int takeSlot() noexcept;
    const BandSet& slot (int index) const noexcept { return slots[(size_t) index]; }
    void release (int index) noexcept;

    // Prepare (audio stopped): forget anything posted.
    void clear() noexcept;

private:
    std::array<BandSet, numSlots> slots {};
    std::array<std::atomic<bool>, numSlots> busy;
    std::atomic<std::int32_t> mailbox { -1 };
};

// The audio side of one band set: the sections in use and their coefficient glides.
class BandProcessor
{
public:
    static constexpr int maxChannels = 2;

    // Takes a newly posted set: added sections start at once with cleared states; changed
    // ones glide from the next apply.
    void install (const BandSet& set) noexcept;

    void apply (float* const* channels, int numChannels, int numSamples, double hostRate) noexcept;

    void empty() noexcept { active.count = 0; }
    void reset() noexcept;
    std::int32_t activeCount() const noexcept { return active.count; }
    std::int32_t rampLength (int section) const noexcept { return rampLen[(size_t) section]; }
    const Section& sectionInUse (int section) const noexcept { return inUse[(size_t) section]; }

    // Glide length of a change from one section to another at rate fs.
    static std::int32_t glideLength (const Section& from, const Section& to, double fs) noexcept;

private:
    BandSet active {};
    std::array<Section, maxBandSections> inUse {}, from {}, target {};
    std::array<std::int32_t, maxBandSections> rampPos {}, rampLen {};
    std::array<std::array<std::array<float, 2>, maxChannels>, maxBandSections> state {};
    std::int32_t phase = 0;

    // Longest run of steady sections computed together without AVX2: eight recursions in flight
    // hide the latency of each one's multiply-add chain. With AVX2 a run may span the whole set
    // and is cut into groups of twelve, eight or four for the wide registers.
    static constexpr int maxRun = 8;

    void scrub (bool nonFiniteOnly) noexcept;
    void runSection (int section, int channel, float* x, int m) noexcept;
    void runSteady (int first, int run, int channel, float* x, int m) noexcept;
};
} // namespace kestrune::rigplayer
