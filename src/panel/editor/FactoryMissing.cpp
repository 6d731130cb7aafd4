/*
 * Builds one message for a product whose data folder is absent and paints it as two text blocks.
 * The editor holds the product by reference, so the product must outlive it. Each paint fetches
 * the text afresh, takes its rectangles from boxesFor and splits the text at the first line break
 * into title and body.
 */
#include "panel/editor/FactoryMissing.h"

#include "appkit/Paths.h"
#include "processor/Product.h"
#include "appkit/ProductInfo.h"

namespace veldra::ui
{
juce::String factoryMissingText (const Product& product)
{
    const auto* row = kestrune::appkit::productInfo (product.id);
    const juce::String name = row != nullptr ? juce::String (std::string (row->productName)) : juce::String (product.id);
    juce::StringArray folders;
    for (const auto& folder : paths::factoryFolders (product.id))
        folders.add (folder.getFullPathName());
    // The title sentence must stay free of line breaks, because paint cuts at the first one.
    return name + " cannot find its data folder.\n\n" + "The packs, the cabinets and the pictures " + name
           + " plays are installed with it, in a folder of its own, and it is not there. It belongs here:\n\n"
           + folders.joinIntoString ("\n") + "\n\n" + "Run the Tamblewick " + name
           + " installer again. From a zip, copy its Factory folder to that place.";
}

FactoryMissingEditor::FactoryMissingEditor (juce::AudioProcessor& processor, const Product& p)
    : juce::AudioProcessorEditor (processor), product (p)
{
}

FactoryMissingEditor::~FactoryMissingEditor() = default;

FactoryMissingEditor::Boxes FactoryMissingEditor::boxesFor (int width, int height)
{
    Boxes b;
    // At 600 x 300 the area is 504 x 220, the title 34 high, and the body starts at y 88 with 172
    // left. At height 100 the title takes all 20 and gap and body become 0, never negative.
    b.area = { 48, 40, std::max (0, width - 96), std::max (0, height - 80) };
    const int strip = std::min (34, b.area.getHeight());
    b.title = b.area.withHeight (strip);
    const int gap = std::min (14, b.area.getHeight() - strip);
    b.body = { b.area.getX(), b.area.getY() + strip + gap, b.area.getWidth(), b.area.getHeight() - strip - gap };
    return b;
}

void FactoryMissingEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff08080du));
    const auto text = factoryMissingText (product);
    const auto boxes = boxesFor (getWidth(), getHeight());
    g.setColour (juce::Colour (0xffece9f6u));
    g.setFont (juce::Font (22.0f, juce::Font::bold));
    g.drawText (text.upToFirstOccurrenceOf ("\n", false, false), boxes.title, juce::Justification::centredLeft, true);
    g.setColour (juce::Colour (0xffa6a2bdu));
    g.setFont (juce::Font (16.0f));
    g.drawFittedText (text.fromFirstOccurrenceOf ("\n", false, false).trim(), boxes.body, juce::Justification::topLeft,
                      20, 1.0f);
}
} // namespace veldra::ui
