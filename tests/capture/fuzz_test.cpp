// Time-bounded mutation fuzzing of every reader of outside bytes: namz unpack, decode, readMeta
// and the capture loader (containers and JSON text). QUEN_FUZZ_SECONDS sets the time (default 2).
// Small caps keep memory bounded; the only requirement is no crash, no leak, no sanitizer report.
#include "FuzzSeconds.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>

#include "NamzFixtures.h"
#include "TestNetworks.h"
#include "capture/CaptureLoader.h"
#include "capture/NamzFormat.h"

using namespace quen::test;

namespace
{
// Edits its own copy, so the seed stays as it was. One to four edits are applied in turn, each
// seeing the result of the one before, and every choice is drawn from rng.
Bytes mutate (Bytes b, std::mt19937& rng)
{
    std::uniform_int_distribution<int> pick (0, 9), byte (0, 255);
    const int edits = 1 + pick (rng) % 4;
    for (int e = 0; e < edits; ++e)
    {
        // Picked again for each edit because the size changes between them. An empty buffer gets
        // position 0, since a remainder by zero is undefined; the cases below that read or write
        // at this position check for bytes first.
        const std::size_t at = b.empty() ? 0 : std::size_t (rng() % b.size());
        switch (pick (rng))
        {
            // Three of the ten draws land here, so overwriting a byte is the commonest edit.
            case 0: case 1: case 2:
                if (! b.empty())
                    b[at] = std::uint8_t (byte (rng));
                break;
            case 3:
                if (! b.empty())
                    b[at] ^= std::uint8_t (1u << (rng() % 8));
                break;
            case 4:
                // Inserting at 0 is valid in an empty vector, so this is the edit that can bring
                // bytes back after a truncation to nothing.
                b.insert (b.begin() + std::ptrdiff_t (at), std::uint8_t (byte (rng)));
                break;
            case 5:
                if (! b.empty())
                    b.erase (b.begin() + std::ptrdiff_t (at));
                break;
            case 6:
                // Keeps the bytes before the position. It lies below the size, so a filled buffer
                // always gets shorter, and position 0 empties it.
                b.resize (at);
                break;
            case 7:   // a size field set to something large
                // Needs four bytes from the position on. The last one is held to 0 to 3, so read
                // as a little-endian number the field stays below 2^26: large against the caps in
                // these tests, yet often small enough to get past a plain range check.
                if (b.size() >= at + 4)
                    for (int k = 0; k < 4; ++k)
                        b[at + std::size_t (k)] = k == 3 ? std::uint8_t (rng() % 4) : std::uint8_t (byte (rng));
                break;
            case 8:   // a structural character
            {
                static const char pieces[] = "[]{}\",:0-e.";
                // sizeof counts the closing null of the literal, so one is taken off to draw only
                // from the 11 visible characters.
                if (! b.empty())
                    b[at] = std::uint8_t (pieces[rng() % (sizeof (pieces) - 1)]);
                break;
            }
            default:   // duplicate a slice
                if (! b.empty())
                {
                    // One to 32 bytes, cut to what is left: at position 7 of 10 bytes, at most 3.
                    // The position lies inside the buffer, so the slice is never empty.
                    const std::size_t n = std::min<std::size_t> (b.size() - at, 1 + rng() % 32);
                    // The slice is copied out first, because a vector may not be given a range of
                    // its own elements to insert.
                    Bytes slice (b.begin() + std::ptrdiff_t (at), b.begin() + std::ptrdiff_t (at + n));
                    b.insert (b.begin() + std::ptrdiff_t (at), slice.begin(), slice.end());
                }
        }
    }
    return b;
}
} // namespace

