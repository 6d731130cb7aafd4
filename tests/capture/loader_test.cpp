// The capture loader and the direct build: JSON or namz in, networks and shape out.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "NamzFixtures.h"
#include "TestNetworks.h"
#include "capture/CaptureLoader.h"
#include "nam/ModelText.h"
#include "capture/DirectBuild.h"
#include "nam/GetDsp.h"

using namespace quen::test;
using namespace kestrune::nam::detail;
using json = nlohmann::json;

namespace
{
// Turns the loader's exception into its message, with an empty string for a successful load. Tests
// of refusals must therefore check that the result is not empty.
std::string errorOf (const std::string& bytes, int requested = 1)
{
    std::unique_ptr<nam::DSP> nets[2];
    ModelShape shape;
    try
    {
        loadNetworks (reinterpret_cast<const std::uint8_t*> (bytes.data()), bytes.size(), requested, nets, shape);
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return "";
}

// Returns how many networks were built, which can differ from the number requested. The array is
// taken by reference with its size, so a caller cannot pass fewer than the two slots.
int load (const Bytes& bytes, int requested, std::unique_ptr<nam::DSP> (&nets)[2], ModelShape& shape)
{
    return loadNetworks (bytes.data(), bytes.size(), requested, nets, shape);
}

Bytes bytesOf (const std::string& s) { return Bytes (s.begin(), s.end()); }

// Sends the whole input through as one block, so the maximum buffer size given to Reset is the
// exact number of frames processed. The input is taken by value because process wants writable
// channel pointers; there is one channel each way.
std::vector<float> run (nam::DSP& net, std::vector<float> in)
{
    net.Reset (48000, int (in.size()));
    std::vector<float> out (in.size());
    float* i[1] = { in.data() };
    float* o[1] = { out.data() };
    net.process (i, o, int (in.size()));
    return out;
}

// Nine values, as many as the tiny WaveNet takes. Some, such as 0.1 and 0.7, have no exact
// binary16 form, which matters for the tolerance used with Float16.
const std::vector<float> wavenetWeights { 1.0f, 0.5f, 0.25f, 0.1f, 0.3f, 0.7f, 0.05f, 0.9f, 2.0f };
} // namespace

TEST (CaptureLoader, JsonAndContainerGiveTheSameNetworksAndShape)
{
    const std::string text = tinyWavenet (wavenetWeights);
    for (auto encoding : { namz::Encoding::Float32, namz::Encoding::Float16 })
    {
        const Bytes packed = packText (text, encoding, true);
        std::unique_ptr<nam::DSP> a[2], b[2];
        ModelShape sa, sb;
        // Two networks are asked of the text and one of the container, so the unused second slot
        // must stay empty.
        ASSERT_EQ (load (bytesOf (text), 2, a, sa), 2);
        ASSERT_EQ (load (packed, 1, b, sb), 1);
        EXPECT_FALSE (b[1]);
        // The container's model holds an index where the text holds an array of weights. The
        // signatures still agree because "weights" is left out of them.
        EXPECT_EQ (sa.signature, sb.signature);
        // One layer with kernel 2 and dilation 1: 1 + (2 - 1) x 1 = 2.
        EXPECT_EQ (sa.receptiveField, 2);
        EXPECT_EQ (sb.receptiveField, 2);
        EXPECT_EQ (a[0]->GetExpectedSampleRate(), 48000.0);

        std::vector<float> in (64);
        for (std::size_t i = 0; i < in.size(); ++i)
            in[i] = 0.3f * std::sin (0.2f * float (i));
        const auto ya = run (*a[0], in), yb = run (*b[0], in), y2 = run (*a[1], in);
        EXPECT_EQ (ya, y2);   // two independent networks with equal weights
        // Float32 keeps each weight exactly, so the outputs may not differ at all. Float16 rounds
        // the weights, and the small tolerance allows for that.
        for (std::size_t i = 0; i < in.size(); ++i)
            EXPECT_NEAR (ya[i], yb[i], encoding == namz::Encoding::Float32 ? 0.0 : 2e-3) << i;
    }
}

TEST (CaptureLoader, Refusals)
{
    // The outer brace and 128 square brackets make 129 levels, one more than the limit.
    const std::string deep = std::string ("{\"a\":").append (std::string (128, '[')).append (std::string (128, ']')).append ("}");
    auto zeros = [] (const char* key, std::size_t n) {
        // The first zero is written here and the loop adds the other n - 1, so the array holds
        // exactly n values.
        std::string t = std::string ("{\"") + key + "\":[0";
        for (std::size_t i = 1; i < n; ++i)
            t += ",0";
        return t + "]}";
    };
    struct Case { const char* what; std::string bytes; std::string message; };
    // The "loss" case is already refused with exactly maxOtherValues numbers in its array, while
    // the "weights" case goes one past decodeCap. An empty message means that any error will do.
    const Case cases[] = {
        { "magic alone", "NAMZ", "namz: not a capture" },
        { "JSON deeper than 128", deep, "capture: JSON nested deeper than 128 brackets" },
        { "more values than a model's configuration", zeros ("loss", nam::model_text::maxOtherValues),
          "capture: more than 1048576 values besides its weights" },
        { "more weights than a capture is loaded with", zeros ("weights", decodeCap + 1),
          "capture: more than 16777216 weights, the most a capture is loaded with" },
        { "empty text", "", "" },
        { "not JSON", "{nope", "" },
    };
    for (const auto& c : cases)
    {
        const std::string e = errorOf (c.bytes);
        EXPECT_FALSE (e.empty()) << c.what;
        if (! c.message.empty())
        {
            EXPECT_EQ (e, c.message) << c.what;
        }
    }
    std::unique_ptr<nam::DSP> nets[2];
    ModelShape shape;
    // A null pointer with a length of 10 must be refused before a byte is read.
    EXPECT_THROW (loadNetworks (nullptr, 10, 1, nets, shape), std::exception);
}

TEST (CaptureLoader, ContainersThatAreNotDirectGoThroughText)
{
    // The test architecture is not built directly: the container is unpacked and parsed.
    const Bytes packed = packText (gainModel (0.5f), namz::Encoding::Float16);
    std::unique_ptr<nam::DSP> nets[2];
    ModelShape shape;
    ASSERT_EQ (load (packed, 2, nets, shape), 2);
    // 0.5 is exact in binary16, and 2.0 x 0.5 is exactly 1.0, so no tolerance is needed.
    EXPECT_EQ (run (*nets[0], { 2.0f })[0], 1.0f);
    // Packing and unpacking must leave the signature of the source text unchanged, so that both
    // forms of one capture count as the same structure.
    EXPECT_EQ (shape.signature, scanModelShape (json::parse (gainModel (0.5f))).signature);
}

TEST (DirectBuild, WhoQualifies)
{
    const json wn = json::parse (tinyWavenet (wavenetWeights));
    json nested = wn;
    // A number under "weights" inside a layer reads like a tensor reference. One of them is enough
    // to send the model to the text road.
    nested["config"]["layers"][0]["weights"] = 3;
    const json linear = { { "architecture", "Linear" }, { "config", { { "receptive_field", 4 } } } };
    const json lstm = { { "architecture", "LSTM" }, { "config", json::object() } };
    auto container = [] (json subs) { return json { { "architecture", "SlimmableContainer" }, { "config", { { "submodels", subs } } } }; };
    struct Case { const char* what; json model; bool direct; };
    // The decision rests on the JSON alone, with no tensors at hand. Names are matched by case,
    // "config" must be an object, and a container depends on its submodels: a Linear one
    // qualifies, an LSTM or an empty list does not.
    const Case cases[] = {
        { "wavenet", wn, true },
        { "wavenet with a nested weights member", nested, false },
        { "linear", linear, true },
        { "lstm", lstm, false },
        { "convnet", { { "architecture", "ConvNet" }, { "config", json::object() } }, false },
        { "lower-case wavenet", { { "architecture", "wavenet" }, { "config", json::object() } }, false },
        { "config not an object", { { "architecture", "WaveNet" }, { "config", json::array() } }, false },
        { "container of linear", container (json::array ({ { { "max_value", 1 }, { "model", linear } } })), true },
        { "empty container", container (json::array()), false },
        { "container of lstm", container (json::array ({ { { "max_value", 1 }, { "model", lstm } } })), false },
        { "not an object", json::array ({ wn }), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (directBuildable (c.model), c.direct) << c.what;
}

TEST (DirectBuild, ErrorsAndMetadata)
{
    namz::Decoded d;
    // Builds by hand what decode would give: the floats sit in the tensor list, and the model's
    // "weights" is the index 0. The array passed to tinyWavenet is overwritten below, so its
    // single value does not matter.
    d.tensors = { wavenetWeights };
    d.model = json::parse (tinyWavenet ({ 0 }));
    d.model["weights"] = 0;

    // Each call works on a copy with the same tensors, so an error can only come from the JSON
    // being tried. An empty string means that the build succeeded.
    auto messageOf = [&d] (const json& model) -> std::string {
        namz::Decoded copy = d;
        copy.model = model;
        try
        {
            buildDirect (copy);
        }
        catch (const std::exception& e)
        {
            return e.what();
        }
        return "";
    };
    EXPECT_EQ (messageOf (d.model), "");

    json noRef = d.model, arrayWeights = d.model, noVersion = d.model, badLoudness = d.model, nullLoudness = d.model;
    noRef.erase ("weights");
    // The right nine values as an array still count as missing, because the direct build takes
    // weights only through a tensor index.
    arrayWeights["weights"] = wavenetWeights;
    noVersion.erase ("version");
    badLoudness["metadata"] = { { "loudness", "loud" } };
    // A null loudness is accepted and treated as absent, whereas the text "loud" is an error. The
    // output level beside it must still be read.
    nullLoudness["metadata"] = { { "loudness", nullptr }, { "output_level_dbu", 4.5 } };
    EXPECT_EQ (messageOf (noRef), "Corrupted model file is missing weights.");
    EXPECT_EQ (messageOf (arrayWeights), "Corrupted model file is missing weights.");
    EXPECT_NE (messageOf (noVersion).find ("version"), std::string::npos);
    EXPECT_NE (messageOf (badLoudness), "");
    EXPECT_EQ (messageOf (nullLoudness), "");

    namz::Decoded withMeta = d;
    withMeta.model = nullLoudness;
    const auto net = buildDirect (withMeta);
    EXPECT_FALSE (net->HasLoudness());
    EXPECT_TRUE (net->HasOutputLevel());
    EXPECT_FLOAT_EQ (float (net->GetOutputLevel()), 4.5f);

    json noRate = d.model;
    noRate.erase ("sample_rate");
    // A missing sample rate is reported as -1.0, both by the metadata reader and by the finished
    // network.
    EXPECT_EQ (readModelMetadata (noRate).sample_rate, -1.0);
    withMeta.model = noRate;
    EXPECT_EQ (buildDirect (withMeta)->GetExpectedSampleRate(), -1.0);

    json loud = d.model;
    // Whole numbers in the JSON must come back as doubles, and a level that is not given stays an
    // empty optional, not zero.
    loud["metadata"] = { { "loudness", -14 }, { "input_level_dbu", 12 } };
    const auto m = readModelMetadata (loud);
    EXPECT_EQ (m.loudness, -14.0);
    EXPECT_EQ (m.input_level, 12.0);
    EXPECT_FALSE (m.output_level.has_value());
}

TEST (CaptureLoader, ContainerWithAnInfiniteWeightIsNotACapture)
{
    // A blob patched to hold an infinity after packing: refused without trying the text road.
    const Bytes packed = packText (tinyWavenet (wavenetWeights));
    Bytes bad = packed;
    const float inf = std::numeric_limits<float>::infinity();
    // The weights end the container, so in plain Float32 the last four bytes are the final weight,
    // 2.0 here. The container stays well formed in every other way.
    std::memcpy (bad.data() + bad.size() - 4, &inf, 4);
    std::unique_ptr<nam::DSP> nets[2];
    ModelShape shape;
    try
    {
        load (bad, 1, nets, shape);
        FAIL() << "accepted an infinite weight";
    }
    catch (const std::runtime_error& e)
    {
        // The exact message shows that the container reader refused the bytes, not a later step
        // that stumbled over the value.
        EXPECT_STREQ (e.what(), "namz: not a capture");
    }
}

namespace
{
// A sawtooth that climbs from -0.05 to 0.11 and starts again every 17 samples. It depends on n
// alone, so each network compared gets the same input.
std::vector<float> ramp (std::size_t n)
{
    std::vector<float> x (n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = 0.01f * float (i % 17) - 0.05f;
    return x;
}
} // namespace

TEST (DirectBuild, LinearAndContainerMatchTheTextRoad)
{
    // 16 taps of 0.0625 add up to exactly 1, and the weight is exact in binary. The container
    // brings its own empty "weights", which the direct build requires.
    for (const std::string& text : { linearModel (16, 0.0625f), slimmableContainer (R"("weights":[],)") })
    {
        const Bytes packed = packText (text);
        const auto decoded = namz::decode (packed.data(), packed.size(), decodeCap);
        ASSERT_TRUE (decoded && directBuildable (decoded->model)) << text.substr (0, 60);
        const auto direct = buildDirect (*decoded);
        // Built a second time from the same decoded data, so a first build that used up the
        // tensors would show in the output below.
        const auto again = buildDirect (*decoded);
        const auto viaText = nam::get_dsp (json::parse (text));
        const auto x = ramp (200);
        const auto expected = run (*viaText, x);
        // Compared without a tolerance: the direct build has to reproduce the text road sample for
        // sample.
        EXPECT_EQ (run (*direct, x), expected);
        EXPECT_EQ (run (*again, x), expected);   // each call builds its own network
        EXPECT_EQ (direct->HasLoudness(), viaText->HasLoudness());
    }
    // The container's own "weights" must name a tensor even though nothing reads it.
    const Bytes noOwn = packText (slimmableContainer (""));
    const auto d = namz::decode (noOwn.data(), noOwn.size(), decodeCap);
    ASSERT_TRUE (d && directBuildable (d->model));
    try
    {
        buildDirect (*d);
        FAIL() << "built a container without its own weights";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ (e.what(), "Corrupted model file is missing weights.");
    }
    json noMax = json::parse (slimmableContainer (R"("weights":[],)"));
    // Only the second submodel loses its limit, so the check has to reach past the first. The
    // exception is the one the JSON library throws for a key that is not there.
    noMax["config"]["submodels"][1].erase ("max_value");
    const Bytes p2 = packText (noMax.dump());
    EXPECT_THROW (buildDirect (*namz::decode (p2.data(), p2.size(), decodeCap)), json::out_of_range);
}

TEST (CaptureLoader, LinearAndRecurrentShapes)
{
    std::unique_ptr<nam::DSP> nets[2];
    ModelShape shape;
    ASSERT_EQ (load (packText (linearModel (2048, 0.0f)), 1, nets, shape), 1);
    // 2048 taps reach back over 2047 earlier samples, since one tap weighs the current one.
    EXPECT_EQ (shape.receptiveField, 2047);
    EXPECT_EQ (shape.extraTail, 2048);

    // An LSTM container is not built directly: it is unpacked and parsed, and always gives two
    // networks so the runner never builds its second one later.
    const std::string lstm = lstmModel();
    ASSERT_EQ (load (packText (lstm), 1, nets, shape), 2);
    EXPECT_TRUE (shape.recurrent);
    EXPECT_TRUE (nets[0] && nets[1]);
    // Each slot owns its network, so the same pointer in both would be freed twice.
    EXPECT_NE (nets[0].get(), nets[1].get());
}
