#pragma once
// The high-pass and low-pass settings that the audio path applies around a rig's capture,
// computed on the message thread from the selected capture stage. The record that carries them
// to the audio thread belongs to the amplifier stage; it must publish both settings together
// (double-buffered or behind a sequence counter) so the audio side never sees one half
// updated and the other not.
#include "rigs/RigManifest.h"

#include <cstdint>

namespace kestrune::rigplayer
{
struct StageFilterSetting
{
    enum Placement : int32_t { off = 0, pre = 1, post = 2 };

    double hz = 0.0;            // 0 when off
    int32_t order = 0;          // steepness in steps of 6 dB per octave, 1..8; 0 when off
    int32_t placementCode = off;
    bool operator== (const StageFilterSetting&) const = default;
};

struct StageFilterSettings
{
    StageFilterSetting highPass, lowPass;
    bool operator== (const StageFilterSettings&) const = default;
};

// A filter is on only with hz > 0, a slope of 6, 12 ... 48 dB per octave and a placement of
// exactly "pre" or "post"; a stage that is not a capture stage has both filters off.
StageFilterSetting stageFilterSetting (const veldra::device::FilterSpec& spec);
StageFilterSettings stageFilterSettings (const veldra::device::ChainStage& stage);
} // namespace kestrune::rigplayer