TEST (Fuzz, ReadersAndLoaderSurviveMutatedInput)
{
    const std::vector<float> w { 1.0f, 0.5f, 0.25f, 0.1f, 0.3f, 0.7f, 0.05f, 0.9f, 2.0f };
    const std::string wavenet = tinyWavenet (w, R"("metadata":{"loudness":-20})");
    const std::map<std::string, std::string> meta { { "name", "Fuzz" }, { "gain", "3" } };
    // Seeds start from both encodings, shuffled and plain bytes, with and without metadata, a
    // container assembled by hand as version one, and bare JSON. A few edits to a well-formed
    // input get deeper into a reader than random bytes would.
    std::vector<Bytes> seeds {
        packText (wavenet, namz::Encoding::Float16, true, meta),
        packText (wavenet, namz::Encoding::Float32, false),
        packText (gainModel (0.5f), namz::Encoding::Float16, false, meta),
        packText (R"({"a":[{"weights":[1,2]},{"weights":[3]}],"b":{"weights":[]}})", namz::Encoding::Float32, true),
        container (R"([{"weights":0},{"weights":0}])", { 2 }, f32Blob ({ 1, 2 }), 0, 0, 1),
        packText (slimmableContainer (R"("weights":[],)"), namz::Encoding::Float16, true),
        packText (lstmModel(), namz::Encoding::Float32),
        Bytes (wavenet.begin(), wavenet.end()),
    };
    // The packer answers a refused text with an empty result. Such a seed would leave the loop
    // mutating nothing without any sign of it.
    for (const auto& s : seeds)
        ASSERT_FALSE (s.empty());

    std::mt19937 rng (quen::test::fuzzSeed (12345));
    // The steady clock keeps the duration right when the system time is changed during the run.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (fuzzSeconds());
    long runs = 0;
    while (std::chrono::steady_clock::now() < end)
    {
        const Bytes& seed = seeds[std::size_t (runs) % seeds.size()];
        const Bytes input = mutate (seed, rng);
        // The cap binds the text that comes out, whatever sizes the mutated header claims. A
        // refusal gives an empty result, which also meets the check.
        const auto text = namz::unpack (input.data(), input.size(), 1 << 20);
        EXPECT_LE (text.size(), std::size_t (1) << 20);
        // This cap counts weights over all tensors together, which is why the sizes are summed
        // before the comparison.
        const auto decoded = namz::decode (input.data(), input.size(), 1 << 16);
        if (decoded)
        {
            std::size_t weights = 0;
            for (const auto& t : decoded->tensors)
                weights += t.size();
            EXPECT_LE (weights, std::size_t (1) << 16);
        }
        (void) namz::readMeta (input.data(), input.size());
        // Declared inside the loop, so that networks from an accepted input are freed before the
        // next pass and do not pile up.
        std::unique_ptr<nam::DSP> nets[2];
        kestrune::nam::detail::ModelShape shape;
        try
        {
            // Throwing a std::exception is the loader's normal way to refuse, so it counts as a
            // pass. Anything else thrown leaves the loop and fails the test.
            kestrune::nam::detail::loadNetworks (input.data(), input.size(), 1, nets, shape);
        }
        catch (const std::exception&)
        {
        }
        ++runs;
    }
    // Without this a time limit of zero would pass with nothing tried.
    EXPECT_GT (runs, 100);
}

