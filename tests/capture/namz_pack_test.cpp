// The packer: tensor extraction, metadata overrides, refusals, determinism.
#include <gtest/gtest.h>

#include "NamzFixtures.h"
#include "capture/NamzFormat.h"
#include "nam/ModelText.h"

using namespace quen::test;
using json = nlohmann::json;

namespace
{
// Packs small JSON texts with packText and checks the result from two sides: through decode, which
// gives back the model and its tensors, and through header bytes read directly. Empty bytes stand
// for a refusal, so the refusal tests compare emptiness with an expected flag. In a packed model
// an index stands where a weights array was, and the floats sit in a separate list numbered in
// walk order. The decode helper allows 16777216 weights, far above what the decoded texts hold.
std::optional<namz::Decoded> decodeAll (const Bytes& b) { return namz::decode (b.data(), b.size(), 1u << 24); }
} // namespace

TEST (NamzPack, TensorsFollowKeyOrderAndNestedModels)
{
    // b is written first but a sorts first, so a's weights are tensor 0.
    const std::string text = R"({"b":{"weights":[3,4,5]},"a":{"weights":[1.5]},
        "list":{"weights":["x",{"weights":[7]}]},"empty":{"weights":[]},"real":{"weights":0.5}})";
    // The walk visits a, b, empty, list, real. That gives indices 0, 1 and 2, then 3 for the
    // object inside list; real takes none.
    const Bytes packed = packText (text);
    const auto d = decodeAll (packed);
    ASSERT_TRUE (d.has_value());
    EXPECT_EQ (d->model["a"]["weights"], 0);
    EXPECT_EQ (d->model["b"]["weights"], 1);
    // An empty array is still a tensor and uses up an index. Skipping it would shift the reference
    // inside list from 3 to 2.
    EXPECT_EQ (d->model["empty"]["weights"], 2);
    EXPECT_EQ (d->model["list"]["weights"][0], "x");                 // an array holding a string stays
    EXPECT_EQ (d->model["list"]["weights"][1]["weights"], 3);        // ... but its objects are walked
    // A fraction can stay a plain number because references are integers.
    EXPECT_EQ (d->model["real"]["weights"], 0.5);
    const std::vector<std::vector<float>> tensors { { 1.5f }, { 3, 4, 5 }, {}, { 7 } };
    EXPECT_EQ (d->tensors, tensors);

    // A model without weights still packs; its container simply carries an empty tensor list.
    const Bytes none = packText (R"({"architecture":"Linear"})");
    ASSERT_FALSE (none.empty());
    const auto d0 = decodeAll (none);
    ASSERT_TRUE (d0.has_value());
    EXPECT_TRUE (d0->tensors.empty());
}

TEST (NamzPack, RefusesWhatCannotBeStored)
{
    struct Case { const char* text; namz::Encoding encoding; bool ok; };
    // The Float16 limit lies between the two neighbours here: 65504 is the largest finite half,
    // and 65520, midway to 65536, rounds to infinity. Float32 ends near 3.4e38, so 1e39 fits
    // neither encoding. The last two rows show that range is checked on what is finally stored as
    // a tensor, not on every number in the text.
    const Case cases[] = {
        { R"({"weights":0})", namz::Encoding::Float32, false },                 // would read as a reference
        { R"({"weights":[65504]})", namz::Encoding::Float16, true },
        { R"({"weights":[65520]})", namz::Encoding::Float16, false },
        { R"({"weights":[65520]})", namz::Encoding::Float32, true },
        { R"({"weights":[1e39]})", namz::Encoding::Float32, false },
        { R"({"weights":[1e39]})", namz::Encoding::Float16, false },
        { R"({"weights":[1,2,)", namz::Encoding::Float32, false },              // syntax error
        { R"({"a":1} // note)", namz::Encoding::Float32, false },               // comments are not JSON
        { "{\"s\":\"\xC3\"}", namz::Encoding::Float32, false },                 // invalid UTF-8
        { R"({"weights":[1]})", static_cast<namz::Encoding> (2), false },
        { "[1,2,3]", namz::Encoding::Float32, true },                           // any root without overrides
        { R"({"weights":[1e39,"x"]})", namz::Encoding::Float32, true },         // not a tensor: stays JSON
        { R"({"weights":[1e39],"weights":[1]})", namz::Encoding::Float32, true }, // the last of a key counts
    };
    for (const auto& c : cases)
        EXPECT_EQ (! packText (c.text, c.encoding).empty(), c.ok) << c.text;
}

