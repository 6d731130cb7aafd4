/*
 * Counts open brackets in a single pass, ignoring those inside strings, and stops as soon as the
 * count passes the limit.
 */
#include "appkit/versions/JsonNesting.h"

namespace kestrune::appkit::json
{
bool nestingWithin (const char* text, std::size_t length, int limit) noexcept
{
    if (text == nullptr)
        return true;
    int depth = 0;
    char quote = 0;   // the quote of the string the scan is in, else 0
    for (std::size_t i = 0; i < length; ++i)
    {
        const char c = text[i];
        if (quote != 0)
        {
            // Skipping the escaped byte keeps a backslashed quote from ending the string early.
            if (c == '\\')
                ++i;
            else if (c == quote)
                quote = 0;
        }
        else if (c == '"' || c == '\'')
            quote = c;
        else if (c == '[' || c == '{')
        {
            // A depth equal to the limit still passes.
            if (++depth > limit)
                return false;
        }
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
    }
    return true;
}
} // namespace kestrune::appkit::json
