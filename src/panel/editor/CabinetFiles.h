#pragma once
// Adding impulse files to the user's cabinet folder: dropped or chosen audio files (at most
// 8 MiB each), folders of them and zip archives. Message thread; runs synchronously.
//
// Zip entries are untrusted: every path part is made a legal file name and parts that are
// empty or begin with "." drop the entry, so nothing lands outside the target folder; each
// entry is inflated at most to the size limit whatever its header claims, the archive's total
// output and entry count are capped, every output opens truncated under a free name (never
// appending to or replacing an existing file), and a partial output is deleted.
#include <juce_core/juce_core.h>

namespace veldra::face
{
inline constexpr juce::int64 cabinetFileLimit = 8388608;       // 8 MiB per impulse file
inline constexpr juce::int64 cabinetZipTotalLimit = 268435456;  // 256 MiB out of one archive
inline constexpr int cabinetZipEntryLimit = 1024;

// A dragged item worth offering: an audio file (wav, aif, aiff; not hidden), a folder or a zip.
bool acceptsCabinetFile (const juce::File& file);

struct CabinetAddition
{
    juce::StringArray tooLarge;   // file or entry names refused for their size
    int copied = 0;               // audio files written into the user folder
};

// Adds the items to `userFolder` (created when missing); items already inside it are skipped.
CabinetAddition addCabinetFiles (const juce::StringArray& paths, const juce::File& userFolder);

// Imports the archive's audio entries into a free child folder of `userFolder`.
void importCabinetZip (const juce::File& zip, const juce::File& userFolder, CabinetAddition& result);

// The "Not added" message for refused names; empty when none.
juce::String notAddedText (const juce::StringArray& tooLarge);
} // namespace veldra::face
