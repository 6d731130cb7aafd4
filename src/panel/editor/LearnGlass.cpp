/*
 * Follows a GateLearner through two callbacks: the start shows the glass and its repaint timer,
 * the take delivers the result text and a countdown. The result text doubles as the state: while
 * it is empty the timer only repaints, and once it is set the countdown runs down to hide. paint
 * reads the learner's current take each time, so the trace stays visible, dimmed, behind the
 * result.
 */
#include "panel/editor/LearnGlass.h"

#include "panel/kit/FaceDrawing.h"

#include <cmath>

namespace veldra::face
{
namespace
{
    const juce::Colour titleColour { 0xffc9b8f5 };
    const juce::Colour labelColour { 0xffece9f6 };
    const juce::Colour traceColour { 0xff9778ff };
    const juce::Colour thresholdColour { 0xffb9a6ff };

    // −90 dB at the bottom of the area, −10 dB at the top.
    float levelY (const juce::Rectangle<float>& area, float level) noexcept
    {
        // A level of -50 gives v = 40 of 80, half the height. Levels outside the range sit on the
        // bottom or top edge.
        const float v = level < -90.0f ? 0.0f : std::min (level, -10.0f) + 90.0f;
        return area.getBottom() - area.getHeight() * v / 80.0f;
    }

