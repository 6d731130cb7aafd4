// The flat reply reader: one object of scalars, strict strings and numbers, limits on size.
#include "appkit/versions/FlatJson.h"

#include <gtest/gtest.h>

using namespace kestrune::appkit;

namespace
{
// Passes the size along, so a zero byte inside the text reaches the reader instead of ending it. A
// refusal comes back as an empty optional.
std::optional<std::vector<json::Member>> parse (const std::string& s) { return json::parseObject (s.data(), s.size()); }

// Builds an object with a given number of members: objectOf (2) is {"k0":0,"k1":1}. The numbered
// keys differ, as a repeated key would be refused for that and not for the count.
std::string objectOf (int members)
{
    std::string s = "{";
    for (int i = 0; i < members; ++i)
    {
        if (i > 0)
            s += ',';
        s += "\"k" + std::to_string (i) + "\":" + std::to_string (i);
    }
    return s + "}";
}
} // namespace

TEST (FlatJson, AcceptsAndRefusesWholeObjects)
{
    struct Case { std::string text; bool ok; };
    // 32 members are the most that is accepted. Blank space may surround the object, but nothing
    // else may follow it. The length 8 takes in the zero byte after the seven characters of
    // {"a":1}.
    for (const auto& c : { Case { objectOf (32), true }, Case { objectOf (33), false }, Case { "{}", true },
                           Case { " \t\r\n{ } \n", true }, Case { "{} x", false }, Case { "{\"a\":1,\"a\":2}", false },
                           Case { "{\"a\":{}}", false }, Case { "{\"a\":[1]}", false }, Case { "{\"a\":1,}", false },
                           Case { "[]", false }, Case { "", false }, Case { "{\"a\":1", false }, Case { "{\"a\" 1}", false },
                           Case { std::string ("{\"a\":1}\0", 8), false }, Case { "{\"a\":tru}", false } })
        EXPECT_EQ (parse (c.text).has_value(), c.ok) << c.text;
}

TEST (FlatJson, StringsAreStrictUtf8WithFullEscapes)
{
    struct Case { std::string text; bool ok; std::string value; };
    for (const auto& c : {
             // The two halves join into one character: 0x10000 + (0x3C << 10) + 0x3B8 = U+1F3B8,
             // four bytes in UTF-8.
             Case { R"({"s":"\uD83C\uDFB8"})", true, "\xF0\x9F\x8E\xB8" },
             Case { R"({"s":"\"\/\\\b\f\n\r\t"})", true, "\"/\\\b\f\n\r\t" },
             Case { R"({"s":"\u00e9\u20AC"})", true, "\xC3\xA9\xE2\x82\xAC" },
             Case { R"({"s":"\u0000"})", false, "" },
             Case { R"({"s":"\uDFB8"})", false, "" },
             Case { R"({"s":"\uD83C x"})", false, "" },
             Case { R"({"s":"\uD83C\u0041"})", false, "" },
             Case { R"({"s":"\u12G4"})", false, "" },
             Case { R"({"s":"\x"})", false, "" },
             Case { "{\"s\":\"\xC0\x80\"}", false, "" },
             Case { "{\"s\":\"\xED\xA0\x80\"}", false, "" },
             Case { "{\"s\":\"\xF4\x90\x80\x80\"}", false, "" },
             Case { "{\"s\":\"\xE0\x9F\xBF\"}", false, "" },
             Case { "{\"s\":\"\xE2\x82\"}", false, "" },
             Case { "{\"s\":\"tab\there\"}", false, "" },
             Case { "{\"s\":\"\xF0\x9F\x8E\xB8\"}", true, "\xF0\x9F\x8E\xB8" },
         })
    {
        const auto m = parse (c.text);
        ASSERT_EQ (m.has_value(), c.ok) << c.text;
        if (c.ok)
        {
            EXPECT_EQ ((*m)[0].value.kind, json::Value::stringValue);
            EXPECT_EQ ((*m)[0].value.text, c.value) << c.text;
        }
    }
}

TEST (FlatJson, NumbersAreIntegersUpTo2To53OrReals)
{
    struct Case { const char* number; int kind; std::int64_t integer; };   // kind -1: refused
    // Integers reach 2^53 - 1 on both sides. One more is refused rather than turned into a real,
    // while the same number written with ".0" is a real. 1e400 is accepted as a real though it
    // exceeds double's range. Leading zeros, a plus sign and a missing digit before or after the
    // point or in the exponent are refused.
    for (const auto& c : { Case { "9007199254740991", json::Value::integerValue, 9007199254740991 },
                           Case { "-9007199254740991", json::Value::integerValue, -9007199254740991 },
                           Case { "9007199254740992", -1, 0 }, Case { "99999999999999999999999", -1, 0 },
                           Case { "9007199254740992.0", json::Value::realValue, 0 }, Case { "1e400", json::Value::realValue, 0 },
                           Case { "-0", json::Value::integerValue, 0 }, Case { "0", json::Value::integerValue, 0 },
                           Case { "1.5E-3", json::Value::realValue, 0 }, Case { "01", -1, 0 }, Case { "1.", -1, 0 },
                           Case { "1e", -1, 0 }, Case { "1e+", -1, 0 }, Case { "-", -1, 0 }, Case { "+1", -1, 0 },
                           Case { ".5", -1, 0 } })
    {
        const auto m = parse (std::string ("{\"n\":") + c.number + "}");
        ASSERT_EQ (m.has_value(), c.kind >= 0) << c.number;
        if (! m)
            continue;
        EXPECT_EQ ((*m)[0].value.kind, c.kind) << c.number;
        // The integer field is compared for integers only; the zero in the rows of reals is a
        // filler.
        if (c.kind == json::Value::integerValue)
        {
            EXPECT_EQ ((*m)[0].value.integer, c.integer) << c.number;
        }
    }
}

TEST (FlatJson, MembersKeepOrderAndKinds)
{
    const auto m = parse (R"({"schema":1,"latest":"1.2.3","outdated":false,"notes":null,"yes":true})");
    ASSERT_TRUE (m);
    // Holds before members are read by index, which also shows that they keep the order of the
    // text.
    ASSERT_EQ (m->size(), 5u);
    EXPECT_EQ ((*m)[0].key, "schema");
    EXPECT_EQ ((*m)[1].value.text, "1.2.3");
    EXPECT_EQ ((*m)[2].value.kind, json::Value::booleanValue);
    EXPECT_FALSE ((*m)[2].value.flag);
    EXPECT_EQ ((*m)[3].value.kind, json::Value::nullValue);
    EXPECT_TRUE ((*m)[4].value.flag);
}
