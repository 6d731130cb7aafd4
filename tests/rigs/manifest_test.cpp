// Reading rig.json: header acceptance, typed fields with their fallbacks, value text, capture
// files and clean matches.
#include "RigFixtures.h"
#include "rigs/RigManifest.h"

#include <gtest/gtest.h>

#include <functional>

using namespace veldra::device;
using quen::test::rigJson;

namespace
{
// Checks the manifest reader with short JSON texts, most of them in tables that pair a text with
// the result it must give. read hands the reader a manifest that already holds a name, and
// onlyStage picks out the single stage that most cases describe. The tests go from the header to
// the stage, its controls and then its capture files. The rule that runs through them is that a
// header problem rejects the text, while a bad value further down is dropped and the rest is kept.
RigManifest read (const std::string& text, bool& isRig)
{
    RigManifest m;
    m.name = "stale";                         // the reader must not keep what `out` held before
    readManifest (m, text, isRig);
    return m;
}

// Falls back to an empty stage unless there is exactly one, so a wrong count shows up as a failed
// check and not as an access out of range. Otherwise the reference points into m, which has to
// outlive it.
const ChainStage& onlyStage (const RigManifest& m)
{
    // Static, so the returned reference stays valid after the call.
    static const ChainStage none;
    return m.chain.size() == 1 ? m.chain[0] : none;
}
} // namespace

TEST (RigManifest, HeaderDecidesWhetherTextIsARig)
{
    // The two flags are separate because a text can fail in two ways: the header is refused and
    // nothing is kept, or the header is read but there is no chain array.
    struct Case { const char* what; std::string text; bool isRig; bool empty; };
    // A schema must be an integer; 5 is accepted, 0 and 6 are not, and leaving it out is allowed.
    // 4294967297 is 2^32 + 1 and would turn into 1 if cut to 32 bits, so the range has to be
    // checked on the full number. In the last two cases the text is not a rig but its name is
    // still read.
    const Case cases[] = {
        { "not JSON", "{", false, true },
        { "trailing content", R"({"format":"veldrarig","chain":[]} x)", false, true },
        { "comment", R"({"format":"veldrarig", /* c */ "chain":[]})", false, true },
        { "root array", "[]", false, true },
        { "format missing", R"({"name":"x","chain":[]})", false, true },
        { "format in other case", R"({"format":"VeldraRig","name":"x","chain":[]})", false, true },
        { "schema 2.0", R"({"format":"veldrarig","schema":2.0,"name":"x","chain":[]})", false, true },
        { "schema as text", R"({"format":"veldrarig","schema":"2","name":"x","chain":[]})", false, true },
        { "schema 0", R"({"format":"veldrarig","schema":0,"name":"x","chain":[]})", false, true },
        { "schema 6", R"({"format":"veldrarig","schema":6,"name":"x","chain":[]})", false, true },
        { "schema 2^32 + 1 is not narrowed into range", R"({"format":"veldrarig","schema":4294967297,"name":"x","chain":[]})", false, true },
        { "schema 5", R"({"format":"veldrarig","schema":5,"name":"x","chain":[]})", true, false },
        { "no schema", R"({"format":"veldrarig","name":"x","chain":[]})", true, false },
        { "chain missing", R"({"format":"veldrarig","name":"x"})", false, false },
        { "chain not an array", R"({"format":"veldrarig","name":"x","chain":{}})", false, false },
    };
    for (auto& c : cases)
    {
        // Starts as true, so the reader has to clear it for a text that is not a rig.
        bool isRig = true;
        auto m = read (c.text, isRig);
        EXPECT_EQ (isRig, c.isRig) << c.what;
        // Where the header is refused, this also shows that the "stale" name set in read has been
        // cleared.
        EXPECT_EQ (m.name.empty(), c.empty) << c.what;
        EXPECT_TRUE (m.chain.empty()) << c.what;
    }
}

