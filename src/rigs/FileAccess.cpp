/*
 * Checks names and reads files within a byte limit; file-system errors come back as nullopt or an
 * empty vector. resolveInside first tests the text with isConfinedName, then compares real paths,
 * since a plain name can still be a link leading out. The two readers check no containment, so a
 * manifest name for a file in a folder has to pass resolveInside first, and the path it returns is
 * the one to read.
 */
#include "rigs/FileAccess.h"

#include <cstdio>
#include <memory>

namespace veldra::device
{
namespace
{
struct FileCloser { void operator() (std::FILE* f) const { std::fclose (f); } };
}

bool isConfinedName (std::string_view name)
{
    if (name.empty() || name.front() == '/')
        return false;
    if (name.find ('\0') != std::string_view::npos || name.find ('\\') != std::string_view::npos)
        return false;
    if (name.size() >= 2 && name[1] == ':')
        return false;
    size_t start = 0;
    // With <= a trailing slash still yields a last, empty part: for "a/" start reaches 2, the
    // size, and the name is refused.
    while (start <= name.size())
    {
        auto end = name.find ('/', start);
        if (end == std::string_view::npos)
            end = name.size();
        auto part = name.substr (start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        start = end + 1;
    }
    return true;
}

std::optional<std::vector<std::byte>> readFileBounded (const std::filesystem::path& file, size_t maxBytes)
{
    std::error_code ec;
    if (! std::filesystem::is_regular_file (file, ec) || std::filesystem::file_size (file, ec) > maxBytes || ec)
        return std::nullopt;
    std::unique_ptr<std::FILE, FileCloser> f (std::fopen (file.c_str(), "rb"));
    if (! f)
        return std::nullopt;
    std::vector<std::byte> out;
    std::byte chunk[64 * 1024];
    // Read rather than trust the size on disk: a file that grows while it is read still stops
    // at the limit.
    for (;;)
    {
        const size_t n = std::fread (chunk, 1, sizeof (chunk), f.get());
        if (n == 0)
            break;
        if (out.size() + n > maxBytes)
            return std::nullopt;
        out.insert (out.end(), chunk, chunk + n);
    }
    if (std::ferror (f.get()))
        return std::nullopt;
    return out;
}

std::vector<std::byte> readFilePrefix (const std::filesystem::path& file, size_t count)
{
    std::vector<std::byte> out;
    std::unique_ptr<std::FILE, FileCloser> f (std::fopen (file.c_str(), "rb"));
    std::error_code ec;
    if (! f || ! std::filesystem::is_regular_file (file, ec))
        return out;
    // The buffer takes count bytes up front and then shrinks to what fread delivered, so memory
    // use follows count, not the file.
    out.resize (count);
    out.resize (std::fread (out.data(), 1, count, f.get()));
    return out;
}

std::optional<std::filesystem::path> resolveInside (const std::filesystem::path& folder, std::string_view name)
{
    if (! isConfinedName (name))
        return std::nullopt;
    std::error_code ec;
    auto root = std::filesystem::canonical (folder, ec);
    if (ec)
        return std::nullopt;
    auto target = std::filesystem::canonical (root / std::filesystem::path (name), ec);
    if (ec || ! std::filesystem::is_regular_file (target, ec))
        return std::nullopt;
    // The comparison goes by component, not by character: from /d/rig the target /d/rig2/a.nam
    // gives ../rig2/a.nam and is refused.
    auto rel = target.lexically_relative (root);
    if (rel.empty() || *rel.begin() == "..")
        return std::nullopt;
    return target;
}
} // namespace veldra::device
