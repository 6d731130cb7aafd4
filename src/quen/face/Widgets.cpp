/*
 * Draws a face's small controls and turns pointer input into callbacks: text readouts, a
 * gain-reduction bar, a lever with detents, a slide switch and a cabinet slider. Pointer handlers
 * update a control's state first and then call the owner, while painting works from that state.
 * Text goes through one shared line routine, so measured and drawn widths use the same font. The
 * cabinet slider wraps a fader and also drives a separate readout, and its drag index keeps
 * outside updates from moving the cap during a gesture.
 */
#include "quen/face/Widgets.h"

#include "panel/kit/FaceDrawing.h"

#include <cmath>

namespace veldra::marnock
{
namespace
{
const juce::Colour accent { 0xffff8a3du }, body { 0xff22222eu }, outline { 0xff8b6cffu };

juce::Font lineFont (float height) { return face::faceFont (height).withExtraKerningFactor (0.04f); }

// Ctrl counts as a popup click on every platform, so a Ctrl-click does not operate a control.
bool popupClick (const juce::MouseEvent& e) { return e.mods.isPopupMenu() || e.mods.isCtrlDown(); }

// A centred label: squeezed about its point when wider than `width`.
void centredLabel (juce::Graphics& g, const face::Ink& ink, const juce::String& text, juce::Colour colour,
                   juce::Point<float> at, float width, float height)
{
    const float w = face::textWidth (lineFont (height), text).x;
    juce::Graphics::ScopedSaveState saved (g);
    float shown = w;
    // Text 60 wide in a width of 40 is scaled by 2/3 about its point. The area is laid out at the
    // unscaled 60 + 8, since the transform shrinks it too, to about 45. The saved state undoes the
    // transform on return.
    if (w > width && w > 0.0f)
    {
        g.addTransform (juce::AffineTransform::scale (width / w, 1.0f, at.x, at.y));
        shown = w;
    }
    else
        shown = width;
    drawTextLine (g, ink, text, colour, { at.x - (shown + 8.0f) / 2.0f, at.y - 15.0f, shown + 8.0f, 30.0f }, height);
}
} // namespace

// Draws one line of text, with an optional edge beneath it. The edge goes first and one pixel
// lower so that the words cover it, and its alpha is multiplied by the text's so that a dimmed
// label dims as a whole.
void drawTextLine (juce::Graphics& g, const face::Ink& ink, const juce::String& text, juce::Colour colour,
                   juce::Rectangle<float> area, float height)
{
    const auto font = lineFont (height);
    if (! ink.edge.isTransparent())
    {
        g.setColour (ink.edge.withMultipliedAlpha (colour.getFloatAlpha()));
        face::drawGlowText (g, text, font, area.translated (0.0f, 1.0f), ink.weight);
    }
    g.setColour (colour);
    face::drawGlowText (g, text, font, area, ink.weight);
}

// ---- Readout

void Readout::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    // The 4 pixels are slack around the measured text. With 125 in all and bounds of 100 the line
    // is squeezed to 0.8, about the left edge or the centre.
    const float w = face::textWidth (lineFont (height), text).x + 4.0f;
    juce::Graphics::ScopedSaveState saved (g);
    if (w > b.getWidth() && w > 0.0f)
        g.addTransform (juce::AffineTransform::scale (b.getWidth() / w, 1.0f, b.getX() + (leftAligned ? 0.0f : b.getWidth() / 2.0f),
                                                      b.getCentreY()));
    // A copy, so the override affects this paint only and the stored ink stays as it was.
    auto used = ink;
    if (! edgeOverride.isTransparent())
        used.edge = edgeOverride;
    juce::Rectangle<float> r;
    // The left-aligned area is just as wide as the text, which leaves no spare room to shift it.
    // The centred one may exceed the bounds: 125 in 100 starts at -12.5, and the squeeze about 50
    // brings that to 0.
    if (leftAligned)
        r = { b.getX(), b.getY(), std::max (w, 0.0f), b.getHeight() };
    else
    {
        const float width = std::max (b.getWidth(), w);
        r = { b.getX() + (b.getWidth() - width) / 2.0f, b.getY(), width, b.getHeight() };
    }
    drawTextLine (g, used, text, colour, r, height);
}

