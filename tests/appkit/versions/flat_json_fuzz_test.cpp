// A time-bounded mutation loop over the flat reply reader (QUEN_FUZZ_SECONDS, default 2): any bytes
// give an object within the member limit whose strings are valid UTF-8, or no object; never a crash
// or an overread.
#include "FuzzPick.h"
#include "FuzzSeconds.h"
#include "appkit/versions/FlatJson.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

using namespace kestrune::appkit;

TEST (FlatJsonFuzz, MutatedRepliesNeverBreakTheReader)
{
    const double seconds = quen::test::fuzzSeconds();

    const std::vector<std::string> seeds = {
        R"({"schema":1,"latest":"1.2.3","outdated":false,"url":"https://tamblewick.example/d","notes":"Fixes\n\u00e9\uD83C\uDFB8"})",
        R"( {"a":-0.5e+3,"b":9007199254740991,"c":null,"d":true,"e":"\"\\\/\b\f\n\r\t"} )",
        "{\"k\":\"\xF0\x9F\x8E\xB8\xE2\x82\xAC\xC3\xA9\"}",
    };
    quen::test::FuzzPick pick (quen::test::fuzzSeed (23));
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
    size_t runs = 0, objects = 0;
    while (std::chrono::steady_clock::now() < end)
    {
        std::string text = seeds[pick (seeds.size())];
        for (int m = 1 + int (pick (5)); m-- > 0;)
        {
            const size_t at = pick (text.size());
            switch (pick (4))
            {
                case 0: text[at] = static_cast<char> (pick (256)); break;
                case 1: text[at] = static_cast<char> (text[at] ^ (1 << pick (8))); break;
                case 2: text.erase (at, 1 + pick (8)); break;
                default:
                {
                    const auto& seed = seeds[pick (seeds.size())];
                    const std::string piece = seed.substr (pick (seed.size()), 1 + pick (12));
                    text.insert (at, piece);
                    break;
                }
            }
            if (text.empty())
                text = seeds[0];
        }
        // An exact-size heap copy, so reading one byte past the end is caught by AddressSanitizer.
        std::vector<char> bytes (text.begin(), text.end());
        if (const auto members = json::parseObject (bytes.data(), bytes.size()))
        {
            ASSERT_LE (members->size(), json::maxMembers);
            for (const auto& m : *members)
            {
                ASSERT_TRUE (json::isValidUtf8 (m.key.data(), m.key.size()));
                ASSERT_TRUE (json::isValidUtf8 (m.value.text.data(), m.value.text.size()));
            }
            ++objects;
        }
        ++runs;
    }
    EXPECT_GT (runs, 100u);
    EXPECT_GT (objects, 0u);
}
