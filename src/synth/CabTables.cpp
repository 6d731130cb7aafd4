/*
 * Loads the two built-in cabinet tables and checks them against the catalogues and a hand-kept
 * index of expected sections. Each table is parsed on first use and then shared as a constant. A
 * check walks the catalogue's boxes, finds the index row of each and compares the table's sections
 * with both, stopping at the first difference. The result travels up as text, where an empty
 * string means agreement. Values are read from a section's own keys, without resolving
 * inheritance, so a cap section must spell out what is compared here.
 */
#include "synth/CabTables.h"

#include <cmath>
#include <vector>

#include "synth/BinaryData.h"
#include "synth/CabDescription.h"
#include "synth/Catalog.h"
#include "synth/GuitarCabData.h"

namespace cabir::synth
{
namespace
{
// One row of a table's cabinet index: the placements besides the cap (with the microphone they
// lay over the cap's, if any), the seed, the alignment and whether a horn-off section exists.
struct Placement
{
    const char* position;
    const char* mic;   // "" for the cap's own
};

// `box` has to equal a catalogue box id, and the section names to look for are built from that id.
// Seed and alignment are compared with the text in the cap section.
struct IndexRow
{
    const char* box;
    std::vector<Placement> others;
    long seed;
    const char* alignment;
    bool hornOff;
};

const std::vector<IndexRow>& bassIndex()
{
    static const std::vector<IndexRow> rows {
        { "1x12-round", { { "edge", "" }, { "offaxis", "sm57" } }, 11201, "ported", true },
        { "1x15-round", { { "edge", "md421" }, { "distance", "u87" } }, 11501, "ported", true },
        { "2x10-round", { { "edge", "" }, { "offaxis", "sm57" } }, 21001, "ported", true },
        { "2x12-round", { { "edge", "" }, { "offaxis", "sm57" } }, 21201, "ported", true },
        { "4x10-round", { { "edge", "" }, { "offaxis", "sm57" } }, 41001, "ported", true },
        { "1x15-classic", { { "edge", "md421" }, { "distance", "u87" } }, 15051, "ported", true },
        { "2x10-classic-tall", { { "edge", "" }, { "offaxis", "sm57" } }, 21051, "sealed", false },
        { "2x10-classic", { { "edge", "" }, { "offaxis", "sm57" } }, 21052, "ported", true },
        { "4x10-classic", { { "edge", "" }, { "offaxis", "sm57" } }, 41051, "sealed", true },
        { "4x10-classic-tall", { { "edge", "" }, { "distance", "u87" } }, 41052, "ported", true },
        { "6x10-classic", { { "edge", "" }, { "offaxis", "sm57" } }, 61051, "ported", true },
        { "8x10-classic", { { "edge", "md421" }, { "distance", "u87" } }, 81051, "sealed", true },
        { "8x8-round", { { "edge", "" }, { "offaxis", "sm57" } }, 88001, "ported", true },
        { "1x15-plain", { { "edge", "md421" }, { "distance", "u87" } }, 11591, "sealed", false },
        { "2x10-plain", { { "edge", "" }, { "offaxis", "sm57" } }, 21091, "sealed", false },
        { "4x10-plain", { { "edge", "" }, { "offaxis", "sm57" } }, 41091, "sealed", false },
        { "8x10-plain", { { "edge", "md421" }, { "distance", "u87" } }, 81091, "sealed", false },
        { "4x10-neo", { { "edge", "" }, { "offaxis", "sm57" } }, 41071, "ported", false },
        { "2x10-neo", { { "edge", "" }, { "offaxis", "sm57" } }, 21071, "ported", false },
        { "1x15-neo", { { "edge", "md421" }, { "distance", "u87" } }, 15071, "ported", false },
        { "4x6-neo", { { "edge", "" }, { "offaxis", "sm57" } }, 60471, "ported", false },
        { "2x12-neo", { { "edge", "" }, { "offaxis", "sm57" } }, 12271, "ported", false },
        { "1x12-light", { { "edge", "" }, { "offaxis", "sm57" } }, 11281, "ported", false },
        { "1x15-light", { { "edge", "md421" }, { "distance", "u87" } }, 11581, "ported", false },
        { "2x10-light", { { "edge", "" }, { "offaxis", "sm57" } }, 21081, "ported", false },
        { "2x12-light", { { "edge", "" }, { "offaxis", "sm57" } }, 21281, "ported", false },
        { "4x10-light", { { "edge", "" }, { "offaxis", "sm57" } }, 41081, "ported", false },
        { "2x15-light", { { "edge", "md421" }, { "distance", "u87" } }, 21581, "ported", false },
    };
    return rows;
}

const std::vector<IndexRow>& guitarIndex()
{
    static const std::vector<IndexRow> rows {
        { "4x12-closed", { { "edge", "" }, { "offaxis", "" }, { "distance", "u87" } }, 41214, "sealed", false },
        { "2x12-vertical", { { "edge", "" }, { "offaxis", "md421" }, { "distance", "ribbon" } }, 21232, "half", false },
        { "2x12-open", { { "edge", "" }, { "offaxis", "md421" }, { "distance", "ribbon" } }, 21201, "open", false },
        { "1x12-open", { { "edge", "" }, { "offaxis", "md421" }, { "distance", "u87" } }, 11220, "open", false },
        { "4x10-open", { { "edge", "" }, { "offaxis", "md421" }, { "distance", "ribbon" } }, 41022, "open", false },
        { "2x10-open", { { "edge", "" }, { "offaxis", "md421" }, { "distance", "u87" } }, 21021, "open", false },
        { "1x10-open", { { "edge", "" }, { "offaxis", "md421" }, { "distance", "u87" } }, 11011, "open", false },
    };
    return rows;
}

// Gives the first section of that name, or null. The pointer refers into `sections` and is good
// only while that list lives unchanged.
const KeyMap* section (const Sections& sections, const std::string& name)
{
    for (const auto& [n, keys] : sections)
        if (n == name)
            return &keys;
    return nullptr;
}

// A missing key and an empty value both come back as an empty string, so a comparison with a
// non-empty text fails for either.
std::string value (const KeyMap& keys, const char* key)
{
    const auto it = keys.find (key);
    return it == keys.end() ? std::string() : it->second;
}

// The catalogue holds floats and the table is read as doubles: 0.3f widens to about 0.300000012,
// so an exact comparison with 0.3 would fail.
bool near (double a, float b) { return std::abs (a - static_cast<double> (b)) < 1e-6; }

// Only the first pair counts; further pairs are ignored, and an empty list never matches.
bool samePoint (const std::vector<std::pair<double, double>>& pairs, const Catalog::Point& p)
{
    return ! pairs.empty() && near (pairs[0].first, p.x) && near (pairs[0].second, p.y);
}

// The name of the first section of `prefix` in an inherit list ("mic-md421" → "md421").
std::string inherited (const std::string& list, const std::string& prefix)
{
    for (std::size_t from = 0; from <= list.size();)
    {
        auto comma = list.find (',', from);
        if (comma == std::string::npos)
            comma = list.size();
        auto part = list.substr (from, comma - from);
        // For a part of blanks only, the search gives npos and the erase empties the part. The
        // next line then adds 1 to npos, which wraps to 0 and is harmless on an empty string.
        part.erase (0, part.find_first_not_of (" \t"));
        part.erase (part.find_last_not_of (" \t") + 1);
        from = comma + 1;
        if (part.rfind (prefix, 0) == 0)
            return part.substr (prefix.size());
    }
    return {};
}

// Returns the first difference found as a message, or an empty string. The cap section is compared
// first, then the other placements, then the horn-off variant.
std::string checkBox (const Sections& sections, const Catalog::Box& box, const IndexRow& row)
{
    const std::string cap = box.id + " cap";
    const auto* keys = section (sections, cap);
    if (keys == nullptr)
        return "no section [" + cap + "]";
    const auto where = "[" + cap + "] ";
    const auto baffle = readNumbers (value (*keys, "baffle"));
    if (baffle.size() < 2 || ! near (baffle[0], box.width) || ! near (baffle[1], box.height))
        return where + "baffle differs from the catalogue's size";
    const auto drivers = readPairs (*keys, "driver_xy");
    // The counts are compared first, which keeps the index into the catalogue's drivers in range.
    // Drivers must also stand in the same order.
    bool sameDrivers = drivers.size() == box.drivers.size();
    for (std::size_t i = 0; sameDrivers && i < drivers.size(); ++i)
        sameDrivers = near (drivers[i].first, box.drivers[i].x) && near (drivers[i].second, box.drivers[i].y);
    if (! sameDrivers)
        return where + "driver_xy differs from the catalogue's drivers";
    const auto radius = readNumbers (value (*keys, "effective_radius_m"));
    if (radius.empty() || ! near (radius[0], box.radius))
        return where + "effective_radius_m differs from the catalogue's radius";
    const bool hornAbsent = value (*keys, "horn") == "absent";
    const auto horn = readPairs (*keys, "horn_xy");
    // A box with a horn needs a matching first point and no "absent"; a box without one must say
    // horn = absent outright, since leaving the key out fails.
    if (box.hasHorn ? (hornAbsent || ! samePoint (horn, box.horn)) : ! hornAbsent)
        return where + "horn differs from the catalogue's";
    const bool rear = value (*keys, "port_face") == "rear";
    const bool ported = value (*keys, "alignment") == "ported";
    const auto port = readPairs (*keys, "equivalent_port_xy");
    // A catalogue port must be ported, not on the rear, and at the same point. Without one,
    // "ported" passes only with port_face = rear, while "sealed" or "open" passes whatever the
    // face.
    if (box.hasPort ? (rear || ! ported || ! samePoint (port, box.port)) : (ported && ! rear))
        return where + "port differs from the catalogue's";
    const auto inherit = value (*keys, "inherit");
    // A list without a "mic-" entry yields an empty name, which agrees only with an empty default
    // in the catalogue. The speaker check below works the same way.
    if (inherited (inherit, "mic-") != box.defaultMic)
        return where + "microphone differs from the catalogue's " + box.defaultMic;
    if (inherited (inherit, "speaker-") != box.defaultSpeaker)
        return where + "speaker differs from the catalogue's '" + box.defaultSpeaker + "'";

    // Compared as text, so 11201 has to be written exactly so; "011201" would differ.
    if (value (*keys, "seed") != std::to_string (row.seed))
        return where + "seed is not " + std::to_string (row.seed);
    if (value (*keys, "alignment") != row.alignment)
        return where + "alignment is not " + row.alignment;
    for (const auto& p : row.others)
    {
        const std::string name = box.id + " " + p.position;
        const auto* other = section (sections, name);
        // For "1x12-round offaxis" this gives "1x12-round cap, mic-sm57, pos-offaxis", and for its
        // edge, which has no microphone, "1x12-round cap, pos-edge". The order matters because
        // later names win in resolveInherit, letting the microphone override the cap's. The
        // comparison is exact, including the single space after each comma.
        const std::string want = cap + ", " + (*p.mic != 0 ? "mic-" + std::string (p.mic) + ", " : "") + "pos-" + p.position;
        if (other == nullptr || value (*other, "inherit") != want)
            return "[" + name + "] should inherit " + want;
    }
    // The loop above finds missing sections; this one finds extra ones, but only under these three
    // position names.
    for (const char* position : { "edge", "offaxis", "distance" })
    {
        bool listed = false;
        for (const auto& p : row.others)
            listed = listed || std::string (p.position) == position;
        if (! listed && section (sections, box.id + " " + position) != nullptr)
            return "[" + box.id + " " + position + "] is not in the cabinet index";
    }
    const auto* hornOff = section (sections, cap + " horn-off");
    // Checked in both directions: a horn-off section the row promises must exist, and one it
    // doesn't promise must not.
    if (row.hornOff != (hornOff != nullptr))
        return "[" + cap + " horn-off] " + (row.hornOff ? "is missing" : "is not in the cabinet index");
    if (hornOff != nullptr && (value (*hornOff, "inherit") != cap || value (*hornOff, "horn") != "absent"))
        return "[" + cap + " horn-off] should inherit " + cap + " and set horn = absent";
    return {};
}

std::string checkTable (const Sections& sections, const Catalog& catalog, const std::vector<IndexRow>& index)
{
    // Together with the lookup of each box below, equal sizes mean a row without a box can't go
    // unnoticed as long as the catalogue's ids are distinct.
    if (index.size() != catalog.boxes.size())
        return "the cabinet index and the catalogue differ in size";
    for (const auto& box : catalog.boxes)
    {
        const IndexRow* row = nullptr;
        // The search doesn't stop at a match, so the last of two rows for the same box would be
        // used.
        for (const auto& r : index)
            if (box.id == r.box)
                row = &r;
        if (row == nullptr)
            return box.id + " is not in the cabinet index";
        if (auto problem = checkBox (sections, box, *row); ! problem.empty())
            return problem;
    }
    return {};
}
} // namespace

// The stored size is passed along, so the length doesn't depend on a terminating zero. Each call
// makes a fresh copy.
std::string bassTableText() { return std::string (BinaryData::cabinets_txt, BinaryData::cabinets_txtSize); }
std::string guitarTableText() { return std::string (GuitarCabData::guitarcabinets_txt, GuitarCabData::guitarcabinets_txtSize); }

// The static is initialised once even when several threads call first, and the reference stays
// good until the program ends. No options are disabled here, so every option section is laid over
// its target.
const Sections& bassTable()
{
    static const Sections table = parseTable (bassTableText());
    return table;
}

const Sections& guitarTable()
{
    static const Sections table = parseTable (guitarTableText());
    return table;
}

// The guitar table is looked at only when the bass table agrees, so one message can hide further
// differences. Empty means both agree.
std::string firstTableDisagreement()
{
    if (auto problem = checkTable (bassTable(), bassCatalog(), bassIndex()); ! problem.empty())
        return "cabinets.txt: " + problem;
    if (auto problem = checkTable (guitarTable(), guitarCatalog(), guitarIndex()); ! problem.empty())
        return "guitar-cabinets.txt: " + problem;
    return {};
}
} // namespace cabir::synth
