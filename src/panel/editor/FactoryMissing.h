#pragma once
// The plain editor shown when the product's factory data folder is missing: names the product,
// lists where the folder belongs and says how to restore it. It holds no controls.
#include <juce_audio_processors/juce_audio_processors.h>

namespace veldra
{
struct Product;
}

namespace veldra::ui
{
// The message: a title line, then the explanation with the searched folders one per line.
juce::String factoryMissingText (const Product& product);

class FactoryMissingEditor final : public juce::AudioProcessorEditor
{
public:
    FactoryMissingEditor (juce::AudioProcessor& processor, const Product& product);
    ~FactoryMissingEditor() override;
    void paint (juce::Graphics&) override;

    // The boxes paint uses, for a given size: title strip, body.
    struct Boxes
    {
        juce::Rectangle<int> area, title, body;
    };
    static Boxes boxesFor (int width, int height);

private:
    const Product& product;
};
} // namespace veldra::ui
