#include "InputFile.h"
#include "Command.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quen::cli
{
namespace
{
struct Input
{
    dev_t device;
    ino_t inode;
    std::string path;
};

// The files this command has read, in the order it checked them; the tool runs one command.
std::vector<Input>& inputs()
{
    static std::vector<Input> list;
    return list;
}
} // namespace

std::optional<std::string> inputAt (const std::string& path)
{
    struct stat st {};
    if (::stat (path.c_str(), &st) != 0 || ! S_ISREG (st.st_mode))
        return std::nullopt;
    for (const auto& input : inputs())
        if (input.device == st.st_dev && input.inode == st.st_ino)
            return input.path;
    return std::nullopt;
}

std::uint64_t checkInputFile (const std::string& path, std::uint64_t largest, const std::string& what)
{
    struct stat st {};
    if (::stat (path.c_str(), &st) != 0)
        throw InputError ("'" + path + "': " + (errno == ENOENT ? std::string ("no such file") : std::strerror (errno)));
    if (S_ISDIR (st.st_mode))
        throw InputError ("'" + path + "': a folder, not a file");
    if (! S_ISREG (st.st_mode))
        throw InputError ("'" + path + "': not a regular file (devices, FIFOs and sockets are not read)");
    const auto size = static_cast<std::uint64_t> (st.st_size);
    if (size > largest)
        throw InputError ("'" + path + "': " + std::to_string (size) + " bytes, larger than any " + what);
    inputs().push_back ({ st.st_dev, st.st_ino, path });
    return size;
}

std::vector<std::uint8_t> readInputFile (const std::string& path, std::uint64_t largest, const std::string& what)
{
    checkInputFile (path, largest, what);
    // Opened without blocking, so a file swapped for a FIFO after the check cannot hang the read;
    // the descriptor is checked again, and no more than the cap is ever read.
    const int fd = ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw InputError ("'" + path + "': cannot be read (" + std::strerror (errno) + ")");
    struct stat st {};
    std::vector<std::uint8_t> bytes;
    bool ok = ::fstat (fd, &st) == 0 && S_ISREG (st.st_mode) && static_cast<std::uint64_t> (st.st_size) <= largest;
    if (ok)
    {
        bytes.resize (static_cast<std::size_t> (st.st_size));
        std::size_t got = 0;
        while (got < bytes.size())
        {
            const auto n = ::read (fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<std::size_t> (n);
        }
        bytes.resize (got);   // a file that shrank since the check gives what it still holds
    }
    ::close (fd);
    if (! ok)
        throw InputError ("'" + path + "': changed while it was opened; not read");
    return bytes;
}
} // namespace quen::cli
