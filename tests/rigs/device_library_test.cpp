// The device scan over small fixture trees: what counts as a rig or a capture, names and
// kinds, the merge by rig id, the display order, and the classification words.
#include "RigFixtures.h"
#include "rigs/DeviceLibrary.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace veldra::device;
using namespace quen::test;

namespace
{
// Builds small Devices and Factory trees in a temporary folder, scans them, and checks which
// entries come back, in what order and with which fields. The helpers write rig archives, captures
// with metadata and file times; scanUser then scans a Devices folder with no factory folder beside
// it. Most checks go through names, which flattens a scan to display names, so one comparison
// covers both what was found and how it was sorted. Later checks index the library by position, so
// they depend on that order having been confirmed first. The last test leaves the file system
// aside and checks the name comparison directly.
std::string manifest (const std::string& name, const std::string& extra = "", const std::string& stage = "")
{
    // Both optional arguments are raw JSON members without a leading comma, which is added here.
    // With name "Amp" and stage "slot":"amp" the chain becomes [{"kind":"nam","slot":"amp"}]; with
    // both left empty it is [{"kind":"nam"}].
    return R"({"format":"veldrarig","name":")" + name + "\"" + (extra.empty() ? "" : "," + extra)
           + R"(,"chain":[{"kind":"nam")" + (stage.empty() ? "" : "," + stage) + "}]}";
}

// Wraps the manifest text in an archive whose one entry is rig.json. The text is not checked, so
// the tests also use this to write manifests that must be rejected.
void writeRigZip (const fs::path& file, const std::string& json)
{
    writeFile (file, makeZip ({ { "rig.json", json, true } }));
}

// The argument is a complete JSON object rather than a string value, so it is pasted in without
// quotes.
std::string namWithMeta (const std::string& meta)
{
    return R"({"version":"0.5.4","architecture":"Linear","config":{},"weights":[0.1,0.2],"metadata":)" + meta + "}";
}

// Builds the packed form: a four-byte tag, four more bytes, the metadata length in two bytes with
// the low one first, then the metadata itself. A length of 300 is written as 44 then 1, since 1 *
// 256 + 44 = 300. The length has to fit in 16 bits.
std::string namz (const std::string& meta)
{
    std::string bytes = "NAMZ";
    bytes += char (2);
    bytes += std::string (3, '\0');
    bytes += char (meta.size() & 0xff);
    bytes += char (meta.size() >> 8);
    // The tail is not JSON, so metadata is readable here only if the reader stops at the stated
    // length.
    return bytes + meta + "...model that is never read...";
}

// Keeps the library's own order and takes displayName, which can differ from both the name and the
// title of an entry.
std::vector<std::string> names (const DeviceLibrary& library)
{
    std::vector<std::string> out;
    for (auto& p : library.entries())
        out.push_back (p.displayName());
    return out;
}

// The empty first path means there is no factory folder, so whatever comes back was found under
// the given Devices folder.
DeviceLibrary scanUser (const fs::path& devices, GearKind filter = GearKind::Any)
{
    return DeviceLibrary::scan ({ {}, devices, "quen" }, filter);
}

// A larger secondsAgo makes the file older. Call it after writing the file, because writing sets
// the time again.
void setModified (const fs::path& file, int secondsAgo)
{
    fs::last_write_time (file, fs::file_time_type::clock::now() - std::chrono::seconds (secondsAgo));
}
} // namespace

