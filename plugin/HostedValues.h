#pragma once
// What the plug-in's LV2 entry (Lv2Entry.cpp) needs of the processor the framework makes: the
// processor itself, and a way to have the framework's LV2 wrapper tell the host a parameter's
// value.
#include <juce_audio_processors/juce_audio_processors.h>

#include <utility>

namespace veldra::hosted
{
// The processor the plug-in's creation function last made on this thread, handed over once:
// the LV2 entry takes it right after the framework's instantiate, which makes its processor on
// the calling thread.
juce::AudioProcessor* takeProcessorMadeOnThisThread() noexcept;

// Reports `parameter`'s current value to the processor's listeners as a change. The framework's
// LV2 wrapper is one of them: it sends the host a patch:Set of that parameter at the end of its
// next run, with the value the parameter holds then.
inline void reportValue (juce::AudioProcessorParameter& parameter)
{
    parameter.sendValueChangedMessageToListeners (parameter.getValue());
}
} // namespace veldra::hosted
