#include "panel/windscreen/Windscreen.h"

#include "panel/windscreen/GpuLog.h"
#include "panel/windscreen/RasteriserCpu.h"

#include <chrono>

namespace veldra::corlen
{
namespace
{
double counterSeconds() { return juce::Time::getMillisecondCounterHiRes() / 1000.0; }
double systemSeconds() { return (double) std::chrono::duration_cast<std::chrono::seconds> (std::chrono::system_clock::now().time_since_epoch()).count(); }

// The framework's loader for the context current on the calling thread, as a scene's GL lookup.
void* frameworkLookup (const char* name, void*) { return juce::OpenGLHelpers::getExtensionFunction (name); }

std::string glString (GLenum which)
{
    const auto* text = reinterpret_cast<const char*> (juce::gl::glGetString (which));
    return text != nullptr && *text != 0 ? text : "?";
}

// The state the component painting of the context in use expects after a scene's frame.
void restoreGlState (unsigned framebuffer)
{
    using namespace juce::gl;
    glBindFramebuffer (GL_FRAMEBUFFER, framebuffer);
    glDisable (GL_DEPTH_TEST);
    glDisable (GL_CULL_FACE);
    glDisable (GL_SCISSOR_TEST);
    glDisable (GL_BLEND);
    if (glBindVertexArray != nullptr)
        glBindVertexArray (0);
    if (glUseProgram != nullptr)
        glUseProgram (0);
}
} // namespace

Windscreen::Windscreen (std::unique_ptr<Drive> scene)
    : drive (std::move (scene)),
      frames (*drive, link, [this] { return clock(); }),
      pacing (link, drive->lightSteps()),
      clock (counterSeconds),
      daySeconds (systemSeconds)
{
    frames.glLookup = frameworkLookup;
    // What the view's frames cost: the render thread's CPU in them and the software rasteriser's
    // threads (none on a GPU), judged against the pacing's CPU budget.
    pacing.viewCpu = [this] { return (double) link.frameCpuUs.load() * 1e-6 + rasteriserCpuSeconds(); };
    pulse = std::make_unique<juce::VBlankAttachment> (this, [this] { pulseStep(); });
    setOpaque (true);
    setWantsKeyboardFocus (true);
    context.setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
    context.setRenderer (this);
    context.setComponentPaintingEnabled (false);
    context.setContinuousRepainting (false);
    pacing.lastTick = pacing.lastSecond = clock();
}

Windscreen::~Windscreen()
{
    if (link.attached.load())
        detach();
    pulse.reset();
    context.detach();
}

void Windscreen::useSharedContext (juce::OpenGLContext& shared)
{
    if (link.attached.load())
    {
        if (sharedContext == nullptr)
            context.detach();
        link.attached = false;
        link.live = false;
    }
    jassert (! shared.isAttached()); // the render thread reads sharedContext without a lock
    sharedContext = &shared;
    setOpaque (false);
}

void Windscreen::setMode (int m)
{
    mode = chosenMode = m;
    pacing.restart (clock());
    applyMode();
}

void Windscreen::applyMode()
{
    link.stillReady = false;
    link.stillRequested = false;
    if (mode == 2)
    {
        makeStill();
        return;
    }
    if (mode == 1)
    {
        if (link.attached.load())
            detach();
        landscapeFrame (false);
        repaint();
        return;
    }
    if (link.glFailed.load())
    {
        mode = 1;
        applyMode();
        return;
    }
    if (! link.attached.load())
        attachOwn();
    repaint();
    link.frameWanted = true;
    contextInUse().triggerRepaint();
}

void Windscreen::detach()
{
    if (sharedContext == nullptr)
        context.detach();
    link.attached = false;
    link.live = false;
    tellSharedGl();
}

void Windscreen::attachOwn()
{
    link.live = false;
    if (sharedContext == nullptr)
        context.attachTo (*this);
    link.attached = true;
    tellSharedGl();
}

void Windscreen::tellSharedGl()
{
    // The shared context is wanted while the scene is drawn through it on screen (the world, a
    // still being posed) or a fresh scene's first frame is on its way; the 1993 view, a taken
    // still and a hidden window need none, so its owner can paint the face without GL and
    // repaint only what changed.
    const bool wanted = (link.attached.load() && lastOnScreen) || firstFramesPending > 0;
    if (sharedContext == nullptr || wanted == sharedGlWanted)
        return;
    sharedGlWanted = wanted;
    if (onSharedGl)
        onSharedGl (wanted);
}

void Windscreen::pulseStep()
{
    const double now = clock();
    const bool v = mode == 0 && link.attached.load() && ! link.glFailed.load() && link.live.load();
    if (v != shownLive)
    {
        shownLive = v;
        if (auto* parent = getParentComponent())
            parent->repaint();
    }
    if (pacing.countSecond (now, mode, fpsCap) == FramePacing::Second::fallToSoftware)
    {
        mode = 1;
        applyMode();
    }
    if (mode == 2)
    {
        if (link.stillReady.exchange (false))
        {
            takeStill();
            detach();
            repaint();
        }
        return;
    }
    // A window that cannot be seen gets no paced frame, no GL frame and no repaint (the display
    // refresh keeps pulsing there). A hidden, unmapped or minimised one also lets the shared
    // context rest (the framework goes on compositing its face through it otherwise); a covered
    // one keeps it, so that it shows at once when uncovered. The counting second goes on with no
    // frames, which neither slows nor calms the pacing.
    const auto seen = onScreen (now);
    if (const bool shown = seen != ViewCheck::Seen::hidden; shown != lastOnScreen)
    {
        lastOnScreen = shown;
        tellSharedGl();
    }
    if (seen != ViewCheck::Seen::shown)
        return;
    if (! pacing.frameDue (now, fpsCap))
        return;
    if (mode == 1)
    {
        landscapeFrame (true);
        repaint (glassArea());
    }
    else if (link.attached.load())
    {
        link.frameWanted = true;
        contextInUse().triggerRepaint();
    }
}

ViewCheck::Seen Windscreen::onScreen (double now)
{
    // Without a window (an offscreen face) the caller's pulses decide; on one, only while it shows.
    // The framework's isShowing would ask the X server about minimising on its own connection at
    // every display refresh, which holds input events back.
    auto* peer = getPeer();
    if (peer == nullptr)
        return ViewCheck::Seen::shown;
    for (const juce::Component* c = this; c != nullptr; c = c->getParentComponent())
        if (! c->isVisible())
            return ViewCheck::Seen::hidden;
    return view.seen (peer->getNativeHandle(), now);
}

juce::Rectangle<int> Windscreen::glassArea()
{
    // The dashboard over the view hides it except through the clear glass: a new landscape frame
    // needs only that part of the face repainted. Found once per size on a grid of about 8 pixels,
    // one cell wider all round so that the glass's soft edge is inside it.
    const auto size = getLocalBounds();
    if (size == glassFor)
        return glass;
    glassFor = size;
    glass = {};
    const int w = size.getWidth(), h = size.getHeight();
    const int columns = juce::jlimit (1, 512, w / 8), rows = juce::jlimit (1, 512, h / 8);
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i)
            if (drive->glassAt (((float) i + 0.5f) / (float) columns, ((float) j + 0.5f) / (float) rows))
            {
                const juce::Rectangle<int> cell (i * w / columns, j * h / rows, (i + 1) * w / columns - i * w / columns,
                                                 (j + 1) * h / rows - j * h / rows);
                glass = glass.isEmpty() ? cell : glass.getUnion (cell);
            }
    glass = glass.isEmpty() ? size : glass.expanded (w / columns + 1, h / rows + 1).getIntersection (size);
    return glass;
}

