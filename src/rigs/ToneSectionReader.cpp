/*
 * Reads the "tone" and "blend" arrays of a stage object into the stage's sections and blends. Bad
 * input has three outcomes: contradictory structure throws ManifestRejected and ends the read, a
 * faulty section or blend is dropped, and some unusable entries are merely skipped. Each named
 * tone element leaves a record of its name, and each "hz_by" link is noted, even when the section
 * itself is dropped. Links between sections are checked only after the whole tone array is read,
 * because a band may name a section that comes later.
 */
#include "rigs/ToneSectionReader.h"

#include <algorithm>
#include <set>

namespace veldra::device::detail
{
using json::Json;

namespace
{
// For contradictions that spoil the manifest as a whole; nothing here catches it. A fault confined
// to one section is reported by returning false instead.
[[noreturn]] void reject() { throw ManifestRejected {}; }

bool bandTypeOf (const Json& object, int32_t& type)
{
    auto* v = json::member (object, "type");
    if (v == nullptr || ! v->is_string())
        return false;
    auto& text = v->get_ref<const std::string&>();
    if (text == "low_shelf") type = lowShelf;
    else if (text == "bell") type = bell;
    else if (text == "high_shelf") type = highShelf;
    else if (text == "tilt") type = tilt;
    else return false;
    return true;
}

bool positiveAt (const Json& object, const char* key, double& field)
{
    auto n = json::numberAt (object, key);
    if (! n || ! (*n > 0.0))
        return false;
    field = *n;
    return true;
}

// A pair key: an array of exactly two numbers.
bool pairAt (const Json& object, const char* key, double (&pair)[2])
{
    auto* v = json::member (object, key);
    if (v == nullptr || ! v->is_array() || v->size() != 2 || ! (*v)[0].is_number() || ! (*v)[1].is_number())
        return false;
    pair[0] = (*v)[0].get<double>();
    pair[1] = (*v)[1].get<double>();
    return true;
}

void readGrid (const Json& object, AnalysisGrid& grid)
{
    auto* v = json::member (object, "grid");
    if (v == nullptr || ! v->is_object())
        return;
    json::readDouble (*v, "f_lo", grid.fLo);
    json::readDouble (*v, "f_hi", grid.fHi);
    json::readInt (*v, "points", grid.points);
}

void readTrusted (const Json& object, TrustedRange& trusted)
{
    auto* v = json::member (object, "trusted");
    if (v == nullptr || ! v->is_object())
        return;
    json::readDouble (*v, "lo_hz", trusted.loHz);
    json::readDouble (*v, "hi_hz", trusted.hiHz);
    json::readInt (*v, "lo_index", trusted.loIndex);
    json::readInt (*v, "hi_index", trusted.hiIndex);
    json::readDouble (*v, "span_db", trusted.spanDb);
    json::readInt (*v, "levels", trusted.levels);
}

// "norm" must be present exactly when the section is swept, in every object position.
void checkNorms (const Json* positions, int32_t sweep)
{
    if (positions == nullptr || ! positions->is_array())
        return;
    // Entries that are not objects are passed over, as the position loops do too. A missing norm
    // at sweep 10 and a stray norm at sweep 0 both reject.
    for (auto& p : *positions)
        if (p.is_object() && json::has (p, "norm") != (sweep > 0))
            reject();
}

// The fields every kind of position shares: its value, its label and, on a swept section, its
// place on the sweep.
template <typename Position>
Position positionHead (const Json& p, int32_t sweep)
{
    Position pos;
    json::readString (p, "value", pos.value);
    json::readString (p, "label", pos.label);
    if (sweep > 0)
        json::readDouble (p, "norm", pos.norm);
    return pos;
}

// A reference of 1 to 6 decimal digits (surrounding white space removed) within 0..sweep.
bool referenceStepValid (const std::string& reference, int32_t sweep)
{
    auto first = reference.find_first_not_of (" \t\r\n\f\v");
    if (first == std::string::npos)
        return false;
    auto last = reference.find_last_not_of (" \t\r\n\f\v");
    auto digits = reference.substr (first, last - first + 1);
    // Signs, decimal points and inner spaces fail here, so the value cannot be negative, and the
    // six-digit limit keeps std::stol in range. With sweep 10, " 7 " passes while "11" and "5.0"
    // do not.
    if (digits.empty() || digits.size() > 6 || ! std::all_of (digits.begin(), digits.end(), [] (char c) { return c >= '0' && c <= '9'; }))
        return false;
    return std::stol (digits) <= sweep;
}

// One bad band fails the list and, through the caller, the whole section, so bands already pushed
// to out are discarded with it. An empty array succeeds with no bands.
bool readPositionBands (const Json& position, std::vector<PositionBand>& out)
{
    auto* list = json::member (position, "sections");
    if (list == nullptr || ! list->is_array())
        return false;
    for (auto& element : *list)
    {
        PositionBand band;
        if (! element.is_object() || ! bandTypeOf (element, band.type)
            || ! positiveAt (element, "hz", band.hz) || ! positiveAt (element, "q", band.q))
            return false;
        auto gain = json::numberAt (element, "gain_db");
        if (! gain || ! json::isFinite (*gain))
            return false;
        band.gainDb = *gain;
        // Only a tilt band reads its pivot, clamped so that 1.4 becomes 1; other types keep 0.5
        // even if the key is present.
        band.pivot = 0.5;
        if (band.type == tilt)
        {
            json::readDouble (element, "pivot", band.pivot);
            band.pivot = std::clamp (band.pivot, 0.0, 1.0);
        }
        out.push_back (band);
    }
    return true;
}

struct Follower
{
    std::string hzBy;
    bool hasQAt = false;
};

// What crossCheckFollowers needs to know of a named section. The entry is added before the section
// is fully checked, so a link to a section that is later dropped still counts.
struct Registered
{
    std::string name;
    bool usesFrequency = false;
    bool usesQ = false;
};

struct Kept
{
    ToneSection section;
    bool usesFrequency = false;
};

// Reads one "tone" element; returns true when the section is kept.
bool readToneSection (const Json& element, Kept& kept, std::vector<Registered>& registry, std::vector<Follower>& followers)
{
    if (json::has (element, "positions") && json::has (element, "sections"))
        reject();

    ToneSection& s = kept.section;
    json::readString (element, "name", s.name);
    json::readInt (element, "sweep", s.sweep);
    json::readString (element, "placement", s.placement);
    json::readString (element, "reference", s.reference);
    json::readString (element, "default", s.defaultValue);
    json::readValueMap (element, "operating_point", s.operatingPoint);
    readTrusted (element, s.trusted);
    readGrid (element, s.grid);

    const Json* positions = json::member (element, "positions");
    const bool positionsArray = positions != nullptr && positions->is_array();

    bool usesBands = false, usesCurve = false, usesFrequency = false, usesQ = false;
    if (positionsArray)
    {
        for (auto& p : *positions)
        {
            if (! p.is_object())
                continue;
            // A position gives bands, a curve or a frequency, not two of them. The flags gathered
            // here must also agree across the section, which the check after the loop enforces.
            const bool b = json::has (p, "sections"), c = json::has (p, "db"), f = json::has (p, "hz");
            if (int (b) + int (c) + int (f) > 1)
                reject();
            // Bands inside a position are fixed, so the keys that make a band move are refused
            // here.
            if (b)
                if (auto* list = json::member (p, "sections"); list->is_array())
                    for (auto& e : *list)
                        if (e.is_object() && (json::has (e, "range_db") || json::has (e, "hz_at") || json::has (e, "q_at") || json::has (e, "hz_by")))
                            reject();
            usesBands |= b;
            usesCurve |= c;
            usesFrequency |= f;
            usesQ |= f && json::has (p, "q");
        }
        if (int (usesBands) + int (usesCurve) + int (usesFrequency) > 1)
            reject();
    }

    if (! s.name.empty())
        registry.push_back ({ s.name, usesFrequency, usesQ });

    if (usesFrequency)
    {
        if (! s.name.empty() && positionsArray)
        {
            std::set<std::string> seen;
            for (auto& p : *positions)
            {
                if (! p.is_object())
                    continue;
                std::string value;
                json::readString (p, "value", value);
                if (! seen.insert (value).second)
                    reject();
            }
        }
        s.placement = "post";
        s.grid = {};
        s.trusted = {};
    }

    checkNorms (positions, s.sweep);
    if (usesBands && s.sweep > 0)
        reject();

    bool failed = false;
    // A curve section without a positive point count skips this loop, ends with no positions and
    // is dropped below.
    if (positionsArray && (usesBands || usesFrequency || s.grid.points > 0))
    {
        bool havePrevious = false;
        double previousNorm = 0.0;
        for (auto& p : *positions)
        {
            if (! p.is_object())
                continue;
            auto pos = positionHead<TonePosition> (p, s.sweep);

            if (usesFrequency)
            {
                auto hz = json::numberAt (p, "hz");
                // This fails the section even for a position without a value, because the skip for
                // those comes later.
                if (! hz || ! json::isFinite (*hz) || ! (*hz > 0.0)) { failed = true; break; }
                pos.hz = *hz;
                if (usesQ)
                {
                    auto q = json::numberAt (p, "q");
                    if (! q || ! json::isFinite (*q) || ! (*q > 0.0)) { failed = true; break; }
                    pos.q = *q;
                }
                // On a swept frequency section, norm must lie in 0..1 and rise strictly from one
                // stored position to the next: 0, 0.5, 0.5 fails at the third. Skipped positions
                // do not count as the previous one.
                if (s.sweep > 0)
                {
                    auto norm = json::numberAt (p, "norm");
                    if (! norm || ! json::isFinite (*norm) || *norm < 0.0 || *norm > 1.0
                        || (havePrevious && ! (*norm > previousNorm)))
                    { failed = true; break; }
                }
            }
            else if (usesBands)
            {
                if (! readPositionBands (p, pos.bands)) { failed = true; break; }
            }
            else
            {
                json::readDouble (p, "level_db", pos.levelDb);
                json::readNumberList (p, "db", pos.curveDb);
            }

            if (pos.value.empty())
                continue;
            // A curve of the wrong length costs just this position, not the section: with 64 grid
            // points, a curve of 63 values is not stored.
            if (! usesBands && ! usesFrequency && pos.curveDb.size() != static_cast<size_t> (std::max (0, s.grid.points)))
                continue;
            havePrevious = true;
            previousNorm = pos.norm;
            s.positions.push_back (std::move (pos));
        }
    }

    if (auto* list = json::member (element, "sections"); list != nullptr && list->is_array())
    {
        // This pass collects the links of all bands before the next one can stop at a bad band, so
        // the counts in crossCheckFollowers do not depend on whether the section survives.
        for (auto& e : *list)
        {
            if (! e.is_object() || ! json::has (e, "hz_by"))
                continue;
            auto& by = e["hz_by"];
            if (! by.is_string() || by.get_ref<const std::string&>().empty() || json::has (e, "hz_at"))
                reject();
            followers.push_back ({ by.get<std::string>(), json::has (e, "q_at") });
        }
        for (auto& e : *list)
        {
            ToneBand band;
            bool ok = e.is_object() && bandTypeOf (e, band.type) && positiveAt (e, "hz", band.hz)
                      && positiveAt (e, "q", band.q) && pairAt (e, "range_db", band.rangeDb);
            if (ok && band.type == tilt && json::has (e, "pivot"))
            {
                auto pivot = json::numberAt (e, "pivot");
                ok = pivot.has_value();
                if (ok)
                    band.pivot = *pivot;
            }
            if (ok && json::has (e, "hz_at"))
                ok = pairAt (e, "hz_at", band.hzAt) && band.hzAt[0] > 0.0 && band.hzAt[1] > 0.0;
            if (ok && json::has (e, "q_at"))
                ok = pairAt (e, "q_at", band.qAt) && band.qAt[0] > 0.0 && band.qAt[1] > 0.0;
            if (! ok)
            {
                failed = true;
                break;
            }
            // An end equal to the band's own frequency is stored as 0: hz 800 with hz_at [400,
            // 800] becomes [400, 0]. The check above accepts only positive ends, so this 0 cannot
            // be mistaken for a value that was read.
            for (auto& v : band.hzAt)
                if (v == band.hz)
                    v = 0.0;
            for (auto& v : band.qAt)
                if (v == band.q)
                    v = 0.0;
            json::readString (e, "hz_by", band.hzBy);
            s.bands.push_back (std::move (band));
        }
    }

    if (! s.bands.empty() && ! (s.sweep > 0 && referenceStepValid (s.reference, s.sweep)))
        failed = true;

    // An unknown default costs an unswept section just that default; on a swept section it is left
    // as read.
    if (s.sweep <= 0 && ! s.defaultValue.empty()
        && std::none_of (s.positions.begin(), s.positions.end(), [&] (auto& p) { return p.value == s.defaultValue; }))
        s.defaultValue.clear();

    // Elements with both keys were rejected at the start, so the last test in effect drops a
    // section that ended with neither positions nor bands.
    if (failed || s.name.empty() || s.positions.empty() == s.bands.empty())
        return false;
    if (s.bands.empty() && s.positions.size() < 2)
        return false;
    // The reference must name a position that was stored, so a section whose reference position
    // was skipped above is dropped too.
    if (! s.positions.empty()
        && std::none_of (s.positions.begin(), s.positions.end(), [&] (auto& p) { return ! s.reference.empty() && p.value == s.reference; }))
        return false;

    kept.usesFrequency = usesFrequency;
    return true;
}

// The counts use the registry and the follower list, which include dropped sections; the matching
// after them uses only kept ones. A link can therefore pass the counts and still find no source.
void crossCheckFollowers (std::vector<Kept>& kept, const std::vector<Registered>& registry, const std::vector<Follower>& followers)
{
    for (auto& f : followers)
    {
        const Registered* match = nullptr;
        int count = 0;
        for (auto& r : registry)
            if (r.name == f.hzBy) { ++count; match = &r; }
        // With no match, count is 0 and the short circuit keeps the null match from being read.
        // Two sections of the same name reject because the link would be ambiguous. A moving q may
        // come from the source or from "q_at", not from both.
        if (count != 1 || ! match->usesFrequency || (f.hasQAt && match->usesQ))
            reject();
    }
    for (auto& r : registry)
    {
        if (! r.usesFrequency)
            continue;
        auto refs = std::count_if (followers.begin(), followers.end(), [&] (auto& f) { return f.hzBy == r.name; });
        if (refs != 1)
            reject();
    }

    auto frequencySource = [&] (const std::string& name) -> const ToneSection* {
        for (auto& k : kept)
            if (k.usesFrequency && k.section.name == name && ! k.section.positions.empty()
                && k.section.bands.empty() && k.section.positions.front().hz > 0.0)
                return &k.section;
        return nullptr;
    };

    // Filled from kept bands only, so a frequency section whose follower was dropped is not listed
    // and stays in kept. Erasing waits until after the loop, because source points into kept.
    std::set<std::string> followed;
    for (auto& k : kept)
        for (auto& band : k.section.bands)
        {
            if (band.hzBy.empty())
                continue;
            auto* source = frequencySource (band.hzBy);
            if (source == nullptr)
            {
                // The source was dropped while reading. The band stays at its own hz instead of
                // naming a section that is gone.
                band.hzBy.clear();
                continue;
            }
            auto at = std::find_if (source->positions.begin(), source->positions.end(),
                                    [&] (auto& p) { return p.value == source->reference; });
            // Source and band must agree at the reference position, without tolerance: a band at
            // hz 800 needs a reference position of exactly 800, and the same q if the source gives
            // one.
            if (at == source->positions.end() || band.hz != at->hz || (at->q > 0.0 && band.q != at->q))
                reject();
            followed.insert (band.hzBy);
        }

    // A followed frequency section only carries its follower's frequency: it is not a control.
    std::erase_if (kept, [&] (auto& k) { return k.usesFrequency && followed.count (k.section.name) > 0; });
}

void readBlends (const Json& stageObject, std::vector<BlendSection>& blends)
{
    auto* list = json::member (stageObject, "blend");
    if (list == nullptr || ! list->is_array())
        return;
    for (auto& element : *list)
    {
        if (! element.is_object())
            continue;
        BlendSection b;
        json::readString (element, "name", b.name);
        json::readInt (element, "sweep", b.sweep);
        json::readString (element, "reference", b.reference);
        json::readString (element, "dry_end", b.dryEnd);
        json::readString (element, "default", b.defaultValue);
        json::readString (element, "law", b.law);
        json::readBool (element, "gains_measured", b.gainsMeasured);
        json::readInt (element, "polarity", b.polarity);
        json::readValueMap (element, "operating_point", b.operatingPoint);
        readTrusted (element, b.trusted);
        readGrid (element, b.grid);
        json::readDouble (element, "dry_level_db", b.dryLevelDb);
        json::readNumberList (element, "dry", b.dryCurveDb);

        const Json* positions = json::member (element, "positions");
        checkNorms (positions, b.sweep);

        bool dropped = false;
        if (positions != nullptr && positions->is_array())
            for (auto& p : *positions)
            {
                if (! p.is_object())
                    continue;
                auto pos = positionHead<BlendPosition> (p, b.sweep);
                auto dry = json::numberAt (p, "dry_db");
                auto wet = json::numberAt (p, "wet_db");
                // An unswept blend needs both gains at each position, and one missing drops the
                // whole blend, even where the position has no value and would be left out anyway.
                // A swept blend may omit them and keeps the defaults.
                if (b.sweep <= 0 && (! dry || ! wet))
                {
                    dropped = true;
                    break;
                }
                if (dry) pos.dryDb = *dry;
                if (wet) pos.wetDb = *wet;
                if (! pos.value.empty())
                    b.positions.push_back (std::move (pos));
            }

        if (! dropped && ! b.name.empty() && ! b.positions.empty())
            blends.push_back (std::move (b));
    }
}
} // namespace

void readToneAndBlends (const Json& stageObject, ChainStage& stage)
{
    std::vector<Kept> kept;
    std::vector<Registered> registry;
    std::vector<Follower> followers;

    if (auto* tone = json::member (stageObject, "tone"); tone != nullptr && tone->is_array())
        for (auto& element : *tone)
        {
            if (! element.is_object())
                continue;
            Kept k;
            if (readToneSection (element, k, registry, followers))
                kept.push_back (std::move (k));
        }

    // Must run before the sections move into the stage: it still edits and erases entries, and if
    // it throws, no section has been added.
    crossCheckFollowers (kept, registry, followers);
    for (auto& k : kept)
        stage.sections.push_back (std::move (k.section));

    readBlends (stageObject, stage.blends);
}
} // namespace veldra::device::detail
