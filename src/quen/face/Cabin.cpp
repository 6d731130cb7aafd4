#include "quen/face/Cabin.h"

#include "panel/Art.h"
#include "panel/Emblem.h"
#include "panel/FaceDrawing.h"

#include <cmath>
#include <cstring>

namespace veldra::quen
{
namespace
{
float clampedGlow (float glow) { return std::isfinite (glow) ? juce::jlimit (0.0f, 1.0f, glow) : 0.0f; }

// Where the legend's halo is rendered: every sign, label and name of the lower panel.
const juce::Rectangle<int> legendArea { 40, 690, 1592, 240 };

// The rows of pixels the legend's passes may touch at `scale`: its area, with room for the
// shadow's offset and the halo's resampled edge. The passes are clipped to them, so a change of
// light needs only these rows back from the backdrop.
juce::Range<int> legendRows (float scale, int height)
{
    constexpr float margin = 8.0f;
    return { std::max (0, (int) std::floor (((float) legendArea.getY() - margin) * scale)),
             std::min (height, (int) std::ceil (((float) legendArea.getBottom() + margin) * scale)) };
}

// Rows of `from` into `to` (same size and format).
void copyRows (const juce::Image& from, juce::Image& to, juce::Range<int> rows)
{
    const juce::Image::BitmapData source (from, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData target (to, juce::Image::BitmapData::writeOnly);
    for (int y = rows.getStart(); y < rows.getEnd(); ++y)
        std::memcpy (target.getLinePointer (y), source.getLinePointer (y), (size_t) (source.width * source.pixelStride));
}
} // namespace

const std::array<juce::Image, 4>& requiredArt()
{
    static const std::array<juce::Image, 4> art {
        face::loadArt ("QuenmarBass", "dashboard.webp"), face::loadArt ("QuenmarBass", "knob-drive.webp"),
        face::loadArt ("QuenmarBass", "knob-tone.webp"), face::loadArt ("QuenmarBass", "fader-cap.webp") };
    return art;
}

juce::Colour Cabin::inkColour() const
{
    return juce::Colour (0xffd6dad2u).interpolatedWith (juce::Colour (0xfff6f1e2u), clampedGlow (glow));
}

int Cabin::cacheKey() const
{
    const int step = (int) std::nearbyint (64.0f * clampedGlow (glow));   // halves to even
    return 2 * step + (liveCheck && liveCheck() ? 1 : 0);
}

void Cabin::paintStatic (juce::Graphics& g, float scale) const
{
    paintBackdrop (g, scale, renderingStatic && liveCheck && liveCheck());
    paintLayer (g, legend(), legendArea.toFloat(), glow);
}

void Cabin::renderCache (float scale)
{
    const bool live = liveCheck && liveCheck();
    if (stale (backdrop, scale, live))
    {
        backdrop = { blankCache (scale), scale, live, makerName + "\n" + productName };
        ++backdropRenders;
        juce::Graphics g (backdrop.image);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        paintBackdrop (g, scale, live);
    }
    const auto& from = backdrop.image;
    const auto rows = legendRows (scale, from.getHeight());
    // A cache made from this backdrop differs from it only in the legend's rows; one somebody else
    // still holds is left to them.
    if (cache.isValid() && cache.getBounds() == from.getBounds() && cache.getReferenceCount() == 1 && cacheBackdrop == backdropRenders)
        copyRows (from, cache, rows);
    else
    {
        cache = juce::Image (from.getFormat(), from.getWidth(), from.getHeight(), false);
        copyRows (from, cache, { 0, from.getHeight() });
    }
    cacheBackdrop = backdropRenders;

    juce::Graphics g (cache);
    g.reduceClipRegion ({ 0, rows.getStart(), cache.getWidth(), rows.getLength() });
    g.addTransform (juce::AffineTransform::scale (scale));
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    const auto painter = legend();
    paintLayerShadow (g, painter, glow);
    if (layerLight (glow) > 0.0f)
    {
        if (stale (halo, scale, false))
            halo = { layerHalo (painter, legendArea.toFloat(), g.getInternalContext().getPhysicalPixelScaleFactor()), scale,
                     false, makerName + "\n" + productName };
        drawLayerHalo (g, halo.image, legendArea.toFloat(), glow);
    }
    paintLayerCrisp (g, painter, glow);
}

bool Cabin::stale (const Kept& kept, float scale, bool live) const
{
    return ! kept.image.isValid() || std::abs (kept.scale - scale) > 0.001f || kept.live != live
           || kept.names != makerName + "\n" + productName;
}

LayerPainter Cabin::legend() const
{
    return [this] (juce::Graphics& lg, juce::Colour c, bool shadow) { paintLegend (lg, c, shadow); };
}

void Cabin::paintBackdrop (juce::Graphics& g, float scale, bool live) const
{
    const auto& dashboard = requiredArt()[0];
    if (dashboard.isValid() && ! live)
        g.drawImage (dashboard, juce::Rectangle<float> (0, 0, (float) canvasWidth, (float) canvasHeight));

    face::Emblem::drawLogo (scale, { 799, 662 }, { 74, 74 });
    const auto& mask = face::Emblem::logoMask();
    if (mask.isValid())
    {
        const float o = 1.6f / std::max (scale, 1.0f);
        g.setColour (juce::Colours::black.withAlpha (0.8f));
        drawMaskWithin (g, mask, { 799 - 0.5f * o, 662 - o, 74, 74 });
        g.setColour (juce::Colour (0xffd8d2eeu).withAlpha (0.28f));
        drawMaskWithin (g, mask, { 799 + 0.4f * o, 662 + o, 74, 74 });
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff8a8698u), 836, 662, juce::Colour (0xff4b4858u), 836, 736, false));
        drawMaskWithin (g, mask, { 799, 662, 74, 74 });
    }
    drawPlate (g, false, juce::Colours::transparentBlack, { 46, 894, 92, 26 });
    drawPlate (g, false, juce::Colours::transparentBlack, { 1534, 894, 92, 26 });
}

