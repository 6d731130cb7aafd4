/*
 * Turns the text of a rig manifest into a RigManifest. readManifest resets its outputs and calls
 * read, which checks the format and schema, fills the header strings and then has readStage build
 * one record per chain object. A filter, lag, polarity or clean match that fails its checks is
 * dropped while the record around it is kept. A throw, or a failed check at the top level, rejects
 * the whole manifest.
 */
#include "rigs/RigManifest.h"

#include "rigs/ManifestJson.h"
#include "rigs/ToneSectionReader.h"

namespace veldra::device
{
using json::Json;

namespace
{
// Addresses shown to the user as links are kept only when they are secure web addresses.
void readSecureUrl (const Json& object, const char* key, std::string& field)
{
    // Read into a local first, so a rejected address leaves the field as it was. The prefix test
    // is case-sensitive.
    std::string text;
    json::readString (object, key, text);
    if (text.rfind ("https://", 0) == 0)
        field = std::move (text);
}

int32_t kindOf (const std::string& text)
{
    if (text == "nam") return ChainStage::capture;
    if (text == "ir") return ChainStage::impulse;
    if (text == "eq") return ChainStage::equaliser;
    // An unknown kind still yields a stage, which keeps its place in the chain; readStage then
    // reads just the common fields.
    return ChainStage::other;
}

int32_t roleOf (const std::string& text)
{
    if (text == "channel") return RigControl::channel;
    if (text == "gain") return RigControl::gain;
    if (text == "boost") return RigControl::boost;
    if (text == "topology") return RigControl::topology;
    return RigControl::generic;
}

void readFilter (const Json& stage, const char* key, FilterSpec& filter)
{
    auto* v = json::member (stage, key);
    if (v == nullptr || ! v->is_object())
        return;
    auto hz = json::numberAt (*v, "hz");
    auto slope = json::integerAt (*v, "db_per_oct");
    // A slope must be a positive whole number that survives the 32-bit field unchanged.
    if (! hz || ! (*hz > 0.0) || ! json::isFinite (*hz) || ! slope || *slope <= 0 || *slope > INT32_MAX)
        return;
    // Written only after both numbers passed, so a filter is either complete or still the default
    // that means none.
    filter.hz = *hz;
    filter.dbPerOct = static_cast<int32_t> (*slope);
    json::readString (*v, "placement", filter.placement);
}

std::optional<int32_t> integerInRange (const Json& object, const char* key, int64_t lo, int64_t hi)
{
    auto n = json::integerAt (object, key);
    // Out of range means absent, not clamped, and the check comes before the narrowing cast. For 0
    // to 48000, 50000 gives no value.
    if (! n || *n < lo || *n > hi)
        return std::nullopt;
    return static_cast<int32_t> (*n);
}

std::optional<int32_t> polarityAt (const Json& object)
{
    auto n = json::integerAt (object, "polarity");
    if (! n || (*n != -1 && *n != 1))
        return std::nullopt;
    return static_cast<int32_t> (*n);
}

// All or nothing: one bad corner, or a third one, drops the whole spec, so no partly read
// alignment is passed on. A missing corner list is accepted and leaves allpassHz empty.
std::optional<CleanMatchSpec> readCleanMatch (const Json& file)
{
    auto* v = json::member (file, "clean_match");
    if (v == nullptr || ! v->is_object())
        return std::nullopt;
    CleanMatchSpec spec;
    auto lag = integerInRange (*v, "lag_samples", 0, 48000);
    auto polarity = polarityAt (*v);
    if (! lag || ! polarity)
        return std::nullopt;
    spec.lagSamples = *lag;
    spec.polarity = *polarity;
    if (auto* list = json::member (*v, "allpass_hz"))
    {
        if (! list->is_array() || list->size() > 2)
            return std::nullopt;
        for (auto& corner : *list)
        {
            if (! corner.is_number() || ! json::isFinite (corner.get<double>()) || corner.get<double>() < 1.0)
                return std::nullopt;
            spec.allpassHz.push_back (corner.get<double>());
        }
    }
    return spec;
}

void readControls (const Json& stage, std::vector<RigControl>& controls)
{
    auto* list = json::member (stage, "controls");
    if (list == nullptr || ! list->is_array())
        return;
    for (auto& element : *list)
    {
        if (! element.is_object())
            continue;
        RigControl c;
        json::readString (element, "name", c.name);
        std::string role;
        json::readString (element, "role", role);
        c.role = roleOf (role);
        json::readValueList (element, "values", c.values);
        json::readStringList (element, "labels", c.labels);
        json::readInt (element, "sweep", c.sweep);
        // Settings are matched by control name, so a nameless control could not be addressed.
        if (! c.name.empty() && ! c.values.empty())
            controls.push_back (std::move (c));
    }
}

void readCaptureFiles (const Json& stage, std::vector<CaptureFile>& files)
{
    auto* list = json::member (stage, "files");
    if (list == nullptr || ! list->is_array())
        return;
    for (auto& element : *list)
    {
        if (! element.is_object())
            continue;
        CaptureFile f;
        json::readString (element, "file", f.file);
        // Skipped entries leave no gap, so a capture index counts the records kept here and not
        // the elements of the JSON array.
        if (f.file.empty())
            continue;
        json::readValueMap (element, "settings", f.settings);
        json::readDouble (element, "input_db", f.inputDb);
        f.lagSamples = integerInRange (element, "lag_samples", -48000, 48000);
        f.inputLagSamples = integerInRange (element, "input_lag_samples", -48000, 48000);
        f.polarity = polarityAt (element);
        f.epochs = integerInRange (element, "epochs", 0, INT32_MAX);
        if (auto esr = json::numberAt (element, "esr"); esr && json::isFinite (*esr) && *esr >= 0.0)
            f.esr = *esr;
        f.cleanMatch = readCleanMatch (element);
        json::readDouble (element, "output_db", f.outputDb);
        files.push_back (std::move (f));
    }
}

// The manifest is still being built at this point; just its name and rig id are read, so both have
// to be filled before the first stage.
ChainStage readStage (const Json& element, const RigManifest& manifest)
{
    ChainStage s;
    json::readString (element, "kind", s.kindText);
    s.kind = kindOf (s.kindText);
    json::readString (element, "slot", s.slot);

    if (auto* gear = json::member (element, "gear"); gear != nullptr && gear->is_object())
    {
        json::readString (*gear, "make", s.make);
        json::readString (*gear, "model", s.model);
        json::readString (*gear, "type", s.type);
        json::readInt (*gear, "year", s.year);
        json::readString (*gear, "serial_number", s.serialNumber);
        json::readString (*gear, "designed_in", s.designedIn);
        json::readString (*gear, "made_in", s.madeIn);
        readSecureUrl (*gear, "url", s.gearUrl);
    }

    json::readString (element, "tone_type", s.toneType);
    json::readString (element, "voicing", s.voicing);
    json::readString (element, "circuit", s.circuit);
    json::readDouble (element, "input_db", s.inputDb);
    json::readDouble (element, "output_db", s.outputDb);
    readFilter (element, "high_pass", s.highPass);
    readFilter (element, "low_pass", s.lowPass);

    switch (s.kind)
    {
        case ChainStage::impulse:
            json::readStringList (element, "files", s.irFiles);
            break;
        case ChainStage::equaliser:
            json::readString (element, "model", s.eqModel);
            json::readBool (element, "tone_only", s.toneOnly);
            json::readBool (element, "show_curve", s.showCurve);
            json::readValueMap (element, "defaults", s.eqDefaults);
            json::readStringList (element, "hidden", s.hiddenControls);
            break;
        case ChainStage::capture:
            // The title depends on the gear block having been read above; without a model the
            // rig's name stands in.
            s.captures.title = ! s.model.empty() ? s.model : manifest.name;
            s.captures.rigId = manifest.rigId;
            s.captures.slot = s.slot;
            readControls (element, s.captures.controls);
            readCaptureFiles (element, s.captures.files);
            // A throw from here reaches readManifest and discards the whole rig, not just this
            // stage.
            detail::readToneAndBlends (element, s);
            break;
        default:
            break;
    }
    return s;
}

void read (RigManifest& out, std::string_view text, bool& isRig)
{
    // With exceptions switched off, a syntax error comes back as a discarded value.
    auto root = Json::parse (text.begin(), text.end(), nullptr, false);
    if (root.is_discarded() || ! root.is_object())
        return;

    if (auto* format = json::member (root, "format"); format == nullptr || ! format->is_string() || *format != "veldrarig")
        return;
    if (json::has (root, "schema"))
    {
        // A manifest without a schema is accepted; one that has it must give a whole number from 1
        // to 5.
        auto schema = json::integerAt (root, "schema");
        if (! schema || *schema < 1 || *schema > 5)
            return;
    }

    // Built in a local and moved out at the end, so a throw halfway leaves no half-filled chain in
    // out.
    RigManifest m;
    json::readString (root, "rig_id", m.rigId);
    json::readString (root, "family_id", m.familyId);
    json::readString (root, "name", m.name);
    json::readString (root, "modeled_by", m.modeledBy);
    json::readString (root, "picture", m.picture);
    readSecureUrl (root, "url", m.url);

    auto* chain = json::member (root, "chain");
    if (chain == nullptr || ! chain->is_array())
    {
        // The header strings are handed over, but isRig stays false.
        out = std::move (m);
        return;
    }

    for (auto& element : *chain)
        if (element.is_object())
            m.chain.push_back (readStage (element, m));

    out = std::move (m);
    isRig = true;
}
} // namespace

void readManifest (RigManifest& out, std::string_view text, bool& isRig)
{
    // Reset before parsing, because read returns early on a rejection without touching either
    // output.
    isRig = false;
    out = {};
    try
    {
        read (out, text, isRig);
    }
    catch (...)   // a rejection of the tone or blend checks, or memory exhaustion on a hostile text
    {
        out = {};
        isRig = false;
    }
}
} // namespace veldra::device