namespace
{
using json = nlohmann::json;

// The packer's reading as the JSON library's own reader and a walk of its value would give it:
// the model with each "weights" array of numbers replaced by its index in key order, and the
// tensors; nothing when the library refuses the text or a weight does not fit a float.
bool takeTensors (json& value, std::vector<std::vector<float>>& tensors)
{
    // A false from any depth ends the whole walk. The value and the tensors are then half changed,
    // so the caller must drop both.
    if (value.is_array())
    {
        for (auto& element : value)
            if (! takeTensors (element, tensors))
                return false;
        return true;
    }
    if (! value.is_object())
        return true;
    // The library's default object keeps its keys sorted, and that order numbers the tensors: for
    // {"b":{"weights":[3]},"a":{"weights":[1.5]}} the tensor of "a" gets index 0 and that of "b"
    // index 1.
    for (auto it = value.begin(); it != value.end(); ++it)
    {
        json& member = it.value();
        if (it.key() == "weights")
        {
            // An integer in the source could not be told from the tensor index written below, so
            // such a text is refused.
            if (member.is_number_integer())
                return false;
            // all_of holds for an empty array, so "weights":[] becomes an empty tensor. One
            // element that is not a number makes it an ordinary array: in
            // ["x",{"weights":[7]},[1,2]] only the inner [7] is taken.
            if (member.is_array() && std::all_of (member.begin(), member.end(), [] (const json& e) { return e.is_number(); }))
            {
                std::vector<float> tensor;
                for (const auto& e : member)
                {
                    const double d = e.get<double>();
                    // The bound is halfway between the largest float and 2^128, the point from
                    // which rounding gives infinity. 1e38 passes and 1e39 does not; the negated
                    // comparison refuses NaN too.
                    if (! (std::fabs (d) < 0x1.ffffffp+127))
                        return false;
                    tensor.push_back (static_cast<float> (d));
                }
                tensors.push_back (std::move (tensor));
                member = static_cast<std::uint64_t> (tensors.size() - 1);
                continue;
            }
        }
        if (! takeTensors (member, tensors))
            return false;
    }
    return true;
}

// Gives the answer the packer is measured against. Too deep, unparsable, a weight that does not
// fit, or a string the strict dump rejects as invalid UTF-8 all end in the same empty optional.
std::optional<namz::Decoded> libraryReading (const Bytes& text)
{
    // Comes before the walk because takeTensors recurses once per level of nesting. The packer
    // refuses deeper text as well, so the two readings agree on it.
    if (! namz::format::depthWithinLimit (text.data(), text.size()))
        return std::nullopt;
    namz::Decoded out;
    try
    {
        out.model = json::parse (text.begin(), text.end(), nullptr, true, false);
        if (! takeTensors (out.model, out.tensors))
            return std::nullopt;
        (void) out.model.dump (-1, ' ', false, json::error_handler_t::strict);
    }
    catch (const std::exception&)
    {
        return std::nullopt;
    }
    return out;
}
} // namespace

// The packer reads a model's text with its weights as floats, not as the library's values: any
// mutated text packs exactly when the library's reading takes it, into the same model and tensors.
TEST (Fuzz, PackReadsMutatedTextAsTheJsonLibraryDoes)
{
    const std::string wavenet = tinyWavenet ({ 1.0f, 0.5f, 0.25f, 0.1f, 0.3f, 0.7f, 0.05f, 0.9f, 2.0f }, R"("metadata":{"loudness":-20})");
    // Chosen for the awkward cases: unsorted and repeated keys, empty and mixed arrays, integers
    // at the 64-bit limits. The 1e39 is accepted as long as the "t" beside it keeps that array
    // from being a tensor.
    const std::string texts[] = {
        wavenet,
        lstmModel(),
        R"({"b":{"weights":[3,4.5e-3,-5]},"a":{"weights":[1.5]},"list":{"weights":["x",{"weights":[7]},[1,2]]},"empty":{"weights":[]}})",
        R"({"weights":[1,2],"weights":[3,4,5],"c":{"weights":[6],"weights":"x"},"d":[{"weights":[1e38,-0.0]},null,true,"s"]})",
        R"([{"weights":[18446744073709551615,-9223372036854775808]},{"w":{"weights":[1e39,"t"]}}])",
    };
    std::vector<Bytes> seeds;
    for (const auto& t : texts)
        seeds.emplace_back (t.begin(), t.end());

    std::mt19937 rng (quen::test::fuzzSeed (2718));
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (fuzzSeconds());
    long runs = 0, packed = 0;
    while (std::chrono::steady_clock::now() < end)
    {
        const Bytes input = mutate (seeds[std::size_t (runs) % seeds.size()], rng);
        const auto expected = libraryReading (input);
        const Bytes container = namz::pack (input.data(), input.size(), {});
        // Checks both directions at once: a text only one side accepts fails. The mutated text is
        // printed so the case can be repeated without the random sequence.
        ASSERT_EQ (! container.empty(), expected.has_value()) << std::string (input.begin(), input.end());
        if (expected)
        {
            const auto decoded = namz::decode (container.data(), container.size(), 1 << 20);
            ASSERT_TRUE (decoded.has_value()) << std::string (input.begin(), input.end());
            EXPECT_EQ (decoded->model, expected->model) << std::string (input.begin(), input.end());
            EXPECT_EQ (decoded->tensors, expected->tensors) << std::string (input.begin(), input.end());
            ++packed;
        }
        ++runs;
    }
    // Counts accepted texts, not passes. If nearly every mutation were refused, the comparison of
    // models and tensors would hardly have run.
    EXPECT_GT (packed, 10);
}
