// quenmar rig check PATH: reads a rig folder, its rig.json or a rig archive and prints the
// manifest exactly as the device library reads it, as JSON; a text that is not a rig gives
// "quenmar: not a rig: <reason>" and exit status 2.
#include "Command.h"

#include "rigs/DeviceLibrary.h"
#include "rigs/FileAccess.h"
#include "rigs/RigManifest.h"
#include "rigs/ZipArchive.h"

#include <nlohmann/json.hpp>

#include <iostream>

namespace
{
using namespace veldra::device;
using nlohmann::json;
using nlohmann::ordered_json;
namespace fs = std::filesystem;

template <typename T>
ordered_json optional (const std::optional<T>& v) { return v ? ordered_json (*v) : ordered_json(); }

ordered_json filterJson (const FilterSpec& f) { return { { "hz", f.hz }, { "dbPerOct", f.dbPerOct }, { "placement", f.placement } }; }
ordered_json gridJson (const AnalysisGrid& g) { return { { "fLo", g.fLo }, { "fHi", g.fHi }, { "points", g.points } }; }
ordered_json trustedJson (const TrustedRange& t)
{
    return { { "loHz", t.loHz }, { "hiHz", t.hiHz }, { "loIndex", t.loIndex }, { "hiIndex", t.hiIndex }, { "spanDb", t.spanDb }, { "levels", t.levels } };
}
ordered_json pairJson (const double (&p)[2]) { return ordered_json::array ({ p[0], p[1] }); }

ordered_json sectionJson (const ToneSection& s)
{
    ordered_json positions = ordered_json::array(), bands = ordered_json::array();
    for (auto& p : s.positions)
    {
        ordered_json pb = ordered_json::array();
        for (auto& b : p.bands)
            pb.push_back ({ { "type", b.type }, { "hz", b.hz }, { "q", b.q }, { "gainDb", b.gainDb }, { "pivot", b.pivot } });
        positions.push_back ({ { "value", p.value }, { "label", p.label }, { "norm", p.norm }, { "levelDb", p.levelDb },
                               { "curveDb", p.curveDb }, { "bands", pb }, { "hz", p.hz }, { "q", p.q } });
    }
    for (auto& b : s.bands)
        bands.push_back ({ { "type", b.type }, { "hz", b.hz }, { "q", b.q }, { "rangeDb", pairJson (b.rangeDb) }, { "pivot", b.pivot },
                           { "hzAt", pairJson (b.hzAt) }, { "qAt", pairJson (b.qAt) }, { "hzBy", b.hzBy } });
    return { { "name", s.name }, { "sweep", s.sweep }, { "placement", s.placement }, { "reference", s.reference },
             { "operatingPoint", s.operatingPoint }, { "defaultValue", s.defaultValue }, { "grid", gridJson (s.grid) },
             { "trusted", trustedJson (s.trusted) }, { "positions", positions }, { "bands", bands } };
}

ordered_json blendJson (const BlendSection& b)
{
    ordered_json positions = ordered_json::array();
    for (auto& p : b.positions)
        positions.push_back ({ { "value", p.value }, { "label", p.label }, { "norm", p.norm }, { "dryDb", p.dryDb }, { "wetDb", p.wetDb } });
    return { { "name", b.name }, { "sweep", b.sweep }, { "reference", b.reference }, { "dryEnd", b.dryEnd }, { "law", b.law },
             { "gainsMeasured", b.gainsMeasured }, { "polarity", b.polarity }, { "defaultValue", b.defaultValue },
             { "operatingPoint", b.operatingPoint }, { "grid", gridJson (b.grid) }, { "trusted", trustedJson (b.trusted) },
             { "dryCurveDb", b.dryCurveDb }, { "dryLevelDb", b.dryLevelDb }, { "positions", positions } };
}

ordered_json stageJson (const ChainStage& s)
{
    ordered_json j { { "kind", s.kind }, { "kindText", s.kindText }, { "slot", s.slot } };
    j["gear"] = { { "make", s.make }, { "model", s.model }, { "type", s.type }, { "year", s.year }, { "serialNumber", s.serialNumber },
                  { "designedIn", s.designedIn }, { "madeIn", s.madeIn }, { "url", s.gearUrl } };
    j["toneType"] = s.toneType;
    j["voicing"] = s.voicing;
    j["circuit"] = s.circuit;
    j["inputDb"] = s.inputDb;
    j["outputDb"] = s.outputDb;
    j["highPass"] = filterJson (s.highPass);
    j["lowPass"] = filterJson (s.lowPass);
    switch (s.kind)
    {
        case ChainStage::capture:
        {
            ordered_json controls = ordered_json::array(), files = ordered_json::array(), sections = ordered_json::array(),
                         blends = ordered_json::array();
            for (auto& c : s.captures.controls)
                controls.push_back ({ { "name", c.name }, { "role", c.role }, { "values", c.values }, { "labels", c.labels }, { "sweep", c.sweep } });
            for (auto& f : s.captures.files)
            {
                ordered_json match;
                if (f.cleanMatch)
                    match = { { "lagSamples", f.cleanMatch->lagSamples }, { "polarity", f.cleanMatch->polarity }, { "allpassHz", f.cleanMatch->allpassHz } };
                files.push_back ({ { "file", f.file }, { "settings", f.settings }, { "inputDb", f.inputDb }, { "lagSamples", optional (f.lagSamples) },
                                   { "inputLagSamples", optional (f.inputLagSamples) }, { "polarity", optional (f.polarity) },
                                   { "epochs", optional (f.epochs) }, { "esr", optional (f.esr) }, { "cleanMatch", match }, { "outputDb", f.outputDb } });
            }
            for (auto& t : s.sections)
                sections.push_back (sectionJson (t));
            for (auto& b : s.blends)
                blends.push_back (blendJson (b));
            j["captures"] = { { "title", s.captures.title }, { "rigId", s.captures.rigId }, { "slot", s.captures.slot },
                              { "controls", controls }, { "files", files } };
            j["sections"] = sections;
            j["blends"] = blends;
            break;
        }
        case ChainStage::impulse:
            j["irFiles"] = s.irFiles;
            break;
        case ChainStage::equaliser:
            j["eqModel"] = s.eqModel;
            j["eqDefaults"] = s.eqDefaults;
            j["hiddenControls"] = s.hiddenControls;
            j["toneOnly"] = s.toneOnly;
            j["showCurve"] = s.showCurve;
            break;
        default:
            break;
    }
    return j;
}

// The reader only says whether a text is a rig; for the user, find the first rule it breaks.
std::string whyNotARig (const std::string& text)
{
    auto root = json::parse (text, nullptr, false);
    if (root.is_discarded())
    {
        try
        {
            const json strict = json::parse (text);
        }
        catch (const json::exception& e)
        {
            std::string detail = e.what();
            if (auto at = detail.find ("] "); at != std::string::npos)
                detail = detail.substr (at + 2);
            return "rig.json is not valid JSON: " + detail;
        }
        return "rig.json is not valid JSON";
    }
    if (! root.is_object())
        return "rig.json is not a JSON object";
    if (! root.contains ("format") || root["format"] != "veldrarig")
        return "\"format\" is not \"veldrarig\"";
    if (root.contains ("schema") && ! (root["schema"].is_number_integer() && root["schema"] >= 1 && root["schema"] <= 5))
        return "\"schema\" is not a whole number from 1 to 5";
    if (! root.contains ("chain") || ! root["chain"].is_array())
        return "no \"chain\" array";
    return "a tone section or blend breaks its structure rules";
}

std::string readRigText (const std::filesystem::path& path)
{
    std::error_code ec;
    DeviceLibrary::Pack pack;
    std::vector<std::byte> bytes;
    if (fs::is_directory (path, ec))
    {
        if (! fs::is_regular_file (path / "rig.json", ec))
            throw quen::cli::InputError ("not a rig: no rig.json in " + path.string());
        pack.file = path;
        bytes = pack.read ("rig.json", maxManifestBytes);
    }
    else if (fs::is_regular_file (path, ec) && path.filename() == "rig.json")
        bytes = readFileBounded (path, maxManifestBytes).value_or (std::vector<std::byte> {});
    else if (fs::is_regular_file (path, ec))
    {
        if (! ZipArchive::open (path))
            throw quen::cli::InputError ("not a rig: " + path.string() + " is neither a rig folder, a rig.json nor a zip archive");
        pack.file = path;
        pack.zipped = true;
        bytes = pack.read ("rig.json", maxManifestBytes);
    }
    else
        throw quen::cli::InputError ("no such file or folder: " + path.string());

    if (bytes.empty())
        throw quen::cli::InputError ("not a rig: rig.json is missing, empty, larger than 1 MiB or unreadable");
    return { reinterpret_cast<const char*> (bytes.data()), bytes.size() };
}
int run (quen::cli::Args& args)
{
    const auto action = args.next ("action (check)");
    if (action != "check")
        throw quen::cli::UsageError ("unknown rig action '" + action + "' (expected: check)");
    const fs::path path = args.next ("PATH");
    args.finish();

    const auto text = readRigText (path);
    RigManifest manifest;
    bool isRig = false;
    readManifest (manifest, text, isRig);
    if (! isRig)
        throw quen::cli::InputError ("not a rig: " + whyNotARig (text));
    if (manifest.chain.empty())
        throw quen::cli::InputError ("not a rig: the chain has no stages");

    ordered_json chain = ordered_json::array();
    for (auto& stage : manifest.chain)
        chain.push_back (stageJson (stage));
    ordered_json out { { "rigId", manifest.rigId }, { "name", manifest.name }, { "modeledBy", manifest.modeledBy },
                       { "familyId", manifest.familyId }, { "picture", manifest.picture }, { "url", manifest.url }, { "chain", chain } };
    std::cout << out.dump (2, ' ', false, json::error_handler_t::replace) << "\n";
    return 0;
}

const quen::cli::Registration reg { "rig", "rig check PATH", run };
} // namespace
