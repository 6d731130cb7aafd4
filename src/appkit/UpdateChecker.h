#pragma once
// Release-check service. This build carries the part the processor relies on: the options,
// the named thread that is never started here, and the cleanup of a stale "updateLastSeenLatest"
// at construction. No network check is made. Message thread.
#include <juce_data_structures/juce_data_structures.h>

#include <functional>

namespace kestrune::appkit
{
// True when `candidate` is a valid version (optional v/V, three dot-separated numbers of at most
// six digits) newer than `current`, or when `current` is not a valid version.
bool parseVersion (const juce::String& current, const juce::String& candidate);

class UpdateChecker : private juce::Thread
{
public:
    struct Options
    {
        juce::String releaseRepository, currentVersion;
        std::function<juce::PropertiesFile*()> settingsFile;
        juce::String lastSeenKey = "updateLastSeenLatest", lastCheckKey = "updateLastCheckEpoch",
                     autoCheckKey = "updateAutoCheck";
        int checkInterval = 86'400'000;
        int timeout = 5000;
        juce::String productKey, siteAddress, productLink;
        std::function<void()> onResult;
    };

    explicit UpdateChecker (Options options);
    ~UpdateChecker() override;

    const Options& options() const { return opts; }
    juce::String threadName() const { return getThreadName(); }

private:
    void run() override {}
    Options opts;
};
} // namespace kestrune::appkit
