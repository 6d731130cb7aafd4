/*
 * Polls a knob on a timer and asks for a repaint while its value or the glow is changing. The
 * timer turns press and release into a glow target, moves the glow with springStep and stores the
 * value; paint derives opacity, shadow and arc from those numbers. The knob is borrowed, so it
 * must outlive the ring or be cleared from it first.
 */
#include "panel/kit/KnobRing.h"

#include "panel/kit/Clock.h"
#include "panel/kit/FaceDrawing.h"
#include "panel/kit/Palette.h"
#include "panel/kit/Spring.h"

namespace veldra::face
{
KnobRing::KnobRing (juce::Colour c, ArtKnob* k, float r, float t) : colour (c), knob (k), radius (r), thickness (t)
{
    setInterceptsMouseClicks (false, false);
    if (knob != nullptr)
    {
        const float side = 2.0f * (radius + thickness + 8.0f);
        // Taken from the knob's bounds once, so the knob must already be placed and must share the
        // ring's parent.
        setBounds (juce::Rectangle<float> (side, side).withCentre (knob->getBounds().toFloat().getCentre()).toNearestInt());
    }
    startTimerHz (30);
}

void KnobRing::timerCallback()
{
    if (knob == nullptr)
        return;
    const bool down = knob->isMouseButtonDown();
    const double now = Clock::current().nowMs();
    // Stamped before the target is chosen, so the tick that sees the release already counts as
    // inside the glow second.
    if (wasDown && ! down)
        releaseTime = now;
    wasDown = down;
    glowTarget = (down || now - releaseTime < 1000.0) ? 1.0f : 0.0f;
    // The spring stands first in the test so that it advances on every tick, even when the value
    // has changed.
    if (springStep (glow, glowVelocity, glowTarget, stiffness, damping, 1.0f / 30.0f)
        && std::abs (knob->value - shownValue) <= 1e-4f)
        return;
    shownValue = knob->value;
    repaint();
}

void KnobRing::paint (juce::Graphics& g)
{
    if (knob == nullptr)
        return;
    const float shown = shownValue < 0.0f ? knob->value : shownValue;
    const auto c = getLocalBounds().toFloat().getCentre();
    const float gl = juce::jlimit (0.0f, 1.0f, glow);
    if (gl > 0.01f)
    {
        juce::Path halo;
        const float hr = 0.46f * (float) knob->getWidth();
        halo.addEllipse (c.x - hr, c.y - hr, 2.0f * hr, 2.0f * hr);
        drawOutlined (g, halo, palette::orange.withAlpha (0.8f * gl));
    }
    juce::Path track;
    track.addEllipse (c.x - radius, c.y - radius, 2.0f * radius, 2.0f * radius);
    g.setColour (colour.interpolatedWith (juce::Colour (0xff05090bu), 0.62f));
    g.strokePath (track, juce::PathStrokeType (thickness));

    // Angles run clockwise from the top: 0.5 gives 0.5 * 270 - 135 = 0, an arc that ends straight
    // up.
    const float end = juce::degreesToRadians (shown < 0.0f ? -135.0f : std::min (shown, 1.0f) * 270.0f - 135.0f);
    juce::Path arc, outline;
    arc.addCentredArc (c.x, c.y, radius, radius, 0.0f, juce::degreesToRadians (-135.0f), end, true);
    juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath (outline, arc);
    juce::DropShadow (colour.withAlpha (0.4f * gl + 0.35f), juce::roundToInt (4.0f * gl + 3.0f), {}).drawForPath (g, outline);
    g.setColour (colour.withAlpha (0.3f * gl + 0.7f));
    g.fillPath (outline);
}
} // namespace veldra::face
