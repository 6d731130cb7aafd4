/*
 * Implements the desktop services behind their interfaces with JUCE and, for memory, Linux's
 * /proc. Each system() returns one shared object, built on its first call. The window control
 * keeps no state: each call looks up the editor's top-level component again, so it follows an
 * editor that has moved to another window.
 */
#include "panel/kit/Desktop.h"

#include <unistd.h>

namespace veldra::face
{
namespace
{
class SystemClipboard final : public Clipboard
{
public:
    void copy (const juce::String& text) override { juce::SystemClipboard::copyTextToClipboard (text); }
    juce::String paste() override { return juce::SystemClipboard::getTextFromClipboard(); }
};

class SystemBrowser final : public Browser
{
public:
    bool open (const juce::URL& link) override { return link.launchInDefaultBrowser(); }
};

class SystemTrash final : public Trash
{
public:
    bool moveToTrash (const juce::File& file) override { return file.moveToTrash(); }
};

class SystemMemoryProbe final : public MemoryProbe
{
public:
    long long residentBytes() override
    {
        // The second field of statm counts resident pages, so 25600 pages of 4096 bytes give
        // 104857600. An unreadable file yields too few fields and the answer 0.
        const auto fields = juce::StringArray::fromTokens (juce::File ("/proc/self/statm").loadFileAsString(), " ", {});
        if (fields.size() < 2)
            return 0;
        // sysconf returns −1 on failure; the floor of 1 keeps the product from turning negative.
        return fields[1].getLargeIntValue() * (long long) juce::jmax (1L, sysconf (_SC_PAGESIZE));
    }
};

class SystemWindowControl final : public WindowControl
{
public:
    bool isFullScreen (juce::Component& editor) override
    {
        auto* window = topWindow (editor);
        return window != nullptr && window->isFullScreen();
    }

    void setFullScreen (juce::Component& editor, bool fullScreen) override
    {
        if (auto* window = topWindow (editor))
            window->setFullScreen (fullScreen);
    }

    void setKiosk (juce::Component& editor, bool kiosk) override
    {
        // Passing nullptr is how JUCE leaves kiosk mode; the false asks for menus and bars to stay
        // hidden.
        if (auto* top = editor.getTopLevelComponent())
            juce::Desktop::getInstance().setKioskModeComponent (kiosk ? top : nullptr, false);
    }

    void setTitle (juce::Component& editor, const juce::String& title) override
    {
        if (auto* top = editor.getTopLevelComponent())
            top->setName (title);
    }

    void showOptionsButton (juce::Component& editor, bool shown) override
    {
        // Looks only at the window's direct children and matches the button by its exact text, so
        // a button with another label stays as it is.
        if (auto* top = editor.getTopLevelComponent())
            for (auto* child : top->getChildren())
                if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == "Options")
                    button->setVisible (shown);
    }

    juce::Point<int> roomOnScreen (juce::Component& editor) override
    {
        auto* top = editor.getTopLevelComponent();
        // An editor that is its own top level has no window around it to measure; the empty point
        // stands for no answer, not for a full screen.
        if (top == nullptr || top == &editor)
            return {};
        const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (top->getScreenBounds());
        if (display == nullptr)
            return {};
        // Whatever the window adds around the editor is taken off the display's user area. With
        // 1920 × 1040 usable, a window 30 taller than the editor and a frame 8 high in total, 1002
        // remains for the height.
        int aroundW = top->getWidth() - editor.getWidth(), aroundH = top->getHeight() - editor.getHeight();
        if (auto* peer = top->getPeer())
            if (const auto frame = peer->getFrameSizeIfPresent())
            {
                aroundW += frame->getLeftAndRight();
                aroundH += frame->getTopAndBottom();
            }
        return { display->userArea.getWidth() - aroundW, display->userArea.getHeight() - aroundH };
    }

private:
    static juce::ResizableWindow* topWindow (juce::Component& editor)
    {
        // Null when the top-level component is no ResizableWindow; full screen then reads as false
        // and setting it does nothing.
        return dynamic_cast<juce::ResizableWindow*> (editor.getTopLevelComponent());
    }
};
} // namespace

Clipboard& Clipboard::system() { static SystemClipboard s; return s; }
Browser& Browser::system() { static SystemBrowser s; return s; }
Trash& Trash::system() { static SystemTrash s; return s; }
MemoryProbe& MemoryProbe::system() { static SystemMemoryProbe s; return s; }
WindowControl& WindowControl::system() { static SystemWindowControl s; return s; }
} // namespace veldra::face
