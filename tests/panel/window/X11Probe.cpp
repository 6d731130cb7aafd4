// The framework's X declarations (its display connection among them) are opted into here only.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "X11Probe.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace quen::test::x11
{
unsigned long frameworkRequests()
{
    auto* d = juce::XWindowSystem::getInstance()->getDisplay();
    return d != nullptr ? XNextRequest (d) : 0;
}
} // namespace quen::test::x11
