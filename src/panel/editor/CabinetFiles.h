#pragma once
// Adding impulse files to the user's cabinet folder: dropped or chosen audio files (at most
// 8 MiB each, regular files only), folders of them and zip archives. `addCabinetFiles` runs
// synchronously on any thread; the editor runs it through `CabinetImport`, off the message thread.
//
// Zip entries are untrusted: every path part is made a legal file name and parts that are
// empty or begin with "." drop the entry, so nothing lands outside the target folder; an entry
// whose header states more than the size limit is refused without being inflated, any other is
// inflated at most to the limit whatever its header claims, every inflated byte (kept or not)
// counts towards the archive's total, the entry count is capped, and every output is written
// whole through the product's output writer under a free name, never replacing an existing file.
#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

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
    juce::StringArray failed;     // "name: why" for each file that could not be written
    juce::StringArray unread;     // "name: why" for each item given that is not read (a FIFO, a device)
    int copied = 0;               // audio files written into the user folder
};

// Adds the items to `userFolder` (created when missing); items already inside it are skipped.
// An item that is neither a folder nor a regular file (a FIFO, a device) is never opened, and
// is named in `unread`; inside a folder such a file is passed over as other files are.
// A set `stop` ends the work at the next entry or block, leaving no partial file.
CabinetAddition addCabinetFiles (const juce::StringArray& paths, const juce::File& userFolder,
                                 const std::atomic<bool>* stop = nullptr);

// Imports the archive's audio entries into a free child folder of `userFolder`.
void importCabinetZip (const juce::File& zip, const juce::File& userFolder, CabinetAddition& result,
                       const std::atomic<bool>* stop = nullptr);

// Runs additions one at a time on its own worker thread and hands each result to its callback on
// the message thread, so a large archive never stalls the editor. Destroying it stops the running
// addition and drops the results not yet handed back. Created and used on the message thread.
class CabinetImport
{
public:
    CabinetImport();
    ~CabinetImport();
    void start (const juce::StringArray& paths, const juce::File& userFolder, std::function<void (const CabinetAddition&)> done);
    // An addition is running or its result has not been handed back yet.
    bool busy() const { return waiting > 0; }

private:
    juce::ThreadPool pool;
    std::shared_ptr<std::atomic<bool>> stop;
    int waiting = 0;
    std::shared_ptr<int> alive;
};

// The "Not added" message for the names refused for their size, the items not read and the
// files that could not be written; empty when none.
juce::String notAddedText (const CabinetAddition& result);
} // namespace veldra::face
