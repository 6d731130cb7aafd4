#pragma once
// Cabinet texts in the framework's text type: the validating reader over a juce::String (its
// UTF-8 bytes) and the cabinet label as a juce::String. Callers: the processor's construction
// and state restore, the channels' cabinet slots and the editor. Message thread.
#include <juce_core/juce_core.h>

#include "synth/CabinetState.h"

namespace cabir
{
// Accepted: the read choice and ok; refused for any reason: the default choice and not ok.
ReadResult stateFromString (const juce::String& text);
// The label of a read choice, empty when it is not ok.
juce::String cabinetLabel (const ReadResult& read);
} // namespace cabir
