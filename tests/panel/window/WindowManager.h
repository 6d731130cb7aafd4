#pragma once
// What a window manager does to a desktop window, for a virtual X server that runs none: marks it
// minimised (WM_STATE iconic) or normal again. On an X connection of its own. Used by the
// windscreen check and the idle editor benchmark.
namespace quen::test::x11
{
bool setMinimised (void* nativeWindow, bool minimised);
} // namespace quen::test::x11
