/*
 * Runs the shader library's ground-height function through GL and compares it with the world's own
 * floorHeight() at the same 1000 points. gpuHeights() wraps the library in a small vertex shader,
 * draws one point per position and captures the heights in a buffer, without making a picture. The
 * test must build the world's GL objects and the scene target first, because the helper samples
 * those textures and binds that framebuffer. Both sides share one frame, whose origin turns world
 * positions into the relative ones the shader takes.
 */
#include "GlTestContext.h"

#include "BuiltWorld.h"
#include "quen/gl/QuenGlObjects.h"
#include "shaders/ShaderSources.h"

#include <cmath>
#include <cstdio>

using namespace veldra::quen;

namespace
{
// Appended after the library text, since GLSL needs floorH declared before it is called. The
// position is a constant because the draw discards its points before rasterising; only oH matters.
constexpr const char* probe = R"(
in vec2 aPr;
out float oH;
void main()
{
    oH = floorH(aPr);
    gl_Position = vec4(0.0);
}
)";

// The ground height the shader library gives at each rel position, by transform feedback.
std::vector<float> gpuHeights (const GlApi& gl, const QuenGlObjects& o, const QuenWorld::Frame& f,
                               const std::vector<float>& rel)
{
    const std::vector<veldra::shaders::Written> none;
    const std::string text = "#version 150\n"
                           + veldra::shaders::assemble ("#include \"quen/vtex.glsl\"\n#include \"quen/common.glsl\"\n",
                                                        &veldra::shaders::file, none)
                           + probe;
    const GLuint shader = gl.CreateShader (GL_VERTEX_SHADER);
    const GLchar* chars = text.c_str();
    gl.ShaderSource (shader, 1, &chars, nullptr);
    gl.CompileShader (shader);
    const GLuint program = gl.CreateProgram();
    gl.AttachShader (program, shader);
    // A shader that is still attached is only marked for deletion, so the program can link with
    // it, and deleting the program later frees both.
    gl.DeleteShader (shader);
    // The attribute location and the captured outputs take effect at link time, so both must be
    // set before LinkProgram.
    gl.BindAttribLocation (program, 0, "aPr");
    const char* outputs[] = { "oH" };
    gl.TransformFeedbackVaryings (program, 1, outputs, GL_INTERLEAVED_ATTRIBS);
    gl.LinkProgram (program);
    GLint ok = 0;
    gl.GetProgramiv (program, GL_LINK_STATUS, &ok);
    // An empty result stands for a failed link; the caller's size check then stops the test before
    // it indexes the heights.
    if (! ok)
        return {};
    gl.UseProgram (program);

    const auto at = [&] (const char* n) { return gl.GetUniformLocation (program, n); };
    const double ox = f.origin[0], oz = f.origin[1];
    gl.Uniform2f (at ("uCamCell"), float (ox), float (oz));
    gl.Uniform2f (at ("uOff0"), float (f.detailOff[0][0]), float (f.detailOff[0][1]));
    gl.Uniform2f (at ("uOff1"), float (f.detailOff[1][0]), float (f.detailOff[1][1]));
    gl.Uniform2f (at ("uOff2"), float (f.detailOff[2][0]), float (f.detailOff[2][1]));
    // The subtraction runs in double and only the small difference is narrowed. Near 23000 a float
    // moves in steps of about 0.002, which would eat into the one-centimetre limit of the test.
    gl.Uniform2f (at ("uRoadOrg"), float (22920 - ox), float (23080 - oz));
    gl.Uniform2f (at ("uFeatOrg"), float (22120 - ox), float (22280 - oz));
    // Each call uploads twelve vec4 starting at the first element, whatever the count is, so the
    // frame's arrays must hold twelve entries back to back.
    gl.Uniform4fv (at ("uCaldA"), 12, f.calderaA[0].data());
    gl.Uniform4fv (at ("uCaldB"), 12, f.calderaB[0].data());
    gl.Uniform4fv (at ("uCaldC"), 12, f.calderaC[0].data());
    gl.Uniform1i (at ("uCaldN"), f.calderaCount);
    // These sampler units must match the unit and texture pairs bound in the loop below.
    gl.Uniform1i (at ("uBase"), 0);
    gl.Uniform1i (at ("uRoad"), 7);
    gl.Uniform1i (at ("uFeat"), 5);
    for (const auto& [unit, texture] : { std::pair { 0, o.base }, std::pair { 7, o.road }, std::pair { 5, o.feature } })
    {
        gl.ActiveTexture (GLenum (GL_TEXTURE0 + unit));
        gl.BindTexture (GL_TEXTURE_2D, texture);
    }
    gl.ActiveTexture (GL_TEXTURE0);

    // Two floats go in per point and one comes out: 2000 floats make 1000 points, and the output
    // buffer takes 4000 bytes.
    const auto count = GLsizei (rel.size() / 2);
    GLuint array = 0, input = 0, output = 0;
    gl.GenVertexArrays (1, &array);
    gl.BindVertexArray (array);
    gl.GenBuffers (1, &input);
    gl.BindBuffer (GL_ARRAY_BUFFER, input);
    gl.BufferData (GL_ARRAY_BUFFER, GLsizeiptr (rel.size() * 4), rel.data(), GL_STATIC_DRAW);
    gl.EnableVertexAttribArray (0);
    gl.VertexAttribPointer (0, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
    gl.GenBuffers (1, &output);
    gl.BindBuffer (GL_TRANSFORM_FEEDBACK_BUFFER, output);
    gl.BufferData (GL_TRANSFORM_FEEDBACK_BUFFER, count * 4, nullptr, GL_STATIC_READ);
    gl.BindBufferBase (GL_TRANSFORM_FEEDBACK_BUFFER, 0, output);
    // The scene target serves as the framebuffer a draw needs.
    gl.BindFramebuffer (GL_FRAMEBUFFER, o.scene.framebuffer);
    gl.Enable (GL_RASTERIZER_DISCARD);
    // The feedback mode must match the mode of the draw, here points for both, or GL rejects the
    // draw. One vertex then gives one captured float, in input order.
    gl.BeginTransformFeedback (GL_POINTS);
    gl.DrawArrays (GL_POINTS, 0, count);
    gl.EndTransformFeedback();
    gl.Disable (GL_RASTERIZER_DISCARD);
    std::vector<float> heights (std::size_t (count), 0.0f);
    // Reading the buffer waits for the draw to finish, so no separate glFinish is needed.
    gl.GetBufferSubData (GL_TRANSFORM_FEEDBACK_BUFFER, 0, count * 4, heights.data());

    gl.BindFramebuffer (GL_FRAMEBUFFER, 0);
    // Binding 0 this way clears both the indexed and the general feedback binding.
    gl.BindBufferBase (GL_TRANSFORM_FEEDBACK_BUFFER, 0, 0);
    gl.BindBuffer (GL_ARRAY_BUFFER, 0);
    gl.DeleteBuffers (1, &input);
    gl.DeleteBuffers (1, &output);
    gl.BindVertexArray (0);
    gl.DeleteVertexArrays (1, &array);
    gl.UseProgram (0);
    gl.DeleteProgram (program);
    return heights;
}
} // namespace

