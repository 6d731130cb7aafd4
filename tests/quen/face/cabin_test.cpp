// The Cabin's cache against a plain painting of the whole backdrop, and the legend halo's box blur
// against the textbook running mean.
#include "StagedArt.h"

#include "panel/kit/Emblem.h"
#include "quen/face/Cabin.h"
#include "quen/face/Glyphs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace veldra;
using namespace veldra::quen;

namespace
{
// A frozen copy of the backdrop's painting in one go, kept apart from the face's own code so the
// cache is checked against pixels that do not move with it.
namespace plain
{
// The textbook blur: every output pixel is the rounded mean of its 2r + 1 neighbours read from an
// untouched copy, edges clamped; horizontal pass, then vertical.
void boxBlur (juce::Image& image, int radius)
{
    const int w = image.getWidth(), h = image.getHeight();
    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    const int span = 2 * radius + 1;
    const auto pass = [&] (bool across) {
        std::vector<std::uint8_t> copy ((size_t) (w * h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                copy[(size_t) (y * w + x)] = *data.getPixelPointer (x, y);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                int sum = 0;
                for (int k = -radius; k <= radius; ++k)
                    sum += across ? copy[(size_t) (y * w + juce::jlimit (0, w - 1, x + k))]
                                  : copy[(size_t) (juce::jlimit (0, h - 1, y + k) * w + x)];
                *data.getPixelPointer (x, y) = (std::uint8_t) ((sum + span / 2) / span);
            }
    };
    pass (true);
    pass (false);
}

// The legend layer painted straight onto the target: shadow, blurred halo, crisp pass.
void paintLayer (juce::Graphics& g, const LayerPainter& painter, juce::Rectangle<float> area, float glow)
{
    const float a = juce::jlimit (0.0f, 1.0f, glow);
    const juce::Colour base (0xffd6dad2u), warm (0xfff6f1e2u);
    if (a < 1.0f)
    {
        juce::Graphics::ScopedSaveState saved (g);
        g.addTransform (juce::AffineTransform::translation (0.8f, 0.9f));
        painter (g, juce::Colour (0xb3000000u).withMultipliedAlpha (1.0f - a), true);
    }
    if (a > 0.0f)
    {
        const float s = std::max (0.25f, g.getInternalContext().getPhysicalPixelScaleFactor());
        juce::Image mask (juce::Image::SingleChannel, juce::roundToInt (area.getWidth() * s), juce::roundToInt (area.getHeight() * s), true);
        {
            juce::Graphics mg (mask);
            mg.addTransform (juce::AffineTransform::translation (-area.getX(), -area.getY()).scaled (s));
            painter (mg, juce::Colours::white, false);
        }
        const int r = std::max (juce::roundToInt (1.35f * s), 1);
        boxBlur (mask, r);
        boxBlur (mask, r);
        g.setColour (warm.withAlpha (a));
        g.drawImage (mask, area, juce::RectanglePlacement::stretchToFit, true);
    }
    painter (g, base.interpolatedWith (warm, a), false);
}

// The whole backdrop painted in one go into a fresh image, as the cache would hold it.
juce::Image cabin (const Cabin& c, float scale, bool live)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt (1672 * scale), juce::roundToInt (941 * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    if (! live)
        g.drawImage (requiredArt()[0], juce::Rectangle<float> (0, 0, 1672, 941));
    face::Emblem::drawLogo (scale, { 799, 662 }, { 74, 74 });
    const auto& mask = face::Emblem::logoMask();
    const float o = 1.6f / std::max (scale, 1.0f);
    const auto put = [&] (juce::Rectangle<float> area) { g.drawImage (mask, area, juce::RectanglePlacement::stretchToFit, true); };
    g.setColour (juce::Colours::black.withAlpha (0.8f));
    put ({ 799 - 0.5f * o, 662 - o, 74, 74 });
    g.setColour (juce::Colour (0xffd8d2eeu).withAlpha (0.28f));
    put ({ 799 + 0.4f * o, 662 + o, 74, 74 });
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff8a8698u), 836, 662, juce::Colour (0xff4b4858u), 836, 736, false));
    put ({ 799, 662, 74, 74 });
    drawPlate (g, false, juce::Colours::transparentBlack, { 46, 894, 92, 26 });
    drawPlate (g, false, juce::Colours::transparentBlack, { 1534, 894, 92, 26 });
    paintLayer (g, [&c] (juce::Graphics& lg, juce::Colour col, bool shadow) { c.paintLegend (lg, col, shadow); },
                { 40, 690, 1592, 240 }, c.glow);
    return image;
}
} // namespace plain

