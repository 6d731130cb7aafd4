/*
 * Lays out, paints and drags the fader in one upright frame, where y falls from pMax at value 0 to
 * margin at value 1. geometry works that frame out afresh from the current size and settings, and
 * painting, hit testing and dragging all use it, so they agree on where the cap is. A fader on its
 * side is the same drawing turned by uprightToLocal, with the mouse handlers mapping x back by
 * hand.
 */
#include "panel/kit/ColumnFader.h"

#include "panel/kit/FaceDrawing.h"
#include "panel/kit/Palette.h"
#include "panel/kit/WidgetInput.h"

#include <cmath>

namespace veldra::face
{
ColumnFader::ColumnFader (const juce::Image* sprite) : capSprite (sprite)
{
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

ColumnFader::Geometry ColumnFader::geometry() const
{
    Geometry q {};
    q.across = (float) (horizontal ? getHeight() : getWidth());
    q.along = (float) (horizontal ? getWidth() : getHeight());
    const float k = scale;
    q.capLength = capLength > 0.0f ? capLength : q.across - 8.0f;
    q.margin = 26.0f * k;
    if (capSquash < 1.0f && capSprite != nullptr && usableSprite (*capSprite))
    {
        const auto b = opaqueBounds (*capSprite);
        // Half the cap's drawn height plus a small gap, so a squashed cap gets a longer travel. An
        // opaque part of 100 × 60 at capLength 40 and squash 0.5 gives 6 + 3 = 9 at scale 1.
        q.margin = (b.getHeight() / 2.0f * q.capLength / std::max (b.getWidth(), 1.0f)) * capSquash + 3.0f * k;
    }
    // Keeps the travel from going negative when the component is shorter than two margins: 40
    // along with margin 26 gives pMax 26 and travel 0.
    q.pMax = std::max (q.along - q.margin, q.margin);
    q.travel = q.pMax - q.margin;
    return q;
}

juce::AffineTransform ColumnFader::uprightToLocal() const
{
    if (! horizontal)
        return {};
    // Upright (x, y) lands at (width − y, x), which puts the upright top at the right end.
    return juce::AffineTransform::rotation (juce::MathConstants<float>::halfPi).translated ((float) getWidth(), 0.0f);
}

juce::Point<float> ColumnFader::capCentre() const
{
    const auto q = geometry();
    return juce::Point<float> (q.across / 2.0f, q.pMax - value * q.travel).transformedBy (uprightToLocal());
}

void ColumnFader::take (float position)
{
    input::take (value, position, *this, onChange);
}

void ColumnFader::paint (juce::Graphics& g)
{
    const auto q = geometry();
    const float k = scale;
    juce::Graphics::ScopedSaveState saved (g);
    g.addTransform (uprightToLocal());
    g.setColour (juce::Colour (0xff020205u));
    g.fillRoundedRectangle (q.across / 2.0f - 3.0f * k, q.margin - 8.0f * k, 6.0f * k, q.travel + 16.0f * k, 3.0f * k);
    if (ticks >= 0)
    {
        for (int i = 0; i <= ticks; ++i)
        {
            const bool marked = i == markedTick;
            const float length = marked ? 12.0f * k : 7.0f * k;
            // Tick 0 sits at pMax and the last one at the margin; a single tick (ticks 0) must
            // skip the division.
            const float y = ticks > 0 ? q.pMax - (float) i * q.travel / (float) ticks : q.pMax;
            g.setColour (palette::orange.withAlpha (marked ? 0.95f : 0.6f));
            g.fillRect (q.across - 6.0f * k - length, y - 0.8f, length, 1.6f);
        }
    }
    const juce::Point<float> cap (q.across / 2.0f, q.pMax - value * q.travel);
    const juce::Image none;
    const auto& sprite = capSprite != nullptr ? *capSprite : none;
    drawCap (g, sprite, cap, q.capLength, 0.0f, capSquash);
    if (isMouseButtonDown())
        drawCapOutline (g, sprite, pressColour, cap, q.capLength, 0.0f, capSquash);
}

void ColumnFader::mouseDown (const juce::MouseEvent& e)
{
    const auto q = geometry();
    if (! input::beginPress (e, q.travel, dragging, pressed, onPopup, onDragStart))
        return;
    const float p = horizontal ? (float) getWidth() - e.position.x : e.position.y;
    // A press within 16 pixels of the cap's centre grabs it without a jump. With pMax 226, travel
    // 200 and value 0.5 the cap is at 126, so a press at 76 jumps to 0.75.
    if (std::abs (p - (q.pMax - value * q.travel)) > 16.0f)
        take ((q.pMax - p) / q.travel);
    // Read after the jump, so the drag goes on from the new place.
    dragStartValue = value;
}

void ColumnFader::mouseDrag (const juce::MouseEvent& e)
{
    const auto q = geometry();
    if (! dragging || ! pressed || q.travel <= 0.0f)
        return;
    const float d = horizontal ? (float) -e.getDistanceFromDragStartX() : (float) e.getDistanceFromDragStartY();
    take (dragStartValue - d / q.travel);
}

void ColumnFader::mouseUp (const juce::MouseEvent&)
{
    if (dragging && pressed && onDragEnd)
        onDragEnd();
    pressed = false;
    // paint outlines the cap while the button is down, so letting go needs a repaint even if the
    // value stayed.
    repaint();
}

void ColumnFader::mouseDoubleClick (const juce::MouseEvent& e)
{
    // A double popup click belongs to the popup, as its single clicks do: no reset.
    if (input::isPopupClick (e.mods) && onPopup)
        return;
    input::gesture (onDragStart, [this] { take (defaultValue); }, onDragEnd);
}

void ColumnFader::mouseEnter (const juce::MouseEvent&) { input::hover (*this, onHover, true); }

void ColumnFader::mouseExit (const juce::MouseEvent&) { input::hover (*this, onHover, false); }
} // namespace veldra::face
