// The nesting scan run before the framework's recursive JSON reader: it counts every bracket that
// reader would open, and none inside the strings that reader reads (double- or single-quoted).
#include "appkit/versions/JsonNesting.h"

#include <gtest/gtest.h>

#include <string>

using kestrune::appkit::json::nestingWithin;

TEST (JsonNesting, CountsTheBracketsTheReaderWouldOpen)
{
    struct Case
    {
        std::string text;
        int limit;
        bool within;
    };
    const Case cases[] = {
        { "{}", 1, true },
        { "[[1]]", 1, false },
        { "[[1]]", 2, true },
        { "{\"a\":[{\"b\":[]}]}", 3, false },
        { "{\"a\":[{\"b\":[]}]}", 4, true },
        // Brackets in strings of either quote are text.
        { "[\"[[[[{{\"]", 1, true },
        { "['[[[[{{']", 1, true },
        // An escaped quote does not end its string; a backslash at the very end reads nothing past it.
        { "[\"\\\"[[[\"]", 1, true },
        { "['\\'[[[']", 1, true },
        { "[\"\\", 1, true },
        // A quote of the other kind inside a string starts nothing, so what follows still counts.
        { "[\"it's\",[[1]]]", 2, false },
        { "['say \"hi',[[1]]]", 2, false },
        // Closers beyond the opened ones do not buy depth for later openers.
        { "]]]]}}[[", 2, true },
        { "]]]]}}[[", 1, false },
        { "", 0, true },
        { std::string (1 << 20, '['), 128, false },
        { std::string (128, '[') + std::string (128, ']'), 128, true },
        { std::string (129, '{'), 128, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (nestingWithin (c.text.data(), c.text.size(), c.limit), c.within) << c.text.substr (0, 40) << " / " << c.limit;
    EXPECT_TRUE (nestingWithin (nullptr, 0));
}