// Strings are passed on as written. The device scan removes the spaces around a rig id itself, so
// code that takes ids straight from here must not expect them trimmed.
TEST (RigManifest, HeaderStringsAndSecureUrls)
{
    bool isRig = false;
    auto m = read (R"({"format":"veldrarig","rig_id":" id ","family_id":"fam","name":"N","modeled_by":"M","picture":"p.png",
                       "url":"https://example.org/a","chain":[]})", isRig);
    EXPECT_TRUE (isRig);
    EXPECT_EQ (m.rigId, " id ");   // the reader never trims
    EXPECT_EQ (m.familyId, "fam");
    EXPECT_EQ (m.modeledBy, "M");
    EXPECT_EQ (m.picture, "p.png");
    EXPECT_EQ (m.url, "https://example.org/a");

    for (const char* url : { "http://example.org", " https://example.org", "HTTPS://example.org", "javascript:alert(1)" })
    {
        auto other = read (rigJson ("", std::string (R"("url":")") + url + "\""), isRig);
        EXPECT_TRUE (other.url.empty()) << url;
    }
}

// A value of the wrong type is ignored, never converted, and the field keeps its default. One bad
// field does not affect the rest of the stage or make the rig invalid.
TEST (RigManifest, StageFieldsTakeOnlyTheirOwnTypes)
{
    struct Case { const char* what; std::string stage; std::function<bool (const ChainStage&)> check; };
    // "input_db":"3" leaves 0, and show_curve given as the text "false" stays true. Integer fields
    // refuse 1999.0 and 12.0 although their values are whole. A filter is taken as a unit: without
    // a usable slope the 80 Hz is dropped too. The slope 4294967308 is 2^32 + 12 and must not turn
    // into a valid 12. The eq defaults are kept as text, so 1.5 becomes "1.5". The captures title
    // comes from the gear model or, failing that, from the rig name.
    const Case cases[] = {
        { "kind is exact", R"("kind":"NAM","controls":[{"name":"g","values":["1"]}])",
          [] (auto& s) { return s.kind == ChainStage::other && s.kindText == "NAM" && s.captures.controls.empty(); } },
        { "ir kind", R"("kind":"ir","files":["a.wav",3,"b.wav"])",
          [] (auto& s) { return s.kind == ChainStage::impulse && s.irFiles == std::vector<std::string> { "a.wav", "b.wav" }; } },
        { "eq kind", R"("kind":"eq","model":"m","tone_only":true,"show_curve":"false","defaults":{"lo":1.5,"hi":"x","n":[1]},"hidden":["a",1])",
          [] (auto& s) { return s.kind == ChainStage::equaliser && s.eqModel == "m" && s.toneOnly && s.showCurve
                                && s.eqDefaults == std::map<std::string, std::string> { { "hi", "x" }, { "lo", "1.5" } }
                                && s.hiddenControls == std::vector<std::string> { "a" }; } },
        { "input_db as text", R"("input_db":"3","output_db":-2)",
          [] (auto& s) { return s.inputDb == 0.0 && s.outputDb == -2.0; } },
        { "year as float", R"("gear":{"year":1999.0,"model":"M"})", [] (auto& s) { return s.year == 0 && s.model == "M"; } },
        { "gear fields", R"("gear":{"make":"a","type":"t","year":1999,"serial_number":"s","designed_in":"d","made_in":"m","url":"http://x"})",
          [] (auto& s) { return s.make == "a" && s.type == "t" && s.year == 1999 && s.serialNumber == "s" && s.designedIn == "d"
                                && s.madeIn == "m" && s.gearUrl.empty(); } },
        { "gear not an object", R"("gear":"x")", [] (auto& s) { return s.make.empty() && s.year == 0; } },
        { "high pass without slope", R"("high_pass":{"hz":80})",
          [] (auto& s) { return s.highPass == FilterSpec {}; } },
        { "high pass with slope", R"("high_pass":{"hz":80,"db_per_oct":12},"low_pass":{"hz":5000,"db_per_oct":24,"placement":"pre"})",
          [] (auto& s) { return s.highPass == FilterSpec { 80, 12, "post" } && s.lowPass == FilterSpec { 5000, 24, "pre" }; } },
        { "slope as float", R"("high_pass":{"hz":80,"db_per_oct":12.0})", [] (auto& s) { return s.highPass == FilterSpec {}; } },
        { "negative hz", R"("high_pass":{"hz":-80,"db_per_oct":12})", [] (auto& s) { return s.highPass == FilterSpec {}; } },
        { "slope beyond 32 bits", R"("high_pass":{"hz":80,"db_per_oct":4294967308})", [] (auto& s) { return s.highPass == FilterSpec {}; } },
        { "title from gear model", R"("gear":{"model":"GM"},"slot":"amp")",
          [] (auto& s) { return s.captures.title == "GM" && s.captures.slot == "amp"; } },
        { "title from rig name", "", [] (auto& s) { return s.captures.title == "Test Rig"; } },
    };
    for (auto& c : cases)
    {
        bool isRig = false;
        auto m = read (rigJson (c.stage), isRig);
        // Comes before the stage check because a rejected manifest has no stage to look at.
        ASSERT_TRUE (isRig) << c.what;
        EXPECT_TRUE (c.check (onlyStage (m))) << c.what;
    }
}

