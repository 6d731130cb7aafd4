#include "panel/windscreen/MinimisedCheck.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>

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
} // namespace

MinimisedCheck::~MinimisedCheck()
{
    if (opened)
        closeConnection();
}

bool MinimisedCheck::isMinimised (void* nativeWindow, double now)
{
    const auto window = (unsigned long) reinterpret_cast<std::uintptr_t> (nativeWindow);
    if (window == 0)
        return false;
    if (window == lastWindow && now >= askedAt && now - askedAt < period)
        return last;
    lastWindow = window;
    askedAt = now;
    last = ask (window);
    return last;
}

bool MinimisedCheck::ask (unsigned long window)
{
    if (! opened)
    {
        opened = true;
        openConnection();
    }
    auto& c = connection();
    if (c.display == nullptr)
        return false;
    // The window manager's WM_STATE property: a state word (and an icon window); iconic when
    // minimised. A window no manager looks after has none and is not minimised.
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty (c.display, (Window) window, c.wmState, 0, 2, False, c.wmState, &type, &format,
                                           &items, &after, &data);
    const bool iconic = status == Success && type == c.wmState && format == 32 && items > 0 && data != nullptr
                        && *reinterpret_cast<const long*> (data) == IconicState;
    if (data != nullptr)
        XFree (data);
    return iconic;
}
} // namespace veldra::corlen
