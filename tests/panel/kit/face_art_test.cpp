// The face art the build draws: the manifest matches the files, the dashboards are opaque under
// every control and on the dial, clear across the windscreen, and share one alpha.
#include "PanelFixture.h"

#include "panel/kit/Art.h"
#include "panel/kit/FaceDrawing.h"

using namespace veldra::face;

namespace
{
// Decodes the shipped art from the folder the build names in QUEN_FACE_ART and probes the pixels
// the panel relies on. The tests go through decoded(), which turns a file name into an image, and
// then read single alphas or measure the visible bounds with the kit's findOpaqueBounds. Probe
// positions are pixels of the 1672 × 941 dashboard, so resizing or moving something in the art
// means changing the numbers here as well. The tests share no changing state and can run in any
// order.
const juce::File art (QUEN_FACE_ART);

juce::Image decoded (const juce::String& name)
{
    // A file that cannot be read gives a null image, so a caller's isValid() assertion names the
    // file.
    juce::MemoryBlock bytes;
    if (! art.getChildFile (name).loadFileAsData (bytes))
        return {};
    return decodeWebp (bytes.getData(), bytes.getSize());
}

// The casts drop the fraction, so the dial hub at (119.2, 564.9) reads pixel (119, 564). A
// position outside the image reads as alpha 0, which fails an opaque probe but satisfies a clear
// one.
int alphaAt (const juce::Image& image, float x, float y) { return image.getPixelAt ((int) x, (int) y).getAlpha(); }
} // namespace

TEST (FaceArtTest, ManifestRecordsEachFilesSizeAndVisibleBounds)
{
    const auto manifest = juce::JSON::parse (art.getChildFile ("manifest.json"));
    const juce::StringArray names { "dashboard.webp", "dashboard_dark.webp", "knob-drive.webp", "knob-tone.webp", "fader-cap.webp" };
    for (const auto& name : names)
    {
        const auto image = decoded (name);
        ASSERT_TRUE (image.isValid()) << name;
        // A file missing from the manifest yields an empty value whose width and height convert to
        // 0, so the comparisons below report it.
        const auto entry = manifest[juce::Identifier (name)];
        EXPECT_EQ ((int) entry["width"], image.getWidth()) << name;
        EXPECT_EQ ((int) entry["height"], image.getHeight()) << name;
        const auto b = findOpaqueBounds (image);
        const auto* box = entry["opaque"].getArray();
        // getArray() gives null when the entry has no such list; stopping here keeps the next line
        // from dereferencing it. The four numbers are x, y, width and height, compared exactly.
        ASSERT_NE (box, nullptr) << name;
        EXPECT_EQ (juce::Rectangle<float> ((*box)[0], (*box)[1], (*box)[2], (*box)[3]), b) << name;
    }
    // Pins the size that the probe positions and the pixel loops of the other tests are written
    // for.
    EXPECT_EQ (decoded ("dashboard.webp").getBounds(), juce::Rectangle<int> (0, 0, 1672, 941));
}

TEST (FaceArtTest, KnobsAreRoundWithClearCornersAndTheCapIsWiderThanHigh)
{
    for (const auto* name : { "knob-drive.webp", "knob-tone.webp" })
    {
        const auto knob = decoded (name);
        ASSERT_TRUE (knob.isValid());
        const float c = (float) knob.getWidth() / 2.0f;
        EXPECT_EQ (alphaAt (knob, 1, 1), 0) << name;
        // Together with the line above this looks one pixel inside two opposite corners, where a
        // round knob must leave the sprite empty.
        EXPECT_EQ (alphaAt (knob, (float) knob.getWidth() - 2, (float) knob.getHeight() - 2), 0) << name;
        EXPECT_EQ (alphaAt (knob, c, c), 255) << name;
        const auto b = findOpaqueBounds (knob);
        // One pixel of difference is allowed for the edge, so bounds of 100 × 101 would still
        // count as round.
        EXPECT_NEAR (b.getWidth(), b.getHeight(), 1.0f) << name;
    }
    const auto cap = findOpaqueBounds (decoded ("fader-cap.webp"));
    EXPECT_GT (cap.getWidth(), cap.getHeight());
}

