#include "quen/face/Cabin.h"

#include "panel/kit/Art.h"
#include "panel/kit/ArtPlacing.h"
#include "panel/kit/Emblem.h"
#include "panel/kit/FaceDrawing.h"

#include <cmath>
#include <cstring>
#include <future>
#include <mutex>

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

// `count` rows of `from` from row `fromY` into `to` from row `toY` (same width and format).
void copyRows (const juce::Image& from, int fromY, juce::Image& to, int toY, int count)
{
    const juce::Image::BitmapData source (from, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData target (to, juce::Image::BitmapData::writeOnly);
    for (int i = 0; i < count; ++i)
        std::memcpy (target.getLinePointer (toY + i), source.getLinePointer (fromY + i), (size_t) (source.width * source.pixelStride));
}
} // namespace

namespace
{
// The art of the process. The dashboard, which takes most of the decoding time, is decoded on
// another thread while the face is built (here, when no thread can be started).
struct ArtStore
{
    std::array<juce::Image, 4> images;
    std::future<void> dashboard;
    std::once_flag waited;

    ArtStore()
    {
        dashboard = std::async (std::launch::async | std::launch::deferred,
                                [this] { images[0] = face::loadArt ("QuenmarBass", "dashboard.webp"); });
        images[1] = face::loadArt ("QuenmarBass", "knob-drive.webp");
        images[2] = face::loadArt ("QuenmarBass", "knob-tone.webp");
        images[3] = face::loadArt ("QuenmarBass", "fader-cap.webp");
    }
};

ArtStore& artStore()
{
    static ArtStore store;
    return store;
}
} // namespace

const std::array<juce::Image, 4>& requiredArt()
{
    auto& store = artStore();
    std::call_once (store.waited, [&store] { store.dashboard.get(); });
    return store.images;
}

const std::array<juce::Image, 4>& artWhileTheDashboardDecodes() { return artStore().images; }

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
    const auto bounds = cacheBounds (scale);
    const auto rows = legendRows (scale, bounds.getHeight());
    // A cache made from the kept backdrop differs from it only in the legend's rows, so a change
    // of light puts those rows back; one somebody else still holds is copied first and left to them.
    if (! stale (backdrop, scale, live) && cache.isValid() && cache.getBounds() == bounds
        && cacheBackdrop == backdropRenders)
    {
        if (cache.getReferenceCount() > 1)
            cache = cache.createCopy();
        copyRows (backdrop.image, 0, cache, rows.getStart(), rows.getLength());
    }
    else
    {
        // The whole backdrop straight into a new cache, the dashboard first while the image is
        // blank (at scale 1 and 2 written in directly, with the pixels the resampled draw gives);
        // its legend rows are kept for the changes of light.
        cache = blankCache (scale);
        const bool placed = ! live && face::placeArtOnBlank (requiredArt()[0], cache, scale);
        {
            juce::Graphics g (cache);
            g.addTransform (juce::AffineTransform::scale (scale));
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            paintBackdrop (g, scale, live || placed);
        }
        backdrop = { juce::Image (cache.getFormat(), cache.getWidth(), std::max (1, rows.getLength()), false), scale, live,
                     makerName + "\n" + productName };
        copyRows (cache, rows.getStart(), backdrop.image, 0, rows.getLength());
        cacheBackdrop = ++backdropRenders;
    }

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

void Cabin::paintBackdrop (juce::Graphics& g, float scale, bool withoutDashboard) const
{
    const auto& dashboard = requiredArt()[0];
    if (dashboard.isValid() && ! withoutDashboard)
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
    // The switches' positions, as large as the gap between the two switches lets them be, centred
    // on their tracks.
    drawLabel (g, "5STR", c, Align::right, false, 1320, 864, 21);
    drawLabel (g, "4STR", c, Align::left, false, 1388, 864, 21);
    drawLabel (g, "FING", c, Align::right, false, 1320, 906, 21);
    drawLabel (g, "SLAP", c, Align::left, false, 1388, 906, 21);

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
