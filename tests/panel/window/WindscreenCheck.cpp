// The windscreen in a desktop window with its own OpenGL 3.2 context, hosting a scene that
// really clears in GL (red above, blue below): live frames must arrive, the still and a fresh
// scene's first frame must read back with red on top (rows flipped from GL's bottom-first
// order; that scene builds only with the GL loader the windscreen hands it), and a first frame still on its way when the windscreen closes must be dropped. Then
// the shared path: an outside context's 0-height area draws nothing and restores the GL state.
// Display refreshes send nothing on the framework's X connection; a hidden or minimised window
// draws nothing.
// Writes the 1993 view and the still as PNG into the output folder (the argument). Exit 0 when
// every check held.
#include "../../worlds/FakeDrive.h"
#include "WindowManager.h"
#include "X11Probe.h"
#include "panel/windscreen/Windscreen.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <iostream>
#include <iterator>

namespace
{
using veldra::corlen::Drive;
using veldra::corlen::Windscreen;

class ClearingDrive : public veldra::corlen::fakes::FakeDrive
{
public:
    ClearingDrive() { recording = false; }

    void draw (int w, int h, unsigned fbo, int x, int y, float) override
    {
        using namespace juce::gl;
        glBindFramebuffer (GL_FRAMEBUFFER, fbo);
        glEnable (GL_SCISSOR_TEST);
        glScissor (x, y, w, h / 2);
        glClearColor (0, 0, 1, 1);
        glClear (GL_COLOR_BUFFER_BIT);
        glScissor (x, y + h / 2, w, h - h / 2);
        glClearColor (1, 0, 0, 1);
        glClear (GL_COLOR_BUFFER_BIT);
        glDisable (GL_SCISSOR_TEST);
        area = { x, y, w, h };
        ++draws;
        drawWidth = w;
        drawHeight = h;
        dashboard = true;
    }

    bool readPixels (std::vector<std::uint8_t>& out, int& w, int& h) override
    {
        using namespace juce::gl;
        if (area.isEmpty())
            return false;
        out.resize ((std::size_t) area.getWidth() * (std::size_t) area.getHeight() * 4);
        glPixelStorei (GL_PACK_ALIGNMENT, 1);
        glReadPixels (area.getX(), area.getY(), area.getWidth(), area.getHeight(), GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        w = area.getWidth();
        h = area.getHeight();
        return true;
    }

    juce::Rectangle<int> area;
    std::atomic<int> draws { 0 };
};

// A fresh scene like the product's, which calls GL only through entry points it looked up
// itself: its build fails unless the windscreen handed it the context's loader first.
class TableDrive final : public ClearingDrive
{
public:
    void loadGl (GlLookup lookup, void* user) override
    {
        clear = lookup != nullptr ? reinterpret_cast<decltype (clear)> (lookup ("glClear", user)) : nullptr;
    }
    bool buildGl() override { return clear != nullptr; }

private:
    void (*clear) (unsigned) = nullptr;
};

// An editor's own context drawing a windscreen through the shared path: each frame first asks
// for a 0-height area with depth test and blending left on, then for the whole area.
class SharedHost final : public juce::Component, private juce::OpenGLRenderer
{
public:
    SharedHost()
    {
        auto scene = std::make_unique<ClearingDrive>();
        drive = scene.get();
        screen = std::make_unique<Windscreen> (std::move (scene));
        screen->useSharedContext (context);
        addAndMakeVisible (*screen);
        setSize (320, 180);
        context.setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
        context.setRenderer (this);
        context.setComponentPaintingEnabled (false);
        context.attachTo (*this);
        screen->setMode (0);
    }
    ~SharedHost() override { context.detach(); }
    void resized() override { screen->setBounds (getLocalBounds()); }

    std::atomic<int> frames { 0 }, emptyDraws { -1 };
    std::atomic<bool> restored { false };
    ClearingDrive* drive = nullptr;
    std::unique_ptr<Windscreen> screen;
    juce::OpenGLContext context;

private:
    void newOpenGLContextCreated() override { screen->newOpenGLContextCreated(); }
    void renderOpenGL() override
    {
        using namespace juce::gl;
        const int w = juce::roundToInt (getWidth() * context.getRenderingScale()), h = juce::roundToInt (getHeight() * context.getRenderingScale());
        const int before = drive->draws.load();
        glEnable (GL_DEPTH_TEST);
        glEnable (GL_BLEND);
        glEnable (GL_SCISSOR_TEST);
        screen->drawFrame ({ 0, 0, w, 0 }, w, h);
        if (frames.load() == 0)
        {
            emptyDraws = drive->draws.load() - before;
            restored = ! glIsEnabled (GL_DEPTH_TEST) && ! glIsEnabled (GL_BLEND) && ! glIsEnabled (GL_SCISSOR_TEST);
        }
        screen->drawFrame ({ 0, 0, w, h }, w, h);
        ++frames;
    }
    void openGLContextClosing() override { screen->openGLContextClosing(); }
};

bool redOverBlue (const juce::Image& image)
{
    if (! image.isValid())
        return false;
    const auto top = image.getPixelAt (image.getWidth() / 2, 2), bottom = image.getPixelAt (image.getWidth() / 2, image.getHeight() - 3);
    return top.getRed() > 200 && top.getBlue() < 50 && bottom.getBlue() > 200 && bottom.getRed() < 50;
}

class WindscreenCheck final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "panel_windscreen_check"; }
    const juce::String getApplicationVersion() override { return "1"; }