    juce::String dbText (float dB) { return juce::String ((int) std::lround (dB)) + " dB"; }
} // namespace

LearnGlass::LearnGlass (GateLearner& l) : learner (l)
{
    learner.onStart = [this] { onStart(); };
    learner.onTake = [this] (GateLearner::Take t) { showTake (t); };
}

LearnGlass::~LearnGlass()
{
    // Both callbacks hold a plain pointer to this glass, so they must be cleared before it goes.
    // The learner is only referenced and has to outlive it.
    learner.onStart = nullptr;
    learner.onTake = nullptr;
    stopTimer();
}

void LearnGlass::onStart()
{
    // Emptying the text also ends the countdown of an earlier result when a new take starts during
    // it.
    resultText.clear();
    holdTicks = 0;
    shown = true;
    if (onShown)
        onShown (true);
    startTimer (30);
    repaint();
}

void LearnGlass::showTake (GateLearner::Take take)
{
    learned = take.code == 0;
    resultText = take.code == 0 ? dbText (take.dB) : take.code == 2 ? juce::String ("CANCELLED") : juce::String ("NOTHING HEARD");
    // 300 ticks of 30 ms make the 9 s.
    holdTicks = 300;
    repaint();
}

void LearnGlass::timerCallback()
{
    // The first test short-circuits, so the count is untouched while a take runs. Starting from
    // 300, the 300th tick sees 1 and hides the glass.
    if (resultText.isNotEmpty() && holdTicks-- <= 1)
    {
        hide();
        return;
    }
    repaint();
}

void LearnGlass::hide()
{
    stopTimer();
    resultText.clear();
    shown = false;
    if (onShown)
        onShown (false);
    repaint();
}

void LearnGlass::mouseDown (const juce::MouseEvent&)
{
    // Cancelling does not hide the glass from here; only a click without a running take and the
    // end of the countdown do.
    if (learner.isActive())
        learner.cancel();
    else
        hide();
}

void LearnGlass::paint (juce::Graphics& g)
{
    if (! shown)
        return;
    auto area = getLocalBounds().toFloat().reduced (inset.x, inset.y);
    area.setSize (std::max (0.0f, area.getWidth()), std::max (0.0f, area.getHeight()));
    const bool hasResult = resultText.isNotEmpty();

    const auto titleFont = faceFont (21.2265625f).withExtraKerningFactor (0.04f);
    g.setFont (titleFont);
    g.setColour (titleColour);
    const juce::String title = hasResult ? juce::String ("LEARN") : juce::String (juce::CharPointer_UTF8 ("LEARN \xe2\x80\x94 STAY QUIET"));
    // A glass too low for a title row above a trace (the tuner strip's 30 pixels) puts the title
    // at the left and the trace and result beside it, so the take and its outcome stay in sight.
    constexpr float titleHeight = 28.655859f, gap = 4.0f, leastTrace = 24.0f;
    // The limit is about 56.7 pixels: title row, gap and the least trace added up.
    if (area.getHeight() < titleHeight + gap + leastTrace)
    {
        const float titleWidth = std::min (area.getWidth(), titleFont.getStringWidthFloat (title) + 12.0f);
        g.drawText (title, area.removeFromLeft (titleWidth), juce::Justification::centredLeft, false);
    }
    else
    {
        g.drawText (title, area.removeFromTop (titleHeight), juce::Justification::centredLeft, false);
        area.removeFromTop (gap);
    }

    const auto& take = learner.current();
    const auto& levels = take.levels;
    if (levels.size() >= 2)
    {
        juce::Path line, fill;
        // Index 89 lands on the right edge, so 90 levels fill the width and a shorter take leaves
        // the rest empty.
        const auto x = [&] (std::size_t i) { return area.getX() + (float) i * area.getWidth() / 89.0f; };
        // The fill starts and ends on the bottom edge to enclose the area under the trace; the
        // stroked line has no such sides.
        fill.startNewSubPath (area.getX(), area.getBottom());
        for (std::size_t i = 0; i < levels.size(); ++i)
        {
            const juce::Point<float> p { x (i), levelY (area, levels[i]) };
            if (i == 0)
                line.startNewSubPath (p);
            else
                line.lineTo (p);
            fill.lineTo (p);
        }
        fill.lineTo (x (levels.size() - 1), area.getBottom());
        fill.closeSubPath();
        const float alpha = hasResult ? 0.35f : 1.0f;
        g.setColour (traceColour.withAlpha (0.18f * alpha));
        g.fillPath (fill);
        g.setColour (traceColour.withAlpha (alpha));
        g.strokePath (line, juce::PathStrokeType (2.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    if (take.active && take.loudest > -119.0f && ! hasResult)
    {
        const float t = take.proposed();
        const float y = levelY (area, t);
        const float dashes[] = { 8.0f, 6.0f };
        juce::Rectangle<float> box { area.getRight() - 160.0f, y - 2.0f - 25.471876f, 160.0f, 25.471876f };
        // The label normally sits 2 pixels above the threshold line and flips below it when it
        // would leave the top.
        if (box.getY() < area.getY())
            box.setY (y + 2.0f);
        float lineEnd = area.getRight();
        if (box.getBottom() > area.getBottom())   // no room above or below the line: the label ends it
        {
            box.setY (area.getBottom() - box.getHeight());
            // Here the label overlaps the line's height, so the dashes stop 8 pixels before its
            // text.
            lineEnd -= titleFont.getStringWidthFloat (dbText (t)) + 8.0f;
        }
        g.setColour (thresholdColour);
        g.drawDashedLine ({ area.getX(), y, std::max (area.getX(), lineEnd), y }, dashes, 2, 2.0f);
        g.setColour (labelColour);
        g.setFont (titleFont);
        g.drawText (dbText (t), box, juce::Justification::centredRight, false);
    }

    if (hasResult)
    {
        auto font = faceFont (39.1875f).withExtraKerningFactor (0.06f);
        const float width = font.getStringWidthFloat (resultText);
        // The height shrinks in proportion to the width: a text 400 wide in an area of 300 goes
        // from 39.19 to about 29.39. The floor of 26.125 holds for both fits.
        if (width > area.getWidth() && width > 0.0f)
            font.setHeight (std::max (font.getHeight() * area.getWidth() / width, 26.125002f));
        if (font.getHeight() > area.getHeight())
            font.setHeight (std::max (area.getHeight(), 26.125002f));
        g.setFont (font);
        g.setColour (learned ? labelColour : titleColour);
        g.drawText (resultText, area, juce::Justification::centred, false);
    }
}
} // namespace veldra::face
