#include "quen/face/Cabin.h"

#include "panel/Art.h"
#include "panel/Emblem.h"
#include "panel/FaceDrawing.h"
#include "quen/face/Glyphs.h"

#include <cmath>

namespace veldra::quen
{
namespace
{
float clampedGlow (float glow) { return std::isfinite (glow) ? juce::jlimit (0.0f, 1.0f, glow) : 0.0f; }
} // namespace

const std::array<juce::Image, 4>& requiredArt()
{
    static const std::array<juce::Image, 4> art {
        face::loadArt ("QuenmarBass", "dashboard.webp"), face::loadArt ("QuenmarBass", "knob-drive.webp"),
        face::loadArt ("QuenmarBass", "knob-tone.webp"), face::loadArt ("QuenmarBass", "fader-cap.webp") };
    return art;
}

juce::Colour Cabin::inkColour() const
{
    return juce::Colour (0xffd6dad2u).interpolatedWith (juce::Colour (0xfff6f1e2u), clampedGlow (glow));
}

int Cabin::cacheKey() const
{
    const int step = (int) std::nearbyint (64.0f * clampedGlow (glow));   // halves to even
    return 2 * step + (liveCheck && liveCheck() ? 1 : 0);
}

void Cabin::paintStatic (juce::Graphics& g, float scale) const
{
    const bool live = renderingStatic && liveCheck && liveCheck();
    const auto& dashboard = requiredArt()[0];
    if (dashboard.isValid() && ! live)
        g.drawImage (dashboard, juce::Rectangle<float> (0, 0, (float) canvasWidth, (float) canvasHeight));

    face::Emblem::drawLogo (scale, { 799, 662 }, { 74, 74 });
    const auto& mask = face::Emblem::logoMask();
    if (mask.isValid())
    {
        const float o = 1.6f / std::max (scale, 1.0f);
        const auto put = [&] (juce::Rectangle<float> area) {
            g.drawImage (mask, area, juce::RectanglePlacement::stretchToFit, true);
        };
        g.setColour (juce::Colours::black.withAlpha (0.8f));
        put ({ 799 - 0.5f * o, 662 - o, 74, 74 });
        g.setColour (juce::Colour (0xffd8d2eeu).withAlpha (0.28f));
        put ({ 799 + 0.4f * o, 662 + o, 74, 74 });
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff8a8698u), 836, 662, juce::Colour (0xff4b4858u), 836, 736, false));
        put ({ 799, 662, 74, 74 });
    }
    drawPlate (g, false, juce::Colours::transparentBlack, { 46, 894, 92, 26 });
    drawPlate (g, false, juce::Colours::transparentBlack, { 1534, 894, 92, 26 });
    paintLayer (g, [this] (juce::Graphics& lg, juce::Colour c, bool shadow) { paintLegend (lg, c, shadow); },
                { 40, 690, 1592, 240 }, glow);
}

void Cabin::paintLegend (juce::Graphics& g, juce::Colour c, bool shadow) const
{
    if (! shadow)
        for (const auto& s : signTable())
            glyphs::draw (g, s.kind, c, { s.x, s.y }, s.scale);
    drawLabel (g, "P", c, Align::centre, true, 268, 826.5f, 22);
    drawLabel (g, "GATE", c, Align::centre, false, 92, 912, 15);
    drawLabel (g, "LIMITER", c, Align::centre, false, 1580, 912, 15);
    drawLabel (g, "5STR", c, Align::right, false, 1320, 862.5f, 15);
    drawLabel (g, "4STR", c, Align::left, false, 1388, 862.5f, 15);
    drawLabel (g, "FING", c, Align::right, false, 1320, 904, 15);
    drawLabel (g, "SLAP", c, Align::left, false, 1388, 904, 15);

    const juce::Rectangle<float> makerBox { 550, 701, 196, 30 }, productBox { 926, 701, 196, 30 };
    const float h = std::min (fittedNameHeight (makerName, makerBox.getWidth() - 34),
                              fittedNameHeight (productName, productBox.getWidth() - 34));
    face::Ink ink { juce::Colour (0xffc9b8f5u), juce::Colour (0xffece9f6u), {}, juce::Colours::transparentBlack, 0.0f,
                    juce::Colours::transparentBlack, 0.0f };
    const auto ic = c.withMultipliedAlpha (0.85f);
    face::drawEngraved (g, ink, makerName, ic, makerBox.withX (makerBox.getX() - 60).withWidth (makerBox.getWidth() + 120), h);
    face::drawEngraved (g, ink, productName, ic, productBox.withX (productBox.getX() - 60).withWidth (productBox.getWidth() + 120), h);
}
} // namespace veldra::quen