// Eleven candidates are written and five must be listed. The name is the file name up to its first
// dot, the suffix matches in any case, and a candidate with no usable chain is dropped.
TEST (DeviceLibrary, WhatCountsAsARigAndItsName)
{
    TempDir dir;
    auto devices = dir / "Devices";
    writeRigZip (devices / "Amp.veldrarig.zip", manifest ("Amp Title"));
    // Cut at the first dot this gives "My", not "My.Rig", and the manifest name does not replace
    // it.
    writeRigZip (devices / "My.Rig.veldrarig.zip", manifest ("Ignored"));
    // Nothing stands before the first dot, so the name falls back to the manifest's, with the
    // spaces around it removed.
    writeRigZip (devices / ".veldrarig.zip", manifest ("  From Manifest  "));
    writeRigZip (devices / "Up.VELDRARIG.ZIP", manifest ("u"));
    writeRigZip (devices / "Bak.veldrarig.zip.bak", manifest ("not an archive"));
    fs::create_directories (devices / "Empty.veldrarig.zip");           // a folder without rig.json
    writeFile (devices / "Folder Rig" / "rig.json", manifest ("f", "", R"("files":[{"file":"inner.nam"}])"));
    // A capture inside a rig folder belongs to that rig. If the scan also walked into the folder,
    // an extra "inner" would show up in the list.
    writeFile (devices / "Folder Rig" / "inner.nam", namWithMeta ("{}"));
    writeRigZip (devices / "NoChain.veldrarig.zip", R"({"format":"veldrarig","name":"x"})");
    // The manifest reader accepts an empty chain array as a rig, so it is the scan that has to
    // leave this one out.
    writeRigZip (devices / "EmptyChain.veldrarig.zip", R"({"format":"veldrarig","name":"x","chain":[]})");
    writeFile (devices / "Bad.veldrarig.zip", "not a zip at all");

    auto library = scanUser (devices);
    EXPECT_EQ (names (library), (std::vector<std::string> { "Amp", "Folder Rig", "From Manifest", "My", "Up" }));
    for (auto& p : library.entries())
    {
        EXPECT_FALSE (p.loose);
        EXPECT_FALSE (p.factory);
        EXPECT_GT (p.modified, 0);
    }
    // The manifest name ends up in title while the list shows the file name, so the two are kept
    // apart.
    EXPECT_EQ (library[0].title, "Amp Title");
    EXPECT_TRUE (library[0].zipped);
    EXPECT_FALSE (library[1].zipped);
    EXPECT_EQ (library[2].name, "From Manifest");   // the file part before the first dot is empty
}

// A loose capture is listed even when its metadata is missing or its text cannot be parsed; it
// then goes by its file name. Metadata that names an unsupported slot does remove it from the
// list.
TEST (DeviceLibrary, LooseCapturesAndTheirMetadata)
{
    TempDir dir;
    auto devices = dir / "Devices";
    writeFile (devices / "plain.nam", R"({"version":"0.5.4","weights":[]})");
    // Covers several rules at once: the suffix in capitals, gear_model ahead of the file name,
    // alias as the title, an empty slot that gives way to gear_type, and a number among the text
    // fields.
    writeFile (devices / "described.NAM", namWithMeta (R"({"gear_model":"Model ","alias":"  Alias ","tone_type":" HIGH-GAIN ","slot":"","gear_type":"pedal","device":"dev","n":3})"));
    writeFile (devices / "packed.namz", namz (R"({"gear_model":"Packed","tone_type":"Crunch","slot":"amp"})"));
    // "rack" is read as GearKind::Other, and the capture is left out even though the scan asks for
    // any kind.
    writeFile (devices / "rack.nam", namWithMeta (R"({"slot":"rack"})"));
    writeFile (devices / "broken.nam", "{ not json");

    auto library = scanUser (devices);
    // Must stop the test on a mismatch, since the checks below index entries 0 to 3.
    ASSERT_EQ (names (library), (std::vector<std::string> { "broken", "Model ", "Packed", "plain" }));

    auto& described = library[1];
    EXPECT_TRUE (described.loose);
    EXPECT_EQ (described.title, "Alias");
    EXPECT_EQ (described.toneType, ToneType::HiGain);
    EXPECT_EQ (described.gearKind, GearKind::Pedal);
    // A loose capture gets a manifest of its own with one stage and one file, so callers can
    // handle it in the same way as a rig.
    ASSERT_EQ (described.manifest.chain.size(), 1u);
    auto& stage = described.manifest.chain[0];
    EXPECT_EQ (stage.kind, ChainStage::capture);
    EXPECT_EQ (stage.toneType, " HIGH-GAIN ");        // the manifest keeps the raw word
    EXPECT_EQ (stage.circuit, "dev");
    EXPECT_EQ (stage.captures.title, "Model ");
    ASSERT_EQ (stage.captures.files.size(), 1u);
    EXPECT_EQ (stage.captures.files[0].file, "described.NAM");
    EXPECT_EQ (described.manifest.name, "Model ");

    EXPECT_EQ (library[2].toneType, ToneType::Crunch);
    EXPECT_EQ (library[2].gearKind, GearKind::Amp);
    // Entries 0 and 3 are "broken" and "plain", which supply no metadata and therefore show the
    // defaults.
    for (size_t i : { 0u, 3u })
    {
        EXPECT_EQ (library[i].toneType, ToneType::Clean);
        EXPECT_EQ (library[i].gearKind, GearKind::Any);
        EXPECT_TRUE (library[i].title.empty());
    }
}

