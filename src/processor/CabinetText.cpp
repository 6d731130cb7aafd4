/*
 * Bridges juce::String and the UTF-8 text that the cabinet reader and label use.
 */
#include "processor/CabinetText.h"

#include "synth/CabinetLabel.h"
#include "synth/Catalog.h"

namespace cabir
{
ReadResult stateFromString (const juce::String& text)
{
    const auto utf8 = text.toUTF8();
    // sizeInBytes() counts the terminating null, so the view leaves it out.
    return readState (std::string_view (utf8.getAddress(), utf8.sizeInBytes() - 1));
}

juce::String cabinetLabel (const ReadResult& read)
{
    const auto label = cabinetLabelUtf8 (read);
    return juce::String::fromUTF8 (label.data(), static_cast<int> (label.size()));
}
} // namespace cabir
