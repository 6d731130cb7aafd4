/*
 * Passes the face's headless calls on to the renderer's own context class, and adds a framebuffer
 * to draw into and a way to read it back as bytes.
 */
#include "quen/face/HeadlessFaceGl.h"

#include "quen/gl/HeadlessGl.h"

namespace veldra::quen::headless
{
std::shared_ptr<HeadlessGl> make (std::string& why) { return HeadlessGl::make (why); }

bool makeCurrent (HeadlessGl& gl) { return gl.makeCurrent(); }

std::string describe (const HeadlessGl& gl) { return gl.describe(); }

void* lookup (const char* name, void* user) { return HeadlessGl::lookup (name, user); }

Canvas canvas (HeadlessGl& gl, int width, int height)
{
    auto target = std::make_shared<HeadlessGl::Target> (gl.gl(), width, height);
    const GlApi& api = gl.gl();
    api.BindFramebuffer (GL_FRAMEBUFFER, target->framebuffer);
    api.Viewport (0, 0, width, height);
    api.ClearColor (0, 0, 0, 1);
    api.Clear (GL_COLOR_BUFFER_BIT);
    Canvas c;
    c.framebuffer = target->framebuffer;
    c.width = width;
    c.height = height;
    // The id is already copied, so the move only hands over the lifetime: the framebuffer exists
    // as long as some copy of this owner does.
    c.owner = std::move (target);
    return c;
}

std::vector<std::uint8_t> read (HeadlessGl& gl, const Canvas& c)
{
    std::vector<std::uint8_t> pixels ((std::size_t) c.width * (std::size_t) c.height * 4);
    const GlApi& api = gl.gl();
    api.BindFramebuffer (GL_READ_FRAMEBUFFER, c.framebuffer);
    // Rows are packed without padding, which is what the width × height × 4 buffer has room for.
    api.PixelStorei (GL_PACK_ALIGNMENT, 1);
    api.ReadPixels (0, 0, c.width, c.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    api.BindFramebuffer (GL_FRAMEBUFFER, 0);
    return pixels;
}
} // namespace veldra::quen::headless
