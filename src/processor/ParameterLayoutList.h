#pragma once
// Holds a finished layout's parameters in a bare processor so that tools and tests can list
// them in layout order exactly as a host would see them. Message thread.
#include "processor/ParameterLayout.h"

#include <memory>

namespace veldra
{
class ParameterLayoutList
{
public:
    explicit ParameterLayoutList (ParameterLayout layout);
    ~ParameterLayoutList();

    const juce::Array<juce::AudioProcessorParameter*>& parameters() const;
    juce::RangedAudioParameter* find (const juce::String& id) const;

private:
    struct Holder;
    std::unique_ptr<Holder> holder;
};

// The layout of this product as a fresh instance publishes it (the lineup's defaults, knob
// defaults from the library's default device), without the processor's bypass switch.
ParameterLayout productParameterLayout (const device::DeviceLibrary& library);
} // namespace veldra
