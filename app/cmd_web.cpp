// quenmar web-export DIR: the product editor over a real processor runs one web export of its
// face into DIR (in a window when a display exists, so the posters can hold live frames of the
// view; else they hold the stills) and is kept alive until the run ends with "done.txt". Prints the files,
// the poster window's text and every file that could not be written; a run with such a file exits 2.
#include "Command.h"

#include "processor/AmpProcessor.h"
#include "quen/face/QuenEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>

namespace
{
using namespace quen::cli;

constexpr double waitSeconds = 300.0;

// The framework opens its X connection on first use and installs its X error handlers only for
// an application of its own; this tool runs as one so that a window manager's missing hints
// (a bare virtual display) are not fatal errors.
juce::JUCEApplicationBase* noApplication() { return nullptr; }

bool displayExists() { return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr; }


int webExport (Args& args)
{
    const auto dir = args.next ("DIR");
    args.finish();

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (dir));
    if (folder.existsAsFile() || ! folder.createDirectory())
        throw InputError ("'" + dir + "': the folder cannot be made");
    // The two files every export ends with: something else in their place (a folder of the
    // user's, which is never replaced) fails the export before it starts.
    for (const char* name : { "places.json", "done.txt" })
        if (const auto f = folder.getChildFile (name); f.exists() && ! f.existsAsFile())
            throw InputError ("'" + dir + "': " + name + " cannot be written (a folder stands in its place)");
    if (juce::JUCEApplicationBase::createInstance == nullptr)
        juce::JUCEApplicationBase::createInstance = noApplication;
    // This run is the one export: the editor must not start a second one of its own.
    ::unsetenv ("VELDRA_WEB_EXPORT");

    veldra::AmpProcessor processor (veldra::quen::productWithFace());
    processor.prepareToPlay (48000.0, 512);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    auto* face = dynamic_cast<veldra::quen::QuenEditor*> (editor.get());
    if (face == nullptr)
        throw InputError ("the product's face art is not found, so there is no face to export");
    editor->setSize (1672, 941);
    const bool windowed = displayExists();
    if (windowed)
    {
        editor->addToDesktop (0);
        editor->setVisible (true);
        // Live frames need the view's GL context; without one in a few seconds the stills stand in.
        veldra::face::runMessagesUntil ([face] { return face->glContext.isAttached(); }, 5.0);
    }
    veldra::face::runMessagesUntil ([] { return false; }, 0.25);

    bool finished = false;
    face->webExportFinished = [&finished] (bool) { finished = true; };
    const auto started = juce::Time::getMillisecondCounterHiRes();
    face->exportForWeb (folder);
    // The run says when it has ended, whether or not done.txt could be written.
    const bool arrived = veldra::face::runMessagesUntil ([&] { return finished; }, waitSeconds);
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    const auto errors = face->webErrors;
    const auto document = face->webFace;
    editor.reset();
    if (! arrived)
        throw InputError ("'" + dir + "': the export did not end within " + std::to_string ((int) waitSeconds) + " s");

    juce::StringArray files;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
        files.add (entry.getFile().getRelativePathFrom (folder).replaceCharacter ('\\', '/'));
    files.sort (false);
    for (const auto& f : files)
        std::printf ("%s\n", f.toRawUTF8());
    const auto window = document.getProperty ("posterWindow", {});
    std::printf ("posterWindow: %s\n", window.isString() ? window.toString().toRawUTF8() : "(no poster)");
    std::printf ("%s, %d files in %.1f s\n", windowed ? "in a window" : "without a display", files.size(), seconds);
    // The files that could not be written are part of the report, beside those that were; the
    // failure itself is the one line the tool prints on its error stream.
    for (const auto& e : errors)
        std::printf ("not written: %s\n", e.toRawUTF8());
    if (! errors.isEmpty())
        throw InputError ("'" + dir + "': " + std::to_string (errors.size()) + " file(s) could not be written, the first "
                          + errors[0].toStdString());
    return 0;
}

const Registration reg { "web-export", "web-export DIR", webExport };
} // namespace