// ---- GrColumn

GrColumn::GrColumn()
{
    // Display only: clicks pass through to whatever lies beneath.
    setInterceptsMouseClicks (false, false);
}

void GrColumn::timerCallback()
{
    float v = reading ? reading() : 0.0f;
    // jlimit does not tame a NaN, so a non-finite reading becomes 0 dB, an empty bar, as does an
    // unset callback.
    v = std::isfinite (v) ? juce::jlimit (-24.0f, 0.0f, v) : 0.0f;
    if (std::abs (v - shown) > 0.05f)
    {
        shown = v;
        repaint();
    }
}

void GrColumn::paint (juce::Graphics& g)
{
    // Reduction is negative, so -6 / -24 = 0.25; a column 96 high then shows a bar of 24.
    const float f = juce::jlimit (0.0f, 1.0f, shown / -24.0f);
    const auto b = getLocalBounds().toFloat();
    if (! boxed)
    {
        // Unboxed, the bar hangs from the top and grows downwards; below half a pixel nothing is
        // drawn, the end line included.
        const float bar = b.getHeight() * f;
        if (bar < 0.5f)
            return;
        g.setColour (outline);
        g.fillRoundedRectangle ({ b.getX(), b.getY(), b.getWidth(), bar }, 2.0f);
        g.setColour (accent);
        g.fillRect (juce::Rectangle<float> (b.getX() - 1.0f, b.getY() + bar - 1.0f, b.getWidth() + 2.0f, 2.0f));
        return;
    }
    g.setColour (juce::Colour (0xff020205u));
    g.fillRoundedRectangle (b, b.getHeight() / 2.0f);
    g.setColour (juce::Colours::white.withAlpha (0.14f));
    g.drawRoundedRectangle (b.reduced (0.5f), b.getHeight() / 2.0f, 1.0f);
    // Boxed, the bar runs left to right inside a margin of 2 pixels at each end: 104 wide at 0.25
    // gives 25.
    const float length = (b.getWidth() - 4.0f) * f;
    if (length < 0.5f)
        return;
    g.setColour (outline);
    g.fillRoundedRectangle ({ b.getX() + 2.0f, b.getY() + 2.0f, length, b.getHeight() - 4.0f }, (b.getHeight() - 4.0f) / 2.0f);
    g.setColour (accent);
    g.fillRect (juce::Rectangle<float> (b.getX() + 2.0f + length - 1.0f, b.getY() + 1.0f, 2.0f, b.getHeight() - 2.0f));
}

// ---- ChannelLever

ChannelLever::ChannelLever (juce::StringArray labelTexts, std::vector<float> ys, float slot, float damp, float lw, float lh,
                            face::Ink inks)
    : DetentLever ((int) ys.size()), labels (std::move (labelTexts)), detentYs (std::move (ys)), slotX (slot), labelWidth (lw),
      labelHeight (lh), ink (inks)
{
    // The detent count reaches DetentLever from ys before ys is moved into detentYs, because a
    // base is constructed before the members.
    damping = damp;
}

// Turns a position in detents into a y by linear interpolation. With rows at 800, 850 and 920,
// position 1.5 gives 885. No rows give 0.
float ChannelLever::detentY (float p)
{
    const auto& t = detentYs;
    const int n = (int) t.size();
    if (n == 0)
        return 0.0f;
    if (n <= 1)
        return t[0];
    p = juce::jlimit (0.0f, (float) (n - 1), p);
    // Held to n - 2 so that i + 1 exists: at the last detent, p = 2 of three rows, i is 1 and the
    // fraction 1.
    const int i = std::min ((int) std::floor (p), n - 2);
    return t[(size_t) i] + (t[(size_t) i + 1] - t[(size_t) i]) * (p - (float) i);
}

