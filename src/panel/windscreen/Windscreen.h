#pragma once
// The view behind the product's dashboard: hosts one scene driver and shows it as the animated
// GL scene (mode 0, drawn on the GL render thread), the software-drawn landscape (mode 1) or one
// posed still (mode 2). Clicks reach it only through the dashboard's clear glass. The frame
// sequence, the shared words and the pacing judge are the toolkit-free classes of `worlds`;
// this component wires them to a context, the display refresh and the mouse and keys.
#include "panel/windscreen/ViewCheck.h"
#include "worlds/FramePacing.h"
#include "worlds/FrameSequence.h"
#include "worlds/SoftwareView.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include <memory>

namespace veldra::corlen
{
class Windscreen : public juce::Component, public juce::OpenGLRenderer
{
public:
    explicit Windscreen (std::unique_ptr<Drive> scene);
    ~Windscreen() override;

    // Message thread. An outside context renders the windscreen from now on; its owner forwards
    // context creation, frames (drawFrame) and closing. Set before that context attaches and
    // never changed while it is attached.
    void useSharedContext (juce::OpenGLContext& shared);
    // Message thread: called with true when the scene needs the shared context (the world or a
    // still being posed while the window shows, a first frame on its way) and with false when it
    // needs it no longer, so that its owner can detach it and paint without GL. Set before the
    // first setMode.
    std::function<void (bool wanted)> onSharedGl;
    bool isSharedGlWanted() const noexcept { return sharedGlWanted; }
    void setMode (int m);
    int getMode() const noexcept { return mode; }
    int getChosenMode() const noexcept { return chosenMode; }
    void setFpsCap (int storedFps) noexcept { fpsCap = storedFps < 60 ? 30 : 60; }
    int getFpsCap() const noexcept { return fpsCap; }
    const juce::Image& getLandscapeImage() const noexcept { return landscapeImage; }
    const juce::Image& getStillImage() const noexcept { return stillImage; }

    // Render thread: one frame of the shared context into `area` (physical pixels, top-left
    // origin) of a target fullWidth x fullHeight; then the GL state the component painting expects.
    void drawFrame (juce::Rectangle<int> area, int fullWidth, int fullHeight);

    // Renders one posed frame of a fresh scene off screen and hands it to `done` on the message
    // thread (an invalid image on any failure). Dropped when the windscreen is gone by then.
    void firstFrame (std::unique_ptr<Drive> fresh, int width, int height, std::function<void (juce::Image)> done);

    // Pixels read bottom row first (RGBA) as an opaque image; invalid when the bytes are short.
    static juce::Image imageFromPixels (const std::vector<std::uint8_t>& pixels, int width, int height);

    // Message thread: the context in use never came (its owner gave up waiting for it). The view
    // counts as failed, the GPU log says why, and the chosen mode's fallback shows at once.
    void contextNeverCame (const std::string& why);

    // One display refresh: live check, the counting second, the paced frame (public for tests).
    // No frame while the window cannot be seen: hidden, unmapped, minimised or fully covered.
    void pulseStep();
    // Whether the view can be seen: every component up to its window visible and the window
    // shown (ViewCheck.h: mapped, not minimised, not reported fully covered), judged without a
    // question on the framework's X connection.
    ViewCheck::Seen onScreen (double now);
    // The part of the view the dashboard leaves clear (the whole view when none is): what a new
    // 1993 frame repaints.
    juce::Rectangle<int> glassArea();

    // juce::OpenGLRenderer
    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

    // juce::Component
    void paint (juce::Graphics&) override;
    void resized() override;
    bool hitTest (int x, int y) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    bool keyStateChanged (bool isKeyDown) override;
    void focusLost (FocusChangeType) override;
    juce::MouseCursor getMouseCursor() override;
    // Whether a drag over the glass steers what is shown (the cursor says so).
    bool dragSteers() const;

    std::unique_ptr<Drive> drive;
    juce::OpenGLContext context;
    juce::String where { "a windscreen of no amp" };
    WindscreenLink link;
    FrameSequence frames;
    FramePacing pacing;
    SoftwareView software;
    std::function<double()> clock;          // seconds; the high-resolution counter by default
    std::function<double()> daySeconds;     // the system clock, for the landscape's seed

private:
    void applyMode();
    void detach();
    void attachOwn();
    void landscapeFrame (bool advance);
    void makeStill();
    void takeStill();
    juce::OpenGLContext& contextInUse() noexcept { return sharedContext != nullptr ? *sharedContext : context; }
    void driveOwnFrame();
    void tellSharedGl();

    ViewCheck view;
    juce::OpenGLContext* sharedContext = nullptr;
    juce::Image landscapeImage, stillImage;
    bool shownLive = false, sharedGlWanted = false, lastOnScreen = true;
    int firstFramesPending = 0;
    juce::Rectangle<int> glass, glassFor;
    float dragStartX = 0;
    int chosenMode = 0, mode = 0, fpsCap = 60;
    std::unique_ptr<juce::VBlankAttachment> pulse;
};
} // namespace veldra::corlen
