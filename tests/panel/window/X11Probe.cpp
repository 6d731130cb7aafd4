// The framework's X declarations (its display connection among them) are opted into here only.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "X11Probe.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace quen::test::x11
{
unsigned long frameworkRequests()
{
    auto* d = juce::XWindowSystem::getInstance()->getDisplay();
    return d != nullptr ? XNextRequest (d) : 0;
}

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
