/*
 * Builds the list of playable rigs from a factory folder and a user folder. scan reads the
 * product's set list and hands both roots to scanFolder, where one Walker per root appends a Pack
 * for each rig archive, rig folder or loose capture it accepts. The combined list is then stripped
 * of unsupported gear, merged by rig id, filtered and put in display order, and that sequence
 * affects which entries survive. Pack::read serves the scan itself, for rig.json, as well as later
 * callers. Entries that cannot be read as rigs are left out without an error.
 */
#include "rigs/DeviceLibrary.h"

#include "rigs/CaptureMeta.h"
#include "rigs/ZipArchive.h"

#include <algorithm>
#include <chrono>
#include <set>

namespace veldra::device
{
namespace fs = std::filesystem;

namespace
{
// Changes ASCII letters only, independent of the locale, so the bytes of UTF-8 names pass through
// untouched.
std::string lowered (std::string text)
{
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char> (c - 'A' + 'a');
    return text;
}

// Only the text is lowered, so the suffix must be given in lower case. The size test comes first
// because the subtraction would wrap for a shorter text.
bool endsWithIgnoringCase (const std::string& text, std::string_view suffix)
{
    return text.size() >= suffix.size() && lowered (text.substr (text.size() - suffix.size())) == suffix;
}

constexpr std::string_view rigArchiveSuffix = ".veldrarig.zip";

// Milliseconds since the Unix epoch; file_clock has an epoch of its own, hence the conversion. A
// failed query gives 0, which loses to any later time in replaces.
int64_t modifiedMs (const fs::path& p)
{
    std::error_code ec;
    auto t = fs::last_write_time (p, ec);
    if (ec)
        return 0;
    auto sys = std::chrono::file_clock::to_sys (t);
    return std::chrono::duration_cast<std::chrono::milliseconds> (sys.time_since_epoch()).count();
}

std::string textOf (const std::vector<std::byte>& bytes)
{
    return std::string (reinterpret_cast<const char*> (bytes.data()), bytes.size());
}

std::string metaValue (const MetaMap& meta, const char* key)
{
    auto it = meta.find (key);
    return it == meta.end() ? std::string() : it->second;
}

// Walks one root. Directories are identified by their canonical path so that a folder reached
// again through a symbolic link (a cycle included) is walked only once.
class Walker
{
public:
    Walker (bool isFactory, std::vector<DeviceLibrary::Pack>& out) : factory (isFactory), list (out) {}

    // The root's canonical path is recorded first, so a link further down that leads back to the
    // root is not entered. A missing root adds nothing.
    void walk (const fs::path& root, int depth, const std::vector<std::string>* setList)
    {
        std::error_code ec;
        auto canonical = fs::canonical (root, ec);
        if (ec || ! fs::is_directory (canonical, ec))
            return;
        visited.insert (canonical);
        addEntry (root, {}, depth, setList);
    }

private:
    void addEntry (const fs::path& folder, const std::vector<std::string>& folders, int depth, const std::vector<std::string>* setList)
    {
        std::error_code ec;
        if (! fs::is_directory (folder, ec))
            return;
        std::vector<fs::path> children;
        // increment with an error code is used because ++ would throw. An error ends the loop, and
        // the children gathered so far are still processed.
        for (fs::directory_iterator it (folder, fs::directory_options::skip_permission_denied, ec), end; ! ec && it != end; it.increment (ec))
            children.push_back (it->path());
        std::sort (children.begin(), children.end());   // a stable walk whatever the file system

        for (auto& child : children)
        {
            const auto fileName = child.filename().string();
            // A null list admits everything, while an empty list admits nothing. The match is on
            // the exact file name, case included, and applies to the root's own children only,
            // since deeper levels are given null.
            if (setList != nullptr && std::find (setList->begin(), setList->end(), fileName) == setList->end())
                continue;

            const bool isFile = fs::is_regular_file (child, ec);
            const bool isDirectory = ! isFile && fs::is_directory (child, ec);
            if (isFile && endsWithIgnoringCase (fileName, rigArchiveSuffix))
            {
                addRig (child, true, folders);
                continue;
            }
            // A folder holding rig.json is never descended into, even when addRig rejects its
            // manifest, so the captures inside a rig do not also appear as loose entries.
            if (isDirectory && fs::is_regular_file (child / "rig.json", ec))
            {
                addRig (child, false, folders);
                continue;
            }
            const auto extension = lowered (child.extension().string());
            if (isFile && (extension == ".nam" || extension == ".namz"))
            {
                addLoose (child, extension == ".namz", folders);
                continue;
            }
            if (isDirectory && depth > 0)
            {
                auto canonical = fs::canonical (child, ec);
                // The first route to a folder wins: it fixes the recorded folder trail and the
                // depth left for the walk below. Later routes fail the insert and are skipped.
                if (ec || ! visited.insert (canonical).second)
                    continue;
                auto inner = folders;
                inner.push_back (fileName);
                addEntry (child, inner, depth - 1, nullptr);
            }
        }
    }

