#include "panel/Lamp.h"

#include "panel/Clock.h"
#include "panel/Palette.h"

namespace veldra::face
{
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
    const float s = std::max (c, v);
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

SegmentMeter::SegmentMeter (std::function<float()> levelDb) : level (std::move (levelDb))
{
    setInterceptsMouseClicks (false, false);
    startTimerHz (30);
}

void SegmentMeter::timerCallback()
{
    float reading = level ? level() : -90.0f;
    if (std::isnan (reading))
        reading = -90.0f;
    const float next = std::max (shownDb - 1.3f, reading);
    if (std::abs (next - shownDb) > 0.05f)
    {
        shownDb = next;
        repaint();
    }
}

void SegmentMeter::paint (juce::Graphics& g)
{
    const float f = juce::jlimit (0.0f, 1.0f, (shownDb + 60.0f) / 66.0f);
    auto colourAt = [] (float q) { return q > 0.94f ? palette::red : q > 0.8f ? palette::orange : palette::accent; };
    const auto b = getLocalBounds().toFloat();
    if (dots > 0)
    {
        const float h = b.getHeight();
        for (int i = 0; f > (float) i / (float) dots && i < dots; ++i)
        {
            const auto colour = colourAt ((float) (i + 1) / (float) dots);
            juce::Path dot;
            dot.addEllipse (juce::Rectangle<float> (dotSize, dotSize)
                                .withCentre ({ b.getCentreX(), b.getBottom() - ((float) i + 0.5f) * h / (float) dots }));
            juce::DropShadow (colour, std::max (1, juce::roundToInt (0.6f * dotSize)), {}).drawForPath (g, dot);
            g.setColour (colour);
            g.fillPath (dot);
        }
        return;
    }
    const float m = b.getWidth() >= 36.0f ? 12.0f : 0.2f * b.getWidth();
    const float a = std::max (b.getHeight() - 28.0f, 0.0f);
    const float s = a / 26.0f;
    for (int i = 1; i <= 26; ++i)
    {
        const float q = ((float) i - 0.5f) / 26.0f;
        const auto colour = colourAt (q);
        g.setColour (q <= f ? colour : colour.withAlpha (0.1f));
        g.fillRoundedRectangle (b.getX() + m, b.getY() + 14.0f + a - (float) i * s + 1.5f, std::max (b.getWidth() - 2 * m, 0.0f),
                                s - 3.0f, 1.5f);
    }
}
} // namespace veldra::face
