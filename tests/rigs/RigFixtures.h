#pragma once
// Small fixture trees for the device library tests: a temporary folder removed at the end of
// the test, files written into it, and zip archives built byte by byte (stored or deflated,
// with optional link entries and lying sizes) so each case shows one fault.
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace quen::test
{
namespace fs = std::filesystem;

class TempDir
{
public:
    TempDir()
    {
        std::random_device rd;
        path = fs::temp_directory_path() / ("quen_rigs_" + std::to_string (rd()) + std::to_string (rd()));
        fs::create_directories (path);
    }
    ~TempDir()
    {
        std::error_code ec;
        fs::remove_all (path, ec);
    }
    const fs::path& operator()() const { return path; }
    fs::path operator/ (const std::string& name) const { return path / name; }

private:
    fs::path path;
};

inline void writeFile (const fs::path& file, const std::string& bytes)
{
    fs::create_directories (file.parent_path());
    std::ofstream out (file, std::ios::binary);
    out.write (bytes.data(), static_cast<std::streamsize> (bytes.size()));
}

struct ZipItem
{
    std::string name;
    std::string data;
    bool deflate = false;
    bool symlink = false;                 // a Unix link entry whose data is the target path
    long long declaredSize = -1;          // the size the directory states; -1: the true size
};

inline std::string deflated (const std::string& data)
{
    z_stream z {};
    deflateInit2 (&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out (deflateBound (&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*> (const_cast<char*> (data.data()));
    z.avail_in = static_cast<uInt> (data.size());
    z.next_out = reinterpret_cast<Bytef*> (out.data());
    z.avail_out = static_cast<uInt> (out.size());
    deflate (&z, Z_FINISH);
    out.resize (z.total_out);
    deflateEnd (&z);
    return out;
}

inline std::string makeZip (const std::vector<ZipItem>& items)
{
    auto u16 = [] (std::string& s, unsigned v) { s += char (v & 0xff); s += char ((v >> 8) & 0xff); };
    auto u32 = [] (std::string& s, unsigned long v) { for (int i = 0; i < 4; ++i) s += char ((v >> (8 * i)) & 0xff); };
    std::string body, directory;
    for (auto& item : items)
    {
        const std::string stored = item.deflate ? deflated (item.data) : item.data;
        const unsigned long crc = crc32 (0, reinterpret_cast<const Bytef*> (item.data.data()), static_cast<uInt> (item.data.size()));
        const unsigned long size = item.declaredSize >= 0 ? static_cast<unsigned long> (item.declaredSize) : item.data.size();
        const unsigned method = item.deflate ? 8 : 0;
        const unsigned long offset = body.size();
        u32 (body, 0x04034b50); u16 (body, 20); u16 (body, 0); u16 (body, method); u16 (body, 0); u16 (body, 0);
        u32 (body, crc); u32 (body, stored.size()); u32 (body, size); u16 (body, item.name.size()); u16 (body, 0);
        body += item.name + stored;

        u32 (directory, 0x02014b50); u16 (directory, (3u << 8) | 20); u16 (directory, 20); u16 (directory, 0); u16 (directory, method);
        u16 (directory, 0); u16 (directory, 0); u32 (directory, crc); u32 (directory, stored.size()); u32 (directory, size);
        u16 (directory, item.name.size()); u16 (directory, 0); u16 (directory, 0); u16 (directory, 0); u16 (directory, 0);
        u32 (directory, (item.symlink ? 0120777ul : 0100644ul) << 16); u32 (directory, offset);
        directory += item.name;
    }
    std::string zip = body + directory;
    u32 (zip, 0x06054b50); u16 (zip, 0); u16 (zip, 0); u16 (zip, items.size()); u16 (zip, items.size());
    u32 (zip, directory.size()); u32 (zip, body.size()); u16 (zip, 0);
    return zip;
}

// A minimal accepted manifest with one capture stage; `stageExtra` is spliced into the stage
// object after its "kind", `topExtra` into the root object.
inline std::string rigJson (const std::string& stageExtra = "", const std::string& topExtra = "")
{
    return R"({"format":"veldrarig","name":"Test Rig")" + (topExtra.empty() ? "" : "," + topExtra)
           + R"(,"chain":[{"kind":"nam")" + (stageExtra.empty() ? "" : "," + stageExtra) + "}]}";
}
} // namespace quen::test