    void initialise (const juce::String& commandLine) override
    {
        out = juce::File (commandLine.unquoted().trim());
        out.createDirectory();
        window = std::make_unique<juce::DocumentWindow> ("windscreen", juce::Colours::black, 0);
        window->setUsingNativeTitleBar (false);
        screen = new Windscreen (std::make_unique<ClearingDrive>());
        screen->setSize (480, 270);
        window->setContentOwned (screen, true);
        window->setVisible (true);
        screen->setMode (0);
        started = now();
        waitFor ([this] { return screen->link.glFrames.load() + screen->pacing.fps > 3 || screen->link.live.load(); }, [this] { liveFrames(); });
    }

    void shutdown() override { window.reset(); }

private:
    static double now() { return juce::Time::getMillisecondCounterHiRes(); }

    void waitFor (std::function<bool()> ready, std::function<void()> then)
    {
        if (! ready() && now() - started < 20000.0)
        {
            screen->pulseStep();
            juce::Timer::callAfterDelay (20, [this, ready, then] { waitFor (ready, then); });
            return;
        }
        then();
    }

    void liveFrames()
    {
        check ("live frames", screen->link.live.load() && ! screen->link.glFailed.load());
        check ("frame size", screen->link.frameWidth.load() >= 480 && screen->link.frameHeight.load() >= 270);
        refreshesAskNothing();
    }

    // A display refresh asks the X server nothing on the framework's own connection: a reply
    // read there, outside the framework's event dispatch, takes the input events that came before
    // it off the socket, and they wait for more X traffic (seconds in the Standalone) before the
    // framework sees them. The 1993 view, so that no GL thread talks on the connection meanwhile.
    void refreshesAskNothing()
    {
        screen->setMode (1);
        const auto before = quen::test::x11::frameworkRequests();
        for (int i = 0; i < 30; ++i)
            screen->pulseStep();
        check ("display refreshes send nothing on the framework's X connection", quen::test::x11::frameworkRequests() == before);
        hiddenWindow (0);
    }

    // A window that cannot be seen draws nothing, in the world (no GL frame) and in the 1993 view
    // (no landscape frame), however many display refreshes pulse; shown again, frames come back.
    enum class How
    {
        program,     // hidden by the program
        minimise,    // by the window manager (WM_STATE iconic)
        unmap,       // by the window manager, as for a window on another desktop
        cover        // another program's window over all of it
    };
    struct Hiding
    {
        int mode;
        How how;
        const char *hidden, *shown;
    };
    static constexpr Hiding hidings[] = {
        { 0, How::program, "hidden window: no GL frame", "shown again: GL frames" },
        { 1, How::program, "hidden window: no 1993 frame", "shown again: 1993 frames" },
        { 0, How::minimise, "minimised window: no GL frame", "restored: GL frames" },
        { 0, How::unmap, "unmapped window: no GL frame", "mapped again: GL frames" },
        { 1, How::unmap, "unmapped window: no 1993 frame", "mapped again: 1993 frames" },
        { 0, How::cover, "covered window: no GL frame", "uncovered: GL frames" },
        { 1, How::cover, "covered window: no 1993 frame", "uncovered: 1993 frames" },
    };

    void show (const Hiding& h, bool shown)
    {
        auto* native = screen->getPeer()->getNativeHandle();
        switch (h.how)
        {
            case How::program: window->setVisible (shown); break;
            case How::minimise: quen::test::x11::setMinimised (native, ! shown); break;
            case How::unmap: quen::test::x11::setMapped (native, shown); break;
            case How::cover: quen::test::x11::setCovered (native, ! shown); break;
        }
    }

