/*
 * Hands a finished parameter layout to a bare processor so its parameters can be listed or found
 * by id, and assembles this product's own layout.
 */
#include "processor/ParameterLayoutList.h"
#include "processor/BareProcessor.h"

#include "processor/Product.h"
#include "processor/QuenLineup.h"

namespace veldra
{
struct ParameterLayoutList::Holder : BareProcessor
{
    explicit Holder (ParameterLayout layout) : state (*this, nullptr, "state", std::move (layout)) {}

    const juce::String getName() const override { return "layout"; }

    // Constructed on *this, so the parameters belong to the Holder; pointers handed out by
    // parameters() and find() die with the list.
    juce::AudioProcessorValueTreeState state;
};

ParameterLayoutList::ParameterLayoutList (ParameterLayout layout) : holder (std::make_unique<Holder> (std::move (layout))) {}
ParameterLayoutList::~ParameterLayoutList() = default;

const juce::Array<juce::AudioProcessorParameter*>& ParameterLayoutList::parameters() const { return holder->getParameters(); }

juce::RangedAudioParameter* ParameterLayoutList::find (const juce::String& id) const { return holder->state.getParameter (id); }

ParameterLayout productParameterLayout (const device::DeviceLibrary& library)
{
    const auto& product = quen::product();
    LayoutOptions options;
    if (product.applyLineupDefaults != nullptr)
        product.applyLineupDefaults (options);
    // Set after the lineup's defaults, so a lineup cannot turn it off.
    options.knobsFromDevice = true;
    auto layout = createParameterLayout (product.id, options, library);
    ::quen::addParameters (layout);
    return layout;
}
} // namespace veldra
