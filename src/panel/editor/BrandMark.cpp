/*
 * Measures, lays out and paints a two-line brand mark, and supplies the logo and emblem drawings
 * that other panels can share. BrandMark::measure() provides the text sizes that brandLayout()
 * turns into positions for a given height. preferredWidth() and paint() both call brandLayout()
 * afresh, so the width a parent reserves agrees with what is drawn at that height. Lines are
 * aligned by the ink of their outlines and not by the font's own metrics.
 */
#include "panel/editor/BrandMark.h"
#include "panel/kit/Emblem.h"
#include "panel/kit/FaceDrawing.h"

#include <cmath>
#include <map>

namespace kestrune::appkit::chrome
{
namespace
{
// The bound also rejects huge finite values, whose products could overflow a float later on.
bool finite (float v) { return std::isfinite (v) && std::abs (v) < 1.0e30f; }
} // namespace

juce::Font brandFont (float height)
{
    if (auto typeface = veldra::face::faceTypeface())
        return juce::Font (typeface).withHeight (height);
    return veldra::face::faceFont (height);
}

juce::Rectangle<float> inkBounds (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    juce::Path outlines;
    glyphs.createPath (outlines);
    // The line is set on baseline 0 and y grows downwards, so ink above the baseline has a
    // negative y; measure() flips the sign.
    return outlines.getBounds();
}

void drawBrandLine (juce::Graphics& g, const juce::String& text, juce::Colour colour, float height, float x,
                    float baseline)
{
    const auto font = brandFont (height);
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    juce::Path outlines;
    glyphs.createPath (outlines);
    const auto ink = outlines.getBounds();
    g.setColour (colour);
    // Subtracting the ink's left edge removes the first glyph's side bearing, so lines starting
    // with different letters align at x.
    g.fillPath (outlines, juce::AffineTransform::translation (x - ink.getX(), baseline));
}

std::optional<BrandLayout> brandLayout (const BrandMark& mark, int n)
{
    const float m = mark.markSize.value_or (47.0f);
    const auto [w1, above1, below1] = mark.line1Ink;
    const auto [w2, above2, below2] = mark.line2Ink;
    juce::ignoreUnused (below1);
    for (float v : { mark.ascent, mark.descent, mark.lineSpacing, w1, above1, w2, above2, below2, m })
        if (! finite (v))
            return std::nullopt;
    // lineSpacing must be at least 0.9 because it is the upper limit for line2Scale, whose lower
    // limit is 0.9.
    if (! (mark.ascent > 0 && mark.descent >= 0 && mark.lineSpacing >= 0.9f && w1 > 0 && w2 > 0 && above1 > 0
           && above2 > 0 && below2 >= 0))
        return std::nullopt;

    const float block = (mark.ascent + mark.descent) * mark.lineSpacing + mark.ascent + 0.3f;
    const float avail = static_cast<float> (n - 1 - 10);
    if (! (avail > 0))
        return std::nullopt;

    BrandLayout l;
    const float h1 = avail / block;
    l.widthRatio = w1 / w2;
    l.line2Scale = l.widthRatio;
    if (l.line2Scale < 0.9f)
        l.line2Scale = 0.9f, l.scaleLimit = 1;
    else if (l.line2Scale > mark.lineSpacing)
        l.line2Scale = mark.lineSpacing, l.scaleLimit = 2;
    const float h2 = h1 * l.line2Scale;
    const float ink = (0.3f + above1 / 100.0f) * h1 + (above2 + below2) / 100.0f * h2;
    // Ink can exceed the estimate when a text rises above the sample letters used for ascent, as
    // accented capitals may. The factor leaves room for float rounding.
    if (block * h1 > avail * 1.00001f || ink > avail * 1.00001f)
        return std::nullopt;

    l.line1Height = h1;
    l.line2Height = h2;
    l.line1Width = w1 * h1 / 100.0f;
    l.line2Width = w2 * h2 / 100.0f;
    const float slack = (avail - ink) / 2.0f;
    // The slack is split evenly above and below, which centres the ink of both lines in avail.
    l.baseline1 = above1 / 100.0f * h1 + slack;
    l.baseline2 = l.baseline1 + 0.3f * h1 + above2 / 100.0f * h2;
    l.logoArea = { m, 5.0f, avail, avail };
    l.textTop = 5.0f;
    if (mark.compact != 0)
    {
        l.emblemArea = { m, 5.0f, avail, avail };
        l.textLeft = m + avail + 10.0f;
    }
    else
    {
        l.textLeft = m + avail + 18.0f;
        l.emblemArea = { l.textLeft + std::max (l.line1Width, l.line2Width) + 18.0f, 5.0f, avail, avail };
    }
    return l;
}

void BrandMark::measure()
{
    // The apostrophes are replaced before measuring so that the sizes belong to the glyphs that
    // get painted. Run this again after changing either line, or the layout will use old widths.
    line1 = line1.replace ("'", juce::String::fromUTF8 ("\xe2\x80\x99"));
    line2 = line2.replace ("'", juce::String::fromUTF8 ("\xe2\x80\x99"));
    const auto font = brandFont (100.0f);
    const auto inkOf = [&font] (const juce::String& text) {
        const auto b = inkBounds (font, text);
        return std::array<float, 3> { b.getWidth(), -b.getY(), std::max (0.0f, b.getBottom()) };
    };
    line1Ink = inkOf (line1);
    line2Ink = inkOf (line2);
    ascent = -inkBounds (font, juce::String::fromUTF8 ("Hbdfhklt\xe2\x80\x99")).getY() / 100.0f;
    descent = std::max (0.0f, inkBounds (font, "gjpqy").getBottom()) / 100.0f;
}

int BrandMark::preferredWidth (int height) const
{
    const auto layout = brandLayout (*this, height);
    const float text = layout ? std::max (layout->line1Width, layout->line2Width) + 2.0f : 0.0f;
    const float b = static_cast<float> (std::max (height - 1 - 10, 0));
    // Without compact there is a square and an 18 px gap on both sides of the text. For 60 px of
    // text at height 56 that is (45 + 18) * 2 + 62 = 188. The strip of markSize px before the logo
    // is not included, so the caller has to add it.
    return static_cast<int> (std::ceil ((compact != 0 ? b + 10.0f : (b + 18.0f) * 2.0f) + text));
}

void BrandMark::mouseEnter (const juce::MouseEvent&)
{
    if (! mouseOver)
    {
        mouseOver = true;
        repaint();
    }
}

void BrandMark::mouseExit (const juce::MouseEvent&)
{
    if (mouseOver)
    {
        mouseOver = false;
        repaint();
    }
}

void BrandMark::mouseUp (const juce::MouseEvent& e)
{
    // Dragging off the mark before releasing cancels the click.
    if (getLocalBounds().contains (e.getPosition()) && openPage)
        openPage (juce::URL (pageAddress));
}

void BrandMark::paint (juce::Graphics& g)
{
    const auto layout = brandLayout (*this, getHeight());
    if (! layout)
        return;
    if (const auto* logo = logoDrawable (logoTint))
        logo->drawWithin (g, layout->logoArea, juce::RectanglePlacement::centred, 1.0f);
    if (markPainter && compact == 0)
        markPainter (g, layout->emblemArea, mouseOver);
    const auto lineColour = [this] (juce::Colour normal, const std::optional<juce::Colour>& hover) {
        return mouseOver ? hover.value_or (normal.brighter (0.3f)) : normal;
    };
    drawBrandLine (g, line1, lineColour (lineColour1, hoverColour1), layout->line1Height, layout->textLeft,
                   layout->textTop + layout->baseline1);
    drawBrandLine (g, line2, lineColour (lineColour2, hoverColour2), layout->line2Height, layout->textLeft,
                   layout->textTop + layout->baseline2);
}

const juce::Drawable* logoDrawable (juce::Colour tint)
{
    // Parsed once, on first use; if that fails, the null result stays and later calls return null
    // as well.
    static const std::unique_ptr<juce::Drawable> logo = [] {
        auto xml = juce::parseXML (veldra::face::Emblem::builtInLogo());
        return xml != nullptr ? juce::Drawable::createFromSVG (*xml) : nullptr;
    }();
    if (logo == nullptr)
        return nullptr;
    if (tint == juce::Colours::white)
        return logo.get();

    // Holds one recoloured copy per tint for the rest of the run, so callers get a pointer they
    // must not delete. The map has no lock, so calls must stay on one thread.
    static std::map<juce::uint32, std::unique_ptr<juce::Drawable>> tinted;
    auto& entry = tinted[tint.getARGB()];
    if (entry == nullptr)
    {
        const auto scaled = [tint] (float f) {
            return juce::Colour::fromFloatRGBA (tint.getFloatRed() * f, tint.getFloatGreen() * f,
                                                tint.getFloatBlue() * f, tint.getFloatAlpha());
        };
        entry = logo->createCopy();
        entry->replaceColour (juce::Colour (0xffffffffu), tint);
        // The two greys of the logo become darker shades of the tint with its alpha kept: a
        // channel of 0.5 turns into 0.4 here and 0.225 below.
        entry->replaceColour (juce::Colour (0xff999999u), scaled (0.8f));
        entry->replaceColour (juce::Colour (0xff444444u), scaled (0.45f));
    }
    return entry.get();
}

void drawEmblem (juce::Graphics& g, float x, float y, float size)
{
    // All measures are on a 40-unit grid centred on (x, y), so a size of 66 makes one unit 1.65
    // px. Shapes are drawn from back to front.
    const float u = size / 40.0f;
    const auto circle = [x, y] (float d) { return juce::Rectangle<float> (d, d).withCentre ({ x, y }); };
    g.setColour (juce::Colour (0xff0b0b11u));
    g.fillEllipse (circle (40 * u));
    g.setColour (juce::Colour (0xff9778ffu));
    g.drawEllipse (circle (37 * u), 2 * u);
    g.setColour (juce::Colour (0xffb9a6ffu));
    g.drawEllipse (circle (24 * u), 1.6f * u);
    // Each row holds one arm end, the tip and the other arm end; the four tips point towards the
    // centre at (20, 20).
    static constexpr float chevrons[4][6] = { { 16, 6, 20, 10, 24, 6 }, { 16, 34, 20, 30, 24, 34 },
                                              { 6, 16, 10, 20, 6, 24 }, { 34, 16, 30, 20, 34, 24 } };
    const auto at = [x, y, u] (float px, float py) { return juce::Point<float> (x + (px - 20) * u, y + (py - 20) * u); };
    for (const auto& c : chevrons)
    {
        juce::Path p;
        p.startNewSubPath (at (c[0], c[1]));
        p.lineTo (at (c[2], c[3]));
        p.lineTo (at (c[4], c[5]));
        g.strokePath (p, juce::PathStrokeType (2 * u, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    g.setColour (juce::Colour (0xffff8a3du));
    g.fillEllipse (circle (7 * u));
}
} // namespace kestrune::appkit::chrome
