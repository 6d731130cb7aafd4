// Pictures of the kit for people to look at: both dashboards over a checkerboard, the sprites, a
// widget gallery and the tuner's states. Always painted (so painting every widget is exercised);
// written as PNG only when QUEN_SHOTS_DIR names a folder (docs/shots/kit keeps the last set).
#include "FakeSeams.h"
#include "PanelFixture.h"
#include "Shots.h"

#include "panel/kit/Art.h"
#include "panel/kit/ArtKnob.h"
#include "panel/kit/ColumnFader.h"
#include "panel/kit/Emblem.h"
#include "panel/kit/FaceDrawing.h"
#include "panel/kit/KnobRing.h"
#include "panel/kit/Lamp.h"
#include "panel/kit/SegmentMeter.h"
#include "panel/kit/Legend.h"
#include "panel/kit/Palette.h"
#include "panel/kit/Picture.h"
#include "panel/kit/PlateSlider.h"
#include "panel/kit/PushButton.h"
#include "panel/kit/TunerFace.h"
#include "panel/kit/WordKey.h"

using namespace veldra::face;

namespace
{
// Paints the kit's widgets and art in fixed states and hands the resulting images to keep(), which
// checks them and writes them out if a folder is set. Widgets are put into a state by setting
// their fields, and the lamp and meters by calling their timer callback once, so no picture
// depends on time passing or a running message loop. Images with transparency are laid over a
// checkerboard or a plain colour before they are kept. The assertions here just cover valid images
// and successful writes; judging the look is left to the viewer.
const juce::File art (QUEN_FACE_ART);

juce::Image artImage (const juce::String& name)
{
    juce::MemoryBlock bytes;
    art.getChildFile (name).loadFileAsData (bytes);
    return decodeWebp (bytes.getData(), bytes.getSize());
}

void keep (const juce::Image& image, const juce::String& name)
{
    // ASSERT_TRUE returns from this function alone, so a bad image skips its own file while the
    // calling test carries on with its next picture.
    ASSERT_TRUE (image.isValid()) << name;
    const auto folder = juce::SystemStats::getEnvironmentVariable ("QUEN_SHOTS_DIR", {});
    if (folder.isNotEmpty())
    {
        EXPECT_TRUE (quen::test::writePng (image, juce::File (folder).getChildFile (name)));
    }
}

struct Gallery : juce::Component
{
    // Lays out one example of each widget at 960 × 300. The bare knob gets no sprite, so the
    // gallery also shows the drawing used when the art is absent.
    Gallery()
        : driveSprite (artImage ("knob-drive.webp")), toneSprite (artImage ("knob-tone.webp")), capSprite (artImage ("fader-cap.webp")),
          drive (&driveSprite, { 0.3f, 0.64f }, 0.07f), tone (&toneSprite, { 0.3f, 0.64f }, 0.07f), bare (nullptr, { 0.3f, 0.64f }, 0.07f),
          ring (juce::Colour (0xffff8a3du), &tone, 76.0f / 2.0f - 3.5f, 2.5f), plate (&capSprite, palette::accent, palette::orange, 4),
          fader (&capSprite), sideways (&capSprite), key ("GATE"), lit ("ON"), word ("LOAD"), lamp (nullptr, [] { return 1.0f; }, 1000, 500),
          meter ([] { return -6.0f; }), dots ([] { return -20.0f; }), legend (21.2265625f),
          emblem (octagon(), { 690, 40, 74, 74 }), tag()
    {
        setSize (960, 300);
        // Later children lie in front of earlier ones. The ring comes after the knob it surrounds,
        // because its bounds cover that knob completely.
        for (juce::Component* c : std::initializer_list<juce::Component*> { &drive, &tone, &bare, &plate, &fader, &sideways, &key, &lit, &word,
                                                                            &lamp, &meter, &dots, &legend, &emblem, &tag, &ring })
            addAndMakeVisible (c);
        drive.setBounds (20, 20, 97, 97);
        drive.value = 0.7f;
        tone.setBounds (150, 37, 63, 63);
        tone.value = 0.35f;
        // The ring's 110 × 110 square is centred on the tone knob: the centre is (181, 68), so the
        // ring starts at (126, 13).
        ring.setBounds (juce::Rectangle<int> (2 * 55, 2 * 55).withCentre (tone.getBounds().getCentre()));
        ring.shownValue = 0.35f;
        ring.glow = 0.8f;
        bare.setBounds (250, 37, 63, 63);
        plate.setBounds (330, 40, 200, 40);
        // With 4 steps the positions are 0, 1/3, 2/3 and 1, so this value falls exactly on the
        // third one.
        plate.setValue (2.0f / 3.0f);
        fader.setBounds (550, 20, 40, 96);
        fader.capLength = 16;
        fader.capSquash = 0.5f;
        fader.ticks = 6;
        fader.markedTick = -1;
        fader.value = 0.6f;
        sideways.horizontal = true;
        sideways.setBounds (330, 90, 200, 40);
        sideways.value = 0.3f;
        key.setBounds (610, 20, 40, 40);
        lit.setBounds (610, 70, 40, 40);
        lit.on = true;
        // Light 1 and press 0.45 are the spring targets of a latched key, so the picture shows it
        // settled without running its timer.
        lit.light = 1.0f;
        lit.press = 0.45f;
        word.setBounds (20, 150, 120, 32);
        word.lit = true;
        lamp.setBounds (160, 158, 16, 16);
        lamp.dotSize = 12;
        lamp.colour = palette::green;
        // One call takes in the reading of 1 given to the constructor; until then the lamp has
        // nothing to show.
        lamp.timerCallback();
        meter.setBounds (200, 140, 40, 150);
        meter.timerCallback();
        dots.setBounds (250, 140, 14, 150);
        dots.dots = 8;
        dots.dotSize = 8;
        dots.timerCallback();
        legend.setBounds (280, 150, 300, 30);
        legend.label = "Reverb";
        legend.value = "Plate";
        legend.dot = true;
        emblem.lamp = juce::Colour (0xff9778ffu);
        emblem.light = 1.0f;
        addAndMakeVisible (tag);
        // The tag keeps itself inside its parent, so it must already be a child and the gallery
        // must have its size.
        tag.showAt ("Drive", { 400.0f, 230.0f });
    }

