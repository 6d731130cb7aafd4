/*
 * Keeps one value from 0 to 1 and converts between it and the cap's place on the plate. Presses
 * and drags go through setValue, which splits by kind: a continuous plate passes onChange through
 * take, while a stepped one snaps and reports its index through onStep alone. mouseDown must come
 * before mouseDrag, since it stores the value a drag is measured from.
 */
#include "panel/kit/PlateSlider.h"

#include "panel/kit/FaceDrawing.h"
#include "panel/kit/Palette.h"
#include "panel/kit/WidgetInput.h"

#include <cmath>

namespace veldra::face
{
PlateSlider::PlateSlider (const juce::Image* sprite, juce::Colour from, juce::Colour to, int n)
    : capSprite (sprite), fromColour (from), toColour (to), steps (n)
{
    setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
}

// Not negative on a narrow plate: width 226 gives 174, and 52 or less gives 0.
float PlateSlider::travel() const { return std::max ((float) getWidth() - 26.0f, 26.0f) - 26.0f; }
float PlateSlider::capX() const { return 26.0f + value * travel(); }

void PlateSlider::take (float position)
{
    input::take (value, position, *this, onChange);
}

void PlateSlider::setValue (float x)
{
    if (std::isnan (x))
        return;
    x = juce::jlimit (0.0f, 1.0f, x);
    if (steps < 2)
    {
        take (x);
        return;
    }
    const int n = steps - 1;
    const float old = value;
    // With 5 steps, 0.6 * 4 = 2.4 rounds to index 2, a value of 0.5.
    const int i = juce::jlimit (0, n, (int) std::nearbyint (x * (float) n));
    const float d = std::min (1.0f, (float) i / (float) n);
    if (std::abs (d - value) >= 1e-6f)
    {
        value = d;
        repaint();
    }
    // Compared as indices, so pulling a value from between two steps onto the nearer one repaints
    // without reporting a step.
    if (onStep && std::nearbyint (old * (float) n) != std::nearbyint (value * (float) n))
        onStep ((int) std::nearbyint (value * (float) n));
}

void PlateSlider::paint (juce::Graphics& g)
{
    const float cy = (float) getHeight() / 2.0f;
    const float t = travel();
    const float cx = capX();
    g.setColour (juce::Colour (0xff020205u));
    g.fillRoundedRectangle (20.0f, cy - 3.5f, t + 12.0f, 7.0f, 3.5f);
    if (cx > 27.0f)
    {
        juce::Path lit;
        lit.addRoundedRectangle (22.0f, cy - 1.8f, cx - 26.0f + 4.0f, 3.6f, 1.8f);
        juce::DropShadow (toColour.withAlpha (0.9f), 7, {}).drawForPath (g, lit);
        g.setGradientFill (juce::ColourGradient (fromColour, 26.0f, cy, toColour, cx, cy, false));
        g.fillPath (lit);
    }
    if (steps >= 2)
    {
        const int current = (int) std::nearbyint ((float) (steps - 1) * value);
        for (int i = 0; i < steps; ++i)
        {
            g.setColour (i == current ? toColour : palette::accentLight.withAlpha (0.45f));
            // Each mark is centred where the cap stops for that index: 26, 69.5, 113, 156.5 and
            // 200 for width 226 and 5 steps.
            g.fillRoundedRectangle (26.0f + (float) i * t / (float) (steps - 1) - 1.5f, cy + 10.5f, 3.0f, 9.0f, 1.5f);
        }
    }
    const float length = capLength > 0.0f ? capLength : (float) getHeight() - 4.0f;
    const juce::Image none;
    const auto& sprite = capSprite != nullptr ? *capSprite : none;
    drawCap (g, sprite, { cx, cy }, length, capAngle, 1.0f);
    if (isMouseButtonDown())
        drawCapOutline (g, sprite, pressColour, { cx, cy }, length, capAngle, 1.0f);
}

void PlateSlider::mouseDown (const juce::MouseEvent& e)
{
    if (! input::beginPress (e, travel(), dragging, pressed, onPopup, onDragStart))
        return;
    // A press within 16 units of the cap's centre grabs it without moving it; one farther off
    // brings it to the pointer. The drag's start value is read after that jump.
    if (std::abs (e.position.x - capX()) > 16.0f)
        setValue ((e.position.x - 26.0f) / travel());
    dragStartValue = value;
}

void PlateSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging || ! pressed || travel() <= 0.0f)
        return;
    // Measured from the start of the press, not added up, or snapping would swallow small moves:
    // from 0.5 with 5 steps and travel 174, 21 units stay at index 2 and 22 reach index 3.
    setValue (dragStartValue + (float) e.getDistanceFromDragStartX() / travel());
}

void PlateSlider::mouseUp (const juce::MouseEvent& e)
{
    if (dragging && pressed && onDragEnd)
        onDragEnd();
    pressed = false;
    // mouseExit holds the hover back while a button is down, so a release outside the plate ends
    // it here.
    if (onHover && ! getLocalBounds().contains (e.getPosition()))
        onHover (false);
    repaint();
}

void PlateSlider::mouseDoubleClick (const juce::MouseEvent&)
{
    if (steps > 1)
        return;
    // The default bypasses setValue and its clamp, so defaultValue must itself lie in 0 to 1.
    input::gesture (onDragStart, [this] { take (defaultValue); }, onDragEnd);
}

void PlateSlider::mouseEnter (const juce::MouseEvent&) { input::hover (*this, onHover, true); }

void PlateSlider::mouseExit (const juce::MouseEvent&)
{
    repaint();
    if (onHover && ! juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
        onHover (false);
}
} // namespace veldra::face
