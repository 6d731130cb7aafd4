// Interface texts: the language from the locale environment, lookups, placeholders, and that every
// translation keeps its key's placeholders.
#include "appkit/Localisation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <regex>

using namespace kestrune::appkit;

namespace
{
// Sets the locale variables for one case and puts the old ones back afterwards.
struct LocaleEnvironment
{
    // Clearing and restoring both walk this list, so a variable a case sets must be in it to be
    // put back afterwards.
    static constexpr const char* names[] = { "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG" };
    std::map<std::string, std::optional<std::string>> saved;

    explicit LocaleEnvironment (std::initializer_list<std::pair<const char*, const char*>> values)
    {
        // All four are cleared first, so a case names just the variables it is about and the
        // machine's own locale cannot decide the result.
        for (const char* n : names)
        {
            const char* v = std::getenv (n);
            // Unset and empty are kept apart: nullopt makes the destructor unset the variable,
            // while an empty string is set again as empty.
            saved[n] = v != nullptr ? std::optional<std::string> (v) : std::nullopt;
            ::unsetenv (n);
        }
        for (const auto& [n, v] : values)
            ::setenv (n, v, 1);
        // The language is cached after its first reading, so without this reload a case would
        // still see the language of the one before.
        reloadLanguageForTests();
    }
    ~LocaleEnvironment()
    {
        for (const auto& [n, v] : saved)
            v ? (void) ::setenv (n.c_str(), v->c_str(), 1) : (void) ::unsetenv (n.c_str());
        reloadLanguageForTests();
    }
};

// A multiset compares counts but not order: a translation may move its placeholders within the
// sentence, but dropping or doubling one shows up.
std::multiset<std::string> placeholdersOf (const std::string& text)
{
    std::multiset<std::string> found;
    // A "v" directly before the brace is part of the match, so "v{version}" and "{version}" count
    // as different and a translation must keep the "v".
    static const std::regex braces (R"(v?\{[a-z]+\})");
    for (auto it = std::sregex_iterator (text.begin(), text.end(), braces); it != std::sregex_iterator(); ++it)
        found.insert (it->str());
    return found;
}
} // namespace

TEST (Localisation, LanguageComesFromTheLocaleEnvironment)
{
    struct Case
    {
        std::initializer_list<std::pair<const char*, const char*>> env;
        const char* language;
        const char* upToDate;
    };
    // An empty LANGUAGE is passed over for LC_ALL, but a filled one decides by its first entry:
    // "zh-Hans:de" gives "en", although both its second entry and LANG say German. In the same way
    // LC_ALL "C" means English whatever LANG holds.
    for (const auto& c : { Case { { { "LANG", "de_CH.UTF-8" } }, "de", "Aktuell" },
                           Case { { { "LANGUAGE", "de-CH" } }, "de", "Aktuell" },
                           Case { { { "LANGUAGE", "zh-Hans:de" }, { "LANG", "de_DE.UTF-8" } }, "en", "Up to date" },
                           Case { { { "LANGUAGE", "" }, { "LC_ALL", "uk_UA.UTF-8" }, { "LANG", "de_DE" } }, "uk", "Остання версія" },
                           Case { { { "LC_MESSAGES", "fr_FR@euro" }, { "LANG", "de_DE" } }, "fr", "À jour" },
                           Case { { { "LC_ALL", "C" }, { "LANG", "de_DE" } }, "en", "Up to date" },
                           Case { { { "LANG", "POSIX" } }, "en", "Up to date" },
                           Case { { { "LANG", "ja_JP.UTF-8" } }, "en", "Up to date" },
                           Case { {}, "en", "Up to date" } })
    {
        // Must stay a named local: its destructor restores the environment at the end of each
        // round, after the checks.
        LocaleEnvironment env (c.env);
        EXPECT_EQ (currentLanguage(), c.language) << environmentLocale();
        EXPECT_EQ (translate ("Up to date"), juce::String::fromUTF8 (c.upToDate)) << environmentLocale();
    }
}

TEST (Localisation, LanguageIsReadOncePerProcess)
{
    LocaleEnvironment env ({ { "LANG", "es_ES.UTF-8" } });
    EXPECT_EQ (translate ("Could not check (offline?)"), juce::String::fromUTF8 ("No se pudo comprobar (¿sin conexión?)"));
    ::setenv ("LANG", "de_DE.UTF-8", 1);
    // The setenv above came after the first reading and without a reload, so Spanish stays. LANG
    // is one of the saved variables, so env undoes that change too.
    EXPECT_EQ (currentLanguage(), "es");
}

