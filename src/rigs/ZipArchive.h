#pragma once
// A small read-only zip reader for rig archives, bounded in everything it reads: the central
// directory is capped, an entry's declared size is checked against the caller's limit before
// anything is inflated, and inflation stops at the declared size (an archive that lies about
// its sizes, a zip bomb, reads nothing). Stored and deflated entries are supported; encrypted,
// split and zip64 archives, and symbolic-link entries, are refused.
//
// Any thread; an instance is immutable after open and may be read from several threads, each
// read opening the file afresh.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veldra::device
{
class ZipArchive
{
public:
    struct Entry
    {
        std::string name;
        uint16_t method = 0;             // 0 stored, 8 deflated
        uint16_t flags = 0;
        uint32_t crc = 0;
        uint64_t compressedSize = 0;
        uint64_t size = 0;               // uncompressed, as the directory declares it
        uint64_t localHeaderOffset = 0;
        bool symlink = false;
    };

    static constexpr size_t maxDirectoryBytes = 16u << 20;
    static constexpr size_t maxEntries = 65535;

    // Reads the archive's central directory; nullopt when the file is not a readable zip.
    static std::optional<ZipArchive> open (const std::filesystem::path& file);

    const std::vector<Entry>& entries() const { return list; }

    // The first entry whose name equals `name` ignoring ASCII letter case; null when none.
    const Entry* findIgnoringCase (std::string_view name) const;

    // The entry's bytes, or nullopt when it is larger than maxBytes, is a link, is damaged
    // (wrong sizes or checksum) or cannot be read.
    std::optional<std::vector<std::byte>> read (const Entry& entry, size_t maxBytes) const;

private:
    std::filesystem::path path;
    uint64_t fileSize = 0;
    std::vector<Entry> list;
};
} // namespace veldra::device
