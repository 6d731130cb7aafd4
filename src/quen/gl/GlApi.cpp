/*
 * Fills the table of GL entry points by name, reports the required ones that are null, and can put
 * a counting function in front of each loaded pointer. One macro list generates the ids, the
 * loading, the check and the wrapping, so they stay in step. The counting functions keep the real
 * pointers in statics and add to one shared set of counts. Load must come before countCalls,
 * because loading again overwrites the counting pointers.
 */
#include "quen/gl/GlApi.h"

#include <tuple>

namespace veldra::quen
{
namespace
{
// Two entry points with the same signature still get separate thunks, and so separate real
// pointers, because the id is part of the thunk's type.
enum class Id
{
#define QUEN_GL_ID(name, required) name,
    QUEN_GL_FUNCTIONS (QUEN_GL_ID)
#undef QUEN_GL_ID
};

// How a call changes the number of live objects: made or deleted n at a time, one at a time, or
// neither.
template <Id id>
constexpr int objectEffect()
{
    switch (id)
    {
        case Id::GenTextures: case Id::GenBuffers: case Id::GenVertexArrays: case Id::GenFramebuffers:
        case Id::GenRenderbuffers: case Id::GenQueries:
            return 2;
        case Id::DeleteTextures: case Id::DeleteBuffers: case Id::DeleteVertexArrays:
        case Id::DeleteFramebuffers: case Id::DeleteRenderbuffers: case Id::DeleteQueries:
            return -2;
        case Id::CreateShader: case Id::CreateProgram:
            return 1;
        case Id::DeleteShader: case Id::DeleteProgram:
            return -1;
        default:
            return 0;
    }
}

template <Id id, typename F>
struct Thunk;

template <Id id, typename R, typename... A>
struct Thunk<id, R (*) (A...)>
{
    static inline R (*real) (A...) = nullptr;

    static R call (A... a)
    {
        auto& c = GlApi::counts();
        ++c.calls;
        if constexpr (id == Id::Finish)
            ++c.finishes;
        if constexpr (id == Id::GetUniformLocation)
            ++c.uniformLookups;
        // The branches are constexpr because functions such as glFinish have no arguments to pick
        // out. Generating 3 names adds 3; deleting { 5, 0, 7 } subtracts 2.
        if constexpr (objectEffect<id>() == 2 || objectEffect<id>() == -2)
        {
            // (GLsizei n, GLuint* names): only non-zero names count when deleting.
            const auto args = std::tuple<A...> (a...);
            const auto n = std::get<0> (args);
            if constexpr (objectEffect<id>() == 2)
                c.liveObjects += n;
            else
                for (int i = 0; i < n; ++i)
                    c.liveObjects -= std::get<1> (args)[i] != 0 ? 1 : 0;
        }
        if constexpr (objectEffect<id>() == 1)
        {
            // Creation is counted after the real call, since a result of 0 means that no object
            // was made.
            const R made = real (a...);
            c.liveObjects += made != 0 ? 1 : 0;
            return made;
        }
        if constexpr (objectEffect<id>() == -1)
        {
            const auto args = std::tuple<A...> (a...);
            c.liveObjects -= std::get<0> (args) != 0 ? 1 : 0;
        }
        return real (a...);
    }
};
} // namespace

std::string GlApi::load (Lookup lookup, void* user)
{
#define QUEN_GL_LOAD(name, required) name = reinterpret_cast<decltype (name)> (lookup ("gl" #name, user));
    QUEN_GL_FUNCTIONS (QUEN_GL_LOAD)
#undef QUEN_GL_LOAD
    return missing();
}

std::string GlApi::missing() const
{
    std::string out;
#define QUEN_GL_MISSING(name, required) \
    if (required && name == nullptr) \
        out += (out.empty() ? "gl" : ", gl") + std::string (#name);
    QUEN_GL_FUNCTIONS (QUEN_GL_MISSING)
#undef QUEN_GL_MISSING
    return out;
}

void GlApi::countCalls()
{
// The second test skips entries that are already wrapped; without it a repeated call would store
// the thunk as its own target and recurse forever.
#define QUEN_GL_COUNT(name, required) \
    if (name != nullptr && name != &Thunk<Id::name, decltype (name)>::call) \
    { \
        Thunk<Id::name, decltype (name)>::real = name; \
        name = &Thunk<Id::name, decltype (name)>::call; \
    }
    QUEN_GL_FUNCTIONS (QUEN_GL_COUNT)
#undef QUEN_GL_COUNT
}

GLenum GlApi::drainErrors() const
{
    // Later errors are read and dropped, so that they are not blamed on the next piece of work
    // checked.
    GLenum first = GL_NO_ERROR;
    for (int i = 0; i < 64; ++i)
    {
        const GLenum e = GetError();
        if (e == GL_NO_ERROR)
            break;
        if (first == GL_NO_ERROR)
            first = e;
    }
    return first;
}

GlApi::Counts& GlApi::counts()
{
    static Counts c;
    return c;
}
} // namespace veldra::quen
