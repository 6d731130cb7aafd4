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
    l.total = l.labelWidth + l.gap + l.valueWidth + (dot ? 16.0f : 0.0f);
    return l;
}

void Legend::flash()
{
    flashUntil = Clock::current().nowMs() + 110.0;
    repaint();
    Clock::current().callAfter (120, [safe = juce::Component::SafePointer<Legend> (this)]
    {
        if (safe != nullptr)
            safe->repaint();
    });
}

void Legend::paint (juce::Graphics& g)
{
    const auto l = layout();
    const bool held = isMouseButtonDown();
    const bool flashed = flashUntil > Clock::current().nowMs();
    const auto bounds = getLocalBounds().toFloat();
    if (squeeze && l.total > bounds.getWidth() && l.total > 0.0f)
    {
        const float k = bounds.getWidth() / l.total;
        g.addTransform (juce::AffineTransform::scale (k, 1.0f, leftAligned ? 0.0f : bounds.getCentreX(), 0.0f));
    }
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
        lastY = e.getScreenY();
        if (onDragStart)
            onDragStart();
        return;
    }
    if (e.getScreenY() != lastY)
    {
        onDrag ((float) (lastY - e.getScreenY()));
        lastY = e.getScreenY();
    }
}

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
    onDrag (40.0f * (wheel.isReversed ? -wheel.deltaY : wheel.deltaY));
    if (onDragEnd)
        onDragEnd();
}

void Legend::mouseEnter (const juce::MouseEvent&) { input::hover (*this, onHover, true); }

void Legend::mouseExit (const juce::MouseEvent&) { input::hover (*this, onHover, false); }
} // namespace veldra::face
