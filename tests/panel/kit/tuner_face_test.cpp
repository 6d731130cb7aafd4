// The tuner strip's states, note, colours and polyphonic cells.
#include "PanelFixture.h"
#include "Shots.h"

#include "panel/kit/Palette.h"
#include "panel/kit/TunerFace.h"

using namespace veldra::face;
using Reading = TunerFace::Reading;

namespace
{
// Whether some opaque pixel of the area is within `tolerance` of the colour's RGB.
bool shows (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 12)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            // Nearly opaque pixels alone count, so the blended edges of a glyph cannot match by
            // accident. The channels are bytes that widen to int before the subtraction, so a
            // negative difference is handled by abs.
            if (p.getAlpha() > 230 && std::abs (p.getRed() - colour.getRed()) <= tolerance
                && std::abs (p.getGreen() - colour.getGreen()) <= tolerance && std::abs (p.getBlue() - colour.getBlue()) <= tolerance)
                return true;
        }
    return false;
}

// A tuner face whose callback reads the reading field beside it, so a test changes that field and
// takes another shot. The callback holds this object's address, so a Strip must not be copied or
// moved.
struct Strip
{
    Reading reading;
    TunerFace face { [this] { return reading; } };
    // With the timer stopped, the face changes when a test paints it or calls its callback, not in
    // between. The position does not matter to the shots, which use the strip's own coordinates.
    Strip() { face.setBounds (50, 702, 434, 32); face.stopTimer(); }
    juce::Image shot() { return quen::test::snapshot (face); }
};

// The label takes x 10 to 73 and the note starts right after it at 74, so a colour found in one
// area cannot come from the other.
const juce::Rectangle<int> labelArea { 10, 1, 64, 30 };
const juce::Rectangle<int> noteArea { 74, 1, 54, 30 };
} // namespace

TEST (TunerFaceTest, StateLabelAndIdleDash)
{
    struct Case { bool on, muted; juce::Colour label; };
    // Off, on and muted, in the order the shots are indexed below. On and muted share orange, so
    // colour alone cannot tell them apart.
    const Case cases[] { { false, false, palette::accent }, { true, false, palette::orange }, { true, true, palette::orange } };
    juce::Array<juce::Image> shots;
    for (const auto& c : cases)
    {
        Strip s;
        s.face.tunerOn = c.on;
        s.face.tunerMuted = c.muted;
        const auto image = s.shot();
        EXPECT_TRUE (shows (image, labelArea, c.label, 20)) << c.on << c.muted;
        // Nothing heard: the 18 × 3 dash at the cell's left + 3, the strip's centre.
        EXPECT_GT (image.getPixelAt (74 + 3 + 9, 16).getAlpha(), 0);
        shots.add (image);
    }
    // Compares the columns left of the note cell, so a difference has to come from the label's
    // wording.
    auto differs = [] (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < 74; ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return true;
        return false;
    };
    EXPECT_TRUE (differs (shots[1], shots[2]));   // ON and MUTE read differently
}

TEST (TunerFaceTest, NoteNameAndInTuneColours)
{
    Reading r;
    r.frequencyHz = 110.0f;
    EXPECT_EQ (TunerFace::noteName (TunerFace::noteOf (r), true), "A2");
    r.referenceHz = 432.0f;
    // With the reference lowered to 432 Hz, a tone of 432 Hz is A4.
    r.frequencyHz = 432.0f;
    EXPECT_EQ (TunerFace::noteName (TunerFace::noteOf (r), true), "A4");
    r.strobeOn = true;
    // While the strobe is on, the held note wins over the frequency: 40 is E2 although 432 Hz is
    // still set.
    r.heldNote = 40;
    EXPECT_EQ (TunerFace::noteName (TunerFace::noteOf (r), true), "E2");

    Strip s;
    s.reading.frequencyHz = 110.0f;
    s.reading.cents = 2.5f;
    EXPECT_EQ (TunerFace::markerColour (s.reading), palette::green);
    EXPECT_TRUE (shows (s.shot(), noteArea, palette::green, 20));
    // 2.5 cents is still in tune and 3 is not. The marker then moves 3/25 = 12% of the way from
    // green to orange, and the note name turns from green to the plain text colour.
    s.reading.cents = 3.0f;
    EXPECT_EQ (TunerFace::markerColour (s.reading), palette::green.interpolatedWith (palette::orange, 3.0f / 25.0f));
    const auto off = s.shot();
    EXPECT_FALSE (shows (off, noteArea, palette::green, 20));
    EXPECT_TRUE (shows (off, noteArea, palette::text, 20));
}

