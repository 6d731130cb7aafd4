/*
 * Converts a cabinet choice to its TOML text and back. Writing fills a tree of Tables through
 * Builder, hands it to write and trims one header from the result. Reading parses the text and
 * walks the tree with TableReaders, while the helpers for sub-tables add their notes to one shared
 * list. That list is judged only after the whole tree has been visited, so a refusal comes back as
 * the default State with ok false, not as a half-filled one. Ranges are checked on reading only.
 */
#include "synth/CabinetFile.h"

#include <cmath>
#include <optional>

#include "synth/toml/TomlWriter.h"

namespace cabir::toml
{
namespace
{
// lround is defined only for finite values inside the 64-bit range.
std::optional<std::int64_t> rounded (double x)
{
    // Both limits are powers of two and so exact as doubles; the largest 64-bit integer is not,
    // and would round up to the upper limit, which is why that test excludes equality.
    if (! std::isfinite (x) || x <= -9223372036854775808.0 || x >= 9223372036854775808.0)
        return std::nullopt;
    // Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
    return static_cast<std::int64_t> (std::llround (x));
}

const char* backText (std::int32_t back)
{
    // Every integer gets a word: anything below 0 is written as "own" and anything above 2 as
    // "half", so a back of 7 would read back as 3.
    if (back <= -1) return "own";
    if (back == 0) return "closed";
    if (back == 1) return "ported";
    if (back == 2) return "open";
    return "half";
}

std::int32_t backValue (const std::string& text)
{
    if (text == "closed") return 0;
    if (text == "ported") return 1;
    if (text == "open") return 2;
    if (text == "half") return 3;
    // "own" has no line above: it ends here as -1, the box's own back.
    return -1;
}

std::int32_t snapSlope (std::int64_t slope)
{
    // A limit belongs to the step above it: 8 gives 6, 9 gives 12, 35 gives 24 and 36 gives 48.
    // The reader admits 6 to 48, and this brings whatever lies between to one of the four slopes
    // State allows.
    if (slope < 9) return 6;
    if (slope < 18) return 12;
    if (slope < 36) return 24;
    return 48;
}

// Builds tables entry by entry, remembering when a whole-number value could not be made.
struct Builder
{
    // Set by integer and never cleared, so a Builder serves one text; writeState tests it after
    // the last entry.
    bool failed = false;

    void integer (Table& t, const char* key, double x)
    {
        if (const auto i = rounded (x))
            t.insert (key, Value::ofInteger (*i));
        else
            failed = true;
    }
    static void decimal (Table& t, const char* key, double x, int places) { t.insert (key, Value::ofDecimal (Decimal::fromDouble (x, places))); }
    static void boolean (Table& t, const char* key, bool b) { t.insert (key, Value::ofBool (b)); }
    static void string (Table& t, const char* key, const std::string& s) { t.insert (key, Value::ofString (s)); }

    // `model` is left out when empty, unless the microphone's default model is not empty (mic B's
    // is "u87"): an empty model left out would read back as that default.
    Table mic (const State::Mic& m, const State::Mic& defaults)
    {
        Table t;
        boolean (t, "on", m.on);
        if (! m.model.empty() || ! defaults.model.empty())
            string (t, "model", m.model);
        decimal (t, "x", m.x, 3);
        decimal (t, "y", m.y, 3);
        decimal (t, "distance", m.distance, 3);
        decimal (t, "angle", m.angle, 1);
        return t;
    }

