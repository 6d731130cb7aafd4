// Container bytes, binary16 conversion and the bracket-depth scan.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "NamzFixtures.h"
#include "capture/NamzFormat.h"

using namespace quen::test;
namespace fmt = namz::format;

TEST (NamzBytes, TwoWeightModelHasTheExactLayout)
{
    // The four letters NAMZ followed by the version, 2, as a 16-bit little-endian number.
    const Bytes head { 0x4E, 0x41, 0x4D, 0x5A, 0x02, 0x00 };
    const std::string text = R"({"weights":0})";
    struct Case { namz::Encoding encoding; bool shuffle; Bytes tail; };
    // 1.0 is 0x3C00 in binary16 and 0.5 is 0x3800, stored low byte first. Shuffling puts the first
    // bytes of all weights together, then the second bytes and so on: 00 3C 00 38 becomes 00 00 3C
    // 38.
    const Case cases[] = {
        { namz::Encoding::Float16, false, { 0x00, 0x3C, 0x00, 0x38 } },
        { namz::Encoding::Float16, true, { 0x00, 0x00, 0x3C, 0x38 } },
        { namz::Encoding::Float32, false, { 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x3F } },
        { namz::Encoding::Float32, true, { 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x3F, 0x3F } },
    };
    for (const auto& c : cases)
    {
        Bytes expected = head;
        expected.push_back (std::uint8_t (c.encoding));
        expected.push_back (c.shuffle ? 1 : 0);
        // Two zero bytes, then the text length 13 as a 32-bit number. That puts the length at
        // offset 10 in this version.
        expected.insert (expected.end(), { 0x00, 0x00, 0x0D, 0x00, 0x00, 0x00 });
        expected.insert (expected.end(), text.begin(), text.end());
        // One tensor, holding two weights.
        expected.insert (expected.end(), { 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00 });
        expected.insert (expected.end(), c.tail.begin(), c.tail.end());

        const Bytes packed = packText (R"({ "weights": [1.0, 0.5] })", c.encoding, c.shuffle);
        EXPECT_EQ (packed, expected) << "encoding " << int (c.encoding) << " shuffle " << c.shuffle;
        // 14 bytes of header, 13 of text and 8 of tensor sizes make 35. The two weights add 4
        // bytes in binary16 or 8 in Float32.
        EXPECT_EQ (packed.size(), c.encoding == namz::Encoding::Float16 ? 39u : 43u);

        const auto decoded = namz::decode (packed.data(), packed.size(), 100);
        ASSERT_TRUE (decoded.has_value());
        EXPECT_EQ (decoded->tensors, (std::vector<std::vector<float>> { { 1.0f, 0.5f } }));
    }
}

TEST (NamzBytes, VersionOneHasItsTextLengthAtOffsetEight)
{
    const std::string text = R"({"weights":0})";
    // Assembled by hand with version 1 as the last argument, so the readers are tried on the older
    // layout without the packer.
    const Bytes v1 = container (text, { 2 }, f32Blob ({ 1.0f, 0.5f }), 0, 0, 1);
    EXPECT_EQ (fmt::readU32 (v1.data() + 8), 13u);

    const Bytes plain = namz::unpack (v1.data(), v1.size(), 1 << 20);
    // The index 0 in the text is replaced by the numbers of that tensor, so the result is a
    // complete model again.
    EXPECT_EQ (std::string (plain.begin(), plain.end()), R"({"weights":[1.0,0.5]})");
    EXPECT_TRUE (namz::decode (v1.data(), v1.size(), 100).has_value());
    EXPECT_TRUE (namz::readMeta (v1.data(), v1.size()).empty());
}

