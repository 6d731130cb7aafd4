/*
 * Draws the printed parts of the lower panel: vector signs, text labels, plates and the lit
 * legend. Signs are paths around the origin, built once and then scaled and moved into place for
 * each draw. A legend arrives as a painter callback that is run up to three times, for a shadow, a
 * blurred halo and the crisp print, in that order, since each pass covers the one before. The
 * light value fades the shadow out while it brings the halo in and warms the print. The halo mask
 * does not depend on the light, so a caller can keep it and run the passes itself, as
 * Cabin::renderCache does.
 */
#include "quen/face/Glyphs.h"

#include "panel/kit/FaceDrawing.h"

#include <array>
#include <cmath>

namespace veldra::quen
{
namespace glyphs
{
namespace
{
using Fn = std::function<float (float)>;

// Gives n full periods over -half to half. The minus sign makes the wave start upwards, as y grows
// downwards: with n 1, amp 5.5 and half 14, x = -7 gives -5.5, the top of the crest.
Fn sine (float n, float amp, float half)
{
    return [=] (float x) {
        return amp * std::sin (-juce::MathConstants<float>::twoPi * n * (x + half) / (2.0f * half));
    };
}

// Joins count + 1 points by straight segments, both ends included; count must be above zero
// because it divides the range.
juce::Path sample (const Fn& f, float a, float b, int count)
{
    juce::Path p;
    p.startNewSubPath (a, f (a));
    for (int i = 1; i <= count; ++i)
    {
        const float x = a + (float) i * (b - a) / (float) count;
        p.lineTo (x, f (x));
    }
    return p;
}

juce::Path polygon (std::initializer_list<juce::Point<float>> points, bool closed)
{
    juce::Path p;
    bool first = true;
    for (auto q : points)
    {
        if (first)
            p.startNewSubPath (q);
        else
            p.lineTo (q);
        first = false;
    }
    if (closed)
        p.closeSubPath();
    return p;
}

juce::Path line (float x0, float y0, float x1, float y1) { return polygon ({ { x0, y0 }, { x1, y1 } }, false); }

// A curved arrow over the top of a circle of radius 9.6 around (0, 1.2); d is 1 or -1 and mirrors
// it left to right.
Shape arrow (float d)
{
    Shape s;
    juce::Path arc;
    const float from = -0.2443461f, span = 3.5255654f;
    for (int i = 0; i <= 40; ++i)
    {
        const float th = from + span * (float) i / 40.0f;
        const juce::Point<float> q { d * 9.6f * std::cos (th), 1.2f - 9.6f * std::sin (th) };
        if (i == 0)
            arc.startNewSubPath (q);
        else
            arc.lineTo (q);
    }
    // e is the arc's last point, t the unit direction of travel there and n its normal, worked out
    // from the last angle, from + span = 3.28 rad. A change of from, span or radius needs them
    // worked out again, or the head comes off the line.
    const juce::Point<float> e { -9.5066f * d, 2.5361f }, t { 0.139173f * d, 0.990268f }, n { 0.990268f, -0.139173f * d };
    s.fills.push_back (polygon ({ e + t * 6.4f, e - t * 0.6f + n * 4.6f, e - t * 0.6f - n * 4.6f }, true));
    s.strokes.push_back ({ arc, 2.2f });
    return s;
}

// Each slot is the integer value of a Kind, as shape() casts it, so the order here must match the
// enum. Coordinates are centred on the origin with y downwards.
std::array<Shape, 16> buildShapes()
{
    std::array<Shape, 16> s;
    constexpr float pi = juce::MathConstants<float>::pi;
    s[0].fills.push_back (polygon ({ { -13, 6.5f }, { 13, 6.5f }, { 13, -7 } }, true));
    {
        juce::Path star;
        star.startNewSubPath (0, -8);
        star.quadraticTo (1.4f, -1.4f, 8, 0);
        star.quadraticTo (1.4f, 1.4f, 0, 8);
        star.quadraticTo (-1.4f, 1.4f, -8, 0);
        star.quadraticTo (-1.4f, -1.4f, 0, -8);
        star.closeSubPath();
        s[1].strokes.push_back ({ star, 2.0f });
    }
    {
        juce::Path half;
        // Arc angles run clockwise from twelve o'clock, so 0 to pi is the right half; closing it
        // gives a filled half disc inside the ring.
        half.addCentredArc (0, 0, 7, 7, 0, 0, pi, true);
        half.closeSubPath();
        s[2].fills.push_back (half);
        juce::Path ring;
        ring.addEllipse (-7, -7, 14, 14);
        s[2].strokes.push_back ({ ring, 2.2f });
    }
    s[3].strokes.push_back ({ sample (sine (1, 5.5f, 14), -14, 14, 48), 2.6f });
    s[4].strokes.push_back ({ sample (sine (2, 4.5f, 14), -14, 14, 72), 2.6f });
    s[5].strokes.push_back ({ sample (sine (4, 3.2f, 14), -14, 14, 120), 2.2f });
    s[6].strokes.push_back ({ sample ([] (float x) { return -2.6f * std::sin (4 * pi * (x + 13) / 26) - 4.2f; }, -13, 13, 60), 2.0f });
    s[6].strokes.push_back ({ sample ([] (float x) { return -2.6f * std::sin (2 * pi * (x + 13) / 26) + 4.2f; }, -13, 13, 60), 2.0f });
    s[7].strokes.push_back ({ sample (sine (2, 4.2f, 14), -14, 14, 72), 2.0f });
    // The same wave as the line before, shifted by 0.9 rad so that the two strands cross.
    s[7].strokes.push_back ({ sample ([] (float x) { return -4.2f * std::sin (4 * pi * (x + 14) / 28 + 0.9f); }, -14, 14, 70), 2.0f });
    // Three and a half periods that die away to the right: the envelope falls from 1 at x = -14 to
    // exp(-3.5), about 0.03, at x = 14.
    s[8].strokes.push_back ({ sample ([] (float x) { return -6.5f * std::exp (-(x + 14) / 8) * std::sin (7 * pi * (x + 14) / 28); },
                                      -14, 14, 120),
                              2.2f });
    s[9].fills.push_back (polygon ({ { -13, -3.6f }, { -8.5f, -3.6f }, { -3, -8.5f }, { -3, 8.5f }, { -8.5f, 3.6f }, { -13, 3.6f } }, true));
    for (float r : { 4.5f, 8.5f, 12.5f })
    {
        juce::Path arc;
        // The angles are a quarter turn plus and minus 0.8 rad, which centres the arcs on the
        // direction to the right.
        arc.addCentredArc (-1, 0, r, r, 0, 0.7707964f, 2.3707964f, true);
        s[9].strokes.push_back ({ arc, 2.2f });
    }
    s[10].strokes = { { line (-15, 0, -4, 0), 2.6f }, { polygon ({ { -8, -4 }, { -4, 0 }, { -8, 4 } }, false), 2.6f },
                      { line (15, 0, 4, 0), 2.6f }, { polygon ({ { 8, -4 }, { 4, 0 }, { 8, 4 } }, false), 2.6f },
                      { line (0, -7, 0, 7), 2.2f } };
    {
        // The box is left open on its left side, where the arrow enters.
        juce::Path box;
        box.startNewSubPath (-3, -8);
        box.lineTo (9, -8);
        box.quadraticTo (11, -8, 11, -6);
        box.lineTo (11, 6);
        box.quadraticTo (11, 8, 9, 8);
        box.lineTo (-3, 8);
        s[11].strokes = { { line (-13, 0, 3, 0), 2.6f }, { polygon ({ { -2, -5 }, { 3, 0 }, { -2, 5 } }, false), 2.6f }, { box, 2.4f } };
    }
    s[12].fills.push_back (polygon ({ { -6.3f, -7.7f }, { 7, 0 }, { -6.3f, 7.7f } }, true));
    s[13].fills.push_back (polygon ({ { -11.3f, -7.7f }, { 2, 0 }, { -11.3f, 7.7f } }, true));
    s[13].fills.push_back (polygon ({ { 1.7f, -7.7f }, { 15, 0 }, { 1.7f, 7.7f } }, true));
    s[14] = arrow (1.0f);
    s[15] = arrow (-1.0f);
    return s;
}

// Scales about the origin first and then moves; the other order would scale the centre's position
// too.
juce::AffineTransform placing (juce::Point<float> centre, float scale)
{
    return juce::AffineTransform::scale (scale).translated (centre);
}
} // namespace

// Built on the first call and shared afterwards. A value outside 0 to 15 is clamped to the nearest
// slot rather than read past the array.
const Shape& shape (Kind kind)
{
    static const std::array<Shape, 16> shapes = buildShapes();
    return shapes[(size_t) juce::jlimit (0, 15, (int) kind)];
}

void draw (juce::Graphics& g, Kind kind, juce::Colour colour, juce::Point<float> centre, float scale)
{
    const auto& s = shape (kind);
    const auto t = placing (centre, scale);
    g.setColour (colour);
    for (const auto& f : s.fills)
        g.fillPath (f, t);
    // The transform moves the path's points but not the pen's width, so the width is scaled by
    // hand: 2.6 at scale 1.2 strokes 3.12 wide.
    for (const auto& st : s.strokes)
        g.strokePath (st.path, juce::PathStrokeType (st.width * scale, juce::PathStrokeType::curved, juce::PathStrokeType::rounded), t);
}

juce::Rectangle<float> bounds (Kind kind, juce::Point<float> centre, float scale)
{
    const auto& s = shape (kind);
    juce::Rectangle<float> box;
    bool any = false;
    const auto add = [&] (juce::Rectangle<float> r) {
        if (r.getWidth() <= 0.0f && r.getHeight() <= 0.0f)
            return;
        box = any ? box.getUnion (r) : r;
        any = true;
    };
    for (const auto& f : s.fills)
        add (f.getBounds());
    // A path's own bounds leave out the pen, so half its width is added on each side. This happens
    // before the transform, which then scales the pen's share as well.
    for (const auto& st : s.strokes)
        add (st.path.getBounds().expanded (st.width / 2.0f));
    return box.transformedBy (placing (centre, scale));
}
} // namespace glyphs

// Positions are centres in canvas units. Cabin clips its cached legend to rows 682 to 938 and
// renders the halo only inside its legend area, so a sign moved beyond those loses pixels or
// light.
const std::vector<Sign>& signTable()
{
    using K = glyphs::Kind;
    static const std::vector<Sign> table {
        { K::Drive, "DRIVE", 450, 776, 1.35f },         { K::Presence, "PRESENCE", 566, 783, 1.2f },
        { K::Blend, "BLEND", 646, 783, 1.2f },          { K::Bass, "BASS", 742, 771, 1.3f },
        { K::Middle, "MIDDLE", 830, 771, 1.3f },        { K::Treble, "TREBLE", 918, 771, 1.3f },
        { K::Octave, "OCTAVE", 1024, 785, 1.1f },       { K::Chorus, "CHORUS", 1086, 785, 1.1f },
        { K::Reverb, "REVERB", 1148, 785, 1.2f },       { K::Output, "OUTPUT", 1584, 770, 1.25f },
        { K::Compressor, "COMPRESSOR", 330, 785, 1.2f }, { K::Input, "INPUT", 92, 772, 1.1f },
        { K::Slow, "SLOW", 268, 852, 1.0f },            { K::Fast, "FAST", 268, 886, 1.0f },
    };
    return table;
}

void drawLabel (juce::Graphics& g, const juce::String& text, juce::Colour colour, Align align, bool bold, float x,
                float baseline, float height)
{
    // Height and kerning are set before the text is measured, so the width used for alignment is
    // the width drawn. For a text 50 wide at x = 100 the start is 75 centred, 100 left and 50
    // right.
    const auto font = juce::Font (face::b612Typeface (bold)).withHeight (height).withExtraKerningFactor (0.02f);
    const float w = face::textWidth (font, text).x;
    const float start = align == Align::centre ? x - w / 2.0f : align == Align::left ? x : x - w;
    juce::GlyphArrangement line;
    line.addLineOfText (font, text, start, baseline);
    g.setColour (colour);
    line.draw (g);
}

// A transparent ring stands for no ring and selects the thin grey outline. The body is inset by 3
// on each side, so an area of 92 by 26 gives 86 by 20, and a tiny area gives zero instead of a
// negative size.
void drawPlate (juce::Graphics& g, bool pressed, juce::Colour ring, juce::Rectangle<float> area)
{
    const auto body = juce::Rectangle<float> (area.getX() + 3.0f, area.getY() + 3.0f, std::max (0.0f, area.getWidth() - 6.0f),
                                              std::max (0.0f, area.getHeight() - 6.0f));
    auto fill = juce::Colour (0xff2a2c2eu);
    g.setColour (pressed ? fill.brighter (0.35f) : fill);
    g.fillRoundedRectangle (body, 4.0f);
    g.setColour (ring.isTransparent() ? juce::Colour (0xff6a6e72u) : ring);
    g.drawRoundedRectangle (body, 4.0f, ring.isTransparent() ? 1.2f : 1.8f);
    g.setColour (juce::Colours::white.withAlpha (pressed ? 0.06f : 0.15f));
    g.drawLine (area.getX() + 7.0f, area.getY() + 4.6f, area.getRight() - 7.0f, area.getY() + 4.6f, 1.0f);
}

namespace
{
// Rounded means of window sums by a multiply and a shift instead of a division. For spans below 16
// the rounded-up sum x stays below 2^12 and ⌈2^20 / span⌉ exceeds 2^20 / span by e < span, so
// x · ⌈2^20 / span⌉ >> 20 overshoots x / span by x · e / (span · 2^20) < 1 / span: never enough to
// reach the next quotient.
struct RoundedMean
{
    // half turns the truncating shift into rounding, and factor is 2^20 / span rounded up. For
    // span 3 they are 1 and 349526: a sum of 5 gives 6 * 349526 >> 20 = 2, a sum of 4 gives 1.
    std::uint32_t half, factor;
    explicit RoundedMean (int span) : half ((std::uint32_t) span / 2), factor (((1u << 20) + (std::uint32_t) span - 1) / (std::uint32_t) span) {}
    std::uint8_t operator() (std::uint32_t sum) const { return (std::uint8_t) (((sum + half) * factor) >> 20); }
};

// Window sums of one row: `extended` holds the row with `radius` copies of its end pixels on
// each side and one spare, `out` gets the w means.
void blurRow (const std::uint8_t* extended, std::uint8_t* out, int w, int radius, RoundedMean mean)
{
    std::uint32_t sum = 0;
    for (int k = 0; k <= 2 * radius; ++k)
        sum += extended[k];
    for (int x = 0; x < w; ++x)
    {
        out[x] = mean (sum);
        // The subtraction may wrap, but unsigned addition cancels that and the sum stays exact. At
        // the last x this reads the spare element. For the row 10, 40 with radius 1 the sums are
        // 60 and 90, the means 20 and 30.
        sum += (std::uint32_t) extended[x + 2 * radius + 1] - extended[x];
    }
}

// The plain quotient for windows too wide for RoundedMean's multiplier.
void boxBlurWide (juce::Image::BitmapData& data, int w, int h, int radius)
{
    // Each row or column is copied here before it is overwritten, as the running sum still needs
    // original values behind the write position.
    std::vector<std::uint8_t> line ((size_t) std::max (w, h));
    const int span = 2 * radius + 1;
    const auto pass = [&] (int count, int length, auto at) {
        for (int c = 0; c < count; ++c)
        {
            for (int i = 0; i < length; ++i)
                line[(size_t) i] = *at (c, i);
            int sum = 0;
            for (int k = -radius; k <= radius; ++k)
                sum += line[(size_t) juce::jlimit (0, length - 1, k)];
            for (int i = 0; i < length; ++i)
            {
                *at (c, i) = (std::uint8_t) ((sum + span / 2) / span);
                sum += line[(size_t) std::min (length - 1, i + radius + 1)] - line[(size_t) std::max (0, i - radius)];
            }
        }
    };
    pass (h, w, [&] (int row, int i) { return data.getPixelPointer (i, row); });
    pass (w, h, [&] (int col, int i) { return data.getPixelPointer (col, i); });
}
} // namespace

// Blurs in place, rows first and then columns, with edge pixels repeated outwards. Only the first
// byte of each pixel is read and written, which suits single-channel masks. An invalid image or a
// radius below 1 leaves it untouched.
void boxBlur (juce::Image& image, int radius)
{
    if (! image.isValid() || radius < 1)
        return;
    const int w = image.getWidth(), h = image.getHeight(), span = 2 * radius + 1;
    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    // Radius 7 gives a span of 15 and still uses the multiplier; radius 8 gives 17 and takes the
    // dividing version.
    if (span >= 16)
    {
        boxBlurWide (data, w, h, radius);
        return;
    }
    const RoundedMean mean (span);
    const int stride = data.pixelStride;

    // Across each row into a packed copy, then down the columns of the copy back into the image,
    // one row at a time with a running sum per column so every read walks memory in order.
    std::vector<std::uint8_t> across ((size_t) w * (size_t) h), extended ((size_t) (w + 2 * radius + 1));
    for (int y = 0; y < h; ++y)
    {
        const auto* row = data.getLinePointer (y);
        for (int x = 0; x < w; ++x)
            extended[(size_t) (radius + x)] = row[x * stride];
        for (int k = 0; k < radius; ++k)
        {
            extended[(size_t) k] = row[0];
            extended[(size_t) (radius + w + k)] = row[(w - 1) * stride];
        }
        extended[(size_t) (w + 2 * radius)] = row[(w - 1) * stride];
        blurRow (extended.data(), across.data() + (size_t) y * (size_t) w, w, radius, mean);
    }

    // Clamping the row repeats the top and bottom rows, also when the radius exceeds the height.
    const auto rowOf = [&] (int y) { return across.data() + (size_t) juce::jlimit (0, h - 1, y) * (size_t) w; };
    std::vector<std::uint32_t> sums ((size_t) w, 0);
    // Primes each column with the window around row 0, so the loop below can write a row before it
    // slides the window.
    for (int k = -radius; k <= radius; ++k)
    {
        const auto* r = rowOf (k);
        for (int x = 0; x < w; ++x)
            sums[(size_t) x] += r[x];
    }
    for (int y = 0; y < h; ++y)
    {
        auto* out = data.getLinePointer (y);
        const auto* entering = rowOf (y + radius + 1);
        const auto* leaving = rowOf (y - radius);
        for (int x = 0; x < w; ++x)
        {
            out[x * stride] = mean (sums[(size_t) x]);
            sums[(size_t) x] += (std::uint32_t) entering[x] - leaving[x];
        }
    }
}

// The shadow fades as the light grows: its alpha of 70% is 35% at light 0.5, and at full light the
// painter is not called.
void paintLayerShadow (juce::Graphics& g, const LayerPainter& painter, float glow)
{
    const float a = layerLight (glow);
    if (a >= 1.0f)
        return;
    juce::Graphics::ScopedSaveState saved (g);
    g.addTransform (juce::AffineTransform::translation (0.8f, 0.9f));
    painter (g, juce::Colour (0xb3000000u).withMultipliedAlpha (1.0f - a), true);
}

// Returns a coverage mask without colour or light, or a null image when the area is empty or comes
// to 2 pixels or fewer on a side.
juce::Image layerHalo (const LayerPainter& painter, juce::Rectangle<float> area, float scale)
{
    const float s = std::max (0.25f, scale);
    const int mw = juce::roundToInt (area.getWidth() * s), mh = juce::roundToInt (area.getHeight() * s);
    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f || mw <= 2 || mh <= 2)
        return {};
    juce::Image mask (juce::Image::SingleChannel, mw, mh, true);
    {
        juce::Graphics mg (mask);
        // The area's corner is moved to the origin before scaling, so it lands on the mask's first
        // pixel.
        mg.addTransform (juce::AffineTransform::translation (-area.getX(), -area.getY()).scaled (s));
        painter (mg, juce::Colours::white, false);
    }
    // The radius follows the scale to keep the glow equally wide on the panel: 1 at scale 1, 3 at
    // scale 2. The second blur softens the flat edge a single box leaves.
    const int r = std::max (juce::roundToInt (1.35f * s), 1);
    boxBlur (mask, r);
    boxBlur (mask, r);
    return mask;
}

