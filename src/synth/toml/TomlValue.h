#pragma once
// The value tree of the cabinet files' TOML subset: strings, 64-bit integers, exact decimals,
// booleans, arrays of one scalar kind, tables and arrays of tables. Tables keep their entries in
// insertion order (the writing order) and index them with an AVL tree for lookup. Every value,
// table and key remembers where it began in the source (0:0 when built in code).
// Plain data: any thread, no shared state.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace cabir::toml
{
// Limits shared by the writer, the measuring pass and the parser.
inline constexpr std::size_t maxTextBytes = 1048576;      // input and written text
inline constexpr std::size_t maxItems = 65536;            // entries and table-array elements of one document
inline constexpr std::size_t maxElements = 65536;         // elements of one array or table array
inline constexpr std::size_t maxStringBytes = 65536;
inline constexpr std::size_t maxKeyBytes = 256;
inline constexpr int maxDepth = 16;                       // a table at this depth may hold no entries
inline constexpr int maxPlaces = 9;
inline constexpr std::int64_t maxMantissa = std::int64_t (1) << 53;

// Line and column from 1; the column counts characters (UTF-8 continuation bytes do not advance it).
struct Position
{
    std::int32_t line = 0;
    std::int32_t column = 0;
    bool operator== (const Position&) const = default;
};

// An exact fixed-point number, mantissa / 10^places. Valid when places is 1..9, |mantissa| <= 2^53
// and negativeZero (zero written with a minus sign) is set only with mantissa 0.
struct Decimal
{
    std::int64_t mantissa = 0;
    std::uint8_t places = 1;
    std::uint8_t negativeZero = 0;

    bool valid() const;
    // Rounds |x| * 10^places half away from zero; NaN or a magnitude above 2^53 gives the invalid
    // decimal {0, 0 places}. The sign bit of x gives the sign, so -0.0001 at 3 places is minus zero.
    static Decimal fromDouble (double x, int places);
    // -0.0 for negativeZero, else mantissa / 10^places.
    double toDouble() const;

    bool operator== (const Decimal&) const = default;
};

// Kinds in their fixed numbering (the index of Value::payload).
enum class Kind : std::uint8_t { String = 0, Integer, Decimal, Boolean, Array, Table, TableArray };

// How a table came to exist; only the parser reads it.
enum class Origin : std::uint8_t { Implicit = 0, Dotted = 1, Header = 2, Inline = 3 };

struct Entry;
class Value;

class Table
{
public:
    // One AVL node per entry, addressed by 1-based entry number (0 = none).
    struct Node
    {
        std::uint32_t left = 0, right = 0;
        std::int32_t height = 1;
    };

    struct Inserted
    {
        bool inserted = false;
        Value* value = nullptr;   // the stored value, none when the key was present
    };

    bool inlineForm = false;      // written in braces on its key's line instead of under a header
    Position position;            // where the table was opened
    std::vector<Entry> entries;   // insertion order = writing order
    std::vector<Node> nodes;      // the index, parallel to entries
    std::uint32_t root = 0;
    Origin origin = Origin::Implicit;

    // Appends a new entry; a key already present is left as it was and gives {false, none}.
    Inserted insert (std::string key, Value value, Position keyPosition = {});
    Value* find (std::string_view key);
    const Value* find (std::string_view key) const;
    // The 0-based entry number of key, or -1.
    std::ptrdiff_t indexOf (std::string_view key) const;

    // Same content: entry keys in order, kinds, payloads and inline forms (positions and origins
    // are where a value came from, not what it is, and are not compared).
    bool operator== (const Table& other) const;
};

class Value
{
public:
    using Payload = std::variant<std::string, std::int64_t, Decimal, bool, std::vector<Value>, Table, std::vector<Table>>;

    Payload payload;
    Position position;

    Value() = default;

    static Value ofString (std::string s, Position at = {});
    static Value ofInteger (std::int64_t i, Position at = {});
    static Value ofDecimal (Decimal d, Position at = {});
    static Value ofBool (bool b, Position at = {});
    static Value ofArray (std::vector<Value> elements, Position at = {});
    static Value ofTable (Table t, Position at = {});
    static Value ofTableArray (std::vector<Table> tables, Position at = {});

    Kind kind() const { return static_cast<Kind> (payload.index()); }

    // The payload of that kind, or none.
    const std::string* string() const { return std::get_if<std::string> (&payload); }
    const std::int64_t* integer() const { return std::get_if<std::int64_t> (&payload); }
    const Decimal* decimal() const { return std::get_if<Decimal> (&payload); }
    const bool* boolean() const { return std::get_if<bool> (&payload); }
    const std::vector<Value>* array() const { return std::get_if<std::vector<Value>> (&payload); }
    std::vector<Value>* array() { return std::get_if<std::vector<Value>> (&payload); }
    const Table* table() const { return std::get_if<Table> (&payload); }
    Table* table() { return std::get_if<Table> (&payload); }
    const std::vector<Table>* tableArray() const { return std::get_if<std::vector<Table>> (&payload); }
    std::vector<Table>* tableArray() { return std::get_if<std::vector<Table>> (&payload); }

    // Same content, positions aside (see Table::operator==).
    bool operator== (const Value& other) const { return payload == other.payload; }
};

struct Entry
{
    std::string key;       // at most 256 bytes
    Value value;
    Position keyPosition;
};

// Whether bytes are valid UTF-8 (no over-long forms, surrogates or code points above U+10FFFF).
bool validUtf8 (std::string_view bytes);
} // namespace cabir::toml
