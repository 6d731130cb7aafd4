/*
 * Builds the notice for a missing data folder and paints it as a page of plain text. The notice is
 * one string whose first line doubles as the heading: paint composes it anew on each call and
 * splits it at the first newline, so a change of wording must keep that break.
 */
#include "quen/face/FactoryMissingEditor.h"

#include "processor/Paths.h"
#include "processor/ProductInfo.h"

namespace veldra::ui
{
juce::String factoryMissingText (const Product& product)
{
    // Without a product info row the id stands in for the name.
    const auto* row = kestrune::appkit::productInfo (product.id);
    const juce::String name = row != nullptr ? juce::String (std::string (row->productName)) : juce::String (product.id);
    juce::StringArray folders;
    for (const auto& f : paths::factoryFolders (product.id))
        folders.add (f.getFullPathName());
    return name + " cannot find its data folder.\n\n" + "The packs, the cabinets and the pictures " + name
           + " plays are installed with it, in a folder of its own, and it is not there. It belongs here:\n\n"
           + folders.joinIntoString ("\n") + "\n\n" + "Run the Tamblewick " + name
           + " installer again. From a zip, copy its Factory folder to that place.";
}

// Only a reference to the product is kept, so it must outlive the editor.
FactoryMissingEditor::FactoryMissingEditor (juce::AudioProcessor& processor, const Product& p)
    : juce::AudioProcessorEditor (processor), product (p)
{
}

FactoryMissingEditor::~FactoryMissingEditor() = default;

void FactoryMissingEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff08080du));
    auto b = getLocalBounds();
    const juce::Rectangle<int> area (b.getX() + 48, b.getY() + 40, std::max (0, b.getWidth() - 96), std::max (0, b.getHeight() - 80));
    const auto text = factoryMissingText (product);
    // The heading takes its height first, then the gap, then the body, so none goes negative: an
    // editor 100 high leaves 20, all for the heading.
    const int strip = std::min (34, area.getHeight());
    g.setColour (juce::Colour (0xffece9f6u));
    g.setFont (juce::Font (22.0f, juce::Font::bold));
    g.drawText (text.upToFirstOccurrenceOf ("\n", false, false), area.withHeight (strip), juce::Justification::centredLeft, true);
    const int gap = std::min (14, area.getHeight() - strip);
    g.setColour (juce::Colour (0xffa6a2bdu));
    g.setFont (juce::Font (16.0f));
    g.drawFittedText (text.fromFirstOccurrenceOf ("\n", false, false).trim(),
                      { area.getX(), area.getY() + strip + gap, area.getWidth(), area.getHeight() - strip - gap },
                      juce::Justification::topLeft, 20, 1.0f);
}
} // namespace veldra::ui
