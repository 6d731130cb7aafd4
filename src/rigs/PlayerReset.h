#pragma once
// The order in which the rig player returns to its empty (no rig) state. The player owns the
// state and the records shared with the audio thread; it implements the steps, and clearPlayer
// runs them in the one order that keeps the audio side consistent: the audio thread is cut off
// from the old rig (slots emptied, live-stage pointers back on the player's own stages, reset
// requested) before any model or table it might still read is released, and the filter
// settings are published last, from the default stage. Message thread.
#include "rigs/RigManifest.h"
#include "rigs/StageFilters.h"

namespace kestrune::rigplayer
{
class PlayerResetSteps
{
public:
    virtual ~PlayerResetSteps() = default;

    virtual void markUnloaded() = 0;            // not loaded, held capture -1, bump the load serial of id-less rigs
    virtual void emptySlots() = 0;              // both slot models none, slot mix 0, hand-over flag false and index 0
    virtual void restoreOwnStages() = 0;        // each live-stage pointer back on the player's own stage, by atomic exchange
    virtual void requestAudioReset() = 0;       // reset flag true, pending hand-over word 0, both running counters 0
    virtual void clearStageModels() = 0;        // clearModel on both own stages
    virtual void clearSelection() = 0;          // models, capture map, control, sweep, section and blend positions, replacement sections, blend result
    virtual void installStage (const veldra::device::ChainStage& stage) = 0;   // the default stage below
    virtual void dropCaptureLoader() = 0;
    virtual void clearAlignmentTables() = 0;    // per-model delay, polarity and clean-match tables
    virtual void publishIdentityBands() = 0;    // per side: empty band list, publish a table of identity sections (count 0), free the old one
    virtual void resetLevels() = 0;             // input and output gains 1
    virtual void publishStageFilters (const StageFilterSettings& settings) = 0;  // both settings, then one serial increment
    virtual void resetDelaysAndStatus() = 0;    // gains 1, delays 0, rate list empty, range flags true, audio status flags clear
};

// The stage a cleared player holds: kind 3 (not a capture), every text empty, both filters
// {0, 0, "post"}, showCurve true.
inline veldra::device::ChainStage defaultStage() { return {}; }

void clearPlayer (PlayerResetSteps& player);
} // namespace kestrune::rigplayer
