#include "panel/editor/CabinetFiles.h"

#include "appkit/FileWrite.h"
#include "channels/impulses/FileBytes.h"
#include "channels/impulses/IrFileList.h"

#include <juce_events/juce_events.h>

#include <cstring>
#include <memory>

namespace veldra::face
{
namespace
{
// A zip entry's name is the archive's own bytes: one that is not valid UTF-8 would send the
// framework's string routines past its end, so such an entry is skipped.
bool isValidName (const juce::String& name)
{
    const char* raw = name.toRawUTF8();
    return juce::CharPointer_UTF8::isValidString (raw, static_cast<int> (std::strlen (raw)));
}

bool isAudioName (const juce::String& name)
{
    const auto lower = name.toLowerCase();
    return ! name.startsWithChar ('.')
           && (lower.endsWith (".wav") || lower.endsWith (".aif") || lower.endsWith (".aiff"));
}

bool isAudioFile (const juce::File& file) { return file.existsAsFile() && isAudioName (file.getFileName()); }

bool stopped (const std::atomic<bool>* stop) { return stop != nullptr && stop->load(); }

struct Inflated
{
    enum Ending { written, tooLarge, stopped, notWritten } ending = written;
    juce::String why;        // for notWritten
    juce::int64 bytes = 0;   // taken from the stream, kept or not
};

// Inflates at most `limit` + 1 bytes of the stream and writes them whole to a new file, never
// replacing one; nothing is written when the stream holds more than `limit` or `stop` is set.
Inflated copyBounded (juce::InputStream& in, const juce::File& out, juce::int64 limit, const std::atomic<bool>* stop)
{
    Inflated result;
    juce::MemoryBlock bytes;
    juce::HeapBlock<char> buffer (16384);
    for (;;)
    {
        if (stopped (stop))
        {
            result.ending = Inflated::stopped;
            return result;
        }
        const int got = in.read (buffer.get(), 16384);
        if (got <= 0)
            break;
        result.bytes += got;
        if (result.bytes > limit)
        {
            result.ending = Inflated::tooLarge;
            return result;
        }
        bytes.append (buffer.get(), (size_t) got);
    }
    result.why = kestrune::appkit::writeNewFile (out, bytes);
    if (result.why.isNotEmpty())
        result.ending = Inflated::notWritten;
    return result;
}
} // namespace

bool acceptsCabinetFile (const juce::File& file)
{
    if (file.isDirectory())
        return true;
    if (! file.existsAsFile())
        return false;
    return isAudioFile (file) || file.hasFileExtension ("zip");
}

juce::String notAddedText (const CabinetAddition& result)
{
    juce::StringArray parts;
    if (! result.tooLarge.isEmpty())
        parts.add (result.tooLarge.joinIntoString ("\n") + "\n\nA cabinet is kept inside the session it plays in, and an IR over "
                   + juce::String (cabinetFileLimit / (1024 * 1024)) + " MB does not fit.");
    if (! result.unread.isEmpty())
        parts.add ("Not read:\n" + result.unread.joinIntoString ("\n"));
    if (! result.failed.isEmpty())
        parts.add ("Not written:\n" + result.failed.joinIntoString ("\n"));
    return parts.joinIntoString ("\n\n");
}

CabinetAddition addCabinetFiles (const juce::StringArray& paths, const juce::File& userFolder, const std::atomic<bool>* stop)
{
    CabinetAddition result;
    userFolder.createDirectory();
    for (const auto& path : paths)
    {
        if (! juce::File::isAbsolutePath (path) || stopped (stop))
            continue;
        const juce::File item (path);
        if (item == userFolder || item.isAChildOf (userFolder))
            continue;
        // A FIFO or a device would block the copy or never end: it is named, not opened.
        if (! item.isDirectory() && ! file_bytes::isRegular (item))
        {
            if (const auto why = file_bytes::refusal (item, cabinetFileLimit); why.isNotEmpty())
                result.unread.add (item.getFileName() + ": " + why);
            continue;
        }
        if (isAudioFile (item))
        {
            if (item.getSize() > cabinetFileLimit)
                result.tooLarge.add (item.getFileName());
            else if (const auto why = file_bytes::copyToNewFile (item, channels::uniqueChildFile (userFolder, item.getFileName()),
                                                                 cabinetFileLimit);
                     why.isEmpty())
                ++result.copied;
            else
                result.failed.add (item.getFileName() + ": " + why);
        }
        else if (item.isDirectory())
            result.copied += channels::copyIrFiles (item, channels::uniqueChildFile (userFolder, item.getFileName()), &result.failed);
        else if (item.existsAsFile() && item.hasFileExtension ("zip"))
            importCabinetZip (item, userFolder, result, stop);
    }
    return result;
}

void importCabinetZip (const juce::File& file, const juce::File& userFolder, CabinetAddition& result, const std::atomic<bool>* stop)
{
    juce::ZipFile zip (file);
    struct Entry
    {
        int index;
        juce::StringArray parts;
        juce::String name;
    };
    std::vector<Entry> entries;
    for (int i = 0; i < zip.getNumEntries() && (int) entries.size() < cabinetZipEntryLimit; ++i)
    {
        const auto* entry = zip.getEntry (i);
        if (entry == nullptr || ! isValidName (entry->filename) || entry->filename.endsWithChar ('/') || ! isAudioName (entry->filename.fromLastOccurrenceOf ("/", false, false)
                                                                                     .fromLastOccurrenceOf ("\\", false, false)))
            continue;
        juce::StringArray parts;
        parts.addTokens (entry->filename.replaceCharacter ('\\', '/'), "/", {});
        bool usable = ! parts.isEmpty();
        for (auto& part : parts)
        {
            part = juce::File::createLegalFileName (part.trim()).substring (0, 128);
            usable = usable && part.isNotEmpty() && ! part.startsWithChar ('.');
        }
        if (usable)
            entries.push_back ({ i, parts, entry->filename });
    }
    if (entries.empty())
        return;

    juce::String common = entries.front().parts.size() >= 2 ? entries.front().parts[0] : juce::String();
    for (const auto& e : entries)
        if (e.parts.size() < 2 || e.parts[0] != common)
            common = {};
    const auto folderName = common.isNotEmpty()
                                ? common
                                : juce::File::createLegalFileName (file.getFileName().dropLastCharacters (4)).substring (0, 128);
    if (folderName.isEmpty() || folderName.startsWithChar ('.'))
        return;
    const auto target = channels::uniqueChildFile (userFolder, folderName);

    juce::int64 total = 0;
    for (const auto& e : entries)
    {
        if (stopped (stop))
            break;
        // Its header states more than a cabinet may hold: refused before a byte is inflated.
        if (zip.getEntry (e.index)->uncompressedSize > cabinetFileLimit)
        {
            result.tooLarge.add (e.parts[e.parts.size() - 1]);
            continue;
        }
        auto out = target;
        for (int p = common.isNotEmpty() ? 1 : 0; p < e.parts.size(); ++p)
            out = out.getChildFile (e.parts[p]);
        // Legal parts without ".." or separators keep the output inside the target; checked anyway.
        if (! out.isAChildOf (target) || ! out.getParentDirectory().createDirectory().wasOk())
            continue;
        out = channels::uniqueChildFile (out.getParentDirectory(), out.getFileName());
        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (e.index));
        if (in == nullptr)
            continue;
        const auto room = std::min (cabinetFileLimit, cabinetZipTotalLimit - total);
        const auto inflated = copyBounded (*in, out, room, stop);
        total += inflated.bytes;   // kept or thrown away, the inflating was done
        if (inflated.ending == Inflated::written)
            ++result.copied;
        else if (inflated.ending == Inflated::tooLarge)
        {
            if (room < cabinetFileLimit)
                break;   // the archive's total is spent
            result.tooLarge.add (e.parts[e.parts.size() - 1]);
        }
        else if (inflated.ending == Inflated::notWritten)
            result.failed.add (e.parts[e.parts.size() - 1] + ": cannot be written (" + inflated.why + ")");
        if (total >= cabinetZipTotalLimit)
            break;
    }
}

CabinetImport::CabinetImport()
    : pool (1), stop (std::make_shared<std::atomic<bool>> (false)), alive (std::make_shared<int> (0))
{
}

CabinetImport::~CabinetImport()
{
    stop->store (true);
    pool.removeAllJobs (true, -1);
}

void CabinetImport::start (const juce::StringArray& paths, const juce::File& userFolder,
                           std::function<void (const CabinetAddition&)> done)
{
    ++waiting;
    std::weak_ptr<int> owner = alive;
    pool.addJob ([this, owner, paths, userFolder, stop = stop, done = std::move (done)] {
        auto result = addCabinetFiles (paths, userFolder, stop.get());
        if (stop->load())
            return;
        juce::MessageManager::callAsync ([this, owner, result = std::move (result), done] {
            if (owner.lock() == nullptr)
                return;
            --waiting;
            if (done)
                done (result);
        });
    });
}
} // namespace veldra::face
