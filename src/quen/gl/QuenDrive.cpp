// The scene driver: builds the world once, hands it the editor's knobs, turns jumps in the input
// level into hits, steps it by the frame's time or poses it for a still.
#include "quen/gl/QuenDrive.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>

namespace veldra::quen
{
QuenDrive::QuenDrive (SceneArt art) : QuenDrive (std::move (art), {}) {}

QuenDrive::QuenDrive (SceneArt art, underwater::UnderwaterWorld::Glass given) : glass (std::move (given))
{
    if (glass.cells.empty() && art.dashboard)
    {
        const SceneArt::Picture p = art.dashboard();
        if (p.width > 0 && p.height > 0 && p.rgba.size() == std::size_t (p.width) * std::size_t (p.height) * 4)
            glass = underwater::UnderwaterWorld::Glass::of (p.rgba.data(), p.width, p.height, 4);
    }
    gl.art = std::move (art);
}

std::unique_ptr<corlen::Drive> makeQuenDrive (SceneArt art) { return std::make_unique<QuenDrive> (std::move (art)); }

std::unique_ptr<corlen::Drive> makeQuenDrive (SceneArt art, underwater::UnderwaterWorld::Glass glass)
{
    return std::make_unique<QuenDrive> (std::move (art), std::move (glass));
}

bool isQuenDrive (const corlen::Drive& drive) { return dynamic_cast<const QuenDrive*> (&drive) != nullptr; }

void QuenDrive::loadGl (GlLookup lookup, void* user)
{
    if (lookup == nullptr)
        return;
    ownTable.load (lookup, user);
    useGl (&ownTable);
}

// A knob reaches the world only when its bit pattern changed, so an unchanged value costs nothing
// and the -1 start values make the first push happen.
void QuenDrive::pushKnobs()
{
    for (int k = 0; k < 3; ++k)
    {
        const double v = knob[std::size_t (k)].load();
        if (std::bit_cast<std::uint64_t> (v) != std::bit_cast<std::uint64_t> (pushed[std::size_t (k)]))
        {
            pushed[std::size_t (k)] = v;
            world.setKnob (QuenWorld::Knob (k), v);
        }
    }
}

void QuenDrive::ensureBuilt()
{
    if (world.built)
        return;
    const int gear = world.gear;
    const bool parked = world.parked;
    world.build();
    world.setGear (gear);
    world.parked = world.frameParked = parked;
    pushKnobs();
    world.settle();
    world.setPitchOffset (-0.052359877559829883);
    storeGlow();
}

// A non-finite level is ignored: one NaN would otherwise stick in peak and smoothed and stop
// every later hit until the feed is switched off.
void QuenDrive::hear (worlds::Ear::Heard heard)
{
    if (lit && std::isfinite (heard.level))
        peak = std::max (std::fabs (heard.level), peak);
}

void QuenDrive::setLit (bool on)
{
    if (! on && lit)
        world.quiet();
    lit = on;
    if (! on)
        peak = 0, smoothed = 0;
}

void QuenDrive::step (double dt)
{
    ensureBuilt();
    pushKnobs();
    if (dt > 0 && lit)
    {
        // -50 dB gives 0 and -12 dB gives 1.
        const float level = std::clamp ((20.0f * std::log10 (std::max (peak, 0.000001f)) + 50.0f) / 38.0f, 0.0f, 1.0f);
        const double m = double (level) - smoothed;
        if (m > 0.28 && clock - lastHit > 0.14)
        {
            lastHit = clock;
            world.hit (std::min (1.6 * m, 1.0));
        }
        smoothed += (1 - std::exp (-dt / 0.06)) * m;
    }
    peak = 0;
    clock += dt;
    // A step of no time still places a camera the world has not placed yet (a fresh build or a
    // jump), so a frame drawn before the first timed step looks from the road, not from under it.
    if (dt > 0)
        world.step (dt);
    else
        world.settleCamera();
    storeGlow();
}

void QuenDrive::pose (int gear, bool)
{
    const int g = gear < 2 ? 1 : 2;
    const int before = world.gear;
    world.setGear (g);
    if (! world.built)
        ensureBuilt();
    else if (g != before)
        world.settle();
    if (world.worldClock <= 0)
        world.settleCamera();
    storeGlow();
}

void QuenDrive::jumpTo (double x, double z)
{
    ensureBuilt();
    const auto [s, d] = QuenWorld::nearestOnLoop (x, z);
    (void) d;
    world.startAt (s, -1);
}

bool QuenDrive::buildGl()
{
    ensureBuilt();
    pushKnobs();
    return gl.build();
}

double QuenDrive::steadyMs()
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The scene target holds only the crop box; it is remade when the box's size changes. A float
// target that fails once is never tried again.
bool QuenDrive::sizeSceneTarget (int width, int height)
{
    auto& o = gl.objects;
    if (o.scene.framebuffer != 0 && o.scene.width == width && o.scene.height == height)
        return true;
    gl.api->drainErrors();
    bool made = gl.floatAllowed && o.sceneTarget (width, height, true);
    if (! made)
    {
        gl.floatAllowed = false;
        made = o.sceneTarget (width, height, false);
    }
    if (! made)
        o.scene.width = o.scene.height = 0;
    return made;
}

bool QuenDrive::sizeOutput (int w, int h)
{
    const GlApi& api = *gl.api;
    if (gl.outFramebuffer == 0)
    {
        api.GenFramebuffers (1, &gl.outFramebuffer);
        api.GenRenderbuffers (1, &gl.outColour);
    }
    else if (gl.outW == w && gl.outH == h)
        return true;
    api.BindRenderbuffer (GL_RENDERBUFFER, gl.outColour);
    api.RenderbufferStorage (GL_RENDERBUFFER, GL_RGBA8, w, h);
    api.BindRenderbuffer (GL_RENDERBUFFER, 0);
    api.BindFramebuffer (GL_FRAMEBUFFER, gl.outFramebuffer);
    api.FramebufferRenderbuffer (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, gl.outColour);
    if (api.CheckFramebufferStatus (GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    {
        gl.outW = gl.outH = 0;
        return false;
    }
    gl.outW = w, gl.outH = h;
    gl.lastMixValid = false; // the post repaints all
    return true;
}

void QuenDrive::draw (int w, int h, unsigned fbo, int x, int y, float scale)
{
    if (w <= 0 || h <= 0 || ! gl.built() || gl.api == nullptr)
        return;
    const GlApi& api = *gl.api;
    const int sW = renderSize (w, scale), sH = renderSize (h, scale);

    // The crop box round the glass, its lower corner on even pixels.
    const auto& g = gl.objects.glass;
    int x0 = 0, y0 = 0, x1 = sW, y1 = sH;
    if (gl.dashShown && gl.dashW != 0 && gl.dashH != 0 && g.present)
    {
        const auto even = [] (std::int32_t v) { return std::int32_t (std::uint32_t (v) & ~1u); };
        x0 = std::max (0, even (std::int32_t (std::floor (sW * g.left)) - 1));
        y0 = std::max (0, even (std::int32_t (std::floor (sH * (1 - g.bottom))) - 1));
        x1 = std::min (sW, int (std::ceil (sW * g.right)) + 1);
        y1 = std::min (sH, int (std::ceil (sH * (1 - g.top))) + 1);
    }
    gl.boxX = x0, gl.boxY = y0, gl.sceneW = sW, gl.sceneH = sH;
    if (! sizeSceneTarget (x1 - x0, y1 - y0))
    {
        gl.boxW = gl.boxH = gl.sceneW = gl.sceneH = 0;
        return;
    }
    gl.boxW = x1 - x0, gl.boxH = y1 - y0;
    if (! sizeOutput (w, h))
        return;

    // Particle thinning over 1.5 s of wall-clock time at the lowest render scale.
    const double now = nowMs();
    const double since = std::max (0.0, (now - std::max (0.0, gl.lastDrawMs)) * 0.001);
    gl.thinning = thinTowards (gl.thinning, scale, ! gl.timed, since);
    gl.timed = true;
    gl.lastDrawMs = now;

    gl.pending = world.frame();
    // Below 0.4 of the full size the full ground grids' triangles are smaller than the pixels:
    // half the cells a side draws the same land for a quarter of the vertices.
    gl.coarseGround = scale < 0.4f;

    // GPU time: timer queries read back only when ready (up to four in flight), else the whole
    // render of every 60th frame between two glFinish calls.
    const std::int32_t n = gl.frameCount++;
    bool began = false, cpuTimed = false;
    auto& q = gl.objects.queries;
    if (gl.objects.timersWork)
    {
        bool blocked = false;
        while (gl.pendingQueries > 0)
        {
            const GLuint oldest = q[std::size_t ((gl.nextQuery - gl.pendingQueries + 4) % 4)];
            GLint ready = 0;
            api.GetQueryObjectiv (oldest, GL_QUERY_RESULT_AVAILABLE, &ready);
            if (ready == 0)
            {
                blocked = gl.pendingQueries == 4;
                break;
            }
            GLuint64 ns = 0;
            api.GetQueryObjectui64v (oldest, GL_QUERY_RESULT, &ns);
            gl.gpuMs = smoothGpuMs (gl.gpuMs, float (double (ns) * 0.000001));
            --gl.pendingQueries;
        }
        if (! blocked)
        {
            api.BeginQuery (GL_TIME_ELAPSED, q[std::size_t (gl.nextQuery)]);
            gl.nextQuery = (gl.nextQuery + 1) % 4;
            ++gl.pendingQueries;
            began = true;
        }
    }
    else if (n % 60 == 0)
    {
        api.Finish();
        gl.cpuStart = nowMs();
        cpuTimed = true;
    }

    for (int r = 0; r < gl.repeats; ++r)
        gl.draw (sW, sH, w, h);

    if (began)
        api.EndQuery (GL_TIME_ELAPSED);
    if (cpuTimed)
    {
        api.Finish();
        gl.gpuMs = smoothGpuMs (gl.gpuMs, float (nowMs() - gl.cpuStart));
    }

    framed = true;
    showOutput (w, h, fbo, x, y);
}

// The last finished frame again, when it was drawn at this size: a face repainted between two
// paced frames shows the scene as it was instead of drawing it anew.
bool QuenDrive::redraw (int w, int h, unsigned fbo, int x, int y)
{
    if (! framed || gl.api == nullptr || gl.outFramebuffer == 0 || gl.outW != w || gl.outH != h || w <= 0 || h <= 0)
        return false;
    showOutput (w, h, fbo, x, y);
    return true;
}

void QuenDrive::showOutput (int w, int h, unsigned fbo, int x, int y)
{
    const GlApi& api = *gl.api;
    api.BindFramebuffer (GL_READ_FRAMEBUFFER, gl.outFramebuffer);
    api.BindFramebuffer (GL_DRAW_FRAMEBUFFER, GLuint (fbo));
    api.BlitFramebuffer (0, 0, w, h, x, y, x + w, y + h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    api.BindFramebuffer (GL_FRAMEBUFFER, GLuint (fbo));
}

// The finished frame as RGBA bytes, bottom row first (GL's order).
bool QuenDrive::readPixels (std::vector<std::uint8_t>& out, int& w, int& h)
{
    if (gl.outFramebuffer == 0 || gl.outW == 0 || gl.api == nullptr)
        return false;
    const GlApi& api = *gl.api;
    out.resize (std::size_t (gl.outW) * std::size_t (gl.outH) * 4);
    api.BindFramebuffer (GL_READ_FRAMEBUFFER, gl.outFramebuffer);
    api.PixelStorei (GL_PACK_ALIGNMENT, 1);
    api.ReadPixels (0, 0, gl.outW, gl.outH, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    w = gl.outW, h = gl.outH;
    return true;
}

} // namespace veldra::quen
