#pragma once
// What a user types into a host's or the editor's value field, read as the number it means.
// Locale-free: the host's locale never changes what "0.5" reads as.
#include <juce_core/juce_core.h>

#include <optional>

namespace veldra
{
// The finite number `text` states, or nothing when it states none (empty text, junk, "nan",
// "inf", a number too large for a double). Spaces around it, a leading '+' or minus sign
// (also U+2212), a decimal comma ("2,5" when the text has no point; with a point, commas
// group thousands), an exponent and a unit after the number are taken: "1.2 kHz" and "1.2k"
// read as 1200, any other unit ("dB", "ms", "Hz", "%") is dropped, except that a percentage
// on a range ending at or below 1 reads as its fraction ("50 %" of a 0..1 knob is 0.5).
std::optional<double> readTypedNumber (const juce::String& text, bool fractionRange = false);
} // namespace veldra
