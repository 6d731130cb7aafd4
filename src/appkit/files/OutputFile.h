#pragma once
// The one writer of the product's output files: tool outputs, presets, settings, saved captures,
// imported impulses and the web export.
//
// - A regular file, or a path with nothing there yet, is written to a temporary file beside it,
//   synced, and renamed over it; the folder is synced after the rename. A failed write, sync or
//   close leaves whatever was there before untouched and says what failed. The replaced file's
//   mode, and its owner and group where the process may set them, carry over; a new file gets
//   the mode the umask leaves of 0666.
// - A symbolic link is followed to its final target, which is written as above; the link stays.
// - A character device or a FIFO is written straight through and stays what it is. A FIFO no
//   process reads yet is waited for up to `fifoWaitSeconds`, then refused (at once for no wait).
// - A folder or any other kind of file is refused.
//
// Any thread; no shared state besides a counter that keeps concurrent temporary names apart.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace kestrune::appkit
{
struct WriteOptions
{
    double fifoWaitSeconds = 10.0;
    // False: a file that is already there (or appears meanwhile) is left as it is and the write
    // refused ("File exists"), for outputs given a free name of their own.
    bool replaceExisting = true;
};

// "" when every byte reached the file; otherwise why not, in a few words ("No space left on
// device", "a folder", "no process opened the FIFO for reading within 10 s"). Never throws.
std::string writeOutputFile (const std::filesystem::path& path, const void* data, std::size_t size, const WriteOptions& options = {});
inline std::string writeOutputFile (const std::filesystem::path& path, std::string_view text, const WriteOptions& options = {})
{
    return writeOutputFile (path, text.data(), text.size(), options);
}

// The bytes in pieces, for a file written while it is still being made: `next` is called for
// each piece in turn (it may wait for the piece to be made) and returns false when there are no
// more; the piece it sets stays valid until it is called again. A maker that gives up returns
// false with `gaveUp` set: the write then fails with that text and, for a regular file, replaces
// nothing. A regular file's pieces are sent on to the disk as they are written, so the sync at
// the end waits for the last ones only.
using NextPiece = std::function<bool (std::string_view& piece, std::string& gaveUp)>;
std::string writeOutputFile (const std::filesystem::path& path, const NextPiece& next, const WriteOptions& options = {});

// The path a chain of symbolic links ends at (the path itself when it is no link); the end may
// not exist yet. Empty, with `why` set, for a loop or an unreadable link.
std::filesystem::path finalTarget (const std::filesystem::path& path, std::string& why);

// The temporary file name a replacement of `fileName` writes first: hidden, unique to this
// process and call, and never longer than `longest` bytes however long the file name is.
std::string temporaryNameFor (const std::string& fileName, unsigned serial, std::size_t longest = 255);
} // namespace kestrune::appkit