    void hiddenWindow (std::size_t step)
    {
        if (step == std::size (hidings))
        {
            screen->setMode (2);
            started = now();
            waitFor ([this] { return screen->getStillImage().isValid(); }, [this] { stillArrived(); });
            return;
        }
        const auto& h = hidings[step];
        screen->setMode (h.mode);
        show (h, false);
        juce::Timer::callAfterDelay (500, [this, step, &h] {
            const double frames = framesSoFar (h.mode);
            for (int i = 0; i < 90; ++i)
                screen->pulseStep();
            juce::Timer::callAfterDelay (700, [this, step, &h, frames] {
                check (h.hidden, framesSoFar (h.mode) == frames);
                show (h, true);
                started = now();
                waitFor ([this, &h, frames] { return framesSoFar (h.mode) > frames; }, [this, step, &h, frames] {
                    check (h.shown, framesSoFar (h.mode) > frames);
                    hiddenWindow (step + 1);
                });
            });
        });
    }

    // Only grows: the scene's GL draws in the world, the time of the last advancing 1993 frame.
    double framesSoFar (int mode) const
    {
        return mode == 0 ? (double) static_cast<ClearingDrive&> (*screen->drive).draws.load() : screen->software.lastCpuTime;
    }

    void stillArrived()
    {
        check ("still rows flipped", redOverBlue (screen->getStillImage()));
        save (screen->createComponentSnapshot (screen->getLocalBounds()), "windscreen-still.png");
        screen->setMode (0);
        screen->firstFrame (std::make_unique<TableDrive>(), 320, 180, [this] (juce::Image i) {
            first = i;
            gotFirst = true;
        });
        started = now();
        waitFor ([this] { return gotFirst; }, [this] { firstArrived(); });
    }

    void firstArrived()
    {
        check ("first frame", first.getWidth() == 320 && first.getHeight() == 180 && redOverBlue (first));
        screen->setMode (1);
        save (screen->createComponentSnapshot (screen->getLocalBounds()), "windscreen-1993.png");
        check ("1993 frame", screen->getLandscapeImage().getHeight() == 270);
        // A first frame still on its way when the windscreen closes is dropped.
        screen->setMode (0);
        screen->firstFrame (std::make_unique<ClearingDrive>(), 64, 64, [this] (juce::Image) { lateDelivery = true; });
        window->clearContentComponent();
        screen = nullptr;
        juce::Timer::callAfterDelay (500, [this] {
            check ("closed windscreen drops its frame", ! lateDelivery);
            shared = new SharedHost();
            window->setContentOwned (shared, true);
            started = now();
            sharedFrames();
        });
    }

    void sharedFrames()
    {
        if (shared->frames.load() < 3 && now() - started < 20000.0)
        {
            shared->context.triggerRepaint();
            juce::Timer::callAfterDelay (20, [this] { sharedFrames(); });
            return;
        }
        check ("shared context: 0-height area draws nothing", shared->emptyDraws.load() == 0);
        check ("shared context: GL state restored after it", shared->restored.load());
        check ("shared context: frames drawn", shared->drive->draws.load() >= 3 && ! shared->screen->link.glFailed.load());
        // Its owner is told to let the context rest while the window is hidden (the framework
        // would go on compositing a minimised window through it) and to take it back when shown.
        shared->screen->onSharedGl = [this] (bool wanted) { told.push_back (wanted); };
        window->setVisible (false);
        juce::Timer::callAfterDelay (100, [this] {
            shared->screen->pulseStep();
            check ("shared context rests while hidden", told == std::vector<bool> { false });
            window->setVisible (true);
            juce::Timer::callAfterDelay (100, [this] {
                shared->screen->pulseStep();
                check ("shared context wanted again when shown", told == std::vector<bool> { false, true });
                finish();
            });
        });
    }

    void finish()
    {
        window->clearContentComponent();
        shared = nullptr;
        {
            std::cout << (failures == 0 ? "all windscreen checks held\n" : "windscreen checks failed\n");
            setApplicationReturnValue (failures == 0 ? 0 : 1);
            quit();
        }
    }

    void check (const char* what, bool ok)
    {
        std::cout << (ok ? "ok    " : "FAIL  ") << what << "\n";
        failures += ok ? 0 : 1;
    }

    void save (const juce::Image& image, const char* name)
    {
        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream (image, png);
        out.getChildFile (name).replaceWithData (png.getData(), png.getDataSize());
    }

    juce::File out;
    std::unique_ptr<juce::DocumentWindow> window;
    Windscreen* screen = nullptr;
    SharedHost* shared = nullptr;
    juce::Image first;
    bool gotFirst = false, lateDelivery = false;
    std::vector<bool> told;
    int failures = 0;
    double started = 0.0;
};
} // namespace

START_JUCE_APPLICATION (WindscreenCheck)
