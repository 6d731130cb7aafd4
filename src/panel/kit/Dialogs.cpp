/*
 * Implements the asynchronous dialogs on top of JUCE's file chooser and alert window and the
 * appkit prompt helpers. Each call returns at once and moves its completion into the dialog's
 * callback, which tests it first, so an empty function is accepted. One function-local instance
 * serves the whole process and holds the current file chooser between calls.
 */
#include "panel/kit/Dialogs.h"
#include "panel/kit/TextPrompt.h"

namespace veldra::face
{
namespace
{
class SystemDialogs final : public Dialogs
{
public:
    void choose (const Chooser& c, std::function<void (juce::File)> done) override
    {
        // The chooser has to outlive launchAsync(), so it is kept in the member. Both file dialogs
        // share that member, and opening another one destroys the chooser before it.
        chooser = std::make_unique<juce::FileChooser> (c.title, c.start, c.patterns);
        int flags = c.save ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting
                           : juce::FileBrowserComponent::openMode;
        flags |= c.folders ? juce::FileBrowserComponent::canSelectDirectories : juce::FileBrowserComponent::canSelectFiles;
        chooser->launchAsync (flags, [done = std::move (done)] (const juce::FileChooser& fc)
        {
            if (done)
                done (fc.getResult());
        });
    }

    void chooseSeveral (const Chooser& c, std::function<void (juce::Array<juce::File>)> done) override
    {
        chooser = std::make_unique<juce::FileChooser> (c.title, c.start, c.patterns);
        // Only the title, start and patterns of the request count here; its folders and save
        // settings are not read.
        const int flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                          | juce::FileBrowserComponent::canSelectDirectories | juce::FileBrowserComponent::canSelectMultipleItems;
        chooser->launchAsync (flags, [done = std::move (done)] (const juce::FileChooser& fc)
        {
            if (done)
                done (fc.getResults());
        });
    }

    void message (const juce::String& title, const juce::String& text, std::function<void()> done) override
    {
        // The box has a single button, so the result number carries nothing and is dropped.
        juce::AlertWindow::showAsync (juce::MessageBoxOptions().withTitle (title).withMessage (text).withButton ("OK"),
                                      [done = std::move (done)] (int) { if (done) done(); });
    }

    void question (const juce::String& title, const juce::String& text, const juce::String& yes, const juce::String& no,
                   std::function<void (bool)> done) override
    {
        auto window = std::make_unique<juce::AlertWindow> (title, text, juce::MessageBoxIconType::QuestionIcon);
        window->addButton (yes, 1);
        window->addButton (no, 0, juce::KeyPress (juce::KeyPress::escapeKey), juce::KeyPress (juce::KeyPress::returnKey));
        // A focused button takes Return as a click: the answer that keeps everything has the keys.
        juce::Component* keep = nullptr;
        // AlertWindow stores each button's return value as its command ID, so ID 0 finds the `no`
        // button. The search has to follow both addButton() calls.
        for (auto* child : window->getChildren())
            if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getCommandID() == 0)
                keep = button;
        // The window's ownership passes to showAlert(), while `keep` stays a plain pointer to a
        // child of that window. Only result 1 reports true; any other result counts as `no`.
        kestrune::appkit::showAlert (std::move (window), keep, [done = std::move (done)] (int result) {
            if (done)
                done (result == 1);
        });
    }

    void prompt (const juce::String& title, const juce::String& label, const juce::String& initial,
                 std::function<void (juce::String, bool)> done) override
    {
        // The text is handed over on cancel too, so a caller must look at the flag before using
        // it.
        kestrune::appkit::showTextPrompt (kestrune::appkit::makeTextPrompt (title, label, initial),
                                          [done = std::move (done)] (int result, juce::String text) {
                                              if (done)
                                                  done (text, result == 1);
                                          });
    }

    void async (std::function<void()> call) override { juce::MessageManager::callAsync (std::move (call)); }

private:
    std::unique_ptr<juce::FileChooser> chooser;
};
} // namespace

Dialogs& Dialogs::system()
{
    // Built on the first call and kept until the process exits.
    static SystemDialogs dialogs;
    return dialogs;
}
} // namespace veldra::face
