/*
 * Turns a jumping reading into a steadier light: the timer tracks a decaying peak and stores the
 * result in shown, the brightness that paint uses without calling the level function itself.
 */
#include "panel/kit/Lamp.h"

#include "panel/kit/Clock.h"
#include "panel/kit/Palette.h"

namespace veldra::face
{
// The fade lasts at least 1 ms because the timer divides by it.
Lamp::Lamp (const juce::Image* s, std::function<float()> l, double hold, double fade)
    : sprite (s), level (std::move (l)), holdMs (hold), fadeMs (std::max (1.0, fade))
{
    setInterceptsMouseClicks (false, false);
    startTimerHz (30);
}

void Lamp::timerCallback()
{
    const double now = Clock::current().nowMs();
    float v = level ? level() : 0.0f;
    v = std::isfinite (v) ? juce::jlimit (0.0f, 1.0f, v) : 0.0f;
    double age = 0.0;
    // An equal reading restarts the hold too, so a steady level does not age.
    if (peak <= v)
    {
        peak = v;
        peakTime = now;
    }
    else
    {
        age = now - peakTime;
        if (age > holdMs + fadeMs)
        {
            peak = v;
            peakTime = now;
            age = 0.0;
        }
    }
    float c = peak;
    if (age > holdMs)
        c *= (float) std::max (0.0, 1.0 - (age - holdMs) / fadeMs);
    // The live reading is the floor of the fade. With hold 100, fade 200, peak 1 and reading 0.2,
    // age 200 shows 1 - 100 / 200 = 0.5, while age 290 would give 0.05 and shows 0.2.
    const float s = std::max (c, v);
    // Reaching zero repaints however small the step; otherwise a fade from 0.008 to 0 would leave
    // the lamp faintly lit.
    if (std::abs (s - shown) > 0.01f || ((s == 0.0f) != (shown == 0.0f)))
    {
        shown = s;
        repaint();
    }
}

void Lamp::paint (juce::Graphics& g)
{
    if (sprite != nullptr && sprite->isValid())
    {
        if (shown > 0.0f)
        {
            g.setOpacity (shown);
            g.drawImage (*sprite, getLocalBounds().toFloat());
        }
        return;
    }
    const float d = dotSize;
    if (d <= 0.0f)
        return;
    const auto square = getLocalBounds().toFloat().withSizeKeepingCentre (d, d);
    g.setColour (juce::Colour (0xff070709u));
    g.fillEllipse (square);
    g.setColour (juce::Colours::white.withAlpha (0.16f));
    const float rim = std::max (d - 1.2f, 0.0f);
    g.drawEllipse (square.withSizeKeepingCentre (rim, rim), 0.9f);
    if (shown > 0.0f)
    {
        const float lit = std::max (0.76f * d, 0.0f);
        juce::Path dot;
        dot.addEllipse (square.withSizeKeepingCentre (lit, lit));
        juce::DropShadow (colour.withAlpha (shown), std::max (1, juce::roundToInt (0.9f * d)), {}).drawForPath (g, dot);
        g.setColour (colour.withAlpha (shown));
        g.fillPath (dot);
    }
}
} // namespace veldra::face
