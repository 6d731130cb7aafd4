/*
 * Checks a file's kind and size, then loads it whole into memory or copies it through memory to a
 * new file. Each step returns an empty string for success or a phrase giving the reason, and
 * copyToNewFile passes on what read reports, which in turn passes on refusal's answer.
 */
#include "channels/impulses/FileBytes.h"

#include "appkit/FileWrite.h"

#include <filesystem>

namespace veldra::file_bytes
{
bool isRegular (const juce::File& file)
{
    // With the error_code overload a failed lookup gives false instead of throwing.
    std::error_code error;
    return std::filesystem::is_regular_file (std::filesystem::path (file.getFullPathName().toStdString()), error);
}

juce::String refusal (const juce::File& file, juce::int64 cap)
{
    if (! file.exists())
        return "was not found";
    if (! isRegular (file))
        return "is not a regular file";
    if (file.getSize() > cap)
    {
        // A cap of 8388608 prints as "8", one of 1572864 as "1.50".
        const auto mib = static_cast<double> (cap) / (1024.0 * 1024.0);
        return "is larger than " + juce::String (mib, mib == std::floor (mib) ? 0 : 2) + " MiB";
    }
    return {};
}

juce::String read (const juce::File& file, juce::int64 cap, juce::MemoryBlock& out)
{
    out.reset();
    if (auto why = refusal (file, cap); why.isNotEmpty())
        return why;
    const auto size = file.getSize();
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return "could not be read";
    // At most one byte beyond the size checked: a file that grew since is refused, not followed.
    out.setSize (static_cast<size_t> (size));
    const auto got = size > 0 ? in.read (out.getData(), static_cast<int> (size)) : 0;
    char extra = 0;
    if (got != size || in.read (&extra, 1) != 0)
    {
        // Drops the partial bytes, so a caller never sees a truncated file in `out`.
        out.reset();
        return "could not be read";
    }
    return {};
}
juce::String copyToNewFile (const juce::File& from, const juce::File& to, juce::int64 cap)
{
    juce::MemoryBlock bytes;
    if (auto why = read (from, cap, bytes); why.isNotEmpty())
        return why;
    if (auto why = kestrune::appkit::writeNewFile (to, bytes); why.isNotEmpty())
        return "cannot be written (" + why + ")";
    return {};
}
} // namespace veldra::file_bytes
