// facepaint: draws the Quenmar Bass face art from code and writes it as WebP with a manifest.
//
//   facepaint OUTPUT_FOLDER
//
// Writes dashboard.webp and dashboard_dark.webp (1672 × 941: one dark brushed-metal panel around
// a clear windscreen, with wells, slots, sockets and bezels under the editor's controls and the
// dosimeter dial in an opaque pod), knob-drive.webp, knob-tone.webp, fader-cap.webp and
// manifest.json (each file's size and the bounds of its pixels above alpha 128, measured on the
// decoded file). Our own design, drawn here; it imitates no product. Deterministic: the same
// build draws the same pixels.
#include "panel/kit/Art.h"
#include "panel/kit/FaceDrawing.h"
#include "panel/export/WebpStills.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
using juce::Colour;
using juce::Point;
using R = juce::Rectangle<float>;

// Panel coordinates are pixels of the written image, because dashboard() draws at W × H and calls
// cutGlass with scale 1.
constexpr int W = 1672, H = 941;
// The windscreen's clear glass and the dial the scene draws its needle on.
const R glass { 56.0f, 88.0f, 1560.0f, 592.0f };
// The pod around this point reaches 48.8 units out, so it covers x 70.4 to 168 and y 516.1 to
// 613.7. That lies wholly inside the glass, which is why cutGlass has to leave it standing as an
// island.
const Point<float> dialCentre { 119.2f, 564.9f };
// The outer end of the ticks. The face is 5 units larger and the pod 12 units larger; cutGlass
// repeats that 12, so the two must change together.
constexpr float dialRadius = 36.8f;
const Colour needleInk { 0xffff8a3du };

// The maker's plate under the emblem, reaching up into the windscreen's frame.
juce::Path emblemPlate()
{
    // An octagon with cut corners, x 774 to 898 and y 645 to 753. The glass ends at y 680, so the
    // top 35 units overlap it. paintPanel fills this path and cutGlass spares it, so sharing one
    // outline keeps the painted plate and the uncut pixels in step.
    juce::Path plate;
    plate.startNewSubPath (790, 645);
    for (auto p : { Point<float> (882, 645), Point<float> (898, 662), Point<float> (898, 736), Point<float> (881, 753),
                    Point<float> (791, 753), Point<float> (774, 736), Point<float> (774, 662) })
        plate.lineTo (p);
    plate.closeSubPath();
    return plate;
}

