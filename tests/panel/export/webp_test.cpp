// WebP stills: alpha only when needed, the three sizes, quality clamping and refusals.
#include "PanelFixture.h"

#include "panel/export/WebpStills.h"

#include <webp/decode.h>

using namespace veldra::face;
using quen::test::filled;

namespace
{
// Only builds the path and creates nothing, so a test can check that a refused write left no
// folder behind.
juce::File scratch (const juce::String& name)
{
    return juce::File (juce::SystemStats::getEnvironmentVariable ("QUEN_TEST_ROOT", {})).getChildFile ("webp").getChildFile (name);
}

// Needs the webpinfo tool on the search path. If it cannot be started the text is empty, which the
// ASSERT on "Alpha" turns into a failure.
juce::String webpinfo (const juce::File& f)
{
    juce::ChildProcess p;
    if (! p.start (juce::StringArray { "webpinfo", f.getFullPathName() }))
        return {};
    return p.readAllProcessOutput();
}

// Asks the decoder for the size in the header without decoding pixels. A missing file gives 0 by
// 0, which matches no expected size.
juce::Point<int> sizeOf (const juce::File& f)
{
    juce::MemoryBlock bytes;
    f.loadFileAsData (bytes);
    int w = 0, h = 0;
    WebPGetInfo (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize(), &w, &h);
    return { w, h };
}
} // namespace

TEST (WebpTest, AlphaChannelOnlyWhenSomePixelIsBelow255)
{
    auto opaque = filled (16, 16, juce::Colour (0xff2050a0u));
    // Image handles share their pixels, so without a real copy the next line would change opaque
    // as well.
    auto oneClear = opaque.createCopy();
    // Alpha 254 in one of 256 pixels is the smallest departure from opaque, and it must already
    // bring in the alpha channel.
    oneClear.setPixelAt (3, 3, juce::Colour (0xfe2050a0u));
    ASSERT_EQ (writeWebp (scratch ("opaque.webp"), opaque, 80), "");
    ASSERT_EQ (writeWebp (scratch ("alpha.webp"), oneClear, 80), "");
    const auto opaqueInfo = webpinfo (scratch ("opaque.webp"));
    const auto alphaInfo = webpinfo (scratch ("alpha.webp"));
    ASSERT_TRUE (opaqueInfo.contains ("Alpha")) << opaqueInfo;
    EXPECT_TRUE (opaqueInfo.contains ("Alpha: 0")) << opaqueInfo;
    EXPECT_TRUE (alphaInfo.contains ("Alpha: 1")) << alphaInfo;
}

TEST (WebpTest, VariantsHalveAndQuarterWithAtLeastOnePixel)
{
    struct Case { int w, h; juce::Point<int> oneX, half; };
    // Sides are divided by 2 and 4 and rounded down, but never below 1: for 3 by 3, 3 / 2 gives 1
    // and 3 / 4 gives 0, which is raised to 1.
    const Case cases[] { { 100, 60, { 50, 30 }, { 25, 15 } }, { 3, 3, { 1, 1 }, { 1, 1 } } };
    for (const auto& c : cases)
    {
        const auto folder = scratch ("variants" + juce::String (c.w));
        const auto record = writeVariants (folder, "face", filled (c.w, c.h, juce::Colours::orange), "still", 80);
        EXPECT_EQ (record["still"].toString(), "face.webp");
        EXPECT_EQ (record["still1x"].toString(), "face@1x.webp");
        EXPECT_EQ (record["stillHalf"].toString(), "face@half.webp");
        EXPECT_EQ (sizeOf (folder.getChildFile ("face.webp")), juce::Point<int> (c.w, c.h));
        EXPECT_EQ (sizeOf (folder.getChildFile ("face@1x.webp")), c.oneX);
        EXPECT_EQ (sizeOf (folder.getChildFile ("face@half.webp")), c.half);
    }
    EXPECT_TRUE (writeVariants (scratch ("none"), "face", juce::Image(), "still", 80).isVoid());
    EXPECT_FALSE (scratch ("none").exists());
}

TEST (WebpTest, VariantsNameTheFilesThatCouldNotBeWritten)
{
    const auto folder = scratch ("blocked");
    // A folder (not empty) where a file should go.
    ASSERT_TRUE (folder.getChildFile ("face@1x.webp").getChildFile ("keep").create());
    juce::StringArray failed, written;
    const auto record = writeVariants (folder, "face", filled (40, 40, juce::Colours::orange), "still", 80, &failed, &written);
    // The record names the file even though its write failed, so only the failed list tells a
    // caller that it is not there. The sizes after it are still written.
    EXPECT_EQ (record["still1x"].toString(), "face@1x.webp");
    EXPECT_EQ (failed, juce::StringArray ("face@1x.webp: could not be written (a folder)"));
    EXPECT_EQ (written, juce::StringArray ("face.webp", "face@half.webp"));
    EXPECT_TRUE (folder.getChildFile ("face@half.webp").existsAsFile());
}

TEST (WebpTest, QualityIsClampedToZeroToHundred)
{
    juce::Image image (juce::Image::ARGB, 40, 30, true);
    // Seeded noise gives the same picture on each run and enough detail for quality to change the
    // encoded bytes, as a flat colour might not.
    juce::Random random (7);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt() | 0xff000000u));
    EXPECT_EQ (encodeWebp (image, 120), encodeWebp (image, 100));
    EXPECT_EQ (encodeWebp (image, -5), encodeWebp (image, 0));
    // Without this check, an encoder that ignored quality altogether would pass the two
    // comparisons above.
    EXPECT_NE (encodeWebp (image, 100), encodeWebp (image, 0));
}

TEST (WebpTest, SidesOf16384AndNullImagesWriteNothing)
{
    // WebP allows sides up to 16383, so 16384 is the first refused. writeWebp returns the reason
    // as text, and an empty string means success.
    EXPECT_EQ (writeWebp (scratch ("wide.webp"), filled (16384, 1, juce::Colours::red), 70), "could not be encoded");
    EXPECT_FALSE (scratch ("wide.webp").exists());
    EXPECT_TRUE (writeSprite (scratch ("export"), "wide", filled (16384, 1, juce::Colours::red)).isVoid());
    EXPECT_EQ (writeWebp (scratch ("null.webp"), juce::Image(), 70), "could not be encoded");
    // The returned path is relative to the export folder, with the sprites folder and the
    // extension added to the given name.
    EXPECT_EQ (writeSprite (scratch ("export"), "cap", filled (8, 8, juce::Colours::red)).toString(), "sprites/cap.webp");
    EXPECT_TRUE (scratch ("export/sprites/cap.webp").existsAsFile());
}

TEST (WebpTest, ShrinkToHalvesThenMatchesTheTargetExactly)
{
    const auto image = filled (1000, 10, juce::Colours::red);
    // A target of 0 by 0 is raised to one pixel a side, so the result is still a valid image.
    const auto small = shrinkTo (image, 0, 0);
    EXPECT_EQ (small.getWidth(), 1);
    EXPECT_EQ (small.getHeight(), 1);
    // A target larger than the source is met exactly too, even with other proportions: 4 by 4
    // becomes 9 by 6.
    const auto grown = shrinkTo (filled (4, 4, juce::Colours::red), 9, 6);
    EXPECT_EQ (grown.getBounds(), juce::Rectangle<int> (0, 0, 9, 6));
}
