#include "processor/SettingsStore.h"
#include "appkit/FileWrite.h"
#include "appkit/Paths.h"
#include "appkit/ProductInfo.h"
#include "appkit/versions/JsonNesting.h"
#include "channels/impulses/FileBytes.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kestrune::appkit
{
namespace
{
// Serialises every settings store's file access inside the process; the stores' named locks
// serialise it across processes. Always taken first.
std::mutex& fileMutex()
{
    static std::mutex m;
    return m;
}

// The file holds a few preferences, some hundred bytes; a larger one is some other file (a copy, a
// disk image) put there by mistake, and is never read into memory.
constexpr juce::int64 largestSettingsBytes = 16 * 1024 * 1024;

struct ReadResult
{
    juce::var object;     // always a DynamicObject
    bool unreadable;      // the file exists but is not a JSON object
    bool unread;          // larger than largestSettingsBytes, or not a regular file (a FIFO, a
                          // device): never opened, as a read would not end
    // An unreadable file's bytes as read, kept beside as they are; none when it could not be read.
    std::optional<juce::MemoryBlock> bytes;
};

ReadResult readObject (const juce::File& file)
{
    if (! file.existsAsFile())
        return { juce::var (new juce::DynamicObject()), false, false, {} };
    if (veldra::file_bytes::refusal (file, largestSettingsBytes).isNotEmpty())
        return { juce::var (new juce::DynamicObject()), true, true, {} };
    // Read once: the bytes that were judged are the bytes kept beside when they do not read.
    // Decoded as the framework decodes a text file (a byte-order mark names UTF-16, else UTF-8).
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return { juce::var (new juce::DynamicObject()), true, false, std::nullopt };
    const auto text = juce::String::createStringFromData (bytes.getData(), static_cast<int> (bytes.getSize()));
    // Nesting the framework's recursive reader cannot follow reads as unreadable, as any other
    // file that is not one JSON object.
    const auto utf8 = text.toRawUTF8();
    juce::var parsed;
    if (json::nestingWithin (utf8, std::strlen (utf8)) && juce::JSON::parse (text, parsed).wasOk()
        && parsed.getDynamicObject() != nullptr)
        return { parsed, false, false, {} };
    return { juce::var (new juce::DynamicObject()), true, false, std::optional<juce::MemoryBlock> (std::move (bytes)) };
}
} // namespace

juce::String fileLockName (const char* kind, const juce::File& file)
{
    const auto hash = file.getFullPathName().toLowerCase().hashCode64();
    return juce::String ("kestrune.") + kind + "." + juce::String::toHexString (static_cast<juce::int64> (hash)).toLowerCase();
}

// Takes the process-wide mutex (polling every 1 ms) and then the cross-process lock, both within
// one 2000 ms budget; releases in reverse order.
class SettingsStore::ScopedFileLock
{
public:
    explicit ScopedFileLock (juce::InterProcessLock& l) : lock (l)
    {
        const double deadline = juce::Time::getMillisecondCounterHiRes() + 2000.0;
        while (! (heldInProcess = fileMutex().try_lock()))
        {
            if (juce::Time::getMillisecondCounterHiRes() >= deadline)
                return;
            juce::Thread::sleep (1);
        }
        const int left = juce::jmax (1, static_cast<int> (deadline - juce::Time::getMillisecondCounterHiRes()));
        heldAcrossProcesses = lock.enter (left);
        if (! heldAcrossProcesses)
        {
            fileMutex().unlock();
            heldInProcess = false;
        }
    }

    ~ScopedFileLock()
    {
        if (heldAcrossProcesses)
            lock.exit();
        if (heldInProcess)
            fileMutex().unlock();
    }

    bool held() const noexcept { return heldAcrossProcesses; }

private:
    juce::InterProcessLock& lock;
    bool heldInProcess = false;
    bool heldAcrossProcesses = false;
};

SettingsStore::SettingsStore (const juce::File& b, const juce::String& f)
    : folder (f), base (b), crossProcessLockName (fileLockName ("settings", b.getChildFile (maker).getChildFile (f).getChildFile ("settings.json"))),
      lock (crossProcessLockName)
{
}

SettingsStore& SettingsStore::forProduct (const veldra::Product& product)
{
    return forProductId (product.id);
}

SettingsStore& SettingsStore::forProductId (std::string_view productId)
{
    static std::mutex registryMutex;
    static std::map<std::string, std::unique_ptr<SettingsStore>> registry;

    // The store is keyed by identifier and by where the user data lives, so a test that moves
    // the roots gets a store of its own instead of one pointing at the old folder.
    const auto baseFolder = veldra::paths::productBase();
    const std::string key = std::string (productId) + "\n" + baseFolder.getFullPathName().toStdString();

    std::lock_guard<std::mutex> guard (registryMutex);
    auto& slot = registry[key];
    if (slot == nullptr)
    {
        const auto name = productFolderName (productId);
        slot = std::make_unique<SettingsStore> (baseFolder, "Amps/" + juce::String (name.data(), name.size()));
    }
    return *slot;
}

juce::File SettingsStore::settingsFile() const
{
    const auto root = base == juce::File() ? veldra::paths::productBase() : base;
    return root.getChildFile (maker).getChildFile (folder).getChildFile ("settings.json");
}

juce::var SettingsStore::getValue (const juce::Identifier& key, const juce::var& defaultValue) const
{
    juce::var object;
    {
        ScopedFileLock guard (lock);   // read even without the lock
        object = readObject (settingsFile()).object;
    }
    if (auto* o = object.getDynamicObject(); o != nullptr && o->hasProperty (key))
        return o->getProperty (key);
    return defaultValue;
}

juce::String SettingsStore::update (const std::function<void (juce::DynamicObject&)>& edit)
{
    ScopedFileLock guard (lock);
    if (! guard.held())
        return "another process holds the settings lock";

    const auto file = settingsFile();
    auto [object, unreadable, unread, oldBytes] = readObject (file);
    edit (*object.getDynamicObject());

    if (const auto made = file.getParentDirectory().createDirectory(); made.failed())
        return "the folder cannot be made (" + made.getErrorMessage() + ")";
    const auto bad = file.getSiblingFile ("settings.json.bad");
    if (unread)
    {
        // Moved, not copied: its bytes are never read, and the new file is written in its place
        // (the output writer would write through a FIFO to its reader).
        bad.deleteFile();
        if (! file.moveFileTo (bad))
            return "the oversized or irregular settings file cannot be kept";
    }
    else if (unreadable)
    {
        // Keep what the user had: the other settings in it may still be recovered by hand.
        if (! oldBytes)
            return "the unreadable settings file cannot be kept";
        if (auto why = writeFile (bad, *oldBytes); why.isNotEmpty())
            return "the unreadable settings file cannot be kept (" + why + ")";
    }
    return writeText (file, juce::JSON::toString (object, false, 15) + "\n");
}

juce::String SettingsStore::set (const juce::Identifier& key, const juce::var& value)
{
    return update ([&] (juce::DynamicObject& o) { o.setProperty (key, value); });
}
} // namespace kestrune::appkit