TEST (RigManifest, ChainTakesOnlyObjectElements)
{
    bool isRig = false;
    // The text and the number are skipped without rejecting the chain, so a stage's position in
    // the result can differ from its position in the file.
    auto m = read (R"({"format":"veldrarig","chain":["nam",{},3]})", isRig);
    EXPECT_TRUE (isRig);
    ASSERT_EQ (m.chain.size(), 1u);
    // An empty object still makes a stage, with kind other, both filters placed "post" and the
    // curve shown.
    EXPECT_EQ (m.chain[0].kind, ChainStage::other);
    EXPECT_EQ (m.chain[0].highPass.placement, "post");
    EXPECT_EQ (m.chain[0].lowPass.placement, "post");
    EXPECT_TRUE (m.chain[0].showCurve);
}

// A control needs a name and at least one value. Of the five elements two qualify; the unnamed
// one, the one without values and the plain text are dropped.
TEST (RigManifest, ControlsKeepValueTextAndNeedNameAndValues)
{
    bool isRig = false;
    auto m = read (rigJson (R"("controls":[
        {"name":"Gain","role":"gain","values":[1,2.5,true,"x",[1],null,{}],"labels":["a",2],"sweep":10},
        {"name":"Boost","role":"Boost","values":["on"]},
        {"name":"","values":["1"]},
        {"name":"Empty","values":[]},
        "not an object"])"), isRig);
    ASSERT_TRUE (isRig);
    auto& controls = onlyStage (m).captures.controls;
    ASSERT_EQ (controls.size(), 2u);
    EXPECT_EQ (controls[0].role, RigControl::gain);
    // Numbers, booleans and null become text, while the array and the object are left out, so
    // seven elements give five values.
    EXPECT_EQ (controls[0].values, (std::vector<std::string> { "1", "2.5", "true", "x", "null" }));
    // Labels accept text alone, so the 2 is dropped. There can be fewer labels than values, here
    // one against five, so check the length before using a value's index on the labels.
    EXPECT_EQ (controls[0].labels, (std::vector<std::string> { "a" }));
    EXPECT_EQ (controls[0].sweep, 10);
    EXPECT_EQ (controls[1].role, RigControl::generic);   // role words are exact
}

