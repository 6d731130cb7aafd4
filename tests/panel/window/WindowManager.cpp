#include "WindowManager.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>

namespace quen::test::x11
{
bool setMinimised (void* nativeWindow, bool minimised)
{
    static Display* d = XOpenDisplay (nullptr);
    if (d == nullptr)
        return false;
    const Atom state = XInternAtom (d, "WM_STATE", False);
    const long value[2] = { minimised ? IconicState : NormalState, 0 };
    XChangeProperty (d, (Window) reinterpret_cast<std::uintptr_t> (nativeWindow), state, state, 32, PropModeReplace,
                     reinterpret_cast<const unsigned char*> (value), 2);
    XSync (d, False);
    return true;
}
} // namespace quen::test::x11
