#pragma once
// The product editor's GL side without a window, for the face shot and the tests: a headless
// context takes the place of the editor's own, the windscreen's scene starts on it, runs on a
// clock of the caller's, and draws its frame into a framebuffer the size of the painted face,
// under the face's component painting as the editor's context composes them. Without a context,
// or when the scene does not start there, the windscreen takes the fallback the editor takes: the
// 1993 view for the world, the software landscape's picture for the still. Message thread only;
// destroy it before the editor.
#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <memory>
#include <string>

namespace veldra::quen
{
class HeadlessGl;
class QuenEditor;

class HeadlessFace
{
public:
    // gl: a context to draw on (made current here), or null, with why saying why there is none.
    HeadlessFace (QuenEditor& editor, std::shared_ptr<HeadlessGl> gl, const std::string& why);
    ~HeadlessFace();

    HeadlessFace (const HeadlessFace&) = delete;
    HeadlessFace& operator= (const HeadlessFace&) = delete;

    // True when the scene runs on the context; status names the renderer, or why it does not.
    bool started() const noexcept { return running; }
    const std::string& status() const noexcept { return why; }

    // The windscreen's mode (world 0, 1993 1, still 2), set on this object's clock.
    void setMode (int mode);
    // Moves the scene time on by seconds: the GL world in steps of a 60 Hz frame (the still is
    // posed from where it got to, as the plug-in's still is), the 1993 view by its own pulses.
    void run (double seconds);
    // The editor painted at 1672·scale × 941·scale, with the scene's frame under the face in the
    // world view and the posed frame in the still view.
    juce::Image shot (float scale);

private:
    QuenEditor& editor;
    std::shared_ptr<HeadlessGl> gl;
    std::string why;
    bool running = false;
    double now = 0;
    std::function<double()> ownClock, ownDay;
};
} // namespace veldra::quen
