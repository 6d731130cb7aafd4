#pragma once
// The staged face art copied into the tests' art override folder once, before any art is loaded
// (the product's art is read once per process).
#include <juce_core/juce_core.h>

namespace quen::test
{
inline juce::File artDir() { return juce::File (juce::SystemStats::getEnvironmentVariable ("QUEN_ART_DIR", {})); }

inline void stageArt()
{
    static const bool done = [] {
        artDir().createDirectory();
        for (const auto& f : juce::File (QUEN_FACE_ART).findChildFiles (juce::File::findFiles, false, "*.webp"))
            f.copyFileTo (artDir().getChildFile (f.getFileName()));
        return true;
    }();
    (void) done;
}
} // namespace quen::test
