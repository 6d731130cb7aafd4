#pragma once
// The file access handed to the scene: three accessors by a path relative to the art folder,
// with "/" between the parts. Plain standard-library types, so scene code needs no framework.
// Copyable; each copy holds its own copies of the accessors, and any of them may be unset.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace veldra::worlds
{
struct Files
{
    struct Entry
    {
        std::string name;   // the entry's own name with its extension, no folder
        bool directory = false;
    };

    // true when the file was read whole into bytes. Only a regular file of at most `largest`
    // bytes is read: anything larger (a huge or sparse file), a device or a FIFO answers false
    // before a byte is read.
    std::function<bool (const std::string& path, std::vector<std::uint8_t>& bytes, std::size_t largest)> read;
    std::function<bool (const std::string& path)> exists;
    std::function<std::vector<Entry> (const std::string& folder)> list;
};

// Files over a folder on disk. A path that is absolute or has a ".." step reaches nothing: read
// and exists answer false, list answers an empty list. exists answers true for regular files only.
Files directoryFiles (const std::filesystem::path& root);
} // namespace veldra::worlds