void Windscreen::landscapeFrame (bool advance)
{
    const double t0 = clock();
    SoftwareView::Inputs in;
    in.width = getWidth();
    in.height = getHeight();
    in.renderScale = link.renderScale.load();
    in.gear = link.gear.load();
    in.parked = link.parked.load();
    in.steer = link.steer();
    in.look = drive->landscapeLook();
    software.frame (in, t0, daySeconds(), advance);

    const auto& land = software.landscape;
    if (landscapeImage.getWidth() != land.width || landscapeImage.getHeight() != land.rows)
        landscapeImage = juce::Image (juce::Image::ARGB, land.width, land.rows, false);
    {
        // Whole rows of the palette copied into the image's own memory, at its row stride.
        juce::Image::BitmapData out (landscapeImage, juce::Image::BitmapData::writeOnly);
        land.expand (reinterpret_cast<std::uint32_t*> (out.data), out.lineStride / 4);
    }
    pacing.softwareFrame ((float) ((clock() - t0) * 1000.0));
}

void Windscreen::makeStill()
{
    if (link.glFailed.load())
    {
        if (link.attached.load())
            detach();
        landscapeFrame (false);
        stillImage = landscapeImage.createCopy();
        repaint();
        return;
    }
    if (! link.attached.load())
        attachOwn();
    link.stillRequested = true;
    contextInUse().triggerRepaint();
}

