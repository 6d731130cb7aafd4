#pragma once
// Input files of the quenmar commands: only regular files (a link is followed) are read, and only
// up to their format's largest size, so a device, a FIFO or a huge sparse file is refused before
// a byte is read instead of blocking or exhausting memory. Failures throw cli::InputError naming
// the file.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quen::cli
{
// Saved host state blocks: far beyond any real one, embedded impulses included.
inline constexpr std::uint64_t largestStateBytes = std::uint64_t (256) << 20;

// The size of the regular file at path; InputError when it is missing, not a regular file, or
// larger than `largest` bytes (`what` names the format in that message: "state block"). The file
// is remembered as an input of this command, which no output may replace.
std::uint64_t checkInputFile (const std::string& path, std::uint64_t largest, const std::string& what);

// The path an input of this command was given by, when `path` names the same file (device and
// inode, links followed).
std::optional<std::string> inputAt (const std::string& path);

// The whole file, after checkInputFile.
std::vector<std::uint8_t> readInputFile (const std::string& path, std::uint64_t largest, const std::string& what);
} // namespace quen::cli
