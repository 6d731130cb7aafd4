/*
 * Writes a byte vector to a sibling of the target, named with the process id so that two running
 * processes do not share it, then renames it into place.
 */
#include "FileOut.h"

#include "Command.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace quen::cli
{
void writeFileReplacing (const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    const std::string quoted = "'" + path + "'";
    std::filesystem::path temp (path);
    temp += ".partial-" + std::to_string (::getpid());
    {
        std::ofstream out (temp, std::ios::binary | std::ios::trunc);
        out.write (reinterpret_cast<const char*> (bytes.data()), std::streamsize (bytes.size()));
        // Closed before the test, because buffered bytes may only fail to reach the disk here.
        out.close();
        if (! out)
        {
            std::error_code ignored;
            std::filesystem::remove (temp, ignored);
            throw InputError ("cannot write " + quoted);
        }
    }
    std::error_code ec;
    std::filesystem::rename (temp, path, ec);
    if (ec)
    {
        // The error_code overload keeps a failed clean-up from throwing in place of the
        // InputError.
        std::error_code ignored;
        std::filesystem::remove (temp, ignored);
        throw InputError ("cannot write " + quoted + ": " + ec.message());
    }
}
} // namespace quen::cli