// Blank text gives GearKind::Any, while an unknown word gives GearKind::Other. The difference
// matters because entries of kind Any are listed and those of kind Other are not. Tone has no such
// value: an unknown word falls back to ToneType::Clean, so "high gain" with a space is Clean while
// "hi-gain" and "high-gain" are HiGain.
TEST (DeviceLibrary, ClassificationWords)
{
    struct Case { const char* word; ToneType tone; GearKind gear; };
    const Case cases[] = {
        { "", ToneType::Clean, GearKind::Any },
        { "  ", ToneType::Clean, GearKind::Any },
        { "Edge", ToneType::Edge, GearKind::Other },
        { " crunch\t", ToneType::Crunch, GearKind::Other },
        { "Hi-Gain", ToneType::HiGain, GearKind::Other },
        { "HIGH-GAIN", ToneType::HiGain, GearKind::Other },
        { "high gain", ToneType::Clean, GearKind::Other },
        { "modern", ToneType::Modern, GearKind::Other },
        { " Pedal ", ToneType::Clean, GearKind::Pedal },
        { "PREAMP", ToneType::Clean, GearKind::Amp },
        { "amp", ToneType::Clean, GearKind::Amp },
    };
    for (auto& c : cases)
    {
        // Both parsers get the same word, so a tone word also serves as an unknown gear word and
        // the other way round.
        EXPECT_EQ (normaliseToneType (c.word), c.tone) << c.word;
        EXPECT_EQ (parseGearKind (c.word), c.gear) << c.word;
    }
}

// In A the first stage is "rack", which counts as Other, so the second stage decides and gives
// Pedal and Edge. B has nothing but a "rack" stage and is not listed even without a filter.
TEST (DeviceLibrary, RigKindsComeFromTheFirstStageThatIsNotOther)
{
    TempDir dir;
    auto devices = dir / "Devices";
    writeRigZip (devices / "A.veldrarig.zip", R"({"format":"veldrarig","chain":[{"kind":"x","slot":"rack"},{"kind":"ir","slot":"Pedal","tone_type":"edge"}]})");
    writeRigZip (devices / "B.veldrarig.zip", manifest ("b", "", R"("slot":"rack")"));
    writeRigZip (devices / "C.veldrarig.zip", manifest ("c", "", R"("slot":"amp")"));

    auto all = scanUser (devices);
    ASSERT_EQ (names (all), (std::vector<std::string> { "A", "C" }));
    EXPECT_EQ (all[0].gearKind, GearKind::Pedal);
    EXPECT_EQ (all[0].toneType, ToneType::Edge);

    // Empty metadata leaves the kind at Any, so this capture has to pass both the Pedal and the
    // Amp filter below.
    writeFile (devices / "any.nam", "{}");
    EXPECT_EQ (names (scanUser (devices, GearKind::Pedal)), (std::vector<std::string> { "A", "any" }));
    EXPECT_EQ (names (scanUser (devices, GearKind::Amp)), (std::vector<std::string> { "any", "C" }));
}

