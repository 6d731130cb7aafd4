#include "panel/kit/SegmentMeter.h"

#include "panel/kit/Palette.h"

#include <algorithm>
#include <cmath>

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
    // Each bar fills its slot of the column but for a gap of 3 units, less where the slots are
    // short, and its edges land on whole device pixels: a short meter (the face's is 80 units
    // tall, slots of 2) still shows 26 separate bars instead of a blur of overlapping ones.
    const float m = b.getWidth() >= 36.0f ? 12.0f : 0.2f * b.getWidth();
    const float a = std::max (b.getHeight() - 28.0f, 0.0f);
    const float s = a / 26.0f;
    const float gap = std::min (3.0f, 0.5f * s);
    const float pixel = 1.0f / std::max (g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0e-3f);
    auto snap = [pixel] (float y) { return std::round (y / pixel) * pixel; };
    for (int i = 1; i <= 26; ++i)
    {
        const float q = ((float) i - 0.5f) / 26.0f;
        const auto colour = colourAt (q);
        g.setColour (q <= f ? colour : colour.withAlpha (0.1f));
        const float slotTop = b.getY() + 14.0f + a - (float) i * s;
        const float top = snap (slotTop + 0.5f * gap);
        const float height = std::max (snap (slotTop + s - 0.5f * gap) - top, pixel);
        g.fillRoundedRectangle (b.getX() + m, top, std::max (b.getWidth() - 2 * m, 0.0f), height, std::min (1.5f, 0.5f * height));
    }
}
} // namespace veldra::face
