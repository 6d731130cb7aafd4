/*
 * Parses the central directory at the tail of a zip file into an entry list, then extracts single
 * entries on demand. Opening works backwards from the end record to the directory and keeps the
 * path, file size and entries, but no file handle. Reading opens the path again, goes through the
 * entry's local header to its data, copies or inflates it, and holds the result against the size
 * and checksum from the directory. Failures come back as nullopt.
 */
#include "rigs/ZipArchive.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace veldra::device
{
namespace
{
struct FileCloser { void operator() (std::FILE* f) const { std::fclose (f); } };
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

FilePtr openFile (const std::filesystem::path& p) { return FilePtr (std::fopen (p.c_str(), "rb")); }

bool readAt (std::FILE* f, uint64_t offset, void* dest, size_t count)
{
    if (fseeko (f, static_cast<off_t> (offset), SEEK_SET) != 0)
        return false;
    return std::fread (dest, 1, count, f) == count;
}

// Assembles little-endian fields byte by byte, so neither host byte order nor the alignment of p
// matters: 50 4b gives 0x4b50. The caller must have checked that the bytes exist.
uint16_t u16 (const unsigned char* p) { return static_cast<uint16_t> (p[0] | (p[1] << 8)); }
uint32_t u32 (const unsigned char* p) { return static_cast<uint32_t> (p[0]) | (static_cast<uint32_t> (p[1]) << 8)
                                               | (static_cast<uint32_t> (p[2]) << 16) | (static_cast<uint32_t> (p[3]) << 24); }

constexpr uint32_t endOfDirectorySignature = 0x06054b50;
constexpr uint32_t directorySignature = 0x02014b50;
constexpr uint32_t localSignature = 0x04034b50;
constexpr size_t endRecordSize = 22;
constexpr size_t maxCommentSize = 65535;

char lower (char c) { return c >= 'A' && c <= 'Z' ? static_cast<char> (c - 'A' + 'a') : c; }
} // namespace

std::optional<ZipArchive> ZipArchive::open (const std::filesystem::path& file)
{
    std::error_code ec;
    auto size = std::filesystem::file_size (file, ec);
    // Without this minimum, tailSize - endRecordSize below would wrap around for a shorter file.
    if (ec || size < endRecordSize)
        return std::nullopt;
    auto f = openFile (file);
    if (! f)
        return std::nullopt;

    // The end record sits in the last 22 bytes plus at most a 64 KiB comment.
    const size_t tailSize = static_cast<size_t> (std::min<uint64_t> (size, endRecordSize + maxCommentSize));
    std::vector<unsigned char> tail (tailSize);
    if (! readAt (f.get(), size - tailSize, tail.data(), tailSize))
        return std::nullopt;

    std::optional<size_t> at;
    // Scans backwards so the record nearest the file's end wins, and starts where 22 bytes still
    // fit, which keeps the field reads below inside tail. For a 30-byte file, i runs from 8 down
    // to 0.
    for (size_t i = tailSize - endRecordSize + 1; i-- > 0;)
        if (u32 (&tail[i]) == endOfDirectorySignature)
        {
            at = i;
            break;
        }
    if (! at)
        return std::nullopt;

    const unsigned char* end = &tail[*at];
    const uint16_t disk = u16 (end + 4), directoryDisk = u16 (end + 6);
    const uint16_t countHere = u16 (end + 8), count = u16 (end + 10);
    const uint32_t directorySize = u32 (end + 12), directoryOffset = u32 (end + 16);
    if (disk != 0 || directoryDisk != 0 || countHere != count || count == 0xffff
        || directorySize == 0xffffffff || directoryOffset == 0xffffffff)
        return std::nullopt;                                   // split or zip64 archives
    // The sum is taken in 64 bits, since two 32-bit values could wrap and slip under size.
    if (directorySize > maxDirectoryBytes || uint64_t (directoryOffset) + directorySize > size)
        return std::nullopt;

    std::vector<unsigned char> directory (directorySize);
    if (directorySize > 0 && ! readAt (f.get(), directoryOffset, directory.data(), directorySize))
        return std::nullopt;

    ZipArchive archive;
    archive.path = file;
    archive.fileSize = size;
    size_t pos = 0;
    for (uint16_t i = 0; i < count && archive.list.size() < maxEntries; ++i)
    {
        // A record's fixed part is 46 bytes. A count larger than the records present fails the
        // whole open here instead of giving a partial list.
        if (pos + 46 > directory.size() || u32 (&directory[pos]) != directorySignature)
            return std::nullopt;
        const unsigned char* h = &directory[pos];
        Entry e;
        const uint16_t madeBy = u16 (h + 4);
        e.flags = u16 (h + 8);
        e.method = u16 (h + 10);
        e.crc = u32 (h + 16);
        e.compressedSize = u32 (h + 20);
        e.size = u32 (h + 24);
        const size_t nameLength = u16 (h + 28), extraLength = u16 (h + 30), commentLength = u16 (h + 32);
        const uint32_t externalAttributes = u32 (h + 38);
        e.localHeaderOffset = u32 (h + 42);
        // The variable lengths are checked before the name is copied, and also place the next
        // record: a 9-byte name with no extra field or comment moves pos by 55.
        if (pos + 46 + nameLength + extraLength + commentLength > directory.size())
            return std::nullopt;
        e.name.assign (reinterpret_cast<const char*> (h + 46), nameLength);
        // Unix-made entries keep the file mode in the high half of the external attributes.
        e.symlink = (madeBy >> 8) == 3 && ((externalAttributes >> 16) & 0170000) == 0120000;
        archive.list.push_back (std::move (e));
        pos += 46 + nameLength + extraLength + commentLength;
    }
    return archive;
}

const ZipArchive::Entry* ZipArchive::findIgnoringCase (std::string_view name) const
{
    for (auto& e : list)
        if (e.name.size() == name.size()
            && std::equal (e.name.begin(), e.name.end(), name.begin(), [] (char a, char b) { return lower (a) == lower (b); }))
            return &e;
    return nullptr;
}

std::optional<std::vector<std::byte>> ZipArchive::read (const Entry& entry, size_t maxBytes) const
{
    if (entry.symlink || (entry.flags & 1) != 0 || entry.size > maxBytes)
        return std::nullopt;
    if (entry.method != 0 && entry.method != 8)
        return std::nullopt;
    // Stored data is bounds-checked by compressedSize but read by size, so the two must agree.
    if (entry.method == 0 && entry.compressedSize != entry.size)
        return std::nullopt;

    auto f = openFile (path);
    if (! f)
        return std::nullopt;
    unsigned char local[30];
    if (entry.localHeaderOffset + sizeof (local) > fileSize || ! readAt (f.get(), entry.localHeaderOffset, local, sizeof (local))
        || u32 (local) != localSignature)
        return std::nullopt;
    // The local header's own name and extra lengths are used, as they can differ from the
    // directory's. A header at 100 with lengths 9 and 4 puts the data at 143.
    const uint64_t dataOffset = entry.localHeaderOffset + sizeof (local) + u16 (local + 26) + u16 (local + 28);
    if (dataOffset + entry.compressedSize > fileSize || fseeko (f.get(), static_cast<off_t> (dataOffset), SEEK_SET) != 0)
        return std::nullopt;

    std::vector<std::byte> out;
    if (entry.method == 0)
    {
        out.resize (static_cast<size_t> (entry.size));
        if (! out.empty() && std::fread (out.data(), 1, out.size(), f.get()) != out.size())
            return std::nullopt;
    }
    else
    {
        z_stream z {};
        // Negative window bits select raw deflate, since zip data carries no zlib header or
        // trailer.
        if (inflateInit2 (&z, -MAX_WBITS) != Z_OK)
            return std::nullopt;
        std::unique_ptr<z_stream, int (*) (z_streamp)> guard (&z, inflateEnd);

        // One byte of room beyond the declared size: a stream that fills it is longer than
        // its directory says and is refused before it can grow any further.
        out.resize (static_cast<size_t> (entry.size) + 1);
        z.next_out = reinterpret_cast<Bytef*> (out.data());
        z.avail_out = static_cast<uInt> (out.size());
        std::vector<unsigned char> chunk (64 * 1024);
        uint64_t remaining = entry.compressedSize;
        for (;;)
        {
            // Refills once the chunk is used up, with remaining keeping reads inside this entry's
            // data. Running out before the stream ends means it is truncated.
            if (z.avail_in == 0)
            {
                if (remaining == 0)
                    return std::nullopt;
                const size_t n = static_cast<size_t> (std::min<uint64_t> (remaining, chunk.size()));
                if (std::fread (chunk.data(), 1, n, f.get()) != n)
                    return std::nullopt;
                remaining -= n;
                z.next_in = chunk.data();
                z.avail_in = static_cast<uInt> (n);
            }
            const int status = inflate (&z, Z_NO_FLUSH);
            // Tested before the end status, so a stream that finishes on the spare byte is refused
            // too: 11 bytes produced against 10 declared.
            if (z.total_out > entry.size)
                return std::nullopt;
            if (status == Z_STREAM_END)
                break;
            if (status != Z_OK)
                return std::nullopt;
        }
        if (z.total_out != entry.size)
            return std::nullopt;
        // Drops the spare byte, so that the checksum and the result cover just the declared bytes.
        out.resize (static_cast<size_t> (entry.size));
    }

    const auto crc = crc32 (0L, reinterpret_cast<const Bytef*> (out.data()), static_cast<uInt> (out.size()));
    if (crc != entry.crc)
        return std::nullopt;
    return out;
}
} // namespace veldra::device
