/*
 * Measures, fits and draws one line of text, and turns mouse and wheel movement into callbacks.
 * Every paint lays the texts out anew through layout and fitted, so a changed field shows at the
 * next repaint. A press ends as a drag or a click, not both: mouseDrag sets dragging once the
 * pointer has gone far enough, and mouseUp reads it to choose the callback.
 */
#include "panel/kit/Legend.h"

#include "panel/kit/Clock.h"
#include "panel/kit/FaceDrawing.h"
#include "panel/kit/Palette.h"
#include "panel/kit/WidgetInput.h"

namespace veldra::face
{
Legend::Legend (float h) : height (h)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

Legend::Layout Legend::layout() const
{
    Layout l { capitals ? label.toUpperCase() : label, capitals ? value.toUpperCase() : value,
               faceFont (height).withExtraKerningFactor (0.08f), faceFont (height).withExtraKerningFactor (0.03f), 0, 0, 0, 0 };
    l.labelWidth = l.labelText.isEmpty() ? 0.0f : textWidth (l.labelFont, l.labelText).x;
    l.valueWidth = l.valueText.isEmpty() ? 0.0f : textWidth (l.valueFont, l.valueText).x;
    l.gap = (l.labelWidth > 0.0f && l.valueWidth > 0.0f) ? 14.0f : 0.0f;
    // The dot's 16 units are 9 of space and 7 of dot. Label 40, value 30 and a dot make 40 + 14 +
    // 30 + 16 = 100.
    l.total = l.labelWidth + l.gap + l.valueWidth + (dot ? 16.0f : 0.0f);
    return l;
}

// Tries plain narrowing first and cuts the value only if that would go below leastSqueeze. A label
// alone has no value to cut and may be narrowed further.
Legend::Fitted Legend::fitted (float width) const
{
    Fitted f { layout(), 1.0f };
    auto& l = f.layout;
    if (! squeeze || ! (l.total > width) || ! (l.total > 0.0f))
        return f;
    f.scale = std::max (0.0f, width) / l.total;
    if (f.scale >= leastSqueeze || l.valueWidth <= 0.0f)
        return f;
    // The longest start of the value that fits with its ellipsis at the least squeeze (widths
    // grow with the characters kept, so a halving search finds it).
    const juce::String ellipsis = juce::String::charToString ((juce::juce_wchar) 0x2026);
    // Room for the value before scaling. In width 150, label 60, gap 14 and value 186 total 260, a
    // scale of 0.58, so the room is 150 / 0.75 - 74 = 126.
    const float room = width / leastSqueeze - (l.total - l.valueWidth);
    auto cut = [&] (int n) { return l.valueText.substring (0, n).trimEnd() + ellipsis; };
    // The whole value is known not to fit, so the search starts one character short of it. Zero
    // characters is accepted untested, so a lone ellipsis may still need a scale under
    // leastSqueeze.
    int lo = 0, hi = l.valueText.length() - 1;
    while (lo < hi)
    {
        // Rounding up makes lo = mid advance: with lo 3 and hi 4, rounding down would try 3 for
        // ever.
        const int mid = (lo + hi + 1) / 2;
        if (textWidth (l.valueFont, cut (mid)).x <= room)
            lo = mid;
        else
            hi = mid - 1;
    }
    // Measured before valueText is replaced, because cut reads valueText and would shorten the
    // short form again.
    const float w = textWidth (l.valueFont, cut (lo)).x;
    l.valueText = cut (lo);
    l.total += w - l.valueWidth;
    l.valueWidth = w;
    f.scale = l.total > width ? std::max (0.0f, width) / l.total : 1.0f;
    return f;
}

void Legend::flash()
{
    flashUntil = Clock::current().nowMs() + 110.0;
    repaint();
    // This repaint comes just after the flash has run out; without it the bright ink would stay
    // until something else repainted. The legend may be deleted in the meantime, hence the safe
    // pointer.
    Clock::current().callAfter (120, [safe = juce::Component::SafePointer<Legend> (this)]
    {
        if (safe != nullptr)
            safe->repaint();
    });
}

void Legend::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto [l, k] = fitted (bounds.getWidth());
    const bool held = isMouseButtonDown();
    const bool flashed = flashUntil > Clock::current().nowMs();
    // Scaling about the point the text is anchored to makes a box of width total land exactly on
    // the legend's width.
    if (k < 1.0f)
        g.addTransform (juce::AffineTransform::scale (k, 1.0f, leftAligned ? 0.0f : bounds.getCentreX(), 0.0f));
    juce::Rectangle<float> box = leftAligned ? juce::Rectangle<float> (bounds.getX(), bounds.getY(), std::max (l.total, 0.0f), bounds.getHeight())
                                             : juce::Rectangle<float> (l.total, height).withCentre (bounds.getCentre());
    auto drawPart = [&] (const juce::String& text, const juce::Font& font, juce::Colour base, float width)
    {
        const float w = std::min (box.getWidth(), width);
        const juce::Rectangle<float> area (box.getX() - 2.0f, box.getY(), std::max (w + 4.0f, 0.0f), std::max (box.getHeight(), 0.0f));
        auto ink = base;
        if (flashed)
            ink = ink.interpolatedWith (juce::Colours::white, 0.85f);
        else if (held)
            ink = edge.isTransparent() ? ink.brighter (0.5f) : ink.darker (0.6f);
        // Shade sits one unit up and edge one unit down, both drawn under the ink and scaled by
        // its opacity, so faint ink has faint relief.
        if (! shade.isTransparent())
        {
            g.setColour (shade.withMultipliedAlpha (ink.getFloatAlpha()));
            drawGlowText (g, text, font, area.translated (0.0f, -1.0f), weight);
        }
        if (! edge.isTransparent())
        {
            g.setColour (edge.withMultipliedAlpha (held ? 1.6f : 1.0f).withMultipliedAlpha (ink.getFloatAlpha()));
            drawGlowText (g, text, font, area.translated (0.0f, 1.0f), weight);
        }
        g.setColour (ink);
        drawGlowText (g, text, font, area, weight);
        return w;
    };
    if (l.labelWidth > 0.0f)
    {
        const float w = drawPart (l.labelText, l.labelFont, words, l.labelWidth);
        const float advance = w + std::min (box.getWidth() - w, l.gap);
        box.setX (box.getX() + advance);
        box.setWidth (box.getWidth() - advance + 0.0f);
    }
    if (l.valueWidth > 0.0f)
    {
        const float w = drawPart (l.valueText, l.valueFont, values, l.valueWidth);
        box.setX (box.getX() + w);
    }
    if (dot)
    {
        juce::Path d;
        // The box now starts where the texts end: at 84 of a total of 100, the dot spans 93 to
        // 100.
        d.addEllipse (box.getX() + 9.0f, box.getCentreY() - 3.5f, 7.0f, 7.0f);
        juce::DropShadow (palette::orange, 5, {}).drawForPath (g, d);
        g.setColour (palette::orange);
        g.fillPath (d);
    }
}

