// The DSP-load overlay's small font: the face typeface at 13 px, or the default font in bold.
#include "panel/kit/SmallFont.h"

#include <gtest/gtest.h>

// Loads a known font file into a typeface and checks both paths of smallFont: a given typeface is
// used as it is, and null falls back to the bold default.
TEST (SmallFont, FaceTypefaceAtThirteenPixelsOrTheBoldDefault)
{
    const juce::File file ("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    ASSERT_TRUE (file.existsAsFile()) << "fonts-dejavu-core is installed by scripts/install-deps";
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto face = juce::Typeface::createSystemTypefaceFor (bytes.getData(), bytes.getSize());
    ASSERT_NE (face, nullptr);

    const auto withFace = veldra::face::smallFont (face);
    EXPECT_EQ (withFace.getHeight(), 13.0f);
    // Compares pointers: the font must hold this very typeface, not one found again by name.
    EXPECT_EQ (withFace.getTypefacePtr(), face);
    EXPECT_FALSE (withFace.isBold());

    const auto fallback = veldra::face::smallFont (nullptr);
    EXPECT_EQ (fallback.getHeight(), 13.0f);
    EXPECT_TRUE (fallback.isBold());
    EXPECT_EQ (fallback.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
}
