#include "processor/UpdateStore.h"
#include "appkit/FileWrite.h"
#include "appkit/Paths.h"
#include "channels/impulses/FileBytes.h"
#include "processor/BoundedXml.h"
#include "processor/SettingsStore.h"

#include <map>
#include <mutex>
#include <string>

namespace veldra::prefs
{
juce::File updateSettingsPath (std::string_view productId)
{
    return paths::productFolder (productId).getChildFile ("update.settings");
}

bool setAsideUnsafeSettings (const juce::File& file)
{
    if (! file.existsAsFile())
        return false;
    // Larger than any settings file is moved aside unread, in either form, and so is a file that
    // is not a regular one (a FIFO): reading it would not end.
    if (file_bytes::refusal (file, largestSettingsFileBytes).isEmpty())
    {
        const auto text = file.loadFileAsString();
        if (! text.trimStart().startsWithChar ('<') || state::checkXmlText (text).refusal.isEmpty())
            return false;
    }
    const auto aside = file.getSiblingFile (file.getFileName() + ".bad");
    aside.deleteFile();
    return file.moveFileTo (aside);
}

UpdateStore::UpdateStore (const juce::File& settingsPath)
    : lock (kestrune::appkit::fileLockName ("update", settingsPath))
{
    setAsideUnsafeSettings (settingsPath);
    juce::PropertiesFile::Options options;
    options.millisecondsBeforeSaving = -1;   // written by save() only
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = &lock;
    properties = std::make_unique<juce::PropertiesFile> (settingsPath, options);
}

UpdateStore::~UpdateStore()
{
    save();
    // What could not be written is dropped rather than left to the framework's save as the file
    // goes.
    properties->setNeedsToBeSaved (false);
}

juce::String UpdateStore::save() { return kestrune::appkit::writeProperties (*properties, &lock); }

juce::PropertiesFile& UpdateStore::checkedFile()
{
    setAsideUnsafeSettings (properties->getFile());
    return *properties;
}

std::shared_ptr<UpdateStore> UpdateStore::forProduct (std::string_view productId)
{
    static std::mutex registryMutex;
    static std::map<std::string, std::weak_ptr<UpdateStore>> registry;

    const auto path = updateSettingsPath (productId);
    const std::string key = std::string (productId) + "\n" + path.getFullPathName().toStdString();

    std::lock_guard<std::mutex> guard (registryMutex);
    if (auto alive = registry[key].lock())
        return alive;
    auto store = std::make_shared<UpdateStore> (path);
    registry[key] = store;
    return store;
}
} // namespace veldra::prefs