juce::Image Windscreen::imageFromPixels (const std::vector<std::uint8_t>& pixels, int width, int height)
{
    if (width < 1 || height < 1 || pixels.size() < (std::size_t) width * (std::size_t) height * 4)
        return {};
    juce::Image image (juce::Image::RGB, width, height, false);
    juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
    // Whole rows written straight into the picture's memory (a colour set per pixel goes through
    // the generic pixel-format switch and costs six to eight times as much at twice the canvas size).
    for (int y = 0; y < height; ++y)
    {
        const std::uint8_t* from = pixels.data() + (std::size_t) (height - 1 - y) * (std::size_t) width * 4;
        std::uint8_t* to = out.getLinePointer (y);
        for (int x = 0; x < width; ++x, from += 4, to += out.pixelStride)
            reinterpret_cast<juce::PixelRGB*> (to)->setARGB (255, from[0], from[1], from[2]);
    }
    return image;
}

void Windscreen::takeStill()
{
    frames.withStill ([this] (const std::vector<std::uint8_t>& px, int w, int h) {
        auto image = imageFromPixels (px, w, h);
        if (image.isValid())
            stillImage = image;
    });
}

void Windscreen::newOpenGLContextCreated()
{
    using namespace juce::gl;
    const bool current = juce::OpenGLContext::getCurrentContext() != nullptr;
    const bool canRun = current && juce::OpenGLShaderProgram::getLanguageVersion() > 0.0
                        && glCreateProgram != nullptr && glGenVertexArrays != nullptr;
    const std::string message = frames.contextStarted (canRun);
    if (message.empty())
        return;
    const std::string gl = current ? glString (GL_RENDERER) + " / " + glString (GL_VENDOR) + " / " + glString (GL_VERSION) : std::string();
    // The hook is published by whichever editor was built first, maybe on another thread.
    if (auto* log = face::gpuLogHook.load (std::memory_order_acquire))
        log (where.toStdString(), gl, message);
}

void Windscreen::contextNeverCame (const std::string& why)
{
    link.glFailed = true;
    if (auto* log = face::gpuLogHook.load (std::memory_order_acquire))
        log (where.toStdString(), {}, FrameSequence::gpuLogMessage (drive->name(), why));
    setMode (chosenMode);
}

void Windscreen::renderOpenGL()
{
    juce::gl::glClearColor (0, 0, 0, 1);
    juce::gl::glClear (juce::gl::GL_COLOR_BUFFER_BIT);
    const double scale = context.getRenderingScale();
    frames.driveFrame (0, 0, juce::roundToInt (getWidth() * scale), juce::roundToInt (getHeight() * scale), context.getFrameBufferID());
}

void Windscreen::openGLContextClosing()
{
    link.live = false;
    drive->releaseGl();
}

void Windscreen::drawFrame (juce::Rectangle<int> area, int fullWidth, int fullHeight)
{
    if (sharedContext == nullptr || ! link.attached.load() || link.glFailed.load())
        return;
    const unsigned framebuffer = sharedContext->getFrameBufferID();
    frames.driveFrame (area.getX(), fullHeight - (area.getY() + area.getHeight()), area.getWidth(), area.getHeight(), framebuffer);
    restoreGlState (framebuffer);
    juce::gl::glViewport (0, 0, fullWidth, fullHeight);
}

