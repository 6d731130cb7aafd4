// The painted widgets' input, springs and fallbacks, with time held by a fake clock.
#include "FakeSeams.h"
#include "PanelFixture.h"
#include "Shots.h"

#include "panel/kit/ArtKnob.h"
#include "panel/kit/ColumnFader.h"
#include "panel/kit/DetentLever.h"
#include "panel/kit/Emblem.h"
#include "panel/kit/FaceDrawing.h"
#include "panel/kit/Lamp.h"
#include "panel/kit/SegmentMeter.h"
#include "panel/kit/Legend.h"
#include "panel/kit/PlateSlider.h"
#include "panel/kit/PushButton.h"

#include <cmath>

using namespace veldra::face;
using quen::test::filled;
using quen::test::mouseAt;
using quen::test::pressAt;
using quen::test::wheel;

namespace
{
// Feeds the widgets made-up mouse and wheel events, calls their timer callbacks by hand and
// compares fields, callbacks and painted pixels with figures worked out beforehand. Widgets are
// built without sprites in most tests, because the input logic does not need them. Where time
// matters, a fake clock is created before the widget and advanced in steps, so nothing waits in
// real time. Several tests cover the limits: controls with no travel, images with no visible
// pixels and input that is not a number.
float quarter (float x) { return std::round (x * 4.0f) / 4.0f; }
} // namespace

TEST (ArtKnobTest, QuarterSnappedWheelMovesTheRawValueAndReportsOnlyTakenSteps)
{
    ArtKnob knob (nullptr, { 0.3f, 0.64f }, 0.07f);
    knob.setBounds (0, 0, 63, 63);
    // Snapping applies to the shown value, while the raw value keeps the fine position. Without
    // that, small wheel steps would be rounded away each time and the knob could never leave its
    // quarter.
    knob.snap = quarter;
    int starts = 0, ends = 0;
    std::vector<float> changes;
    knob.onDragStart = [&] { ++starts; };
    knob.onDragEnd = [&] { ++ends; };
    knob.onChange = [&] (float v) { changes.push_back (v); };

    const auto e = pressAt (knob, { 30, 30 });
    knob.mouseWheelMove (e, wheel (1.0f));
    // One notch adds 0.12 to the default 0.5. The raw 0.62 is nearest to 0.5, so the shown value
    // stays and no change is reported.
    EXPECT_NEAR (knob.rawValue, 0.62f, 1e-6f);
    EXPECT_FLOAT_EQ (knob.value, 0.5f);
    EXPECT_TRUE (changes.empty());
    knob.mouseWheelMove (e, wheel (1.0f));
    EXPECT_NEAR (knob.rawValue, 0.74f, 1e-6f);
    // The second notch brings the raw value to 0.74, which rounds to 0.75, and this is the single
    // change reported.
    EXPECT_FLOAT_EQ (knob.value, 0.75f);
    EXPECT_EQ (changes, std::vector<float> { 0.75f });
    // A wheel event is a complete gesture with its own start and end, even when the snapped value
    // did not move.
    EXPECT_EQ (starts, 2);
    EXPECT_EQ (ends, 2);
}

TEST (ArtKnobTest, DragOf140UnitsMovesOneTenthWithShiftAndAHalfWithout)
{
    struct Case { juce::ModifierKeys mods; float expected; };
    // Upward is positive, so going from y 200 to 60 is +140. At 280 units for the full range that
    // is 0.5, from 0.3 to 0.8; with shift the range takes 1400 units, so it is 0.1.
    const Case cases[] { { juce::ModifierKeys::leftButtonModifier, 0.8f },
                         { juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier), 0.4f } };
    for (const auto& c : cases)
    {
        ArtKnob knob (nullptr, { 0.3f, 0.64f }, 0.07f);
        knob.setBounds (0, 0, 63, 63);
        // Both are set, since the knob moves the raw value and derives the shown one from it.
        knob.value = knob.rawValue = 0.3f;
        knob.mouseDown (pressAt (knob, { 30, 200 }, c.mods));
        knob.mouseDrag (mouseAt (knob, { 30, 60 }, { 30, 200 }, c.mods));
        EXPECT_NEAR (knob.value, c.expected, 1e-5f);
    }
}

