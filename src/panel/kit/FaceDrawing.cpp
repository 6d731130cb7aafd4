/*
 * Draws the shared text styles and the slider caps. Engraved text goes through drawGlowLabel() to
 * drawGlowText() once per layer, while tracked text places its glyphs one by one. Caps are sized
 * by the visible part of their sprite: usableSprite() guards both cap routines, and opaqueBounds()
 * scans an image's pixels on first use and then answers from a cache. The typefaces are loaded
 * from embedded data on first use and kept.
 */
#include "panel/kit/FaceDrawing.h"

#include "panel/kit/EmbeddedFiles.h"

#include <map>
#include <mutex>

namespace veldra::face
{

namespace
{
juce::Typeface::Ptr loadTypeface (const char* data, int size)
{
    if (data == nullptr || size <= 0)
        return {};
    return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
}

// The opaque-bounds cache, keyed by pixel-data identity. An entry leaves the cache when its pixel
// data changes or is deleted, so a later image allocated at the same address never inherits the
// rectangle of a dead one. Message thread only.
class BoundsCache : private juce::ImagePixelData::Listener
{
public:
    ~BoundsCache() override
    {
        // Pixel data may outlive the cache, so it must not keep a pointer to this listener.
        for (auto& [data, bounds] : entries)
            if (data != nullptr)
                data->listeners.remove (this);
    }

    juce::Rectangle<float> get (const juce::Image& image)
    {
        // Invalid images have null pixel data. They share one entry with an empty rectangle and no
        // listener.
        auto* data = image.getPixelData();
        if (auto it = entries.find (data); it != entries.end())
            return it->second;
        const auto bounds = findOpaqueBounds (image);
        entries.emplace (data, bounds);
        if (data != nullptr)
            data->listeners.add (this);
        return bounds;
    }

private:
    void imageDataChanged (juce::ImagePixelData* data) override { forget (data); }
    void imageDataBeingDeleted (juce::ImagePixelData* data) override { forget (data); }

    // The listener is removed together with the entry, so the next get() scans again and registers
    // once. JUCE's listener list allows removal during its own callback.
    void forget (juce::ImagePixelData* data)
    {
        entries.erase (data);
        data->listeners.remove (this);
    }

    std::map<juce::ImagePixelData*, juce::Rectangle<float>> entries;
};

BoundsCache& boundsCache()
{
    static BoundsCache cache;
    return cache;
}
} // namespace

juce::Typeface::Ptr faceTypeface()
{
    // The load runs once, and a failed load is remembered as null too.
    static const juce::Typeface::Ptr typeface = loadTypeface (embedded::JuraRegular_otf, embedded::JuraRegular_otfSize);
    return typeface;
}

juce::Typeface::Ptr b612Typeface (bool bold)
{
    static const juce::Typeface::Ptr regular = loadTypeface (embedded::B612Regular_otf, embedded::B612Regular_otfSize);
    static const juce::Typeface::Ptr heavy = loadTypeface (embedded::B612Bold_otf, embedded::B612Bold_otfSize);
    return bold ? heavy : regular;
}

juce::Font faceFont (float height)
{
    if (auto typeface = faceTypeface())
        return juce::Font (typeface).withHeight (height);
    return juce::Font (height);
}

juce::Point<float> textWidth (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    // The count of -1 takes in every glyph, and the flag includes whitespace, so trailing spaces
    // add to the width.
    const auto box = glyphs.getBoundingBox (0, -1, true);
    return { box.getWidth(), box.getHeight() };
}

void drawTracked (juce::Graphics& g, const juce::String& text, const juce::Font& font, int justification,
                  juce::Rectangle<float> area, float tracking)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    const int count = glyphs.getNumGlyphs();
    if (count == 0)
        return;
    // The extra spacing falls between glyphs only. Four glyphs 40 wide at height 10 with tracking
    // 0.1 get 3 gaps of 1, so the total is 43 and centring in a width of 100 starts at 28.5.
    const float natural = glyphs.getGlyph (count - 1).getRight() - glyphs.getGlyph (0).getLeft();
    const float spacing = tracking * font.getHeight();
    const float total = natural + (float) (count - 1) * spacing;
    float x = area.getX();
    if ((justification & juce::Justification::horizontallyCentred) != 0)
        x = area.getX() + (area.getWidth() - total) / 2.0f;
    else if ((justification & juce::Justification::right) != 0)
        x = area.getX() + area.getWidth() - total;
    // x is where the first glyph's left edge belongs, so its offset within the layout is taken off
    // before the shift is applied.
    x -= glyphs.getGlyph (0).getLeft();
    // Centres the box from ascent to descent. With ascent 8, descent 2 and an area from 0 to 20,
    // the baseline is 13 and the text spans 5 to 15.
    const float baseline = area.getY() + area.getHeight() / 2.0f + (font.getAscent() - font.getDescent()) / 2.0f;
    for (int i = 0; i < count; ++i)
        glyphs.getGlyph (i).draw (g, juce::AffineTransform::translation (x + (float) i * spacing, baseline));
}

