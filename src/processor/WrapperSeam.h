#pragma once
// Whether the processor runs inside the standalone application. The framework fixes the
// wrapper type at construction; tests and the offline host may pin it with forceWrapperType.
#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace veldra
{
bool isStandalone (const juce::AudioProcessor& processor);
void forceWrapperType (std::optional<juce::AudioProcessor::WrapperType> type);
} // namespace veldra
