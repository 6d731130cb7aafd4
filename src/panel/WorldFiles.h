#pragma once
// The file access handed to the scene: three accessors by a path relative to the art folder.
// Plain standard-library types, so scene code needs no framework. Copyable; each copy holds its
// own copies of the accessors.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace veldra::worlds
{
struct Files
{
    struct Entry
    {
        std::string name;   // file or folder name with its extension, no path
        bool isDirectory = false;
    };

    std::function<bool (const std::string& name, std::vector<std::uint8_t>& bytes)> read;
    std::function<bool (const std::string& name)> exists;
    std::function<std::vector<Entry> (const std::string& folder)> list;
};
} // namespace veldra::worlds