    Table eq (const State::Eq& e)
    {
        Table t;
        boolean (t, "on", e.on);
        // The pass frequencies are doubles in State but whole numbers in the file: 80.4 is written
        // as 80.
        integer (t, "high_pass", e.highPass);
        integer (t, "low_pass", e.lowPass);
        t.insert ("high_pass_slope", Value::ofInteger (e.highPassSlope));
        t.insert ("low_pass_slope", Value::ofInteger (e.lowPassSlope));
        const char* names[] = { "bell1", "bell2", "bell3" };
        for (std::size_t i = 0; i < 3; ++i)
        {
            Table bell;
            integer (bell, "hz", e.bells[i].hz);
            decimal (bell, "db", e.bells[i].db, 1);
            decimal (bell, "q", e.bells[i].q, 2);
            t.insert (names[i], Value::ofTable (std::move (bell)));
        }
        return t;
    }
};

bool fatal (const std::vector<Note>& notes, Refusal* why)
{
    // Stops at the first note whose nonFatal is 0, so the caller hears of the earliest one in
    // reading order. When there is none, why is left untouched.
    for (const auto& note : notes)
        if (note.nonFatal == 0)
        {
            if (why != nullptr)
            {
                why->kind = Refusal::Note;
                why->note = note;
            }
            return true;
        }
    return false;
}

// A sub-table of a reader, or none (with a wrong-kind note when the key holds another kind).
const Table* subTable (TableReader& reader, std::vector<Note>& notes, const char* key)
{
    const Value* v = reader.lookup (key);
    // An absent key is not an error: no note is added, and the caller leaves the defaults in
    // place.
    if (v == nullptr)
        return nullptr;
    if (const Table* t = v->table())
        return t;
    std::string path = reader.path();
    // The top reader has an empty path, so a wrong-kind "mic" is reported as "mic" and not as
    // ".mic".
    if (! path.empty())
        path += '.';
    path += key;
    notes.push_back ({ WrongKind, 0, path, v->position });
    return nullptr;
}

void readMic (TableReader& parent, std::vector<Note>& notes, const char* key, State::Mic& mic, double* shift)
{
    const Table* t = subTable (parent, notes, key);
    if (t == nullptr)
        return;
    auto r = parent.child (*t, key);
    r.getBool ("on", mic.on);
    r.getString ("model", true, mic.model);
    r.getDecimal ("x", { -1.5, true, 1.5, true }, mic.x);
    r.getDecimal ("y", { -1.5, true, 1.5, true }, mic.y);
    r.getDecimal ("distance", { 0.001, true, 2.0, true }, mic.distance);
    r.getDecimal ("angle", { 0.0, true, 90.0, true }, mic.angle);
    // The shift is a field of State rather than of Mic, hence the separate pointer. Microphone A
    // passes null, so the key is looked up for B only.
    if (shift != nullptr)
        r.getDecimal ("shift", { -2.0, true, 2.0, true }, *shift);
    r.finish();
}

void readEq (TableReader& top, std::vector<Note>& notes, State::Eq& eq, std::int64_t& highSlope, std::int64_t& lowSlope)
{
    const Table* t = subTable (top, notes, "eq");
    if (t == nullptr)
        return;
    auto r = top.child (*t, "eq");
    r.getBool ("on", eq.on);
    r.getDecimal ("high_pass", { 0.0, true, 2000.0, true }, eq.highPass);
    r.getDecimal ("low_pass", { 0.0, true, 24000.0, true }, eq.lowPass);
    // The slopes go to 64-bit locals of the caller because State holds them as 32-bit fields;
    // readState snaps and stores them afterwards.
    r.getInteger ("high_pass_slope", { 6, true, 48, true }, true, highSlope);
    r.getInteger ("low_pass_slope", { 6, true, 48, true }, true, lowSlope);
    const char* names[] = { "bell1", "bell2", "bell3" };
    for (std::size_t i = 0; i < 3; ++i)
    {
        const Table* b = subTable (r, notes, names[i]);
        // A missing bell keeps its own default, such as 800 Hz for bell2, and the loop goes on to
        // the next.
        if (b == nullptr)
            continue;
        auto br = r.child (*b, names[i]);
        br.getDecimal ("hz", { 20.0, true, 20000.0, true }, eq.bells[i].hz);
        br.getDecimal ("db", { -24.0, true, 24.0, true }, eq.bells[i].db);
        br.getDecimal ("q", { 0.1, true, 20.0, true }, eq.bells[i].q);
        br.finish();
    }
    r.finish();
}
} // namespace

std::string writeState (const State& s)
{
    Builder b;
    Table root;
    root.insert ("cabir", Value::ofInteger (1));
    b.string (root, "box", s.box);
    b.string (root, "back", backText (s.back));
    // From here on, options still at their default are left out: an empty speaker, cone or room,
    // wall off, an untouched equaliser.
    if (! s.speaker.empty())
        b.string (root, "speaker", s.speaker);
    if (s.wall)
        b.boolean (root, "wall", true);
    if (! s.cone.empty())
        b.string (root, "cone", s.cone);
    if (! s.room.empty())
        b.string (root, "room", s.room);
    b.boolean (root, "horn", s.horn);
    b.integer (root, "horn_db", s.hornDb);
    b.decimal (root, "blend", s.blend, 3);
    b.boolean (root, "align", s.align);
    b.boolean (root, "invert", s.invert);

    Table mic;
    const State defaults;
    mic.insert ("a", Value::ofTable (b.mic (s.micA, defaults.micA)));
    auto micB = b.mic (s.micB, defaults.micB);
    // The shift must go in before micB is moved into the mic table below.
    b.decimal (micB, "shift", s.shift, 3);
    mic.insert ("b", Value::ofTable (std::move (micB)));
    root.insert ("mic", Value::ofTable (std::move (mic)));
    // A NaN in the equaliser compares unequal to the default, so the section is not dropped
    // silently: it is built, and a NaN frequency then sets failed.
    if (! (s.eq == State::Eq {}))
        root.insert ("eq", Value::ofTable (b.eq (s.eq)));
    // A failed whole number has left its key out of the tree. Writing on would give a text that
    // looks complete but has lost a value, so none is given at all.
    if (b.failed)
        return {};

    auto text = write (root);
    // A table of sub-tables only is written as its own empty header: drop "[mic]" and its blank
    // line so the top-level keys lead straight to [mic.a].
    static const std::string emptyMic = "[mic]\n\n[mic.a]";
    // The 7 characters are "[mic]" and its two line feeds; "[mic.a]" stays where it is.
    if (const auto at = text.find (emptyMic); at != std::string::npos)
        text.erase (at, 7);
    return text;
}

ReadResult readState (const char* text, std::size_t length, Refusal* why)
{
    auto parsed = parse (text, length);
    if (! parsed.ok())
    {
        if (why != nullptr)
        {
            why->kind = Refusal::Parse;
            why->parse = parsed.error;
        }
        return {};
    }
    State s;
    std::vector<Note> notes;
    TableReader top (parsed.root, notes, true, "");
    // The version only has to pass its range of 1 to 1; its value is not used later. The back and
    // the horn level also go to locals, as State holds them in other types, and are converted at
    // the end.
    std::int64_t version = 0;
    std::string back = "own";
    std::int64_t hornDb = 0;
    top.getInteger ("cabir", { 1, true, 1, true }, false, version);
    top.getString ("box", false, s.box);
    top.getString ("back", true, back);
    top.getString ("speaker", true, s.speaker);
    top.getBool ("wall", s.wall);
    top.getString ("cone", true, s.cone);
    top.getString ("room", true, s.room);
    top.getBool ("horn", s.horn);
    top.getInteger ("horn_db", { -12, true, 0, true }, true, hornDb);
    top.getDecimal ("blend", { 0.0, true, 1.0, true }, s.blend);
    top.getBool ("align", s.align);
    top.getBool ("invert", s.invert);

    if (const Table* mic = subTable (top, notes, "mic"))
    {
        auto r = top.child (*mic, "mic");
        readMic (r, notes, "a", s.micA, nullptr);
        readMic (r, notes, "b", s.micB, &s.shift);
        r.finish();
    }
    // 12 is also the default in State::Eq, so without an eq table the slopes come through
    // snapSlope unchanged and the equaliser still equals State::Eq {}.
    std::int64_t highSlope = 12, lowSlope = 12;
    readEq (top, notes, s.eq, highSlope, lowSlope);
    top.finish();

    // This has to follow all the reading above, since any of those steps may still add a note.
    if (fatal (notes, why))
        return {};
    // Tested after the notes, so a fatal note is the reason given when both apply.
    if (s.box.empty())
    {
        if (why != nullptr)
            why->kind = Refusal::EmptyBox;
        return {};
    }
    s.back = backValue (back);
    s.hornDb = static_cast<double> (hornDb);
    // A slope of 30 in the file is stored as 24, and 24 is what writeState would then write.
    s.eq.highPassSlope = snapSlope (highSlope);
    s.eq.lowPassSlope = snapSlope (lowSlope);
    return { std::move (s), true };
}
} // namespace cabir::toml
