#pragma once
// What the checks see and do at the X level: how many requests the framework's own connection has
// sent, and a window manager minimising a window (the virtual X server runs none), done on a
// connection of the probe's own.
namespace quen::test::x11
{
unsigned long frameworkRequests();
// The window manager's WM_STATE property on the window: iconic (minimised) or normal.
bool setMinimised (void* nativeWindow, bool minimised);
} // namespace quen::test::x11
