/*
 * Sends window requests to the X server over one connection shared by all the calls. Each call
 * takes the native handle as a window id, returns false if no display could be opened, and
 * otherwise ends in XSync, so the server has processed the requests before the caller goes on.
 * True means sent and processed, not that the window changed as asked.
 */
#include "WindowManager.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>

namespace quen::test::x11
{
namespace
{
Display* connection()
{
    // Opened on first use from the DISPLAY setting; a failed attempt is kept too and not retried.
    static Display* d = XOpenDisplay (nullptr);
    return d;
}
// The pointer's value is itself the window id, not an address to read.
Window windowOf (void* nativeWindow) { return (Window) reinterpret_cast<std::uintptr_t> (nativeWindow); }
} // namespace

bool setMinimised (void* nativeWindow, bool minimised)
{
    auto* d = connection();
    if (d == nullptr)
        return false;
    const Atom state = XInternAtom (d, "WM_STATE", False);
    // Xlib takes format 32 data as an array of long, even where long has 64 bits. The second
    // element is the icon window, here none.
    const long value[2] = { minimised ? IconicState : NormalState, 0 };
    XChangeProperty (d, windowOf (nativeWindow), state, state, 32, PropModeReplace,
                     reinterpret_cast<const unsigned char*> (value), 2);
    XSync (d, False);
    return true;
}

bool setMapped (void* nativeWindow, bool mapped)
{
    auto* d = connection();
    if (d == nullptr)
        return false;
    if (mapped)
        XMapWindow (d, windowOf (nativeWindow));
    else
        XUnmapWindow (d, windowOf (nativeWindow));
    XSync (d, False);
    return true;
}

bool setCovered (void* nativeWindow, bool covered)
{
    static Window cover = 0;
    auto* d = connection();
    if (d == nullptr)
        return false;
    // Dropping the old cover first means that a repeated call replaces it instead of leaving two.
    if (cover != 0)
    {
        XDestroyWindow (d, cover);
        cover = 0;
    }
    if (covered)
    {
        // A plain window placed over the whole of the other one (and a margin), above every window.
        XWindowAttributes a {};
        Window child = 0;
        int x = 0, y = 0;
        XGetWindowAttributes (d, windowOf (nativeWindow), &a);
        // The attributes give a position relative to the parent, so the origin is translated to
        // the root. A window of 836 x 470 at (100, 50) gets a cover of 852 x 486 at (92, 42).
        XTranslateCoordinates (d, windowOf (nativeWindow), DefaultRootWindow (d), 0, 0, &x, &y, &child);
        XSetWindowAttributes set {};
        set.override_redirect = True;
        set.background_pixel = BlackPixel (d, DefaultScreen (d));
        cover = XCreateWindow (d, DefaultRootWindow (d), x - 8, y - 8, (unsigned) a.width + 16, (unsigned) a.height + 16, 0,
                               CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &set);
        XMapRaised (d, cover);
    }
    XSync (d, False);
    return true;
}

bool focus (void* nativeWindow)
{
    auto* d = connection();
    if (d == nullptr)
        return false;
    // The window must be viewable, or the server answers with a BadMatch error.
    XSetInputFocus (d, windowOf (nativeWindow), RevertToParent, CurrentTime);
    XSync (d, False);
    return true;
}
} // namespace quen::test::x11
