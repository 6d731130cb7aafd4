#pragma once
// The about panel's configuration for a product of the family: names and pages from the product
// table, the build's commit, time and tree state as the build recorded them, the running platform,
// and the libraries this build links with their versions. Message thread.
#include "panel/editor/VersionBadge.h"
#include "processor/AmpProcessor.h"

namespace veldra::face
{
kestrune::appkit::VersionBadge::Config badgeConfig (const AmpProcessor& processor, bool standalone);

// The build as recorded at configure time: commit (hexadecimal, may be empty), UTC time as
// YYYYMMDDhhmmss (0 when unknown) and whether the tree had uncommitted changes.
struct BuildInfo
{
    juce::String commit;
    juce::uint64 time = 0;
    bool dirty = false;
};
BuildInfo buildInfo();

// The display name of the plug-in format the processor runs as ("Standalone", "VST3", ...).
juce::String formatName (const juce::AudioProcessor& processor);
} // namespace veldra::face
