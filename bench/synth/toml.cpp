// The cabinet files' TOML reader beside toml++ on the same texts in the same run: a cabinet file
// read field by field (per byte: ours must not be slower), and inputs at the reader's limits —
// 1 MiB of text, 65,536 items, tables 16 deep, an error late in a long line of multi-byte
// characters — at a quarter, half and all of their size (each at most 30 ms, linear in size).
#include "../dsp/BenchRatios.h"

#include "synth/toml/TableReader.h"
#include "synth/toml/TomlParser.h"

#include <toml++/toml.h>

#include <string>
#include <vector>

namespace
{
namespace ct = cabir::toml;

const std::string cabinetText = R"(name = "BENCH 4x10"
style = "Bench"
cabir = 1
box = "4x10-classic"
back = "closed"
speaker = "paper"
wall = false
cone = "paper"
horn = true
horn_db = -3.0
blend = 0.350
align = true
invert = false

[mic.a]
on = true
model = "sm57"
x = 0.120
y = -0.045
distance = 0.025
angle = 0.0

[mic.b]
on = true
model = "md421"
x = -0.210
y = 0.080
distance = 0.150
angle = 15.0
shift = 0.000

[eq]
on = true
high_pass = 40
low_pass = 5200
high_pass_slope = 24
low_pass_slope = 12

[eq.bell1]
hz = 120
db = 1.5
q = 0.70

[eq.bell2]
hz = 650
db = -2.0
q = 1.20

[eq.bell3]
hz = 2800
db = 0.5
q = 1.00
)";

const char* topKeys[] = { "name", "style", "cabir", "box", "back", "speaker", "wall", "cone", "horn", "horn_db", "blend", "align", "invert" };
const char* micKeys[] = { "on", "model", "x", "y", "distance", "angle", "shift" };
const char* eqKeys[] = { "on", "high_pass", "low_pass", "high_pass_slope", "low_pass_slope" };
const char* bellKeys[] = { "hz", "db", "q" };

// Every field of a cabinet text through the typed reader; returns a checksum.
double readOurs (const std::string& text)
{
    const auto doc = ct::parse (text);
    if (! doc.ok())
        return -1.0;
    std::vector<ct::Note> notes;
    ct::TableReader root (doc.root, notes, true, "");
    double sum = 0.0;
    auto any = [&] (ct::TableReader& r, const char* key)
    {
        const ct::Value* v = r.lookup (key);
        if (v == nullptr) return;
        switch (v->kind())
        {
            case ct::Kind::String: { std::string s; r.getString (key, false, s); sum += double (s.size()); break; }
            case ct::Kind::Boolean: { bool b = false; r.getBool (key, b); sum += b; break; }
            default: { double d = 0; r.getDecimal (key, {}, d); sum += d; break; }
        }
    };
    // Reads the named sub-table's keys, then runs `inside` on its reader before finishing it.
    auto section = [&] (ct::TableReader& parent, const char* name, auto&& inside)
    {
        const auto* v = parent.lookup (name);
        if (v == nullptr || v->table() == nullptr)
            return;
        auto r = parent.child (*v->table(), name);
        inside (r);
        r.finish();
    };
    auto keys = [&] (auto& list) { return [&] (ct::TableReader& r) { for (const char* k : list) any (r, k); }; };
    keys (topKeys) (root);
    section (root, "mic", [&] (ct::TableReader& mic) { for (const char* m : { "a", "b" }) section (mic, m, keys (micKeys)); });
    section (root, "eq", [&] (ct::TableReader& eq)
    {
        keys (eqKeys) (eq);
        for (const char* b : { "bell1", "bell2", "bell3" })
            section (eq, b, keys (bellKeys));
    });
    root.finish();
    return sum + double (notes.size());
}

