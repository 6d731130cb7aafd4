#pragma once
// Presets: the whole sound saved under a name as one file in the product's "Presets" folder, the
// current preset's name and sound signature (so an editor can mark it changed), rename and Init.
// Message thread only.
#include <juce_audio_processors/juce_audio_processors.h>

#include <utility>

namespace veldra
{
class AmpProcessor;
}

namespace veldra::channels
{
class Channels;

class Presets
{
public:
    Presets (AmpProcessor& processor, Channels& channels) : processor (&processor), channels (&channels) {}

    // (product id, ".<product id in lower case>")
    std::pair<juce::String, juce::String> filePattern() const;
    static juce::File presetsFolder (const juce::String& productId);   // created when missing
    // The folder the files go to and are listed from.
    juce::File folderInUse() const;
    juce::File fileFor (const juce::String& name) const;
    // The file name a preset name gets before its extension: the framework's legal file name with
    // control characters removed too (a line end would split a listing), cut on a character
    // boundary so that it and the extension fit in 242 bytes, inside the 255 a file name may hold.
    juce::String fileStem (const juce::String& name) const;
    // Larger than any preset file (a preset embeds at most its one 8 MiB impulse, about 11.2 MB of
    // text), and small enough that a file of tiny elements parses in under 500 MB.
    static constexpr juce::int64 largestFileBytes = 12 * 1024 * 1024;
    // The preset names of a folder: its regular files (or links to one) with the extension,
    // without it, in natural order (runs of digits compare by value), ignoring case. A byte of a
    // name that is not UTF-8 shows as U+FFFD.
    static juce::StringArray namesIn (const juce::File& folder, const juce::String& extension);
    juce::StringArray names() const;
    // The playing channel's "preset" property; empty when no preset is current.
    juce::String currentName() const;
    bool exists (const juce::String& name) const;
    bool isChanged() const;
    void setCurrentName (const juce::String& name);
    // What a save or a rename did: nothing failed, or why it did, after the file's path ("has no
    // file name", "is another preset's file (\"Other\")", "cannot be written (No space left on
    // device)").
    struct Outcome
    {
        juce::String failure;
        explicit operator bool() const noexcept { return failure.isEmpty(); }
    };
    // Writes the preset file of `name` through the product's output writer (a link to the file is
    // followed and kept). Refused, besides an empty or file-less name, when that file holds another
    // preset (a name that lands on the same file, "a/b" and "ab") unless `replace` says the player
    // chose to replace it, or `name` is the current preset's (loaded by its file name, or renamed,
    // its file still names it as first saved). A damaged file is replaced.
    Outcome save (const juce::String& name, bool replace = false);
    Outcome rename (const juce::String& newName);
    void init();
    // The preset's file as a state tree when it is this product's chain's preset; an invalid tree
    // for a missing, oversized or unreadable file, bad XML or another chain's state.
    juce::ValueTree read (const juce::String& name) const;
    // Loads the preset as one undo step "Load <name>", keeping the current input trim and drive
    // smoothing; false (nothing changed) when `read` refuses the file.
    bool load (const juce::String& name);
    juce::String soundSignature() const;

    AmpProcessor* processor;
    Channels* channels;
    // Where the files go; empty: the product's "Presets" folder.
    juce::File folder;

private:
    juce::ValueTree signatureTree() const;
    juce::String signatureOf (const juce::ValueTree& state) const;
    // Why saving under `name` would overwrite what it must not ("" when it may): the name's file
    // stem is empty, or the file is another preset's or not a regular file.
    juce::String refusedName (const juce::String& name, bool replace) const;
};

// The preset text of a state tree: the framework's XML text with CR LF line ends, no BOM.
juce::String presetText (const juce::ValueTree& tree);
} // namespace veldra::channels