TEST (NamzHalf, ConversionLimitsAndRounding)
{
    struct Case { float in; bool ok; std::uint16_t half; };
    // 2^-25, half of the smallest binary16 subnormal, and so the point where rounding decides
    // between zero and 0x0001.
    const float tiny = std::ldexp (1.0f, -25);
    // 65504 is the largest finite half and the next step would be 65536. Values below the midpoint
    // 65520 round down to 65504; from 65520 on the conversion is refused, as it is for infinity
    // and NaN.
    const Case cases[] = {
        { 1.0f, true, 0x3C00 }, { 0.5f, true, 0x3800 }, { -2.0f, true, 0xC000 },
        { 0.0f, true, 0x0000 }, { -0.0f, true, 0x8000 },
        { 65504.0f, true, 0x7BFF }, { 65519.996f, true, 0x7BFF }, { -65519.996f, true, 0xFBFF },
        { 65520.0f, false, 0 }, { 65536.0f, false, 0 }, { -70000.0f, false, 0 },
        { std::numeric_limits<float>::infinity(), false, 0 }, { std::numeric_limits<float>::quiet_NaN(), false, 0 },
        { std::nextafter (tiny, 0.0f), true, 0x0000 },             // below 2^-25: zero
        { tiny, true, 0x0000 },                                    // exactly half the smallest subnormal: ties to even
        { std::nextafter (tiny, 1.0f), true, 0x0001 },
        { std::ldexp (1.0f, -24), true, 0x0001 },                  // smallest subnormal
        { std::ldexp (3.0f, -25), true, 0x0002 },                  // 1.5 units: ties to even (2)
        { std::ldexp (1.0f, -14), true, 0x0400 },                  // smallest normal
        { std::ldexp (1023.5f, -24), true, 0x0400 },               // subnormal rounding up into the normals
        { 1.0f + std::ldexp (1.0f, -11), true, 0x3C00 },           // tie between 1 and its successor: even
        { 1.0f + std::ldexp (3.0f, -11), true, 0x3C02 },           // tie between odd and even: even
    };
    for (const auto& c : cases)
    {
        // Starts at a pattern that no case expects, so a conversion that reports success without
        // writing a result is noticed.
        std::uint16_t h = 0xFFFF;
        EXPECT_EQ (fmt::floatToHalf (c.in, h), c.ok) << c.in;
        if (c.ok)
        {
            EXPECT_EQ (h, c.half) << c.in;
        }
    }
}

TEST (NamzHalf, EveryFiniteHalfSurvivesTheRoundTrip)
{
    // Goes through all 65536 patterns, with a wider counter because a 16-bit one would wrap to 0
    // and never end the loop.
    for (std::uint32_t bits = 0; bits < 0x10000; ++bits)
    {
        const float f = fmt::halfToFloat (std::uint16_t (bits));
        // Five exponent bits all set mark infinity or NaN. Those have no way back, since
        // floatToHalf refuses them.
        const bool finite = ((bits >> 10) & 0x1F) != 0x1F;
        ASSERT_EQ (fmt::isFiniteBits (f), finite) << bits;
        if (! finite)
            continue;
        std::uint16_t back = 0;
        ASSERT_TRUE (fmt::floatToHalf (f, back)) << bits;
        // Compares bits, not values, so a zero that lost its sign would fail.
        ASSERT_EQ (back, bits);
    }
    EXPECT_EQ (fmt::halfToFloat (0x0001), std::ldexp (1.0f, -24));
    EXPECT_EQ (fmt::halfToFloat (0x7BFF), 65504.0f);
}

TEST (NamzDepth, OneHundredTwentyEightBracketsPassAndOneMoreFails)
{
    struct Case { std::string text; bool ok; };
    const std::string deep128 = nested (128), deep129 = nested (129);
    // What counts is the number of brackets open at one time, not their total: two groups of 64
    // side by side pass. Brackets within a string are text, and an escaped quote does not end the
    // string.
    const Case cases[] = {
        { deep128, true },
        { deep129, false },
        { nested (64, '{', '}') + nested (64), true },
        { std::string ("[\"").append (200, '[').append ("\"]"), true },        // brackets inside a string
        { std::string ("[\"\\\"").append (200, '{').append ("\"]"), true },  // ... after an escaped quote
        { std::string (300, ']') + deep128, true },                          // closing never goes below 0
        { std::string ("\"").append (200, '['), true },                       // unterminated string ends the scan
        { "\"\\", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (fmt::depthWithinLimit (c.text.data(), c.text.size()), c.ok) << c.text.substr (0, 40);

    // Every JSON text a reader or the packer parses is scanned first.
    const std::string in128 = std::string (R"({"a":)").append (nested (127)).append ("}");
    const std::string in129 = std::string (R"({"a":)").append (nested (128)).append ("}");
    EXPECT_FALSE (packText (in128).empty());
    EXPECT_TRUE (packText (in129).empty());
    const Bytes ok = container (in128, {}, {});
    const Bytes deep = container (in129, {}, {});
    EXPECT_TRUE (namz::decode (ok.data(), ok.size(), 10).has_value());
    EXPECT_FALSE (namz::decode (deep.data(), deep.size(), 10).has_value());
    EXPECT_FALSE (namz::unpack (ok.data(), ok.size(), 1 << 20).empty());
    EXPECT_TRUE (namz::unpack (deep.data(), deep.size(), 1 << 20).empty());
    // The model text is a bare {} here, so only the metadata can cause the refusal. readMeta
    // answers it with an empty result.
    const Bytes deepMeta = container ("{}", {}, {}, 0, 0, 2, in129);
    EXPECT_TRUE (namz::readMeta (deepMeta.data(), deepMeta.size()).empty());
}
