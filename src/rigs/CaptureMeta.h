#pragma once
// The descriptive metadata of a loose capture file, read without loading its model: only the
// header and metadata block of a "namz" container, and only the "metadata" object of a "nam"
// model file (its weights are parsed past, never stored). Any thread; no state.
#include <filesystem>
#include <map>
#include <string>

namespace veldra::device
{
using MetaMap = std::map<std::string, std::string>;

// A "nam" file larger than this is not looked into (its metadata reads as empty).
inline constexpr uintmax_t maxNamScanBytes = 64u << 20;

// The "metadata" object of a model file, each member as its text (a string as written, any
// other value in compact JSON form). Empty when the file is unreadable, too large, not strict
// JSON, nested deeper than 128 brackets anywhere (as no model is) or has no such object.
MetaMap readNamMetadata (const std::filesystem::path& file);

// The metadata block of a "namz" container, read from its first 10 + metaLen bytes.
MetaMap readNamzMetadata (const std::filesystem::path& file);
} // namespace veldra::device