// Shift held down or let go in the middle of a drag changes the rate from there on: the knob
// never jumps to where the whole drag at the other rate would have put it.
TEST (ArtKnobTest, ShiftMidDragChangesTheRateWithoutAJump)
{
    ArtKnob knob (nullptr, { 0.3f, 0.64f }, 0.07f);
    knob.setBounds (0, 0, 63, 63);
    knob.value = knob.rawValue = 0.3f;
    const juce::ModifierKeys plain (juce::ModifierKeys::leftButtonModifier);
    const juce::ModifierKeys fine (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
    knob.mouseDown (pressAt (knob, { 30, 200 }, plain));
    struct Step { float y; juce::ModifierKeys mods; float expected; };
    // Each move adds its own distance at the rate in force: 14 units give 0.01 with shift and 0.05
    // without. The last step goes back 168 units with shift, so 0.86 loses 0.12 and ends at 0.74,
    // not at the starting 0.3 even though the mouse is back where it was pressed. Changing shift
    // without moving adds nothing.
    const Step steps[] { { 60, plain, 0.8f }, { 60, fine, 0.8f }, { 46, fine, 0.81f }, { 46, plain, 0.81f }, { 32, plain, 0.86f },
                         { 32, fine, 0.86f }, { 200, fine, 0.74f } };
    for (const auto& s : steps)
    {
        knob.mouseDrag (mouseAt (knob, { 30, s.y }, { 30, 200 }, s.mods));
        EXPECT_NEAR (knob.value, s.expected, 1e-5f) << s.y << (s.mods.isShiftDown() ? " with shift" : "");
    }
}

TEST (PlateSliderTest, SteppedPlateTakesTheNearestStepAndReportsOnlyStepChanges)
{
    PlateSlider plate (nullptr, juce::Colours::blue, juce::Colours::red, 4);
    plate.setBounds (0, 0, 200, 40);
    std::vector<int> stepsSeen;
    int changes = 0;
    plate.onStep = [&] (int i) { stepsSeen.push_back (i); };
    plate.onChange = [&] (float) { ++changes; };
    plate.setValue (0.4f);
    // Four steps divide the range into thirds: 0.4 × 3 = 1.2, nearest to step 1, so the value
    // becomes 1/3.
    EXPECT_FLOAT_EQ (plate.value, 1.0f / 3.0f);
    plate.setValue (0.34f);
    EXPECT_FLOAT_EQ (plate.value, 1.0f / 3.0f);
    // 0.34 also lands on step 1, so the second call reports nothing. A stepped plate answers
    // through onStep and leaves onChange alone.
    EXPECT_EQ (stepsSeen, std::vector<int> { 1 });
    EXPECT_EQ (changes, 0);
}

TEST (PlateSliderTest, PressJumpsOnlyWhenMoreThan16UnitsFromTheCap)
{
    for (const auto& [offset, jumps] : { std::pair { 10.0f, false }, std::pair { 17.0f, true } })
    {
        PlateSlider plate (nullptr, juce::Colours::blue, juce::Colours::red, 0);
        plate.setBounds (0, 0, 226, 40);   // travel 174
        plate.value = 0.5f;
        // Travel is 226 less a margin of 26 at both ends, so the cap stands at 26 + 0.5 × 174 =
        // 113. A press at 123 leaves it there; one at 130 moves it to (130 − 26) / 174, about
        // 0.598.
        const float x = plate.capX() + offset;
        plate.mouseDown (pressAt (plate, { x, 20 }));
        EXPECT_NEAR (plate.value, jumps ? (x - 26.0f) / 174.0f : 0.5f, 1e-6f) << offset;
    }
}

TEST (ZeroDivisorTest, ControlsWithoutTravelIgnorePressesAndDrags)
{
    PlateSlider plate (nullptr, juce::Colours::blue, juce::Colours::red, 0);
    // Exactly the two margins of 26, so the travel is 0 and turning a position into a value would
    // divide by zero. The fader below goes further, with a travel of −12.
    plate.setBounds (0, 0, 52, 40);
    ColumnFader fader (nullptr);
    fader.setBounds (0, 0, 40, 40);   // along 40 < two margins of 26
    int gestures = 0;
    std::vector<float> values;
    plate.onDragStart = fader.onDragStart = [&] { ++gestures; };
    plate.onChange = fader.onChange = [&] (float v) { values.push_back (v); };
    // The casts give the list a single element type, so both widgets go through the same press,
    // drag and release.
    for (juce::Component* c : { (juce::Component*) &plate, (juce::Component*) &fader })
    {
        c->mouseDown (pressAt (*c, { 40, 35 }));
        c->mouseDrag (mouseAt (*c, { 5, 2 }, { 40, 35 }));
        c->mouseUp (mouseAt (*c, { 5, 2 }, { 40, 35 }));
    }
    // The press is refused as a whole: no gesture starts, so there can be no start without an end,
    // and both values keep their defaults.
    EXPECT_EQ (gestures, 0);
    EXPECT_TRUE (values.empty());
    EXPECT_FLOAT_EQ (plate.value, 0.0f);
    EXPECT_FLOAT_EQ (fader.value, 0.5f);
}

TEST (ColumnFaderTest, HorizontalFaderHasItsTopAtTheRightAndRisesToTheRight)
{
    ColumnFader fader (nullptr);
    fader.horizontal = true;
    fader.setBounds (0, 0, 200, 40);
    fader.value = 1.0f;
    // The cap's centre stays 26 from the end: 200 − 26 = 174.
    EXPECT_FLOAT_EQ (fader.capCentre().x, 174.0f);
    EXPECT_FLOAT_EQ (fader.capCentre().y, 20.0f);
    fader.value = 0.5f;
    const auto cap = fader.capCentre();
    fader.mouseDown (pressAt (fader, cap));
    // Pressing on the cap's centre avoids any jump, so the 37 units of drag alone count: 37 / 148
    // of the travel is 0.25, giving 0.75.
    fader.mouseDrag (mouseAt (fader, cap + juce::Point<float> (37.0f, 0.0f), cap));
    EXPECT_NEAR (fader.value, 0.5f + 37.0f / 148.0f, 1e-6f);
}

TEST (OpaqueBoundsTest, OnlyAlphaAbove128Counts)
{
    auto image = filled (8, 8, juce::Colours::transparentBlack);
    // 0x80 is 128, the highest alpha that is still ignored; 0x81 further down is the lowest that
    // counts.
    image.setPixelAt (2, 3, juce::Colour (0x80ffffffu));
    EXPECT_TRUE (findOpaqueBounds (image).isEmpty());
    // This call also puts the empty result in the cache, which the check after the next pixel
    // change depends on.
    EXPECT_TRUE (opaqueBounds (image).isEmpty());
    image.setPixelAt (5, 6, juce::Colour (0x81ffffffu));
    // The pixel at (2, 3) is still there and still ignored, otherwise the box would reach back to
    // it.
    EXPECT_EQ (findOpaqueBounds (image), juce::Rectangle<float> (5, 6, 1, 1));
    // A changed image is measured again, not served stale from the cache.
    EXPECT_EQ (opaqueBounds (image), juce::Rectangle<float> (5, 6, 1, 1));
    // A null image gives an empty box, so callers have one case to test for both kinds of missing
    // art.
    EXPECT_TRUE (findOpaqueBounds (juce::Image()).isEmpty());
}

TEST (ZeroDivisorTest, SpritesWithoutVisiblePixelsDrawTheFallbacks)
{
    const juce::Image invalid;
    // A valid image whose alpha of 100 is below the limit, so its visible bounds are empty.
    // Scaling a sprite by such bounds would divide by zero, which is why it must take the same
    // path as a null image.
    const auto faint = filled (20, 20, juce::Colour (0x64ffffffu));   // alpha 100 everywhere
    for (const auto* sprite : { &invalid, &faint })
    {
        auto image = filled (100, 100, juce::Colours::transparentBlack);
        {
            juce::Graphics g (image);
            // A quarter turn is asked for on purpose: the plain bar has to ignore it, as the two
            // pixels checked below show.
            drawCap (g, *sprite, { 50, 50 }, 40, juce::MathConstants<float>::halfPi, 1.0f);
        }
        // An unrotated 40 × 16 grey bar: across at y 50, not along x 50.
        EXPECT_EQ (image.getPixelAt (35, 50).getARGB(), 0xff808080u);
        EXPECT_EQ (image.getPixelAt (50, 35).getAlpha(), 0);

        ArtKnob knob (sprite, { 0.3f, 0.64f }, 0.07f);
        knob.setBounds (0, 0, 60, 60);
        const auto shot = quen::test::snapshot (knob);
        EXPECT_EQ (shot.getPixelAt (20, 40).getARGB(), 0xff1a1822u);
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 60; ++x)
                ASSERT_FALSE (std::isnan (shot.getPixelAt (x, y).getFloatAlpha()));
    }
}

