/*
 * Reads the stored value once at construction and compares each later choice with that copy, so
 * repeating a choice writes nothing.
 */
#include "panel/editor/KeptSetting.h"

#include "processor/SettingsStore.h"

namespace veldra::face
{
KeptSetting::KeptSetting (const Product& p, const juce::Identifier& k)
    : product (p), key (k), known (kestrune::appkit::SettingsStore::forProduct (p).getValue (k, {}))
{
}

bool KeptSetting::changed (const juce::var& value)
{
    if (value == known)
        return false;
    known = value;
    kestrune::appkit::SettingsStore::forProduct (product).set (key, value);
    return true;
}
} // namespace veldra::face