// Three groups share a rig id, and each must shrink to one entry by a different rule: factory
// before user, then the newer file, then the name that sorts first.
TEST (DeviceLibrary, DuplicateRigIdsMerge)
{
    TempDir dir;
    auto factory = dir / "Factory", devices = dir / "Devices";
    // The list also holds a comment, a padded name, a blank line and a file that does not exist.
    // None of them may cause an error or an entry.
    writeFile (factory / "sets" / "quen.txt", "# factory set\n  Shared.veldrarig.zip  \n\nF2.veldrarig.zip\n");
    writeRigZip (factory / "Shared.veldrarig.zip", manifest ("factory", R"("rig_id":"shared")"));
    // The spaces around the id are removed before ids are compared, otherwise " shared " would
    // stay a separate entry.
    writeRigZip (devices / "UserShared.veldrarig.zip", manifest ("user", R"("rig_id":" shared ")"));

    writeRigZip (devices / "Old.veldrarig.zip", manifest ("old", R"("rig_id":"dup")"));
    writeRigZip (devices / "New.veldrarig.zip", manifest ("new", R"("rig_id":"dup")"));
    setModified (devices / "Old.veldrarig.zip", 100);
    setModified (devices / "New.veldrarig.zip", 10);

    // Same place and time: the name that sorts first wins, even when it is found later.
    writeRigZip (devices / "Bbb.veldrarig.zip", manifest ("s", R"("rig_id":"same")"));
    writeRigZip (devices / "Zdir" / "Aaa.veldrarig.zip", manifest ("s", R"("rig_id":"same")"));
    writeRigZip (devices / "Ccc.veldrarig.zip", manifest ("s", R"("rig_id":"same")"));
    // Taken once and reused, so the three times are equal. Calling setModified for each file would
    // read the clock again and let the time decide instead of the name.
    auto stamp = fs::file_time_type::clock::now() - std::chrono::seconds (50);
    for (auto* f : { "Bbb.veldrarig.zip", "Zdir/Aaa.veldrarig.zip", "Ccc.veldrarig.zip" })
        fs::last_write_time (devices / f, stamp);

    auto library = DeviceLibrary::scan ({ factory, devices, "quen" });
    // Factory entries come first, then the top level of Devices, then its subfolders, which is why
    // Aaa from Zdir follows New.
    ASSERT_EQ (names (library), (std::vector<std::string> { "Shared", "New", "Aaa" }));
    EXPECT_TRUE (library[0].factory);
    EXPECT_EQ (library[0].title, "factory");
    EXPECT_EQ (library[0].rigId, "shared");
}

// Unlisted never appears because the set list does not name it. Sub is named but is a plain
// folder, and its capture is not picked up.
TEST (DeviceLibrary, FactoryEntriesNeedTheSetListAndGroupByFamily)
{
    TempDir dir;
    auto factory = dir / "Factory";
    const std::string family = R"("family_id":"bigfam")";
    writeRigZip (factory / "Big Amp Zeta.veldrarig.zip", manifest ("z", family, R"("tone_type":"clean")"));
    writeRigZip (factory / "Big Amp Alpha.veldrarig.zip", manifest ("a", family, R"("tone_type":"crunch")"));
    writeRigZip (factory / "Big Amp Beta.veldrarig.zip", manifest ("b", family, R"("tone_type":"clean")"));
    writeRigZip (factory / "Aardvark.veldrarig.zip", manifest ("solo"));
    writeRigZip (factory / "Unlisted.veldrarig.zip", manifest ("u"));
    writeFile (factory / "Sub" / "Inner.nam", "{}");

    EXPECT_TRUE (DeviceLibrary::scan ({ factory, {}, "quen" }).empty());   // no set list, no factory entries

    // One line ends in \r\n and the last repeats an earlier name in lower case. The first must
    // still match, and the second must not add a second Zeta.
    writeFile (factory / "sets" / "quen.txt",
               "Big Amp Zeta.veldrarig.zip\nBig Amp Alpha.veldrarig.zip\r\nBig Amp Beta.veldrarig.zip\nAardvark.veldrarig.zip\nSub\nbig amp zeta.veldrarig.zip\n");
    auto library = DeviceLibrary::scan ({ factory, {}, "quen" });
    // "Aardvark" sorts before the group named "Big Amp"; inside the group tone type comes first.
    EXPECT_EQ (names (library), (std::vector<std::string> { "Aardvark", "Big Amp Beta", "Big Amp Zeta", "Big Amp Alpha" }));
}

