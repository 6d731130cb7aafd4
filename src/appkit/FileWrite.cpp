#include "appkit/FileWrite.h"

#include "appkit/files/OutputFile.h"

namespace kestrune::appkit
{
namespace
{
juce::String written (const juce::File& file, const void* data, size_t size, const WriteOptions& options)
{
    if (file == juce::File())
        return "no file named";
    const std::filesystem::path path (file.getFullPathName().toStdString());
    return juce::String::fromUTF8 (writeOutputFile (path, data, size, options).c_str());
}

WriteOptions optionsFor (ReaderWait wait)
{
    WriteOptions options;
    if (wait == ReaderWait::none)
        options.fifoWaitSeconds = 0.0;
    return options;
}
} // namespace

juce::String writeFile (const juce::File& file, const void* data, size_t size, ReaderWait wait)
{
    return written (file, data, size, optionsFor (wait));
}

juce::String writeNewFile (const juce::File& file, const juce::MemoryBlock& bytes)
{
    WriteOptions options;
    options.replaceExisting = false;
    return written (file, bytes.getData(), bytes.getSize(), options);
}

juce::String writeText (const juce::File& file, const juce::String& text, ReaderWait wait)
{
    return writeFile (file, text.toRawUTF8(), text.getNumBytesAsUTF8(), wait);
}
} // namespace kestrune::appkit