TEST (Localisation, LocalesReduceToATwoLetterTable)
{
    struct Case { const char* locale; const char* code; };
    // Case, outer spaces and the region are ignored, but a longer code is not cut down: "deu"
    // gives "en", not "de".
    for (const auto& c : { Case { "pt_BR", "pt" }, Case { " PT-br ", "pt" }, Case { "de-CH", "de" }, Case { "TR", "tr" },
                           Case { "zh-Hans", "en" }, Case { "ja", "en" }, Case { "", "en" }, Case { "deu", "en" },
                           Case { "en_GB", "en" } })
        EXPECT_EQ (normaliseLocale (c.locale), c.code) << c.locale;
    // The length is part of the lookup: one letter of "de" matches no table. Unlike
    // normaliseLocale, an unknown code gives null here, not English.
    EXPECT_EQ (tableForLanguage ("d", 1), nullptr);
    EXPECT_EQ (tableForLanguage ("xx", 2), nullptr);
}

TEST (Localisation, TextsThatAreNotKeysComeBackUnchanged)
{
    for (const char* locale : { "de", "uk", "ru", "cs", "es", "fr", "it", "pl", "pt", "ro", "tr", "en" })
    {
        LocaleEnvironment env ({ { "LANG", locale } });
        EXPECT_EQ (currentLanguage(), locale);
        // One letter short of a real key: lookups match whole texts, never prefixes.
        EXPECT_EQ (translate ("Up to dat"), "Up to dat");
        EXPECT_EQ (translate (nullptr), "");
        EXPECT_EQ (translate ("Close").isNotEmpty(), true);
    }
}

TEST (Localisation, PlaceholdersAreFilledAfterTranslation)
{
    // The number is the length of the name without braces: 7 for "version", 4 for "site".
    const Placeholder version[] = { { "version", 7, "1.4.2" } };
    const Placeholder twice[] = { { "site", 4, "a.example" }, { "site", 4, "b.example" } };
    struct Case
    {
        const char* text;
        const Placeholder* pairs;
        std::size_t count;
        const char* want;
    };
    // With two pairs of the same name the later one wins. In "{{version}}" the outer braces are
    // plain text around a filled placeholder, hence "{1.4.2}".
    for (const auto& c : { Case { "Update available: v{version}, download", version, 1, "Update available: v1.4.2, download" },
                           Case { "Update available: v{version}, download", nullptr, 0, "Update available: v{version}, download" },
                           Case { "{version} and {version}", version, 1, "1.4.2 and 1.4.2" },
                           Case { "{unknown} {version}", version, 1, "{unknown} 1.4.2" },
                           Case { "lone { then {version}", version, 1, "lone { then 1.4.2" },
                           Case { "end {", version, 1, "end {" },
                           Case { "{site}", twice, 2, "b.example" },
                           Case { "{{version}}", version, 1, "{1.4.2}" } })
        EXPECT_EQ (formatPlaceholders (c.text, c.pairs, c.count), c.want) << c.text;
    const Placeholder accented[] = { { "version", 7, juce::String::fromUTF8 ("1.0 é") } };
    EXPECT_EQ (formatPlaceholders (juce::String::fromUTF8 ("Versión {version}"), accented, 1),
               juce::String::fromUTF8 ("Versión 1.0 é"));
}

TEST (Localisation, EveryTableHasEveryKeyAndKeepsItsPlaceholders)
{
    std::size_t keyCount = 0;
    const auto* keys = translationKeys (keyCount);
    // Adding or removing a key means changing this number as well as every table.
    ASSERT_EQ (keyCount, 17u);
    for (const char* code : { "de", "uk", "ru", "cs", "es", "fr", "it", "pl", "pt", "ro", "tr" })
    {
        const auto* table = tableForLanguage (code, 2);
        ASSERT_NE (table, nullptr) << code;
        // Stops the test before the loop below could index past the end of a shorter table.
        ASSERT_EQ (table->rowCount, keyCount) << code;
        for (std::size_t i = 0; i < keyCount; ++i)
        {
            // Row i of every table must belong to key i, so the tables share one order.
            EXPECT_STREQ (table->rows[i].english, keys[i]) << code << " row " << i;
            EXPECT_EQ (placeholdersOf (table->rows[i].translation), placeholdersOf (keys[i])) << code << ": " << table->rows[i].translation;
            EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (table->rows[i].translation, 1 << 12)) << code << " row " << i;
        }
    }
    // English has a table, but an empty one: its texts are the keys themselves.
    EXPECT_EQ (tableForLanguage ("en", 2)->rowCount, 0u);
}
