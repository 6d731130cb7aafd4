/*
 * Draws a framed word key and fires its click callback on release. Its fields are public and
 * setting them neither repaints the key nor starts its timer, so whoever sets a notice does both.
 */
#include "panel/kit/WordKey.h"

#include "panel/kit/FaceDrawing.h"
#include "panel/kit/Palette.h"

namespace veldra::face::panel
{
WordKey::WordKey (juce::String l) : label (std::move (l))
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void WordKey::mouseUp (const juce::MouseEvent& e)
{
    // A press dragged off the key and released outside does nothing.
    if (isEnabled() && getLocalBounds().contains (e.getPosition()) && onClick)
        onClick();
}

void WordKey::enablementChanged()
{
    setMouseCursor (isEnabled() ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void WordKey::timerCallback()
{
    // Juce timers repeat, so this makes each start a single shot.
    stopTimer();
    notice.clear();
    repaint();
}

void WordKey::paint (juce::Graphics& g)
{
    const auto local = getLocalBounds().toFloat();
    // Insets by half the 1.2 stroke to keep the outline inside the bounds; a key 1 wide insets
    // 0.5, never going negative.
    const auto r = local.reduced (std::min (0.6f, local.getWidth() / 2.0f), std::min (0.6f, local.getHeight() / 2.0f));
    const bool hover = isEnabled() && isMouseOver();
    const bool disabled = ! isEnabled();
    if (hover)
    {
        g.setColour (palette::accent.withAlpha (0.18f));
        g.fillRoundedRectangle (r, 5.0f);
    }
    if (lit)
        g.setColour (palette::orange.withAlpha (hover ? 1.0f : 0.85f));
    else
        g.setColour (palette::accent.withAlpha (hover ? 0.9f : disabled ? 0.22f : 0.55f));
    g.drawRoundedRectangle (r, 5.0f, 1.2f);

    const bool showNotice = notice.isNotEmpty();
    juce::Colour ink;
    // Notice and lit outrank the disabled look, whose ink alpha is otherwise 0.45 x 0.7 = 0.315.
    if (showNotice || lit)
        ink = palette::orange;
    else if (hover)
        ink = palette::text;
    else if (disabled)
        ink = palette::wordInk.withAlpha (0.45f).withMultipliedAlpha (0.7f);
    else
        ink = palette::wordInk.withAlpha (0.85f);
    drawKeyText (g, showNotice ? notice : label, getLocalBounds(), ink, juce::Justification::centred, 13.0f);
}
} // namespace veldra::face::panel
