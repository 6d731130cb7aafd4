#pragma once
// The about and update texts: written in English, which is also the key, and translated at the
// point of use from a constant table of the user's language (twelve languages). Placeholders in
// braces ("{version}") are filled after translation. The language is read once per process from
// the locale environment (LANGUAGE, LC_ALL, LC_MESSAGES, LANG). Any thread.
#include <juce_core/juce_core.h>

#include <cstddef>

namespace kestrune::appkit
{
struct LanguageRow
{
    const char* english;
    const char* translation;
};

struct LanguageTable
{
    const char* code;   // two lower-case letters
    const LanguageRow* rows;
    std::size_t rowCount;
};

struct Placeholder
{
    const char* name;
    std::size_t length;
    juce::String value;
};

// Every key in table order (the English table has no rows of its own).
const char* const* translationKeys (std::size_t& count);

// The translation of `english` (null counts as empty) in the current language, or the text itself.
juce::String translate (const char* english);

// Fills "{name}" with the value of the last pair of that name; a placeholder without a pair and a
// lone "{" stay as written.
juce::String formatPlaceholders (const juce::String& text, const Placeholder* pairs, std::size_t count);

// The two-letter code in force, read once.
juce::String currentLanguage();

// The table of a two-letter code, or null.
const LanguageTable* tableForLanguage (const char* code, std::size_t length);

// "pt_BR", " PT-br " -> "pt"; a language without a table -> "en".
juce::String normaliseLocale (const juce::String& locale);

// The locale the environment names: the first entry of LANGUAGE, else LC_ALL, LC_MESSAGES, LANG,
// without codeset and modifier; "C" and "POSIX" read as "en".
juce::String environmentLocale();

// Reads the environment again, for tests that change it.
void reloadLanguageForTests();
} // namespace kestrune::appkit
