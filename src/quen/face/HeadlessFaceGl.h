#pragma once
// The headless GL context as the editor's side sees it, free of GL headers: the framework's own
// GL declarations and the renderer's clash, so the face's code reaches the context only through
// these calls. Every call but make needs the context current on the calling thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace veldra::quen
{
class HeadlessGl;

namespace headless
{
// A new context, current on this thread, or null with the reason in why.
std::shared_ptr<HeadlessGl> make (std::string& why);
bool makeCurrent (HeadlessGl& gl);
std::string describe (const HeadlessGl& gl);
void* lookup (const char* name, void* user);

// A framebuffer of w × h RGBA pixels cleared to opaque black, standing in for the editor's
// window; freed when the last copy goes (context current).
struct Canvas
{
    unsigned framebuffer = 0;
    int width = 0, height = 0;
    std::shared_ptr<void> owner;
};
Canvas canvas (HeadlessGl& gl, int width, int height);
// The canvas's pixels as RGBA bytes, bottom row first.
std::vector<std::uint8_t> read (HeadlessGl& gl, const Canvas& c);
} // namespace headless
} // namespace veldra::quen
