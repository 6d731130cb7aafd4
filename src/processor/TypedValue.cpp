/*
 * Turns text typed by a user into a number, or nothing when it does not begin with one. The sign
 * is taken off first, the digits are rewritten into the plain form std::from_chars reads, and the
 * unit then scales the result. An unknown unit is ignored, so "12 dB" gives 12.
 */
#include "processor/TypedValue.h"

#include <charconv>
#include <cmath>
#include <string>

namespace veldra
{
namespace
{
// Includes the no-break space and its narrow form.
bool isSpace (juce::juce_wchar c) { return c == ' ' || c == '\t' || c == 0xa0 || c == 0x202f; }
} // namespace

std::optional<double> readTypedNumber (const juce::String& text, bool fractionRange)
{
    auto t = text.getCharPointer();
    while (isSpace (*t))
        ++t;

    bool negative = false;
    // 0x2212 is the typographic minus sign.
    if (*t == '+' || *t == '-' || *t == 0x2212)
    {
        negative = *t != '+';
        ++t;
        while (isSpace (*t))
            ++t;
    }

    // The number's own characters, the decimal comma and grouping commas resolved.
    std::string digits;
    bool point = false, exponent = false;
    int commas = 0;
    for (auto c = t;; ++c)
    {
        const auto ch = *c;
        // An `e` counts as an exponent only when digits follow, so in "5 e" or "5e" the number is
        // just 5.
        if (ch >= '0' && ch <= '9')
            digits += static_cast<char> (ch);
        else if (ch == '.' && ! point && ! exponent)
            point = true, digits += '.';
        else if (ch == ',' && ! exponent)
            ++commas, digits += ',';
        else if ((ch == 'e' || ch == 'E') && ! exponent && ! digits.empty()
                 && (juce::CharacterFunctions::isDigit (c[1])
                     || ((c[1] == '-' || c[1] == '+') && juce::CharacterFunctions::isDigit (c[2]))))
        {
            exponent = true;
            digits += 'e';
            if (c[1] == '-' || c[1] == '+')
                digits += static_cast<char> (*++c);
        }
        else
        {
            t = c;
            break;
        }
    }
    if (commas > 0)
    {
        // A single comma without a point is the decimal sign; otherwise commas only group: "0,5"
        // gives 0.5 and "1,234.5" gives 1234.5.
        const bool decimalComma = commas == 1 && ! point;
        std::string resolved;
        for (char ch : digits)
            if (ch != ',')
                resolved += ch;
            else if (decimalComma)
                resolved += '.';
        digits = resolved;
    }
    if (digits.empty() || digits.find_first_of ("0123456789") == std::string::npos)
        return std::nullopt;

    double value = 0.0;
    const auto [end, error] = std::from_chars (digits.data(), digits.data() + digits.size(), value);
    // "1e999" is out of range and gives nothing.
    if (error != std::errc() || end != digits.data() + digits.size() || ! std::isfinite (value))
        return std::nullopt;

    // The unit after the number.
    while (isSpace (*t))
        ++t;
    const auto unit = juce::String (t).trim().toLowerCase();
    if (unit == "k" || unit == "khz")
        value *= 1000.0;
    else if (unit == "%" && fractionRange)
        value /= 100.0;
    // Scaling can overflow a finite number: "1e308k" ends here.
    if (! std::isfinite (value))
        return std::nullopt;
    return negative ? -value : value;
}
} // namespace veldra
