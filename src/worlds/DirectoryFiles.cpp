// Files over a folder on disk, kept inside it: the paths come from the art list and the user's
// folder, so absolute paths and ".." steps are refused before anything is opened.
#include "worlds/Files.h"

#include <fstream>
#include <optional>
#include <system_error>

namespace veldra::worlds
{
namespace
{
std::optional<std::filesystem::path> inside (const std::filesystem::path& root, const std::string& path)
{
    if (! path.empty() && path.front() == '/')
        return std::nullopt;
    std::filesystem::path out = root;
    std::size_t start = 0;
    while (start <= path.size())
    {
        const std::size_t slash = std::min (path.find ('/', start), path.size());
        const std::string step = path.substr (start, slash - start);
        if (step == "..")
            return std::nullopt;
        if (! step.empty() && step != ".")
            out /= step;
        start = slash + 1;
    }
    return out;
}
} // namespace

Files directoryFiles (const std::filesystem::path& root)
{
    Files files;
    files.read = [root] (const std::string& path, std::vector<std::uint8_t>& bytes, std::size_t largest)
    {
        bytes.clear();
        const auto at = inside (root, path);
        std::error_code error;
        if (! at || ! std::filesystem::is_regular_file (*at, error))
            return false;
        const auto size = std::filesystem::file_size (*at, error);
        if (error || size > largest)
            return false;
        std::ifstream in (*at, std::ios::binary);
        if (! in)
            return false;
        // The size found above, never more: a file that grew since is refused, not read on.
        bytes.resize (std::size_t (size));
        in.read (reinterpret_cast<char*> (bytes.data()), std::streamsize (size));
        if (in.gcount() != std::streamsize (size) || in.peek() != std::ifstream::traits_type::eof())
        {
            bytes.clear();
            return false;
        }
        return true;
    };
    files.exists = [root] (const std::string& path)
    {
        const auto at = inside (root, path);
        std::error_code error;
        return at && std::filesystem::is_regular_file (*at, error);
    };
    files.list = [root] (const std::string& folder)
    {
        std::vector<Files::Entry> entries;
        const auto at = inside (root, folder);
        std::error_code error;
        if (! at)
            return entries;
        for (std::filesystem::directory_iterator it (*at, error), end; ! error && it != end; it.increment (error))
            entries.push_back ({ it->path().filename().string(), it->is_directory (error) });
        return entries;
    };
    return files;
}
} // namespace veldra::worlds