// Dark brushed metal: horizontal streaks of random brightness over a vertical gradient.
juce::Image brushedMetal (int w, int h, Colour base, std::int64_t seed)
{
    // Not cleared on creation, since the loops below write each pixel.
    juce::Image image (juce::Image::ARGB, w, h, false);
    // The picture depends on the order of draws from this generator: first one per row, then two
    // per pixel. Adding a draw or changing the size changes the whole texture.
    juce::Random random (seed);
    std::vector<float> rowShade ((size_t) h);
    float drift = 0.0f;
    for (auto& s : rowShade)
    {
        // A running average: each row keeps 85% of the one before, so neighbouring rows have
        // similar shades. The noise lies within ±0.5, and the weights add up to 1, so drift stays
        // within ±0.5 too.
        drift = 0.85f * drift + 0.15f * (random.nextFloat() - 0.5f);
        s = drift;
    }
    juce::Image::BitmapData bits (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
    {
        float streak = 0.0f;
        for (int x = 0; x < w; ++x)
        {
            // The same averaging along the row with a much longer memory (0.97), which stretches
            // the noise into horizontal streaks about 33 pixels long. It restarts from 0 on each
            // row, so streaks do not carry over from the right edge to the left.
            streak = 0.97f * streak + 0.03f * (random.nextFloat() - 0.5f);
            // A factor around 1: row shade adds at most ±0.45, the streak ±0.8 and the fine grain
            // ±0.02, while the last term darkens the sheet by up to 0.18 towards the bottom. The
            // clamp below holds rare extremes to 0.5 to 1.5.
            const float light = 1.0f + 0.9f * rowShade[(size_t) y] + 1.6f * streak + 0.04f * (random.nextFloat() - 0.5f)
                                - 0.18f * (float) y / (float) h;
            bits.setPixelColour (x, y, base.withMultipliedBrightness (juce::jlimit (0.5f, 1.5f, light)));
        }
    }
    return image;
}

// Strokes the edge of r with a vertical gradient: light above dark looks raised, dark above light
// looks sunken. The depth is the stroke's width, centred on the edge, so half of it falls on each
// side. Both colours are translucent and tint what is already drawn.
void bevel (juce::Graphics& g, R r, float corner, float depth, bool raised)
{
    const auto light = Colour (0x50ffffffu), dark = Colour (0x90000000u);
    g.setGradientFill (juce::ColourGradient (raised ? light : dark, r.getX(), r.getY(), raised ? dark : light, r.getX(), r.getBottom(), false));
    g.drawRoundedRectangle (r, corner, depth);
}

// A recess: dark inside, a soft shadow along its top, a bevel that catches light at the bottom.
void recess (juce::Graphics& g, R r, float corner, Colour inside = Colour (0xff07070bu))
{
    juce::Path p;
    p.addRoundedRectangle (r.expanded (2.0f), corner + 2.0f);
    // The shadow goes down first, so the opaque fill hides its middle and just the part outside r
    // remains visible.
    juce::DropShadow (Colour (0xa0000000u), 6, { 0, 2 }).drawForPath (g, p);
    g.setColour (inside);
    g.fillRoundedRectangle (r, corner);
    // The stroke's centre line is 1 unit outside r and it is 1.4 wide, so it covers 0.3 to 1.7
    // units beyond the edge and does not narrow the opening.
    bevel (g, r.expanded (1.0f), corner + 1.0f, 1.4f, false);
}

// Draws a screw head of radius 4.5 around c with a slot turned by angle, in radians. The slot
// reaches 3.6 to each side, so it stops 0.9 short of the rim.
void screw (juce::Graphics& g, Point<float> c, float angle)
{
    const R head = R (9.0f, 9.0f).withCentre (c);
    juce::Path p;
    p.addEllipse (head);
    juce::DropShadow (Colour (0xb0000000u), 3, { 1, 1 }).drawForPath (g, p);
    g.setGradientFill (juce::ColourGradient (Colour (0xffa8a6b4u), c - Point<float> (3, 3), Colour (0xff3a3944u), c + Point<float> (3, 4), true));
    g.fillEllipse (head);
    g.setColour (Colour (0xff17161cu));
    const Point<float> d (std::cos (angle) * 3.6f, std::sin (angle) * 3.6f);
    g.drawLine ({ c - d, c + d }, 1.3f);
}

// Draws three concentric parts sized from the knob's diameter. For 97 the ring has radius 55.5,
// the black hole 50.5, and the scale dots sit at 59.5, outside the ring on the panel itself.
void knobWell (juce::Graphics& g, Point<float> c, float diameter)
{
    const R outer = R (diameter + 14.0f, diameter + 14.0f).withCentre (c);
    juce::Path ring;
    ring.addEllipse (outer);
    juce::DropShadow (Colour (0xc0000000u), 10, { 0, 3 }).drawForPath (g, ring);
    g.setGradientFill (juce::ColourGradient (Colour (0xff3c3a48u), outer.getTopLeft(), Colour (0xff121118u), outer.getBottomRight(), false));
    g.fillEllipse (outer);
    g.setColour (Colour (0xff050508u));
    g.fillEllipse (R (diameter + 4.0f, diameter + 4.0f).withCentre (c));
    // Scale dots from −135° to +135°, where the knob's pointer travels.
    for (int i = 0; i <= 10; ++i)
    {
        // Subtracting a quarter turn changes an angle measured clockwise from the top into one
        // measured from the right, as cos and sin need. For i = 5 the scale angle is 0°, a becomes
        // −90°, and the dot lands straight above the centre because y grows downwards.
        const float a = juce::degreesToRadians (-135.0f + 27.0f * (float) i) - juce::MathConstants<float>::halfPi;
        const float rr = diameter / 2.0f + 11.0f;
        // Dots 0, 5 and 10, the two ends and the middle, are opaque; the others are a
        // half-transparent shade.
        g.setColour (Colour (i % 5 == 0 ? 0xffb9a6ffu : 0x809778ffu));
        g.fillEllipse (R (2.4f, 2.4f).withCentre (c + Point<float> (std::cos (a) * rr, std::sin (a) * rr)));
    }
}

// The recess is 4 units wider on each side than the track and 2 longer at each end, so a 16 × 96
// track gets a 24 × 100 slot.
void faderSlot (juce::Graphics& g, R track)
{
    recess (g, track.expanded (4.0f, 2.0f), 4.0f, Colour (0xff0a0a10u));
}

// Builds the dial from the outside in: pod, face, ticks, arc, hub. The light factor scales the
// ticks and the arc but not the metal or the hub, so the hub is painted in exactly needleInk.
void dialPod (juce::Graphics& g, float light)
{
    const R pod = R (2.0f * (dialRadius + 12.0f), 2.0f * (dialRadius + 12.0f)).withCentre (dialCentre);
    juce::Path p;
    p.addEllipse (pod);
    juce::DropShadow (Colour (0xd0000000u), 14, { 0, 4 }).drawForPath (g, p);
    g.setGradientFill (juce::ColourGradient (Colour (0xff4a4856u), pod.getTopLeft(), Colour (0xff15141bu), pod.getBottomRight(), false));
    g.fillEllipse (pod);
    const R face = R (2.0f * (dialRadius + 5.0f), 2.0f * (dialRadius + 5.0f)).withCentre (dialCentre);
    g.setGradientFill (juce::ColourGradient (Colour (0xff1d1b26u), dialCentre, Colour (0xff0b0a10u), face.getTopLeft(), true));
    g.fillEllipse (face);
    bevel (g, face, face.getWidth() / 2.0f, 1.5f, false);
    // Ticks from 210° to −30° (counter-clockwise from the right, y up), every 20°, long every 60°.
    for (int i = 0; i <= 12; ++i)
    {
        const float deg = 210.0f - 20.0f * (float) i;
        const float a = juce::degreesToRadians (deg);
        // The sine is negated because the angles are counter-clockwise with y up, while the image
        // has y down: at 90° (i = 6) the direction is (0, −1), the top of the dial.
        const Point<float> dir (std::cos (a), -std::sin (a));
        const bool major = i % 3 == 0;
        // Ticks grow inwards from dialRadius: long ones start at 28.8 and short ones at 32.3.
        const float inner = dialRadius - (major ? 8.0f : 4.5f);
        // The last three ticks, at 10°, −10° and −30°, are red.
        g.setColour ((i >= 10 ? Colour (0xffff4646u) : Colour (0xffd6dad2u)).withMultipliedBrightness (light));
        g.drawLine ({ dialCentre + dir * inner, dialCentre + dir * dialRadius }, major ? 2.0f : 1.2f);
    }
    g.setColour (Colour (0xff9778ffu).withMultipliedBrightness (light).withAlpha (0.8f));
    juce::Path arc;
    // JUCE measures these arc angles clockwise from the top, unlike the ticks above. So −120° here
    // is the ticks' 210° and +120° is their −30°, and the arc spans the same 240°.
    arc.addCentredArc (dialCentre.x, dialCentre.y, dialRadius + 2.5f, dialRadius + 2.5f, 0.0f, juce::degreesToRadians (-120.0f),
                       juce::degreesToRadians (120.0f), true);
    g.strokePath (arc, juce::PathStrokeType (1.0f));
    // The hub in the needle's colour (the scene samples it for the needle).
    g.setColour (needleInk);
    g.fillEllipse (R (7.0f, 7.0f).withCentre (dialCentre));
}

// Fills the whole windscreen area, not just a border; cutGlass later clears the middle. The
// frame's bottom edge is y 690, where the control deck begins, so moving the glass means moving
// the deck as well.
void glassFrame (juce::Graphics& g)
{
    juce::Path frame;
    frame.addRoundedRectangle (glass.expanded (10.0f), 26.0f);
    juce::DropShadow (Colour (0xe0000000u), 18, { 0, 6 }).drawForPath (g, frame);
    g.setGradientFill (juce::ColourGradient (Colour (0xff2b2a34u), glass.getX(), glass.getY() - 10.0f, Colour (0xff0d0c12u), glass.getX(),
                                             glass.getBottom() + 10.0f, false));
    g.fillPath (frame);
    bevel (g, glass.expanded (10.0f), 26.0f, 2.0f, true);
    // This inner bevel covers 1 to 3 units outside the straight edges of the glass, so it survives
    // the cut.
    bevel (g, glass.expanded (2.0f), 18.0f, 2.0f, false);
}

// The panel drawn in design units, opaque everywhere (the glass is cut out afterwards).
void paintPanel (juce::Graphics& g, float light)
{
    // This opaque sheet goes first, because many of the fills and bevels above it are translucent
    // and rely on it for their texture.
    g.drawImageAt (brushedMetal (W, H, Colour (0xff2e2d36u).withMultipliedBrightness (light), 1672), 0, 0);
    // Top bar and the lower control deck, each a raised plate with screws.
    const R top (0, 0, (float) W, 73), deck (40, 690, 1592, 240);
    for (const auto& plate : { top, deck })
    {
        juce::Path p;
        p.addRoundedRectangle (plate, 10.0f);
        juce::DropShadow (Colour (0xa0000000u), 12, { 0, 3 }).drawForPath (g, p);
        g.setGradientFill (juce::ColourGradient (Colour (0x30ffffffu), plate.getX(), plate.getY(), Colour (0x30000000u), plate.getX(),
                                                 plate.getBottom(), false));
        g.fillRoundedRectangle (plate, 10.0f);
        bevel (g, plate.reduced (1.0f), 10.0f, 1.5f, true);
    }
    // The slot angle comes from the screw's x, so the heads look turned at random yet are the same
    // on each run. Screws that share an x, such as the two at 56, also share an angle.
    for (auto c : { Point<float> (56, 706), Point<float> (1616, 706), Point<float> (56, 914), Point<float> (1616, 914),
                    Point<float> (20, 36), Point<float> (1652, 36), Point<float> (690, 930) })
        screw (g, c, c.x * 0.37f);

    glassFrame (g);
    // Must follow glassFrame, whose fill covers the place where the pod stands.
    dialPod (g, light);

    // Status cells: preset, version, memory, load, and the status strip.
    for (const auto& cell : { R (64, 23, 180, 26), R (1440, 23, 106, 26), R (712, 878, 236, 34) })
        recess (g, cell, 5.0f);
    // Displays: tuner strip, the two readout windows, the cabinet strip and its readout.
    for (const auto& display : { R (44, 699, 446, 38), R (550, 701, 196, 30), R (926, 701, 196, 30), R (1232, 792, 244, 38) })
        recess (g, display, 6.0f, Colour (0xff08070cu));
    recess (g, R (1232, 770, 244, 20), 4.0f, Colour (0xff0c0b11u));
    // Knob wells: the drive knob and the four tone knobs.
    knobWell (g, { 450, 850 }, 97.0f);
    for (auto c : { Point<float> (566, 846), Point<float> (742, 832), Point<float> (830, 832), Point<float> (918, 832) })
        knobWell (g, c, 63.0f);
    // Fader slots and meter columns.
    for (const auto& track : { R (310, 816.5f, 16, 96), R (638, 816.5f, 16, 96), R (1016, 816.5f, 16, 96), R (1078, 816.5f, 16, 96),
                               R (1140, 816.5f, 16, 96), R (62, 790, 16, 88), R (1594, 790, 16, 88) })
        faderSlot (g, track);
    // Each column has the y and height of the fader track beside it. They use recess directly, as
    // faderSlot would make them 2 units longer at each end.
    for (const auto& column : { R (336, 816.5f, 14, 96), R (107, 790, 14, 88), R (1551, 790, 14, 88) })
        recess (g, column, 3.0f, Colour (0xff050508u));
    // The channel lever's slot with its three detents.
    recess (g, R (208, 806, 12, 92), 6.0f);
    // The marks are 34 units apart around the slot's middle at y 852. Each is 2 high and centred
    // on its detent, and starts 4 units right of the slot.
    for (float y : { 818.0f, 852.0f, 886.0f })
    {
        g.setColour (Colour (0xffff8a3du).withMultipliedBrightness (light).withAlpha (0.7f));
        g.fillRoundedRectangle (224, y - 1.0f, 12, 2, 1);
    }
    // Switch tracks.
    for (const auto& track : { R (1328, 843.7f, 52, 28), R (1328, 885.3f, 52, 28) })
        recess (g, track, 14.0f);
    // Key sockets under the six hole keys.
    for (auto c : { Point<float> (1232, 719), Point<float> (1322, 719), Point<float> (1399, 719), Point<float> (1463, 719),
                    Point<float> (1527, 719), Point<float> (1591, 719) })
    {
        juce::Path socket;
        socket.addEllipse (R (40, 40).withCentre (c));
        juce::DropShadow (Colour (0xb0000000u), 6, { 0, 2 }).drawForPath (g, socket);
        g.setColour (Colour (0xff0a090fu));
        g.fillPath (socket);
        // A corner radius of 20 on a 40 × 40 square makes the bevel a circle that matches the
        // socket.
        bevel (g, R (40, 40).withCentre (c), 20.0f, 1.5f, false);
    }
    // Lamp bezels and the gate and limiter label strips.
    for (const auto& lamp : { R (136, 761, 14, 14), R (1520, 761, 14, 14), R (52, 900, 14, 14), R (1540, 900, 14, 14) })
    {
        g.setColour (Colour (0xff5a5866u));
        g.fillEllipse (lamp.expanded (3.0f));
        g.setColour (Colour (0xff050507u));
        g.fillEllipse (lamp);
    }
    // The trimmed 24 units leave room for the lamp in the same strip: on the left the lamp's bezel
    // ends at x 69 and the recess starts at 70; on the right they meet at 1557 and 1558.
    for (const auto& strip : { R (46, 894, 92, 26), R (1534, 894, 92, 26) })
        recess (g, strip.withTrimmedLeft (24.0f), 4.0f);
    // The maker's plate under the emblem.
    const auto plate = emblemPlate();
    // The plate crosses both the glass frame and the top of the deck, so it has to be painted
    // after them.
    juce::DropShadow (Colour (0xc0000000u), 10, { 0, 3 }).drawForPath (g, plate);
    // The gradient runs between the corners of emblemPlate's bounds, written out as numbers; if
    // the plate moves, these must follow.
    g.setGradientFill (juce::ColourGradient (Colour (0xff3a3846u), 774, 645, Colour (0xff16151cu), 898, 753, false));
    g.fillPath (plate);
    g.setColour (Colour (0x40ffffffu));
    g.strokePath (plate, juce::PathStrokeType (1.2f));
}

// Clears the glass: alpha 0 inside the rounded windscreen except the dial's pod, with a faint
// reflection band (still far below alpha 128).
void cutGlass (juce::Image& image, float scale)
{
    juce::Path open;
    // The corner radius is scaled with the rectangle, and the pod and plate get the same
    // transform, so the three shapes stay aligned at any scale.
    open.addRoundedRectangle (glass.transformedBy (juce::AffineTransform::scale (scale)), 18.0f * scale);
    juce::Path pod;
    pod.addEllipse (R (2.0f * (dialRadius + 12.0f), 2.0f * (dialRadius + 12.0f)).withCentre (dialCentre).transformedBy (juce::AffineTransform::scale (scale)));
    auto plate = emblemPlate().createPathWithRoundedCorners (0.0f);
    plate.applyTransform (juce::AffineTransform::scale (scale));
    juce::Image::BitmapData bits (image, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            // Tests the pixel's centre. A pixel is either cut or kept whole, so the edge of the
            // glass is hard, without partial alpha from the shape.
            const Point<float> p ((float) x + 0.5f, (float) y + 0.5f);
            if (! open.contains (p) || pod.contains (p) || plate.contains (p))
                continue;
            // A soft diagonal band around the line x − 0.6y = 600, in design units: it crosses x
            // 653 at the top of the glass and 1008 at the bottom. On the line alpha is 18, 60
            // units to the side it is 7, and from 114 units on it rounds to 0.
            const float band = std::exp (-std::pow (((float) x / scale - 0.6f * (float) y / scale - 600.0f) / 60.0f, 2.0f));
            const auto alpha = (std::uint8_t) juce::roundToInt (18.0f * band);
            const auto c = Colour (0xffc8d4ffu).withAlpha (alpha);
            // This replaces the pixel instead of blending, so the frame's fill and the pod's
            // shadow vanish from the glass.
            bits.setPixelColour (x, y, c);
        }
}

juce::Image dashboard (float light)
{
    juce::Image image (juce::Image::ARGB, W, H, true);
    {
        // The inner block ends the graphics context before cutGlass reads and writes the pixels
        // directly.
        juce::Graphics g (image);
        paintPanel (g, light);
    }
    cutGlass (image, 1.0f);
    return image;
}

// The dark dashboard: the same drawing and alpha in dim light (colours darkened, a little blue).
juce::Image dimmed (const juce::Image& day)
{
    // Copying a juce::Image object shares its pixels, so a real copy is needed to leave the day
    // image unchanged.
    auto dark = day.createCopy();
    juce::Image::BitmapData bits (dark, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < dark.getHeight(); ++y)
        for (int x = 0; x < dark.getWidth(); ++x)
        {
            auto* p = reinterpret_cast<std::uint32_t*> (bits.getPixelPointer (x, y));
            // The word is premultiplied ARGB, in which no channel may exceed alpha. Scaling down
            // respects that, but the 3 added to blue could break it, hence the min: a fully clear
            // pixel stays 0 instead of gaining blue. As an example, the opaque hub colour (255,
            // 138, 61) becomes (76, 44, 27).
            const std::uint32_t a = *p >> 24, r = (*p >> 16) & 255, g = (*p >> 8) & 255, b = *p & 255;
            *p = a << 24 | (r * 30 / 100) << 16 | (g * 32 / 100) << 8 | std::min (a, b * 40 / 100 + 3);
        }
    return dark;
}

// Draws a round knob in proportion to size: a skirt with grip lines, then a cap of radius 0.38 ×
// size. No pointer is drawn.
juce::Image knob (int size, Colour body, std::int64_t seed)
{
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);
    const float s = (float) size;
    const Point<float> c (s / 2.0f, s / 2.0f);
    const R outer = R (s - 4.0f, s - 4.0f).withCentre (c);
    juce::Path disc;
    disc.addEllipse (outer.reduced (3.0f));
    // The shadow has no offset, so it is an even halo. Its alpha peaks at 112, below the 128 the
    // manifest's bounds are measured at, so the halo alone does not widen them.
    juce::DropShadow (Colour (0x70000000u), juce::roundToInt (s * 0.03f), {}).drawForPath (g, disc);
    // Knurled skirt.
    g.setGradientFill (juce::ColourGradient (body.brighter (0.4f), outer.getTopLeft(), body.darker (0.8f), outer.getBottomRight(), false));
    g.fillEllipse (outer.reduced (3.0f));
    g.setColour (Colour (0x60000000u));
    for (int i = 0; i < 72; ++i)
    {
        // One line every 5°, starting at 0.40 × size, just outside the cap.
        const float a = juce::MathConstants<float>::twoPi * (float) i / 72.0f;
        const Point<float> d (std::cos (a), std::sin (a));
        g.drawLine ({ c + d * (s * 0.40f), c + d * (s * 0.47f) }, s * 0.008f);
    }
    // Cap with a brushed radial sheen.
    const R cap = R (s * 0.76f, s * 0.76f).withCentre (c);
    g.setGradientFill (juce::ColourGradient (body.brighter (0.9f), c - Point<float> (s * 0.18f, s * 0.22f), body.darker (0.6f),
                                             c + Point<float> (s * 0.3f, s * 0.34f), true));
    g.fillEllipse (cap);
    juce::Random random (seed);
    for (int i = 0; i < 90; ++i)
    {
        // The radius never exceeds the cap's own 0.38 × size, so the centre lines of the rings
        // stay on the cap. The fixed seed gives the same rings on each run.
        const float r = s * 0.38f * random.nextFloat();
        g.setColour (Colour (random.nextBool() ? 0x10ffffffu : 0x10000000u));
        g.drawEllipse (R (2 * r, 2 * r).withCentre (c), 0.8f);
    }
    g.setColour (Colour (0x80000000u));
    g.drawEllipse (cap, s * 0.01f);
    return image;
}

