#pragma once
// The per-product "settings.json": user preferences shared by every instance of the product on
// the machine (tuner display and tuning, reference pitch, view choices, last used folders).
// Every call works on the file directly, under one process-wide mutex and the store's
// cross-process lock, so two instances, or two host processes, see each other's settings at
// their next read and never lose each other's keys. Any thread but the audio thread.
#include "processor/Product.h"

#include <juce_core/juce_core.h>
#include <functional>
#include <string_view>

namespace kestrune::appkit
{
class SettingsStore
{
public:
    // The store for the product's identifier, created on first use; lives until the process ends.
    static SettingsStore& forProduct (const veldra::Product& product);
    static SettingsStore& forProductId (std::string_view productId);

    // The file's value for the key, or the default: a missing, unreadable or non-object file, a
    // missing key and a lock that could not be had within 2 s all give the default.
    juce::var getValue (const juce::Identifier& key, const juce::var& defaultValue) const;

    // Locked read-modify-write of the whole file; the edit sees the parsed object (empty when the
    // file is missing or unreadable). Written through the product's output writer, so the file is
    // either the old one or the new one. An existing file that does not read as a JSON object is
    // kept beside as "settings.json.bad" before it is first written over; so is one larger than
    // 16 MiB or one that is not a regular file (a FIFO), which is never read (it is moved there,
    // not copied). Returns "" when written,
    // else why not (the lock, the folder or the write); the change is then dropped.
    juce::String update (const std::function<void (juce::DynamicObject&)>& edit);
    juce::String set (const juce::Identifier& key, const juce::var& value);

    juce::File settingsFile() const;

    const juce::String& lockName() const noexcept { return crossProcessLockName; }

    SettingsStore (const juce::File& base, const juce::String& folder);

private:
    class ScopedFileLock;

    juce::String maker { "Tamblewick" };
    juce::String folder;
    juce::File base;
    juce::String crossProcessLockName;
    mutable juce::InterProcessLock lock;
};

// "kestrune.<kind>." + the lower-case hexadecimal 64-bit hash of the lower-cased full path:
// the same file gets the same lock name in every process.
juce::String fileLockName (const char* kind, const juce::File& file);
} // namespace kestrune::appkit