    static juce::Path octagon()
    {
        juce::Path p;
        // Turning the octagon by π/8, half the angle between two corners, puts a flat side at the
        // top instead of a point. Its centre (727, 77) is the middle of the 74 × 74 emblem image
        // at (690, 40).
        p.addPolygon ({ 727, 77 }, 8, 46.0f, juce::MathConstants<float>::pi / 8.0f);
        return p;
    }

    void paint (juce::Graphics& g) override
    {
        // Calls the text helpers directly, without a widget around them. drawTracked and
        // drawGlowText take no colour argument, so the colour has to be set on the Graphics
        // beforehand.
        g.fillAll (juce::Colour (0xff17161du));
        drawEngraved (g, Ink { palette::wordInk, palette::text, palette::orange, juce::Colour (0x99000000u), 0, juce::Colour(), 0 },
                      "ENGRAVED", juce::Colour (0xffd6dad2u), { 600, 150, 200, 30 }, 21.2265625f);
        g.setColour (palette::text);
        drawTracked (g, "TRACKED TEXT", faceFont (16), juce::Justification::centred, { 600, 190, 200, 30 }, 0.2f);
        panel::drawKeyText (g, "key text", { 600, 230, 200, 24 }, palette::accentLight, juce::Justification::centred, 13);
        g.setColour (palette::orange);
        drawGlowText (g, "GLOW", faceFont (24), { 800, 150, 140, 40 }, 0.8f);
        g.setFont (juce::Font (b612Typeface (true)).withHeight (20.0f));
        g.setColour (palette::text);
        g.drawText ("B612 BOLD", juce::Rectangle<int> (800, 200, 140, 30), juce::Justification::centred);
    }

    // Members are built in the order declared here, whatever the constructor's list says. The
    // sprites must stay ahead of the widgets that receive their addresses, and tone ahead of the
    // ring that points to it.
    juce::Image driveSprite, toneSprite, capSprite;
    ArtKnob drive, tone, bare;
    KnobRing ring;
    PlateSlider plate;
    ColumnFader fader, sideways;
    PushButton key, lit;
    panel::WordKey word;
    Lamp lamp;
    SegmentMeter meter, dots;
    Legend legend;
    Emblem emblem;
    NameTag tag;
};

struct SheetContent : juce::Component
{
    // The size must be set here, because the sheet builds its card around it: 260 × 90 gives a
    // card of 284 × 114.
    SheetContent() { setSize (260, 90); }
    void paint (juce::Graphics& g) override
    {
        g.setColour (palette::text);
        g.setFont (faceFont (18));
        g.drawText ("A SHEET OVER THE FACE", getLocalBounds(), juce::Justification::centred);
    }
};
} // namespace