TEST (ShaderTerrain, FloorHeightAgreesWithTheWorldsHeights)
{
    QUEN_REQUIRE_GL (gl);
    auto world = quen::test::builtCopy();
    QuenGlObjects o;
    ASSERT_TRUE (o.build (&gl->gl(), *world, {})) << o.error;
    // Four by four pixels are enough, as the target only has to be a complete framebuffer while
    // rasterising is off.
    ASSERT_TRUE (o.sceneTarget (4, 4, false));
    const auto frame = world->frame();
    const double ox = frame.origin[0], oz = frame.origin[1];

    // 1000 points: half spread over 2.4 km around the eye (road, plains, terraces, flows), half
    // within the calderas' outer radii (floors, walls, rims).
    std::vector<double> x, z;
    for (int k = 0; k < 1000; ++k)
    {
        const double u = QuenWorld::hs (k, 501), v = QuenWorld::hs (k, 502);
        // With no calderas all the points take this branch, which also keeps the remainder by
        // calderaCount below from dividing by zero.
        if (k < 500 || frame.calderaCount == 0)
        {
            x.push_back (ox + (u - 0.5) * 2400);
            z.push_back (oz + (v - 0.5) * 2400);
        }
        else
        {
            const auto& A = frame.calderaA[std::size_t (k % frame.calderaCount)];
            const auto& B = frame.calderaB[std::size_t (k % frame.calderaCount)];
            // The square root spreads points evenly by area: u = 0.25 gives half the radius, and
            // that inner disc holds a quarter of the area. Without it they would crowd around the
            // centre.
            const double r = std::sqrt (u) * B[2], a = v * 6.283185307179586;
            x.push_back (ox + A[0] + r * std::cos (a));
            z.push_back (oz + A[1] + r * std::sin (a));
        }
    }
    std::vector<float> rel;
    for (std::size_t i = 0; i < x.size(); ++i)
        rel.push_back (float (x[i] - ox)), rel.push_back (float (z[i] - oz));
    const auto gpu = gpuHeights (gl->gl(), o, frame, rel);
    ASSERT_EQ (gpu.size(), x.size());

    // Where the ground is steep (terrace edges, caldera walls) filtering differences move the
    // height more; elsewhere it must agree within a centimetre.
    double worstFlat = 0, worstSteep = 0;
    int flat = 0;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const double h = world->floorHeight (x[i], z[i]);
        // Height differences across one metre, half a metre to each side, so they read as slopes.
        // Slopes of 0.15 and 0.1 add up to 0.25 and make the point steep.
        const double gx = world->floorHeight (x[i] + 0.5, z[i]) - world->floorHeight (x[i] - 0.5, z[i]);
        const double gz = world->floorHeight (x[i], z[i] + 0.5) - world->floorHeight (x[i], z[i] - 0.5);
        // Terrace edges, caldera walls and flow margins: where the ground bends within a metre.
        const bool steep = std::abs (gx) + std::abs (gz) > 0.2 || world->calderaField (x[i], z[i]).weight > 0
                        || world->featTap (x[i], z[i]).distance < 1;
        // The error goes into the running maximum of its own group: the conditional on the left of
        // the next assignment picks which variable is written.
        const double error = std::abs (double (gpu[i]) - h);
        (steep ? worstSteep : worstFlat) = std::max (steep ? worstSteep : worstFlat, error);
        flat += steep ? 0 : 1;
        EXPECT_LE (error, steep ? 0.05 : 0.01) << (steep ? "steep" : "flat") << " point (" << x[i] << ", " << z[i]
                                                << "): world " << h << ", shader " << gpu[i];
    }
    std::printf ("floorH against floorHeight: largest %.4f m on %d flat points, %.4f m on %zu steep ones\n", worstFlat,
                 flat, worstSteep, x.size() - std::size_t (flat));
    // Keeps the strict limit meaningful: if nearly every point were classed as steep, the looser
    // 0.05 would apply and the test would prove little.
    EXPECT_GT (flat, 300) << "enough road and plain among the points";
    o.release();
}
