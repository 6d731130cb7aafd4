#pragma once
// Output files of the quenmar commands, through the product's one writer (appkit/files): a
// regular file or a new path through a synced temporary file renamed over it, keeping the
// replaced file's mode; a link followed to its target; a character device written through; a
// FIFO written through once a reader has opened it within 10 s. An output that is one of the
// command's input files (by device and inode, through links) is refused before anything is
// written. Failures throw cli::InputError naming the file.
#include <cstddef>
#include <cstdint>
#include <string>

namespace quen::cli
{
void writeOutputFile (const std::string& path, const void* data, std::size_t size);
// Throws InputError when `path` is empty or one of the command's input files, as
// writeOutputFile does before it writes anything.
void checkOutputPath (const std::string& path);

// An 8-bit RGBA PNG of width × height 0xAARRGGBB pixels, `stride` pixels apart per row.
void writePng (const std::string& path, int width, int height, const std::uint32_t* argb, int stride);
} // namespace quen::cli