TEST (ShotsTest, DashboardsOverACheckerboard)
{
    for (const auto* name : { "dashboard", "dashboard_dark" })
    {
        const auto image = artImage (juce::String (name) + ".webp");
        // Half size: 941 / 2 is 470.5, taken down to 470.
        keep (quen::test::overCheckerboard (image.rescaled (836, 470, juce::Graphics::highResamplingQuality)), juce::String (name) + ".png");
    }
}

TEST (ShotsTest, Sprites)
{
    juce::Image sheet (juce::Image::ARGB, 420, 200, true);
    {
        // The inner block ends the Graphics, and with it the drawing, before the image is read
        // below.
        juce::Graphics g (sheet);
        g.drawImageAt (artImage ("knob-drive.webp"), 0, 0);
        g.drawImageAt (artImage ("knob-tone.webp"), 210, 0);
        g.drawImageAt (artImage ("fader-cap.webp"), 350, 0);
    }
    keep (quen::test::overCheckerboard (sheet, 10), "sprites.png");
}

TEST (ShotsTest, WidgetGalleryAndSheet)
{
    Gallery gallery;
    keep (quen::test::snapshot (gallery), "widgets.png");
    Sheet sheet (std::make_unique<SheetContent>());
    sheet.setSize (420, 200);
    // The sheet's own snapshot has transparent parts, so it is laid on an opaque grey that takes
    // the place of the face.
    juce::Image under (juce::Image::ARGB, 420, 200, true);
    {
        juce::Graphics g (under);
        g.fillAll (juce::Colour (0xff3a3944u));
        g.drawImageAt (quen::test::snapshot (sheet), 0, 0);
    }
    keep (under, "sheet.png");
}

TEST (ShotsTest, TunerStates)
{
    struct State { const char* what; bool on, muted; TunerFace::Reading reading; };
    TunerFace::Reading a2;
    a2.frequencyHz = 110.0f;
    a2.cents = 1.0f;
    auto sharp = a2;
    // 18 cents is well past the in-tune range, so this row differs in colour from the 1 cent row
    // above it.
    sharp.cents = 18.0f;
    TunerFace::Reading hum;
    hum.humHz = 50;   // the tuner names hum with no frequency beside it
    hum.cents = -4.0f;
    TunerFace::Reading strobe = a2;
    strobe.strobeOn = true;
    // 45 is the MIDI number of A2, the same note as the 110 Hz reading this one is copied from.
    strobe.heldNote = 45;
    strobe.bands = { { { 0.3, 2.0, 0.8f }, { 0.6, 4.0, 0.7f }, { 0.1, 8.0, 0.6f } } };
    TunerFace::Reading poly;
    poly.polyView = true;
    poly.stringCount = 6;
    // MIDI numbers for E1, A1, D2, G2, B2 and E3, the standard guitar tuning an octave down.
    poly.stringNotes = { 28, 33, 38, 43, 47, 52 };
    poly.readingCount = 6;
    // The values 0, 1, 2 and 3 all occur, so the cells are painted in each of these states.
    poly.state = { 2, 2, 3, 1, 0, 2 };
    poly.stringCents = { 1.0f, -12.0f, 40.0f, 0.0f, 0.0f, 6.0f };
    const State states[] { { "OFF", false, false, {} }, { "ON", true, false, {} }, { "MUTE", true, true, {} }, { "A2 in tune", true, false, a2 },
                           { "A2 sharp", true, false, sharp }, { "hum", true, false, hum }, { "strobe", true, false, strobe },
                           { "strings", true, false, poly } };
    // Eight rows of 40, one per state. A 32 high strip sits 4 below the top of its row, so the
    // last one covers y 284 to 315.
    juce::Image sheet (juce::Image::ARGB, 434, 40 * 8, true);
    juce::Graphics g (sheet);
    g.fillAll (juce::Colour (0xff08070cu));
    int row = 0;
    for (const auto& s : states)
    {
        // The reading is copied into the callback, so the face does not depend on the loop
        // variable.
        TunerFace face ([r = s.reading] { return r; });
        face.stopTimer();
        face.setBounds (0, 0, 434, 32);
        face.tunerOn = s.on;
        face.tunerMuted = s.muted;
        g.drawImageAt (quen::test::snapshot (face), 0, 4 + 40 * row++);
    }
    keep (sheet, "tuner.png");
}
