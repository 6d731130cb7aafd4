/*
 * Builds a small modal prompt and delivers its answer through callbacks, in layers: textPrompt
 * filters the answer, showTextPrompt adds the field's text to the result, and showAlert takes over
 * the window and runs it modally. The layers share the editor name "v" and the result 1 for OK.
 */
#include "panel/kit/TextPrompt.h"

namespace kestrune::appkit
{
std::unique_ptr<juce::AlertWindow> makeTextPrompt (const juce::String& title, const juce::String& message,
                                                   const juce::String& initialText)
{
    auto window = std::make_unique<juce::AlertWindow> (title, message, juce::MessageBoxIconType::NoIcon);
    window->addTextEditor ("v", initialText);
    window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    if (auto* editor = window->getTextEditor ("v"))
    {
        editor->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff2b2f36u));
        editor->setColour (juce::TextEditor::textColourId, juce::Colours::white);
        editor->setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff808080u));
        editor->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xff9778ffu));
    }
    return window;
}

void showAlert (std::unique_ptr<juce::AlertWindow> alert, juce::Component* takesKeys, std::function<void (int)> done)
{
    // The window hands the focus it gets (from the window manager, or when it is shown) to the
    // first of its children in focus order, which would be its first button otherwise.
    if (takesKeys != nullptr)
        for (auto* child : alert->getChildren())
            child->setExplicitFocusOrder (child == takesKeys ? 1 : 2);
    // Ownership passes to the modal state, whose last argument below makes it delete the window on
    // dismissal; a unique_ptr still holding it would delete it twice.
    auto* window = alert.release();
    window->enterModalState (true, juce::ModalCallbackFunction::create ([done = std::move (done)] (int result) {
                                 if (done)
                                     done (result);
                             }),
                             true);
    window->toFront (true);
    // A component can take the keyboard focus only while it is showing, so this comes after the
    // window is shown.
    if (takesKeys != nullptr && takesKeys->isShowing())
        takesKeys->grabKeyboardFocus();
}

void showTextPrompt (std::unique_ptr<juce::AlertWindow> prompt, std::function<void (int, juce::String)> done)
{
    // Both pointers are fetched before the move empties `prompt`. The callback may still read the
    // field, because modal callbacks run before the window is deleted.
    auto* window = prompt.get();
    auto* field = window->getTextEditor ("v");
    showAlert (std::move (prompt), field, [window, done = std::move (done)] (int result) {
        if (done)
            done (result, window->getTextEditorContents ("v"));
    });
}

void textPrompt (const juce::String& title, const juce::String& initialText, std::function<void (juce::String)> onOk)
{
    showTextPrompt (makeTextPrompt (title, {}, initialText), [onOk = std::move (onOk)] (int result, juce::String text) {
        // Trimmed before the test, so "  Lead " arrives as "Lead" and a text of spaces alone
        // counts as empty; Cancel and empty text end without a call.
        text = text.trim();
        if (result == 1 && text.isNotEmpty() && onOk)
            onOk (text);
    });
}
} // namespace kestrune::appkit
