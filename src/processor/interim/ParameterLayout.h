#pragma once
// Interim parameter layout, until the full layout lands: the ids the processor, its timer and
// the offline host read, with the lineup defaults applied. Message thread, construction only.
#include "processor/LayoutOptions.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace veldra::interim
{
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout (const char* productId,
                                                                           const LayoutOptions& options);
}
