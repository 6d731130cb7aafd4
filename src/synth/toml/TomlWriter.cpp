/*
 * Turns a table tree into text, or into the length of that text, with one recursive walk over a
 * sink that either appends or counts. Writer::table writes a table's one-line entries, then
 * descends into its sections and header arrays, while value handles whatever stands after an
 * equals sign. The item count and the header path are shared by all levels of the walk. A false
 * from any level ends the whole run without restoring them, so write and measure each make a fresh
 * Writer.
 */
#include "synth/toml/TomlWriter.h"

#include <cstdint>

namespace cabir::toml
{
namespace
{
bool bareKeyByte (unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// How one byte is written inside a basic string: raw, a two-byte escape, or \u00XX.
const char* shortEscape (unsigned char c)
{
    switch (c)
    {
        case 0x08: return "\\b";
        case '\n': return "\\n";
        case 0x0C: return "\\f";
        case '\r': return "\\r";
        case '"':  return "\\\"";
        case '\\': return "\\\\";
        default:   return nullptr;
    }
}

// Tab stays raw, and so do bytes from 0x80 up, which keeps multi-byte UTF-8 sequences intact.
bool needsEscape (unsigned char c) { return c == '"' || c == '\\' || c == 0x7F || (c < 0x20 && c != '\t'); }

std::size_t escapedLength (unsigned char c)
{
    if (! needsEscape (c))
        return 1;
    return shortEscape (c) != nullptr ? 2 : 6;
}

// Appends text to a string, or only counts it: one walk serves the writer and the measuring pass,
// so both give the same verdict and length by construction.
struct TextSink
{
    std::string& text;
    std::size_t size() const { return text.size(); }
    void put (char c) { text += c; }
    void put (std::string_view s) { text += s; }
    void escapedByte (unsigned char c)
    {
        if (! needsEscape (c))
            text += static_cast<char> (c);
        else if (const char* e = shortEscape (c))
            text += e;
        else
        {
            static const char hex[] = "0123456789ABCDEF";
            text += "\\u00";
            // The high half comes first: 0x1F gives '1' and then 'F'.
            text += hex[c >> 4];
            text += hex[c & 15];
        }
    }
    void escaped (std::string_view s)
    {
        // Start of the stretch not yet copied. For a"b the loop appends a, then the escaped quote,
        // and sets run to 2; the append after the loop adds b.
        std::size_t run = 0;
        for (std::size_t i = 0; i < s.size(); ++i)
        {
            const auto c = static_cast<unsigned char> (s[i]);
            if (! needsEscape (c))
                continue;
            text.append (s.data() + run, i - run);
            escapedByte (c);
            run = i + 1;
        }
        text.append (s.data() + run, s.size() - run);
    }
};

struct CountSink
{
    std::size_t n = 0;
    std::size_t size() const { return n; }
    void put (char) { ++n; }
    void put (std::string_view s) { n += s.size(); }
    void escapedByte (unsigned char c) { n += escapedLength (c); }
    void escaped (std::string_view s)
    {
        for (char c : s)
            n += escapedLength (static_cast<unsigned char> (c));
    }
};

template <typename Sink>
void putKey (Sink& out, std::string_view k)
{
    // An empty key starts as not bare and comes out as a pair of quotes. A key such as a.b is
    // quoted because of its point, which would otherwise split it into two path parts.
    bool bare = ! k.empty();
    for (char c : k)
        bare = bare && bareKeyByte (static_cast<unsigned char> (c));
    if (bare)
        return out.put (k);
    out.put ('"');
    out.escaped (k);
    out.put ('"');
}

template <typename Sink>
class Writer
{
public:
    explicit Writer (Sink& s) : out (s) {}

    // `path` holds the header path of t; sub-tables extend it in place and restore it.
    bool table (const Table& t, int depth)
    {
        if (depth > maxDepth)
            return false;
        for (const auto& e : t.entries)
        {
            // This loop counts and checks all entries, including the sections and header arrays it
            // then skips, so the later loops need not check keys again. A table at depth 16 passes
            // only when it has no entries.
            if (! countItem() || depth == maxDepth || ! keyOk (e.key))
                return false;
            // These must wait until the plain keys are out: in TOML a key after a header line
            // belongs to the table that header opened.
            if (isSection (e.value) || isHeaderArray (e.value))
                continue;
            key (e.key);
            out.put (" = ");
            if (! value (e.value, depth + 1, true))
                return false;
            out.put ('\n');
            if (tooLong())
                return false;
        }
        for (const auto& e : t.entries)
        {
            if (! isSection (e.value))
                continue;
            // With "a" in the path and an entry b, the path becomes a.b for the header and
            // everything below it, then shrinks back to a for the next sibling.
            const auto restore = extendPath (e.key, depth);
            if (! header (false) || ! table (*e.value.table(), depth + 1))
                return false;
            path.resize (restore);
        }
        for (const auto& e : t.entries)
        {
            if (! isHeaderArray (e.value))
                continue;
            const auto& tables = *e.value.tableArray();
            // Headers cannot express an array with no elements, so an empty one fails the whole
            // write.
            if (tables.empty() || tables.size() > maxElements)
                return false;
            const auto restore = extendPath (e.key, depth);
            // Each element repeats the same [[path]] line and counts as an item in addition to the
            // entry that holds the array.
            for (const auto& element : tables)
                if (! countItem() || ! header (true) || ! table (element, depth + 1))
                    return false;
            path.resize (restore);
        }
        return true;
    }

private:
    static bool isSection (const Value& v)
    {
        const auto* t = v.table();
        return t != nullptr && ! t->inlineForm;
    }

    // An array of tables written under [[...]] headers: empty, or with an element not in inline form.
    static bool isHeaderArray (const Value& v)
    {
        const auto* tables = v.tableArray();
        if (tables == nullptr)
            return false;
        // Claiming the empty array here sends it to the header loop of table, which refuses it.
        if (tables->empty())
            return true;
        for (const auto& t : *tables)
            if (! t.inlineForm)
                return true;
        return false;
    }

    // Counts before comparing, so item 65,536 still passes and the next one fails.
    bool countItem() { return ++items <= maxItems; }
    // Checked after output, so the text may overshoot the limit by a piece before the walk stops.
    bool tooLong() const { return out.size() > maxTextBytes; }
    static bool keyOk (const std::string& k) { return k.size() <= maxKeyBytes && validUtf8 (k); }

    void key (std::string_view k) { putKey (out, k); }

    // Appends a key to the header path (after a point below the root); returns the old length.
    std::size_t extendPath (std::string_view k, int depth)
    {
        const std::size_t old = path.size();
        // The root has depth 0 and adds no point, so the path never starts with one.
        if (depth > 0)
            path += '.';
        appendKeyText (path, k);
        return old;
    }

    bool header (bool arrayHeader)
    {
        // The blank line separates sections; a text that opens with a header gets none before it.
        if (out.size() != 0)
            out.put ('\n');
        out.put (arrayHeader ? "[[" : "[");
        out.put (path);
        out.put (arrayHeader ? "]]\n" : "]\n");
        return ! tooLong();
    }

    // multiLine is true only for a value directly after a key of a table under a header or of the
    // root. Values nested in arrays or inline tables get false, since an inline table has to stay
    // on one line.
    bool value (const Value& v, int depth, bool multiLine)
    {
        switch (v.kind())
        {
            case Kind::String: return string (*v.string(), multiLine) && ! tooLong();
            case Kind::Integer: integer (*v.integer()); return ! tooLong();
            case Kind::Decimal: return decimal (*v.decimal()) && ! tooLong();
            case Kind::Boolean: out.put (*v.boolean() ? "true" : "false"); return ! tooLong();
            case Kind::Array: return array (*v.array());
            case Kind::Table: return inlineTable (*v.table(), depth);
            case Kind::TableArray: return inlineTables (*v.tableArray(), depth, multiLine);
        }
        return false;
    }

    bool inlineTables (const std::vector<Table>& tables, int depth, bool multiLine)
    {
        if (tables.empty() || tables.size() > maxElements)
            return false;
        // In the multi-line form each element has its own line and ends with a comma, the last one
        // too; the one-line form puts commas only between elements.
        out.put (multiLine ? "[\n" : "[");
        for (std::size_t i = 0; i < tables.size(); ++i)
        {
            if (multiLine)
                out.put ("    ");
            else if (i > 0)
                out.put (", ");
            // The array adds no level of its own: its tables sit at the depth passed in, just as
            // header array elements sit one below their parent.
            if (! countItem() || ! inlineTable (tables[i], depth))
                return false;
            if (multiLine)
                out.put (",\n");
            if (tooLong())
                return false;
        }
        out.put (']');
        return true;
    }

    bool array (const std::vector<Value>& elements)
    {
        if (elements.size() > maxElements)
            return false;
        out.put ('[');
        for (std::size_t i = 0; i < elements.size(); ++i)
        {
            const auto k = elements[i].kind();
            // Relies on the numbering of Kind, where everything after Boolean is a container. The
            // kind must equal the first element's, so an integer next to a decimal fails.
            if (k != elements[0].kind() || k > Kind::Boolean)
                return false;
            if (i > 0)
                out.put (", ");
            // Depth 0 is a filler: only scalars get this far, and their branches ignore it.
            if (! value (elements[i], 0, false))
                return false;
        }
        out.put (']');
        return true;
    }

    bool inlineTable (const Table& t, int depth)
    {
        if (depth > maxDepth)
            return false;
        // Handled before the depth test below, so empty braces are still allowed at depth 16.
        if (t.entries.empty())
        {
            out.put ("{}");
            return true;
        }
        if (depth == maxDepth)
            return false;
        out.put ("{ ");
        for (std::size_t i = 0; i < t.entries.size(); ++i)
        {
            const auto& e = t.entries[i];
            if (! countItem() || ! keyOk (e.key))
                return false;
            if (i > 0)
                out.put (", ");
            key (e.key);
            out.put (" = ");
            if (! value (e.value, depth + 1, false) || tooLong())
                return false;
        }
        out.put (" }");
        return true;
    }

    bool string (const std::string& s, bool multiLine)
    {
        if (s.size() > maxStringBytes || ! validUtf8 (s))
            return false;
        // Without a line feed the one-line form is used even where several lines are allowed.
        if (! multiLine || s.find ('\n') == std::string::npos)
        {
            out.put ('"');
            out.escaped (s);
            out.put ('"');
            return true;
        }
        // Line feeds raw; a quote raw unless it ends the text or another quote follows, so no run
        // of quotes can close the string early.
        out.put ("\"\"\"\n");
        // TOML drops a line feed directly after the opening quotes, so the one just written is not
        // part of the text, and a leading line feed in s survives. In x""y the first quote is
        // escaped, as another follows, and the second stays raw.
        for (std::size_t i = 0; i < s.size(); ++i)
        {
            const auto c = static_cast<unsigned char> (s[i]);
            if (c == '\n' || (c == '"' && i + 1 < s.size() && s[i + 1] != '"'))
                out.put (static_cast<char> (c));
            else
                out.escapedByte (c);
        }
        out.put ("\"\"\"");
        return true;
    }

    void digits (std::uint64_t m, int minDigits)
    {
        char buf[24];
        int n = 0;
        // Digits come out lowest first and are reversed below. The loop runs at least once, so 0
        // gives "0", and it pads with zeros up to minDigits. The largest 64-bit value has 20
        // digits, which fits the buffer.
        do
        {
            buf[n++] = static_cast<char> ('0' + m % 10);
            m /= 10;
        } while (m != 0 || n < minDigits);
        while (n > 0)
            out.put (buf[--n]);
    }

    void integer (std::int64_t i)
    {
        if (i < 0)
            out.put ('-');
        // Negating in unsigned arithmetic avoids the overflow that -i would have for the smallest
        // integer, whose magnitude is 2^63.
        digits (i < 0 ? ~static_cast<std::uint64_t> (i) + 1 : static_cast<std::uint64_t> (i), 1);
    }

    bool decimal (const Decimal& d)
    {
        if (! d.valid())
            return false;
        // The sign is written apart from the digits, because the whole part may be 0: mantissa -5
        // at 1 place is -0.5. For minus zero the mantissa carries no sign at all.
        if (d.negativeZero != 0 || d.mantissa < 0)
            out.put ('-');
        const auto m = static_cast<std::uint64_t> (d.mantissa < 0 ? -d.mantissa : d.mantissa);
        std::uint64_t scale = 1;
        for (int p = 0; p < d.places; ++p)
            scale *= 10;
        digits (m / scale, 1);
        out.put ('.');
        // Padding keeps the zeros after the point: mantissa -1005 at 3 places splits by 1000 into
        // 1 and 5 and is written as -1.005.
        digits (m % scale, d.places);
        return true;
    }

    Sink& out;
    std::size_t items = 0;
    // A real string even when the sink only counts, since header needs its text or length again
    // for each array element.
    std::string path;
};
} // namespace

std::string write (const Table& root)
{
    std::string text;
    TextSink sink { text };
    // On failure the partly built text is dropped. An empty root also gives an empty text, so only
    // the ok flag of measure tells the two apart.
    if (! Writer<TextSink> (sink).table (root, 0))
        return {};
    return text;
}

Measure measure (const Table& root)
{
    CountSink sink;
    if (! Writer<CountSink> (sink).table (root, 0))
        return {};
    return { true, sink.n };
}

void appendKeyText (std::string& out, std::string_view key)
{
    TextSink sink { out };
    putKey (sink, key);
}

std::string keyText (std::string_view key)
{
    std::string s;
    appendKeyText (s, key);
    return s;
}
} // namespace cabir::toml
