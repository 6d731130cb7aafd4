#include "appkit/files/OutputFile.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace kestrune::appkit
{
namespace
{
namespace fs = std::filesystem;

std::string errorText (int error) { return std::strerror (error); }

// Writing into a pipe whose reader has gone raises SIGPIPE, which would end the process (a host,
// for the plug-in); it is held back on this thread for the write, and one it raised is taken
// back, so the write fails with EPIPE instead.
class HeldPipeSignal
{
public:
    HeldPipeSignal()
    {
        sigemptyset (&pipe);
        sigaddset (&pipe, SIGPIPE);
        sigset_t pending;
        sigemptyset (&pending);
        wasPending = sigpending (&pending) == 0 && sigismember (&pending, SIGPIPE) == 1;
        held = pthread_sigmask (SIG_BLOCK, &pipe, &before) == 0;
    }
    ~HeldPipeSignal()
    {
        if (! held)
            return;
        if (! wasPending)
        {
            const timespec now {};
            while (sigtimedwait (&pipe, nullptr, &now) == SIGPIPE) {}
        }
        pthread_sigmask (SIG_SETMASK, &before, nullptr);
    }
    HeldPipeSignal (const HeldPipeSignal&) = delete;
    HeldPipeSignal& operator= (const HeldPipeSignal&) = delete;

private:
    sigset_t pipe {}, before {};
    bool held = false, wasPending = false;
};

std::string writeAll (int fd, const void* data, std::size_t size)
{
    const auto* p = static_cast<const std::uint8_t*> (data);
    while (size > 0)
    {
        const auto n = ::write (fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errorText (errno);
        if (n == 0)
            return "nothing was written";
        p += n;
        size -= static_cast<std::size_t> (n);
    }
    return {};
}

// Every piece in turn. A regular file's written pieces are handed to the disk at once (without
// waiting), so the final sync has little left to do.
std::string writePieces (int fd, const NextPiece& next, bool regular)
{
    std::string gaveUp;
    std::string_view piece;
    off_t at = 0;
    while (next (piece, gaveUp))
    {
        if (auto why = writeAll (fd, piece.data(), piece.size()); ! why.empty())
            return why;
        if (regular && ! piece.empty())
            (void) ::sync_file_range (fd, at, static_cast<off_t> (piece.size()), SYNC_FILE_RANGE_WRITE);
        at += static_cast<off_t> (piece.size());
    }
    return gaveUp;
}

// Writes, then closes the descriptor once whatever happened (a second close could close a
// descriptor another thread has been given meanwhile); the first failure is the answer.
std::string writeAndClose (int fd, const NextPiece& next, bool sync)
{
    auto why = writePieces (fd, next, sync);
    if (why.empty() && sync && ::fsync (fd) != 0)
        why = errorText (errno);
    if (::close (fd) != 0 && why.empty())
        why = errorText (errno);
    return why;
}

std::string writeDevice (const fs::path& target, const NextPiece& next)
{
    const int fd = ::open (target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errorText (errno);
    return writeAndClose (fd, next, false);
}

std::string writeFifo (const fs::path& target, const NextPiece& next, double waitSeconds)
{
    // Opening a FIFO for writing blocks until a reader opens it; opened without blocking, it
    // fails at once instead, and is tried again until the wait is over.
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double> (std::max (0.0, waitSeconds));
    int fd = -1;
    for (;;)
    {
        fd = ::open (target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno != ENXIO)
            return errorText (errno);
        if (waitSeconds <= 0.0)
            return "no process has the FIFO open for reading";
        if (std::chrono::steady_clock::now() >= until)
        {
            char seconds[32];
            std::snprintf (seconds, sizeof (seconds), "%g", waitSeconds);
            return std::string ("no process opened the FIFO for reading within ") + seconds + " s";
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    const int flags = ::fcntl (fd, F_GETFL);
    if (flags == -1 || ::fcntl (fd, F_SETFL, flags & ~O_NONBLOCK) == -1)
    {
        const int error = errno;
        ::close (fd);
        return errorText (error);
    }
    const HeldPipeSignal held;
    return writeAndClose (fd, next, false);
}

// The replaced file's owner and group where this process may give them (a user may give a file
// only a group of their own; root may give any), then its mode, which a change of owner may have
// cleared bits of.
std::string keepOwnerAndMode (int fd, const struct stat& old)
{
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid())
        if (::fchown (fd, old.st_uid, old.st_gid) != 0)
            (void) ::fchown (fd, static_cast<uid_t> (-1), old.st_gid);
    if (::fchmod (fd, old.st_mode & 07777) != 0)
        return errorText (errno);
    return {};
}

// Makes the rename itself durable. A file system that cannot sync a folder (EINVAL) is left to
// keep it as it does.
std::string syncFolder (const fs::path& target)
{
    const auto folder = target.has_parent_path() ? target.parent_path() : fs::path (".");
    const int fd = ::open (folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string why;
    if (::fsync (fd) != 0 && errno != EINVAL)
        why = "written, but the folder could not be synced (" + errorText (errno) + ")";
    ::close (fd);
    return why;
}

std::string replaceFile (const fs::path& target, const NextPiece& next, const struct stat* old, bool replace)
{
    static std::atomic<unsigned> serial { 0 };
    if (! target.has_filename())
        return "not a file name";
    auto temp = target;
    temp.replace_filename (temporaryNameFor (target.filename().string(), serial++));
    // A replacement starts private and takes the old file's mode once its owner is set; a new
    // file is created as any other, the umask applied.
    const int fd = ::open (temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, old != nullptr ? 0600 : 0666);
    if (fd < 0)
        return errorText (errno);
    std::string why = old != nullptr ? keepOwnerAndMode (fd, *old) : std::string();
    if (why.empty())
        why = writeAndClose (fd, next, true);
    else
        ::close (fd);
    // Without replacing, the whole file appears under its name by a link, which fails when the
    // name is taken; the temporary name goes either way.
    if (why.empty() && (replace ? ::rename (temp.c_str(), target.c_str()) : ::link (temp.c_str(), target.c_str())) != 0)
        why = errorText (errno);
    if (! why.empty() || ! replace)
        ::unlink (temp.c_str());
    return why.empty() ? syncFolder (target) : why;
}
} // namespace

std::string temporaryNameFor (const std::string& fileName, unsigned serial, std::size_t longest)
{
    std::string suffix (1, '.');
    suffix.append (std::to_string (::getpid())).append (1, '-').append (std::to_string (serial)).append (".part");
    const std::size_t room = longest > suffix.size() + 1 ? longest - suffix.size() - 1 : 0;
    std::size_t kept = std::min (fileName.size(), room);
    // Cut on a character boundary, so the name stays valid UTF-8 when the file's name was.
    while (kept > 0 && kept < fileName.size() && (static_cast<unsigned char> (fileName[kept]) & 0xc0) == 0x80)
        --kept;
    std::string name (1, '.');
    name.append (fileName, 0, kept).append (suffix);
    return name;
}

fs::path finalTarget (const fs::path& path, std::string& why)
{
    fs::path at (path);
    for (int hops = 0;; ++hops)
    {
        struct stat st {};
        if (::lstat (at.c_str(), &st) != 0 || ! S_ISLNK (st.st_mode))
            return at;
        if (hops == 40)
        {
            why = errorText (ELOOP);
            return {};
        }
        std::error_code ec;
        const fs::path to = fs::read_symlink (at, ec);
        if (ec)
        {
            why = ec.message();
            return {};
        }
        at = to.is_absolute() ? to : at.parent_path() / to;
    }
}

std::string writeOutputFile (const fs::path& path, const void* data, std::size_t size, const WriteOptions& options)
{
    if (path.empty())
        return "no path";
    if (data == nullptr && size > 0)
        return "nothing to write";
    bool given = false;
    return writeOutputFile (
        path,
        [&] (std::string_view& piece, std::string&) {
            piece = { static_cast<const char*> (data), size };
            return ! std::exchange (given, true);
        },
        options);
}

std::string writeOutputFile (const fs::path& path, const NextPiece& next, const WriteOptions& options)
{
    if (path.empty())
        return "no path";
    std::string why;
    const auto target = finalTarget (path, why);
    if (target.empty())
        return why;
    struct stat st {};
    if (::stat (target.c_str(), &st) != 0)
        return errno == ENOENT ? replaceFile (target, next, nullptr, options.replaceExisting) : errorText (errno);
    if (! options.replaceExisting)
        return errorText (EEXIST);
    if (S_ISREG (st.st_mode))
        return replaceFile (target, next, &st, true);
    if (S_ISCHR (st.st_mode))
        return writeDevice (target, next);
    if (S_ISFIFO (st.st_mode))
        return writeFifo (target, next, options.fifoWaitSeconds);
    if (S_ISDIR (st.st_mode))
        return "a folder";
    return "not a regular file, a character device or a FIFO";
}
} // namespace kestrune::appkit