void Windscreen::firstFrame (std::unique_ptr<Drive> fresh, int width, int height, std::function<void (juce::Image)> done)
{
    auto& ctx = contextInUse();
    if (sharedContext != nullptr && ! link.glFailed.load() && width >= 1 && height >= 1 && fresh != nullptr)
    {
        // A resting shared context is woken for the job and may rest again once it is back.
        ++firstFramesPending;
        tellSharedGl();
        done = [this, done = std::move (done)] (juce::Image image) {
            --firstFramesPending;
            tellSharedGl();
            done (image);
        };
    }
    if (link.glFailed.load() || ! ctx.isAttached() || width < 1 || height < 1 || fresh == nullptr)
    {
        done ({});
        return;
    }
    std::shared_ptr<Drive> scene (std::move (fresh));
    const int gear = link.gear.load();
    const bool parked = link.parked.load();
    juce::Component::SafePointer<Windscreen> self (this);
    ctx.executeOnGLThread ([scene, gear, parked, width, height, done, self] (juce::OpenGLContext& c) {
        auto pixels = std::make_shared<std::vector<std::uint8_t>>();
        int w = 0, h = 0;
        // The fresh scene gets this context's loader like the hosted one: without it a scene
        // that calls GL through its own table would have nothing to build with.
        if (! FrameSequence::firstFrame (*scene, gear, parked, width, height, c.getFrameBufferID(), *pixels, w, h, frameworkLookup, nullptr))
            pixels.reset();
        restoreGlState (c.getFrameBufferID());
        // The windscreen may be gone by the time the message thread runs this: then it is dropped.
        juce::MessageManager::callAsync ([pixels, w, h, done, self] {
            if (self == nullptr)
                return;
            done (pixels != nullptr ? imageFromPixels (*pixels, w, h) : juce::Image());
        });
    }, false);
}

void Windscreen::paint (juce::Graphics& g)
{
    // The scene shows through where the shared context composites the face, and off screen its
    // caller composes the face over a scene of its own; in a window whose owner has not attached
    // the shared context yet (the face painted without GL meanwhile) the glass is black.
    if (sharedContext != nullptr && mode == 0 && (sharedContext->isAttached() || getPeer() == nullptr))
        return;
    g.fillAll (juce::Colour (0xff000000));
    const auto& image = mode == 1 ? landscapeImage : stillImage;
    if (mode == 0 || ! image.isValid())
        return;
    g.setImageResamplingQuality (mode == 1 ? juce::Graphics::lowResamplingQuality : juce::Graphics::highResamplingQuality);
    g.drawImage (image, getLocalBounds().toFloat());
}

void Windscreen::resized()
{
    if (mode == 2)
        makeStill();
}

bool Windscreen::hitTest (int x, int y)
{
    bool self = false, children = false;
    getInterceptsMouseClicks (self, children);
    if (! self)
        return false;
    if (getWidth() > 0 && getHeight() > 0)
        return drive->glassAt (((float) x + 0.5f) / (float) getWidth(), ((float) y + 0.5f) / (float) getHeight());
    return juce::Component::hitTest (x, y);
}

void Windscreen::mouseDown (const juce::MouseEvent& e)
{
    grabKeyboardFocus();
    dragStartX = e.position.x;
}

void Windscreen::mouseDrag (const juce::MouseEvent& e) { link.dragSteer = WindscreenLink::dragSteerFor (e.position.x - dragStartX, (float) getWidth()); }

void Windscreen::mouseUp (const juce::MouseEvent&) { link.dragSteer = 0.0f; }

bool Windscreen::keyPressed (const juce::KeyPress& key)
{
    return key.getKeyCode() == juce::KeyPress::leftKey || key.getKeyCode() == juce::KeyPress::rightKey;
}

bool Windscreen::keyStateChanged (bool)
{
    const bool left = juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::leftKey);
    const bool right = juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::rightKey);
    link.keySteer = WindscreenLink::keysSteer (left, right);
    return left || right;
}

void Windscreen::focusLost (FocusChangeType) { link.keySteer = 0.0f; }

// The dragging hand where a drag steers (the 1993 view, a scene that follows the steering), made
// when the pointer is first over the view rather than at construction: on X11 the framework
// decodes that cursor from a GIF whose decoder reads outside its table (UndefinedBehaviorSanitizer:
// juce_GIFLoader.cpp:327), so a view nobody points at never does. The still and a scene that
// ignores the steering keep the ordinary pointer.
juce::MouseCursor Windscreen::getMouseCursor()
{
    return dragSteers() ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::NormalCursor;
}

bool Windscreen::dragSteers() const { return mode == 1 || (mode == 0 && drive->steers()); }
} // namespace veldra::corlen