TEST (PushButtonTest, TwoClicksLatchAndReleaseTheSprings)
{
    PushButton key ("GATE");
    key.setBounds (0, 0, 40, 40);
    std::vector<std::pair<float, float>> targets;
    // Notes the spring targets after the press and again after the release, so a click adds two
    // pairs.
    auto click = [&] (juce::Point<float> releaseAt)
    {
        key.mouseDown (pressAt (key, { 20, 20 }));
        targets.emplace_back (key.pressTarget, key.lightTarget);
        key.mouseUp (mouseAt (key, releaseAt, { 20, 20 }));
        targets.emplace_back (key.pressTarget, key.lightTarget);
    };
    click ({ 20, 20 });
    click ({ 20, 20 });
    // Pairs of press and light. Going down always aims the press at 1. The first release latches
    // the key half sunk at 0.45 and lit, and the second lets it out to 0 and dark. The light
    // changes on release, not on the press.
    const std::vector<std::pair<float, float>> expected { { 1.0f, 0.0f }, { 0.45f, 1.0f }, { 1.0f, 1.0f }, { 0.0f, 0.0f } };
    EXPECT_EQ (targets, expected);
    EXPECT_FALSE (key.on);
    targets.clear();
    click ({ 90, 20 });   // released outside: nothing changes, the springs go back to rest
    EXPECT_FALSE (key.on);
    EXPECT_EQ (targets.back(), std::make_pair (0.0f, 0.0f));
    // The limit of 600 steps turns a spring that never settles into a failure instead of an
    // endless loop.
    for (int i = 0; i < 600 && key.isTimerRunning(); ++i)
        key.timerCallback();
    EXPECT_FALSE (key.isTimerRunning());
    // Exactly 0, so the spring is set to its target when it stops instead of staying a tiny
    // distance away.
    EXPECT_EQ (key.press, 0.0f);
}

