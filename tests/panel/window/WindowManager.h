#pragma once
// What a window manager does to a desktop window, for a virtual X server that runs none: marks it
// minimised (WM_STATE iconic) or normal again, and gives a window the keyboard focus as a manager
// gives it to a window it maps. On an X connection of its own. Used by the windscreen check, the
// product editor's window test and the idle editor benchmark.
namespace quen::test::x11
{
bool setMinimised (void* nativeWindow, bool minimised);
bool focus (void* nativeWindow);
} // namespace quen::test::x11