// An optional field that is out of range or of the wrong type ends up unset; it is not clamped to
// the nearest limit.
TEST (RigManifest, CaptureFileOptionalsAndCleanMatch)
{
    struct Case { const char* what; std::string file; std::function<bool (const CaptureFile&)> check; };
    // Lags are accepted up to and including 48000 either way, so 48001 is unset. Polarity may be
    // -1, but not 0 or 2. Epochs stop at 2147483647, the largest 32-bit signed integer. A clean
    // match is taken whole or not at all: a negative lag, a polarity of 0, a corner below 1 Hz or
    // a third corner discards all of it. Its corners may be left out, and 1.0 is still accepted.
    const Case cases[] = {
        { "lag at the limits", R"("lag_samples":-48000,"input_lag_samples":48000)",
          [] (auto& f) { return f.lagSamples == -48000 && f.inputLagSamples == 48000; } },
        { "lag beyond", R"("lag_samples":48001,"input_lag_samples":-48001)",
          [] (auto& f) { return ! f.lagSamples && ! f.inputLagSamples; } },
        { "lag as float", R"("lag_samples":12.0)", [] (auto& f) { return ! f.lagSamples; } },
        { "polarity", R"("polarity":-1)", [] (auto& f) { return f.polarity == -1; } },
        { "polarity 0", R"("polarity":0)", [] (auto& f) { return ! f.polarity; } },
        { "polarity 2", R"("polarity":2)", [] (auto& f) { return ! f.polarity; } },
        { "epochs", R"("epochs":2147483647)", [] (auto& f) { return f.epochs == 2147483647; } },
        { "epochs negative", R"("epochs":-1)", [] (auto& f) { return ! f.epochs; } },
        { "epochs as float", R"("epochs":3.0)", [] (auto& f) { return ! f.epochs; } },
        { "epochs beyond 32 bits", R"("epochs":2147483648)", [] (auto& f) { return ! f.epochs; } },
        { "esr", R"("esr":0.01)", [] (auto& f) { return f.esr == 0.01; } },
        { "esr negative", R"("esr":-0.1)", [] (auto& f) { return ! f.esr; } },
        { "levels and settings", R"("input_db":-3,"output_db":2.5,"settings":{"Gain":5,"Ch":"A","x":[1]})",
          [] (auto& f) { return f.inputDb == -3 && f.outputDb == 2.5
                                && f.settings == std::map<std::string, std::string> { { "Ch", "A" }, { "Gain", "5" } }; } },
        { "clean match without corners", R"("clean_match":{"lag_samples":12,"polarity":-1})",
          [] (auto& f) { return f.cleanMatch && f.cleanMatch->lagSamples == 12 && f.cleanMatch->polarity == -1 && f.cleanMatch->allpassHz.empty(); } },
        { "clean match corners", R"("clean_match":{"lag_samples":0,"polarity":1,"allpass_hz":[100,1.0]})",
          [] (auto& f) { return f.cleanMatch && f.cleanMatch->allpassHz == std::vector<double> { 100, 1 }; } },
        { "clean match negative lag", R"("clean_match":{"lag_samples":-48000,"polarity":1})", [] (auto& f) { return ! f.cleanMatch; } },
        { "clean match polarity 0", R"("clean_match":{"lag_samples":1,"polarity":0})", [] (auto& f) { return ! f.cleanMatch; } },
        { "clean match corner below 1 Hz", R"("clean_match":{"lag_samples":1,"polarity":1,"allpass_hz":[0.5]})", [] (auto& f) { return ! f.cleanMatch; } },
        { "clean match three corners", R"("clean_match":{"lag_samples":1,"polarity":1,"allpass_hz":[100,200,300]})", [] (auto& f) { return ! f.cleanMatch; } },
        { "clean match corners not an array", R"("clean_match":{"lag_samples":1,"polarity":1,"allpass_hz":100})", [] (auto& f) { return ! f.cleanMatch; } },
    };
    for (auto& c : cases)
    {
        bool isRig = false;
        // Each fragment is placed after a valid file name, so the field under test is the one
        // thing that can go wrong.
        auto m = read (rigJson (std::string (R"("files":[{"file":"a.nam",)") + c.file + "}]"), isRig);
        ASSERT_TRUE (isRig) << c.what;
        // The file must stay listed even when its optional field is refused.
        ASSERT_EQ (onlyStage (m).captures.files.size(), 1u) << c.what;
        EXPECT_TRUE (c.check (onlyStage (m).captures.files[0])) << c.what;
    }

    bool isRig = false;
    // An entry without a usable file name is dropped altogether: empty, missing, or not an object.
    // That leaves one of the four.
    auto m = read (rigJson (R"("files":[{"file":""},{"settings":{}},3,{"file":"b.nam"}])"), isRig);
    ASSERT_EQ (onlyStage (m).captures.files.size(), 1u);
    EXPECT_EQ (onlyStage (m).captures.files[0].file, "b.nam");
    EXPECT_EQ (onlyStage (m).captures.rigId, "");
}
