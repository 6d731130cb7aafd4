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
    static Display* d = XOpenDisplay (nullptr);
    return d;
}
Window windowOf (void* nativeWindow) { return (Window) reinterpret_cast<std::uintptr_t> (nativeWindow); }
} // namespace

bool setMinimised (void* nativeWindow, bool minimised)
{
    auto* d = connection();
    if (d == nullptr)
        return false;
    const Atom state = XInternAtom (d, "WM_STATE", False);
    const long value[2] = { minimised ? IconicState : NormalState, 0 };
    XChangeProperty (d, windowOf (nativeWindow), state, state, 32, PropModeReplace,
                     reinterpret_cast<const unsigned char*> (value), 2);
    XSync (d, False);
    return true;
}

bool focus (void* nativeWindow)
{
    auto* d = connection();
    if (d == nullptr)
        return false;
    XSetInputFocus (d, windowOf (nativeWindow), RevertToParent, CurrentTime);
    XSync (d, False);
    return true;
}
} // namespace quen::test::x11
