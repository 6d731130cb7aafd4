#pragma once
// Why the host's last state block was not restored, for the editor to show: a refused block
// leaves the instance as it was, which a user would otherwise take for a restore. Written by
// setStateInformation on any host thread, read by the message thread; its own mutex guards the
// text.
#include <juce_core/juce_core.h>

#include <mutex>

namespace veldra::state
{
class RestoreNotice
{
public:
    // A refused block and why ("nested deeper than 64 elements").
    void refused (const juce::String& why)
    {
        const std::lock_guard lock (mutex);
        reason = why;
    }
    // An accepted block: the notice goes.
    void accepted()
    {
        const std::lock_guard lock (mutex);
        reason.clear();
    }
    // "" when the last block was restored (or none came).
    juce::String text() const
    {
        const std::lock_guard lock (mutex);
        if (reason.isEmpty())
            return {};
        return "The host's saved settings for this instance were not restored (" + reason + "). It kept the settings it had.";
    }

private:
    mutable std::mutex mutex;
    juce::String reason;
};
} // namespace veldra::state
