#pragma once
// What a window manager and other programs do to a desktop window, for a virtual X server that
// runs no manager: mark it minimised (WM_STATE iconic) or normal again, unmap it (as a manager
// does to the windows of another desktop) and map it again, cover all of it with another
// program's window or take that away, and give it the keyboard focus as a manager gives it to a
// window it maps. On an X connection of its own. Used by the windscreen check, the product
// editor's window test and the idle editor benchmark.
namespace quen::test::x11
{
bool setMinimised (void* nativeWindow, bool minimised);
bool setMapped (void* nativeWindow, bool mapped);
bool setCovered (void* nativeWindow, bool covered);
bool focus (void* nativeWindow);
} // namespace quen::test::x11
