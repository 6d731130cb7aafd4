#pragma once
// Interim folder lookup, until the path provider lands on main.
//   dataFolder(): the product's factory data (demo loops, factory devices, IRs).
//   appDataFolder(): the per-user product folder (settings, user IRs, devices).
// Tests point both at temporary folders with setOverrides so nothing touches the user's home.
// Message thread (or any thread once the overrides are set).
#include <juce_core/juce_core.h>

namespace veldra::paths
{
juce::File dataFolder();
juce::File appDataFolder();
void setOverrides (const juce::File& data, const juce::File& appData);
} // namespace veldra::paths
