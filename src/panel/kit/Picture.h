#pragma once
// The product's backdrop on the 1672 × 941 design canvas. Its still part is painted once into a
// cached image at the display's pixel scale, and again only when the scale or the cache key
// changes; `hookB` draws over the cache on every paint. Message thread.
#include <juce_gui_basics/juce_gui_basics.h>

namespace veldra::face
{
class Picture : public juce::Component
{
public:
    static constexpr int canvasWidth = 1672, canvasHeight = 941;

    juce::String makerName, productName;
    bool undoAvailable = false, redoAvailable = false;
    int activeRegister = 0;
    bool renderingStatic = false;
    juce::Image cache;
    float cacheScale = 0.0f;
    int cachedKey = 0;
    int cacheRenders = 0;

    virtual juce::Colour inkColour() const { return juce::Colour (0xffc9b8f5u); }
    virtual void paintStatic (juce::Graphics&, float scale) const = 0;
    virtual void hookA (juce::Graphics&, float) {}
    virtual void hookB (juce::Graphics&) {}
    virtual juce::Rectangle<int> contentBounds() const { return getLocalBounds(); }
    virtual int cacheKey() const { return 0; }
    // Fills `cache` for the display's pixel scale: by default a fresh transparent image holding
    // paintStatic then hookA. A picture that keeps parts of its still art between renders may
    // render it another way, to the same pixels.
    virtual void renderCache (float scale);
    // A transparent image of the canvas at `scale`, and its bounds.
    static juce::Image blankCache (float scale);
    static juce::Rectangle<int> cacheBounds (float scale);

    void paint (juce::Graphics&) override;
};

// The floating name label: hidden while its text is empty, kept inside its parent.
class NameTag : public juce::Component
{
public:
    juce::String text;
    void showAt (const juce::String& text, juce::Point<float> at);
    void paint (juce::Graphics&) override;
};

// A modal card over the face holding one content component; a click outside the card or Escape
// calls the dismiss callback.
class Sheet : public juce::Component
{
public:
    explicit Sheet (std::unique_ptr<juce::Component> content);
    ~Sheet() override;

    std::unique_ptr<juce::Component> content;
    std::function<void()> onDismiss;

    juce::Rectangle<int> card() const;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void childBoundsChanged (juce::Component*) override;
};
} // namespace veldra::face
