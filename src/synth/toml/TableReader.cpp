#include "synth/toml/TableReader.h"

namespace cabir::toml
{
TableReader::TableReader (const Table& table, std::vector<Note>& noteList, bool nonFatal, std::string pathPrefix)
    : source (table), notes (noteList), unknownNonFatal (nonFatal), prefix (std::move (pathPrefix)), seen (table.entries.size(), false)
{
}
bool TableReader::getInteger (std::string_view, const IntegerRange&, bool, std::int64_t&) { return false; }
bool TableReader::getString (std::string_view, bool, std::string&) { return false; }
bool TableReader::getBool (std::string_view, bool&) { return false; }
bool TableReader::getDecimal (std::string_view, const DecimalRange&, double&) { return false; }
const Value* TableReader::lookup (std::string_view key) { return see (key); }
TableReader TableReader::child (const Table& sub, std::string_view key) const { return { sub, notes, unknownNonFatal, pathOf (key) }; }
void TableReader::finish() { finished = true; }
std::string TableReader::pathOf (std::string_view key) const { return prefix + "." + std::string (key); }
const Value* TableReader::see (std::string_view) { return nullptr; }
} // namespace cabir::toml