// The inverse of detentY, for rows in ascending order: 885 between 850 and 920 gives 1.5. Anything
// beyond the ends maps to the first or last detent.
float ChannelLever::positionAt (float y)
{
    const auto& t = detentYs;
    const int n = (int) t.size();
    if (n == 0 || y <= t[0])
        return 0.0f;
    if (n < 2)
        return (float) (n - 1);
    // On reaching step i, y is already known to be above t[i], so a match means t[i + 1] is larger
    // still and the divisor cannot be zero, even with equal rows.
    for (int i = 0; i + 1 < n; ++i)
        if (y <= t[(size_t) i + 1])
            return (float) i + (y - t[(size_t) i]) / (t[(size_t) i + 1] - t[(size_t) i]);
    return (float) (n - 1);
}

void ChannelLever::mouseDown (const juce::MouseEvent& e)
{
    // A popup click is never a press on this face; the lever has no menu.
    if (popupClick (e))
        return;
    dragging = true;
    moved = false;
    // Stops the glide of an earlier release, which would otherwise go on moving the lever under
    // the hand.
    stopTimer();
    const float hy = detentY (position);
    const auto p = e.position;
    const bool inColumn = p.x >= slotX - 22.0f && p.x <= slotX + 22.0f;
    // Pressed on the cap, the lever keeps its distance to the pointer and does not jump: cap at
    // 885, press at 890, offset -5, so a drag to 900 puts it at 895. Pressed elsewhere, the offset
    // is 0 and the cap goes to the pointer.
    grabOffset = inColumn && p.y >= hy - 14.0f && p.y < hy + 14.0f ? hy - p.y : 0.0f;
    repaint();
    if (onGrab)
        onGrab();
}

void ChannelLever::mouseDrag (const juce::MouseEvent& e)
{
    // A NaN y would fail each comparison in positionAt and come out as the last detent, so it is
    // rejected here.
    if (! dragging || ! e.mouseWasDraggedSinceMouseDown() || ! std::isfinite (e.position.y))
        return;
    moved = true;
    float p = positionAt (e.position.y + grabOffset);
    const float k = std::round (p);
    // Within 0.22 of a detent the lever snaps onto it: 1.15 becomes 1, while 1.3 stays.
    if (std::abs (p - k) < 0.22f)
        p = k;
    position = target = p;
    velocity = 0.0f;
    // Reports a detent only when the lever sits on it, and once per arrival, since detent is
    // updated before the call. A quick drag can pass a row without a report; the release settles
    // the final one.
    if (p == k && (int) k != detent)
    {
        detent = (int) k;
        if (onDetent)
            onDetent (detent);
    }
    repaint();
    if (onMove)
        onMove (position);
}

void ChannelLever::mouseUp (const juce::MouseEvent& e)
{
    if (! dragging)
        return;
    // Without a drag, the pointer chooses the nearest row; on the cap the offset leads back to the
    // cap's own position.
    const float r = moved ? position : positionAt (e.position.y + grabOffset);
    dragging = false;
    moved = false;
    const int k = juce::jlimit (0, std::max (0, detents - 1), (int) std::round (r));
    const bool changed = k != detent;
    detent = k;
    target = (float) k;
    // The lever now glides from where it was left to the target. State is complete before the
    // callbacks, so they can read detent or move the lever themselves.
    startTimerHz (60);
    if (changed && onDetent)
        onDetent (k);
    if (onRelease)
        onRelease();
    repaint();
}

