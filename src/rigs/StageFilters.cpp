/*
 * Reduces a capture stage's free-form filter fields to settings that are either complete or wholly
 * off, so one bad frequency, slope or placement turns that filter off and leaves the other alone.
 */
#include "rigs/StageFilters.h"

#include <cmath>

namespace kestrune::rigplayer
{
StageFilterSetting stageFilterSetting (const veldra::device::FilterSpec& spec)
{
    const bool slopeValid = spec.dbPerOct >= 6 && spec.dbPerOct <= 48 && spec.dbPerOct % 6 == 0;
    const bool placed = spec.placement == "pre" || spec.placement == "post";
    if (! (spec.hz > 0.0) || ! std::isfinite (spec.hz) || ! slopeValid || ! placed)
        return {};
    // 24 dB per octave becomes order 4.
    return { spec.hz, spec.dbPerOct / 6, spec.placement == "pre" ? StageFilterSetting::pre : StageFilterSetting::post };
}

StageFilterSettings stageFilterSettings (const veldra::device::ChainStage& stage)
{
    if (stage.kind != veldra::device::ChainStage::capture)
        return {};
    return { stageFilterSetting (stage.highPass), stageFilterSetting (stage.lowPass) };
}
} // namespace kestrune::rigplayer
