/*
 * Draws one snapshot of the tuner figures as a row: the state label at the left, then either one
 * note cell with its scale or strobe, or a cell per string. The timer compares a fresh snapshot
 * with the one last painted and asks for a repaint when they differ; paint takes its own snapshot,
 * stores it and hands its reading to the painting methods. The helpers at the top hold the colour
 * and in-tune rules that those methods share.
 */
#include "panel/kit/TunerFace.h"

#include "panel/kit/FaceDrawing.h"
#include "panel/kit/Palette.h"

#include <cmath>

namespace veldra::face
{
namespace
{
constexpr float textHeight = 21.2265625f;

// The sign is ignored: 0 cents is green, 10 cents flat or sharp is 0.4 of the way to orange, and
// from 25 cents on it is fully orange.
juce::Colour towardsOrange (float cents)
{
    return palette::green.interpolatedWith (palette::orange, std::min (1.0f, std::abs (cents) / 25.0f));
}

bool heardOf (const TunerFace::Reading& r) { return r.frequencyHz > 0.0f; }
bool inTuneOf (const TunerFace::Reading& r) { return r.frequencyHz > 0.0f && std::abs (r.cents) <= 2.5f; }

// Ticks every 5 cents from −50 to +50; multiples of 25 long and bright, 0 in orange.
void needleScale (juce::Graphics& g, juce::Rectangle<float> scale, float tickWidth, float shortHeight, float longHeight)
{
    for (int c = -50; c <= 50; c += 5)
    {
        const bool major = c % 25 == 0;
        const float h = major ? longHeight : shortHeight;
        // Cents map linearly onto the width, less half a tick to centre it: on a scale 200 wide,
        // +25 is centred at 150. The outermost ticks stick out by half their width.
        const float x = scale.getX() + (float) (c + 50) * scale.getWidth() / 100.0f - tickWidth / 2.0f;
        g.setColour ((c == 0 ? palette::orange : palette::accent).withAlpha (major ? 0.9f : 0.4f));
        g.fillRect (x, scale.getCentreY() - h / 2.0f, tickWidth, h);
    }
}

// Draws three bands stacked from the bottom up, with stripes at 1, 2 and 4 times the density. Slow
// drift shows as distinct stripes; as it grows they thin out and a flat wash takes their place.
// With nothing heard only the backgrounds are drawn.
void strobe (juce::Graphics& g, const TunerFace::Reading& r, bool heard, juce::Rectangle<float> area, float period, float gap,
             juce::Colour background, juce::Colour wash, juce::Colour stripe)
{
    const float bandHeight = (area.getHeight() - 2.0f * gap) / 3.0f;
    const int multipliers[3] { 1, 2, 4 };
    for (int i = 0; i < 3; ++i)
    {
        const float m = (float) multipliers[i];
        const juce::Rectangle<float> band (area.getX(), area.getBottom() - (float) (i + 1) * bandHeight - (float) i * gap,
                                           area.getWidth(), bandHeight);
        g.setColour (background);
        g.fillRect (band);
        if (! heard)
            continue;
        const auto& b = r.bands[(size_t) i];
        // Clarity is 1 while drift times multiplier is at most 8 and reaches 0 at 14: a drift of 5
        // in the second band gives 10, so 0.67. Higher bands therefore blur at smaller drifts.
        const float clarity = juce::jlimit (0.0f, 1.0f, 1.0f - ((float) std::abs (b.drift) * m - 8.0f) / 6.0f);
        // Levels up to 0.05 count as silence and 0.5 as full strength; 0.275 gives 0.5.
        const float strength = juce::jlimit (0.0f, 1.0f, (b.level - 0.05f) / 0.45f);
        if (const float blur = (1.0f - clarity) * strength * 0.5f; blur > 0.0f)
        {
            g.setColour (wash.withMultipliedAlpha (blur));
            g.fillRect (band);
        }
        // The share of the pitch a stripe covers, at most one half. Strength 0.5 with clarity 0.67
        // gives about 0.22, or 3.5 units of a 16-unit pitch.
        const float amount = strength > 0.0f ? (0.7f * strength + 0.3f) * 0.5f * clarity : 0.0f;
        if (amount <= 0.0f)
            continue;
        const float pitch = period / m;
        // The inner max keeps the upper limit from falling below the lower one when the pitch is
        // under 4.
        const float width = juce::jlimit (2.0f, std::max (2.0f, pitch / 2.0f), amount * pitch);
        juce::Graphics::ScopedSaveState saved (g);
        // Stripes start up to two pitches left of the band and may run past its right edge, so
        // they need the clip; the saved state lifts it again before the next band.
        g.reduceClipRegion (band.toNearestInt());
        g.setColour (stripe);
        // A phase of 1 moves the stripes by one full `period`, and the remainder keeps the shift
        // within one pitch: phase 0.75 of a 32-unit period is 24, which is 8 at a pitch of 16. A
        // negative phase gives a negative shift, which only starts the loop further left.
        const float shift = (float) std::fmod (b.phase * period, (double) pitch);
        // The last term centres the stripe in its half of the pitch, so a change of width does not
        // look like drift.
        for (float x = area.getX() - pitch + shift + (pitch / 2.0f - width) / 2.0f; x < band.getRight(); x += pitch)
            g.fillRect (x, band.getY(), width, band.getHeight());
    }
}
} // namespace

TunerFace::TunerFace (std::function<Reading()> s) : source (std::move (s))
{
    setInterceptsMouseClicks (false, false);
    startTimer (33);
}

// A held note wins while the strobe is on. Otherwise the frequency is rounded to the nearest MIDI
// note, with the reference as note 69: 110 Hz against 440 is 24 semitones lower, so 45. The
// logarithm needs both frequencies above zero. The fallback 0 is itself a valid note, so callers
// must check that something is heard.
int TunerFace::noteOf (const Reading& r)
{
    if (r.strobeOn && r.heldNote >= 0)
        return r.heldNote;
    if (r.frequencyHz > 0.0f && r.referenceHz > 0.0f)
        return (int) std::round (12.0 * std::log2 ((double) r.frequencyHz / (double) r.referenceHz) + 69.0);
    return 0;
}

juce::String TunerFace::noteName (int note, bool withOctave)
{
    static const char* names[12] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // The remainder of a negative number is negative in C++, so 12 is added and the remainder
    // taken again: note -1 gives index 11 rather than reading before the array.
    juce::String name (names[((note % 12) + 12) % 12]);
    return withOctave ? name + juce::String (note / 12 - 1) : name;
}

juce::Colour TunerFace::markerColour (const Reading& r)
{
    // With hum present the marker is dimmed to 40 percent, even when the note is in tune.
    if (heardOf (r) && r.humHz != 0)
        return towardsOrange (r.cents).withMultipliedAlpha (0.4f);
    // Plain green holds up to 2.5 cents; just beyond, the colour starts a tenth of the way to
    // orange.
    return inTuneOf (r) ? palette::green : towardsOrange (r.cents);
}

// The three flags are part of the snapshot, so changing one of these public fields brings a
// repaint at the next tick without a call. An empty `source` counts as a default reading.
TunerFace::Shown TunerFace::now() const { return { source ? source() : Reading {}, tunerOn, tunerMuted, tunerStrip }; }

void TunerFace::timerCallback()
{
    if (! painted || ! (*painted == now()))
        repaint();
}

void TunerFace::paint (juce::Graphics& g)
{
    // Stored before the strip test: otherwise a hidden strip would never have a last painted
    // state, and the timer would ask for a repaint on every tick.
    painted = now();
    if (! tunerStrip)
        return;
    const Reading r = painted->reading;
    const auto b = getLocalBounds().toFloat();
    const float left = b.getX() + 10.0f, top = b.getY() + 1.0f, h2 = std::max (b.getHeight() - 2.0f, 0.0f);
    // afterLabel repeats this width and the 10-unit margin; change them together, or the cells
    // will overlap the label or drift away from it.
    const float labelWidth = std::min (std::max (b.getWidth() - 20.0f, 0.0f), 64.0f);
    g.setColour (tunerOn ? palette::orange : palette::accent);
    g.setFont (faceFont (textHeight));
    g.drawText (tunerOn && tunerMuted ? "MUTE" : tunerOn ? "ON" : "OFF", juce::Rectangle<float> (left, top, labelWidth, h2),
                juce::Justification::centredLeft, false);
    const auto after = afterLabel();
    if (r.polyView)
        paintPoly (g, r);
    else
        paintSingle (g, r, after.x, after.y);
}

// Returns two numbers in a point: x is the left edge, y the width left over. A face 300 wide gives
// 74 and 216; a narrow one gives a width of 0, never a negative one.
juce::Point<float> TunerFace::afterLabel() const
{
    const auto b = getLocalBounds().toFloat();
    const float cellLeft = b.getX() + 10.0f + std::min (std::max (b.getWidth() - 20.0f, 0.0f), 64.0f);
    return { cellLeft, std::max (0.0f, b.getRight() - 10.0f - cellLeft) };
}

std::vector<juce::Rectangle<float>> TunerFace::polyCells (const Reading& r) const
{
    std::vector<juce::Rectangle<float>> cells;
    // The per-string arrays hold six entries, so this limit also keeps the indices in paintPoly
    // within them.
    const int count = juce::jlimit (0, 6, r.stringCount);
    if (count == 0)
        return cells;
    const auto b = getLocalBounds().toFloat();
    const float top = b.getY() + 1.0f, h2 = std::max (b.getHeight() - 2.0f, 0.0f);
    const auto [x, remaining] = afterLabel();
    const float gap = std::min (remaining, 6.0f);
    // Six strings in 216 units: 216 - 6 - 5 * 8 = 170, so each cell is 28.3 wide. When the gaps
    // use up the space the cells have zero width.
    const float cellWidth = std::max (0.0f, (remaining - gap - 8.0f * (float) (count - 1)) / (float) count);
    for (int i = 0; i < count; ++i)
        cells.emplace_back (x + gap + (float) i * (cellWidth + 8.0f), top, cellWidth, h2);
    return cells;
}

void TunerFace::paintSingle (juce::Graphics& g, const Reading& r, float x, float remaining)
{
    const auto b = getLocalBounds().toFloat();
    const float top = b.getY() + 1.0f, h2 = std::max (b.getHeight() - 2.0f, 0.0f);
    const bool heard = tunerOn && heardOf (r);
    // The tuner names hum with no note beside it (hum is never a note), so hum shows
    // whether or not a frequency comes with it.
    const bool humShown = tunerOn && r.humHz != 0;
    const auto font = faceFont (textHeight);
    const juce::String hum = "HUM " + juce::String (r.humHz);
    // The cell is 54 wide, so the scale stays put as notes change; only a longer hum text widens
    // it, and it never exceeds the space there is.
    const float cellWidth = humShown ? std::min (remaining, std::max (textWidth (font, hum).x + 4.0f, 54.0f)) : std::min (remaining, 54.0f);
    const juce::Rectangle<float> cell (x, top, cellWidth, h2);
    g.setFont (font);
    if (humShown)
    {
        g.setColour (palette::text);
        g.drawText (hum, cell, juce::Justification::centredLeft, false);
    }
    else if (heard)
    {
        g.setColour (inTuneOf (r) ? palette::green : palette::text);
        g.drawText (noteName (noteOf (r), true), cell, juce::Justification::centredLeft, false);
    }
    else
    {
        // A short dash stands for no note, whether nothing is heard or the tuner is off.
        g.setColour (palette::accentLight.withAlpha (0.35f));
        g.fillRoundedRectangle (cell.getX() + 3.0f, b.getCentreY() - 1.5f, 18.0f, 3.0f, 1.5f);
    }
    remaining -= cellWidth;
    const float gap = std::min (remaining, 6.0f);
    const juce::Rectangle<float> meter (x + cellWidth + gap, top, std::max (0.0f, remaining - gap), h2);
    if (r.strobeOn)
    {
        // Hum takes precedence over the in-tune colour here, as it does over the note name above.
        const auto stripe = humShown ? palette::accentLight.withAlpha (0.4f) : inTuneOf (r) ? palette::green : towardsOrange (r.cents);
        strobe (g, r, heard, { meter.getX(), b.getY() + 3.0f, meter.getWidth(), std::max (b.getHeight() - 6.0f, 0.0f) }, 32.0f, 1.5f,
                palette::accent.withAlpha (0.16f), palette::accentLight.withAlpha (0.5f), stripe);
        return;
    }
    needleScale (g, meter, 1.5f, 0.4f * h2, 0.8f * h2);
    if (heard)
    {
        // Readings beyond 50 cents stay at the end of the scale: +70 is drawn at the right edge.
        const float cx = meter.getX() + (juce::jlimit (-50.0f, 50.0f, r.cents) + 50.0f) * meter.getWidth() / 100.0f;
        juce::Path marker;
        marker.addRoundedRectangle (cx - 1.5f, top, 3.0f, h2, 1.5f);
        const auto colour = markerColour (r);
        juce::DropShadow (colour, 5, {}).drawForPath (g, marker);
        g.setColour (colour);
        g.fillPath (marker);
    }
}

void TunerFace::paintPoly (juce::Graphics& g, const Reading& r)
{
    const auto cells = polyCells (r);
    const int count = (int) cells.size();
    const auto font = faceFont (textHeight);
    // The widest name sets one column for all cells, so the marks beside the names line up.
    float nameColumn = 0.0f;
    for (int i = 0; i < count; ++i)
        nameColumn = std::max (nameColumn, textWidth (font, noteName (r.stringNotes[(size_t) i], false)).x);
    nameColumn = std::ceil (nameColumn + font.getHeight() / 4.0f);
    g.setFont (font);
    for (int i = 0; i < count; ++i)
    {
        // Strings without a reading, and all strings while the tuner is off, fall back to state 0:
        // the name stays, dimmed, with a dash beside it.
        const bool live = tunerOn && i < r.readingCount;
        const int state = live ? r.state[(size_t) i] : 0;
        const float cents = live ? juce::jlimit (-50.0f, 50.0f, r.stringCents[(size_t) i]) : 0.0f;
        const bool inTune = state == 2 && std::abs (cents) <= 2.5f;
        const auto cell = cells[(size_t) i];
        const float cellWidth = cell.getWidth();
        g.setColour (inTune ? palette::green : state != 0 ? palette::text : palette::accentLight.withAlpha (0.35f));
        g.drawText (noteName (r.stringNotes[(size_t) i], false), cell.withWidth (std::min (nameColumn, cellWidth)),
                    juce::Justification::centredLeft, false);
        // In a cell narrower than the name column the name takes the full width and the glyph area
        // is empty.
        const auto glyph = cell.withTrimmedLeft (std::min (nameColumn, cellWidth));
        if (state == 0)
        {
            const float w = std::min (0.85f * font.getHeight(), 0.45f * glyph.getWidth());
            const float h = std::max (2.0f, 0.14f * font.getHeight());
            g.setColour (palette::accentLight.withAlpha (0.35f));
            g.fillRoundedRectangle (juce::Rectangle<float> (w, h).withCentre (glyph.getCentre()), h / 2.0f);
        }
        else if (state == 2)
        {
            const float cy = glyph.getCentreY();
            g.setColour (palette::accent.withAlpha (0.9f));
            g.fillRect (glyph.getX(), cy - 0.5f, glyph.getWidth(), 1.0f);
            g.fillRect (glyph.getX(), glyph.getY() + 0.25f * glyph.getHeight(), 1.0f, 0.5f * glyph.getHeight());
            g.fillRect (glyph.getRight() - 1.0f, glyph.getY() + 0.25f * glyph.getHeight(), 1.0f, 0.5f * glyph.getHeight());
            g.setColour (palette::orange.withAlpha (0.9f));
            g.fillRect (glyph.getCentreX() - 0.75f, cy - 0.45f * glyph.getHeight(), 1.5f, 0.9f * glyph.getHeight());
            // Centres the 4-unit marker on its cents position and keeps it 2 units inside both
            // ends: in a glyph 60 wide, +25 starts at 43 and +50 at 54 instead of 58. The inner
            // max keeps the limits in order in glyphs under 8 wide.
            const float mx = juce::jlimit (glyph.getX() + 2.0f, std::max (glyph.getX() + 2.0f, glyph.getRight() - 6.0f),
                                           glyph.getX() + (cents + 50.0f) * glyph.getWidth() / 100.0f - 2.0f);
            g.setColour (inTune ? palette::green : towardsOrange (cents));
            g.fillRoundedRectangle (mx, glyph.getY() + 0.2f * glyph.getHeight(), 4.0f, 0.6f * glyph.getHeight(), 2.0f);
        }
        else if (state == 3)
        {
            const float w = textWidth (font, "FAR").x;
            g.setColour (palette::orange);
            // With room to spare the word stands on the side of the error, right for sharp and
            // left for flat; in a glyph up to 1.6 times its width the sides would hardly differ,
            // so it is centred.
            const auto j = glyph.getWidth() > 1.6f * w ? (cents > 0.0f ? juce::Justification::centredRight : juce::Justification::centredLeft)
                                                       : juce::Justification::centred;
            g.drawText ("FAR", glyph, j, false);
        }
        else
        {
            // State 1 and any value above 3 end up here. The mark scales with the smaller of font
            // and cell height, so it fits a low strip.
            const float s = 0.85f * std::min (font.getHeight(), cell.getHeight());
            const auto c = glyph.getCentre();
            juce::Path mark;   // an open question-like loop: three cubic curves
            mark.startNewSubPath (c.x - 0.43f * s, c.y - 0.2f * s);
            mark.cubicTo (c.x - 0.43f * s, c.y - 0.55f * s, c.x + 0.43f * s, c.y - 0.55f * s, c.x + 0.43f * s, c.y - 0.15f * s);
            mark.cubicTo (c.x + 0.43f * s, c.y + 0.15f * s, c.x, c.y + 0.1f * s, c.x, c.y + 0.5f * s);
            mark.cubicTo (c.x - 0.2f * s, c.y + 0.3f * s, c.x - 0.43f * s, c.y + 0.1f * s, c.x - 0.43f * s, c.y - 0.2f * s);
            mark.closeSubPath();
            g.setColour (palette::orange);
            g.strokePath (mark, juce::PathStrokeType (std::max (1.2f, 0.09f * s)));
        }
    }
}
} // namespace veldra::face
