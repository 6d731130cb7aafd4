// Hostile content in the device folders: names that try to leave their rig, links, zip bombs,
// oversized files and folder cycles. Each must read nothing (or be skipped) without hanging.
#include "RigFixtures.h"
#include "rigs/CaptureMeta.h"
#include "rigs/DeviceLibrary.h"
#include "rigs/ZipArchive.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace veldra::device;
using namespace quen::test;

namespace
{
// Gives the pack reader, the archive reader and the device scan names, links, sizes and nesting
// that a rig must not have, and expects an empty read, a missing entry or plain file-name details
// in return. Packs made by folderPack and zipPack are read directly, without a scan, so the same
// names can be tried on a folder and on an archive. Because a refusal is just an empty result, the
// tests put readable content next to the refused content to show that reading works at all. Where
// a wrong approach would be slow rather than incorrect, elapsed time is checked too.
const std::string rigText = R"({"format":"veldrarig","name":"r","chain":[{"kind":"nam","files":[{"file":"a.nam"}]}]})";

// Sets nothing but the path, which is enough for read; the manifest inside is not loaded.
DeviceLibrary::Pack folderPack (const fs::path& folder)
{
    DeviceLibrary::Pack p;
    p.file = folder;
    return p;
}

DeviceLibrary::Pack zipPack (const fs::path& file)
{
    DeviceLibrary::Pack p;
    p.file = file;
    p.zipped = true;
    return p;
}

// The length is passed explicitly, so zero bytes inside the content do not cut it short.
std::string asText (const std::vector<std::byte>& bytes) { return { reinterpret_cast<const char*> (bytes.data()), bytes.size() }; }

// Names that could leave the rig, and the unusual spellings refused with them.
const std::vector<std::string> escapingNames = {
    "../outside.nam", "sub/../../outside.nam", "/etc/passwd", "a\\b.nam", std::string ("a.nam\0.txt", 10),
    "C:/x.nam", "./a.nam", "sub//a.nam", "", ".", "..",
};
} // namespace

// Several refused spellings would reach a real file if they were resolved: "./a.nam" and
// "sub//a.nam" exist inside the rig. An empty result therefore shows that the spelling itself is
// refused, not that the file was missing.
TEST (FileSafety, NamesThatCouldLeaveTheRigReadNothing)
{
    TempDir dir;
    auto rig = dir / "Rig";
    writeFile (rig / "rig.json", rigText);
    writeFile (rig / "a.nam", "inside");
    writeFile (rig / "sub" / "a.nam", "inside sub");
    // Lies beside the rig folder, exactly where "../outside.nam" leads, so a name that got through
    // would return "secret".
    writeFile (dir / "outside.nam", "secret");

    std::vector<ZipItem> items = { { "rig.json", rigText }, { "a.nam", "inside" }, { "sub/a.nam", "inside sub" } };
    for (auto& name : escapingNames)
        if (! name.empty())
            items.push_back ({ name, "escaped" });        // the archive even holds entries of those names
    writeFile (dir / "Rig.veldrarig.zip", makeZip (items));

    for (auto& pack : { folderPack (rig), zipPack (dir / "Rig.veldrarig.zip") })
    {
        // These two reads show that ordinary names work in both forms; without them a reader that
        // returned nothing at all would pass.
        EXPECT_EQ (asText (pack.read ("a.nam")), "inside");
        EXPECT_EQ (asText (pack.read ("sub/a.nam")), "inside sub");
        for (auto& name : escapingNames)
            EXPECT_TRUE (pack.read (name).empty()) << "'" << name << "' zipped " << pack.zipped;
    }
}

TEST (FileSafety, LinksLeadingOutsideAFolderRigReadNothing)
{
    TempDir dir;
    auto rig = dir / "Rig";
    writeFile (rig / "rig.json", rigText);
    writeFile (rig / "real.nam", "inside");
    writeFile (dir / "outside.nam", "secret");
    fs::create_symlink (dir / "outside.nam", rig / "escape.nam");
    // The target is relative and resolves from the link's own folder, so it stays within the rig.
    fs::create_symlink ("real.nam", rig / "alias.nam");
    // Makes "up/outside.nam" lead out of the rig without any ".." in the name, so checking the
    // spelling alone cannot catch it.
    fs::create_directory_symlink (dir(), rig / "up");

    auto pack = folderPack (rig);
    EXPECT_TRUE (pack.read ("escape.nam").empty());
    EXPECT_TRUE (pack.read ("up/outside.nam").empty());
    EXPECT_EQ (asText (pack.read ("alias.nam")), "inside");   // a link that stays inside is fine

    // A rig whose manifest is a link to a file outside is not a rig.
    auto devices = dir / "Devices";
    writeFile (dir / "elsewhere.json", rigText);
    fs::create_directories (devices / "Linked");
    fs::create_symlink (dir / "elsewhere.json", devices / "Linked" / "rig.json");
    EXPECT_TRUE (DeviceLibrary::scan ({ {}, devices, "quen" }).empty());
}

