/*
 * Parses one flat JSON object into a list of members and refuses the whole text at the first
 * departure from the grammar. One Reader cursor is passed by reference through the steps:
 * parseObject drives the loop, readString takes the keys and parseValue picks a value reader by
 * the first byte. A step that succeeds leaves the cursor just past what it consumed; one that
 * fails may leave it midway, so callers give up rather than retry. Strings and the standalone
 * UTF-8 check share the same sequence rule.
 */
#include "appkit/versions/FlatJson.h"

#include "appkit/versions/Version.h"

#include <cstring>

namespace kestrune::appkit::json
{
namespace
{
bool atEnd (const Reader& r) { return r.position >= r.length; }
// Reads without a bounds check, so callers first test atEnd or the remaining length. The unsigned
// cast keeps bytes from 0x80 up out of the control-character test in readString.
unsigned char peek (const Reader& r) { return static_cast<unsigned char> (r.data[r.position]); }

void skipWhite (Reader& r)
{
    while (! atEnd (r))
    {
        const auto c = peek (r);
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            return;
        ++r.position;
    }
}

bool isDigit (unsigned char c) { return c >= '0' && c <= '9'; }

bool literal (Reader& r, const char* word)
{
    const auto n = std::strlen (word);
    // Subtracting cannot wrap, as position never passes length. On a mismatch the cursor stays
    // where it was.
    if (r.length - r.position < n || std::memcmp (r.data + r.position, word, n) != 0)
        return false;
    r.position += n;
    return true;
}

void skipDigits (Reader& r)
{
    while (! atEnd (r) && isDigit (peek (r)))
        ++r.position;
}

bool readNumber (Reader& r, Value& v)
{
    bool negative = false;
    if (peek (r) == '-')
    {
        negative = true;
        ++r.position;
    }
    if (atEnd (r) || ! isDigit (peek (r)))
        return false;
    constexpr std::uint64_t limit = 9'007'199'254'740'991ull;
    std::uint64_t magnitude = 0;
    bool overflow = false;
    const bool leadingZero = peek (r) == '0';
    while (! atEnd (r) && isDigit (peek (r)))
    {
        // The limit is checked after each digit, so magnitude never exceeds ten times the limit
        // plus 9, which fits 64 bits. Once over, digits are still consumed but not added, because
        // a fraction or exponent may follow and make the size irrelevant.
        if (! overflow)
        {
            magnitude = magnitude * 10 + (peek (r) - '0');
            overflow = magnitude > limit;
        }
        ++r.position;
        if (leadingZero)
            break;
    }
    // A leading 0 must stand alone: 0, -0 and 0.5 pass, while 01 is refused at its second digit.
    if (leadingZero && ! atEnd (r) && isDigit (peek (r)))
        return false;

    bool real = false;
    if (! atEnd (r) && peek (r) == '.')
    {
        ++r.position;
        if (atEnd (r) || ! isDigit (peek (r)))
            return false;
        skipDigits (r);
        real = true;
    }
    if (! atEnd (r) && (peek (r) == 'e' || peek (r) == 'E'))
    {
        ++r.position;
        if (! atEnd (r) && (peek (r) == '+' || peek (r) == '-'))
            ++r.position;
        if (atEnd (r) || ! isDigit (peek (r)))
            return false;
        skipDigits (r);
        real = true;
    }
    if (real)
    {
        v.kind = Value::realValue;
        return true;
    }
    // Judged only after the real case: 9007199254740992 is refused here, but 9007199254740992.0
    // has already returned as a real.
    if (overflow)
        return false;
    v.kind = Value::integerValue;
    v.integer = negative ? -static_cast<std::int64_t> (magnitude) : static_cast<std::int64_t> (magnitude);
    return true;
}

// Length of the well-formed UTF-8 sequence at `p` (at most `left` bytes), or 0.
std::size_t utf8SequenceLength (const unsigned char* p, std::size_t left)
{
    const auto lead = p[0];
    if (lead < 0x80)
        return 1;
    if (lead < 0xC2 || lead > 0xF4)
        return 0;
    const std::size_t n = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (left < n)
        return 0;
    // Only the second byte's range depends on the lead: E0 and F0 rule out overlong forms, ED
    // rules out surrogates, and F4 rules out anything above U+10FFFF. ED A0 80, which would be
    // U+D800, fails because A0 exceeds 9F.
    unsigned char low = 0x80, high = 0xBF;
    if (lead == 0xE0) low = 0xA0;
    else if (lead == 0xED) high = 0x9F;
    else if (lead == 0xF0) low = 0x90;
    else if (lead == 0xF4) high = 0x8F;
    if (p[1] < low || p[1] > high)
        return 0;
    for (std::size_t i = 2; i < n; ++i)
        if ((p[i] & 0xC0) != 0x80)
            return 0;
    return n;
}
} // namespace

bool isValidUtf8 (const char* bytes, std::size_t length)
{
    const auto* p = reinterpret_cast<const unsigned char*> (bytes);
    for (std::size_t i = 0; i < length;)
    {
        const auto n = utf8SequenceLength (p + i, length - i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

bool readHex4 (Reader& r, std::uint32_t& value)
{
    // Checking for all four bytes up front lets the loop peek without testing for the end.
    if (r.length - r.position < 4)
        return false;
    value = 0;
    for (int i = 0; i < 4; ++i)
    {
        const auto c = peek (r);
        std::uint32_t digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return false;
        value = value * 16 + digit;
        ++r.position;
    }
    return true;
}

bool readString (Reader& r, std::string& out)
{
    ++r.position;   // the opening quote
    while (! atEnd (r))
    {
        const auto c = peek (r);
        if (c == '"')
        {
            ++r.position;
            return true;
        }
        if (c < 0x20)
            return false;
        if (c == '\\')
        {
            ++r.position;
            if (atEnd (r))
                return false;
            const auto e = peek (r);
            ++r.position;
            switch (e)
            {
                case '"': out += '"'; break;
                case '/': out += '/'; break;
                case '\\': out += '\\'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u':
                {
                    std::uint32_t cp = 0;
                    // A zero code point is refused even as an escape, so no decoded text holds a
                    // zero byte. A low surrogate with no high one before it is refused too.
                    if (! readHex4 (r, cp) || cp == 0 || (cp >= 0xDC00 && cp <= 0xDFFF))
                        return false;
                    if (cp >= 0xD800 && cp <= 0xDBFF)
                    {
                        std::uint32_t low = 0;
                        if (! literal (r, "\\u") || ! readHex4 (r, low) || low < 0xDC00 || low > 0xDFFF)
                            return false;
                        // Each half carries 10 bits: D83D then DE00 gives 0x10000 + 0x3D * 1024 +
                        // 0x200 = 0x1F600.
                        cp = 0x10000 + (cp - 0xD800) * 1024 + (low - 0xDC00);
                    }
                    appendUtf8 (out, cp);
                    break;
                }
                default: return false;
            }
            continue;
        }
        const auto n = utf8SequenceLength (reinterpret_cast<const unsigned char*> (r.data + r.position),
                                           r.length - r.position);
        if (n == 0)
            return false;
        out.append (r.data + r.position, n);
        r.position += n;
    }
    return false;
}

bool parseValue (Reader& r, Value& v)
{
    if (atEnd (r))
        return false;
    const auto c = peek (r);
    if (c == '"')
    {
        v.kind = Value::stringValue;
        return readString (r, v.text);
    }
    // A failed literal falls through to the final refusal, since no later branch accepts its first
    // letter. Text such as truex passes here and is refused by parseObject's separator check.
    if (c == 't' && literal (r, "true"))
    {
        v.kind = Value::booleanValue;
        v.flag = true;
        return true;
    }
    if (c == 'f' && literal (r, "false"))
    {
        v.kind = Value::booleanValue;
        v.flag = false;
        return true;
    }
    if (c == 'n' && literal (r, "null"))
    {
        v.kind = Value::nullValue;
        return true;
    }
    if (c == '-' || isDigit (c))
        return readNumber (r, v);
    return false;
}

std::optional<std::vector<Member>> parseObject (const char* bytes, std::size_t length)
{
    if (bytes == nullptr || std::memchr (bytes, 0, length) != nullptr)
        return std::nullopt;
    Reader r { bytes, length, 0 };
    skipWhite (r);
    if (atEnd (r) || peek (r) != '{')
        return std::nullopt;
    ++r.position;
    skipWhite (r);

    std::vector<Member> members;
    // The empty object is settled before the loop, because each pass demands a key; that is also
    // why a comma right before the closing brace is refused.
    if (! atEnd (r) && peek (r) == '}')
        ++r.position;
    else
        for (;;)
        {
            skipWhite (r);
            // The count is tested before a member is read, so a 32nd is kept and a 33rd refused.
            if (atEnd (r) || peek (r) != '"' || members.size() == maxMembers)
                return std::nullopt;
            Member m;
            if (! readString (r, m.key))
                return std::nullopt;
            for (const auto& held : members)
                if (held.key == m.key)
                    return std::nullopt;
            skipWhite (r);
            if (atEnd (r) || peek (r) != ':')
                return std::nullopt;
            ++r.position;
            skipWhite (r);
            if (! parseValue (r, m.value))
                return std::nullopt;
            members.push_back (std::move (m));
            skipWhite (r);
            if (atEnd (r))
                return std::nullopt;
            const auto sep = peek (r);
            ++r.position;
            if (sep == '}')
                break;
            if (sep != ',')
                return std::nullopt;
        }
    skipWhite (r);
    if (! atEnd (r))
        return std::nullopt;
    return members;
}
} // namespace kestrune::appkit::json
