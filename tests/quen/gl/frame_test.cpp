#include "GlTestContext.h"

#include "quen/gl/QuenDrive.h"

#include <set>

using namespace veldra::quen;

namespace
{
struct Drawn
{
    std::vector<std::uint8_t> rgba;
    int w = 0, h = 0;
};

std::unique_ptr<QuenDrive> builtDrive (const GlApi& api, double seconds)
{
    auto d = std::make_unique<QuenDrive> (SceneArt {});
    d->useGl (&api);
    d->pose (1, false);
    for (double t = 0; t < seconds; t += 0.5)
        d->step (0.5);
    return d;
}
} // namespace

TEST (SceneFrame, DrawsAFrameThatCanBeReadBack)
{
    QUEN_REQUIRE_GL (gl);
    auto d = builtDrive (gl->gl(), 2);
    ASSERT_TRUE (d->buildGl()) << d->glError();
    HeadlessGl::Target window (gl->gl(), 320, 180);
    d->draw (320, 180, window.framebuffer, 0, 0, 1);
    Drawn a;
    ASSERT_TRUE (d->readPixels (a.rgba, a.w, a.h));
    EXPECT_EQ (a.w, 320);
    EXPECT_EQ (a.h, 180);
    EXPECT_EQ (gl->gl().drainErrors(), GLenum (GL_NO_ERROR));
    std::set<std::uint32_t> colours;
    for (std::size_t i = 0; i < a.rgba.size(); i += 4)
        colours.insert (std::uint32_t (a.rgba[i]) | std::uint32_t (a.rgba[i + 1]) << 8 | std::uint32_t (a.rgba[i + 2]) << 16);
    EXPECT_GT (colours.size(), 50u);
    d->releaseGl();
}