    void addRig (const fs::path& file, bool zipped, const std::vector<std::string>& folders)
    {
        DeviceLibrary::Pack pack;
        pack.file = file;
        pack.zipped = zipped;
        pack.factory = factory;
        pack.folders = folders;
        pack.modified = modifiedMs (file);

        // read depends on file and zipped, so both must be set before this call.
        auto bytes = pack.read ("rig.json", maxManifestBytes);
        if (bytes.empty())
            return;
        bool isRig = false;
        readManifest (pack.manifest, textOf (bytes), isRig);
        if (! isRig || pack.manifest.chain.empty())
            return;

        const auto fileName = file.filename().string();
        // The name ends at the first dot: "Lead.v2.veldrarig.zip" becomes "Lead". A name that
        // starts with a dot comes out empty and takes the manifest's title instead.
        pack.name = trimmed (fileName.substr (0, fileName.find ('.')));
        pack.title = trimmed (pack.manifest.name);
        if (pack.name.empty())
            pack.name = pack.title;
        pack.rigId = trimmed (pack.manifest.rigId);
        pack.familyId = trimmed (pack.manifest.familyId);
        // The first stage of a known kind decides tone and gear for the whole rig; when there is
        // none, both fields keep their defaults.
        for (auto& stage : pack.manifest.chain)
            if (stage.kind != ChainStage::other)
            {
                pack.toneType = normaliseToneType (stage.toneType);
                pack.gearKind = parseGearKind (stage.slot);
                break;
            }
        list.push_back (std::move (pack));
    }

    void addLoose (const fs::path& file, bool container, const std::vector<std::string>& folders)
    {
        const MetaMap meta = container ? readNamzMetadata (file) : readNamMetadata (file);

        DeviceLibrary::Pack pack;
        pack.file = file;
        pack.loose = true;
        pack.factory = factory;
        pack.folders = folders;
        const auto gearModel = metaValue (meta, "gear_model");
        pack.name = ! gearModel.empty() ? gearModel : file.stem().string();
        pack.title = trimmed (metaValue (meta, "alias"));
        pack.toneType = normaliseToneType (metaValue (meta, "tone_type"));
        const auto slot = metaValue (meta, "slot");
        // slot outranks gear_type. With neither present the kind is Any, which passes every
        // filter, whereas an unknown word gives Other and scanFolder removes the entry.
        pack.gearKind = parseGearKind (! slot.empty() ? slot : metaValue (meta, "gear_type"));

        // A loose capture plays as a rig of one capture stage holding one file.
        auto& m = pack.manifest;
        m.name = pack.displayName();
        ChainStage stage;
        stage.kind = ChainStage::capture;
        stage.toneType = metaValue (meta, "tone_type");
        stage.circuit = metaValue (meta, "device");
        stage.captures.title = pack.displayName();
        CaptureFile capture;
        capture.file = file.filename().string();
        stage.captures.files.push_back (std::move (capture));
        m.chain.push_back (std::move (stage));

        list.push_back (std::move (pack));
    }

