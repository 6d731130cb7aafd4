#pragma once
// This product's backdrop: the dashboard art, the maker's logo pressed into the dash, the GATE and
// LIMITER plates and the printed legend, cached by the Picture; the legend warms and gains a halo
// with the windscreen's light. While the GL world is live the art is left out of the cache so the
// scene shows through the glass.
#include "panel/kit/Picture.h"
#include "quen/face/Glyphs.h"

#include <array>
#include <functional>

namespace veldra::quen
{
class Cabin final : public face::Picture
{
public:
    std::function<bool()> liveCheck;
    float glow = 0.0f;

    juce::Colour inkColour() const override;
    // The whole backdrop in one go.
    void paintStatic (juce::Graphics& g, float scale) const override;
    // The same pixels as paintStatic, from the backdrop and the legend's halo kept for this scale:
    // a change of light puts the legend's rows of the backdrop back and repaints the legend's three
    // passes over them. A new scale, live switch or names paint the whole backdrop straight into a
    // new cache. (The Cabin draws nothing in hookA.)
    void renderCache (float scale) override;
    juce::Rectangle<int> contentBounds() const override { return { 1182, 693, 459, 52 }; }
    int cacheKey() const override;

    // The legend's painter: signs (not on the shadow pass), labels and the picture's two names.
    void paintLegend (juce::Graphics& g, juce::Colour colour, bool shadow) const;

private:
    // A glow-free part of the cache and what it was rendered for (message thread).
    struct Kept
    {
        juce::Image image;
        float scale = 0.0f;
        bool live = false;
        juce::String names;
    };
    Kept backdrop;   // the backdrop's legend rows: what a change of light puts back into the cache
    Kept halo;
    int backdropRenders = 0, cacheBackdrop = -1;   // which backdrop render the cache was made from

    // Dashboard (left out while the world is live, or when it is already in the image), logo and plates.
    void paintBackdrop (juce::Graphics& g, float scale, bool withoutDashboard) const;
    LayerPainter legend() const;
    bool stale (const Kept& kept, float scale, bool live) const;
};

// The product's art, loaded once per process: dashboard, drive knob, tone knob, fader cap (null
// images for missing or undecodable files).
const std::array<juce::Image, 4>& requiredArt();
// The same array while the dashboard may still be decoding on another thread: only the three
// small pictures may be read through it (or held by address) until requiredArt() has returned.
const std::array<juce::Image, 4>& artWhileTheDashboardDecodes();
} // namespace veldra::quen
