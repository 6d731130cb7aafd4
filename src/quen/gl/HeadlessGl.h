#pragma once

#include "quen/gl/GlApi.h"

#include <memory>
#include <string>

namespace veldra::quen
{
// An OpenGL core-profile context with no window or display, for the tests and the command-line
// tool: EGL on Mesa's surfaceless platform, or on the default display with a 1×1 pbuffer when
// that is missing. Rendering goes into framebuffer objects of the caller's own. The context is
// current on the thread that made it until the object is destroyed.
class HeadlessGl
{
public:
    // A current context of version 3.3 or later, or null with the reason in why.
    static std::unique_ptr<HeadlessGl> make (std::string& why);
    ~HeadlessGl();

    HeadlessGl (const HeadlessGl&) = delete;
    HeadlessGl& operator= (const HeadlessGl&) = delete;

    const GlApi& gl() const { return api; }
    GlApi& gl() { return api; }
    static void* lookup (const char* name, void* user); // eglGetProcAddress as a GlApi::Lookup

    // "renderer (version)", e.g. "llvmpipe (LLVM 15.0.6, 256 bits) (4.5 (Core Profile) Mesa 22.3.6)".
    std::string describe() const;

    // Makes the context current again on this thread (after another was made current).
    bool makeCurrent();
    static void releaseCurrent();

private:
    HeadlessGl() = default;

    void* display = nullptr;
    void* context = nullptr;
    void* surface = nullptr;
    GlApi api;
};
} // namespace veldra::quen