void Legend::mouseDown (const juce::MouseEvent& e)
{
    dragging = false;
    lastY = e.getScreenY();
}

void Legend::mouseDrag (const juce::MouseEvent& e)
{
    if (! onDrag)
        return;
    if (! dragging)
    {
        if (std::abs (e.getDistanceFromDragStartY()) < 4)
            return;
        dragging = true;
        // The travel spent reaching the threshold is dropped, so the first onDrag carries only
        // later movement and the value does not jump.
        lastY = e.getScreenY();
        if (onDragStart)
            onDragStart();
        return;
    }
    if (e.getScreenY() != lastY)
    {
        // Up is positive, and each call carries the step since the last one: 300 to 297 sends 3.
        onDrag ((float) (lastY - e.getScreenY()));
        lastY = e.getScreenY();
    }
}

// Without onDrag, dragging stays false and a release inside counts as a click however far the
// pointer went. The repaint follows the callbacks, so they must not delete the legend.
void Legend::mouseUp (const juce::MouseEvent& e)
{
    if (dragging)
    {
        dragging = false;
        if (onDragEnd)
            onDragEnd();
    }
    else if (getLocalBounds().contains (e.getPosition()) && onClick)
    {
        onClick();
    }
    repaint();
}

void Legend::mouseDoubleClick (const juce::MouseEvent&)
{
    if (onDoubleClick)
        onDoubleClick();
}

void Legend::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (! onDrag || wheel.deltaY == 0.0f || ! std::isfinite (wheel.deltaY))
    {
        juce::Component::mouseWheelMove (e, wheel);
        return;
    }
    if (onDragStart)
        onDragStart();
    // One wheel event is a complete gesture: deltaY 0.25 sends 40 * 0.25 = 10, or -10 when
    // reversed.
    onDrag (40.0f * (wheel.isReversed ? -wheel.deltaY : wheel.deltaY));
    if (onDragEnd)
        onDragEnd();
}

void Legend::mouseEnter (const juce::MouseEvent&) { input::hover (*this, onHover, true); }

void Legend::mouseExit (const juce::MouseEvent&) { input::hover (*this, onHover, false); }
} // namespace veldra::face