TEST (LampTest, SpikeHoldsOneSecondFadesHalfASecondThenFollowsTheLiveLevel)
{
    // Must exist before the lamp's first reading, since the lamp takes its time from the current
    // clock.
    quen::test::FakeClock clock;
    float reading = 1.0f;
    Lamp lamp (nullptr, [&] { return reading; }, 1000.0, 500.0);
    lamp.stopTimer();
    // One tick at time 0 takes in the spike; the level then drops to 0, so what is shown
    // afterwards comes from the hold and the fade.
    lamp.timerCallback();
    reading = 0.0f;
    struct Probe { double atMs; float shown; };
    // The lamp changes on ticks 1000/30 ms apart, so a probe sees the last tick before it. For
    // 1480 that is tick 44 at 1466.7 ms: 1 − 466.7 / 500 = 0.067. For 1250 it is 1233.3 ms and
    // 0.533, which the tolerance of 0.04 allows against 0.5.
    const Probe probes[] { { 990.0, 1.0f }, { 1250.0, 0.5f }, { 1480.0, 0.067f }, { 1600.0, 0.0f } };
    double t = 0.0;
    for (const auto& p : probes)
    {
        while (t + 1000.0 / 30.0 <= p.atMs)
        {
            clock.advance (1000.0 / 30.0);
            t += 1000.0 / 30.0;
            lamp.timerCallback();
        }
        EXPECT_NEAR (lamp.shown, p.shown, 0.04f) << p.atMs;
    }
}

TEST (SegmentMeterTest, FallsBy1Point3DbATick)
{
    float reading = 0.0f;
    SegmentMeter meter ([&] { return reading; });
    meter.stopTimer();
    // The first tick brings the shown level to the reading of 0 dB, the starting point for the
    // fall.
    meter.timerCallback();
    EXPECT_FLOAT_EQ (meter.shownDb, 0.0f);
    reading = -90.0f;
    // The reading is far below, yet the shown level goes down by 1.3 dB per tick: 30 × 1.3 = 39.
    for (int i = 0; i < 30; ++i)
        meter.timerCallback();
    EXPECT_NEAR (meter.shownDb, -39.0f, 1e-3f);   // 39 dB in one second at 30 Hz
}

