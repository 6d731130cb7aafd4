#pragma once
// The free helpers of the user impulse-response list: which files qualify and in what order, the
// display names of a file, a free file name in a folder, and copying a folder of impulses in.
// Message thread only.
#include <juce_core/juce_core.h>

namespace veldra::channels
{
// Existing WAV/AIFF files, not hidden by a leading ".", at most 8 MiB, sorted with irFileLess.
juce::Array<juce::File> sortIrFiles (const juce::Array<juce::File>& files, const juce::File& base);
// With a base: paths relative to it in natural order without regard to case, then (or without a
// base) file names the same way.
bool irFileLess (const juce::File& base, const juce::File& a, const juce::File& b);
bool containsFile (const juce::Array<juce::File>& files, const juce::File& file);
// folder / name, or folder / "stem k.ext" for the first k = 2, 3, … that does not exist.
juce::File uniqueChildFile (const juce::File& folder, const juce::String& name);
// Copies the WAV/AIFF files of source (sub-folders included) into destination; returns how many
// were copied. A destination inside the source copies nothing; a folder already on the walk (a
// link loop) and levels beyond 32 are skipped. A file that could not be copied is named in
// `failed` with why ("Big Cab.wav: cannot be written (No space left on device)").
int copyIrFiles (const juce::File& source, const juce::File& destination, juce::StringArray* failed = nullptr);
// The name without extension and without a leading number and its separators ("07 Big Cab.wav"
// gives "Big Cab"); a name of digits only stays as it is.
juce::String trimIrName (const juce::File& file);
// trimIrName with "-" and "_" as spaces, trimmed: "01-cookie-monster.wav" gives "cookie monster".
juce::String irTitle (const juce::File& file);
} // namespace veldra::channels
