#pragma once
// The family's small modal text prompt: a title, one text field and OK / Cancel.
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kestrune::appkit
{
// The prompt window, not yet shown: its text editor is named "v"; OK returns 1 (Return),
// Cancel 0 (Escape).
std::unique_ptr<juce::AlertWindow> makeTextPrompt (const juce::String& title, const juce::String& message,
                                                   const juce::String& initialText);
// Shows the prompt modally and asynchronously; on OK the trimmed text, when not empty, goes to
// onOk. The window deletes itself when dismissed.
void textPrompt (const juce::String& title, const juce::String& initialText, std::function<void (juce::String)> onOk);
} // namespace kestrune::appkit