TEST (FileSafety, ZipEntriesThatAreLinksOrDamagedReadNothing)
{
    TempDir dir;
    auto file = dir / "Z.veldrarig.zip";
    // For link.nam the content is the link target and the last flag marks the entry as a link.
    // crc.nam is left uncompressed so that its bytes can be found in the archive text.
    auto zip = makeZip ({ { "rig.json", rigText, true }, { "link.nam", "../../outside.nam", false, true }, { "crc.nam", "abcdef" } });
    zip[zip.find ("abcdef")] = 'X';                      // the stored bytes no longer match their checksum
    writeFile (file, zip);

    auto pack = zipPack (file);
    EXPECT_EQ (asText (pack.read ("RIG.JSON")), rigText);   // names match ignoring case
    EXPECT_TRUE (pack.read ("link.nam").empty());
    EXPECT_TRUE (pack.read ("crc.nam").empty());
    // A missing entry gives the same empty result as a link or a damaged one, so callers cannot
    // tell these cases apart.
    EXPECT_TRUE (pack.read ("missing.nam").empty());
}

TEST (FileSafety, ZipBombsAndOversizedEntriesAreRefusedBeforeTheyGrow)
{
    TempDir dir;
    const std::string zeros (64u << 20, '\0');            // deflates to about 64 KiB
    struct Case { const char* what; ZipItem item; size_t limit; };
    // The first entry holds 64 MiB but declares 1024 bytes, so inflating has to stop against the
    // declared size. The second declares 200 MiB and holds five bytes, so the declaration alone is
    // enough to refuse it. The third is a single byte over the limit passed in.
    const Case cases[] = {
        { "declares less than it inflates to", { "bomb.nam", zeros, true, false, 1024 }, maxCaptureBytes },
        { "declares more than the limit", { "big.nam", "small", false, false, 200ll << 20 }, maxCaptureBytes },
        { "honest but above the caller's limit", { "rig.json", std::string (maxManifestBytes + 1, ' '), true }, maxManifestBytes },
    };
    for (auto& c : cases)
    {
        auto file = dir / "case.zip";
        writeFile (file, makeZip ({ c.item }));
        auto archive = ZipArchive::open (file);
        // Opening must succeed in all three cases; the refusal belongs to read, which is given the
        // limit.
        ASSERT_TRUE (archive) << c.what;
        auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE (archive->read (archive->entries()[0], c.limit)) << c.what;
        EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (2)) << c.what;
    }
}

TEST (FileSafety, OversizedManifestsAreNotRigs)
{
    TempDir dir;
    auto devices = dir / "Devices";
    std::string padded = rigText;
    // The spaces go in just before the closing brace, so size is the one reason left to reject
    // this manifest.
    padded.insert (padded.size() - 1, std::string (maxManifestBytes, ' '));   // still valid JSON, just over 1 MiB
    writeFile (devices / "Big.veldrarig.zip", makeZip ({ { "rig.json", padded, true } }));
    writeFile (devices / "BigFolder" / "rig.json", padded);
    writeFile (devices / "Fine.veldrarig.zip", makeZip ({ { "rig.json", rigText, true } }));

    auto library = DeviceLibrary::scan ({ {}, devices, "quen" });
    ASSERT_EQ (library.size(), 1u);
    EXPECT_EQ (library[0].name, "Fine");
}

