#pragma once
// Bounded, confined file reading for user content. Every read states the most it will take,
// and names that come from a manifest are checked so they can only reach files inside the
// rig they belong to. Any thread; no state.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace veldra::device
{
// The largest "rig.json" read, and the largest capture file handed to the capture loader.
inline constexpr size_t maxManifestBytes = 1u << 20;
inline constexpr size_t maxCaptureBytes = 128u << 20;

// True for a relative name of non-empty components that cannot leave its folder: no NUL, no
// backslash, no leading "/", no drive letter and no "." or ".." component.
bool isConfinedName (std::string_view name);

// The whole file, or nullopt when it cannot be read or holds more than maxBytes.
std::optional<std::vector<std::byte>> readFileBounded (const std::filesystem::path& file, size_t maxBytes);

// At most `count` bytes from the start of the file (fewer when it is shorter).
std::vector<std::byte> readFilePrefix (const std::filesystem::path& file, size_t count);

// The regular file `name` inside `folder` after every symbolic link is resolved, or nullopt
// when the name is not confined or its target lies outside the folder.
std::optional<std::filesystem::path> resolveInside (const std::filesystem::path& folder, std::string_view name);
} // namespace veldra::device
