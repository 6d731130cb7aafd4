// The editor's GL side without a window: the world and the still drawn on a headless context at
// a scene time, and the editor's own fallbacks when no context can be had.
#include "GlTestShared.h"

#include "processor/AmpProcessor.h"
#include "quen/face/HeadlessFace.h"
#include "quen/face/QuenEditor.h"

#include <gtest/gtest.h>

using namespace veldra;
using namespace veldra::quen;

namespace
{
const juce::File art (QUEN_FACE_ART);

// The staged face art as the override folder (the face test stages the same files).
void stageArt()
{
    static const bool done = [] {
        const juce::File dir (juce::SystemStats::getEnvironmentVariable ("QUEN_ART_DIR", {}));
        dir.createDirectory();
        for (const auto& f : art.findChildFiles (juce::File::findFiles, false, "*.webp"))
            if (! dir.getChildFile (f.getFileName()).existsAsFile())
                f.copyFileTo (dir.getChildFile (f.getFileName()));
        return true;
    }();
    (void) done;
}

struct Face
{
    AmpProcessor processor { productWithFace() };
    std::unique_ptr<QuenEditor> editor;
    Face()
    {
        stageArt();
        editor = std::make_unique<QuenEditor> (processor);
        editor->setSize (1672, 941);
    }
};

std::shared_ptr<HeadlessGl> borrowed (HeadlessGl* gl) { return { gl, [] (HeadlessGl*) {} }; }

// Pixels of a rectangle that differ between two pictures of one size.
int differing (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> r)
{
    int n = 0;
    for (int y = r.getY(); y < r.getBottom(); ++y)
        for (int x = r.getX(); x < r.getRight(); ++x)
            n += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    return n;
}

float meanBrightness (const juce::Image& a, juce::Rectangle<int> r)
{
    double sum = 0;
    for (int y = r.getY(); y < r.getBottom(); ++y)
        for (int x = r.getX(); x < r.getRight(); ++x)
            sum += a.getPixelAt (x, y).getBrightness();
    return (float) (sum / (double) (r.getWidth() * r.getHeight()));
}

// The glass at a quarter scale (the canvas's windscreen opening) and the dash below it.
const juce::Rectangle<int> glass { 20, 25, 370, 110 };
const juce::Rectangle<int> dash { 0, 180, 418, 55 };

juce::Image worldAt (HeadlessGl* gl, double seconds)
{
    Face f;
    HeadlessFace view (*f.editor, borrowed (gl), {});
    EXPECT_TRUE (view.started()) << view.status();
    view.setMode (0);
    view.run (seconds);
    auto shot = view.shot (0.25f);
    EXPECT_EQ (f.editor->windscreen->getMode(), 0);
    EXPECT_TRUE (f.editor->windscreen->link.live.load()); // a live frame, so the dash leaves the glass to it
    return shot;
}
} // namespace

TEST (HeadlessFaceTest, WorldFramesComeFromTheSceneAtTheAskedTime)
{
    QUEN_REQUIRE_GL (gl);
    const auto start = worldAt (gl, 0.0);
    const auto later = worldAt (gl, 4.0);
    const auto again = worldAt (gl, 4.0);
    ASSERT_EQ (start.getWidth(), 418);
    ASSERT_EQ (start.getHeight(), 235);
    EXPECT_GT (meanBrightness (later, glass), 0.05f); // the scene, not black glass
    EXPECT_GT (differing (start, later, glass), glass.getWidth() * glass.getHeight() / 10);
    EXPECT_EQ (differing (later, again, glass), 0);   // the same time draws the same frame
    EXPECT_EQ (differing (start, later, dash), 0);    // the face over it is the same
}

TEST (HeadlessFaceTest, TheStillIsPosedFromTheSceneWhereItGotTo)
{
    QUEN_REQUIRE_GL (gl);
    juce::Image stills[2];
    for (int i = 0; i < 2; ++i)
    {
        Face f;
        HeadlessFace view (*f.editor, borrowed (gl), {});
        view.setMode (2);
        view.run (i * 3.0);
        view.shot (0.25f);
        stills[i] = f.editor->windscreen->getStillImage();
        EXPECT_EQ (f.editor->windscreen->getMode(), 2);
    }
    ASSERT_TRUE (stills[0].isValid());
    EXPECT_EQ (stills[0].getWidth(), 418);
    EXPECT_EQ (stills[0].getHeight(), 235);
    EXPECT_GT (meanBrightness (stills[1], glass), 0.05f);
    EXPECT_GT (differing (stills[0], stills[1], glass), 0);
}

// Without a context the windscreen does what the editor does when GL fails: the world falls to
// the 1993 view (moved on by the scene time), the still is the landscape's picture.
TEST (HeadlessFaceTest, WithoutAContextTheWindscreenFallsBackAsTheEditorDoes)
{
    Face f;
    auto& w = *f.editor->windscreen;
    HeadlessFace view (*f.editor, nullptr, "none here");
    EXPECT_FALSE (view.started());
    EXPECT_EQ (view.status(), "no OpenGL context: none here");
    EXPECT_TRUE (w.link.glFailed.load());
    view.setMode (0);
    EXPECT_EQ (w.getMode(), 1);
    const auto before = w.getLandscapeImage().createCopy();
    view.run (2.0);
    const auto after = w.getLandscapeImage();
    ASSERT_TRUE (after.isValid());
    ASSERT_EQ (before.getBounds(), after.getBounds());
    EXPECT_GT (differing (before, after, after.getBounds()), 0);
    const auto shot = view.shot (0.25f);
    EXPECT_EQ (shot.getWidth(), 418);
    EXPECT_GT (meanBrightness (shot, glass), 0.05f); // the landscape shows through the glass

    view.setMode (2);
    EXPECT_EQ (w.getMode(), 2);
    EXPECT_TRUE (w.getStillImage().isValid());
}
