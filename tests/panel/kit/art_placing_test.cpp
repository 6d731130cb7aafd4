// Art placed straight into a blank canvas: the framework's own high-quality draw at scale 1 and 2
// is the reference, byte for byte, on every vector path this CPU has.
#include "PanelFixture.h"

#include "panel/kit/ArtPlacing.h"

#include <cstring>
#include <random>

using namespace veldra::face;

namespace
{
// Premultiplied noise with every kind of alpha: clear, opaque and between.
juce::Image noise (int w, int h, unsigned seed)
{
    // A fixed seed makes a failing picture repeatable.
    std::mt19937 rng (seed);
    juce::Image image (juce::Image::ARGB, w, h, false);
    juce::Image::BitmapData bits (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            // A quarter of the pixels on average are clear and a quarter opaque; the rest take any
            // alpha from 0 to 255.
            const std::uint32_t pick = rng() % 4;
            const std::uint32_t a = pick == 0 ? 0 : pick == 1 ? 255 : rng() % 256;
            std::uint32_t word = a << 24;
            // Premultiplied channels may not exceed alpha, so with an alpha of 100 each is drawn
            // from 0 to 100.
            for (int shift : { 0, 8, 16 })
                word |= (a == 0 ? 0 : rng() % (a + 1)) << shift;
            std::memcpy (bits.getPixelPointer (x, y), &word, 4);
        }
    return image;
}

// The art is drawn at its own size under a scaling transform, so k enlarges the output: 41 by 23
// at k = 2 fills 82 by 46.
juce::Image frameworkDraw (const juce::Image& art, int k)
{
    juce::Image target (juce::Image::ARGB, art.getWidth() * k, art.getHeight() * k, true);
    juce::Graphics g (target);
    g.addTransform (juce::AffineTransform::scale ((float) k));
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (art, art.getBounds().toFloat());
    return target;
}

// The size of a sets both loops, so b must be at least as large, and both need four bytes per
// pixel. Rows are fetched one at a time because a line may be longer than its pixels.
int differingBytes (const juce::Image& a, const juce::Image& b)
{
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int i = 0; i < a.getWidth() * 4; ++i)
            count += da.getLinePointer (y)[i] != db.getLinePointer (y)[i] ? 1 : 0;
    return count;
}
} // namespace

TEST (ArtPlacing, DoublingGivesTheFrameworksPixelsOnEveryPath)
{
    // Widths below, at and beyond each path's 4 and 8 pixel steps; one-pixel rows and columns
    // where every output pixel is an edge case; enough rows to be doubled in four bands.
    const std::vector<std::pair<int, int>> sizes { { 1, 1 }, { 1, 5 }, { 6, 1 }, { 3, 2 }, { 4, 4 }, { 9, 7 }, { 17, 3 }, { 37, 19 }, { 64, 9 }, { 13, 515 } };
    for (const auto path : { PixelPath::portable, PixelPath::avx2, PixelPath::avx512 })
    {
        // A path whose instructions this CPU lacks would crash the test, so it is skipped.
        if (! pixelPathRuns (path))
            continue;
        for (const auto& [w, h] : sizes)
        {
            SCOPED_TRACE (juce::String ((int) path) + ": " + juce::String (w) + " x " + juce::String (h));
            // The seed depends on the size alone, so each path gets the same picture for a given
            // size; 4 by 4 uses 4 * 131 + 4 = 528.
            const auto art = noise (w, h, (unsigned) (w * 131 + h));
            juce::Image doubled (juce::Image::ARGB, 2 * w, 2 * h, true);
            {
                // Both pixel views end with this block, before doubled is read for the comparison.
                const juce::Image::BitmapData from (art, juce::Image::BitmapData::readOnly);
                juce::Image::BitmapData to (doubled, juce::Image::BitmapData::writeOnly);
                doubleArt (from, to, path);
            }
            EXPECT_EQ (differingBytes (doubled, frameworkDraw (art, 2)), 0);
        }
    }
}

TEST (ArtPlacing, PlacesAtScaleOneAndTwoAndRefusesEverythingElse)
{
    const auto art = noise (41, 23, 7);
    for (const int k : { 1, 2 })
    {
        auto blank = juce::Image (juce::Image::ARGB, 41 * k, 23 * k, true);
        ASSERT_TRUE (placeArtOnBlank (art, blank, (float) k));
        EXPECT_EQ (differingBytes (blank, frameworkDraw (art, k)), 0) << "scale " << k;
    }
    struct Refused
    {
        const char* what;
        juce::Image art, blank;
        float scale;
    };
    // Each entry breaks one condition. For scale 1.5 the blank has the rounded-up size, 61.5 by
    // 34.5 becoming 62 by 35, and the blank of another size is one row too high, 47 instead of 46.
    const std::vector<Refused> refused {
        { "scale 1.5", art, juce::Image (juce::Image::ARGB, 62, 35, true), 1.5f },
        { "a blank of another size", art, juce::Image (juce::Image::ARGB, 82, 47, true), 2.0f },
        { "RGB art", art.convertedToFormat (juce::Image::RGB), juce::Image (juce::Image::ARGB, 82, 46, true), 2.0f },
        { "no art", juce::Image(), juce::Image (juce::Image::ARGB, 82, 46, true), 2.0f },
    };
    for (auto r : refused)
    {
        EXPECT_FALSE (placeArtOnBlank (r.art, r.blank, r.scale)) << r.what;
        // A refusal must leave the blank fully clear, so that a caller can still draw the art
        // another way.
        EXPECT_EQ (differingBytes (r.blank, juce::Image (juce::Image::ARGB, r.blank.getWidth(), r.blank.getHeight(), true)), 0) << r.what;
    }
}
