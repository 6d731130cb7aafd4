#pragma once
// The maker's mark of the about panel: the maker logo, an emblem and two lines of text in the face
// typeface, laid out for the component's height; a click opens the maker's page. Also the logo
// drawable (recoloured per tint, cached for the process) and the default emblem. Message thread.
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <optional>

namespace kestrune::appkit::chrome
{
// The mark's geometry for one height; present only when everything fits.
struct BrandLayout
{
    juce::Rectangle<float> logoArea, emblemArea;
    float textLeft = 0, textTop = 0, line1Height = 0, line2Height = 0, widthRatio = 0, line2Scale = 0;
    int scaleLimit = 0;   // 0 none, 1 raised to the lower limit, 2 cut to the upper limit
    float line1Width = 0, line2Width = 0, baseline1 = 0, baseline2 = 0;   // baselines from textTop
};

class BlisterMark : public juce::Component
{
public:
    virtual int preferredWidth (int height) const = 0;
};

class BrandMark : public BlisterMark
{
public:
    std::optional<float> markSize;
    juce::Colour lineColour1 { juce::Colours::white }, lineColour2 { juce::Colours::white };
    std::function<void (const juce::URL&)> openPage = [] (const juce::URL& url) { url.launchInDefaultBrowser(); };
    juce::String line1, line2, pageAddress;
    std::function<void (juce::Graphics&, juce::Rectangle<float>, bool)> markPainter;
    std::array<float, 3> line1Ink {}, line2Ink {};   // width, above, below, at font height 100
    juce::Colour logoTint { juce::Colours::white };
    int compact = 0;
    std::optional<juce::Colour> hoverColour1, hoverColour2;
    float ascent = 0, descent = 0;
    float lineSpacing = 1.6f;
    bool mouseOver = false;

    // Replaces the apostrophes of both lines and measures their inks, ascent and descent.
    void measure();

    int preferredWidth (int height) const override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
};

std::optional<BrandLayout> brandLayout (const BrandMark& mark, int height);

// The face typeface at this height, or the face font without it.
juce::Font brandFont (float height);
// Bounding box of the text's glyph outlines laid out from the origin.
juce::Rectangle<float> inkBounds (const juce::Font& font, const juce::String& text);
// The text with the left edge of its ink on x and its baseline on `baseline`.
void drawBrandLine (juce::Graphics& g, const juce::String& text, juce::Colour colour, float height, float x,
                    float baseline);
// The maker logo in this tint (white: the artwork's own colours), or null when it cannot be read.
// Drawables are kept for the process.
const juce::Drawable* logoDrawable (juce::Colour tint);
// The default emblem centred on (x, y) at this size.
void drawEmblem (juce::Graphics& g, float x, float y, float size);
} // namespace kestrune::appkit::chrome