// However short the meter, its 26 bars stay 26 separate bars stacked upwards: a bar never
// gets a height below zero (which drew it upside down over the bar above it).
TEST (SegmentMeterTest, EveryBarIsItsOwnBandAtAnyHeight)
{
    for (const int height : { 300, 120, 100, 80 })
    {
        // No reading callback is needed: the timer is stopped and the shown level is set by hand.
        SegmentMeter meter ({});
        meter.stopTimer();
        meter.shownDb = 6.0f;   // every bar lit
        meter.setBounds (0, 0, 20, height);
        juce::Image image (juce::Image::ARGB, 20, height, true);
        {
            juce::Graphics g (image);
            meter.paint (g);
        }
        int bands = 0;
        bool inBand = false;
        for (int y = 0; y < height; ++y)
        {
            const bool lit = image.getPixelAt (10, y).getAlpha() > 128;
            // Goes down the middle column and counts each change from unlit to lit. Bars that
            // touch or overlap would merge into one band and lower the count, so 26 also proves
            // that there is a gap between neighbours.
            bands += lit && ! inBand ? 1 : 0;
            inBand = lit;
        }
        EXPECT_EQ (bands, 26) << height << " px";
    }
}

TEST (LegendTest, DragStartsAfterFourUnitsAndThenReportsWholeSteps)
{
    Legend legend (21.0f);
    legend.setBounds (0, 0, 120, 30);
    int starts = 0;
    std::vector<float> drags;
    legend.onDragStart = [&] { ++starts; };
    legend.onDrag = [&] (float d) { drags.push_back (d); };
    legend.mouseDown (pressAt (legend, { 10, 20 }));
    // 3 units up is below the threshold, so this may still turn out to be a click.
    legend.mouseDrag (mouseAt (legend, { 10, 17 }, { 10, 20 }));
    EXPECT_EQ (starts, 0);
    legend.mouseDrag (mouseAt (legend, { 10, 16 }, { 10, 20 }));
    EXPECT_EQ (starts, 1);
    EXPECT_TRUE (drags.empty());
    // Distance is counted from where the drag began, y 16, and not from the press at y 20: 16 − 11
    // = 5. The four units that started the drag are not reported, so the value does not jump.
    legend.mouseDrag (mouseAt (legend, { 10, 11 }, { 10, 20 }));
    EXPECT_EQ (drags, std::vector<float> { 5.0f });
}

TEST (LegendTest, FlashEndsWithARepaint120MsLaterOnlyWhileTheLegendExists)
{
    quen::test::FakeClock clock;
    // Held by pointer so that the legend can be destroyed while its repaint is still waiting in
    // the clock.
    auto legend = std::make_unique<Legend> (21.0f);
    legend->flash();
    // The flash is over at 110 ms, before the repaint at 120 ms, so that repaint already draws the
    // legend in its normal state.
    EXPECT_DOUBLE_EQ (legend->flashUntil, clock.now + 110.0);
    legend.reset();
    clock.advance (200.0);   // the delayed repaint finds the legend gone and does nothing
}

