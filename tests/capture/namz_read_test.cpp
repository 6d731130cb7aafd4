// The readers: header refusals, layout bounds, caps, references, metadata texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "NamzFixtures.h"

using namespace quen::test;
using json = nlohmann::json;

namespace
{
// Feeds hand-built containers, and some made by packText, to decode, unpack and readMeta. Decode
// gives the model with its references and the tensors as floats, unpack writes the weights back
// into JSON text, and readMeta looks at the header's metadata block. The first two refuse a bad
// layout, an empty optional or empty bytes being the sign, and each takes a cap from its caller.
// Several tests start from a valid container and change one thing, so a refusal can be tied to
// that change.
constexpr std::size_t unpackCap = 64u << 20;
// Counted in weights, whereas the unpack cap above counts bytes of text.
constexpr std::size_t decodeCap = 1u << 24;

bool unpacks (const Bytes& b) { return ! namz::unpack (b.data(), b.size(), unpackCap).empty(); }
bool decodes (const Bytes& b) { return namz::decode (b.data(), b.size(), decodeCap).has_value(); }

// The smallest model that uses a tensor: a single reference to index 0.
const std::string oneRef = R"({"weights":0})";
} // namespace

TEST (NamzRead, HeaderAndLayoutRefusals)
{
    // The base container must pass both readers first; otherwise the refusals of its altered
    // copies would prove nothing.
    const Bytes good = container (oneRef, { 2 }, f32Blob ({ 1, 2 }));
    ASSERT_TRUE (unpacks (good) && decodes (good));

    struct Case { const char* what; Bytes bytes; };
    Bytes reserved = good, encoding = good, v3 = good, v0 = good, longer = good, shorter = good;
    // Bytes 4, 5 and 6 are the version, a reserved byte and the encoding. Each copy has one of
    // them changed, or one byte more or less at the end.
    reserved[5] = 1;
    encoding[6] = 2;
    v3[4] = 3;
    v0[4] = 0;
    longer.push_back (0);
    shorter.pop_back();
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // With one tensor, 0 is the sole valid reference, so -1 and 1 lie just outside on either side.
    // The infinity in tensor 1 is refused though nothing points to it. Halves are little-endian:
    // 00 7C is infinity. A tensor of 3 floats needs 12 bytes where the blob has 8, and FF 00
    // claims 255 metadata bytes where two follow.
    const Case cases[] = {
        { "magic alone", { 'N', 'A', 'M', 'Z' } },
        { "reserved byte", reserved },
        { "encoding 2", encoding },
        { "version 3", v3 },
        { "version 0", v0 },
        { "trailing byte", longer },
        { "missing byte", shorter },
        { "f16 blob of odd length", container (oneRef, { 1 }, { 0x00, 0x3C, 0x00 }, 1) },
        { "reference -1", container (R"({"weights":-1})", { 2 }, f32Blob ({ 1, 2 })) },
        { "reference = count", container (R"({"weights":1})", { 2 }, f32Blob ({ 1, 2 })) },
        { "unreferenced infinity", container (oneRef, { 1, 1 }, f32Blob ({ 1, inf })) },
        { "NaN", container (oneRef, { 1 }, f32Blob ({ nan })) },
        { "f16 infinity", container (oneRef, { 1 }, { 0x00, 0x7C }, 1) },
        { "text longer than the payload", container (std::string (8, ' '), {}, {}) },
        { "tensor count beyond the bytes", container ("{}", { 1, 1, 1 }, {}) },
        { "sizes larger than the blob", container (oneRef, { 3 }, f32Blob ({ 1, 2 })) },
        { "metadata past the end", Bytes { 'N', 'A', 'M', 'Z', 2, 0, 0, 0, 0xFF, 0x00, '{', '}' } },
        { "not JSON", container ("{\"weights\":0,}", { 1 }, f32Blob ({ 1 })) },
    };
    for (const auto& c : cases)
    {
        // Both readers get the same bytes, so neither may accept a layout the other refuses.
        EXPECT_FALSE (unpacks (c.bytes)) << c.what;
        EXPECT_FALSE (decodes (c.bytes)) << c.what;
    }
    // This is a test of the magic alone: four bytes suffice, though the same input is no readable
    // container above. A null pointer gives false whatever the length says.
    EXPECT_TRUE (namz::isNamz ("NAMZ", 4));
    EXPECT_FALSE (namz::isNamz ("NAM", 3));
    EXPECT_FALSE (namz::isNamz (nullptr, 4));
    EXPECT_TRUE (namz::readMeta ("NAMZ", 4).empty());

    // A version the model readers refuse still gives its metadata block.
    Bytes v3meta = container ("{}", {}, {}, 0, 0, 2, R"({"name":"x"})");
    // The version is changed after building, so the rest of the layout stays that of version 2.
    v3meta[4] = 3;
    EXPECT_FALSE (decodes (v3meta));
    EXPECT_EQ (namz::readMeta (v3meta.data(), v3meta.size()).at ("name"), "x");
}