// The entries of a folder come before those of its subfolders: Devices itself, then A, A/C and b.
// Within a folder the order ignores case and compares numbers by value, so "top 9" precedes "top
// 10".
TEST (DeviceLibrary, UserTreeIsReadDepthFirstAfterTheTopLevel)
{
    TempDir dir;
    auto devices = dir / "Devices";
    writeFile (devices / "top 10.nam", "{}");
    writeFile (devices / "top 9.nam", "{}");
    writeFile (devices / "b" / "b.nam", "{}");
    writeFile (devices / "A" / "a2.nam", "{}");
    writeFile (devices / "A" / "A1.nam", "{}");
    writeFile (devices / "A" / "C" / "c.nam", "{}");

    auto library = scanUser (devices);
    EXPECT_EQ (names (library), (std::vector<std::string> { "top 9", "top 10", "A1", "a2", "c", "b" }));
    // Entry 4 is "c"; its folders are counted from Devices, outermost first, without Devices
    // itself.
    EXPECT_EQ (library[4].folders, (std::vector<std::string> { "A", "C" }));
}

TEST (DeviceLibrary, SearchesEightFolderLevelsBelowDevices)
{
    TempDir dir;
    auto devices = dir / "Devices";
    fs::path eight = devices, nine;
    // Appends L1 to L8 in turn, so eight ends as Devices/L1/.../L8. A file in L8 must be found and
    // one in L9, a level further down, must not.
    for (char level = '1'; level <= '8'; ++level)
        eight /= std::string { 'L', level };
    nine = eight / "L9";
    writeFile (eight / "deep8.nam", "{}");
    writeFile (nine / "deep9.nam", "{}");
    EXPECT_EQ (names (scanUser (devices)), (std::vector<std::string> { "deep8" }));
}

// The parent folder Data does not exist either, so the scan has to create both levels rather than
// fail.
TEST (DeviceLibrary, ScanCreatesTheDevicesFolder)
{
    TempDir dir;
    auto devices = dir / "Data" / "Devices";
    EXPECT_TRUE (scanUser (devices).empty());
    EXPECT_TRUE (fs::is_directory (devices));
}

TEST (DeviceLibrary, NaturalOrderIgnoresCaseAndComparesNumbers)
{
    struct Case { const char* a; const char* b; int sign; };
    // A run of digits counts as a number, so "x9" comes before "x10" although '9' is greater than
    // '1'. Runs of white space count as one space, and a name that is the start of another sorts
    // first.
    const Case cases[] = {
        { "amp 2", "Amp 10", -1 },
        { "Amp 010", "amp 10", -1 },     // a run with a leading zero compares digit by digit
        { "amp 10", "AMP 10", 0 },
        { "a_b", "a1", -1 },             // other characters sort before letters and digits
        { " b", "a", 1 },                // leading white space is ignored
        { "abc", "ABD", -1 },
        { "a  b", "a b", 0 },
        { "a", "a b", -1 },
        { "x9", "x10", -1 },
        { "", "a", -1 },
        { "a", "", 1 },
    };
    for (auto& c : cases)
    {
        // Reduces a result to -1, 0 or 1, because the size of the returned number carries no
        // promise: -7 gives 0 - 1 = -1.
        auto sign = [] (int v) { return (v > 0) - (v < 0); };
        EXPECT_EQ (sign (compareNatural (c.a, c.b)), c.sign) << c.a << " vs " << c.b;
        // Swapping the arguments must flip the sign, which a sort needs for a consistent order.
        EXPECT_EQ (sign (compareNatural (c.b, c.a)), -c.sign) << c.b << " vs " << c.a;
    }
}
