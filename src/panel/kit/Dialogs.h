#pragma once
// File choosers, message and question boxes and the text prompt, all asynchronous: each calls
// its completion on the message thread when the user is done. Message thread.
#include "panel/kit/Seam.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace veldra::face
{
class Dialogs : public Seam<Dialogs>
{
public:
    virtual ~Dialogs() = default;

    struct Chooser
    {
        juce::String title;
        juce::File start;
        juce::String patterns;   // "*.wav;*.aif", empty for all files
        bool folders = false;    // choose a folder instead of a file
        bool save = false;       // a save dialog (asks before overwriting)
    };
    // Calls `done` with the chosen file, or a default File when cancelled.
    virtual void choose (const Chooser& chooser, std::function<void (juce::File)> done) = 0;
    // An open dialog that takes files and folders, several at once; `done` receives them all
    // (none when cancelled).
    virtual void chooseSeveral (const Chooser& chooser, std::function<void (juce::Array<juce::File>)> done) = 0;
    virtual void message (const juce::String& title, const juce::String& text, std::function<void()> done) = 0;
    // Calls `done` with true for the first button. Every question asks before something is
    // destroyed or replaced, so the first button answers no key: the second one has the focus
    // and takes Return and Escape, and the first is only ever clicked (or reached with Tab).
    virtual void question (const juce::String& title, const juce::String& text, const juce::String& yes,
                           const juce::String& no, std::function<void (bool)> done) = 0;
    // Calls `done` with the text and whether it was confirmed. The field has the keyboard focus
    // from the moment the prompt shows.
    virtual void prompt (const juce::String& title, const juce::String& label, const juce::String& initial,
                         std::function<void (juce::String, bool)> done) = 0;
    // Runs `call` later on the message thread.
    virtual void async (std::function<void()> call) = 0;

    static Dialogs& system();
};
} // namespace veldra::face
