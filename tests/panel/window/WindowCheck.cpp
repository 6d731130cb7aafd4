// Opens an empty editor face (the dashboard art on the design canvas) in a desktop window with an
// OpenGL 3.2 context, waits for rendered frames, logs the GL identification through the GPU log
// hook and writes the window's content as PNG. Exit 0 when the context rendered, the PNG was
// written and the log holds the line. Argument: the output folder (it also becomes the user data
// root, so the GPU log lands inside it).
#include "panel/kit/Art.h"
#include "panel/windscreen/GpuLog.h"
#include "panel/kit/Picture.h"
#include "appkit/Paths.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <iostream>

namespace
{
class EmptyFace final : public veldra::face::Picture
{
public:
    EmptyFace() : dashboard (veldra::face::loadArt ("QuenmarBass", "dashboard.webp")) {}

    void paintStatic (juce::Graphics& g, float) const override
    {
        g.fillAll (juce::Colour (0xff101018u));
        // An image that failed to load leaves the plain dark fill standing alone, and the run goes
        // on to its checks.
        if (dashboard.isValid())
            g.drawImage (dashboard, juce::Rectangle<float> (0.0f, 0.0f, (float) canvasWidth, (float) canvasHeight));
    }

    juce::Image dashboard;
};

class Editor final : public juce::Component, private juce::OpenGLRenderer
{
public:
    // The order matters: attachTo() comes last because the context takes its version and renderer
    // when it attaches. setSize() runs resized() at once, so the face already has its place and
    // scale by then.
    Editor()
    {
        addAndMakeVisible (face);
        setSize (836, 470);
        context.setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
        context.setRenderer (this);
        context.setComponentPaintingEnabled (true);
        context.attachTo (*this);
    }

    // Detaching stops the GL thread while the face, the counter and the string it works with still
    // exist.
    ~Editor() override { context.detach(); }

    void resized() override
    {
        face.setBounds (0, 0, veldra::face::Picture::canvasWidth, veldra::face::Picture::canvasHeight);
        face.setTransform (juce::AffineTransform::scale ((float) getWidth() / (float) veldra::face::Picture::canvasWidth));
    }

    // Counted up on the GL thread and polled on the message thread.
    std::atomic<int> frames { 0 };
    juce::String glInfo;   // written once on the GL thread before the first frame is counted

    EmptyFace face;

private:
    void newOpenGLContextCreated() override
    {
        using namespace juce::gl;
        // glGetString needs a current context, hence the reading here, and may return null, which
        // becomes an empty string.
        auto text = [] (GLenum what) { auto* s = glGetString (what); return s != nullptr ? juce::String ((const char*) s) : juce::String(); };
        glInfo = text (GL_RENDERER) + " / " + text (GL_VENDOR) + " / " + text (GL_VERSION);
    }

    void renderOpenGL() override
    {
        // Only the background: with component painting enabled, the framework draws the face over
        // it after this callback.
        juce::OpenGLHelpers::clear (juce::Colours::black);
        ++frames;
    }

    void openGLContextClosing() override {}

public:
    juce::OpenGLContext context;
};

class WindowCheck final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "panel_window_check"; }
    const juce::String getApplicationVersion() override { return "1"; }

    void initialise (const juce::String& commandLine) override
    {
        out = juce::File (commandLine.unquoted().trim());
        // Whatever the folder held is deleted, so a PNG or log from an earlier run cannot satisfy
        // finish().
        out.deleteRecursively();
        out.createDirectory();
        veldra::paths::setRoots ({ out.getChildFile ("user"), out.getChildFile ("common"), out.getChildFile ("home") });
        veldra::face::installGpuLog();
        window = std::make_unique<juce::DocumentWindow> ("Quenmar Bass", juce::Colours::black, 0);
        window->setUsingNativeTitleBar (false);
        // The window owns the editor; the raw pointer stays good until shutdown() resets the
        // window.
        window->setContentOwned (editor = new Editor(), true);
        window->setVisible (true);
        started = juce::Time::getMillisecondCounterHiRes();
        poll();
    }

    void shutdown() override { window.reset(); }

private:
    // Looks again every 50 ms through a one-shot timer instead of looping, so the message loop
    // stays free to paint the components. It ends at three frames or after 20 seconds; a context
    // stuck at two frames still reaches finish(), which then fails the run.
    void poll()
    {
        const double waited = juce::Time::getMillisecondCounterHiRes() - started;
        if (editor->frames.load() < 3 && waited < 20000.0)
        {
            // Nothing in the face changes by itself, so each further frame has to be asked for.
            editor->context.triggerRepaint();
            juce::Timer::callAfterDelay (50, [this] { poll(); });
            return;
        }
        finish();
    }

    void finish()
    {
        const int frames = editor->frames.load();
        // The hook may be null. One or two frames are logged as rendered, although the exit code
        // demands three.
        if (auto hook = veldra::face::gpuLogHook.load())
            hook ("Quenmar Bass  window check", editor->glInfo.toStdString(), frames > 0 ? "frames rendered" : "its GPU view would not start");
        // The snapshot paints the components again into an image and reads nothing back from GL,
        // so a good PNG does not prove that the context worked; the frame count does that.
        const auto shot = editor->createComponentSnapshot (editor->getLocalBounds());
        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream (shot, png);
        const auto file = out.getChildFile ("empty-editor.png");
        const bool written = file.replaceWithData (png.getData(), png.getDataSize());
        const auto log = veldra::paths::productFolder ("QuenmarBass").getChildFile ("gpu.log").loadFileAsString();
        std::cout << "frames " << frames << ", GL " << editor->glInfo << ", png " << file.getFullPathName() << "\n" << log;
        // The renderer must be Mesa's software rasteriser llvmpipe: on a hardware driver the run
        // exits 1 even when all else holds. 836 is the width set in Editor's constructor.
        const bool ok = frames >= 3 && editor->glInfo.contains ("llvmpipe") && written && shot.getWidth() == 836
                        && log.contains ("Quenmar Bass  window check  |  GL: ");
        setApplicationReturnValue (ok ? 0 : 1);
        quit();
    }

    juce::File out;
    std::unique_ptr<juce::DocumentWindow> window;
    Editor* editor = nullptr;
    double started = 0.0;
};
} // namespace

START_JUCE_APPLICATION (WindowCheck)
