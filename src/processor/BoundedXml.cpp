// The checks run before the framework's recursive XML parser and ValueTree::fromXml see outside
// text. The text check accepts the plain XML this system writes (a declaration, comments, elements
// with quoted attributes, text with the five named entities and numeric ones, CDATA) and refuses
// everything else, so that for every text it accepts the parser's nesting equals the depth counted
// here, and its elements, attributes and names are the ones counted here. It runs once over the
// bytes, without recursion; each name is looked up once in a hash table.
#include "processor/BoundedXml.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace veldra::state
{
namespace
{
bool isSpace (unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }

// The parser's name characters (letters, digits, "_-:.") and every byte of a multi-byte character.
bool isNameChar (unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == ':'
           || c == '.' || c >= 0x80;
}

bool startsWith (const char* p, const char* prefix) { return std::strncmp (p, prefix, std::strlen (prefix)) == 0; }

bool startsWithIgnoringCase (const char* p, const char* prefix)
{
    for (; *prefix != 0; ++p, ++prefix)
        if (juce::CharacterFunctions::toLowerCase (static_cast<juce::juce_wchar> (static_cast<unsigned char> (*p))) != *prefix)
            return false;
    return true;
}

juce::String number (std::uint64_t n) { return juce::String (static_cast<juce::int64> (n)); }

// The byte count a "base64:" value states before its dot, read as the framework reads it
// (white space, an optional minus, digits), saturating instead of wrapping; `oversized` is set
// for a value that is consistent but larger than any binary value a state holds.
juce::String binaryValueRefusal (std::string_view name, std::string_view value, bool& oversized)
{
    oversized = false;
    const auto dot = value.find ('.');
    if (dot == std::string_view::npos)
        return {};   // the framework keeps such a value as text
    size_t at = 0;
    while (at < dot && isSpace (static_cast<unsigned char> (value[at])))
        ++at;
    const bool negative = at < dot && value[at] == '-';
    if (negative)
        ++at;
    std::uint64_t stated = 0;
    for (; at < dot && value[at] >= '0' && value[at] <= '9'; ++at)
        stated = std::min<std::uint64_t> (stated * 10 + static_cast<std::uint64_t> (value[at] - '0'), std::uint64_t (1) << 40);
    const auto what = "binary value '" + juce::String::fromUTF8 (name.data() + 7, static_cast<int> (name.size() - 7)) + "' ";
    if (negative && stated > 0)
        return what + "states a negative size";
    // Six bits a character; a character is a code point, whatever its bytes.
    std::uint64_t characters = 0;
    for (size_t i = dot + 1; i < value.size(); ++i)
        characters += (static_cast<unsigned char> (value[i]) & 0xc0) != 0x80;
    const auto carried = characters * 6 / 8;
    if (stated > carried)
        return what + "states " + number (stated) + " bytes, more than its text carries (" + number (carried) + ")";
    oversized = stated > maxBinaryValueBytes;
    return {};
}

class TextScan
{
public:
    explicit TextScan (const char* text) : start (text), p (text) {}

    juce::String refusal()
    {
        while (*p != 0)
        {
            if (*p == '<')
            {
                if (! markup())
                    return why;
            }
            else if (*p == '&')
            {
                if (depth == 0 || ! entity())
                    return malformed();
            }
            else
            {
                if (depth == 0 && ! isSpace (static_cast<unsigned char> (*p)))
                    return malformed();
                ++p;
            }
        }
        if (depth != 0 || ! sawRoot)
            return "not well-formed XML (" + juce::String (sawRoot ? "unclosed elements" : "no element") + ")";
        return {};
    }

    // Byte ranges [from, to) of the oversized binary values, in text order.
    const std::vector<std::pair<size_t, size_t>>& cuts() const { return oversized; }

private:
    const char* const start;
    const char* p;
    int depth = 0;
    bool sawRoot = false;
    juce::String why;

    int elements = 0, attributes = 0;
    // Every distinct element and attribute name, with the element that last carried it as an
    // attribute (0: only ever a tag). An attribute is keyed without its "base64:" prefix: the
    // framework files it under the rest.
    std::unordered_map<std::string_view, int> names;
    double escapeWork = 0.0;
    size_t worstEscapes = 0, worstLength = 0;
    std::vector<std::pair<size_t, size_t>> oversized;

    bool fail (const juce::String& text)
    {
        why = text;
        return false;
    }
    juce::String malformed() { return "not well-formed XML (byte " + juce::String (static_cast<juce::int64> (p - start)) + ")"; }
    bool failMalformed() { return fail (malformed()); }

    bool skipPast (const char* end)
    {
        const char* found = std::strstr (p, end);
        if (found == nullptr)
            return failMalformed();
        p = found + std::strlen (end);
        return true;
    }

    void skipSpace()
    {
        while (isSpace (static_cast<unsigned char> (*p)))
            ++p;
    }

    bool name()
    {
        const char* from = p;
        while (*p != 0 && isNameChar (static_cast<unsigned char> (*p)))
            ++p;
        return p != from;
    }

    bool markup()
    {
        if (startsWith (p, "<!--"))
        {
            p += 4;
            return skipPast ("-->");
        }
        if (startsWith (p, "<![CDATA["))
        {
            if (depth == 0)
                return failMalformed();
            p += 9;
            return skipPast ("]]>");
        }
        if (startsWith (p, "<!"))
            return startsWith (p, "<!DOCTYPE") ? fail ("a document type declaration, which nothing this product reads carries")
                                               : failMalformed();
        if (startsWith (p, "<?"))
        {
            p += 2;
            return skipPast ("?>");
        }
        if (startsWith (p, "</"))
        {
            if (depth == 0)
                return failMalformed();
            p += 2;
            if (! name())
                return failMalformed();
            skipSpace();
            if (*p != '>')
                return failMalformed();
            ++p;
            --depth;
            return true;
        }
        ++p;
        return openTag();
    }

    bool noteName (std::string_view key, int element)
    {
        auto [at, added] = names.try_emplace (key, element);
        if (! added && element != 0)
        {
            if (at->second == element)
                return fail ("attribute '" + juce::String::fromUTF8 (key.data(), static_cast<int> (key.size())) + "' twice on one element");
            at->second = element;
        }
        if (static_cast<int> (names.size()) > maxXmlNames)
            return fail ("more than " + juce::String (maxXmlNames) + " distinct names");
        return true;
    }

    bool openTag()
    {
        const char* tag = p;
        if (! name())
            return failMalformed();
        if (++elements > maxXmlElements)
            return fail ("more than " + juce::String (maxXmlElements) + " elements");
        if (! noteName ({ tag, static_cast<size_t> (p - tag) }, 0))
            return false;
        const int element = elements;
        int carried = 0;
        for (;;)
        {
            skipSpace();
            if (p[0] == '/' && p[1] == '>')
            {
                p += 2;
                sawRoot = true;
                return true;
            }
            if (*p == '>')
            {
                ++p;
                sawRoot = true;
                if (++depth > maxXmlDepth)
                    return fail ("nested deeper than " + juce::String (maxXmlDepth) + " elements");
                return true;
            }
            const char* attribute = p;
            if (! name())
                return failMalformed();
            const std::string_view attributeName (attribute, static_cast<size_t> (p - attribute));
            if (++attributes > maxXmlAttributes)
                return fail ("more than " + juce::String (maxXmlAttributes) + " attributes");
            if (++carried > maxXmlAttributesPerElement)
                return fail ("an element with more than " + juce::String (maxXmlAttributesPerElement) + " attributes");
            const bool binary = attributeName.substr (0, 7) == "base64:";
            if (! noteName (binary ? attributeName.substr (7) : attributeName, element))
                return false;
            skipSpace();
            if (*p != '=')
                return failMalformed();
            ++p;
            skipSpace();
            const char* value = p + 1;
            size_t escapes = 0;
            if (! quoted (escapes))
                return false;
            if (binary && ! binaryValue (attributeName, { value, static_cast<size_t> (p - 1 - value) }, escapes, attribute))
                return false;
            if (! isSpace (static_cast<unsigned char> (*p)) && *p != '/' && *p != '>')
                return failMalformed();
        }
    }

    bool binaryValue (std::string_view attributeName, std::string_view value, size_t escapes, const char* from)
    {
        if (escapes > 0)
            return fail ("binary value '" + juce::String::fromUTF8 (attributeName.data() + 7, static_cast<int> (attributeName.size() - 7))
                         + "' holds escaped characters, which no binary value carries");
        bool tooLarge = false;
        if (auto refused = binaryValueRefusal (attributeName, value, tooLarge); refused.isNotEmpty())
            return fail (refused);
        if (tooLarge)
            oversized.emplace_back (static_cast<size_t> (from - start), static_cast<size_t> (p - start));
        return true;
    }

    // A quoted value; `escapes` gets its entity count, and the work the framework's parser spends
    // on them (a copy of the value so far at each one) is added up and bounded.
    bool quoted (size_t& escapes)
    {
        const char quote = *p;
        if (quote != '"' && quote != '\'')
            return failMalformed();
        ++p;
        const char* from = p;
        while (*p != quote)
        {
            if (*p == 0 || *p == '<')
                return failMalformed();
            if (*p == '&')
            {
                if (! entity())
                    return failMalformed();
                ++escapes;
            }
            else
                ++p;
        }
        const auto length = static_cast<size_t> (p - from);
        ++p;
        if (escapes == 0)
            return true;
        escapeWork += static_cast<double> (escapes) * static_cast<double> (length);
        if (static_cast<double> (escapes) * static_cast<double> (length) > static_cast<double> (worstEscapes) * static_cast<double> (worstLength))
        {
            worstEscapes = escapes;
            worstLength = length;
        }
        if (escapeWork > maxEscapeWork)
            return fail ("more escaped characters ('&amp;' and the like) in long values than this product reads (" + number (worstEscapes)
                         + " in a value of " + number (worstLength) + " bytes)");
        return true;
    }

    // The parser expands any other "&name;" to its name as text and parses that text as markup
    // when it begins with "<", so only the five named entities and character numbers pass.
    bool entity()
    {
        ++p;
        for (const char* named : { "amp;", "quot;", "apos;", "lt;", "gt;" })
            if (startsWithIgnoringCase (p, named))
            {
                p += std::strlen (named);
                return true;
            }
        if (*p != '#')
            return false;
        ++p;
        const bool hex = *p == 'x' || *p == 'X';
        if (hex)
            ++p;
        int digits = 0;
        while (hex ? juce::CharacterFunctions::getHexDigitValue (static_cast<juce::juce_wchar> (*p)) >= 0 : (*p >= '0' && *p <= '9'))
        {
            ++p;
            ++digits;
        }
        if (digits == 0 || digits > (hex ? 8 : 12) || *p != ';')
            return false;
        ++p;
        return true;
    }
};
} // namespace

XmlCheck checkXmlText (const juce::String& text)
{
    const char* raw = text.toRawUTF8();
    TextScan scan (raw);
    if (auto why = scan.refusal(); why.isNotEmpty())
        return { why, {} };
    if (scan.cuts().empty())
        return { {}, text };
    juce::MemoryOutputStream kept;
    size_t from = 0;
    for (const auto& [cutFrom, cutTo] : scan.cuts())
    {
        kept.write (raw + from, cutFrom - from);
        from = cutTo;
    }
    kept.write (raw + from, text.getNumBytesAsUTF8() - from);
    return { {}, kept.toUTF8() };
}

XmlRead readXmlText (const juce::String& text)
{
    const auto checked = checkXmlText (text);
    if (checked.refusal.isNotEmpty())
        return { {}, checked.refusal };
    juce::XmlDocument document (checked.text);
    const auto xml = document.getDocumentElement();
    if (xml == nullptr)
        return { {}, "not well-formed XML (" + document.getLastParseError() + ")" };
    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return { {}, "not well-formed XML (no element)" };
    return { std::move (tree), {} };
}

XmlRead readXmlFile (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return { {}, "cannot be read" };
    return readXmlText (in.readEntireStreamAsString());
}

namespace
{
// The framework's wrapper: a magic number, the text's byte count, then the UTF-8 text and a zero
// byte. The stated count (above 0) when the bytes open with that header, else 0.
int statedBinaryXmlLength (const void* data, size_t size)
{
    constexpr juce::uint32 magic = 0x21324356;
    if (data == nullptr || size <= 8 || juce::ByteOrder::littleEndianInt (data) != magic)
        return 0;
    return std::max (0, static_cast<int> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4))));
}
} // namespace

XmlRead readBinaryXml (const void* data, size_t size)
{
    const int stated = statedBinaryXmlLength (data, size);
    if (stated == 0)
        return { {}, "no binary XML inside" };
    const auto length = std::min<size_t> (size - 8, static_cast<size_t> (stated));
    return readXmlText (juce::String::fromUTF8 (static_cast<const char*> (data) + 8, static_cast<int> (std::min<size_t> (length, INT32_MAX))));
}

size_t binaryXmlExtent (const void* data, size_t size)
{
    const int stated = statedBinaryXmlLength (data, size);
    return stated == 0 ? size : std::min (size, size_t (8) + static_cast<size_t> (stated) + 1);
}
} // namespace veldra::state
