// The backdrop's cache, the face still, the name tag's placement and the sheet's dismissal.
#include "PanelFixture.h"
#include "Shots.h"

#include "panel/kit/Picture.h"
#include "panel/export/WebpStills.h"

using namespace veldra::face;

namespace
{
struct Face : Picture
{
    void paintStatic (juce::Graphics& g, float) const override
    {
        ++statics;
        g.setColour (juce::Colours::red);
        g.fillRect (0, 0, 10, 10);
    }
    void hookA (juce::Graphics&, float) override { ++hooksA; }
    void hookB (juce::Graphics&) override { ++hooksB; }
    int cacheKey() const override { return key; }
    mutable int statics = 0;
    int hooksA = 0, hooksB = 0, key = 0;
};
} // namespace

TEST (PictureTest, CacheIsRenderedOncePerScaleAndKey)
{
    Face face;
    face.setBounds (0, 0, Picture::canvasWidth, Picture::canvasHeight);
    quen::test::snapshot (face, 0.5f);
    quen::test::snapshot (face, 0.5f);
    EXPECT_EQ (face.cacheRenders, 1);
    EXPECT_EQ (face.hooksB, 2);
    // The cache is held at the painted scale: 1672 × 0.5 = 836.
    EXPECT_EQ (face.cache.getWidth(), 836);
    quen::test::snapshot (face, 0.25f);
    face.key = 3;
    quen::test::snapshot (face, 0.25f);
    // Four snapshots gave three renders: one for scale 0.5, one for 0.25 and one for the new key.
    // hookA ran once per render, whereas hookB had already run twice over a single render above.
    EXPECT_EQ (face.cacheRenders, 3);
    EXPECT_EQ (face.hooksA, 3);
    EXPECT_FALSE (face.renderingStatic);

    const auto still = renderFaceImage (face);
    EXPECT_EQ (still.getBounds(), juce::Rectangle<int> (0, 0, 3344, 1882));
    // At scale 2 the red square covers pixels 0 to 19, so (19, 19) is its last pixel and (21, 21)
    // lies just beyond it.
    EXPECT_EQ (still.getPixelAt (19, 19).getARGB(), 0xffff0000u);   // drawn at scale 2
    EXPECT_EQ (still.getPixelAt (21, 21).getAlpha(), 0);
    EXPECT_EQ (face.hooksA, 3);   // no hooks for the still
}

TEST (NameTagTest, EmptyTextHidesAndEdgesKeepTheTagInside)
{
    juce::Component editor;
    editor.setBounds (0, 0, 1672, 941);
    NameTag tag;
    editor.addChildComponent (tag);
    tag.showAt ("Drive", { 836, 400 });
    EXPECT_TRUE (tag.isVisible());
    EXPECT_EQ (tag.getHeight(), 36);
    EXPECT_NEAR (tag.getBounds().getCentreX(), 836, 1);
    // Kept to show that an empty text hides the tag without moving it.
    const auto before = tag.getBounds();
    tag.showAt ({}, { 10, 10 });
    EXPECT_FALSE (tag.isVisible());
    EXPECT_EQ (tag.getBounds(), before);
    tag.showAt ("Limiter", { 1670, 939 });
    EXPECT_TRUE (editor.getLocalBounds().contains (tag.getBounds()));
    // Centred on x 1670 the tag would run past the editor, so it is pushed back until its edges
    // touch 1672 and 941.
    EXPECT_EQ (tag.getRight(), 1672);
    EXPECT_EQ (tag.getBottom(), 941);
}

TEST (SheetTest, ClickOutsideTheCardOrEscapeDismisses)
{
    auto content = std::make_unique<juce::Component>();
    content->setSize (200, 100);
    Sheet sheet (std::move (content));
    sheet.setBounds (0, 0, 600, 400);
    int dismissed = 0;
    sheet.onDismiss = [&] { ++dismissed; };
    // The card is the 200 × 100 content with 12 units added on each side, centred in the sheet:
    // (600 − 224) / 2 = 188 and (400 − 124) / 2 = 138.
    EXPECT_EQ (sheet.card(), juce::Rectangle<int> (188, 138, 224, 124));
    EXPECT_EQ (sheet.content->getPosition(), juce::Point<int> (200, 150));
    struct Click { juce::Point<float> at; int dismisses; };
    // A rectangle includes its left and top edges but not its right and bottom ones, so (188, 138)
    // is on the card and (412, 262), which is 188 + 224 and 138 + 124, is already outside.
    for (const auto& c : { Click { { 190, 140 }, 0 }, Click { { 188, 138 }, 0 }, Click { { 412, 262 }, 1 }, Click { { 10, 10 }, 1 } })
    {
        dismissed = 0;
        sheet.mouseDown (quen::test::pressAt (sheet, c.at));
        EXPECT_EQ (dismissed, c.dismisses) << c.at.toString();
    }
    dismissed = 0;
    EXPECT_TRUE (sheet.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    // Escape with shift is a different key press; returning false leaves it for another component
    // to handle.
    EXPECT_FALSE (sheet.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (sheet.keyPressed (juce::KeyPress ('a')));
    EXPECT_EQ (dismissed, 1);
}