TEST (FileSafety, HugeCapturesAreListedFromTheirHeadersAlone)
{
    TempDir dir;
    auto devices = dir / "Devices";
    const std::string meta = R"({"gear_model":"Huge Packed"})";
    // The metadata is 28 bytes long, so the low length byte holds all of it and the high byte is
    // zero.
    std::string header = std::string ("NAMZ") + char (2) + std::string (3, '\0') + char (meta.size()) + char (0) + meta;
    writeFile (devices / "huge.namz", header);
    // The metadata stands at the very start, yet the expected name is "huge" from the file name: a
    // plain capture of this size is not parsed.
    writeFile (devices / "huge.nam", R"({"metadata":{"gear_model":"never read"},"weights":[)");
    constexpr uintmax_t fiveGiB = 5ull << 30;              // sparse: no disk is used
    // Growing the file keeps the header and adds zeros behind it. The new size, 5,368,709,120
    // bytes, also does not fit in 32 bits.
    fs::resize_file (devices / "huge.namz", fiveGiB);
    fs::resize_file (devices / "huge.nam", fiveGiB);

    auto started = std::chrono::steady_clock::now();
    auto library = DeviceLibrary::scan ({ {}, devices, "quen" });
    EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (5));
    std::vector<std::string> names;
    for (auto& p : library.entries())
        names.push_back (p.displayName());
    EXPECT_EQ (names, (std::vector<std::string> { "huge", "Huge Packed" }));
    for (auto& p : library.entries())
        EXPECT_TRUE (p.read (p.manifest.chain[0].captures.files[0].file).empty());   // above the capture limit
}

// Folder A can be reached directly, through B and through its own loop link, so a walk that went
// by path would list x several times. The direct path has to win, as the folders check shows.
TEST (FileSafety, LinkedFolderCyclesAreWalkedOnce)
{
    TempDir dir;
    auto devices = dir / "Devices";
    writeFile (devices / "A" / "x.nam", "{}");
    fs::create_directory_symlink (devices, devices / "A" / "loop");
    fs::create_directory_symlink (devices / "A", devices / "B");
    fs::create_directory_symlink (devices / "A" / "self", devices / "A" / "self");   // a link to itself

    auto library = DeviceLibrary::scan ({ {}, devices, "quen" });
    ASSERT_EQ (library.size(), 1u);
    EXPECT_EQ (library[0].name, "x");
    EXPECT_EQ (library[0].folders, (std::vector<std::string> { "A" }));
}

TEST (FileSafety, CapturesNestedDeeperThanAnyModelAreListedWithoutTheirMetadata)
{
    // Brackets around the innermost value in all: the file's object, "metadata", then `inner`.
    auto nested = [] (size_t inner, const std::string& where) {
        // Makes nested empty arrays: an inner of 2 gives [[]].
        std::string deep (inner, '[');
        deep.append (inner, ']');
        std::string text = R"({"weights":)";
        text += where == "weights" ? deep : "[0.1]";
        text += R"(,"metadata":{"gear_model":"Deep")";
        if (where == "metadata")
            text.append (R"(,"x":)").append (deep);
        return text + "}}";
    };
    struct Case { size_t inner; const char* where; bool read; };
    // The two enclosing objects count as well, so 126 + 2 = 128 is accepted and 127 + 2 = 129 is
    // not. The last case puts the nesting outside the metadata, which must still make the metadata
    // unavailable.
    const Case cases[] = {
        { 126, "metadata", true },        // 128 brackets: the most any model file may hold
        { 127, "metadata", false },
        { 1000000, "metadata", false },   // turning it back into text ran the thread out of stack
        { 1000000, "weights", false },
    };
    TempDir dir;
    for (const auto& c : cases)
    {
        // The name includes both the count and the place, because two cases share the count
        // 1000000.
        const auto devices = dir / ("Devices" + std::to_string (c.inner) + c.where);
        writeFile (devices / "deep.nam", nested (c.inner, c.where));
        const auto meta = readNamMetadata (devices / "deep.nam");
        EXPECT_EQ (meta.count ("gear_model"), c.read ? 1u : 0u) << c.inner << " in " << c.where;
        if (c.read)
        {
            // The nested value comes back as text, one character per bracket: 2 * 126 = 252.
            EXPECT_EQ (meta.at ("x").size(), 2 * c.inner);
        }

        auto library = DeviceLibrary::scan ({ {}, devices, "quen" });
        ASSERT_EQ (library.size(), 1u) << c.inner << " in " << c.where;
        // "Deep" comes from gear_model and "deep" from the file name, so the capital letter tells
        // which source was used.
        EXPECT_EQ (library[0].displayName(), c.read ? "Deep" : "deep");
    }
}
