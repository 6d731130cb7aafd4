#pragma once
// Interim update settings store and view-flag lookup, until the settings stores land on main.
// One store per product per process (shared through a registry of weak references); one view
// flag per product for the life of the process. Message thread; the flag is read atomically
// by the audio thread.
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <memory>

namespace veldra::prefs
{
class UpdateStore
{
public:
    explicit UpdateStore (const juce::File& settingsFile);
    juce::PropertiesFile& file() { return properties; }
    const juce::String& lockName() const { return lock; }

private:
    juce::String lock;
    juce::InterProcessLock processLock;
    juce::PropertiesFile properties;
};

std::shared_ptr<UpdateStore> sharedUpdateStore (const char* productId, const juce::File& productFolder);
std::atomic<bool>* viewFlag (const char* productId, const juce::File& productFolder, bool fallback);
} // namespace veldra::prefs
