/*
 * Runs the shaders' ih, hcell and hs on the GPU for 65536 vertex numbers and demands the same bits
 * from QuenWorld's functions of the same names. The vertex shader derives its arguments from
 * gl_VertexID, transform feedback writes the three results into a buffer, and the test recomputes
 * each triple on the CPU from small argument functions. Those functions and the formulas in the
 * shader text are two copies of one definition, so a change to either must be made in both.
 */
#include "GlTestContext.h"

#include "quen/QuenWorld.h"
#include "shaders/ShaderSources.h"

#include <bit>
#include <cstring>
#include <vector>

using namespace veldra::quen;

namespace
{
// Arguments per vertex k, the same on both sides: a value spread over all 32 bits, a cell that
// crosses zero on both axes, and an index with a seed.
constexpr int count = 65536;

// The product wraps modulo 2^32, as uint arithmetic does in GLSL: k = 2 gives 5308871522 -
// 4294967296 = 1013904226 on both sides.
std::uint32_t spread (int k) { return std::uint32_t (k) * 2654435761u; }
// Changes sign between k = 32432 (-16) and k = 32433 (21); cellY does so between k = 5 (12) and k
// = 6 (-1).
int cellX (int k) { return k * 37 - 1200000; }
int cellY (int k) { return 77 - k * 13; }
std::uint32_t salt (int k) { return std::uint32_t (k % 1000); }
std::uint32_t index (int k) { return std::uint32_t (k) * 977u; }
std::uint32_t seed (int k) { return std::uint32_t (k % 97); }

// Appended after the library, whose functions it calls. GLSL 1.50 requires flat on an integer
// vertex output.
constexpr const char* probeMain = R"(
flat out uint oIh;
out float oCell;
out float oHs;
void main()
{
    int k = gl_VertexID;
    oIh = ih(uint(k) * 2654435761u);
    oCell = hcell(ivec2(k * 37 - 1200000, 77 - k * 13), uint(k % 1000));
    oHs = hs(uint(k) * 977u, uint(k % 97));
    gl_Position = vec4(0.0);
}
)";

// One vertex's record in the feedback buffer. The field order must follow the outputs array in
// runOnGpu, because interleaved capture writes the varyings in the order they are named.
struct Probe
{
    std::uint32_t ih;
    float cell;
    float hs;
};

// Runs the probe over every k with transform feedback; empty when it does not build.
std::vector<Probe> runOnGpu (const GlApi& gl, const std::string& library, std::string& error)
{
    // The version directive has to come before any other code, so it is put in front of the
    // library here.
    const std::string text = "#version 150\n" + library + probeMain;
    const GLuint shader = gl.CreateShader (GL_VERTEX_SHADER);
    const GLchar* chars = text.c_str();
    gl.ShaderSource (shader, 1, &chars, nullptr);
    gl.CompileShader (shader);
    GLint ok = 0;
    gl.GetShaderiv (shader, GL_COMPILE_STATUS, &ok);
    if (! ok)
    {
        char log[2048] = {};
        gl.GetShaderInfoLog (shader, sizeof (log), nullptr, log);
        error = log;
        gl.DeleteShader (shader);
        return {};
    }
    const GLuint program = gl.CreateProgram();
    gl.AttachShader (program, shader);
    // Only marks the shader for deletion: it lives while attached and goes with the program, so
    // later paths delete just the program.
    gl.DeleteShader (shader);
    const char* outputs[] = { "oIh", "oCell", "oHs" };
    // The list of captured outputs takes effect at the next link, so this must precede
    // LinkProgram.
    gl.TransformFeedbackVaryings (program, 3, outputs, GL_INTERLEAVED_ATTRIBS);
    gl.LinkProgram (program);
    gl.GetProgramiv (program, GL_LINK_STATUS, &ok);
    if (! ok)
    {
        error = "link failed";
        gl.DeleteProgram (program);
        return {};
    }

    // Even with rasterising off a draw needs a complete framebuffer, and a context without a
    // display has no default one.
    GLuint target = 0, colour = 0;
    gl.GenRenderbuffers (1, &colour);
    gl.BindRenderbuffer (GL_RENDERBUFFER, colour);
    gl.RenderbufferStorage (GL_RENDERBUFFER, GL_RGBA8, 1, 1);
    gl.GenFramebuffers (1, &target);
    gl.BindFramebuffer (GL_FRAMEBUFFER, target);
    gl.FramebufferRenderbuffer (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);

    GLuint array = 0, buffer = 0;
    gl.GenVertexArrays (1, &array);
    gl.BindVertexArray (array);
    gl.GenBuffers (1, &buffer);
    gl.BindBuffer (GL_TRANSFORM_FEEDBACK_BUFFER, buffer);
    gl.BufferData (GL_TRANSFORM_FEEDBACK_BUFFER, count * sizeof (Probe), nullptr, GL_STATIC_READ);
    gl.BindBufferBase (GL_TRANSFORM_FEEDBACK_BUFFER, 0, buffer);
    gl.UseProgram (program);
    gl.Enable (GL_RASTERIZER_DISCARD);
    // The feedback mode must match the draw's primitive type, and with points each vertex yields
    // one record, so record k belongs to vertex k.
    gl.BeginTransformFeedback (GL_POINTS);
    gl.DrawArrays (GL_POINTS, 0, count);
    gl.EndTransformFeedback();
    gl.Disable (GL_RASTERIZER_DISCARD);

    std::vector<Probe> out (count);
    gl.GetBufferSubData (GL_TRANSFORM_FEEDBACK_BUFFER, 0, count * sizeof (Probe), out.data());
    gl.UseProgram (0);
    gl.BindBufferBase (GL_TRANSFORM_FEEDBACK_BUFFER, 0, 0);
    gl.DeleteBuffers (1, &buffer);
    gl.BindVertexArray (0);
    gl.DeleteVertexArrays (1, &array);
    gl.DeleteProgram (program);
    gl.BindFramebuffer (GL_FRAMEBUFFER, 0);
    gl.DeleteFramebuffers (1, &target);
    gl.BindRenderbuffer (GL_RENDERBUFFER, 0);
    gl.DeleteRenderbuffers (1, &colour);
    return out;
}
} // namespace

