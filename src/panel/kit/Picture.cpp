/*
 * Draws a backdrop from a cached image, and defines a name label and a modal card. Picture
 * compares scale and key on each paint and renders the still art again only on a difference, so
 * changing state drawn by paintStatic or hookA must be reflected in cacheKey. NameTag sizes itself
 * from its text. Sheet derives its card from the content's size and only moves the content, so
 * that size must be set elsewhere.
 */
#include "panel/kit/Picture.h"

#include "panel/kit/FaceDrawing.h"
#include "panel/kit/Palette.h"

namespace veldra::face
{
void Picture::paint (juce::Graphics& g)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (! cache.isValid() || std::abs (scale - cacheScale) > 0.001f || cacheKey() != cachedKey)
    {
        cacheScale = scale;
        cachedKey = cacheKey();
        renderCache (scale);
        ++cacheRenders;
    }
    // The target is in canvas units: at scale 1.5 the image has 2508 by 1412 pixels but still
    // fills 1672 by 941 units.
    g.drawImage (cache, juce::Rectangle<float> (0.0f, 0.0f, (float) canvasWidth, (float) canvasHeight));
    hookB (g);
}

juce::Rectangle<int> Picture::cacheBounds (float scale)
{
    return { std::max (1, juce::roundToInt ((float) canvasWidth * scale)), std::max (1, juce::roundToInt ((float) canvasHeight * scale)) };
}

juce::Image Picture::blankCache (float scale)
{
    const auto bounds = cacheBounds (scale);
    return juce::Image (juce::Image::ARGB, bounds.getWidth(), bounds.getHeight(), true);
}

void Picture::renderCache (float scale)
{
    cache = blankCache (scale);
    juce::Graphics cg (cache);
    cg.addTransform (juce::AffineTransform::scale (scale));
    cg.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    // The flag covers paintStatic only; hookA runs with it cleared. The transform above lets both
    // draw in canvas units.
    renderingStatic = true;
    paintStatic (cg, scale);
    renderingStatic = false;
    hookA (cg, scale);
}

namespace
{
juce::Font tagFont() { return faceFont (21.2265625f).withExtraKerningFactor (0.06f); }
} // namespace

void NameTag::showAt (const juce::String& t, juce::Point<float> at)
{
    text = t;
    setVisible (text.isNotEmpty());
    if (text.isEmpty())
        return;
    const float w = textWidth (tagFont(), text.toUpperCase()).x + 30.0f;
    // The extra 2 units a side hold the border, and paint takes them off again. Text 70 wide at
    // (10, 100) gives w = 100 and x from -42 to 62, which the parent's area then shifts to start
    // at 0.
    auto r = juce::Rectangle<float> (at.x - w / 2.0f, at.y - 16.0f, w, 32.0f).expanded (2.0f).getSmallestIntegerContainer();
    if (auto* parent = getParentComponent())
    {
        const auto area = parent->getLocalBounds();
        r.setSize (std::min (r.getWidth(), area.getWidth()), std::min (r.getHeight(), area.getHeight()));
        r = r.constrainedWithin (area);
    }
    setBounds (r);
    // New text of the same width leaves the bounds unchanged, so setBounds alone would not redraw
    // it.
    repaint();
}

void NameTag::paint (juce::Graphics& g)
{
    auto r = getLocalBounds().toFloat();
    r = r.reduced (std::min (2.0f, r.getWidth() / 2.0f), std::min (2.0f, r.getHeight() / 2.0f));
    g.setColour (juce::Colour (0xe8050509u));
    g.fillRoundedRectangle (r, 6.0f);
    g.setColour (palette::accent.withAlpha (0.7f));
    g.drawRoundedRectangle (r, 6.0f, 1.2f);
    g.setColour (palette::text);
    g.setFont (tagFont());
    g.drawText (text.toUpperCase(), r, juce::Justification::centred, false);
}

Sheet::Sheet (std::unique_ptr<juce::Component> c) : content (std::move (c))
{
    setWantsKeyboardFocus (true);
    if (content != nullptr)
        addAndMakeVisible (*content);
}

Sheet::~Sheet() = default;

juce::Rectangle<int> Sheet::card() const
{
    const int cw = content != nullptr ? content->getWidth() : 0, ch = content != nullptr ? content->getHeight() : 0;
    // Content of 400 by 300 in a sheet of 1000 by 600 gives a card at (288, 138), 424 by 324,
    // leaving 12 units on each side of the content that resized puts at (300, 150).
    return { (getWidth() - (cw + 24)) / 2, (getHeight() - (ch + 24)) / 2, cw + 24, ch + 24 };
}

void Sheet::mouseDown (const juce::MouseEvent& e)
{
    if (! card().contains (e.getPosition()) && onDismiss)
        onDismiss();
}

bool Sheet::keyPressed (const juce::KeyPress& key)
{
    // Plain Escape is consumed even when no callback is set; with a modifier held it is left for
    // others to handle.
    if (key.getKeyCode() == juce::KeyPress::escapeKey && key.getModifiers() == juce::ModifierKeys())
    {
        if (onDismiss)
            onDismiss();
        return true;
    }
    return false;
}

void Sheet::resized()
{
    if (content != nullptr)
        content->setTopLeftPosition ((getWidth() - content->getWidth()) / 2, (getHeight() - content->getHeight()) / 2);
}

void Sheet::childBoundsChanged (juce::Component* child)
{
    // Centring moves the content and so leads back here; the second pass finds it in place, and
    // the chain ends. The repaint is needed because the card follows the content's size.
    if (child == content.get())
        resized();
    repaint();
}

void Sheet::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.22f));
    const auto c = card().toFloat();
    g.setColour (juce::Colour (0xff0b0a12u));
    g.fillRoundedRectangle (c, 8.0f);
    g.setColour (palette::accent.withAlpha (0.7f));
    g.drawRoundedRectangle (c.reduced (0.6f), 8.0f, 1.2f);
}
} // namespace veldra::face
