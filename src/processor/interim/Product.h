#pragma once
// Interim product definition and product-table row, until the product core lands on main.
// Holds only the fields the processor reads. Constant data, read from any thread.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace juce { class AudioProcessorEditor; }

namespace veldra
{
class AmpProcessor;
class ProductEngine;

enum class ProductKind : std::int32_t { guitar = 0, bass = 1 };

struct Product
{
    const char* id;
    juce::AudioProcessorEditor* (*createEditor) (AmpProcessor&);
    std::unique_ptr<ProductEngine> (*makeEngine) (AmpProcessor&);
    bool hasTuner;
    ProductKind kind;
    bool blendFullBand;
    bool litByInstrumentDefault;
    const char* version;
};
} // namespace veldra

namespace kestrune::appkit
{
struct ProductInfo
{
    std::string_view makerName, productName, slug, pageUrl, feedRepository, key, note;
    std::uint32_t accent;
};

// The row of `id` (exact, case-sensitive), or null.
const ProductInfo* productInfo (std::string_view id);
} // namespace kestrune::appkit

namespace quen
{
const veldra::Product& product();
}
