#pragma once
// The plain page shown instead of the product's face when its data folder is missing: names the
// product, lists where the folder belongs and how to restore it.
#include "processor/Product.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace veldra::ui
{
juce::String factoryMissingText (const Product& product);

class FactoryMissingEditor : public juce::AudioProcessorEditor
{
public:
    FactoryMissingEditor (juce::AudioProcessor& processor, const Product& product);
    ~FactoryMissingEditor() override;
    void paint (juce::Graphics&) override;

    const Product& product;
};
} // namespace veldra::ui