void drawLayerHalo (juce::Graphics& g, const juce::Image& halo, juce::Rectangle<float> area, float glow)
{
    const float a = layerLight (glow);
    if (a <= 0.0f || ! halo.isValid())
        return;
    g.setColour (juce::Colour (0xfff6f1e2u).withAlpha (a));
    drawMaskWithin (g, halo, area);
}

void paintLayerCrisp (juce::Graphics& g, const LayerPainter& painter, float glow)
{
    // Blends the same two colours as Cabin::inkColour, so a change to one belongs in the other.
    painter (g, juce::Colour (0xffd6dad2u).interpolatedWith (juce::Colour (0xfff6f1e2u), layerLight (glow)), false);
}

void paintLayer (juce::Graphics& g, const LayerPainter& painter, juce::Rectangle<float> area, float glow)
{
    paintLayerShadow (g, painter, glow);
    // The halo is rendered anew on each call, at the context's physical scale, and skipped when
    // there is no light to show it.
    if (layerLight (glow) > 0.0f)
        drawLayerHalo (g, layerHalo (painter, area, g.getInternalContext().getPhysicalPixelScaleFactor()), area, glow);
    paintLayerCrisp (g, painter, glow);
}

// The finite test comes before the clamp, so NaN and infinity both count as dark.
float layerLight (float glow) { return juce::jlimit (0.0f, 1.0f, std::isfinite (glow) ? glow : 0.0f); }

