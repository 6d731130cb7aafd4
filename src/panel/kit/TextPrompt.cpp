#include "panel/kit/TextPrompt.h"

namespace kestrune::appkit
{
std::unique_ptr<juce::AlertWindow> makeTextPrompt (const juce::String& title, const juce::String& message,
                                                   const juce::String& initialText)
{
    auto window = std::make_unique<juce::AlertWindow> (title, message, juce::MessageBoxIconType::NoIcon);
    window->addTextEditor ("v", initialText);
    if (auto* editor = window->getTextEditor ("v"))
    {
        editor->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff2b2f36u));
        editor->setColour (juce::TextEditor::textColourId, juce::Colours::white);
        editor->setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff808080u));
        editor->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xff9778ffu));
    }
    window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    return window;
}

void textPrompt (const juce::String& title, const juce::String& initialText, std::function<void (juce::String)> onOk)
{
    auto* window = makeTextPrompt (title, {}, initialText).release();
    window->enterModalState (true, juce::ModalCallbackFunction::create ([window, onOk = std::move (onOk)] (int result) {
                                 const auto text = window->getTextEditorContents ("v").trim();
                                 if (result == 1 && text.isNotEmpty() && onOk)
                                     onOk (text);
                             }),
                             true);
    window->toFront (true);
}
} // namespace kestrune::appkit
