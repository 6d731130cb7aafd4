/*
 * Turns mouse input into targets for two springs and draws the key from the sprung values. The
 * mouse handlers change `pressed` and `on`, set `pressTarget` and `lightTarget` and start the
 * timer. Each tick steps both springs and repaints, and the timer stops itself once both rest, so
 * an idle key costs no ticks. Painting reads the state and changes none of it.
 */
#include "panel/kit/PushButton.h"

#include "panel/kit/Palette.h"
#include "panel/kit/WidgetInput.h"
#include "panel/kit/Spring.h"

namespace veldra::face
{
PushButton::PushButton (juce::String n) : name (std::move (n))
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void PushButton::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;
    // A popup click that has a handler leaves `pressed` false, so the matching mouseUp returns at
    // its first test and neither toggles nor clicks. Without a handler it presses the key like any
    // other click.
    if (input::isPopupClick (e.mods) && onPopup)
    {
        onPopup (e);
        return;
    }
    pressed = true;
    pressTarget = 1.0f;
    lightTarget = on ? 1.0f : 0.0f;
    startTimerHz (60);
}

void PushButton::mouseUp (const juce::MouseEvent& e)
{
    if (! pressed)
        return;
    pressed = false;
    if (getLocalBounds().contains (e.getPosition()))
    {
        if (toggles)
        {
            on = ! on;
            pressTarget = on ? 0.45f : 0.0f;
            lightTarget = on ? 1.0f : 0.0f;
            startTimerHz (60);
            if (onToggle)
                onToggle (on);
            // The pointer has not left the key, so no mouseEnter will follow; the hover callback
            // is called again here, after `on` has its new value.
            if (onHover && isMouseOver())
                onHover (true);
        }
        else if (onClick)
        {
            onClick();
        }
    }
    // Set once more after the callbacks, because one of them may have changed `on`. This also lets
    // go of a plain key, or one released outside its bounds. Members are read here, so a callback
    // must not delete the key.
    pressTarget = on ? 0.45f : 0.0f;
    lightTarget = on ? 1.0f : 0.0f;
    startTimerHz (60);
}

void PushButton::mouseEnter (const juce::MouseEvent&) { input::hover (*this, onHover, true); }

void PushButton::mouseExit (const juce::MouseEvent&) { input::hover (*this, onHover, false); }

void PushButton::enablementChanged()
{
    setMouseCursor (isEnabled() ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    if (onHover && isMouseOver())
        onHover (true);
    repaint();
}

void PushButton::timerCallback()
{
    const float dt = 1.0f / 60.0f;
    // Both results are stored before they are combined: with the calls inside the &&, a moving
    // press spring would keep the light spring from being stepped.
    const bool pressSettled = springStep (press, pressVelocity, pressTarget, pressStiffness, pressDamping, dt);
    const bool lightSettled = springStep (light, lightVelocity, lightTarget, lightStiffness, lightDamping, dt);
    if (pressSettled && lightSettled)
        stopTimer();
    repaint();
}

void PushButton::paint (juce::Graphics& g)
{
    if (! isEnabled())
    {
        // The layer fades the finished key as one picture; fading each shape by itself would let
        // the lower discs show through the upper ones.
        g.beginTransparencyLayer (0.3f);
        if (painter)
            painter (g, getLocalBounds().toFloat(), pressed || on, juce::jlimit (0.0f, 1.0f, light));
        else
            paintBuiltIn (g);
        g.endTransparencyLayer();
        return;
    }
    if (painter)
        painter (g, getLocalBounds().toFloat(), pressed || on, juce::jlimit (0.0f, 1.0f, light));
    else
        paintBuiltIn (g);
}

void PushButton::paintBuiltIn (juce::Graphics& g)
{
    // One unit is a fortieth of the shorter side, so a 40 by 40 key has u = 1 and its 34-unit disc
    // leaves 3 units free on each side.
    const float u = (float) std::min (getWidth(), getHeight()) / 40.0f;
    const auto c = getLocalBounds().toFloat().getCentre();
    const float l = juce::jlimit (0.0f, 1.0f, light);
    // The press spring overshoots with its default constants, and the limit of 1.2 lets a little
    // of that show.
    const float p = juce::jlimit (0.0f, 1.2f, press);
    auto circle = [] (juce::Point<float> centre, float d) { return juce::Rectangle<float> (d, d).withCentre (centre); };

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff8f8c9cu), c - juce::Point<float> (6 * u, 9 * u),
                                             juce::Colour (0xff1e1d25u), c + juce::Point<float> (8 * u, 12 * u), true));
    g.fillEllipse (circle (c, 34 * u));
    g.setColour (juce::Colour (0xff07060au));
    g.fillEllipse (circle (c, 28 * u));

    juce::Path ring;
    ring.addEllipse (circle (c, 25 * u));
    if (l > 0.01f)
        juce::DropShadow (palette::accent.withAlpha (0.9f * l), std::max (1, juce::roundToInt (7 * u)), {}).drawForPath (g, ring);
    g.setColour (palette::accent.interpolatedWith (juce::Colour (0xff2a2140u), 1.0f - l));
    g.strokePath (ring, juce::PathStrokeType (1.8f * u));

    // A full press shrinks the cap by a tenth and lowers it by 0.8 units; latched at 0.45 it is
    // 19.1 units wide and 0.36 lower.
    const float d = 20 * u * (1.0f - 0.1f * p);
    const auto cc = c + juce::Point<float> (0.0f, 0.8f * u * p);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffb9b5c6u).interpolatedWith (juce::Colour (0xff6c6878u), 0.5f * p),
                                             cc - juce::Point<float> (3 * u, 4 * u), juce::Colour (0xff24222cu),
                                             cc + juce::Point<float> (5 * u, 6 * u), true));
    g.fillEllipse (circle (cc, d));
    if (l > 0.01f)
    {
        g.setGradientFill (juce::ColourGradient (palette::accentLight.withAlpha (0.75f * l), cc, palette::accent.withAlpha (0.0f),
                                                 cc + juce::Point<float> (d / 2.0f, 0.0f), true));
        g.fillEllipse (circle (cc, d));
    }
    g.setColour (juce::Colour (0xff0b0a10u));
    g.drawEllipse (circle (cc, d), 1.0f);
}
} // namespace veldra::face
