/*
 * Lights a logo inside a polygon by springing an opacity between 0 and 1 as the mouse enters and
 * leaves. Painting asks for the lit image at the physical pixel scale; that image is composed from
 * a brightness mask held in one process-wide slot, which drawLogo() refreshes first. With a
 * transparent lamp colour the mask is tinted directly and no lit image is built. Geometry is kept
 * in the parent's face coordinates, so painting and hit tests convert by the component's position.
 */
#include "panel/kit/Emblem.h"

#include "panel/kit/EmbeddedFiles.h"
#include "panel/kit/Spring.h"

namespace veldra::face
{
namespace
{
// State shared by every emblem. There is one mask slot, so logoMask() has to be read right after
// the drawLogo() call for the wanted scale and area.
struct SharedLogo
{
    juce::String text = Emblem::builtInLogo();
    std::unique_ptr<juce::Drawable> drawable;
    bool parsed = false;
    juce::Image mask;
    float scale = 0.0f;
    juce::Point<float> at, size;
    int renders = 0;
};

SharedLogo& shared()
{
    static SharedLogo logo;
    return logo;
}

// The single-channel mask of an ARGB render: each pixel's largest colour component.
juce::Image brightnessMask (const juce::Image& argb)
{
    juce::Image mask (juce::Image::SingleChannel, argb.getWidth(), argb.getHeight(), true);
    const juce::Image::BitmapData src (argb, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData dst (mask, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < argb.getHeight(); ++y)
        for (int x = 0; x < argb.getWidth(); ++x)
        {
            // Brightness becomes coverage: a pixel of (200, 90, 30) gives 200, and black artwork
            // gives 0 and stays unlit.
            const auto c = src.getPixelColour (x, y);
            *dst.getPixelPointer (x, y) = std::max ({ c.getRed(), c.getGreen(), c.getBlue() });
        }
    return mask;
}
} // namespace

juce::String Emblem::builtInLogo()
{
    return juce::String::fromUTF8 (embedded::tamblelogo_svg, embedded::tamblelogo_svgSize);
}

// Only stores the text; parsing waits for the next drawLogo(). Clearing the mask makes that call
// render again even at an unchanged scale and area.
void Emblem::setLogo (const juce::String& svgText)
{
    auto& s = shared();
    s.text = svgText;
    s.drawable.reset();
    s.parsed = false;
    s.mask = {};
    s.scale = 0.0f;
}

const juce::Image& Emblem::logoMask() { return shared().mask; }
int Emblem::maskRenders() { return shared().renders; }

void Emblem::drawLogo (float scale, juce::Point<float> at, juce::Point<float> size)
{
    auto& s = shared();
    if (s.mask.isValid() && std::abs (scale - s.scale) < 0.001f && s.at == at && s.size == size)
        return;
    s.scale = scale;
    s.at = at;
    s.size = size;
    s.mask = {};
    // The flag is set before parsing, so text that fails to parse is tried once and not on every
    // paint.
    if (! s.parsed)
    {
        s.parsed = true;
        if (auto xml = juce::parseXML (s.text))
            s.drawable = juce::Drawable::createFromSVG (*xml);
    }
    // A 40 by 20 area at scale 2 gives an 80 by 40 pixel mask. On the early return below the mask
    // stays null, which callers test with isValid().
    const int w = juce::roundToInt (scale * size.x), h = juce::roundToInt (scale * size.y);
    if (s.drawable == nullptr || w < 1 || h < 1)
        return;
    juce::Image render (juce::Image::ARGB, w, h, true);
    {
        // The inner scope ends the Graphics, and with it the drawing, before the pixels are read
        // back.
        juce::Graphics g (render);
        g.addTransform (juce::AffineTransform::scale (scale));
        s.drawable->drawWithin (g, { 0.0f, 0.0f, size.x, size.y }, juce::RectanglePlacement::centred, 1.0f);
    }
    s.mask = brightnessMask (render);
    ++s.renders;
}

Emblem::Emblem (juce::Path o, juce::Rectangle<float> m) : outline (std::move (o)), mark (m)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // The bounds are rounded outwards to whole units. The position set here is what paint() and
    // hitTest() use to convert between local and face coordinates.
    setBounds (outline.getBounds().expanded (6.0f).getSmallestIntegerContainer());
}

juce::Rectangle<float> Emblem::litBox() const
{
    auto box = mark.expanded (5.0f);
    box.setSize (std::max (0.0f, box.getWidth()), std::max (0.0f, box.getHeight()));
    // The plate fills the whole outline, so the box must cover it. Without an inner logo colour no
    // plate is drawn, and the mark with its margin of 5 is enough.
    if (! logoInner.isTransparent() && ! plate.isTransparent())
        box = box.getUnion (outline.getBounds());
    return box;
}

juce::Image Emblem::litImage (float scale)
{
    if (lamp.isTransparent())
        return {};
    if (litCache.isValid() && std::abs (scale - litScale) < 0.001f)
        return litCache;
    drawLogo (scale, mark.getPosition(), { mark.getWidth(), mark.getHeight() });
    const auto& mask = logoMask();
    if (! mask.isValid())
        return {};
    juce::Image image;
    if (logoInner.isTransparent())
    {
        // The same margin of 5 units that litBox() adds. A 40 by 20 mark at scale 2 gives an 80 by
        // 40 mask, p = 10 and a 100 by 60 image, which fits the 50 by 30 box exactly.
        const int p = juce::roundToInt (5.0f * scale);
        const int w = mask.getWidth() + 2 * p, h = mask.getHeight() + 2 * p;
        image = juce::Image (juce::Image::ARGB, w, h, true);
        // DropShadow takes its shape from an image's alpha, so the mask is first painted in white
        // at its final offset on a canvas as large as the target.
        juce::Image white (juce::Image::ARGB, w, h, true);
        {
            juce::Graphics g (white);
            g.setColour (juce::Colours::white);
            g.drawImageAt (mask, p, p, true);
        }
        juce::Graphics g (image);
        juce::DropShadow (lamp.withAlpha (0.55f), std::max (1, juce::roundToInt (4.0f * scale)), {}).drawForImage (g, white);
        // The gradient runs from the mask's centre to a tenth of its height above its top edge, a
        // radius of 0.6 times the height: 24 pixels for a mask 40 high.
        const float cx = (float) mask.getWidth() / 2.0f + (float) p, cy = (float) mask.getHeight() / 2.0f + (float) p;
        g.setGradientFill (juce::ColourGradient (lamp.interpolatedWith (juce::Colours::white, 0.45f).withAlpha (0.92f), cx, cy,
                                                 lamp.withAlpha (0.55f), cx, (float) p - 0.1f * (float) mask.getHeight(), true));
        g.drawImageAt (mask, p, p, true);
    }
    else
    {
        const auto box = litBox();
        const int w = std::max (1, juce::roundToInt (scale * box.getWidth()));
        const int h = std::max (1, juce::roundToInt (scale * box.getHeight()));
        image = juce::Image (juce::Image::ARGB, w, h, true);
        juce::Graphics g (image);
        // Maps face coordinates to image pixels: the box's corner goes to the origin, then
        // everything is scaled.
        const auto toImage = juce::AffineTransform::translation (-box.getX(), -box.getY()).scaled (scale);
        const auto markCentre = mark.getCentre().transformedBy (toImage);
        if (! plate.isTransparent())
        {
            const auto ob = outline.getBounds();
            // The radius reaches the farthest corner of the outline's bounds, so the plate fades
            // to a third of its alpha only there. A corner 30 and 40 units away gives 50, or 100
            // pixels at scale 2.
            float reach = 0.0f;
            for (auto corner : { ob.getTopLeft(), ob.getTopRight(), ob.getBottomLeft(), ob.getBottomRight() })
                reach = std::max (reach, corner.getDistanceFrom (mark.getCentre()));
            juce::Path shape (outline);
            shape.applyTransform (toImage);
            g.setGradientFill (juce::ColourGradient (plate, markCentre, plate.withMultipliedAlpha (1.0f / 3.0f),
                                                     markCentre + juce::Point<float> (reach * scale, 0.0f), true));
            g.fillPath (shape);
        }
        // The offset is rounded to whole pixels so that the mask is copied without resampling.
        const int mx = juce::roundToInt (scale * (mark.getX() - box.getX()));
        const int my = juce::roundToInt (scale * (mark.getY() - box.getY()));
        juce::Image white (juce::Image::ARGB, w, h, true);
        {
            juce::Graphics wg (white);
            wg.setColour (juce::Colours::white);
            wg.drawImageAt (mask, mx, my, true);
        }
        // Drawn from back to front: the halo, then the glow, then the logo itself over both.
        if (! haloColour.isTransparent())
            juce::DropShadow (haloColour, std::max (1, juce::roundToInt (haloRadius * scale)), {}).drawForImage (g, white);
        if (! glowColour.isTransparent())
            juce::DropShadow (glowColour, std::max (1, juce::roundToInt (glowRadius * scale)), {}).drawForImage (g, white);
        const juce::Point<float> maskCentre ((float) mx + (float) mask.getWidth() / 2.0f, (float) my + (float) mask.getHeight() / 2.0f);
        g.setGradientFill (juce::ColourGradient (logoInner, maskCentre, logoOuter, { (float) mx, (float) my }, true));
        g.drawImageAt (mask, mx, my, true);
    }
    litCache = image;
    litScale = scale;
    ++litRenders;
    return litCache;
}

void Emblem::paint (juce::Graphics& g)
{
    const float l = juce::jlimit (0.0f, 1.0f, light);
    // Below about one step of an 8-bit alpha nothing would show, so no mask or image is prepared.
    if (l < 0.004f)
        return;
    const float s = g.getInternalContext().getPhysicalPixelScaleFactor();
    // Subtracted from face coordinates below, because the Graphics has its origin at the
    // component's corner.
    const auto origin = getPosition().toFloat();
    if (lamp.isTransparent())
    {
        drawLogo (s, mark.getPosition(), { mark.getWidth(), mark.getHeight() });
        if (logoMask().isValid())
        {
            g.setColour (juce::Colour (0xff4a36a2u).withAlpha (0.5f * l));
            g.drawImage (logoMask(), mark - origin, juce::RectanglePlacement::stretchToFit, true);
        }
        return;
    }
    auto img = litImage (s);
    if (! img.isValid())
        return;
    g.setOpacity (l);
    g.drawImage (img, litBox() - origin, juce::RectanglePlacement::stretchToFit, false);
}

bool Emblem::hitTest (int x, int y)
{
    // Makes JUCE pass over this component outside the polygon, although its bounds are a larger
    // rectangle.
    return outline.contains ((float) (x + getX()), (float) (y + getY()), 1.0f);
}

void Emblem::mouseEnter (const juce::MouseEvent&)
{
    // Only the target changes. The current light and velocity carry on, so a fade that is
    // interrupted turns round without a jump.
    lightTarget = 1.0f;
    startTimerHz (60);
}

void Emblem::mouseExit (const juce::MouseEvent&)
{
    lightTarget = 0.0f;
    startTimerHz (60);
}

void Emblem::mouseUp (const juce::MouseEvent& e)
{
    // JUCE sends the release to the component that was pressed, wherever the mouse is by then, so
    // the polygon is tested again and dragging off cancels the click.
    const auto p = e.position + getPosition().toFloat();
    if (onClick && outline.contains (p, 1.0f))
        onClick();
}

void Emblem::timerCallback()
{
    // A true result ends the animation; the repaint after it still shows the final value.
    if (springStep (light, lightVelocity, lightTarget, stiffness, damping, 1.0f / 60.0f))
        stopTimer();
    repaint();
}
} // namespace veldra::face
