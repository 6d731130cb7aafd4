/*
 * Checks the shared headless context and the table of GL entry points. One test asks the live
 * context for its version, profile and error state; the other loads a fresh table through a lookup
 * that refuses some names. The second needs no context, so it runs even where GL is absent.
 */
#include "GlTestContext.h"

#include <cstdio>

using namespace veldra::quen;

TEST (HeadlessGl, MakesACoreContextOfVersion33OrLater)
{
    QUEN_REQUIRE_GL (gl);
    // Printed for the CI log: which rasteriser the pictures of this run come from.
    std::printf ("GL renderer: %s\n", gl->describe().c_str());
    GLint major = 0, minor = 0, profile = 0;
    gl->gl().GetIntegerv (GL_MAJOR_VERSION, &major);
    gl->gl().GetIntegerv (GL_MINOR_VERSION, &minor);
    gl->gl().GetIntegerv (GL_CONTEXT_PROFILE_MASK, &profile);
    // Major and minor fold into one number: 3.3 gives 33 and passes, 3.2 gives 32 and fails.
    EXPECT_GE (major * 10 + minor, 33);
    EXPECT_NE (profile & GL_CONTEXT_CORE_PROFILE_BIT, 0);
    EXPECT_EQ (gl->gl().GetError(), GLenum (GL_NO_ERROR));
    EXPECT_EQ (gl->gl().missing(), "");
}

TEST (GlApi, NamesEveryMissingRequiredEntryPointAndLeavesItNull)
{
    // A context that offers everything except instancing, framebuffers and vertex arrays.
    GlApi api;
    const auto missing = api.load (
        [] (const char* name, void*) -> void* {
            const std::string n = name;
            // Both spellings are needed: glGenQueries contains "Queries" but not "Query", while
            // glBeginQuery is the other way round.
            if (n.find ("Instanced") != std::string::npos || n.find ("Framebuffer") != std::string::npos
                || n.find ("VertexArray") != std::string::npos || n.find ("Query") != std::string::npos
                || n.find ("Queries") != std::string::npos)
                return nullptr;
            return reinterpret_cast<void*> (&HeadlessGl::lookup); // any non-null address; never called
        },
        nullptr);
    EXPECT_EQ (missing, "glGenVertexArrays, glDeleteVertexArrays, glBindVertexArray, glDrawArraysInstanced, "
                        "glDrawElementsInstanced, glGenFramebuffers, glDeleteFramebuffers, glBindFramebuffer, "
                        "glFramebufferTexture2D, glFramebufferRenderbuffer, glCheckFramebufferStatus, "
                        "glBlitFramebuffer");
    EXPECT_EQ (api.DrawArraysInstanced, nullptr);
    EXPECT_EQ (api.GenQueries, nullptr); // optional: not named
}
