#pragma once

// Prototypes only give the entry points' types to the table below; nothing links against libGL.
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/glcorearb.h>

#include <cstdint>
#include <string>

#include "quen/gl/GlFunctions.h"

namespace veldra::quen
{
// The renderer's one loader seam: a table of GL entry points filled from a lookup function (the
// platform's, e.g. eglGetProcAddress, or the plug-in framework's). Used on the GL thread only.
//
// For tests the table can count what goes through it: every call, glFinish, uniform lookups and
// the objects made minus those deleted.
struct GlApi
{
    using Lookup = void* (*) (const char* name, void* user);

    // Fills the table and returns the names of the required entry points that are missing, joined
    // by ", " (empty when all are present). Missing ones stay null.
    std::string load (Lookup lookup, void* user);
    std::string missing() const;

    // Reads the error queue until it is empty, at most 64 times (a lost context may report an
    // error on every read); returns the first error or GL_NO_ERROR.
    GLenum drainErrors() const;

    // Routes every call of this table through counting thunks (after load). The thunks forward to
    // one set of entry points per process, so count only tables of one context.
    void countCalls();

    struct Counts
    {
        std::int64_t calls = 0;
        std::int64_t finishes = 0;
        std::int64_t uniformLookups = 0;
        std::int64_t liveObjects = 0; // made minus deleted: textures, buffers, arrays, framebuffers,
                                      // renderbuffers, queries, shaders and programs
    };
    static Counts& counts(); // shared by every counted table; GL thread only

#define QUEN_GL_MEMBER(name, required) decltype (&::gl##name) name = nullptr;
    QUEN_GL_FUNCTIONS (QUEN_GL_MEMBER)
#undef QUEN_GL_MEMBER
};
} // namespace veldra::quen
