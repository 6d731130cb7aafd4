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
    juce::File fileFor (const juce::String& name) const;
    bool exists (const juce::String& name) const;
    bool isChanged() const;
    void setCurrentName (const juce::String& name);
    bool save (const juce::String& name);
    bool rename (const juce::String& newName);
    void init();
    juce::String soundSignature() const;

    AmpProcessor* processor;
    Channels* channels;
    // Where the files go; empty: the product's "Presets" folder.
    juce::File folder;

private:
    juce::ValueTree signatureTree() const;
    juce::String signatureOf (const juce::ValueTree& state) const;
    // The file's name stem is empty, or the file is another preset's: saving would overwrite it.
    bool refusedName (const juce::String& name) const;
};

// The preset text of a state tree: the framework's XML text with CR LF line ends, no BOM.
juce::String presetText (const juce::ValueTree& tree);
} // namespace veldra::channels