double readPeer (const std::string& text)
{
    try
    {
        const auto doc = ::toml::parse (text);
        double sum = 0.0;
        auto any = [&] (const ::toml::node_view<const ::toml::node>& v)
        {
            if (auto s = v.value<std::string_view>()) sum += double (s->size());
            else if (auto b = v.value<bool>()) sum += *b;
            else if (auto d = v.value<double>()) sum += *d;
        };
        for (const char* k : topKeys)
            any (doc[k]);
        for (const char* name : { "a", "b" })
            for (const char* k : micKeys)
                any (doc["mic"][name][k]);
        for (const char* k : eqKeys)
            any (doc["eq"][k]);
        for (const char* name : { "bell1", "bell2", "bell3" })
            for (const char* k : bellKeys)
                any (doc["eq"][name][k]);
        return sum;
    }
    catch (const ::toml::parse_error&)
    {
        return -1.0;
    }
}

// Inputs at the limits, built to `scale` (1, 2 or 4 quarters) of their full size.
std::string bigText (int quarters)   // 1 MiB of 64-byte lines with strings
{
    std::string t;
    const int lines = 16384 * quarters / 4;
    char buf[80];
    for (int i = 0; i < lines; ++i)
    {
        std::snprintf (buf, sizeof buf, "k%06d = \"%s\"\n", i, "abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmno");
        t += buf;
    }
    return t;
}

std::string manyItems (int quarters)   // up to 65,536 one-line entries
{
    std::string t;
    const int lines = 65536 * quarters / 4;
    for (int i = 0; i < lines; ++i)
    {
        t += 'k';
        t += std::to_string (i);
        t += " = ";
        t += std::to_string (i);
        t += '\n';
    }
    return t;
}

std::string deepTables (int quarters)   // sections 15 deep, each with a value and an empty table at depth 16
{
    std::string t;
    const int sections = 3840 * quarters / 4;   // 17 items each: 65,280 in all
    for (int i = 0; i < sections; ++i)
    {
        t += "[s";
        t += std::to_string (i);
        for (int d = 1; d < 15; ++d)
            t += ".d";
        t += "]\nv = 1\ne = {}\n";
    }
    return t;
}

std::string lateErrorLine (int quarters)   // one long line of multi-byte strings, refused at its end
{
    std::string element = "\"";
    for (int i = 0; i < 1000; ++i)
        element += "\xC3\xA9";
    element += "\", ";
    std::string t = "k = [";
    for (int i = 0, n = 520 * quarters / 4; i < n; ++i)
        t += element;
    return t + "x]\n";
}

void registerAll()
{
    using Fn = double (*) (const std::string&);
    static std::vector<std::pair<std::string, std::string>> texts;
    texts.emplace_back ("cabinet text", cabinetText);
    for (int q : { 1, 2, 4 })
    {
        const std::string at = std::string ("/").append (std::to_string (q)) + "q";
        texts.emplace_back ("1 MiB text" + at, bigText (q));
        texts.emplace_back ("65536 items" + at, manyItems (q));
        texts.emplace_back ("depth 16" + at, deepTables (q));
        texts.emplace_back ("late error, multi-byte line" + at, lateErrorLine (q));
    }
    for (const auto& [name, text] : texts)
        for (const auto& [impl, fn] : { std::pair<const char*, Fn> { "ours", readOurs }, { "toml++", readPeer } })
        {
            const std::string* t = &text;
            auto* b = benchmark::RegisterBenchmark ((std::string (impl) + "/" + name).c_str(), [t, fn = fn] (benchmark::State& state)
            {
                for (auto _ : state)
                    benchmark::DoNotOptimize (fn (*t));
                state.SetBytesProcessed (std::int64_t (state.iterations()) * std::int64_t (t->size()));
                state.counters["bytes"] = double (t->size());
            });
            if (name != "cabinet text")
                b->Unit (benchmark::kMillisecond);
        }
}
} // namespace

int main (int argc, char** argv)
{
    registerAll();
    return quen::bench::runWithRatios (argc, argv);
}
