#pragma once
// The device library: every rig (a ".veldrarig.zip" archive or a folder holding "rig.json")
// and every loose capture ("nam" or "namz") in the product's factory folder and the user's
// "Devices" folder, as one list in display order: factory devices, then the user's devices at
// the top of "Devices", then the user's sub-folders.
//
// One synchronous scan builds it on the constructing (message) thread; the result is
// immutable. Whoever selects an entry copies it into a std::shared_ptr<const Pack> and reads
// it from any thread without locking. Every file read during the scan is bounded (rig.json at
// 1 MiB, only the header and metadata of a capture), directories reached twice through
// symbolic links are walked once, and names from a manifest cannot reach outside their rig.
#include "rigs/FileAccess.h"
#include "rigs/RigManifest.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace veldra::device
{
enum class ToneType : int32_t { Clean = 0, Edge = 1, Crunch = 2, HiGain = 3, Modern = 4 };
enum class GearKind : int32_t { Pedal = 0, Amp = 1, Any = 2, Other = 3 };

// Both trim white space and lower-case before an exact comparison with their word lists.
ToneType normaliseToneType (std::string text);
GearKind parseGearKind (std::string text);

const char* toneTypeName (ToneType);
const char* gearKindName (GearKind);

// Where one scan looks: the first existing factory folder of the product, the user's
// "Devices" folder (created when missing) and the product key naming the factory set list.
struct ScanRoots
{
    std::filesystem::path factoryFolder;
    std::filesystem::path devicesFolder;
    std::string productKey;
};

class DeviceLibrary
{
public:
    struct Pack
    {
        std::string name;
        std::string title;
        std::filesystem::path file;
        bool zipped = false;
        bool loose = false;
        bool factory = false;
        ToneType toneType = ToneType::Clean;
        GearKind gearKind = GearKind::Any;
        std::string rigId;
        std::string familyId;
        std::vector<std::string> folders;    // sub-folders between the scanned root and the entry
        int64_t modified = 0;                // milliseconds since 1970; 0 when unknown
        RigManifest manifest;

        // `name`, or `title` when the name is empty.
        const std::string& displayName() const { return name.empty() ? title : name; }

        // The bytes of one file of the pack: the whole file of a loose capture (whatever the
        // name); of a rig, the named entry, matched ignoring case inside an archive. Empty when
        // the name could leave the rig (an absolute path, "..", "\" or NUL, a link whose
        // target lies outside), when the file is missing or a link entry, or when it holds
        // more than maxBytes.
        std::vector<std::byte> read (std::string_view fileName, size_t maxBytes = maxCaptureBytes) const;
    };

    DeviceLibrary() = default;
    explicit DeviceLibrary (std::vector<Pack> entries) : list (std::move (entries)) {}

    // Scans both roots and returns the library in display order. With the filter `Any` every
    // entry stays; with another kind only entries of that kind or of kind `Any`. Never fails:
    // missing folders give fewer (or no) entries.
    static DeviceLibrary scan (const ScanRoots& roots, GearKind filter = GearKind::Any);

    // The walk, clean-up and ordering of scan over explicit folders and set list.
    static void scanFolder (std::vector<Pack>& out, GearKind filter, const std::filesystem::path& factoryFolder,
                            const std::filesystem::path& devicesFolder, const std::vector<std::string>& setList);

    // The trimmed lines, without empty lines and "#" comments, of factoryFolder/"sets"/<key>.txt.
    static std::vector<std::string> readSetList (const std::filesystem::path& factoryFolder, const std::string& productKey);

    const std::vector<Pack>& entries() const { return list; }
    size_t size() const { return list.size(); }
    bool empty() const { return list.empty(); }
    const Pack& operator[] (size_t i) const { return list[i]; }

private:
    std::vector<Pack> list;
};

// Natural order ignoring case: digit runs compare by value, runs of white space count as one.
int compareNatural (std::string_view a, std::string_view b);

// Puts the entries into display order (the last step of scanFolder).
void orderForDisplay (std::vector<DeviceLibrary::Pack>& entries);

std::string trimmed (std::string_view text);
} // namespace veldra::device
