/*
 * Passes framework files, texts and settings to one output writer and hands its error text back as
 * a framework string, empty on success. Settings are first turned into XML under their own lock,
 * and are marked as saved only after the write has succeeded, so a failed save can be repeated.
 */
#include "appkit/FileWrite.h"

#include "appkit/files/OutputFile.h"

#include <juce_data_structures/juce_data_structures.h>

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
    // Only the no-wait case changes an option; otherwise the writer's default wait stands.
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
    // The byte count leaves out the terminating zero, so none lands in the file.
    return writeFile (file, text.toRawUTF8(), text.getNumBytesAsUTF8(), wait);
}

juce::String writeProperties (juce::PropertiesFile& file, juce::InterProcessLock* lock)
{
    // The file's own lock keeps another thread's change out between the copy and the mark.
    const juce::ScopedLock guard (file.getLock());
    if (! file.needsToBeSaved())
        return {};
    juce::XmlElement doc ("PROPERTIES");
    const auto& props = file.getAllProperties();
    for (int i = 0; i < props.size(); ++i)
    {
        auto* e = doc.createNewChildElement ("VALUE");
        e->setAttribute ("name", props.getAllKeys()[i]);
        // A value that reads as XML is stored as XML, as the framework stores it.
        if (auto child = juce::parseXML (props.getAllValues()[i]))
            e->addChildElement (child.release());
        else
            e->setAttribute ("val", props.getAllValues()[i]);
    }
    // Held through a pointer so that the lock can be optional yet last until the function returns,
    // past the write below. It is released before the properties' own lock, which was taken first.
    std::unique_ptr<juce::InterProcessLock::ScopedLockType> held;
    if (lock != nullptr)
    {
        held = std::make_unique<juce::InterProcessLock::ScopedLockType> (*lock);
        if (! held->isLocked())
            return "its lock could not be had";
    }
    // The framework's save makes the folder too: a first start has none yet.
    if (const auto made = file.getFile().getParentDirectory().createDirectory(); made.failed())
        return made.getErrorMessage();
    // Each failure path leaves the file marked as changed, so the next call builds the XML again
    // and retries.
    auto why = writeText (file.getFile(), doc.toString(), ReaderWait::none);
    if (why.isEmpty())
        file.setNeedsToBeSaved (false);
    return why;
}
} // namespace kestrune::appkit
