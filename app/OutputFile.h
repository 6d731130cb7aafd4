#pragma once
// Output files of the quenmar commands, one writer for all of them:
// - a regular file or a new path is written to a temporary file of this process beside it and
//   renamed over it, so a failed write never leaves a half file where a good one was, and
//   commands writing one path at the same time each leave a whole file;
// - a character device or a FIFO is written straight through and stays what it was;
// - a symbolic link is followed: its final target is written as above and the link is kept.
// Failures throw cli::InputError naming the file.
#include <cstddef>
#include <cstdint>
#include <string>

namespace quen::cli
{
void writeOutputFile (const std::string& path, const void* data, std::size_t size);

// An 8-bit RGBA PNG of width × height 0xAARRGGBB pixels, `stride` pixels apart per row.
void writePng (const std::string& path, int width, int height, const std::uint32_t* argb, int stride);
} // namespace quen::cli
