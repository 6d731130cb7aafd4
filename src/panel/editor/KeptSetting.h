#pragma once
// A choice the player makes on the face and finds again in the next editor (the window's size,
// and the product's own: its lever and switches in the Standalone). Kept in the product's
// settings store as one key, read when the editor is built and written only when the choice
// changes in this editor: one key under the store's process-wide and cross-process lock (a read
// of the file, that key set, the file written), so another instance's choice of another setting,
// or of this one later, is never written over with a value nobody chose. Message thread.
#include "processor/Product.h"

#include <juce_core/juce_core.h>

namespace veldra::face
{
class KeptSetting
{
public:
    KeptSetting (const Product& product, const juce::Identifier& key);

    // The value the store held when this was made; void when none.
    const juce::var& stored() const noexcept { return known; }
    // The player's choice now: written when it differs from the value read or last written.
    // True when it was written.
    bool changed (const juce::var& value);

private:
    const Product& product;
    juce::Identifier key;
    juce::var known;
};
} // namespace veldra::face
