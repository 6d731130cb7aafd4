/*
 * Keeps per-product settings state in two process-wide registries, each with its own mutex and
 * keyed by product id. The update store is held weakly and closes with its last user, while a view
 * flag is kept for good. In both, the folder matters only when an entry is created.
 */
#include "processor/interim/UpdateStore.h"

#include <map>
#include <mutex>
#include <string>

namespace veldra::prefs
{
namespace
{
juce::String lockNameFor (const juce::File& file)
{
    // Lowercasing first gives paths that differ only in case the same lock name.
    const auto hash = static_cast<juce::uint64> (file.getFullPathName().toLowerCase().hashCode64());
    return "kestrune.update." + juce::String::toHexString (static_cast<juce::int64> (hash)).toLowerCase();
}

juce::PropertiesFile::Options optionsFor (juce::InterProcessLock* lock)
{
    juce::PropertiesFile::Options o;
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    o.millisecondsBeforeSaving = 3000;
    o.processLock = lock;
    return o;
}
} // namespace

// properties is given a pointer to processLock, so the lock must stay declared before it: built
// first, destroyed last.
UpdateStore::UpdateStore (const juce::File& settingsFile)
    : lock (lockNameFor (settingsFile)), processLock (lock), properties (settingsFile, optionsFor (&processLock))
{
}

std::shared_ptr<UpdateStore> sharedUpdateStore (const char* productId, const juce::File& productFolder)
{
    static std::mutex mutex;
    static std::map<std::string, std::weak_ptr<UpdateStore>> registry;
    std::lock_guard lock (mutex);
    auto& slot = registry[productId];
    if (auto live = slot.lock())
        return live;
    auto store = std::make_shared<UpdateStore> (productFolder.getChildFile ("update.settings"));
    slot = store;
    return store;
}

std::atomic<bool>* viewFlag (const char* productId, const juce::File& productFolder, bool fallback)
{
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<std::atomic<bool>>> registry;
    std::lock_guard lock (mutex);
    auto& flag = registry[productId];
    if (flag == nullptr)
    {
        bool value = fallback;
        if (auto file = productFolder.getChildFile ("settings.settings"); file.existsAsFile())
        {
            juce::PropertiesFile settings (file, optionsFor (nullptr));
            value = settings.getBoolValue ("view_lit_by_guitar", fallback);
        }
        // No entry is ever erased, so the raw pointer returned stays valid; later edits to the
        // file are not reread.
        flag = std::make_unique<std::atomic<bool>> (value);
    }
    return flag.get();
}
} // namespace veldra::prefs
