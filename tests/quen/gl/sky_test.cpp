/*
 * Draws the sky program alone into a 64 by 36 offscreen target and reads every pixel back. build
 * makes the program, sceneTarget then prepares the framebuffer the draw uses, and the uniforms
 * give a fixed downward camera. With uFar as the sole expected colour, one differing byte in any
 * pixel fails the test.
 */
#include "GlTestContext.h"

#include "BuiltWorld.h"
#include "quen/gl/QuenGlObjects.h"

using namespace veldra::quen;

// Every direction of a view looking steeply down lies below the horizon and beneath the far
// massifs, so the sky program paints exactly the far plain's colour there.
TEST (SkyProgram, LookingSteeplyDownWritesExactlyTheFarPlainColour)
{
    QUEN_REQUIRE_GL (gl);
    const auto& api = gl->gl();
    auto world = quen::test::builtCopy();
    QuenGlObjects o;
    ASSERT_TRUE (o.build (&api, *world, {})) << o.error;
    constexpr int w = 64, h = 36;
    ASSERT_TRUE (o.sceneTarget (w, h, false));

    auto& sky = o.programs[QuenGlObjects::sky];
    // Uniform calls act on the program in use, so this comes first.
    api.UseProgram (sky.name);
    // Forward, right and up are unit length and mutually perpendicular: 0.96 squared plus 0.28
    // squared is 1, and forward dot up is -0.2688 + 0.2688 = 0. Forward plus 0.4 times up still
    // has y = -0.848.
    api.Uniform3f (sky.uniform (api, "uCamFwd"), 0.0f, -0.96f, -0.28f);
    api.Uniform3f (sky.uniform (api, "uCamRight"), 1.0f, 0.0f, 0.0f);
    api.Uniform3f (sky.uniform (api, "uCamUp"), 0.0f, 0.28f, -0.96f);
    api.Uniform2f (sky.uniform (api, "uTanHalf"), 0.7f, 0.4f);
    api.Uniform1f (sky.uniform (api, "uShear"), 0.0f);
    api.Uniform1f (sky.uniform (api, "uPxAng"), 0.02f);
    api.Uniform3f (sky.uniform (api, "uFar"), 0.2f, 0.4f, 0.6f); // 51, 102, 153 in bytes, exactly
    api.Uniform1f (sky.uniform (api, "uDark"), 0.0f);

    api.BindFramebuffer (GL_FRAMEBUFFER, o.scene.framebuffer);
    api.Viewport (0, 0, w, h);
    // Depth testing or blending could drop or mix fragments, and the bytes read back would no
    // longer be the shader's own output.
    api.Disable (GL_DEPTH_TEST);
    api.Disable (GL_BLEND);
    api.BindVertexArray (o.zeroArray);
    api.DrawArrays (GL_TRIANGLES, 0, 3);
    std::vector<std::uint8_t> pixels (std::size_t (w) * h * 4, 0);
    api.PixelStorei (GL_PACK_ALIGNMENT, 1);
    api.ReadPixels (0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    api.BindVertexArray (0);
    api.BindFramebuffer (GL_FRAMEBUFFER, 0);
    api.UseProgram (0);

    int other = 0;
    for (std::size_t i = 0; i < pixels.size(); i += 4)
        other += (pixels[i] != 51 || pixels[i + 1] != 102 || pixels[i + 2] != 153 || pixels[i + 3] != 255) ? 1 : 0;
    EXPECT_EQ (other, 0) << "first pixel " << int (pixels[0]) << ", " << int (pixels[1]) << ", " << int (pixels[2]);
    EXPECT_EQ (api.GetError(), GLenum (GL_NO_ERROR));
    o.release();
}