// A squeezing legend narrows text a little wider than itself and cuts a value that would need
// more (a long preset name was pressed into an unreadable smear a fifth of its width): the
// status readings at their widest are only narrowed, a long or non-ASCII name keeps its start
// and an ellipsis, and what is drawn fits the legend.
TEST (LegendTest, SqueezeNarrowsALittleAndCutsALongValue)
{
    const juce::String ellipsis = juce::String::charToString ((juce::juce_wchar) 0x2026);
    // JUCE reads a plain char string as ASCII, so text with other letters has to go through
    // fromUTF8.
    const auto longName = juce::String::fromUTF8 ("Grüße aus Köln, a very long preset name for the Tuesday night jam session at the club");
    struct Case
    {
        const char* what;
        float height, width;
        juce::String label, value;
        bool dot, cut;
    };
    // The three readings that are not cut check that a small overflow is solved by narrowing
    // alone. The last case has no spaces, so a cut cannot depend on finding a word boundary.
    const Case cases[] {
        { "a name that fits", 21.2265625f, 180, "PRESET", "No preset", false, false },
        { "memory at its widest", 27, 128, "MEM", "999 MB", false, false },
        { "the load at its widest", 27, 94, "CPU", "100%", false, false },
        { "a long name", 21.2265625f, 180, "PRESET", longName, false, true },
        { "a long name, changed", 21.2265625f, 180, "PRESET", longName, true, true },
        { "one long word", 21.2265625f, 180, "PRESET", juce::String::repeatedString ("W", 60), false, true },
    };
    for (const auto& c : cases)
    {
        Legend legend (c.height);
        legend.squeeze = true;
        legend.label = c.label;
        legend.value = c.value;
        legend.dot = c.dot;
        // fitted() returns the layout and the horizontal scale to draw it with. The layout's total
        // is the width before scaling, so the two are multiplied to compare with the legend.
        const auto [l, scale] = legend.fitted (c.width);
        EXPECT_GE (scale, Legend::leastSqueeze) << c.what;
        EXPECT_LE (l.total * scale, c.width + 0.01f) << c.what;
        EXPECT_EQ (l.valueText.endsWith (ellipsis), c.cut) << c.what << ": " << l.valueText << " at " << scale;
        // Without an ellipsis this returns the whole text, so the next check covers both the cut
        // and the uncut values. The value is laid out in capitals, hence the conversion there.
        const auto kept = l.valueText.upToLastOccurrenceOf (ellipsis, false, false);
        EXPECT_TRUE (c.value.toUpperCase().startsWith (kept)) << c.what << ": " << l.valueText;
        if (c.cut)
        {
            // Guards against a cut that fits by leaving next to nothing of the name.
            EXPECT_GE (kept.length(), 8) << c.what << ": " << l.valueText;
        }
    }
}

TEST (EmblemTest, LitImageIsCachedPerScaleAndPressesOutsideThePolygonFallThrough)
{
    juce::Path outline;
    // The outline is in the same parent coordinates as the image rectangle, whose middle is also
    // (836, 699).
    outline.addPolygon ({ 836, 699 }, 8, 62.0f);
    Emblem emblem (outline, { 799, 662, 74, 74 });
    emblem.lamp = juce::Colour (0xff9778ffu);
    const auto first = emblem.litImage (2.0f);
    ASSERT_TRUE (first.isValid());
    // The lit image reaches 5 units past the 74 on both sides to leave room around it, and is
    // rendered at the painted scale: 84 × 2 = 168 pixels.
    EXPECT_EQ (first.getWidth(), 2 * (74 + 10));
    const auto again = emblem.litImage (2.0f);
    // A scale that differs by a rounding error must not cause a new render, so 2.0005 gets the
    // image made for 2.
    const auto near = emblem.litImage (2.0005f);
    EXPECT_EQ (emblem.litRenders, 1);
    // Equal pixel data means the same shared image was handed out, not a second one that looks
    // alike.
    EXPECT_EQ (again.getPixelData(), first.getPixelData());
    EXPECT_EQ (near.getPixelData(), first.getPixelData());
    emblem.litImage (3.0f);
    EXPECT_EQ (emblem.litRenders, 2);

    const auto b = emblem.getBounds();
    EXPECT_FALSE (emblem.hitTest (1, 1));   // bounds corner, outside the octagon
    // hitTest takes positions inside the component, so the emblem's own corner is subtracted from
    // the centre.
    EXPECT_TRUE (emblem.hitTest (836 - b.getX(), 699 - b.getY()));
    Emblem dark (outline, { 799, 662, 74, 74 });
    EXPECT_FALSE (dark.litImage (2.0f).isValid());   // no lamp colour: no lit image
}

namespace
{
// A lever with three detents, 0 to 2, lying 30 units apart from y 20. The two functions must be
// inverses of each other, or a dragged lever would not match the pointer.
struct TestLever : DetentLever
{
    TestLever() : DetentLever (3) {}
    float detentY (float p) override { return 20.0f + 30.0f * p; }
    float positionAt (float y) override { return (y - 20.0f) / 30.0f; }
};
} // namespace