TEST (NamzPack, RepeatedKeysKeepTheirLastValue)
{
    // At the root [1,2] gives way to [3,4,5] before tensors are numbered, so the survivor gets
    // index 0. In c the array [6] is replaced by a string and leaves no tensor behind.
    const auto d = decodeAll (packText (R"({"weights":[1,2],"weights":[3,4,5],"c":{"weights":[6],"weights":"x"}})"));
    ASSERT_TRUE (d.has_value());
    EXPECT_EQ (d->model["weights"], 0);
    EXPECT_EQ (d->model["c"]["weights"], "x");
    EXPECT_EQ (d->tensors, (std::vector<std::vector<float>> { { 3, 4, 5 } }));
}

// A model's text besides its weights is bounded, so that no text parses into a value too large to
// hold; the weights themselves are read as floats and bounded only by the loader.
TEST (NamzPack, ValuesBesidesWeightsAreBounded)
{
    const std::size_t bound = nam::model_text::maxOtherValues;
    // Builds {"key":[0,0,...]} with n zeros. Under a key other than weights that makes n + 2
    // counted values: the root, the array and its numbers.
    const auto array = [] (const char* key, std::size_t n) {
        std::string t = std::string ("{\"") + key + "\":[";
        for (std::size_t i = 0; i < n; ++i)
            t += i == 0 ? "0" : ",0";
        return t + "]}";
    };
    struct Case { std::string text; bool ok; };
    // With bound - 2 numbers the count lands exactly on the bound and passes; one more is refused.
    // In the last row substr (12) cuts off the opening {"weights":[ so that the zeros continue the
    // array begun with "x".
    const Case cases[] = {
        { array ("other", bound - 2), true },      // the root, the array and its numbers
        { array ("other", bound - 1), false },
        { array ("weights", bound + 1), true },
        { "{\"weights\":[\"x\"," + array ("weights", bound).substr (12), false },   // mixed: its numbers count
    };
    // The message shows just the start of the text and its size, since a failing text can be very
    // long.
    for (const auto& c : cases)
        EXPECT_EQ (! packText (c.text).empty(), c.ok) << c.text.substr (0, 40) << " (" << c.text.size() << " bytes)";
    // This text is well-formed JSON, so the flag shows that the scan stopped for the count and not
    // for a syntax error.
    const auto scanned = nam::model_text::scan (cases[1].text.data(), cases[1].text.size());
    EXPECT_TRUE (scanned.overValueBound);
}

TEST (NamzPack, OverridesAreTypedAndStoredTwice)
{
    // Exact lowercase true and false become booleans. Plain digits without a leading zero become
    // integers if they fit a signed 64-bit value. The rest stay strings, including signs,
    // fractions, padded digits and 12345678901234567890, which is above 9223372036854775807.
    const std::map<std::string, std::string> overrides {
        { "bool", "true" }, { "no", "false" }, { "caps", "True" }, { "zero", "0" }, { "bond", "007" },
        { "big", "12345678901234567890" }, { "max", "9223372036854775807" }, { "neg", "-5" },
        { "real", "1.5" }, { "empty", "" }, { "space", " 1" }, { "name", "Studio Clean" },
    };
    const json expected = { { "bool", true }, { "no", false }, { "caps", "True" }, { "zero", 0 }, { "bond", "007" },
                            { "big", "12345678901234567890" }, { "max", 9223372036854775807LL }, { "neg", "-5" },
                            { "real", "1.5" }, { "empty", "" }, { "space", " 1" }, { "name", "Studio Clean" } };
    // The text already has a metadata object: zero is overwritten by its override, while loudness
    // has none and must survive.
    const Bytes packed = packText (R"({"metadata":{"loudness":-20.5,"zero":"x"},"weights":[1]})",
                                   namz::Encoding::Float32, false, overrides);
    const auto d = decodeAll (packed);
    ASSERT_TRUE (d.has_value());
    for (const auto& [k, v] : expected.items())
    {
        EXPECT_EQ (d->model["metadata"][k], v) << k;
        // Parsed back, a non-negative integer reads as unsigned: compare kinds, not exact types.
        const json& got = d->model["metadata"][k];
        // Equality alone is too weak here, since the JSON library finds 0 equal to 0.0; the kind
        // check would catch an integer stored as a real.
        EXPECT_EQ (got.is_number_integer() ? 1 : got.is_boolean() ? 2 : got.is_string() ? 3 : 0,
                   v.is_number_integer() ? 1 : v.is_boolean() ? 2 : v.is_string() ? 3 : 0) << k;
    }
    EXPECT_EQ (d->model["metadata"]["loudness"], -20.5);   // untouched members stay

    // The second copy sits in the header: a 16-bit length at byte 8, then the JSON block from byte
    // 10. It holds the overrides alone, so loudness is absent from it.
    const std::uint16_t metaLen = namz::format::readU16 (packed.data() + 8);
    EXPECT_EQ (json::parse (packed.begin() + 10, packed.begin() + 10 + metaLen), expected);
    // readMeta turns the typed values back into text, so the boolean and the integer come out
    // spelled as they went in.
    const auto meta = namz::readMeta (packed.data(), packed.size());
    EXPECT_EQ (meta.at ("bool"), "true");
    EXPECT_EQ (meta.at ("zero"), "0");
    EXPECT_EQ (meta.at ("bond"), "007");
    EXPECT_EQ (meta.size(), overrides.size());
}