TEST (TunerFaceTest, HumReplacesTheNoteAndDimsTheMarker)
{
    // The tuner reports hum with no frequency (hum is never a note); a reading that carries
    // one beside the hum dims its marker.
    for (const float hz : { 0.0f, 50.0f })
    {
        Strip s;
        s.reading.frequencyHz = hz;
        s.reading.humHz = 50;
        s.reading.cents = 0.0f;
        // Marker dimming is checked just for the reading that has a frequency; without one there
        // is no note to mark.
        if (hz > 0.0f)
        {
            EXPECT_FLOAT_EQ (TunerFace::markerColour (s.reading).getFloatAlpha(), 0.4f);
        }
        const auto image = s.shot();
        EXPECT_TRUE (shows (image, { 74, 1, 80, 30 }, palette::text, 20)) << hz;
        // At 0 cents a note would be painted green, so the absence of green shows that the hum
        // text has replaced it.
        EXPECT_FALSE (shows (image, noteArea, palette::green, 20)) << hz;
    }
}

TEST (TunerFaceTest, PolyphonicCellsShareTheWidthAndClampTheCount)
{
    Strip s;
    s.reading.polyView = true;
    struct Case { int count; size_t cells; };
    // A count above the six strings is cut to 6 and a negative one is raised to 0.
    for (const auto& c : { Case { 6, 6 }, Case { 9, 6 }, Case { -1, 0 }, Case { 0, 0 } })
    {
        s.reading.stringCount = c.count;
        const auto cells = s.face.polyCells (s.reading);
        // Stops on a wrong count, since the checks below index the cells.
        ASSERT_EQ (cells.size(), c.cells) << c.count;
        for (size_t i = 1; i < cells.size(); ++i)
        {
            // Neighbours are 8 units apart and equally wide, and the last one ends 10 units before
            // the strip's right edge, at 424.
            EXPECT_NEAR (cells[i].getX() - cells[i - 1].getRight(), 8.0f, 1e-4f);
            EXPECT_FLOAT_EQ (cells[i].getWidth(), cells[0].getWidth());
        }
        if (! cells.empty())
        {
            EXPECT_NEAR (cells.back().getRight(), 434.0f - 10.0f, 1e-3f);
        }
        s.shot();   // paints without cells for a count of 0
    }
}

TEST (TunerFaceTest, TheTimerRepaintsOnlyWhatChanged)
{
    // Counts the repaints the strip asks for (a cached image hears every one).
    struct Requests : juce::CachedComponentImage
    {
        // The count goes up before the comparison, so both invalidate calls return true, which
        // lets JUCE carry on with the repaint.
        int count = 0;
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { return ++count > 0; }
        bool invalidate (const juce::Rectangle<int>&) override { return ++count > 0; }
        void releaseResources() override {}
    };
    Strip s;
    // The face takes ownership of this object; the plain pointer is kept to read the count and is
    // valid until the image is replaced at the end.
    auto* requests = new Requests;
    s.face.setCachedComponentImage (requests);
    // JUCE drops repaint requests of an invisible component, so the count would stay at 0 without
    // this.
    s.face.setVisible (true);
    // Clears the count, runs one timer step and tells whether it asked for a repaint.
    const auto tick = [&] { requests->count = 0; s.face.timerCallback(); return requests->count > 0; };
    // Painted straight (a snapshot would ask the cached image to paint instead).
    const auto paint = [&] { juce::Image image (juce::Image::ARGB, 434, 32, true); juce::Graphics g (image); s.face.paint (g); };

    // Painting is what records the figures on show, and the timer compares against them. Hence the
    // pattern below: change, tick, paint, tick again.
    EXPECT_TRUE (tick()) << "nothing painted yet";
    paint();
    EXPECT_FALSE (tick()) << "the same figures and state";
    struct Change { const char* what; std::function<void (Strip&)> apply; };
    const Change changes[] { { "frequency", [] (Strip& t) { t.reading.frequencyHz = 41.2f; } },
                             { "strobe phase", [] (Strip& t) { t.reading.bands[1].phase = 0.25; } },
                             { "muted", [] (Strip& t) { t.face.tunerMuted = true; } },
                             { "strip off", [] (Strip& t) { t.face.tunerStrip = false; } } };
    for (const auto& c : changes)
    {
        // Changes stay in place from one round to the next, so each is measured against the
        // picture painted just before it.
        c.apply (s);
        EXPECT_TRUE (tick()) << c.what;
        paint();
        EXPECT_FALSE (tick()) << c.what << " painted";
    }
    // Deletes the counter, so neither requests nor tick may be used after this.
    s.face.setCachedComponentImage (nullptr);
}
