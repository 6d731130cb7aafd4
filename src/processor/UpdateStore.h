#pragma once
// The per-product "update.settings": the update checker's memory of what it has seen and when it
// last looked. One store per product identifier, shared by every instance of that product in the
// process (weak registry), behind a cross-process lock. Message thread and the update checker's
// thread (the properties file has its own lock besides the named one). The file is written by
// save() through the product's output writer, in the framework's XML, never by the framework's
// own save, which renames a new file of the umask's mode over it: a link to a file kept
// elsewhere became a copy and the kept file never heard of the checks again.
#include <juce_data_structures/juce_data_structures.h>
#include <memory>
#include <string_view>

namespace veldra::prefs
{
class UpdateStore
{
public:
    // The store of the product: the live one when another instance holds it, else a new one.
    static std::shared_ptr<UpdateStore> forProduct (std::string_view productId);

    explicit UpdateStore (const juce::File& settingsPath);
    // Writes what is left unwritten.
    ~UpdateStore();
    // The values; after a change, save() writes them.
    juce::PropertiesFile& file() noexcept { return *properties; }
    // Writes the values when they changed since the last write; "" when written or unchanged,
    // else why not (they stay to be written). A FIFO is not waited for.
    juce::String save();
    // The file, after one on disk that the framework could not read safely was set aside: for
    // whoever reloads it (the update checker does as it starts).
    juce::PropertiesFile& checkedFile();

    static inline const char* const lastSeenLatestKey = "updateLastSeenLatest";
    static inline const char* const lastCheckEpochKey = "updateLastCheckEpoch";
    static inline const char* const autoCheckKey = "updateAutoCheck";

private:
    juce::InterProcessLock lock;                        // constructed before the file that uses it
    std::unique_ptr<juce::PropertiesFile> properties;
};

// <product folder>/update.settings
juce::File updateSettingsPath (std::string_view productId);

// The framework's properties file reads its XML with a parser that recurses once per element, so
// a file nested a million deep runs the reading thread out of stack. A file whose text is XML and
// that the bounded reader refuses (nested past its bound, too many elements, not well-formed) is
// moved aside as "<name>.bad", where the user may still recover it, and the properties start
// empty; so is a file larger than largestSettingsFileBytes or not a regular file (a FIFO), in
// either form and without being read
// (a copied file or a disk image put there by mistake would otherwise be loaded whole). Anything
// else (the framework's binary form, a missing file) is left as it is. True when a file was set
// aside. Any thread.
bool setAsideUnsafeSettings (const juce::File& file);

// The Standalone's window settings carry the plug-in's state as base64 text: a workspace whose
// snapshots embed several distinct 8 MiB impulses stays under a hundred MiB of it. The update
// settings hold a few short values.
inline constexpr juce::int64 largestSettingsFileBytes = 256 * 1024 * 1024;
} // namespace veldra::prefs
