#pragma once
// This product's channel lineup and the step that turns a lineup into parameter-layout defaults.
#include "channels/Lineup.h"
#include "processor/LayoutOptions.h"

namespace veldra::channels
{
// Fills the layout options from a lineup: the default channel's device, reverb, delay and blend
// defaults and the lineup's switch defaults. A lineup without channels changes nothing.
void productFeatures (LayoutOptions& options, const Lineup& lineup);
} // namespace veldra::channels

namespace quen
{
// The product's lineup, built on first use (thread-safe) and kept until the process ends.
const veldra::channels::Lineup& lineup();

// Copies the lineup's defaults into the layout options (productFeatures over lineup()).
void applyLineupDefaults (veldra::LayoutOptions& options);
} // namespace quen
