/*
 * Reads version texts and decides whether one is newer than another. parseVersion is lenient and
 * never reports failure, so compareVersions and isPlainVersion call hasVersionShape before
 * trusting its numbers, and treat an all-zero triple as no version.
 */
#include "appkit/versions/Version.h"

namespace kestrune::appkit
{
namespace
{
bool isDigit (char c) { return c >= '0' && c <= '9'; }

std::string_view withoutPrefix (std::string_view text)
{
    if (! text.empty() && (text[0] == 'v' || text[0] == 'V'))
        text.remove_prefix (1);
    return text;
}
} // namespace

VersionTriple parseVersion (const char* text, std::size_t length)
{
    std::string_view t (text == nullptr ? "" : text, text == nullptr ? 0 : length);
    if (t.empty() || t == "v" || t == "V")
        return {};
    t = withoutPrefix (t);

    std::int32_t parts[3] {};
    std::int32_t current = 0;
    int digits = 0, dots = 0;
    for (char c : t)
    {
        if (isDigit (c))
        {
            // Six digits per run keep current at 999999 or less, well within 32 bits.
            if (++digits > 6)
                return {};
            current = current * 10 + (c - '0');
        }
        else if (c == '.')
        {
            if (dots == 2)
                break;
            parts[dots++] = current;
            current = 0;
            digits = 0;
        }
        else
            break;
    }
    parts[dots] = current;
    return { parts[0], parts[1], parts[2] };
}

bool hasVersionShape (std::string_view text)
{
    text = withoutPrefix (text);
    int runs = 0, digits = 0;
    for (char c : text)
    {
        if (isDigit (c))
        {
            if (++digits > 6)
                return false;
        }
        else if (c == '.' && digits > 0 && runs < 2)
        {
            ++runs;
            digits = 0;
        }
        else
            return false;
    }
    // runs counts the dots passed, so the third run shows only as digits left at the end: 1.2.
    // fails here.
    return runs == 2 && digits > 0;
}

bool compareVersions (std::string_view current, std::string_view candidate)
{
    // The candidate is judged first, so a malformed one loses even when the current text is empty.
    if (candidate.empty() || ! hasVersionShape (candidate))
        return false;
    const auto next = parseVersion (candidate);
    if (next == VersionTriple {})
        return false;
    if (current.empty() || ! hasVersionShape (current))
        return true;
    const auto now = parseVersion (current);
    if (next.major != now.major)
        return next.major > now.major;
    if (next.minor != now.minor)
        return next.minor > now.minor;
    return next.patch > now.patch;
}

bool isPlainVersion (std::string_view text)
{
    if (text.empty() || ! isDigit (text[0]) || ! hasVersionShape (text))
        return false;
    // A zero offends only when it starts a run and a digit follows: 1.02.3 is refused, 10.0.100
    // passes.
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '0' && isDigit (text[i + 1]) && (i == 0 || text[i - 1] == '.'))
            return false;
    return ! (parseVersion (text) == VersionTriple {});
}
} // namespace kestrune::appkit