void ChannelLever::paint (juce::Graphics& g)
{
    const int nearest = juce::jlimit (0, std::max (0, detents - 1), (int) std::round (position));
    if (painter)
    {
        juce::Graphics::ScopedSaveState saved (g);
        // The painter draws in the parent's coordinates. The shift ends with this block, so the
        // cap below is back in local ones.
        g.addTransform (juce::AffineTransform::translation (-(float) getX(), -(float) getY()));
        painter (g, nearest);
    }
    else
        for (int i = 0; i < labels.size() && i < (int) labelPoints.size(); ++i)
        {
            const auto colour = i == nearest ? ink.words : ink.words.withAlpha (std::max (dimAlpha, 0.45f));
            centredLabel (g, ink, labels[i], colour, labelPoints[(size_t) i], labelWidth, labelHeight);
        }
    const float y = detentY (position);
    const juce::Rectangle<float> box { slotX - 22.0f, y - 14.0f, 44.0f, 28.0f };
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.fillRoundedRectangle (box.translated (0.0f, 2.5f), 6.0f);
    g.setColour (body);
    g.fillRoundedRectangle (box, 6.0f);
    g.setColour (outline);
    g.drawRoundedRectangle ({ box.getX() + 0.9f, box.getY() + 0.9f, 42.2f, 26.2f }, 6.0f, 1.8f);
    g.setColour (accent);
    g.fillRoundedRectangle ({ box.getX() + 9.0f, box.getY() + 12.7f, 26.0f, 2.6f }, 1.3f);
    // Drawn only while pressed; a transparent highlight switches it off.
    if (isMouseButtonDown() && ! highlight.isTransparent())
    {
        juce::Path p;
        p.addRoundedRectangle (box.getX() - 1.5f, box.getY() - 1.5f, 47.0f, 31.0f, 7.0f);
        face::drawOutlined (g, p, highlight);
    }
}

// ---- SlideSwitch

SlideSwitch::SlideSwitch (int positions, face::Ink inks) : ink (inks), count (std::max (1, positions)) {}

void SlideSwitch::mouseEnter (const juce::MouseEvent&)
{
    repaint();
    if (onHover)
        onHover (true);
}

void SlideSwitch::mouseExit (const juce::MouseEvent&)
{
    repaint();
    if (onHover)
        onHover (false);
}

// Two positions toggle wherever the click lands. With more, the click's side of the track's centre
// gives the direction, clamped at the ends: at 2 of 0..2 a further step changes nothing and
// onChange stays silent. reversed flips the step because paint mirrors the knob, so the knob still
// moves towards the click.
void SlideSwitch::mouseDown (const juce::MouseEvent& e)
{
    if (popupClick (e))
    {
        if (onPopup)
            onPopup();
        return;
    }
    const int old = position;
    if (count == 2)
        position = position == 0 ? 1 : 0;
    else
    {
        const bool right = e.position.x > track.getCentreX();
        position = juce::jlimit (0, count - 1, position + ((right != reversed) ? 1 : -1));
    }
    repaint();
    if (position != old && onChange)
        onChange (position);
}

void SlideSwitch::paint (juce::Graphics& g)
{
    // The place on screen, from the left: reversed with three positions, position 0 is drawn at 2.
    // The labels light by this, not by position.
    const int v = reversed ? count - 1 - position : position;
    const float cy = track.getCentreY();
    if (plate.isValid())
        g.drawImage (plate, track);
    const auto dim = ink.words.withAlpha (std::max (ink.leastAlpha, 0.5f));
    if (labelWidth > 0.0f)
    {
        centredLabel (g, ink, firstLabel, v == 0 ? ink.values : dim, { track.getX() - 3.0f - labelWidth / 2.0f, cy }, labelWidth, height);
        centredLabel (g, ink, secondLabel, v == count - 1 ? ink.values : dim, { track.getRight() + 3.0f + labelWidth / 2.0f, cy },
                      labelWidth, height);
    }
    if (title.isNotEmpty() && titleWidth > 0.0f)
        centredLabel (g, ink, title, ink.words, { track.getX() - labelWidth - 3.0f - titleWidth / 2.0f, cy }, titleWidth, height);
    const float d = track.getHeight() - 6.0f;
    // For a 60 by 26 track the knob is 20 wide with 34 of travel, so the middle of three stands at
    // 13 + 17 = 30. The max keeps a single position from dividing by zero.
    const float cx = track.getX() + 3.0f + d / 2.0f + (track.getWidth() - 6.0f - d) * (float) v / (float) std::max (1, count - 1);
    g.setColour (body);
    g.fillEllipse (cx - d / 2.0f, cy - d / 2.0f, d, d);
    const float od = std::max (d - 1.8f, 0.0f);
    g.setColour (outline);
    g.drawEllipse (cx - od / 2.0f, cy - od / 2.0f, od, od, 1.8f);
    g.setColour (accent);
    g.fillRoundedRectangle ({ cx - 1.3f, cy - 0.23f * d, 2.6f, 0.46f * d }, 1.3f);
    if (isMouseButtonDown() && ! highlight.isTransparent())
    {
        juce::Path p;
        p.addRoundedRectangle (track.getX() - 1.0f, track.getY() - 1.0f, track.getWidth() + 2.0f, track.getHeight() + 2.0f,
                               track.getHeight() / 2.0f + 1.0f);
        face::drawOutlined (g, p, highlight);
    }
}

