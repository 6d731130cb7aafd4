#pragma once
// Typed lookup of known keys in one table: each getter checks kind and range, stores into the
// caller's variable only on success, and otherwise adds a note; `finish` notes every key nothing
// asked for. The notes are shared by the readers of a document's tables and the caller decides
// which of them reject its input. Any thread; a reader is used by one thread at a time.
#include "synth/toml/TomlValue.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cabir::toml
{
enum NoteCode : std::int32_t { Missing = 0, WrongKind = 1, OutOfRange = 2, UnknownKey = 3 };

struct Note
{
    std::int32_t code = Missing;
    std::int32_t nonFatal = 0;
    std::string path;     // the reader's prefix, '.', and the key as the writer writes it
    Position position;
};

// Inclusive bounds, each optional.
struct IntegerRange
{
    std::int64_t min = 0;
    bool hasMin = false;
    std::int64_t max = 0;
    bool hasMax = false;
};

struct DecimalRange
{
    double min = 0.0;
    bool hasMin = false;
    double max = 0.0;
    bool hasMax = false;
};

class TableReader
{
public:
    // `unknownNonFatal` is the flag given to unknown-key notes; `pathPrefix` names this table.
    TableReader (const Table& table, std::vector<Note>& notes, bool unknownNonFatal, std::string pathPrefix);

    // Each returns true when it stored into `out`.
    bool getInteger (std::string_view key, const IntegerRange& range, bool optional, std::int64_t& out);
    bool getString (std::string_view key, bool optional, std::string& out);
    bool getBool (std::string_view key, bool& out);          // a missing key is no note
    bool getDecimal (std::string_view key, const DecimalRange& range, double& out);   // accepts integers up to 900,719,925,474,099

    // Looks a key up by hand (a sub-table the caller enters) and marks it seen; none when missing.
    const Value* lookup (std::string_view key);
    // A reader over a sub-table found with lookup: same notes and flag, path extended by key.
    TableReader child (const Table& sub, std::string_view key) const;

    // Once: an unknown-key note for every entry no getter or lookup asked for.
    void finish();

    const Table& table() const { return source; }
    const std::string& path() const { return prefix; }

private:
    std::string pathOf (std::string_view key) const;
    const Value* see (std::string_view key);
    const Value* required (std::string_view key, bool optional);   // a missing-key note unless optional

    const Table& source;
    std::vector<Note>& notes;
    bool unknownNonFatal;
    std::string prefix;
    std::vector<bool> seen;
    bool finished = false;
};
} // namespace cabir::toml