TEST (FaceArtTest, DashboardIsOpaqueUnderTheControlsAndClearAcrossTheGlass)
{
    const auto day = decoded ("dashboard.webp");
    ASSERT_TRUE (day.isValid());
    struct Point { const char* what; float x, y; };
    const Point opaque[] {
        { "drive", 450, 850 }, { "presence", 566, 846 }, { "bass", 742, 832 }, { "middle", 830, 832 }, { "treble", 918, 832 },
        { "comp", 318, 864 }, { "squeeze", 343, 864 }, { "blend", 646, 864 }, { "octave", 1024, 864 }, { "chorus", 1086, 864 },
        { "reverb", 1148, 864 }, { "in fader", 70, 834 }, { "in meter", 114, 834 }, { "out meter", 1558, 834 },
        { "out fader", 1602, 834 }, { "lever", 216, 853 }, { "low cut", 1354, 857 }, { "high cut", 1354, 899 },
        { "cabinet", 1354, 811 }, { "cabinet readout", 1354, 780 }, { "tuner", 267, 718 }, { "key 1", 1232, 719 },
        { "key 6", 1591, 719 }, { "gate lamp", 59, 907 }, { "limiter lamp", 1547, 907 }, { "lamp", 143, 768 },
        { "emblem", 836, 699 }, { "emblem top", 836, 650 }, { "preset", 154, 36 }, { "version", 1493, 36 },
        { "memory", 794, 895 }, { "load", 888, 895 }, { "dial hub", 119.2f, 564.9f }, { "dial left", 82.4f, 564.9f },
        { "dial right", 156, 564.9f }, { "dial top", 119.2f, 528.1f }, { "dial bottom", 119.2f, 601.7f },
    };
    // Exactly 255 is required: even a barely translucent pixel would let the scene behind show
    // through under a control.
    for (const auto& p : opaque)
        EXPECT_EQ (alphaAt (day, p.x, p.y), 255) << p.what;
    const Point clear[] { { "middle", 836, 380 }, { "top left", 80, 110 }, { "top right", 1595, 110 }, { "bottom left", 200, 670 },
                          { "bottom right", 1595, 665 }, { "above the dial", 119, 480 }, { "streak", 900, 300 }, { "left of the emblem", 760, 660 } };
    // The glass may carry a tint or a streak, so anything under half alpha passes here instead of
    // a strict 0.
    for (const auto& p : clear)
        EXPECT_LT (alphaAt (day, p.x, p.y), 128) << p.what;
    // The hub carries the needle's colour where the scene samples it.
    const auto hub = day.getPixelAt (119, 565);
    // With a tolerance of 24 the red may be 231 to 255, the green 114 to 162 and the blue 37 to
    // 85.
    EXPECT_NEAR (hub.getRed(), 0xff, 24);
    EXPECT_NEAR (hub.getGreen(), 0x8a, 24);
    EXPECT_NEAR (hub.getBlue(), 0x3d, 24);
}

TEST (FaceArtTest, BothDashboardsShareTheirAlpha)
{
    const auto day = decoded ("dashboard.webp"), dark = decoded ("dashboard_dark.webp");
    ASSERT_TRUE (day.isValid() && dark.isValid());
    const juce::Image::BitmapData a (day, juce::Image::BitmapData::readOnly), b (dark, juce::Image::BitmapData::readOnly);
    int differ = 0;
    // Byte 3 of a pixel is its alpha in JUCE's little-endian ARGB layout. getPixelPointer does no
    // range check, so both images must cover the full 1672 × 941. Differences are counted, which
    // gives one failure with a total instead of a message per pixel.
    for (int y = 0; y < 941; ++y)
        for (int x = 0; x < 1672; ++x)
            differ += a.getPixelPointer (x, y)[3] != b.getPixelPointer (x, y)[3];
    EXPECT_EQ (differ, 0);
}