    bool factory;
    std::vector<DeviceLibrary::Pack>& list;
    std::set<fs::path> visited;
};

// True when a newcomer with the same rig id should take the kept entry's place.
bool replaces (const DeviceLibrary::Pack& newcomer, const DeviceLibrary::Pack& kept)
{
    // A factory entry beats a user entry whatever their dates; within the same origin the newer
    // one wins, then the name that sorts first. On a full tie the kept entry stays.
    if (newcomer.factory != kept.factory)
        return newcomer.factory;
    if (newcomer.modified != kept.modified)
        return newcomer.modified > kept.modified;
    return newcomer.name < kept.name;
}

std::vector<DeviceLibrary::Pack> mergedByRigId (std::vector<DeviceLibrary::Pack>& entries)
{
    std::vector<DeviceLibrary::Pack> merged;
    for (auto& entry : entries)
    {
        // Loose captures and rigs without an id are never treated as duplicates. A winning
        // newcomer takes over the slot of the entry it replaces, so the order of first appearance
        // is kept.
        if (entry.loose || entry.rigId.empty())
        {
            merged.push_back (std::move (entry));
            continue;
        }
        auto kept = std::find_if (merged.begin(), merged.end(), [&] (auto& m) { return ! m.loose && m.rigId == entry.rigId; });
        if (kept == merged.end())
            merged.push_back (std::move (entry));
        else if (replaces (entry, *kept))
            *kept = std::move (entry);
    }
    return merged;
}
} // namespace

std::string trimmed (std::string_view text)
{
    constexpr std::string_view space = " \t\r\n\f\v";
    auto first = text.find_first_not_of (space);
    if (first == std::string_view::npos)
        return {};
    auto last = text.find_last_not_of (space);
    return std::string (text.substr (first, last - first + 1));
}

ToneType normaliseToneType (std::string text)
{
    const auto word = lowered (trimmed (text));
    if (word == "edge") return ToneType::Edge;
    if (word == "crunch") return ToneType::Crunch;
    if (word == "hi-gain" || word == "high-gain") return ToneType::HiGain;
    if (word == "modern") return ToneType::Modern;
    return ToneType::Clean;
}

// An empty text and an unknown word differ on purpose in their result: Any stays in every scan,
// Other is dropped from all of them.
GearKind parseGearKind (std::string text)
{
    const auto word = lowered (trimmed (text));
    if (word.empty()) return GearKind::Any;
    if (word == "pedal") return GearKind::Pedal;
    if (word == "preamp" || word == "amp") return GearKind::Amp;
    return GearKind::Other;
}

const char* toneTypeName (ToneType t)
{
    switch (t)
    {
        case ToneType::Edge: return "Edge";
        case ToneType::Crunch: return "Crunch";
        case ToneType::HiGain: return "HiGain";
        case ToneType::Modern: return "Modern";
        default: return "Clean";
    }
}

const char* gearKindName (GearKind k)
{
    switch (k)
    {
        case GearKind::Pedal: return "Pedal";
        case GearKind::Amp: return "Amp";
        case GearKind::Any: return "Any";
        default: return "Other";
    }
}

// Every failure gives an empty vector, so a caller cannot tell a missing file from an empty one or
// from one that could not be read. For a loose capture fileName is ignored and the capture itself
// is returned; otherwise the name must pass isConfinedName before an archive or folder is touched.
std::vector<std::byte> DeviceLibrary::Pack::read (std::string_view fileName, size_t maxBytes) const
{
    if (loose)
        return readFileBounded (file, maxBytes).value_or (std::vector<std::byte> {});
    if (! isConfinedName (fileName))
        return {};
    if (zipped)
    {
        auto archive = ZipArchive::open (file);
        if (! archive)
            return {};
        auto* entry = archive->findIgnoringCase (fileName);
        if (entry == nullptr)
            return {};
        return archive->read (*entry, maxBytes).value_or (std::vector<std::byte> {});
    }
    auto target = resolveInside (file, fileName);
    if (! target)
        return {};
    return readFileBounded (*target, maxBytes).value_or (std::vector<std::byte> {});
}

std::vector<std::string> DeviceLibrary::readSetList (const fs::path& factoryFolder, const std::string& productKey)
{
    // The key made into a legal file name: characters no file system takes are dropped.
    std::string legal;
    // "Amp: One?" becomes "Amp One". Control characters go too, and since both slashes are dropped
    // the key cannot add a folder level to the path below.
    for (char c : productKey)
        if (static_cast<unsigned char> (c) >= 32 && std::string_view ("\"#@,;:<>*^|?\\/").find (c) == std::string_view::npos)
            legal += c;
    legal = trimmed (legal);
    std::vector<std::string> lines;
    if (factoryFolder.empty() || legal.empty())
        return lines;
    auto bytes = readFileBounded (factoryFolder / "sets" / (legal + ".txt"), maxManifestBytes);
    if (! bytes)
        return lines;
    const auto text = textOf (*bytes);
    size_t start = 0;
    while (start < text.size())
    {
        // Splitting at either character turns a CR LF pair into one extra empty line, which is
        // skipped below. Trimming comes before the '#' test, so indented comments are skipped too.
        auto end = text.find_first_of ("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        auto line = trimmed (std::string_view (text).substr (start, end - start));
        if (! line.empty() && line.front() != '#')
            lines.push_back (std::move (line));
        start = end + 1;
    }
    return lines;
}

void DeviceLibrary::scanFolder (std::vector<Pack>& out, GearKind filter, const fs::path& factoryFolder,
                                const fs::path& devicesFolder, const std::vector<std::string>& setList)
{
    std::vector<Pack> found;
    if (! factoryFolder.empty())
        Walker (true, found).walk (factoryFolder, 0, &setList);
    if (! devicesFolder.empty())
        Walker (false, found).walk (devicesFolder, 8, nullptr);

    // Removed before merging, so that an entry of unsupported gear cannot displace a usable one
    // with the same rig id.
    std::erase_if (found, [] (auto& p) { return p.gearKind == GearKind::Other; });
    auto merged = mergedByRigId (found);
    // Filtering follows the merge, so when the winner of a shared id has the wrong kind, the entry
    // it displaced does not come back. Entries of kind Any stay under every filter.
    if (filter != GearKind::Any)
        std::erase_if (merged, [filter] (auto& p) { return p.gearKind != filter && p.gearKind != GearKind::Any; });
    orderForDisplay (merged);
    out = std::move (merged);
}

DeviceLibrary DeviceLibrary::scan (const ScanRoots& roots, GearKind filter)
{
    std::error_code ec;
    if (! roots.devicesFolder.empty() && ! fs::is_directory (roots.devicesFolder, ec))
        fs::create_directories (roots.devicesFolder, ec);   // a folder that cannot be made gives no user entries
    std::vector<Pack> entries;
    scanFolder (entries, filter, roots.factoryFolder, roots.devicesFolder, readSetList (roots.factoryFolder, roots.productKey));
    return DeviceLibrary (std::move (entries));
}
} // namespace veldra::device