TEST (ShaderHashes, MatchTheWorldsHashesBitForBit)
{
    QUEN_REQUIRE_GL (gl);
    static_assert (sizeof (Probe) == 12);
    // The shared library files alone, and as the scene's programs reach them, through their
    // terrain block.
    const std::vector<veldra::shaders::Written> none;
    const std::pair<const char*, const char*> libraries[] = {
        { "common/", "#include \"common/ih.glsl\"\n#include \"common/hcell.glsl\"\n#include \"common/hs.glsl\"\n" },
        { "quen/common.glsl", "#include \"quen/vtex.glsl\"\n#include \"quen/common.glsl\"\n" },
    };
    for (const auto& [label, includes] : libraries)
    {
        const auto library = veldra::shaders::assemble (includes, &veldra::shaders::file, none);
        ASSERT_FALSE (library.empty()) << label;
        std::string error;
        const auto gpu = runOnGpu (gl->gl(), library, error);
        ASSERT_EQ (gpu.size(), std::size_t (count)) << label << ": " << error;
        int wrong = 0;
        // Stops after five mismatches, so a hash that is wrong everywhere does not flood the log
        // with 65536 failures.
        for (int k = 0; k < count && wrong < 5; ++k)
        {
            const auto cpuCell = float (QuenWorld::hcell (double (cellX (k)), double (cellY (k)), double (salt (k))));
            const auto cpuHs = float (QuenWorld::hs (double (index (k)), double (seed (k))));
            // Comparing bit patterns tells 0.0 from -0.0 and lets equal NaN patterns match,
            // neither of which == on floats would do.
            const bool same = gpu[k].ih == QuenWorld::ih (spread (k))
                           && std::bit_cast<std::uint32_t> (gpu[k].cell) == std::bit_cast<std::uint32_t> (cpuCell)
                           && std::bit_cast<std::uint32_t> (gpu[k].hs) == std::bit_cast<std::uint32_t> (cpuHs);
            if (! same)
            {
                ++wrong;
                ADD_FAILURE() << label << " k " << k << ": ih " << gpu[k].ih << " vs " << QuenWorld::ih (spread (k))
                              << ", hcell " << gpu[k].cell << " vs " << cpuCell << ", hs " << gpu[k].hs << " vs " << cpuHs;
            }
        }
    }
    EXPECT_EQ (gl->gl().GetError(), GLenum (GL_NO_ERROR));
}
