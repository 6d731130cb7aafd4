#pragma once
// The family's small modal text prompt: a title, one text field and OK / Cancel.
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kestrune::appkit
{
// The prompt window, not yet shown: its text editor is named "v"; OK returns 1 (Return), Cancel
// 0 (Escape).
std::unique_ptr<juce::AlertWindow> makeTextPrompt (const juce::String& title, const juce::String& message,
                                                   const juce::String& initialText);
// Shows an alert window modally and asynchronously, in front, with the keyboard focus on
// `takesKeys` (one of its children, ordered first for the focus the window is given later);
// `done` gets the result of the button that closed it. The window deletes itself when dismissed.
void showAlert (std::unique_ptr<juce::AlertWindow> window, juce::Component* takesKeys, std::function<void (int result)> done);
// Shows a prompt from makeTextPrompt modally and asynchronously, in front, with the keyboard
// focus in its field; `done` gets the button's result and the field's text (untrimmed). The
// window deletes itself when dismissed.
void showTextPrompt (std::unique_ptr<juce::AlertWindow> prompt, std::function<void (int result, juce::String text)> done);
// The prompt shown; on OK the trimmed text, when not empty, goes to onOk.
void textPrompt (const juce::String& title, const juce::String& initialText, std::function<void (juce::String)> onOk);
} // namespace kestrune::appkit
