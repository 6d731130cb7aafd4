/*
 * Opens an EGL display, makes a desktop OpenGL context on it without a window, and loads the GL
 * table from it. Until the HeadlessGl object exists, make itself undoes the steps already taken on
 * failure; from then on the destructor does. The context is current on the calling thread when
 * make returns, and describe relies on it still being so.
 */
#include "quen/gl/HeadlessGl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

namespace veldra::quen
{
namespace
{
EGLDisplay openDisplay (bool& surfaceless)
{
    // The function belongs to an EGL extension, so it is looked up at run time and may be null. A
    // null pointer, no display or a failed initialisation all lead on to the default display.
    const auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC> (eglGetProcAddress ("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay != nullptr)
    {
        EGLDisplay d = getPlatformDisplay (EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (d != EGL_NO_DISPLAY && eglInitialize (d, nullptr, nullptr))
        {
            surfaceless = true;
            return d;
        }
    }
    surfaceless = false;
    EGLDisplay d = eglGetDisplay (EGL_DEFAULT_DISPLAY);
    if (d != EGL_NO_DISPLAY && eglInitialize (d, nullptr, nullptr))
        return d;
    return EGL_NO_DISPLAY;
}
} // namespace

std::unique_ptr<HeadlessGl> HeadlessGl::make (std::string& why)
{
    bool surfaceless = false;
    EGLDisplay display = openDisplay (surfaceless);
    if (display == EGL_NO_DISPLAY)
    {
        why = "no EGL display (neither Mesa's surfaceless platform nor a default display)";
        return nullptr;
    }
    // EGL starts each thread on OpenGL ES, so desktop GL has to be bound before the context is
    // created.
    if (! eglBindAPI (EGL_OPENGL_API))
    {
        eglTerminate (display);
        why = "EGL offers no desktop OpenGL";
        return nullptr;
    }
    // Without the pbuffer bit some drivers return configs on which no context can be made.
    const EGLint configAttributes[] = { EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
                                        EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_NONE };
    EGLConfig config = nullptr;
    EGLint found = 0;
    // eglChooseConfig can succeed with no match, which is why the count is tested as well.
    if (! eglChooseConfig (display, configAttributes, &config, 1, &found) || found < 1)
    {
        eglTerminate (display);
        why = "EGL has no OpenGL pbuffer configuration";
        return nullptr;
    }
    const EGLint contextAttributes[] = { EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                         EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                         EGL_NONE };
    EGLContext context = eglCreateContext (display, config, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT)
    {
        eglTerminate (display);
        why = "EGL could not make an OpenGL 3.3 core context";
        return nullptr;
    }
    EGLSurface surface = EGL_NO_SURFACE;
    // On the surfaceless platform the surface stays EGL_NO_SURFACE and the context is made current
    // without one. Otherwise a 1×1 pbuffer gives it something to be current on.
    if (! surfaceless)
    {
        const EGLint pbufferAttributes[] = { EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE };
        surface = eglCreatePbufferSurface (display, config, pbufferAttributes);
    }
    if (! eglMakeCurrent (display, surface, surface, context))
    {
        if (surface != EGL_NO_SURFACE)
            eglDestroySurface (display, surface);
        eglDestroyContext (display, context);
        eglTerminate (display);
        why = "the OpenGL context could not be made current";
        return nullptr;
    }

    // The handles go into the object before loading, so the early return for missing entry points
    // needs no clean-up of its own: the unique_ptr runs the destructor.
    std::unique_ptr<HeadlessGl> gl (new HeadlessGl());
    gl->display = display;
    gl->context = context;
    gl->surface = surface;
    const auto missing = gl->api.load (&HeadlessGl::lookup, nullptr);
    if (! missing.empty())
    {
        why = "the OpenGL context lacks " + missing;
        return nullptr;
    }
    return gl;
}

HeadlessGl::~HeadlessGl()
{
    if (display == nullptr)
        return;
    // EGL puts off destroying a context or surface that is still current, so it is released first.
    // The display goes last because the destroy calls need it.
    eglMakeCurrent (display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (surface != nullptr)
        eglDestroySurface (display, surface);
    if (context != nullptr)
        eglDestroyContext (display, context);
    eglTerminate (display);
}

void* HeadlessGl::lookup (const char* name, void*)
{
    return reinterpret_cast<void*> (eglGetProcAddress (name));
}

std::string HeadlessGl::describe() const
{
    const auto text = [this] (GLenum what) {
        // GetString gives null when no context is current, and the text then shows "?".
        const auto* s = api.GetString != nullptr ? api.GetString (what) : nullptr;
        return s != nullptr ? std::string (reinterpret_cast<const char*> (s)) : std::string ("?");
    };
    return text (GL_RENDERER) + " (" + text (GL_VERSION) + ")";
}

bool HeadlessGl::makeCurrent()
{
    return eglMakeCurrent (display, surface, surface, context) == EGL_TRUE;
}

void HeadlessGl::releaseCurrent()
{
    // Asking EGL for the current display lets this work without an object, on whatever context
    // this thread has; with none current it does nothing.
    EGLDisplay d = eglGetCurrentDisplay();
    if (d != EGL_NO_DISPLAY)
        eglMakeCurrent (d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}
} // namespace veldra::quen
