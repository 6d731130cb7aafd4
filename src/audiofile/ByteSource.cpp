/*
 * Serves reads at any offset from a memory block or an open file, cutting each request to the
 * length fixed when the source was made. A file source is handed out only for a regular file and
 * then owns the descriptor until its destructor closes it. File reads pass their own offset, so no
 * file position is shared between calls.
 */
#include "audiofile/ByteSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veldra::audiofile
{
std::size_t MemorySource::read (std::uint64_t offset, void* into, std::size_t n) const
{
    if (offset >= length)
        return 0;
    // The subtraction cannot wrap, as offset is below length here: length 10, offset 8 and n 4
    // give 2 bytes.
    const auto count = static_cast<std::size_t> (std::min<std::uint64_t> (n, length - offset));
    std::memcpy (into, bytes + offset, count);
    return count;
}

std::unique_ptr<FileSource> FileSource::open (const std::string& path, std::string& why)
{
    // Non-blocking, so a FIFO handed over by mistake cannot hold the open; it is refused below.
    const int fd = ::open (path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
    {
        why = std::string ("cannot be read: ") + std::strerror (errno);
        return nullptr;
    }
    struct stat st {};
    if (::fstat (fd, &st) != 0 || ! S_ISREG (st.st_mode))
    {
        ::close (fd);
        why = "is not a regular file";
        return nullptr;
    }
    return std::unique_ptr<FileSource> (new FileSource (fd, static_cast<std::uint64_t> (st.st_size)));
}

FileSource::~FileSource() { ::close (fd); }

std::size_t FileSource::read (std::uint64_t offset, void* into, std::size_t n) const
{
    std::size_t done = 0;
    while (done < n && offset + done < length)
    {
        const auto want = static_cast<std::size_t> (std::min<std::uint64_t> (n - done, length - offset - done));
        const auto got = ::pread (fd, static_cast<char*> (into) + done, want, static_cast<off_t> (offset + done));
        // A read interrupted by a signal is repeated at the same offset. Other errors, or 0 from a
        // file that shrank after opening, end the loop with what was copied.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<std::size_t> (got);
    }
    return done;
}
} // namespace veldra::audiofile
