#pragma once
// Output files of the quenmar commands: written beside the target under a temporary name and
// renamed over it, so a failed write never leaves a half file where a good one was. Failures
// throw cli::InputError naming the file.
#include <cstddef>
#include <cstdint>
#include <string>

namespace quen::cli
{
void writeFileReplacing (const std::string& path, const void* data, std::size_t size);

// An 8-bit RGBA PNG of width × height 0xAARRGGBB pixels, `stride` pixels apart per row.
void writePng (const std::string& path, int width, int height, const std::uint32_t* argb, int stride);
} // namespace quen::cli