// The mask supplies only alpha; the caller must set the colour or gradient to fill it with
// beforehand.
void drawMaskWithin (juce::Graphics& g, const juce::Image& mask, juce::Rectangle<float> area)
{
    // The framework fills an image's alpha through the whole clip region, however small the image:
    // clipping first to the image's own box (with room for its resampled edge) keeps the work to
    // the pixels it covers.
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (area.getSmallestIntegerContainer().expanded (4));
    g.drawImage (mask, area, juce::RectanglePlacement::stretchToFit, true);
}

float fittedNameHeight (const juce::String& text, float maxWidth)
{
    constexpr float full = 21.2265625f;
    const auto width = [&text] (float h) { return face::textWidth (face::faceFont (h).withExtraKerningFactor (0.08f), text).x; };
    const float w = width (full);
    if (w <= maxWidth || w <= 0.0f)
        return full;
    // Text width is only roughly proportional to height, so this first guess is measured again and
    // shrunk by 0.5% at a time. A name 200 wide for a limit of 162 starts at 17.19. After 16
    // steps, about 8% smaller, the height is returned without another measurement.
    float h = full * maxWidth / w;
    for (int i = 0; i < 16; ++i)
    {
        if (width (h) <= maxWidth)
            return h;
        h *= 0.995f;
    }
    return h;
}
} // namespace veldra::quen
