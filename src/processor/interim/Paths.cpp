#include "processor/interim/Paths.h"

#include <mutex>

namespace veldra::paths
{
namespace
{
std::mutex overrideMutex;
juce::File dataOverride, appDataOverride;

// The factory data ships in resources/data of the source tree and beside an installed binary;
// walk up from the executable (or the plug-in's shared object) until one is found.
juce::File findShippedData()
{
    if (auto env = juce::SystemStats::getEnvironmentVariable ("QUEN_DATA_DIR", {}); env.isNotEmpty())
        return juce::File (env);
    for (auto dir = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
         dir.exists() && ! dir.isRoot(); dir = dir.getParentDirectory())
    {
        if (auto candidate = dir.getChildFile ("resources/data"); candidate.isDirectory())
            return candidate;
        if (auto candidate = dir.getChildFile ("data"); candidate.getChildFile ("Devices").isDirectory())
            return candidate;
    }
    return {};
}
} // namespace

juce::File dataFolder()
{
    {
        std::lock_guard lock (overrideMutex);
        if (dataOverride != juce::File())
            return dataOverride;
    }
    static const juce::File shipped = findShippedData();
    return shipped;
}

juce::File appDataFolder()
{
    {
        std::lock_guard lock (overrideMutex);
        if (appDataOverride != juce::File())
            return appDataOverride;
    }
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Application Support/Tamblewick/Amps/Quenmar Bass");
}

void setOverrides (const juce::File& data, const juce::File& appData)
{
    std::lock_guard lock (overrideMutex);
    dataOverride = data;
    appDataOverride = appData;
}
} // namespace veldra::paths
