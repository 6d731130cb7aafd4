/*
 * Turns pairs of shader texts into linked GL programs and lists the pairs the scene uses.
 * buildProgram puts the version line before both texts, has compileShader compile and attach them,
 * fixes the attribute locations and links. A failure at any of these stages deletes the program
 * and returns 0 with the label, the stage and the driver's log in the error text.
 */
#include "quen/gl/GlPrograms.h"

#include <algorithm>
#include <utility>

namespace veldra::quen
{
namespace
{
constexpr GLsizei maxLog = 2048;

// Every program binds the same names to the same locations before it links; names a program
// does not declare are ignored by GL.
constexpr std::pair<const char*, GLuint> attributeLocations[] = {
    { "aPos", 0 }, { "aZero", 0 }, { "aGrid", 0 }, { "aNrm", 1 }, { "aUV", 2 }, { "aAcross", 2 },
    { "aCol", 3 }, { "aMat", 3 }, { "aKind", 4 }, { "aFlag", 4 }, { "aTex", 5 }, { "aI0", 6 },
    { "aI1", 7 }, { "aR0", 6 }, { "aR1", 7 }, { "aE0", 1 }, { "aE1", 2 }, { "aE2", 3 },
    { "aV0", 1 }, { "aV1", 2 }, { "aV2", 3 },
};

// GLSL wants #version ahead of any other code, so this goes before the source and any #define
// lines written into it.
constexpr std::string_view versionLine = "#version 150\n";

std::string logOf (const GlApi& gl, GLuint object, bool program)
{
    std::string log (maxLog, '\0');
    GLsizei length = 0;
    if (program)
        gl.GetProgramInfoLog (object, maxLog, &length, log.data());
    else
        gl.GetShaderInfoLog (object, maxLog, &length, log.data());
    // GL reports the length without the terminating null, so this cuts off the unused zeros. The
    // length starts at 0 and is clamped to the buffer, so a call that writes nothing gives an
    // empty log.
    log.resize (static_cast<std::size_t> (std::max<GLsizei> (0, std::min (length, maxLog))));
    return log;
}
} // namespace

const std::vector<ProgramSource>& programSources()
{
    // The three ground programs share both files and differ only in the text put in for "hole":
    // nothing, HOLE, or HOLE with FARCUT.
    static const std::vector<ProgramSource> table = {
        { "near ground", "quen/ground.vert", "quen/ground.frag", { { "hole", "" } } },
        { "ground", "quen/ground.vert", "quen/ground.frag", { { "hole", "#define HOLE 1\n" } } },
        { "far ground", "quen/ground.vert", "quen/ground.frag", { { "hole", "#define HOLE 1\n#define FARCUT 1\n" } } },
        { "ground's shadow", "quen/ground.vert", "quen/depthhole.frag", {} },
        { "rock", "quen/rock.vert", "quen/rock.frag", {} },
        { "rock's shadow", "quen/rock.vert", "quen/depth.frag", {} },
        { "hardware", "quen/struct.vert", "quen/struct.frag", {} },
        { "hardware's shadow", "quen/struct.vert", "quen/depth.frag", {} },
        { "mesh", "quen/mesh.vert", "quen/mesh.frag", {} },
        { "mesh's shadow", "quen/mesh.vert", "quen/depth.frag", {} },
        { "sky", "quen/sky.vert", "quen/sky.frag", {} },
        { "plume", "quen/plume.vert", "quen/plume.frag", {} },
        { "plume's body", "quen/pvol.vert", "quen/pvol.frag", {} },
        { "snow", "quen/snow.vert", "quen/snow.frag", {} },
        { "post", "quen/post.vert", "quen/post.frag", {} },
        { "half-size bodies", "quen/post.vert", "quen/half.frag", {} },
    };
    return table;
}

bool compileShader (const GlApi& gl, GLenum stage, const std::string& text, GLuint program, std::string& error)
{
    const GLuint shader = gl.CreateShader (stage);
    const GLchar* chars = text.data();
    const auto length = static_cast<GLint> (text.size());
    // The length is passed along, so GL does not look for a terminating null.
    gl.ShaderSource (shader, 1, &chars, &length);
    gl.CompileShader (shader);
    GLint ok = GL_FALSE;
    gl.GetShaderiv (shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE)
        gl.AttachShader (program, shader);
    else
        error = (stage == GL_VERTEX_SHADER ? "vertex: " : "fragment: ") + logOf (gl, shader, false);
    // An attached shader lives on with its program.
    gl.DeleteShader (shader);
    return ok == GL_TRUE;
}

GLuint buildProgram (const GlApi& gl, const ProgramSource& source, std::string& error, SourceOf sourceOf)
{
    const std::string vertex = std::string (versionLine) + sourceOf (source.vertex, {});
    // Only the fragment source receives the written texts; the vertex source gets an empty list.
    const std::string fragment = std::string (versionLine) + sourceOf (source.fragment, source.written);

    std::string stageError;
    GLuint program = gl.CreateProgram();
    // The || stops at the first failing stage, so stageError holds that stage's log. Deleting the
    // program also frees a vertex shader already attached to it.
    if (! compileShader (gl, GL_VERTEX_SHADER, vertex, program, stageError)
        || ! compileShader (gl, GL_FRAGMENT_SHADER, fragment, program, stageError))
    {
        gl.DeleteProgram (program);
        program = 0;
    }
    else
    {
        // Locations bound after linking would not take effect until the next link.
        for (const auto& [name, location] : attributeLocations)
            gl.BindAttribLocation (program, location, name);
        gl.LinkProgram (program);
        GLint ok = GL_FALSE;
        gl.GetProgramiv (program, GL_LINK_STATUS, &ok);
        if (ok != GL_TRUE)
        {
            stageError = "link: " + logOf (gl, program, true);
            gl.DeleteProgram (program);
            program = 0;
        }
    }
    // The caller's error is written only here and stays as it was on success. A failed vertex
    // stage of "rock" reads "the rock shader did not build — vertex: " and then the log.
    if (program == 0)
        error = std::string ("the ") + source.label + " shader did not build \u2014 " + stageError;
    return program;
}
} // namespace veldra::quen
