/*
 * Turns drags, wheel turns and double clicks into a position and paints the knob there. Each of
 * them sets rawValue, the position before snapping, then hands its snapped form to take, which
 * passes it on with value and onChange. paint works from value, not from rawValue.
 */
#include "panel/kit/ArtKnob.h"

#include "panel/kit/FaceDrawing.h"
#include "panel/kit/Palette.h"
#include "panel/kit/WidgetInput.h"

namespace veldra::face
{
ArtKnob::ArtKnob (const juce::Image* s, juce::Point<float> pointer, float width)
    : sprite (s), pointerInner (pointer.x), pointerOuter (pointer.y), pointerWidth (width)
{
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

float ArtKnob::snapped (float x) const
{
    return snap ? juce::jlimit (0.0f, 1.0f, snap (x)) : x;
}

void ArtKnob::take (float position)
{
    input::take (value, position, *this, onChange);
}

void ArtKnob::paint (juce::Graphics& g)
{
    const float s = (float) std::min (getWidth(), getHeight());
    const auto square = getLocalBounds().toFloat().withSizeKeepingCentre (s, s);
    const float r = s / 2.0f;
    if (sprite != nullptr && usableSprite (*sprite))
    {
        // Fits the sprite's opaque part, not its transparent border, into the square. Its corner
        // moves to the origin first, so scaling by f leaves that corner in place.
        const auto b = opaqueBounds (*sprite);
        const float f = std::min (s / b.getWidth(), s / b.getHeight());
        const auto corner = square.getTopLeft() + (juce::Point<float> (s, s) - juce::Point<float> (b.getWidth(), b.getHeight()) * f) / 2.0f;
        g.setOpacity (1.0f);
        g.drawImageTransformed (*sprite, juce::AffineTransform::translation (-b.getX(), -b.getY()).scaled (f).translated (corner));
    }
    else
    {
        g.setColour (juce::Colour (0xff1a1822u));
        g.fillEllipse (square);
    }

    const float v = snapped (value);
    drawnValue = v;
    const float t = pointerWidth * r;
    juce::Path pointer;
    // Built pointing straight up from the origin, so the rotation turns it about the knob's
    // centre: 0.5 gives 0°, 0.75 gives 67.5°.
    pointer.addRoundedRectangle (-t / 2.0f, -pointerOuter * r, t, (pointerOuter - pointerInner) * r, t / 2.0f);
    pointer.applyTransform (juce::AffineTransform::rotation (juce::degreesToRadians (v * 270.0f - 135.0f))
                                .translated (square.getCentre()));
    const bool held = isMouseButtonDown();
    juce::DropShadow (palette::accent.withAlpha (held ? 1.0f : 0.85f), std::max (1, juce::roundToInt (0.1f * r)), {})
        .drawForPath (g, pointer);
    auto fill = juce::Colour (0xffd9c8ffu);
    g.setColour (held ? fill.brighter (0.15f) : fill);
    g.fillPath (pointer);
}

void ArtKnob::mouseDown (const juce::MouseEvent& e)
{
    // A popup press returns before dragging is set, so it starts no drag and calls neither
    // onDragStart nor onDragEnd.
    if (input::isPopupClick (e.mods) && onPopup)
    {
        onPopup (e);
        return;
    }
    dragging = true;
    dragStartValue = snapped (value);
    dragStartY = e.getScreenY();
    dragFine = e.mods.isShiftDown();
    if (onDragStart)
        onDragStart();
}

void ArtKnob::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;
    // Shift pressed or let go mid-drag: the drag goes on at the other rate from where it is.
    if (e.mods.isShiftDown() != dragFine)
    {
        dragFine = e.mods.isShiftDown();
        dragStartValue = rawValue;
        dragStartY = e.getScreenY();
    }
    const float d = dragFine ? 1400.0f : 280.0f;
    // Measured from the drag's start, not the last event, so snapping swallows no small movement:
    // 70 pixels up from 0.5 gives 0.75, or 0.55 with shift.
    rawValue = juce::jlimit (0.0f, 1.0f, dragStartValue + (float) (dragStartY - e.getScreenY()) / d);
    take (snapped (rawValue));
}

void ArtKnob::mouseUp (const juce::MouseEvent&)
{
    if (! dragging)
        return;
    dragging = false;
    if (onDragEnd)
        onDragEnd();
}

void ArtKnob::mouseDoubleClick (const juce::MouseEvent&)
{
    input::gesture (onDragStart, [this]
    {
        rawValue = juce::jlimit (0.0f, 1.0f, defaultValue);
        take (snapped (rawValue));
    }, onDragEnd);
}

void ArtKnob::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // A NaN would pass through jlimit and stay in rawValue, spoiling later wheel turns too.
    if (! std::isfinite (wheel.deltaY))
        return;
    input::gesture (onDragStart, [&]
    {
        const float step = wheel.isReversed ? -0.12f : 0.12f;
        // Adds to the unsnapped position, so turns too small to reach the next snap step still add
        // up. A deltaY of 0.5 adds 0.06.
        rawValue = juce::jlimit (0.0f, 1.0f, rawValue + step * wheel.deltaY);
        take (snapped (rawValue));
    }, onDragEnd);
}

void ArtKnob::mouseEnter (const juce::MouseEvent&) { input::hover (*this, onHover, true); }
void ArtKnob::mouseExit (const juce::MouseEvent&) { input::hover (*this, onHover, false); }
} // namespace veldra::face
