/*
 * Runs each reset step of the rig player once, in a fixed sequence without branches.
 */
#include "rigs/PlayerReset.h"

namespace kestrune::rigplayer
{
void clearPlayer (PlayerResetSteps& player)
{
    player.markUnloaded();
    player.emptySlots();
    player.restoreOwnStages();
    player.requestAudioReset();
    player.clearStageModels();
    player.clearSelection();
    // One default stage feeds both installStage and publishStageFilters, so the published settings
    // match the installed stage.
    const auto stage = defaultStage();
    player.installStage (stage);
    player.dropCaptureLoader();
    player.clearAlignmentTables();
    player.publishIdentityBands();
    player.resetLevels();
    player.publishStageFilters (stageFilterSettings (stage));
    player.resetDelaysAndStatus();
}
} // namespace kestrune::rigplayer