TEST (DetentLeverTest, SpringFollowsTheSemiImplicitSequence)
{
    TestLever lever;
    std::vector<int> detents;
    std::vector<float> moves;
    lever.onDetent = [&] (int d) { detents.push_back (d); };
    lever.onMove = [&] (float p) { moves.push_back (p); };
    const auto e = pressAt (lever, { 5, 5 });
    // A negative wheel step moves to the next higher detent. The detent is reported at once, while
    // the drawn position follows through the spring.
    lever.mouseWheelMove (e, wheel (-1.0f));
    EXPECT_EQ (detents, std::vector<int> { 1 });
    EXPECT_TRUE (lever.isTimerRunning());
    for (int i = 0; i < 4; ++i)
        lever.timerCallback();
    // v += ((1 − x)·260 − 22·v)/60, then x += v/60, from rest, computed by hand.
    const double expected[] { 0.07222222222222222, 0.18496913580246915, 0.31523885459533607, 0.4471979814433775 };
    // The first step gives v = 260 / 60 = 4.333 and x = 4.333 / 60 = 0.0722. The position uses the
    // speed just updated; with the old speed the first move would be 0.
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR (moves[(size_t) i], expected[i], 1e-5) << i;
    lever.detent = 2;
    // Stopped so that the running timer checked below must have been started by the wheel step.
    lever.stopTimer();
    lever.mouseWheelMove (e, wheel (-1.0f));   // past the last detent: no change, the spring restarts
    EXPECT_EQ (lever.detent, 2);
    EXPECT_EQ (detents.size(), 1u);
    EXPECT_TRUE (lever.isTimerRunning());
    lever.stopTimer();
}

TEST (ZeroDivisorTest, NonFiniteInputChangesNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    ArtKnob knob (nullptr, { 0.3f, 0.64f }, 0.07f);
    PlateSlider plate (nullptr, juce::Colours::blue, juce::Colours::red, 0);
    int calls = 0;
    knob.onDragStart = plate.onDragStart = [&] { ++calls; };
    knob.onChange = plate.onChange = [&] (float) { ++calls; };
    // The value is refused before a gesture begins, so not even onDragStart is called.
    knob.mouseWheelMove (pressAt (knob, { 1, 1 }), wheel (nan));
    plate.setValue (nan);
    plate.setValue (std::numeric_limits<float>::infinity());   // clamps to the end
    EXPECT_FLOAT_EQ (knob.value, 0.5f);
    EXPECT_FLOAT_EQ (knob.rawValue, 0.5f);
    EXPECT_FLOAT_EQ (plate.value, 1.0f);
    // The single call is the change to 1 caused by the infinite value; the two inputs that are not
    // numbers caused none.
    EXPECT_EQ (calls, 1);
    TestLever lever;
    lever.mouseWheelMove (pressAt (lever, { 1, 1 }), wheel (nan));
    EXPECT_EQ (lever.detent, 0);
    EXPECT_FALSE (lever.isTimerRunning());
}

TEST (FaceTypeTest, EmbeddedFontsLoadAndTheFaceFontUsesThem)
{
    ASSERT_NE (faceTypeface(), nullptr);
    EXPECT_EQ (faceTypeface()->getName(), "Jura");
    ASSERT_NE (b612Typeface (false), nullptr);
    ASSERT_NE (b612Typeface (true), nullptr);
    // The same pointer both times, so the font uses the embedded typeface and not a system font of
    // the same name.
    EXPECT_EQ (faceFont (21.0f).getTypefacePtr(), faceTypeface());
    EXPECT_FLOAT_EQ (faceFont (21.0f).getHeight(), 21.0f);
    // One glyph: tracking adds nothing; an empty text draws nothing.
    juce::Image a (juce::Image::ARGB, 80, 30, true), b (juce::Image::ARGB, 80, 30, true);
    {
        juce::Graphics ga (a), gb (b);
        ga.setColour (juce::Colours::white);
        gb.setColour (juce::Colours::white);
        // Tracking goes between glyphs, so a single letter must look the same at 0 and at 2. The
        // empty text is drawn over the first image, and the comparison below would show any mark
        // it left.
        drawTracked (ga, "W", faceFont (20), 0, { 0, 0, 80, 30 }, 0.0f);
        drawTracked (gb, "W", faceFont (20), 0, { 0, 0, 80, 30 }, 2.0f);
        drawTracked (ga, "", faceFont (20), 0, { 0, 0, 80, 30 }, 2.0f);
    }
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 80; ++x)
            ASSERT_EQ (a.getPixelAt (x, y), b.getPixelAt (x, y));
}
