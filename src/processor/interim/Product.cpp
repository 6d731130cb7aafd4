/*
 * Supplies one product's table row and its definition, whose two function pointers build the
 * editor and the engine for a given processor.
 */
#include "processor/interim/Product.h"

#include "channels/Engine.h"
#include "processor/AmpProcessor.h"

namespace kestrune::appkit
{
namespace
{
constexpr ProductInfo quenmarRow { "Tamblewick", "Quenmar Bass", "quenmar-bass",
                                   "https://tamblewick.example/kestrune/bass-amps/quenmar-bass",
                                   "tamblewick-quenmar-bass", "quenmar-bass", "", 0xff9778ffu };
}

const ProductInfo* productInfo (std::string_view id)
{
    return id == "QuenmarBass" ? &quenmarRow : nullptr;
}
} // namespace kestrune::appkit

namespace quen
{
namespace
{
std::unique_ptr<veldra::ProductEngine> makeEngine (veldra::AmpProcessor& processor)
{
    // The lookup by name happens once; the callback then loads the atomic on each call, so it
    // follows channel changes without a string search. An unknown id gives null, which the
    // callback answers with 0. The pointer belongs to the processor's parameters, so the callback
    // must not outlive them.
    auto* channel = processor.parameters.getRawParameterValue ("quen_channel");
    return std::make_unique<veldra::channels::Engine> (
        2, true, [channel] { return channel != nullptr ? channel->load() : 0.0f; });
}

juce::AudioProcessorEditor* createEditor (veldra::AmpProcessor& processor)
{
    return veldra::AmpProcessor::makeFallbackEditor (processor);
}
} // namespace

const veldra::Product& product()
{
    static const veldra::Product definition { "QuenmarBass", &createEditor, &makeEngine, true,
                                              veldra::ProductKind::bass, true, false, "1.0.0" };
    return definition;
}
} // namespace quen
