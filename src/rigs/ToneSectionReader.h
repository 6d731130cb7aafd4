#pragma once
// Reads the "tone" and "blend" arrays of one capture stage, with the cross-checks that tie a
// band's "hz_by" to the frequency section it follows. Internal to the manifest reader.
#include "rigs/ManifestJson.h"
#include "rigs/RigManifest.h"

namespace veldra::device::detail
{
// Thrown inside the manifest reader when the whole manifest must be rejected; readManifest
// catches it, so it never leaves the reader.
struct ManifestRejected {};

// Fills `stage.sections` from "tone" and `stage.blends` from "blend" of the stage object.
void readToneAndBlends (const json::Json& stageObject, ChainStage& stage);
} // namespace veldra::device::detail
