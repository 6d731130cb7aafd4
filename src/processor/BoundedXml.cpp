// The checks run before the framework's recursive XML parser and ValueTree::fromXml see outside
// text. The text check accepts the plain XML this system writes (a declaration, comments, elements
// with quoted attributes, text with the five named entities and numeric ones, CDATA) and refuses
// everything else, so that for every text it accepts the parser's nesting equals the depth counted
// here. It runs once over the bytes, without recursion.
#include "processor/BoundedXml.h"

#include <cstdint>
#include <cstring>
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

private:
    const char* const start;
    const char* p;
    int depth = 0;
    bool sawRoot = false;
    juce::String why;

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

    bool openTag()
    {
        if (! name())
            return failMalformed();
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
            if (! name())
                return failMalformed();
            skipSpace();
            if (*p != '=')
                return failMalformed();
            ++p;
            skipSpace();
            if (! quoted())
                return false;
            if (! isSpace (static_cast<unsigned char> (*p)) && *p != '/' && *p != '>')
                return failMalformed();
        }
    }

    bool quoted()
    {
        const char quote = *p;
        if (quote != '"' && quote != '\'')
            return failMalformed();
        ++p;
        while (*p != quote)
        {
            if (*p == 0 || *p == '<')
                return failMalformed();
            if (*p == '&')
            {
                if (! entity())
                    return failMalformed();
            }
            else
                ++p;
        }
        ++p;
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

// The byte count a "base64:" value states before its dot, read as the framework reads it
// (white space, an optional minus, digits), saturating instead of wrapping; `oversized` is set
// for a value that is consistent but larger than any binary value a state holds.
juce::String binaryValueRefusal (const juce::String& name, const juce::String& value, bool& oversized)
{
    oversized = false;
    const int dot = value.indexOfChar ('.');
    if (dot < 0)
        return {};   // the framework keeps such a value as text
    auto s = value.getCharPointer().findEndOfWhitespace();
    const bool negative = *s == '-';
    if (negative)
        ++s;
    std::uint64_t stated = 0;
    for (auto c = *s; c >= '0' && c <= '9'; c = *++s)
        stated = std::min<std::uint64_t> (stated * 10 + static_cast<std::uint64_t> (c - '0'), std::uint64_t (1) << 40);
    const auto what = "binary value '" + name.substring (7) + "' ";
    if (negative && stated > 0)
        return what + "states a negative size";
    // Six bits a character.
    const auto carried = static_cast<std::uint64_t> (value.length() - dot - 1) * 6 / 8;
    if (stated > carried)
        return what + "states " + juce::String (static_cast<juce::int64> (stated)) + " bytes, more than its text carries ("
               + juce::String (static_cast<juce::int64> (carried)) + ")";
    oversized = stated > maxBinaryValueBytes;
    return {};
}
} // namespace

juce::String xmlTextRefusal (const juce::String& text)
{
    return TextScan (text.toRawUTF8()).refusal();
}

juce::String boundBinaryValues (juce::XmlElement& xml)
{
    std::vector<juce::XmlElement*> pending { &xml };
    while (! pending.empty())
    {
        auto* e = pending.back();
        pending.pop_back();
        juce::StringArray dropped;
        for (int a = 0; a < e->getNumAttributes(); ++a)
            if (const auto& name = e->getAttributeName (a); name.startsWith ("base64:"))
            {
                bool oversized = false;
                if (auto why = binaryValueRefusal (name, e->getAttributeValue (a), oversized); why.isNotEmpty())
                    return why;
                if (oversized)
                    dropped.add (name);
            }
        for (const auto& name : dropped)
            e->removeAttribute (name);
        for (auto* child : e->getChildIterator())
            pending.push_back (child);
    }
    return {};
}

XmlRead readXmlText (const juce::String& text)
{
    if (auto why = xmlTextRefusal (text); why.isNotEmpty())
        return { {}, why };
    juce::XmlDocument document (text);
    const auto xml = document.getDocumentElement();
    if (xml == nullptr)
        return { {}, "not well-formed XML (" + document.getLastParseError() + ")" };
    if (auto why = boundBinaryValues (*xml); why.isNotEmpty())
        return { {}, why };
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

XmlRead readBinaryXml (const void* data, size_t size)
{
    // The framework's wrapper: a magic number, the text's byte count, then the UTF-8 text.
    constexpr juce::uint32 magic = 0x21324356;
    if (data == nullptr || size <= 8 || juce::ByteOrder::littleEndianInt (data) != magic)
        return { {}, "no binary XML inside" };
    const auto stated = static_cast<int> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));
    if (stated <= 0)
        return { {}, "no binary XML inside" };
    const auto length = std::min<size_t> (size - 8, static_cast<size_t> (stated));
    return readXmlText (juce::String::fromUTF8 (static_cast<const char*> (data) + 8, static_cast<int> (std::min<size_t> (length, INT32_MAX))));
}
} // namespace veldra::state