// The largest difference of any channel of any pixel; INT_MAX when the sizes differ.
int maxChannelDifference (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return INT_MAX;
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    int worst = 0;
    for (int y = 0; y < da.height; ++y)
        for (int x = 0; x < da.width * da.pixelStride; ++x)
            worst = std::max (worst, std::abs ((int) da.getLinePointer (y)[x] - (int) db.getLinePointer (y)[x]));
    return worst;
}

struct CabinCacheTest : ::testing::Test
{
    Cabin cabin;
    bool live = false;

    void SetUp() override
    {
        ::quen::test::stageArt();
        ASSERT_TRUE (requiredArt()[0].isValid());
        cabin.makerName = "TAMBLEWICK";
        cabin.productName = "QUENMAR BASS";
        cabin.liveCheck = [this] { return live; };
        cabin.setBounds (0, 0, 1672, 941);
    }
    void paintAt (float scale)
    {
        juce::Image target (juce::Image::ARGB, juce::roundToInt (1672 * scale), juce::roundToInt (941 * scale), true);
        juce::Graphics g (target);
        g.addTransform (juce::AffineTransform::scale (scale));
        cabin.paintEntireComponent (g, true);
    }
};
} // namespace

// Each step changes the cache key, so every paint renders the cache again from whatever the
// previous render left: a new scale, the live world switched on and off, the light up and down.
TEST_F (CabinCacheTest, CacheEqualsThePlainPaintingAcrossScalesLightAndTheLiveWorld)
{
    const std::vector<std::tuple<float, bool, float>> steps {
        { 1.0f, false, 0.0f }, { 1.0f, false, 0.5f }, { 1.0f, false, 1.0f },   { 1.0f, true, 1.0f },
        { 1.0f, true, 0.25f }, { 2.0f, true, 0.25f }, { 2.0f, false, 0.75f }, { 2.0f, false, 0.0f },
        { 1.5f, false, 13.0f / 64 }, { 0.5f, false, 1.0f }, { 1.0f, false, 40.0f / 64 } };
    int renders = 0;
    for (const auto& [scale, isLive, glow] : steps)
    {
        live = isLive;
        cabin.glow = glow;
        paintAt (scale);
        EXPECT_EQ (cabin.cacheRenders, ++renders);
        const auto expected = plain::cabin (cabin, scale, isLive);
        EXPECT_EQ (maxChannelDifference (cabin.cache, expected), 0) << "scale " << scale << " live " << isLive << " glow " << glow;
        if (! isLive)
        {
            // Painted in one go, as the web stills do.
            auto direct = face::Picture::blankCache (scale);
            juce::Graphics g (direct);
            g.addTransform (juce::AffineTransform::scale (scale));
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            cabin.paintStatic (g, scale);
            EXPECT_LE (maxChannelDifference (direct, expected), 1) << "one go: scale " << scale << " glow " << glow;
        }
    }
}

// A change of light repaints the cache in place unless somebody still holds it.
TEST_F (CabinCacheTest, ACacheSomebodyHoldsKeepsItsPixels)
{
    cabin.glow = 0.25f;
    paintAt (1.0f);
    const auto held = cabin.cache;
    const auto before = held.createCopy();
    cabin.glow = 1.0f;
    paintAt (1.0f);
    EXPECT_EQ (maxChannelDifference (held, before), 0);
    EXPECT_LE (maxChannelDifference (cabin.cache, plain::cabin (cabin, 1.0f, false)), 1);
}

TEST_F (CabinCacheTest, ALightRampRendersOncePerStepAndSteadyLightNever)
{
    for (int frame = 0; frame <= 600; ++frame)   // 10 s at 60 frames a second, 0 to 1
    {
        cabin.glow = (float) frame / 600.0f;
        paintAt (0.5f);
    }
    EXPECT_EQ (cabin.cacheRenders, 65);
    for (int frame = 0; frame < 600; ++frame)
        paintAt (0.5f);
    EXPECT_EQ (cabin.cacheRenders, 65);
}

TEST (BoxBlurTest, MatchesTheTextbookMeanForEverySizeAndRadius)
{
    std::mt19937 random (7);
    const std::vector<std::tuple<int, int, int>> cases { { 1, 1, 1 }, { 3, 2, 4 },    { 17, 5, 1 },  { 64, 33, 2 },
                                                         { 65, 3, 3 }, { 130, 70, 5 }, { 5, 129, 2 }, { 300, 40, 8 } };
    for (const auto& [w, h, radius] : cases)
    {
        juce::Image image (juce::Image::SingleChannel, w, h, true);
        {
            juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    *data.getPixelPointer (x, y) = (std::uint8_t) (random() % 4 == 0 ? 255 : random() % 256);
        }
        auto expected = image.createCopy();
        plain::boxBlur (expected, radius);
        boxBlur (image, radius);
        EXPECT_EQ (maxChannelDifference (image, expected), 0) << w << "x" << h << " r " << radius;
    }
}