TEST (NamzRead, OnlyFlagBitZeroSelectsPlanes)
{
    // 1.0 and 0.5 as binary16: plain 00 3C 00 38, planes 00 00 3C 38.
    for (std::uint8_t flags : { std::uint8_t (0xFE), std::uint8_t (0xFF) })
    {
        // 0xFE has every bit but the lowest set and must read as plain; 0xFF differs just in that
        // bit and must read as planes.
        const bool planes = flags & 1;
        const Bytes blob = planes ? Bytes { 0x00, 0x00, 0x3C, 0x38 } : Bytes { 0x00, 0x3C, 0x00, 0x38 };
        const Bytes b = container (oneRef, { 2 }, blob, 1, flags);
        const auto d = namz::decode (b.data(), b.size(), decodeCap);
        ASSERT_TRUE (d.has_value()) << int (flags);
        // Taking either blob for the other layout would give the halves 0x0000 and 0x383C, about 0
        // and 0.529, so a wrong choice shows up in the values.
        EXPECT_EQ (d->tensors[0], (std::vector<float> { 1.0f, 0.5f }));
    }
}

TEST (NamzRead, PlanesSpanTheWholeBlob)
{
    const std::string text = R"({"a":{"weights":[1.0,-2.5]},"b":{"weights":[0.125,3e-3,-7.0]}})";
    const std::size_t total = 5;
    for (auto encoding : { namz::Encoding::Float32, namz::Encoding::Float16 })
    {
        const int width = encoding == namz::Encoding::Float32 ? 4 : 2;
        const Bytes plain = packText (text, encoding);
        const Bytes shuffled = packText (text, encoding, true);
        const auto dp = namz::decode (plain.data(), plain.size(), decodeCap);
        const auto ds = namz::decode (shuffled.data(), shuffled.size(), decodeCap);
        ASSERT_TRUE (dp && ds);
        EXPECT_EQ (dp->tensors, ds->tensors);
        // 0.125 and -7 are exact in both encodings and can be written out. 0.003 is not, so its
        // value is taken from the plain container.
        EXPECT_EQ (ds->tensors[1], (std::vector<float> { 0.125f, dp->tensors[1][1], -7.0f }));
        // Tensor b starts at weight 2 of the blob: the high byte of 0.125 (0x3E000000 or 0x3000)
        // lies in the last plane at offset 2, not in a plane of its own tensor.
        const std::size_t blobAt = shuffled.size() - total * std::size_t (width);
        // The byte's offset in the blob is 3 * 5 + 2 = 17 for Float32 and 1 * 5 + 2 = 7 for
        // Float16.
        EXPECT_EQ (shuffled[blobAt + std::size_t (width - 1) * total + 2], width == 4 ? 0x3E : 0x30);
    }
}

TEST (NamzRead, DecodeCapsBlobAndReferencedWeights)
{
    const std::string thrice = R"({"a":{"weights":0},"b":{"weights":0},"c":{"weights":0}})";
    // The blob holds 10 weights, but three references make 30. The cap counts each use, so 30
    // passes and 29 fails; a small file cannot multiply past the limit by repeating an index.
    const Bytes b = container (thrice, { 10 }, f32Blob (std::vector<float> (10, 0.25f)));
    EXPECT_TRUE (namz::decode (b.data(), b.size(), 30).has_value());
    EXPECT_FALSE (namz::decode (b.data(), b.size(), 29).has_value());

    // The cap is inclusive: exactly 2^24 weights pass, one more is refused.
    for (std::size_t n : { decodeCap, decodeCap + 1 })
    {
        // All-zero halves are valid weights and keep this buffer to about 32 MiB, half of what
        // floats would take.
        const Bytes big = container (oneRef, { std::uint32_t (n) }, Bytes (n * 2, 0), 1);
        EXPECT_EQ (namz::decode (big.data(), big.size(), decodeCap).has_value(), n == decodeCap) << n;
    }
}

TEST (NamzRead, UnpackBoundsPayloadAndExpandedText)
{
    // One tensor of 1000 weights named by 200 references: about 800 kB of text from a 4 kB file.
    std::string many = "[";
    for (int i = 0; i < 200; ++i)
        many += std::string (i ? "," : "") + R"({"weights":0})";
    many += "]";
    std::vector<float> w (1000);
    // Most multiples of 0.1f need many digits when printed, which is what makes the expanded text
    // so much larger than the blob.
    for (int i = 0; i < 1000; ++i)
        w[std::size_t (i)] = 0.1f * float (i);
    const Bytes b = container (many, { 1000 }, f32Blob (w));
    const Bytes all = namz::unpack (b.data(), b.size(), 64u << 20);
    ASSERT_FALSE (all.empty());
    // The output cap is inclusive as well: a cap equal to the text's size succeeds and one byte
    // less gives nothing, not a cut-off text.
    EXPECT_TRUE (namz::unpack (b.data(), b.size(), all.size() - 1).empty());
    EXPECT_EQ (namz::unpack (b.data(), b.size(), all.size()), all);

    // The payload may exceed the cap by at most 4096 bytes.
    const std::string pad (5000, ' ');
    const Bytes padded = container (pad + "{}", {}, {});
    // With no metadata block the header takes 10 bytes and the rest is payload.
    const std::size_t payload = padded.size() - 10;
    // The output is two bytes because the padding is dropped in rewriting, so the output cap
    // cannot be the cause of a refusal. The payload bound alone decides between a cap 4096 below
    // the payload and one 4097 below.
    const Bytes within = namz::unpack (padded.data(), padded.size(), payload - 4096);
    EXPECT_EQ (std::string (within.begin(), within.end()), "{}");
    EXPECT_TRUE (namz::unpack (padded.data(), padded.size(), payload - 4097).empty());
}