// Draws the cap with a 4 pixel margin around its body. Each groove is a dark line with a thin
// light one under it, which makes it look engraved.
juce::Image faderCap()
{
    juce::Image image (juce::Image::ARGB, 64, 56, true);
    juce::Graphics g (image);
    const R body (4, 4, 56, 48);
    g.setGradientFill (juce::ColourGradient (Colour (0xffd8d6e0u), 0, 4, Colour (0xff4a4856u), 0, 52, false));
    g.fillRoundedRectangle (body, 7.0f);
    g.setColour (Colour (0xff1a1920u));
    g.drawRoundedRectangle (body, 7.0f, 2.0f);
    for (float y : { 16.0f, 24.0f, 32.0f, 40.0f })
    {
        g.setColour (Colour (0x70000000u));
        g.fillRect (10.0f, y, 44.0f, 2.0f);
        g.setColour (Colour (0x50ffffffu));
        g.fillRect (10.0f, y + 2.0f, 44.0f, 1.0f);
    }
    g.setColour (Colour (0xffff8a3du));
    // The stripe covers y 27 to 29, centred on the image's middle at 28.
    g.fillRect (8.0f, 27.0f, 48.0f, 2.0f);
    return image;
}

// Writes one image, then reads the file back and measures the decoded picture, since lossy
// encoding can shift alpha near the edges. The manifest gains an entry only once these steps have
// succeeded; on failure it is left as it was.
bool writeArt (const juce::File& folder, const juce::String& name, const juce::Image& image, float quality, juce::DynamicObject& manifest)
{
    const auto file = folder.getChildFile (name);
    // writeWebp returns a text that is empty on success.
    if (veldra::face::writeWebp (file, image, quality).isNotEmpty())
        return false;
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    const auto decoded = veldra::face::decodeWebp (bytes.getData(), bytes.getSize());
    if (! decoded.isValid())
        return false;
    const auto b = veldra::face::findOpaqueBounds (decoded);
    auto* entry = new juce::DynamicObject();
    entry->setProperty ("width", decoded.getWidth());
    entry->setProperty ("height", decoded.getHeight());
    entry->setProperty ("opaque", juce::Array<juce::var> { (int) b.getX(), (int) b.getY(), (int) b.getWidth(), (int) b.getHeight() });
    // The var takes a counted reference to the raw entry and so owns it from here; the file name
    // is the key.
    manifest.setProperty (name, juce::var (entry));
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: facepaint OUTPUT_FOLDER\n";
        return 1;
    }
    // Must outlive the JUCE drawing below, so it is created first and destroyed at the end of
    // main.
    juce::ScopedJuceInitialiser_GUI juce;
    // A relative argument is resolved against the working directory; an absolute path is taken as
    // it is.
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    folder.createDirectory();
    juce::DynamicObject::Ptr manifest = new juce::DynamicObject();
    // Rendered once and reused for the dark version, so both have the same glass outline before
    // encoding.
    const auto day = dashboard (1.0f);
    // The chain stops at the first failure, leaving the files already written in place. The knob
    // images are 194 and 126 pixels, twice the 97 and 63 given to knobWell.
    bool ok = writeArt (folder, "dashboard.webp", day, 90.0f, *manifest)
              && writeArt (folder, "dashboard_dark.webp", dimmed (day), 90.0f, *manifest)
              && writeArt (folder, "knob-drive.webp", knob (194, Colour (0xff3b3946u), 194), 92.0f, *manifest)
              && writeArt (folder, "knob-tone.webp", knob (126, Colour (0xff45434fu), 126), 92.0f, *manifest)
              && writeArt (folder, "fader-cap.webp", faderCap(), 92.0f, *manifest);
    // The manifest comes last, so it is written only after all five images were stored and
    // measured.
    if (ok)
        ok = folder.getChildFile ("manifest.json").replaceWithText (juce::JSON::toString (juce::var (manifest.get())) + "\n");
    if (! ok)
    {
        std::cerr << "facepaint: could not write the art into " << folder.getFullPathName() << "\n";
        return 2;
    }
    return 0;
}