void Cabin::paintLegend (juce::Graphics& g, juce::Colour c, bool shadow) const
{
    if (! shadow)
        for (const auto& s : signTable())
            glyphs::draw (g, s.kind, c, { s.x, s.y }, s.scale);
    drawLabel (g, "P", c, Align::centre, true, 268, 826.5f, 22);
    drawLabel (g, "GATE", c, Align::centre, false, 92, 912, 15);
    drawLabel (g, "LIMITER", c, Align::centre, false, 1580, 912, 15);
    drawLabel (g, "5STR", c, Align::right, false, 1320, 862.5f, 15);
    drawLabel (g, "4STR", c, Align::left, false, 1388, 862.5f, 15);
    drawLabel (g, "FING", c, Align::right, false, 1320, 904, 15);
    drawLabel (g, "SLAP", c, Align::left, false, 1388, 904, 15);

    const juce::Rectangle<float> makerBox { 550, 701, 196, 30 }, productBox { 926, 701, 196, 30 };
    const float h = std::min (fittedNameHeight (makerName, makerBox.getWidth() - 34),
                              fittedNameHeight (productName, productBox.getWidth() - 34));
    face::Ink ink { juce::Colour (0xffc9b8f5u), juce::Colour (0xffece9f6u), {}, juce::Colours::transparentBlack, 0.0f,
                    juce::Colours::transparentBlack, 0.0f };
    const auto ic = c.withMultipliedAlpha (0.85f);
    face::drawEngraved (g, ink, makerName, ic, makerBox.withX (makerBox.getX() - 60).withWidth (makerBox.getWidth() + 120), h);
    face::drawEngraved (g, ink, productName, ic, productBox.withX (productBox.getX() - 60).withWidth (productBox.getWidth() + 120), h);
}
} // namespace veldra::quen