TEST (NamzPack, OverridesNeedAnObjectRoot)
{
    const std::map<std::string, std::string> one { { "k", "v" } };
    struct Case { const char* text; bool ok; json metadata; };
    // Overrides need an object to live in. A null root becomes one, but an array, number or string
    // root is refused, although an array packs when there are no overrides.
    const Case cases[] = {
        { R"({"metadata":"old"})", true, { { "k", "v" } } },        // a non-object metadata is replaced
        { "null", true, { { "k", "v" } } },
        { "[1]", false, {} },
        { "3", false, {} },
        { R"("text")", false, {} },
    };
    for (const auto& c : cases)
    {
        const Bytes packed = packText (c.text, namz::Encoding::Float32, false, one);
        // Fatal, because an accepted case is decoded and dereferenced next.
        ASSERT_EQ (! packed.empty(), c.ok) << c.text;
        if (c.ok)
        {
            EXPECT_EQ (decodeAll (packed)->model["metadata"], c.metadata) << c.text;
        }
    }
}

TEST (NamzPack, OversizedMetadataBlockIsLeftOut)
{
    // The block is {"k":"<text>"}: 8 bytes of framing around the text.
    for (std::size_t blockSize : { std::size_t (65535), std::size_t (65536) })
    {
        const std::map<std::string, std::string> big { { "k", std::string (blockSize - 8, 'x') } };
        const Bytes packed = packText ("{}", namz::Encoding::Float32, false, big);
        const auto metaLen = namz::format::readU16 (packed.data() + 8);
        // 65535 is the largest length the 16-bit field can hold. One byte more gives length 0, and
        // the decode below still has to work and find the override in the model, so the block
        // itself must be gone too.
        EXPECT_EQ (metaLen, blockSize == 65535 ? 65535 : 0);
        EXPECT_EQ (decodeAll (packed)->model["metadata"]["k"].get<std::string>().size(), blockSize - 8);
    }
}

TEST (NamzPack, PackingIsDeterministic)
{
    const std::string text = R"({"version":"0.5.4","architecture":"WaveNet","weights":[0.1,-0.2,0.30000001,4e-6],
        "config":{"layers":[{"dilations":[1,2]}]},"metadata":{"name":"x"}})";
    const std::map<std::string, std::string> meta { { "gain", "3" }, { "name", "A" } };
    for (auto encoding : { namz::Encoding::Float16, namz::Encoding::Float32 })
        for (bool shuffle : { false, true })
        {
            // Both calls get identical arguments, and the whole containers are compared, header
            // included.
            const Bytes first = packText (text, encoding, shuffle, meta);
            ASSERT_FALSE (first.empty());
            EXPECT_EQ (first, packText (text, encoding, shuffle, meta));
            // Byte 7 holds the flags. Comparing the whole byte also checks that packing sets no
            // bit besides the shuffle bit.
            EXPECT_EQ (first[7], shuffle ? 1 : 0);
        }
}

TEST (NamzPack, SizesBeyond32BitsAreRefusedNotTruncated)
{
    // Inputs that large cannot be built in a test; the bound the packer applies is checked here.
    constexpr std::uint64_t max = 0xFFFFFFFFu;
    struct Case { std::uint64_t text, count, largest; bool fits; };
    // Each of the three sizes is pushed past the limit on its own, so a check that forgot one
    // would fail. Cut to 32 bits, both max + 1 and 2^40 become 0 and would look harmless.
    const Case cases[] = {
        { max, max, max, true },
        { max + 1, 0, 0, false },
        { 0, max + 1, 0, false },
        { 0, 0, max + 1, false },
        { std::uint64_t (1) << 40, 1, 1, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (namz::format::sizesFit (c.text, c.count, c.largest), c.fits) << c.text << " " << c.count << " " << c.largest;
}
