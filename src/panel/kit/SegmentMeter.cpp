#include "panel/kit/SegmentMeter.h"

#include "panel/kit/Palette.h"

namespace veldra::face
{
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
