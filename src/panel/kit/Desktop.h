#pragma once
// The small desktop services of the editor: the clipboard, the web browser, the trash, the
// process's resident memory and the host window (full screen, kiosk, title, the standalone
// window's "Options" button). Message thread.
#include "panel/kit/Seam.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace veldra::face
{
class Clipboard : public Seam<Clipboard>
{
public:
    virtual ~Clipboard() = default;
    virtual void copy (const juce::String& text) = 0;
    virtual juce::String paste() = 0;
    static Clipboard& system();
};

class Browser : public Seam<Browser>
{
public:
    virtual ~Browser() = default;
    // Opens the link in the user's browser; false when that failed.
    virtual bool open (const juce::URL& link) = 0;
    static Browser& system();
};

class Trash : public Seam<Trash>
{
public:
    virtual ~Trash() = default;
    // Moves the file to the trash; false when it could not.
    virtual bool moveToTrash (const juce::File& file) = 0;
    static Trash& system();
};

class MemoryProbe : public Seam<MemoryProbe>
{
public:
    virtual ~MemoryProbe() = default;
    // Resident size of this process in bytes (Linux: /proc/self/statm); 0 when unknown.
    virtual long long residentBytes() = 0;
    static MemoryProbe& system();
};

class WindowControl : public Seam<WindowControl>
{
public:
    virtual ~WindowControl() = default;
    // All act on the top-level window holding `editor`.
    virtual bool isFullScreen (juce::Component& editor) = 0;
    virtual void setFullScreen (juce::Component& editor, bool fullScreen) = 0;
    virtual void setKiosk (juce::Component& editor, bool kiosk) = 0;
    virtual void setTitle (juce::Component& editor, const juce::String& title) = 0;
    // Shows or hides the standalone window's "Options" button, when there is one.
    virtual void showOptionsButton (juce::Component& editor, bool shown) = 0;
    // The most room the editor can have while its window stays on the screen it is on: that
    // screen's work area less what the window puts round the editor (frame, title bar, notice).
    // Empty while the editor is in no window.
    virtual juce::Point<int> roomOnScreen (juce::Component& editor) = 0;
    static WindowControl& system();
};
} // namespace veldra::face