// ---- CabinetScreen

CabinetScreen::CabinetScreen (face::Ink inks, const juce::Image* capArt, float capLength, float capSquash)
    : ink (inks), fader (capArt)
{
    fader.horizontal = true;
    fader.capLength = capLength;
    fader.capSquash = capSquash;
    fader.setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
    // Starting from the current index means the first preview comes only when the cap reaches
    // another notch.
    fader.onDragStart = [this] {
        dragIndex = index ? index() : -1;
        // Every gesture starts here, a double click's reset too (it reads the default after this).
        if (defaultIndex)
            fader.defaultValue = juce::jlimit (0.0f, 1.0f, (float) juce::jlimit (0, std::max (0, count - 1), defaultIndex()) / divisions());
    };
    // Moves the cap onto its notch, then previews once per new notch, however many values the drag
    // delivers within it.
    fader.onChange = [this] (float v) {
        snap (v);
        const int i = indexAt (v);
        if (i != dragIndex)
        {
            dragIndex = i;
            if (onPreview)
                onPreview (i);
            refresh();
        }
    };
    fader.onDragEnd = [this] {
        const int i = indexAt (fader.value);
        snap (fader.value);
        // Cleared before onChoose so that the refresh afterwards follows index() again: the cap
        // stays if the owner took the choice and returns if it did not.
        dragIndex = -1;
        if (onChoose)
            onChoose (i);
        refresh();
    };
    fader.onPopup = [this] (const juce::MouseEvent&) {
        if (onPopup)
            onPopup();
    };
    addAndMakeVisible (fader);
    startTimerHz (4);
}

// Nearest notch, clamped to the list: with 11 divisions, 0.5 gives 5.5 and rounds to 6. An empty
// list gives 0.
int CabinetScreen::indexAt (float v) const
{
    return juce::jlimit (0, std::max (0, count - 1), (int) std::round (v * divisions()));
}

void CabinetScreen::snap (float v)
{
    const float s = juce::jlimit (0.0f, 1.0f, (float) indexAt (v) / divisions());
    // Writes the value directly, without calling onChange, so snapping inside that callback does
    // not re-enter it.
    if (std::abs (fader.value - s) >= 1e-6f)
    {
        fader.value = s;
        fader.repaint();
    }
}

void CabinetScreen::mouseMove (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

void CabinetScreen::resized()
{
    // -1 stands for no notches; the count is read at layout rather than in the constructor.
    fader.ticks = notched ? count - 1 : -1;
    fader.pressColour = accent;
    fader.setBounds (getLocalBounds());
}

// Brings the readout and cap in line with the name and index callbacks, touching only what
// changed. The name OFF dims both; the readout is optional.
void CabinetScreen::refresh()
{
    const juce::String n = name ? name() : juce::String();
    if (n != lastName)
    {
        lastName = n;
        const bool off = n == "OFF";
        if (readout != nullptr)
        {
            readout->colour = off ? ink.values.withAlpha (std::max (ink.leastAlpha, 0.45f)) : ink.values;
            if (readout->text != n)
            {
                readout->text = n;
                readout->repaint();
            }
        }
        fader.setAlpha (off ? 0.5f : 1.0f);
    }
    // During a drag the cap belongs to the hand. A negative index leaves it where it is.
    if (dragIndex < 0 && index)
        if (const int i = index(); i >= 0)
        {
            const float v = (float) i / divisions();
            if (std::abs (fader.value - v) > 0.001f)
            {
                fader.value = std::min (v, 1.0f);
                fader.repaint();
            }
        }
}
} // namespace veldra::marnock
