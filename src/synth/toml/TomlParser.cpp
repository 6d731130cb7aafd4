/*
 * Reads TOML text of a restricted form into a tree of tables, or gives one error with its line and
 * column. A scan first finds the earliest byte that may not appear, and the grammar then runs by
 * recursive descent on the bytes before it. Header lines choose the table that the key lines after
 * them fill, and a value is parsed in full before it is attached. A step that fails records its
 * error and returns false, which ends the run. Limits on items, elements, key parts and bytes are
 * checked along the way and bound the tree.
 */
#include "synth/toml/TomlParser.h"

#include "synth/toml/TomlWriter.h"
#include "synth/toml/Utf8.h"
#include "text/AppendUtf8.h"

#include <string>
#include <vector>

namespace cabir::toml
{
namespace
{
using Byte = unsigned char;

bool isDigit (Byte c) { return c >= '0' && c <= '9'; }
bool isBareKeyByte (Byte c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit (c) || c == '-' || c == '_'; }
// Bytes that end a scalar token.
bool endsToken (Byte c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == ',' || c == ']' || c == '}'; }
// Gives -1 for a byte that is no hex digit, which is how hexEscape knows to stop.
int hexValue (Byte c)
{
    if (isDigit (c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

using kestrune::text::appendUtf8;

// A part carries its place twice: the position goes into the tree, while the offset serves errors,
// which are turned into a line and column only when the parse fails.
struct KeyPart
{
    std::string name;
    Position at;
    std::size_t offset = 0;
};

// Tells followDown who is walking the tree. Headers may enter arrays of tables and dotted keys may
// not, and the tables each of them creates get a different origin.
enum class Mode { Header, Dotted };

// One parser serves one run, since the cursor, the item count and the tree are not reset. The text
// is not copied, so it must stay alive until run returns.
class Parser
{
public:
    Parser (const char* text, std::size_t length) : s (reinterpret_cast<const Byte*> (text)), n (length), end (length) {}

    ParseResult run()
    {
        ParseResult result;
        if (n > maxTextBytes)
            return failure (TooLarge, maxTextBytes);
        // The mark is valid UTF-8, so scanInput would let it pass and the grammar would then
        // complain of an empty key.
        if (n >= 3 && s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF)
        {
            result.error = { ByteOrderMark, 1, 1 };
            return result;
        }
        scanInput();
        root.position = { 1, 1 };
        current = &root;
        const bool grammarOk = document();
        // The earlier problem wins. With a refused byte at offset 40, a grammar error at 12 is
        // reported as it stands, but an unterminated string at 40 is only the effect of the text
        // being cut there, so the refused byte is reported instead.
        if (pending.set && (grammarOk || error.offset >= pending.offset))
            return failure (pending.code, pending.offset);
        if (! grammarOk)
            return failure (error.code, error.offset);
        // Text with good grammar can still give a tree that fails measure. No single byte is to
        // blame, so the error is placed at the end of the text.
        if (! measure (root).ok)
            return failure (TooLarge, n);
        result.root = std::move (root);
        return result;
    }

private:
    // An error kept as an offset; it becomes a line and column in failure.
    struct Mark
    {
        std::int32_t code = NoError;
        std::size_t offset = 0;
        bool set = false;
    };

    ParseResult failure (std::int32_t code, std::size_t offset)
    {
        ParseResult r;
        const auto p = positionOf (offset);
        r.error = { code, p.line, p.column };
        return r;
    }

    // Keeps the first error and ignores later ones. The constant false lets a caller record and
    // leave in one return statement.
    bool fail (std::int32_t code, std::size_t offset)
    {
        if (! error.set)
            error = { code, offset, true };
        return false;
    }

    // Line and column of a byte offset, scanning forward from the last one asked for (from the
    // start when going back), so positions along a long line cost linear time overall.
    Position positionOf (std::size_t offset)
    {
        if (offset < cacheOffset)
        {
            cacheOffset = 0;
            cachePos = { 1, 1 };
        }
        std::int32_t line = cachePos.line, column = cachePos.column;
        for (std::size_t i = cacheOffset; i < offset && i < n; ++i)
        {
            // Continuation bytes, those of the form 10xxxxxx, add nothing, so a column counts code
            // points: a two-byte letter moves it by one.
            const Byte c = s[i];
            if (c == '\n')
            {
                ++line;
                column = 1;
            }
            else if ((c & 0xC0) != 0x80)
                ++column;
        }
        cacheOffset = offset;
        cachePos = { line, column };
        return cachePos;
    }

    // The first byte the grammar may not see: a lone carriage return, a control character or
    // invalid UTF-8. The grammar runs on the bytes before it and the error waits there.
    void scanInput()
    {
        std::size_t i = 0;
        while (i < n)
        {
            const Byte c = s[i];
            if (c >= 0x20 && c < 0x7F)
            {
                ++i;
                continue;
            }
            if (c == '\t' || c == '\n')
            {
                ++i;
                continue;
            }
            std::int32_t code = NoError;
            std::size_t len = 1;
            if (c == '\r')
            {
                // Only the carriage return is stepped over here, and the line feed is taken on the
                // next turn. Because of this check a carriage return before end is always followed
                // by its line feed, which lets document and basicString advance by two without
                // looking.
                if (i + 1 >= n || s[i + 1] != '\n')
                    code = LoneCarriageReturn;
            }
            else if (c < 0x20 || c == 0x7F)
                code = ControlCharacter;
            else if ((len = utf8::sequenceLength (s, i, n)) == 0)
                code = BadUtf8;
            if (code != NoError)
            {
                pending = { code, i, true };
                end = i;
                return;
            }
            i += len;
        }
    }

    bool atEnd() const { return pos >= end; }
    // Zero can stand for the end because scanInput refuses null bytes, so none occurs before end.
    Byte peek (std::size_t ahead = 0) const { return pos + ahead < end ? s[pos + ahead] : 0; }
    bool atLineEnd() const { return pos >= end || s[pos] == '\n' || s[pos] == '\r'; }

    void skipSpaces()
    {
        while (pos < end && (s[pos] == ' ' || s[pos] == '\t'))
            ++pos;
    }

    void skipComment()
    {
        if (pos < end && s[pos] == '#')
            while (pos < end && s[pos] != '\n' && s[pos] != '\r')
                ++pos;
    }

    // Optional spaces and a comment, then a line end (consumed) or the end of the input.
    bool lineEnd()
    {
        skipSpaces();
        skipComment();
        if (atEnd())
            return true;
        if (s[pos] == '\n')
        {
            ++pos;
            return true;
        }
        if (s[pos] == '\r' && peek (1) == '\n')
        {
            pos += 2;
            return true;
        }
        return fail (ExpectedLineEnd, pos);
    }

    bool document()
    {
        while (true)
        {
            skipSpaces();
            skipComment();
            if (atEnd())
                return true;
            if (s[pos] == '\n' || s[pos] == '\r')
            {
                pos += s[pos] == '\r' ? 2 : 1;
                continue;
            }
            if (! (s[pos] == '[' ? headerLine() : keyValueLine()))
                return false;
        }
    }

    bool headerLine()
    {
        const std::size_t start = pos;
        const Position at = positionOf (start);
        // The two brackets must touch. In [ [a]] the second one is taken as the start of a key and
        // refused as an empty key.
        const bool arrayHeader = peek (1) == '[';
        pos += arrayHeader ? 2 : 1;
        std::vector<KeyPart> parts;
        if (! keyPath (0, false, parts))
            return false;
        if (peek() != ']' || (arrayHeader && peek (1) != ']'))
            return fail (ExpectedHeaderClose, pos);
        pos += arrayHeader ? 2 : 1;
        if (! lineEnd())
            return false;
        // The tree is touched only after the whole line has parsed, so a syntax error on it is
        // reported ahead of a duplicate table.
        return openTable (parts, arrayHeader, at);
    }

    bool keyValueLine()
    {
        std::vector<KeyPart> parts;
        if (! keyPath (headerParts, false, parts))
            return false;
        if (peek() != '=')
            return fail (ExpectedEquals, pos);
        ++pos;
        skipSpaces();
        Value v;
        // The parts in use are passed on so that keys inside an inline table count towards the
        // same depth: under [a.b], the line c.d = { e = 1 } makes e the fifth part. The line end
        // is checked before assign, so trailing junk is reported ahead of a duplicate key.
        if (! value (headerParts + int (parts.size()), v) || ! lineEnd())
            return false;
        return assign (*current, parts, std::move (v));
    }

    // Parts separated by points, with spaces around each; `inUse` parts are already taken by
    // the header and outer keys.
    bool keyPath (int inUse, bool inInline, std::vector<KeyPart>& parts)
    {
        while (true)
        {
            skipSpaces();
            if (inInline && (atLineEnd() || s[pos] == '#'))
                return fail (InlineLineEnd, pos);
            // Tested before each part is read, so a path of exactly maxDepth parts passes and the
            // error points at the one after it.
            if (inUse + int (parts.size()) >= maxDepth)
                return fail (KeyTooDeep, pos);
            KeyPart part;
            part.offset = pos;
            part.at = positionOf (pos);
            if (peek() == '"')
            {
                // Passing false keeps two quotes in a key from opening a triple-quoted string;
                // they are read as an empty name. That is accepted here, and only a bare key is
                // refused for being empty.
                if (! basicString (false, maxKeyBytes, KeyTooLong, part.name))
                    return false;
            }
            else
            {
                const std::size_t from = pos;
                while (pos < end && isBareKeyByte (s[pos]))
                {
                    // Compared before stepping, so a key of exactly maxKeyBytes passes and the
                    // error points at the first byte too many.
                    if (pos - from == maxKeyBytes)
                        return fail (KeyTooLong, pos);
                    ++pos;
                }
                if (pos == from)
                    return fail (EmptyKey, pos);
                part.name.assign (reinterpret_cast<const char*> (s + from), pos - from);
            }
            parts.push_back (std::move (part));
            skipSpaces();
            if (peek() != '.')
                return true;
            ++pos;
        }
    }

    bool value (int inUse, Value& out)
    {
        const Byte c = peek();
        if (c == '[')
            return array (inUse, out);
        if (c == '{')
            return inlineTable (inUse, out);
        // A scalar holds no keys, so it needs no count of the parts in use.
        return scalar (out);
    }

    bool scalar (Value& out)
    {
        if (atEnd() || endsToken (s[pos]))
            return fail (MissingValue, pos);
        out.position = positionOf (pos);
        const Byte c = s[pos];
        if (c == '"')
        {
            std::string text;
            if (! basicString (true, maxStringBytes, StringTooLong, text))
                return false;
            out.payload = std::move (text);
            return true;
        }
        // The letters f and t are let in for false and true. Another word that starts with them,
        // such as tru, goes on to number and fails there as malformed at its first letter.
        if (! (isDigit (c) || c == '+' || c == '-' || c == 'f' || c == 't'))
            return fail (BadValueStart, pos);
        const std::size_t from = pos;
        while (pos < end && ! endsToken (s[pos]))
            ++pos;
        // A token cut short by a refused byte reports that byte.
        if (pos == end && pending.set)
            return fail (pending.code, end);
        const std::string_view token (reinterpret_cast<const char*> (s + from), pos - from);
        if (token == "true" || token == "false")
        {
            out.payload = token == "true";
            return true;
        }
        return number (from, pos, out);
    }

    // Digits with single underscores between them; none at all is a malformed number.
    bool digitRun (std::size_t& i, std::size_t to, std::uint64_t& mantissa, bool& overflow, int& count, int maxCount)
    {
        if (i >= to || ! isDigit (s[i]))
            return fail (BadNumber, i);
        while (i < to)
        {
            if (s[i] == '_')
            {
                // An underscore needs a digit on both sides: 1_000 reads as 1000, while 1_ and
                // 1__0 fail at their first underscore.
                if (i + 1 >= to || ! isDigit (s[i + 1]))
                    return fail (BadNumber, i);
                ++i;
                continue;
            }
            if (! isDigit (s[i]))
                break;
            if (++count > maxCount)
                return fail (TooManyPlaces, i);
            const unsigned d = s[i] - '0';
            // Tests whether mantissa * 10 + d would pass 64 bits without computing it. Once the
            // flag is set the mantissa means nothing, but scanning goes on, so a malformed tail is
            // reported as malformed and not as out of range.
            if (mantissa > (UINT64_MAX - d) / 10)
                overflow = true;
            else
                mantissa = mantissa * 10 + d;
            ++i;
        }
        return true;
    }

    bool number (std::size_t from, std::size_t to, Value& out)
    {
        std::size_t i = from;
        const bool negative = s[i] == '-';
        if (s[i] == '+' || s[i] == '-')
            ++i;
        // A leading zero may stand alone or before a point: 0 and 0.5 pass, while 01 and 0_1 fail
        // just after the zero.
        if (i < to && s[i] == '0' && i + 1 < to && (isDigit (s[i + 1]) || s[i + 1] == '_'))
            return fail (BadNumber, i + 1);
        // One mantissa gathers the digits on both sides of the point: 12.50 becomes 1250 with 2
        // places, so the trailing zero is kept.
        std::uint64_t mantissa = 0;
        bool overflow = false;
        int intDigits = 0, places = 0;
        // The limit of 1 << 30 digits leaves the whole part to be judged by its value below and
        // not by its length.
        if (! digitRun (i, to, mantissa, overflow, intDigits, 1 << 30))
            return false;
        const bool hasPoint = i < to && s[i] == '.';
        if (hasPoint)
        {
            ++i;
            if (! digitRun (i, to, mantissa, overflow, places, maxPlaces))
                return false;
        }
        // Whatever is left in the token makes it malformed, so the exponent in 1e5 and the x in
        // 0x1F are refused here.
        if (i < to)
            return fail (BadNumber, i);
        if (! hasPoint)
        {
            // The negative side reaches one further, as -9223372036854775808 has the magnitude
            // 2^63. Negating while still unsigned gives its bit pattern, where negating a signed
            // value of that size would overflow.
            const std::uint64_t limit = negative ? std::uint64_t (1) << 63 : (std::uint64_t (1) << 63) - 1;
            if (overflow || mantissa > limit)
                return fail (IntegerOutOfRange, from);
            out.payload = negative ? static_cast<std::int64_t> (~mantissa + 1) : static_cast<std::int64_t> (mantissa);
            return true;
        }
        if (overflow || mantissa > std::uint64_t (maxMantissa))
            return fail (MantissaRange, from);
        Decimal d;
        d.mantissa = negative ? -static_cast<std::int64_t> (mantissa) : static_cast<std::int64_t> (mantissa);
        d.places = static_cast<std::uint8_t> (places);
        // An integer mantissa cannot tell -0.0 from 0.0, so the sign of a zero is kept in its own
        // field.
        d.negativeZero = negative && mantissa == 0 ? 1 : 0;
        out.payload = d;
        return true;
    }

    bool hexEscape (int digits, std::string& out)
    {
        std::uint32_t cp = 0;
        for (int k = 0; k < digits; ++k)
        {
            const int h = pos < end ? hexValue (s[pos]) : -1;
            if (h < 0)
                return fail (BadHexEscape, pos);
            cp = cp * 16 + std::uint32_t (h);
            ++pos;
        }
        // Surrogate halves and values above 10FFFF are not characters and have no UTF-8 form. All
        // digits have been passed by now, so the error steps back to the first of them.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return fail (BadHexEscape, pos - std::size_t (digits));
        appendUtf8 (out, cp);
        return true;
    }

    // pos at the backslash.
    bool escape (bool multiLine, std::string& out)
    {
        const std::size_t at = pos++;
        if (atEnd())
            return fail (UnterminatedString, pos);
        const Byte c = s[pos++];
        switch (c)
        {
            case '"': out += '"'; return true;
            case '\\': out += '\\'; return true;
            case 'b': out += '\b'; return true;
            case 'f': out += '\f'; return true;
            case 'n': out += '\n'; return true;
            case 'r': out += '\r'; return true;
            case 't': out += '\t'; return true;
            case 'u': return hexEscape (4, out);
            case 'U': return hexEscape (8, out);
            default: break;
        }
        // A backslash at the end of a line joins it to the next text: the blanks after the
        // backslash, the line break and all blank space that follows are dropped, empty lines
        // included. If anything else stands on the line after those blanks, the error points at
        // the backslash.
        if (multiLine && (c == ' ' || c == '\t' || c == '\n' || c == '\r'))
        {
            // Steps back so that the byte just read is looked at again, as it may itself be the
            // line end.
            --pos;
            skipSpaces();
            if (! atLineEnd())
                return fail (BadEscape, at);
            while (pos < end && (s[pos] == ' ' || s[pos] == '\t' || s[pos] == '\n' || s[pos] == '\r'))
                ++pos;
            return true;
        }
        return fail (BadEscape, at);
    }

    // pos at the opening quote. Triple quotes only where `valueString`.
    bool basicString (bool valueString, std::size_t limit, std::int32_t tooLong, std::string& out)
    {
        // The cursor is still on the first quote, so a plain empty string, two quotes with no
        // third, stays a single-line one.
        const bool multiLine = valueString && peek (1) == '"' && peek (2) == '"';
        pos += multiLine ? 3 : 1;
        if (multiLine)
        {
            // A line break directly after the opening quotes is layout and not part of the string.
            if (peek() == '\n')
                ++pos;
            else if (peek() == '\r' && peek (1) == '\n')
                pos += 2;
        }
        while (true)
        {
            const std::size_t from = pos;
            // Takes plain bytes as one run and stops only where a decision is needed, so long text
            // is appended in a single call.
            while (pos < end && s[pos] != '"' && s[pos] != '\\' && s[pos] != '\n' && s[pos] != '\r')
                ++pos;
            out.append (reinterpret_cast<const char*> (s + from), pos - from);
            // The offset is that of the first byte over the limit. With a limit of 256, 250 bytes
            // already held and a run of 10, it is from + 6, the seventh byte of the run.
            if (out.size() > limit)
                return fail (tooLong, from + limit - (out.size() - (pos - from)));
            if (atEnd())
                return fail (UnterminatedString, pos);
            const Byte c = s[pos];
            if (c == '"')
            {
                if (! multiLine)
                {
                    ++pos;
                    return true;
                }
                // The whole run of quotes is counted because up to two of them may be content
                // right before the closing three. Five quotes give two of content and the close; a
                // sixth is left unread, and the caller refuses it as something other than a
                // separator or line end.
                std::size_t quotes = 0;
                while (peek (quotes) == '"')
                    ++quotes;
                if (quotes >= 3)
                {
                    const std::size_t content = quotes - 3 > 2 ? 2 : quotes - 3;
                    out.append (content, '"');
                    pos += content + 3;
                    if (out.size() > limit)
                        return fail (tooLong, pos - 3);
                    return true;
                }
                // One or two quotes do not close the string and are plain text.
                out.append (quotes, '"');
                pos += quotes;
            }
            else if (c == '\\')
            {
                if (! escape (multiLine, out))
                    return false;
            }
            else
            {
                if (! multiLine)
                    return fail (UnterminatedString, pos);
                // Either form of line end is stored as a single line feed, so the value does not
                // depend on how the text was saved.
                pos += c == '\r' ? 2 : 1;
                out += '\n';
            }
            if (out.size() > limit)
                return fail (tooLong, pos - 1);
        }
    }

    bool skipArrayFill()
    {
        while (pos < end)
        {
            const Byte c = s[pos];
            if (c == ' ' || c == '\t' || c == '\n')
                ++pos;
            else if (c == '\r' && peek (1) == '\n')
                pos += 2;
            else if (c == '#')
                skipComment();
            else
                break;
        }
        // True means a byte is waiting, so array may read s[pos] after it without testing for the
        // end.
        return pos < end || fail (UnclosedArray, pos);
    }

    // Counts tables and table elements, on the same counter that assign raises for keys with
    // values. Scalars in an array are not counted here; maxElements alone bounds them.
    bool countItem (std::size_t offset)
    {
        if (items >= maxItems)
            return fail (TooManyItems, offset);
        ++items;
        return true;
    }

    bool array (int inUse, Value& out)
    {
        out.position = positionOf (pos);
        ++pos;
        // At most one of the two lists is filled. An array with no elements is stored as an empty
        // list of scalars.
        std::vector<Value> scalars;
        std::vector<Table> tables;
        while (true)
        {
            if (! skipArrayFill())
                return false;
            // A comma leads back here, so a trailing one is allowed: [1, 2,] has two elements.
            if (s[pos] == ']')
                break;
            const std::size_t at = pos;
            if (scalars.size() + tables.size() >= maxElements)
                return fail (TooManyElements, at);
            // Arrays do not nest directly; an inner array can only sit under a key of an inline
            // table.
            if (s[at] == '[')
                return fail (BadValueStart, at);
            if (s[at] == '{')
            {
                if (! scalars.empty())
                    return fail (MixedArray, at);
                Value element;
                // The element has no key to be counted by, so it is counted itself. It also adds
                // no key part, which is why inUse is passed on unchanged.
                if (! countItem (at) || ! inlineTable (inUse, element))
                    return false;
                tables.push_back (std::move (*element.table()));
            }
            else
            {
                Value element;
                if (! scalar (element))
                    return false;
                // Comparing with the first element is enough, since each one before passed the
                // same test. [1, "a"] fails at the second element.
                if (! tables.empty() || (! scalars.empty() && scalars[0].kind() != element.kind()))
                    return fail (MixedArray, at);
                scalars.push_back (std::move (element));
            }
            if (! skipArrayFill())
                return false;
            if (s[pos] == ',')
            {
                ++pos;
                continue;
            }
            if (s[pos] == ']')
                break;
            return fail (ExpectedArraySeparator, pos);
        }
        ++pos;
        if (! tables.empty())
            out.payload = std::move (tables);
        else
            out.payload = std::move (scalars);
        return true;
    }

    bool inlineTable (int inUse, Value& out)
    {
        Table t;
        t.inlineForm = true;
        t.origin = Origin::Inline;
        t.position = positionOf (pos);
        out.position = t.position;
        ++pos;
        skipSpaces();
        // Only a table that is empty from the start closes here. After a comma a key must follow,
        // so { a = 1, } fails with an empty key at the brace.
        if (peek() == '}')
            ++pos;
        else
        {
            std::vector<KeyPart> parts;
            while (true)
            {
                parts.clear();
                if (! keyPath (inUse, true, parts))
                    return false;
                // Tested ahead of the equals sign so that a broken line gets its own error. It
                // also covers the end of the readable text, after which s[pos] must not be read.
                if (atLineEnd() || s[pos] == '#')
                    return fail (InlineLineEnd, pos);
                if (s[pos] != '=')
                    return fail (ExpectedEquals, pos);
                ++pos;
                skipSpaces();
                if (atLineEnd() || s[pos] == '#')
                    return fail (InlineLineEnd, pos);
                Value v;
                // Keys go into the local table, so duplicates are judged within these braces, and
                // the table reaches its parent only when complete.
                if (! value (inUse + int (parts.size()), v) || ! assign (t, parts, std::move (v)))
                    return false;
                skipSpaces();
                if (atLineEnd() || s[pos] == '#')
                    return fail (InlineLineEnd, pos);
                if (s[pos] == ',')
                {
                    ++pos;
                    continue;
                }
                if (s[pos] == '}')
                {
                    ++pos;
                    break;
                }
                return fail (ExpectedInlineSeparator, pos);
            }
        }
        out.payload = std::move (t);
        return true;
    }

    // A new table for a missing key part, counted as an item.
    Table* addTable (Table& parent, const KeyPart& part, Origin origin)
    {
        if (! countItem (part.offset))
            return nullptr;
        Table t;
        t.origin = origin;
        t.position = part.at;
        // Returns the table as stored in the parent; the local one has been moved from.
        return parent.insert (part.name, Value::ofTable (std::move (t), part.at), part.at).value->table();
    }

    // One part down the tree (for all parts of a path but the last).
    Table* followDown (Table& t, const KeyPart& part, Mode mode)
    {
        Value* v = t.find (part.name);
        if (v == nullptr)
            return addTable (t, part, mode == Mode::Header ? Origin::Implicit : Origin::Dotted);
        if (Table* sub = v->table())
        {
            // An inline table is closed once written, so neither a header nor a dotted key may add
            // to it.
            if (sub->origin == Origin::Inline)
                return fail (KeyConflict, part.offset), nullptr;
            if (mode == Mode::Dotted)
            {
                // After [a.b] and then [a], the key b.c = 1 is refused because a header has
                // already defined b. If b was only implied, as by [a.b.c], the dotted key takes it
                // over, and a later [a.b] is then a duplicate.
                if (sub->origin == Origin::Header)
                    return fail (DuplicateTable, part.offset), nullptr;
                if (sub->origin == Origin::Implicit)
                    sub->origin = Origin::Dotted;
            }
            return sub;
        }
        // A header path through an array of tables means its latest element: after two [[a]]
        // lines, [a.b] goes into the second. Arrays written as a value hold inline tables and stay
        // closed.
        if (auto* tables = v->tableArray(); tables != nullptr && mode == Mode::Header)
        {
            if (tables->empty() || tables->back().origin == Origin::Inline)
                return fail (KeyConflict, part.offset), nullptr;
            return &tables->back();
        }
        return fail (KeyConflict, part.offset), nullptr;
    }

    bool openTable (const std::vector<KeyPart>& parts, bool arrayHeader, Position at)
    {
        Table* t = &root;
        // Walks every part but the last, which is handled below because it is defined here and not
        // just passed through.
        for (std::size_t i = 0; i + 1 < parts.size(); ++i)
            if ((t = followDown (*t, parts[i], Mode::Header)) == nullptr)
                return false;
        const KeyPart& last = parts.back();
        Value* v = t->find (last.name);
        if (! arrayHeader)
        {
            // A new name makes a table. A name that is there only because of a longer header, as a
            // is after [a.b], may be claimed once; claiming it turns its origin to Header, so a
            // second [a] is a duplicate.
            if (v == nullptr)
            {
                if (! countItem (last.offset))
                    return false;
                Table fresh;
                fresh.origin = Origin::Header;
                fresh.position = at;
                v = t->insert (last.name, Value::ofTable (std::move (fresh), at), last.at).value;
            }
            else if (Table* existing = v->table(); existing != nullptr && existing->origin == Origin::Implicit)
                existing->origin = Origin::Header;
            else if (existing != nullptr && existing->origin != Origin::Inline)
                return fail (DuplicateTable, last.offset);
            else
                return fail (KeyConflict, last.offset);
            // This points into the tree itself. It holds because key lines insert only beneath
            // this table until the next header sets the pointer anew.
            current = v->table();
        }
        else
        {
            if (v == nullptr)
            {
                if (! countItem (last.offset))
                    return false;
                v = t->insert (last.name, Value::ofTableArray ({}, at), last.at).value;
            }
            auto* tables = v->tableArray();
            if (tables == nullptr || (! tables->empty() && tables->back().origin == Origin::Inline))
                return fail (KeyConflict, last.offset);
            if (tables->size() >= maxElements)
                return fail (TooManyElements, last.offset);
            // The first [[a]] costs two items, one for the key and one for this element; each
            // later one costs one.
            if (! countItem (last.offset))
                return false;
            Table element;
            element.origin = Origin::Header;
            element.position = at;
            tables->push_back (std::move (element));
            current = &tables->back();
        }
        headerParts = int (parts.size());
        return true;
    }

    bool assign (Table& into, const std::vector<KeyPart>& parts, Value v)
    {
        Table* t = &into;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i)
            if ((t = followDown (*t, parts[i], Mode::Dotted)) == nullptr)
                return false;
        // One walk down the index on the common path: insert, and look at what was there only
        // when the key turns out to be taken.
        const KeyPart& last = parts.back();
        // At the item limit the insert is skipped, and the lookup below then tells a repeated key
        // from one entry too many. The value may have been moved away by then and must not be used
        // again.
        if (items < maxItems && t->insert (last.name, std::move (v), last.at).inserted)
        {
            ++items;
            return true;
        }
        if (const Value* existing = t->find (last.name))
        {
            const auto* sub = existing->table();
            const auto* tables = existing->tableArray();
            // Repeating a key that holds a finished value is a duplicate. Giving a value to a name
            // that headers or dotted keys opened as a table is a conflict, as with b = 1 under [a]
            // after [a.b].
            const bool plain = sub == nullptr && tables == nullptr;
            if (plain || (sub != nullptr && sub->origin == Origin::Inline)
                || (tables != nullptr && (tables->empty() || tables->back().origin == Origin::Inline)))
                return fail (DuplicateKey, last.offset);
            return fail (KeyConflict, last.offset);
        }
        return fail (TooManyItems, last.offset);
    }

    const Byte* s;
    std::size_t n;
    std::size_t end;   // the grammar sees only the bytes before a refused one
    std::size_t pos = 0;
    // pending is set by the scan before the grammar starts, and error by the grammar through fail;
    // run weighs the two by offset.
    Mark pending, error;
    std::size_t items = 0;
    Table root;
    Table* current = nullptr;
    // Number of parts in the header now in force, 0 before the first one. The depth of its key
    // lines is counted from here.
    int headerParts = 0;
    // The offset and position last worked out by positionOf; the two must change together.
    std::size_t cacheOffset = 0;
    Position cachePos { 1, 1 };
};
} // namespace

// The length alone bounds the reading, so the text needs no terminating null, and a null within it
// is refused as a control character.
ParseResult parse (const char* text, std::size_t length)
{
    return Parser (text, length).run();
}
// The texts are literals, so the caller frees nothing and may keep the pointer. The sizes in them
// are written out by hand and do not follow the limit constants, so a changed limit needs its text
// changed too.
const char* errorText (std::int32_t code) noexcept
{
    switch (code)
    {
        case NoError: return "no error";
        case TooLarge: return "the text is over 1 MiB or holds more than the format keeps";
        case ByteOrderMark: return "the text opens with a byte order mark";
        case BadUtf8: return "a byte that is not UTF-8";
        case ControlCharacter: return "a control character";
        case LoneCarriageReturn: return "a carriage return without its line feed";
        case EmptyKey: return "an empty key";
        case KeyTooLong: return "a key over 256 bytes";
        case KeyTooDeep: return "a key path of more than 16 parts";
        case ExpectedEquals: return "'=' expected after the key";
        case MissingValue: return "a key with no value";
        case BadValueStart: return "not a value the format holds (a string, an integer, a decimal, an array or an inline table)";
        case UnterminatedString: return "a string not closed on its line";
        case StringTooLong: return "a string over 65536 bytes";
        case BadEscape: return "an escape the format does not know";
        case BadHexEscape: return "a \\u or \\U escape that is no character";
        case BadNumber: return "a number that is malformed";
        case IntegerOutOfRange: return "an integer out of range";
        case TooManyPlaces: return "a decimal of more than 9 places";
        case MantissaRange: return "a decimal of more digits than the format keeps";
        case ExpectedArraySeparator: return "',' or ']' expected in an array";
        case UnclosedArray: return "an array not closed";
        case MixedArray: return "an array mixing kinds of value";
        case TooManyElements: return "an array of more than 65536 elements";
        case ExpectedHeaderClose: return "']' or ']]' expected to close the table's name";
        case ExpectedLineEnd: return "more after a value on its line";
        case DuplicateKey: return "a key given twice";
        case DuplicateTable: return "a table given twice";
        case KeyConflict: return "a key already given as another kind of value";
        case TooManyItems: return "more than 65536 entries";
        case InlineLineEnd: return "a line end inside an inline table";
        case ExpectedInlineSeparator: return "',' or '}' expected in an inline table";
        default: return "an error of a code this reader does not have";
    }
}

} // namespace cabir::toml
