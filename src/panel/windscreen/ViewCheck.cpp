#include "panel/windscreen/ViewCheck.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <map>

namespace veldra::corlen
{
namespace
{
// One connection for every check in the process (a host may show many editors), opened by the
// first question and closed with the last check. Message thread only, like the checks.
struct Connection
{
    Display* display = nullptr;
    Atom wmState = 0;
    int users = 0;
    bool failed = false;
    // The windows whose visibility the checks follow, and whether the server last reported each
    // fully covered: one event queue serves every check.
    std::map<unsigned long, bool> covered;
};

Connection& connection()
{
    static Connection c;
    return c;
}

Display* openConnection()
{
    auto& c = connection();
    ++c.users;
    if (c.display == nullptr && ! c.failed)
    {
        c.display = XOpenDisplay (nullptr);
        c.failed = c.display == nullptr;
        if (c.display != nullptr)
            c.wmState = XInternAtom (c.display, "WM_STATE", False);
    }
    return c.display;
}

void closeConnection()
{
    auto& c = connection();
    if (--c.users > 0)
        return;
    if (c.display != nullptr)
        XCloseDisplay (c.display);
    c = {};
}

// The window manager's WM_STATE property: a state word (and an icon window); iconic when
// minimised. A window no manager looks after has none and is not minimised.
bool iconic (const Connection& c, Window window)
{
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty (c.display, window, c.wmState, 0, 2, False, c.wmState, &type, &format, &items,
                                           &after, &data);
    const bool minimised = status == Success && type == c.wmState && format == 32 && items > 0 && data != nullptr
                           && *reinterpret_cast<const long*> (data) == IconicState;
    if (data != nullptr)
        XFree (data);
    return minimised;
}
} // namespace

ViewCheck::~ViewCheck()
{
    if (watched != 0)
        connection().covered.erase (watched);
    if (opened)
        closeConnection();
}

ViewCheck::Seen ViewCheck::seen (void* nativeWindow, double now)
{
    const auto window = (unsigned long) reinterpret_cast<std::uintptr_t> (nativeWindow);
    if (window == 0)
        return Seen::shown;
    if (window == lastWindow && now >= askedAt && now - askedAt < period)
        return last;
    lastWindow = window;
    askedAt = now;
    last = ask (window);
    return last;
}

ViewCheck::Seen ViewCheck::ask (unsigned long window)
{
    if (! opened)
    {
        opened = true;
        openConnection();
    }
    auto& c = connection();
    if (c.display == nullptr)
        return Seen::shown;
    if (window != watched)
    {
        // Each connection has its own event mask on a window: this one asks for visibility
        // changes only, and the framework's is left as it is. The server reports changes, so a
        // window counts as seen until it says otherwise.
        if (watched != 0)
            c.covered.erase (watched);
        XSelectInput (c.display, (Window) window, VisibilityChangeMask);
        watched = window;
        c.covered[window] = false;
    }
    // Only what has already arrived: XPending reads without waiting for the server.
    while (XPending (c.display) > 0)
    {
        XEvent event;
        XNextEvent (c.display, &event);
        if (event.type != VisibilityNotify)
            continue;
        if (auto entry = c.covered.find (event.xvisibility.window); entry != c.covered.end())
            entry->second = event.xvisibility.state == VisibilityFullyObscured;
    }
    XWindowAttributes attributes {};
    if (XGetWindowAttributes (c.display, (Window) window, &attributes) != 0 && attributes.map_state != IsViewable)
        return Seen::hidden;
    if (iconic (c, (Window) window))
        return Seen::hidden;
    return c.covered[window] ? Seen::covered : Seen::shown;
}
} // namespace veldra::corlen
