#include "OutputFile.h"
#include "Command.h"

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace quen::cli
{
namespace
{
namespace fs = std::filesystem;

InputError failure (const std::string& path, const std::string& why)
{
    return InputError ("'" + path + "': cannot be written (" + why + ")");
}

// The path a chain of symbolic links ends at; the path itself when it is no link. The end may
// not exist yet (a dangling link names the file to create).
fs::path finalTarget (const std::string& path)
{
    fs::path at (path);
    for (int hops = 0;; ++hops)
    {
        std::error_code ec;
        if (! fs::is_symlink (fs::symlink_status (at, ec)))
            return at;
        if (hops == 40)
            throw failure (path, "too many levels of symbolic links");
        const fs::path to = fs::read_symlink (at, ec);
        if (ec)
            throw failure (path, ec.message());
        at = to.is_absolute() ? to : at.parent_path() / to;
    }
}

void writeAll (int fd, const void* data, std::size_t size, const std::string& path)
{
    const auto* p = static_cast<const std::uint8_t*> (data);
    while (size > 0)
    {
        const auto n = ::write (fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw failure (path, n < 0 ? std::strerror (errno) : "nothing written");
        p += n;
        size -= static_cast<std::size_t> (n);
    }
}

void writeThrough (const fs::path& target, const void* data, std::size_t size, const std::string& path)
{
    const int fd = ::open (target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        throw failure (path, std::strerror (errno));
    try
    {
        writeAll (fd, data, size, path);
    }
    catch (...)
    {
        ::close (fd);
        throw;
    }
    if (::close (fd) != 0)
        throw failure (path, std::strerror (errno));
}

void writeReplacing (const fs::path& target, const void* data, std::size_t size, const std::string& path)
{
    // Unique to this process and this call: concurrent writers never share a temporary file.
    static std::atomic<unsigned> serial { 0 };
    std::string name = ".";
    name += target.filename().string();
    name += ".part-";
    name += std::to_string (::getpid());
    name += '-';
    name += std::to_string (serial++);
    fs::path temp = target;
    temp.replace_filename (name);
    const int fd = ::open (temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        throw failure (path, std::strerror (errno));
    try
    {
        writeAll (fd, data, size, path);
        if (::close (fd) != 0)
            throw failure (path, std::strerror (errno));
    }
    catch (...)
    {
        ::close (fd);
        ::unlink (temp.c_str());
        throw;
    }
    if (::rename (temp.c_str(), target.c_str()) != 0)
    {
        const int error = errno;
        ::unlink (temp.c_str());
        throw failure (path, std::strerror (error));
    }
}
} // namespace

void writeOutputFile (const std::string& path, const void* data, std::size_t size)
{
    if (path.empty())
        throw InputError ("an output path is empty");
    const fs::path target = finalTarget (path);
    struct stat st {};
    if (::stat (target.c_str(), &st) != 0)
    {
        if (errno != ENOENT)
            throw failure (path, std::strerror (errno));
        writeReplacing (target, data, size, path);
        return;
    }
    if (S_ISCHR (st.st_mode) || S_ISFIFO (st.st_mode))
        writeThrough (target, data, size, path);
    else if (S_ISREG (st.st_mode))
        writeReplacing (target, data, size, path);
    else
        throw failure (path, S_ISDIR (st.st_mode) ? "a folder" : "not a regular file, a character device or a FIFO");
}

void writePng (const std::string& path, int width, int height, const std::uint32_t* argb, int stride)
{
    juce::Image image (juce::Image::ARGB, width, height, false);
    {
        juce::Image::BitmapData bits (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < height; ++y)
        {
            auto* row = reinterpret_cast<juce::PixelARGB*> (bits.getLinePointer (y));
            const std::uint32_t* in = argb + (std::size_t) y * (std::size_t) stride;
            for (int x = 0; x < width; ++x)
            {
                const std::uint32_t p = in[x];
                row[x].setARGB ((juce::uint8) (p >> 24), (juce::uint8) (p >> 16), (juce::uint8) (p >> 8), (juce::uint8) p);
                row[x].premultiply();
            }
        }
    }
    juce::MemoryOutputStream encoded;
    if (! juce::PNGImageFormat().writeImageToStream (image, encoded))
        throw InputError ("cannot encode '" + path + "' as PNG");
    writeOutputFile (path, encoded.getData(), encoded.getDataSize());
}
} // namespace quen::cli