void drawGlowText (juce::Graphics& g, const juce::String& text, const juce::Font& font,
                   juce::Rectangle<float> area, float glow)
{
    // Without glow the text takes JUCE's ordinary path: one line, with no ellipsis when it is too
    // wide.
    if (glow <= 0.0f)
    {
        g.setFont (font);
        g.drawText (text, area, juce::Justification::centred, false);
        return;
    }
    juce::GlyphArrangement glyphs;
    glyphs.addJustifiedText (font, text, area.getX(), area.getY(), area.getWidth(), juce::Justification::centred);
    // addJustifiedText() wraps and centres the lines horizontally but hangs them from the area's
    // top; this second pass centres the whole block vertically as well.
    glyphs.justifyGlyphs (0, glyphs.getNumGlyphs(), area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                          juce::Justification::centred);
    juce::Path path;
    glyphs.createPath (path);
    g.fillPath (path);
    // The stroke lies centred on the letter edges, so a glow of 1 adds 0.5 on each side. Fill and
    // stroke both use the current colour, and where they overlap a translucent colour builds up.
    g.strokePath (path, juce::PathStrokeType (glow, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void drawGlowLabel (juce::Graphics& g, const juce::String& text, juce::Colour colour, juce::Rectangle<float> area,
                    float height, float kerning, float glow)
{
    g.setColour (colour);
    drawGlowText (g, text, faceFont (height).withExtraKerningFactor (kerning), area, glow);
}

void drawEngraved (juce::Graphics& g, const Ink& inks, const juce::String& text, juce::Colour ink,
                   juce::Rectangle<float> area, float height)
{
    // The relief is scaled by the ink's alpha so that it fades with the label: a shade at 0.6
    // under ink at 0.5 is drawn at 0.3. The ink comes last because the offset copies would
    // otherwise cover it.
    if (! inks.shade.isTransparent())
        drawGlowLabel (g, text, inks.shade.withMultipliedAlpha (ink.getFloatAlpha()), area.translated (0.0f, -1.0f),
                       height, 0.08f, inks.weight);
    if (! inks.edge.isTransparent())
        drawGlowLabel (g, text, inks.edge.withMultipliedAlpha (ink.getFloatAlpha()), area.translated (0.0f, 1.0f),
                       height, 0.08f, inks.weight);
    drawGlowLabel (g, text, ink, area, height, 0.08f, inks.weight);
}

void drawOutlined (juce::Graphics& g, const juce::Path& path, juce::Colour colour)
{
    juce::Path outline;
    // The stroke is turned into a path of its own, so the glow follows the line and not the filled
    // interior.
    juce::PathStrokeType (1.6f).createStrokedPath (outline, path);
    juce::DropShadow (colour, 6, {}).drawForPath (g, outline);
    g.setColour (colour.withMultipliedAlpha (0.75f));
    g.fillPath (outline);
}

juce::Rectangle<float> findOpaqueBounds (const juce::Image& image)
{
    if (! image.isValid())
        return {};
    const int w = image.getWidth(), h = image.getHeight();
    // Inverted start values: the first hit sets all four limits, and a maxX still at -1 after the
    // scan means that no pixel passed.
    int minX = w, minY = h, maxX = -1, maxY = -1;
    const juce::Image::BitmapData bits (image, juce::Image::BitmapData::readOnly);
    const bool argb = image.getFormat() == juce::Image::ARGB;
    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
        {
            // ARGB pixels are read as raw words, which avoids building a Colour for each one.
            // Their colour parts are premultiplied, but only the alpha decides here.
            const std::uint32_t word = argb ? *reinterpret_cast<const std::uint32_t*> (bits.getPixelPointer (x, y))
                                            : bits.getPixelColour (x, y).getARGB();
            // Alpha is the top byte, so comparing the whole word amounts to testing alpha >= 129,
            // whatever the colour bits hold.
            if (word >= 0x81000000u)
            {
                minX = std::min (minX, x);
                maxX = std::max (maxX, x);
                minY = std::min (minY, y);
                maxY = std::max (maxY, y);
            }
        }
    }
    if (maxX < 0)
        return {};
    // The limits are inclusive, hence the + 1: columns 3 to 9 make a width of 7.
    return { (float) minX, (float) minY, (float) (maxX - minX + 1), (float) (maxY - minY + 1) };
}

juce::Rectangle<float> opaqueBounds (const juce::Image& image)
{
    return boundsCache().get (image);
}

bool usableSprite (const juce::Image& sprite)
{
    // Callers divide by the width of these bounds, so an empty rectangle has to be turned away
    // here.
    return sprite.isValid() && ! opaqueBounds (sprite).isEmpty();
}

void drawCap (juce::Graphics& g, const juce::Image& sprite, juce::Point<float> centre, float length, float angle,
              float squash)
{
    if (! usableSprite (sprite))
    {
        g.setColour (juce::Colour (0xff808080u));
        g.fillRoundedRectangle (juce::Rectangle<float> (length, 0.4f * length).withCentre (centre), 4.0f);
        return;
    }
    const auto b = opaqueBounds (sprite);
    // Scales the visible width, not the image's, to `length`, so transparent margins do not shrink
    // the cap. 80 visible pixels at length 40 give k = 0.5, and a squash of 0.9 makes the vertical
    // factor 0.45.
    const float k = length / b.getWidth();
    // The order matters: the visible centre moves to the origin, so scaling and rotation act about
    // it. The squash comes before the rotation and therefore works across the cap's own axis at
    // any angle.
    const auto transform = juce::AffineTransform::translation (-b.getCentreX(), -b.getCentreY())
                               .scaled (k, squash * k)
                               .rotated (angle)
                               .translated (centre);
    // Images are drawn with the opacity of the current colour, so one left translucent by earlier
    // drawing would fade the cap.
    g.setOpacity (1.0f);
    g.drawImageTransformed (sprite, transform);
}

void drawCapOutline (juce::Graphics& g, const juce::Image& sprite, juce::Colour colour, juce::Point<float> centre,
                     float length, float angle, float squash)
{
    // The grey bar that stands in for an unusable sprite gets no outline.
    if (colour.isTransparent() || ! usableSprite (sprite))
        return;
    const auto b = opaqueBounds (sprite);
    const float k = length / b.getWidth();
    const float w = b.getWidth() * k, h = b.getHeight() * k * squash;
    juce::Path path;
    // The inset of 0.8 is half the 1.6 stroke of drawOutlined(), so the line's outer edge meets
    // the cap's edge. The size is held at zero for caps thinner than the stroke.
    path.addRoundedRectangle (-w / 2.0f + 0.8f, -h / 2.0f + 0.8f, std::max (0.0f, w - 1.6f), std::max (0.0f, h - 1.6f),
                              0.12f * std::min (w, h));
    path.applyTransform (juce::AffineTransform::rotation (angle).translated (centre));
    drawOutlined (g, path, colour);
}

namespace panel
{
void drawKeyText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Colour colour,
                  int justification, float height)
{
    g.setColour (colour);
    g.setFont (faceFont (height).withExtraKerningFactor (0.08f));
    // The text is converted before it is laid out, so the width of the capitals decides whether it
    // has to be shortened.
    g.drawText (text.toUpperCase(), area, juce::Justification (justification), true);
}
} // namespace panel
} // namespace veldra::face
