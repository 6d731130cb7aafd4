#pragma once
// The parameter cells the chain reads, the product facts it branches on, and the guard that
// keeps non-finite parameter values away from every stage.
//
// Thread contract: a cell points at the parameter state's atomic float value; the host and the
// message thread write it, the audio thread reads it once per block. A null cell means the
// product's parameter layout lacks that parameter. Cells are bound once on the message thread
// (ParamCells::bind) before audio runs.
#include "dsp/chain/StageTable.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

namespace veldra::dsp
{
// Every parameter id the chain and its stage snapshot read, besides the stage-table switches.
#define VELDRA_CHAIN_PARAM_IDS(X)                                                                      \
    X (in_trim) X (out_trim) X (tuner_on) X (tuner_mute) X (stereo_mode) X (pack_level_comp)             \
    X (preamp_on) X (gate_on) X (gate_threshold) X (gate_pos) X (gate_decay)                              \
    X (comp_on) X (comp_present) X (comp) X (comp_threshold) X (comp_ratio) X (comp_attack)              \
    X (comp_release) X (comp_character)                                                                   \
    X (octave_on) X (octave_present) X (octave) X (octave_tone_hz)                                        \
    X (filter_on) X (filter_present) X (filter) X (filter_mode) X (filter_direction)                      \
    X (filter_resonance) X (filter_range) X (filter_keep_lows) X (filter_keep_hz) X (filter_release_ms)   \
    X (chorus_on) X (chorus_present) X (chorus) X (chorus_rate_hz) X (chorus_crossover_hz)                \
    X (delay_present) X (delay_on) X (delay_place) X (delay_sync) X (delay_host_tempo) X (delay_div)      \
    X (delay_bpm) X (delay_time_ms) X (delay_repeats) X (delay_dark) X (delay_offset) X (delay_mix)       \
    X (reverb_present) X (reverb_on) X (reverb_place) X (reverb_type) X (reverb_mix) X (reverb_decay)     \
    X (reverb_predelay) X (reverb_hpf_hz)                                                                 \
    X (cab_on) X (cab_mix)                                                                                \
    X (bass_hpf_on) X (bass_hpf) X (bass_hpf_hz_4) X (bass_hpf_hz_5)                                      \
    X (bass_lpf_on) X (bass_lpf) X (bass_lpf_hz_fingers) X (bass_lpf_hz_slap)                             \
    X (limiter_on) X (limiter_ceiling) X (phaser_mix) X (phaser_place)                                    \
    X (drive_gain) X (drive_present) X (amp_blend_hz) X (amp_blend_wet) X (preamp_boost) X (out_boost)

using Cell = std::atomic<float>*;

struct ParamCells
{
#define VELDRA_DECLARE_CELL(id) Cell id = nullptr;
    VELDRA_CHAIN_PARAM_IDS (VELDRA_DECLARE_CELL)
#undef VELDRA_DECLARE_CELL

    // Per stage-table row: the on-switch and in-strip cells (null: none, or not in the layout).
    std::array<Cell, numStageRows> onSwitch {};
    std::array<Cell, numStageRows> inStrip {};

    // The host's bypass parameter (a value of at least 0.5 means bypassed); null: never.
    Cell hostBypass = nullptr;

    // Resolves every id through lookup (const char* id → std::atomic<float>*, null when the
    // layout lacks it). When the product has no tuner, the TUNER on switch is dropped.
    template <typename Lookup>
    void bind (Lookup&& lookup, bool productHasTuner = true)
    {
#define VELDRA_BIND_CELL(id) id = lookup (#id);
        VELDRA_CHAIN_PARAM_IDS (VELDRA_BIND_CELL)
#undef VELDRA_BIND_CELL
        for (int r = 0; r < numStageRows; ++r)
        {
            const auto& row = stageRows[(size_t) r];
            onSwitch[(size_t) r] = row.onSwitchId != nullptr ? lookup (row.onSwitchId) : nullptr;
            inStrip[(size_t) r] = row.inStripId != nullptr ? lookup (row.inStripId) : nullptr;
        }
        if (! productHasTuner)
            onSwitch[rowTuner] = nullptr;
    }
};

// A switch cell is on above 0.5; a missing one counts as on.
inline bool isOn (Cell c) noexcept { return c == nullptr || c->load (std::memory_order_relaxed) > 0.5f; }
inline float valueOr (Cell c, float fallback) noexcept { return c != nullptr ? c->load (std::memory_order_relaxed) : fallback; }
// Choice cells round to nearest, ties to even (the host's float rounding).
inline int choiceOr (Cell c, int fallback) noexcept
{
    return c != nullptr ? (int) std::lrint (c->load (std::memory_order_relaxed)) : fallback;
}

// What the chain needs to know of the product definition.
struct ChainProduct
{
    int chainKind = 1;          // 1 = the bass chain; any other value the family's guitar chain
    bool hasTuner = true;
    bool hasCompressor = false; // guitar chains only; the bass chain always has one
    bool hasOctave = false;     // guitar chains only; the bass chain always has one
    bool hasDrive = false;
    bool hasPhaser = false;
    bool fullBandBlend = false;

    bool bassChain() const noexcept { return chainKind == 1; }
};

// Replaces non-finite parameter values before any stage reads them. Built on the message thread
// (one entry per ranged parameter with a cell); apply runs on the audio thread and never
// allocates. Six parameters keep their last finite value, every other one reverts to its
// default.
class FiniteGuard
{
public:
    struct Entry
    {
        Cell cell;
        float fallback;
        std::uint8_t rememberLast;
        float lastFinite;
    };

    // True for the parameters that keep their last finite value.
    static bool keepsLastFinite (const char* id) noexcept;

    void clear() { entries.clear(); }
    void add (Cell cell, float defaultValue, bool rememberLast);
    // Adds an entry with the remember-last flag taken from the id.
    void add (const char* id, Cell cell, float defaultValue) { add (cell, defaultValue, keepsLastFinite (id)); }

    void apply() noexcept;

    const std::vector<Entry>& list() const noexcept { return entries; }

private:
    std::vector<Entry> entries;
};
} // namespace veldra::dsp