TEST (NamzRead, UnpackGivesTheSameModelWithFloatWeights)
{
    const std::string text = R"({ "version": "0.5.4", "weights": [0.1, -1, 2.5e-3], "config": {"k": [1, 2]},
                                  "unused": 7 })";
    const Bytes packed = packText (text);
    const Bytes plain = namz::unpack (packed.data(), packed.size(), unpackCap);
    const std::string out (plain.begin(), plain.end());
    // Keys come out sorted and whitespace is gone. Each weight is printed as the double value of
    // its float, so 0.1 becomes 0.10000000149011612 and the integer -1 becomes -1.0.
    EXPECT_EQ (out, R"({"config":{"k":[1,2]},"unused":7,"version":"0.5.4","weights":[0.10000000149011612,-1.0,0.0024999999441206455]})");
    json expected = json::parse (text);
    json got = json::parse (out);
    // Narrowed to float, 0.1 and its long printed form are the same number; compared as doubles
    // they would differ.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ (float (got["weights"][i].get<double>()), float (expected["weights"][i].get<double>()));

    // A tensor nothing references is decoded and kept, and silently dropped by unpack.
    const Bytes extra = container (oneRef, { 1, 2 }, f32Blob ({ 1, 2, 3 }));
    EXPECT_EQ (namz::decode (extra.data(), extra.size(), decodeCap)->tensors.size(), 2u);
    const Bytes t = namz::unpack (extra.data(), extra.size(), unpackCap);
    EXPECT_EQ (std::string (t.begin(), t.end()), R"({"weights":[1.0]})");
}

TEST (NamzRead, WeightsOfAndRefill)
{
    namz::Decoded d;
    d.tensors = { { 1.0f, 2.0f }, { 3.0f } };
    // The expected pointers refer into d.tensors, so that vector must not be resized once the
    // cases exist.
    struct Case { json value; const std::vector<float>* tensor; };
    // Two tensors make 0 and 1 the valid indices. 18446744073709551615 would turn into -1 if
    // forced into a signed type, and 1.0 is a real, not an integer, so neither counts as a
    // reference.
    const Case cases[] = {
        { { { "weights", 1 } }, &d.tensors[1] },
        { { { "weights", 2 } }, nullptr },
        { { { "weights", -1 } }, nullptr },
        { { { "weights", 18446744073709551615ull } }, nullptr },
        { { { "weights", 1.0 } }, nullptr },
        { { { "weights", { 1, 2 } } }, nullptr },
        { { { "inner", { { "weights", 0 } } } }, nullptr },   // only the object's own member counts
        { json::array ({ 0 }), nullptr },
    };
    // Compares addresses, not contents: the result must be the stored tensor itself and not a copy
    // of it.
    for (const auto& c : cases)
        EXPECT_EQ (d.weightsOf (c.value), c.tensor) << c.value.dump();

    json model = { { "weights", 0 }, { "sub", json::array ({ { { "weights", 1 } }, { { "weights", 5 } } }) } };
    // False reports that a reference had no tensor, here 5. The valid ones are still filled in, so
    // a caller that gets false holds a partly changed model.
    EXPECT_FALSE (d.refill (model));
    EXPECT_EQ (model["weights"], json ({ 1.0, 2.0 }));
    EXPECT_EQ (model["sub"][0]["weights"], json ({ 3.0 }));
    EXPECT_EQ (model["sub"][1]["weights"], 5);   // out of range: left as it was
}

TEST (NamzRead, MetadataTexts)
{
    const Bytes b = container ("{}", {}, {}, 0, 0, 2,
                               R"({"b":true,"i":-3,"n":null,"o":{"x":[1]},"r":-18.5,"s":"Bass","u":18446744073709551615})");
    const auto meta = namz::readMeta (b.data(), b.size());
    // Strings come without quotes, other values as their JSON text, and reals with six decimals:
    // -18.5 becomes -18.500000. The largest unsigned 64-bit value must not turn negative.
    const std::map<std::string, std::string> expected {
        { "b", "true" }, { "i", "-3" }, { "n", "null" }, { "o", R"({"x":[1]})" }, { "r", "-18.500000" }, { "s", "Bass" },
        { "u", "18446744073709551615" },
    };
    EXPECT_EQ (meta, expected);

    // An array, a cut-off object and an empty block all give an empty map, not an error.
    for (const char* block : { "[1,2]", "{\"a\":", "" })
    {
        const Bytes e = container ("{}", {}, {}, 0, 0, 2, block);
        EXPECT_TRUE (namz::readMeta (e.data(), e.size()).empty()) << block;
    }
}
