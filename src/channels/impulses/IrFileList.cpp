/*
 * Selects, orders, names and copies a user's impulse files. isIrFile decides what qualifies for
 * both the sorted list and the folder copy. copyIrFiles rules out a copy into itself, then
 * copyFolder walks the tree recursively, sending each file through file_bytes::copyToNewFile and
 * collecting failures as text. The title helpers work on the file name alone and never touch the
 * disk.
 */
#include "channels/impulses/IrFileList.h"

#include "channels/impulses/FileBytes.h"

#include <algorithm>
#include <set>

namespace veldra::channels
{
namespace
{
constexpr juce::int64 maxIrBytes = 8'388'608;
constexpr int maxDepth = 32;

// A FIFO or a device with an impulse's name would block the copy: regular files only.
bool isIrFile (const juce::File& f)
{
    return f.existsAsFile() && f.hasFileExtension ("wav;aif;aiff") && ! f.getFileName().startsWith (".") && file_bytes::isRegular (f);
}

int copyFolder (const juce::File& source, const juce::File& destination, std::set<juce::String>& onWalk, int depth,
                juce::StringArray* failed)
{
    // Links are resolved before the folder is recorded, so a link back to a folder being walked is
    // recognised under its real path. The starting folder has depth 0.
    const auto canonical = source.getLinkedTarget().getFullPathName();
    if (depth > maxDepth || ! onWalk.insert (canonical).second)
        return 0;
    int copied = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (source, false, "*", juce::File::findFilesAndDirectories, juce::File::FollowSymlinks::yes))
    {
        // Skips hidden folders too, with everything below them.
        if (entry.isHidden())
            continue;
        const auto f = entry.getFile();
        if (entry.isDirectory())
        {
            copied += copyFolder (f, destination.getChildFile (f.getFileName()), onWalk, depth + 1, failed);
            continue;
        }
        // Size is not tested here: an oversized impulse goes on to copyToNewFile, whose refusal
        // then reaches `failed`.
        if (! isIrFile (f))
            continue;
        juce::String why;
        // The folder is made when a qualifying file turns up, so source folders without impulses
        // leave no empty copies behind. Repeating the call for later files is harmless, as an
        // existing folder counts as success.
        if (const auto made = destination.createDirectory(); made.failed())
            why = "its folder cannot be made (" + made.getErrorMessage() + ")";
        else
            why = file_bytes::copyToNewFile (f, destination.getChildFile (f.getFileName()), maxIrBytes);
        if (why.isEmpty())
            ++copied;
        else if (failed != nullptr)
            failed->add (f.getFileName() + ": " + why);
    }
    // The set holds just the folders from the root down to the current one. Without this erase, a
    // folder reached by two separate links would be copied the first time and skipped the second.
    onWalk.erase (canonical);
    return copied;
}
} // namespace

bool irFileLess (const juce::File& base, const juce::File& a, const juce::File& b)
{
    if (base != juce::File())
        if (const int c = a.getRelativePathFrom (base).compareNatural (b.getRelativePathFrom (base), false); c != 0)
            return c < 0;
    return a.getFileName().compareNatural (b.getFileName(), false) < 0;
}

juce::Array<juce::File> sortIrFiles (const juce::Array<juce::File>& files, const juce::File& base)
{
    juce::Array<juce::File> kept;
    // Unlike the folder copy, an oversized file is dropped here without a message.
    for (const auto& f : files)
        if (isIrFile (f) && f.getSize() <= maxIrBytes)
            kept.add (f);
    // Names that differ only in case compare as equal; the stable sort keeps those in their
    // incoming order.
    std::stable_sort (kept.begin(), kept.end(), [&base] (const juce::File& a, const juce::File& b) { return irFileLess (base, a, b); });
    return kept;
}

bool containsFile (const juce::Array<juce::File>& files, const juce::File& file) { return files.contains (file); }

// If "Big Cab.wav" is taken, "Big Cab 2.wav" is tried next. The split is at the last dot, so
// "take.1.wav" becomes "take.1 2.wav". Nothing is created, so the name is free only at the time of
// the check.
juce::File uniqueChildFile (const juce::File& folder, const juce::String& name)
{
    auto candidate = folder.getChildFile (name);
    if (! candidate.exists())
        return candidate;
    const int dot = name.lastIndexOfChar ('.');
    const auto stem = dot < 0 ? name : name.substring (0, dot);
    const auto extension = dot < 0 ? juce::String() : name.substring (dot);
    for (int k = 2;; ++k)
        if (candidate = folder.getChildFile (stem + " " + juce::String (k) + extension); ! candidate.exists())
            return candidate;
}

int copyIrFiles (const juce::File& source, const juce::File& destination, juce::StringArray* failed)
{
    // Copying a folder into itself would find its own copies on the way.
    const auto from = source.getLinkedTarget(), to = destination.getLinkedTarget();
    // Both ends had their links resolved above, so a destination that is itself a link into the
    // source is caught as well.
    if (to == from || to.isAChildOf (from))
        return 0;
    std::set<juce::String> onWalk;
    return copyFolder (source, destination, onWalk, 0, failed);
}

juce::String trimIrName (const juce::File& file)
{
    const auto n = file.getFileNameWithoutExtension();
    int digits = 0;
    while (digits < n.length() && juce::CharacterFunctions::isDigit (n[digits]))
        ++digits;
    if (digits == 0 || digits == n.length())
        return n;
    // For "07 - Big Cab" the digits end at 2, and the loop then strips " - " one character at a
    // time.
    auto rest = n.substring (digits);
    while (rest.isNotEmpty() && juce::String ("-_. ").containsChar (rest[0]))
        rest = rest.substring (1);
    return rest;
}

juce::String irTitle (const juce::File& file) { return trimIrName (file).replaceCharacters ("-_", "  ").trim(); }
} // namespace veldra::channels
