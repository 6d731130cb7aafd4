/*
 * Turns the entries of one parsed table into typed values and collects notes on whatever does not
 * fit. The getters go through see, which marks an entry as asked for, and then test kind and range
 * before they write to the caller. finish reports the entries left unmarked, so it has to come
 * after the last getter or lookup. A nested table gets its own reader through child, with its own
 * marks, while the notes go to one shared list.
 */
#include "synth/toml/TableReader.h"

#include "synth/toml/TomlWriter.h"


namespace cabir::toml
{
namespace
{
// The largest integer magnitude read as a decimal: every such value converts to a double exactly.
constexpr std::int64_t maxDecimalInteger = 900719925474099;
} // namespace

// Both references are kept, so the table and the note list must outlive the reader. The marks are
// sized here, one per entry, so the table must not gain entries while it is being read.
TableReader::TableReader (const Table& table, std::vector<Note>& noteList, bool nonFatal, std::string pathPrefix)
    : source (table), notes (noteList), unknownNonFatal (nonFatal), prefix (std::move (pathPrefix)), seen (table.entries.size(), false)
{
}

std::string TableReader::pathOf (std::string_view key) const
{
    // An empty prefix is left out along with its point: the key gain gives gain there, and
    // synth.gain under the prefix synth.
    std::string path = prefix;
    if (! path.empty())
        path += '.';
    appendKeyText (path, key);
    return path;
}

const Value* TableReader::see (std::string_view key)
{
    const auto i = source.indexOf (key);
    if (i < 0)
        return nullptr;
    // Marked before any kind or range check, so an entry with a bad value is not noted a second
    // time as an unknown key.
    seen[std::size_t (i)] = true;
    return &source.entries[std::size_t (i)].value;
}

const Value* TableReader::required (std::string_view key, bool optional)
{
    const Value* v = see (key);
    // A missing key has no position of its own, so the note points at the table.
    if (v == nullptr && ! optional)
        notes.push_back ({ Missing, 0, pathOf (key), source.position });
    return v;
}

const Value* TableReader::lookup (std::string_view key) { return see (key); }

TableReader TableReader::child (const Table& sub, std::string_view key) const
{
    // The parent's finish does not reach into the child, which needs its own call.
    return TableReader (sub, notes, unknownNonFatal, pathOf (key));
}

bool TableReader::getInteger (std::string_view key, const IntegerRange& range, bool optional, std::int64_t& out)
{
    const Value* v = required (key, optional);
    if (v == nullptr)
        return false;
    const auto* i = v->integer();
    if (i == nullptr)
        return notes.push_back ({ WrongKind, 0, pathOf (key), v->position }), false;
    if ((range.hasMin && *i < range.min) || (range.hasMax && *i > range.max))
        return notes.push_back ({ OutOfRange, 0, pathOf (key), v->position }), false;
    out = *i;
    return true;
}

bool TableReader::getString (std::string_view key, bool optional, std::string& out)
{
    const Value* v = required (key, optional);
    if (v == nullptr)
        return false;
    const auto* s = v->string();
    if (s == nullptr)
        return notes.push_back ({ WrongKind, 0, pathOf (key), v->position }), false;
    out = *s;
    return true;
}

bool TableReader::getBool (std::string_view key, bool& out)
{
    const Value* v = see (key);
    if (v == nullptr)
        return false;
    const auto* b = v->boolean();
    if (b == nullptr)
        return notes.push_back ({ WrongKind, 0, pathOf (key), v->position }), false;
    out = *b;
    return true;
}

bool TableReader::getDecimal (std::string_view key, const DecimalRange& range, double& out)
{
    const Value* v = see (key);
    if (v == nullptr)
        return false;
    double x;
    if (const auto* d = v->decimal())
    {
        if (! d->valid())
            return notes.push_back ({ OutOfRange, 0, pathOf (key), v->position }), false;
        x = d->toDouble();
    }
    else if (const auto* i = v->integer())
    {
        if (*i < -maxDecimalInteger || *i > maxDecimalInteger)
            return notes.push_back ({ OutOfRange, 0, pathOf (key), v->position }), false;
        x = double (*i);
    }
    else
        return notes.push_back ({ WrongKind, 0, pathOf (key), v->position }), false;
    if ((range.hasMin && x < range.min) || (range.hasMax && x > range.max))
        return notes.push_back ({ OutOfRange, 0, pathOf (key), v->position }), false;
    out = x;
    return true;
}

void TableReader::finish()
{
    if (finished)
        return;
    finished = true;
    for (std::size_t i = 0; i < seen.size(); ++i)
        if (! seen[i])
            notes.push_back ({ UnknownKey, unknownNonFatal ? 1 : 0, pathOf (source.entries[i].key), source.entries[i].keyPosition });
}
} // namespace cabir::toml
