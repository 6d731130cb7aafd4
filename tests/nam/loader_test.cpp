// Model file loading: version policy, metadata, checked members, weight counts, shapes, nesting.
#include "FuzzSeconds.h"
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <cstdlib>
#include <random>
#include <unistd.h>

#include "TestModels.h"
#include "nam/Activations.h"
#include "nam/Container.h"
#include "nam/GetDsp.h"
#include "nam/Linear.h"
#include "nam/SlimmableWavenet.h"

namespace
{
using namespace nam::test;
using nam::VersionSupportLevel;

// One weight per tap and no bias, which is the exact count the loader needs. Tests alter one
// member of this valid model to get a single known fault.
json linearModel (int taps = 4) { return model ("Linear", { { "receptive_field", taps }, { "bias", false } }, std::vector<float> (static_cast<size_t> (taps), 0.25f)); }

// Returns an empty string when the model loads, so comparing with an expected message also fails
// if nothing was refused.
std::string errorOf (const json& j)
{
    try
    {
        nam::get_dsp (j);
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return "";
}
} // namespace

TEST (VersionPolicy, TableOfVersions)
{
    // Full support runs from 0.5.0 to 0.7.0 and partial support covers later 0.7 patches, with
    // 0.7.12 compared as a number and not as text. Strings that are not three plain numbers are
    // reported as unsupported, without a throw.
    const std::pair<const char*, VersionSupportLevel> cases[] = {
        { "0.5.0", VersionSupportLevel::FullySupported },   { "0.5.4", VersionSupportLevel::FullySupported },
        { "0.6.3", VersionSupportLevel::FullySupported },   { "0.7.0", VersionSupportLevel::FullySupported },
        { "0.7.1", VersionSupportLevel::PartiallySupported }, { "0.7.12", VersionSupportLevel::PartiallySupported },
        { "0.4.9", VersionSupportLevel::Unsupported },      { "0.8.0", VersionSupportLevel::Unsupported },
        { "1.0.0", VersionSupportLevel::Unsupported },      { "0.7", VersionSupportLevel::Unsupported },
        { "v0.6.0", VersionSupportLevel::Unsupported },     { "0.6.0-beta", VersionSupportLevel::Unsupported },
    };
    for (const auto& [v, level] : cases)
        EXPECT_EQ (nam::is_version_supported (v), level) << v;
    json j = linearModel();
    j["version"] = "0.8.0";
    EXPECT_EQ (errorOf (j), "Model config is an unsupported version 0.8.0.");

    // A number too large for int passes the three-number pattern: the load fails with the
    // parser's out-of-range text, not as an unsupported version.
    EXPECT_THROW (nam::is_version_supported ("0.99999999999.0"), std::out_of_range);
    j["version"] = "0.99999999999.0";
    EXPECT_EQ (errorOf (j), "Version string out of range: 0.99999999999.0");
}

TEST (VersionPolicy, PartialSupportWarnsTwiceThroughJson)
{
    json j = linearModel();
    j["version"] = "0.7.1";
    // Capture has to start before the load, because the warning is written during it. The
    // comparison takes the whole captured text, so any further output would fail as well.
    testing::internal::CaptureStderr();
    EXPECT_NE (nam::get_dsp (j), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string line = "Model config is a partially-supported version 0.7.1. Continuing with partial support.\n";
    EXPECT_EQ (err, line + line);
}

TEST (VersionPolicy, ParseVersionErrors)
{
    // The parser separates three faults: the wrong number of parts, a negative part and a part too
    // large for int. Each message repeats the string as given.
    const std::pair<const char*, const char*> cases[] = {
        { "1.2", "Invalid version string: 1.2" },
        { "1.-2.3", "Negative version component: 1.-2.3" },
        { "0.99999999999.0", "Version string out of range: 0.99999999999.0" },
    };
    for (const auto& [v, text] : cases)
    {
        try
        {
            nam::ParseVersion (v);
            ADD_FAILURE() << v;
        }
        catch (const std::exception& e)
        {
            // Caught through the common base because the cases need not share one exception type;
            // the text is what is compared.
            EXPECT_EQ (std::string (e.what()), text);
        }
    }
    EXPECT_THROW (nam::register_version_support_checker (nullptr), std::invalid_argument);
}

TEST (Loader, MetadataAndSampleRate)
{
    json j = linearModel();
    // A null level counts as absent, and a whole number such as 12 is accepted where a double is
    // kept.
    j["metadata"] = { { "loudness", -20.5 }, { "output_level_dbu", 12 }, { "input_level_dbu", nullptr } };
    auto net = nam::get_dsp (j);
    EXPECT_EQ (net->GetExpectedSampleRate(), 48000.0);
    EXPECT_DOUBLE_EQ (net->GetLoudness(), -20.5);
    EXPECT_TRUE (net->HasOutputLevel());
    EXPECT_DOUBLE_EQ (net->GetOutputLevel(), 12.0);
    EXPECT_FALSE (net->HasInputLevel());
    // Without the key the rate reads as -1, the value the library uses for unknown.
    j.erase ("sample_rate");
    j["metadata"] = { { "loudness", nullptr } };
    net = nam::get_dsp (j);
    EXPECT_EQ (net->GetExpectedSampleRate(), -1.0);
    EXPECT_FALSE (net->HasLoudness());
    EXPECT_THROW (net->GetLoudness(), std::runtime_error);
}

TEST (Loader, RefusalsNameWhatIsWrong)
{
    // Each helper starts from a fresh valid model, so a case carries the change it names and
    // nothing left from the case before.
    auto with = [] (const char* key, json value) { json j = linearModel(); j[key] = value; return j; };
    auto without = [] (const char* key) { json j = linearModel(); j.erase (key); return j; };
    // A receptive field is checked in stages: 1e12 does not fit an int, 2147483647 fits but
    // exceeds the limit, and 4194304 is within the limit and fails on the weight count instead.
    // The two float cases lie on either side of zero, beyond about 3.4e38. The ConvNet needs 4 + 2
    // + 3 = 9 weights, so 8 and 10 show that too few and too many are worded differently.
    const std::pair<json, const char*> cases[] = {
        { without ("weights"), "Corrupted model file is missing weights." },
        { without ("version"), "Model file: missing required member 'version'" },
        { without ("architecture"), "Model file: missing required member 'architecture'" },
        { without ("config"), "Model file: missing required member 'config'" },
        { with ("architecture", "wavenet"), "No config parser registered for architecture: wavenet" },
        { with ("version", 5), "Model file: member 'version' must be a string, not number" },
        { with ("weights", json::object()), "Model file: member 'weights' must be an array, not object" },
        { with ("sample_rate", nullptr), "Model file: member 'sample_rate' must be a number, not null" },
        { with ("config", json { { "bias", false } }), "Linear config: missing required member 'receptive_field'" },
        { with ("config", json { { "receptive_field", 0 }, { "bias", false } }), "Linear config: receptive_field must be >= 1 (got 0)" },
        { with ("config", json { { "receptive_field", 1e12 }, { "bias", false } }), "Linear config: member 'receptive_field' is out of range" },
        { with ("weights", std::vector<float> (5, 0.0f)), "Params vector does not match expected size based on architecture parameters" },
        // A weight no float holds would make every output NaN.
        { with ("weights", json::array ({ 0.25, 0.25, 1e300, 0.25 })), "Model file: weight 2 (1e+300) is beyond the range of a float" },
        { with ("weights", json::array ({ 0.25, -3.5e38, 0.25, 0.25 })), "Model file: weight 1 (-3.5e+38) is beyond the range of a float" },
        // A small file stating a huge field is refused before its history is allocated.
        { with ("config", json { { "receptive_field", 2147483647 }, { "bias", false } }),
          "Linear: receptive_field must be between 1 and 4194304 (got 2147483647)" },
        { with ("config", json { { "receptive_field", 4194304 }, { "bias", false } }),
          "Params vector does not match expected size based on architecture parameters" },
        { with ("config", json { { "receptive_field", 4 }, { "bias", false }, { "in_channels", 100000 } }),
          "Linear: channel counts must be between 1 and 64" },
        { model ("LSTM", { { "num_layers", 1 }, { "input_size", 1 }, { "hidden_size", 2 } }, std::vector<float> (38)),
          "LSTM: weights hold 38 values, the layout needs 39" },
        { model ("ConvNet", { { "channels", 2 }, { "dilations", { 1 } }, { "batchnorm", false }, { "activation", "Tanh" } }, std::vector<float> (8)),
          "ConvNet: weights hold 8 values, the layout needs 9" },
        { model ("ConvNet", { { "channels", 2 }, { "dilations", { 1 } }, { "batchnorm", false }, { "activation", "Tanh" } }, std::vector<float> (10)),
          "Didn't touch all the weights when initializing ConvNet" },
        { model ("ConvNet", { { "channels", 2 }, { "dilations", json::array() }, { "batchnorm", false }, { "activation", "Tanh" } }, {}),
          "ConvNet: dilations must not be empty" },
    };
    for (const auto& [j, text] : cases)
        EXPECT_EQ (errorOf (j), text);
    // The path overload reports a missing file by throwing, too.
    EXPECT_THROW (nam::get_dsp (std::filesystem::path ("/nonexistent/model.nam")), std::runtime_error);
}

TEST (Loader, WaveNetCountsShapesAndPrewarm)
{
    auto net = nam::get_dsp (model ("WaveNet", standardWaveNetConfig(), randomWeights (13802, 1)));
    // Each array reaches back 2 × (1 + 2 + … + 512) = 2046 samples. Two arrays and the current
    // sample make 4093.
    EXPECT_EQ (net->GetPrewarmSamples(), 4093);
    // One weight fewer and one more than 13802 pin the count from both sides. The surplus message
    // carries the number that the test helper for weight counts parses, so its wording must stay
    // in step with that helper.
    EXPECT_EQ (errorOf (model ("WaveNet", standardWaveNetConfig(), randomWeights (13801, 1))),
               "Weight mismatch: provided 13801 weights, but the model expects more.");
    EXPECT_EQ (errorOf (model ("WaveNet", standardWaveNetConfig(), randomWeights (13803, 1))),
               "Weight mismatch: assigned 13802 weights, but 13803 were provided.");

    json c = standardWaveNetConfig();
    // Seven channels no longer match the first array's head size of 8. The comparison stops after
    // the opening 21 characters, leaving the rest of the message free.
    c["layers"][1]["channels"] = 7;
    EXPECT_EQ (errorOf (model ("WaveNet", c, randomWeights (13802, 1))).substr (0, 21), "channels of layer 1 (");
    c = standardWaveNetConfig();
    // Kernel sizes are expanded to one per dilation, so an empty dilation list shows up as an
    // empty kernel list.
    c["layers"][0]["dilations"] = json::array();
    EXPECT_EQ (errorOf (model ("WaveNet", c, {})), "LayerArrayParams: kernel_sizes must not be empty");
    c = standardWaveNetConfig();
    c["layers"][0]["dilations"][3] = 0;
    EXPECT_EQ (errorOf (model ("WaveNet", c, {})), "LayerArrayParams: dilations entries must be >= 1 (got 0)");
    c = standardWaveNetConfig();
    // Mode names are case-sensitive: "gated" is accepted elsewhere, "Gated" is not.
    c["layers"][0]["gating_mode"] = "Gated";
    EXPECT_EQ (errorOf (model ("WaveNet", c, {})), "Invalid gating_mode: Gated");
    c = standardWaveNetConfig();
    c["layers"][0].erase ("channels");
    EXPECT_EQ (errorOf (model ("WaveNet", c, {})), "Layer array 0: missing required member 'channels'");
    // A huge network in a tiny file is refused on its count before anything is sized.
    c = { { "layers", { layerArray (1, 1, 4000, 1, { 1, 2, 4 }) } }, { "head_scale", 1.0 } };
    // At 4000 channels each of the three kernels alone would need 4000 × 4000 × 3 = 48 million
    // weights, against the ten supplied.
    EXPECT_EQ (errorOf (model ("WaveNet", c, randomWeights (10, 1))), "Weight mismatch: provided 10 weights, but the model expects more.");
    c = standardWaveNetConfig();
    // The second array must take the 16 channels that the first one produces, so 3 is refused.
    c["layers"][1]["input_size"] = 3;
    EXPECT_EQ (errorOf (model ("WaveNet", c, randomWeights (13802, 1))).substr (0, 25), "Layer array 1: input_size");
}

TEST (Loader, FilesReadOneValueAndKeepTheCallersRecord)
{
    // The process id keeps test processes running at the same time from writing each other's file.
    const auto path = std::filesystem::temp_directory_path() / ("quen_nam_loader_test-" + std::to_string (::getpid()) + ".nam");
    {
        // The inner braces close the stream, so the text is fully written before the loader opens
        // the file.
        std::ofstream out (path);
        out << linearModel().dump() << "\n trailing text is not examined";
    }
    nam::dspData data;
    auto net = nam::get_dsp (path, data);
    EXPECT_EQ (data.architecture, "Linear");
    EXPECT_EQ (data.weights.size(), 4u);   // built from a copy: the record keeps its weights
    EXPECT_EQ (data.expected_sample_rate, 48000.0);
    std::filesystem::remove (path);
    try
    {
        nam::get_dsp (std::filesystem::path ("/nonexistent/model.nam"));
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ (e.what(), "Config file doesn't exist!\n");
    }
    json deep = 1;
    // Wraps the number in 200 arrays, beyond the limit of 128. They sit in metadata, so the depth
    // rule holds for parts of the file that do not shape the network.
    for (int i = 0; i < 200; ++i)
        deep = json::array ({ deep });
    json j = linearModel();
    j["metadata"] = deep;
    EXPECT_EQ (errorOf (j), "Model file is nested deeper than 128 levels");
}

TEST (Loader, NestedModelsStopAtDepthEight)
{
    json inner = linearModel();
    // Eight containers around the linear model make nine models in a row, one more than allowed.
    for (int depth = 1; depth < 9; ++depth)
        inner = model ("SlimmableContainer", { { "submodels", { { { "max_value", 1.0 }, { "model", inner } } } } }, {});
    EXPECT_EQ (errorOf (inner), "Model nesting is deeper than 8 levels");
}

TEST (Slimmable, SizeTablesBreakpointsAndClamping)
{
    json slim = standardWaveNetConfig();
    slim["layers"][0]["slimmable"] = { { "method", "slice_channels_uniform" }, { "kwargs", { { "allowed_channels", { 4, 8, 16 } } } } };
    auto net = nam::get_dsp (model ("WaveNet", slim, randomWeights (13802, 1)));
    auto* s = dynamic_cast<nam::slimmable_wavenet::SlimmableWavenet*> (net.get());
    ASSERT_NE (s, nullptr);
    // Three sizes split the range 0 to 1 into thirds: 0.3 is in the first and gives 4 channels,
    // 0.34 in the second and gives 8, 0.67 in the third and gives 16. Values outside the range are
    // clamped to the nearest end, and a NaN selects the largest size.
    const std::pair<double, int> table[] = { { 0, 4 }, { 0.3, 4 }, { 0.34, 8 }, { 0.5, 8 }, { 0.67, 16 }, { 1, 16 }, { 5, 16 }, { -2, 4 }, { std::nan (""), 16 } };
    for (const auto& [size, channels] : table)
        EXPECT_EQ (s->_get_channels_for_slimmable_size (size)[0], channels) << size;
    // Breakpoints are compared exactly, so they must be computed as the same divisions and not as
    // rounded decimals.
    EXPECT_EQ (s->GetSlimmableSizeBreakpoints(), (std::vector<double> { 1.0 / 3, 2.0 / 3 }));
    EXPECT_EQ (net->GetPrewarmSamples(), 0);

    slim["layers"][0]["slimmable"]["kwargs"]["allowed_channels"] = { 0, 16 };
    EXPECT_EQ (errorOf (model ("WaveNet", slim, randomWeights (13802, 1))), "SlimmableWavenet: allowed_channels entries must be >= 1");
    // Equal neighbours count as unsorted: the channel counts must strictly increase.
    slim["layers"][0]["slimmable"]["kwargs"]["allowed_channels"] = { 8, 8 };
    EXPECT_EQ (errorOf (model ("WaveNet", slim, randomWeights (13802, 1))), "SlimmableWavenet: allowed_channels must be sorted ascending");
    // The method is checked before the weights are counted, so an empty weight list does not
    // change the message.
    slim["layers"][0]["slimmable"] = { { "method", "other" } };
    EXPECT_EQ (errorOf (model ("WaveNet", slim, {})), "SlimmableWavenet: unsupported slimmable method 'other'");
}

TEST (Container, SelectionAndRateMismatch)
{
    // Builds one submodel entry: a two-tap filter that passes its input through. A rate of -1
    // leaves the rate out of the submodel.
    auto sub = [] (double max, double rate) { return json { { "max_value", max }, { "model", model ("Linear", { { "receptive_field", 2 }, { "bias", false } }, { 1.0f, 0.0f }, rate) } }; };
    // The second submodel states no rate, which the 48000 Hz container accepts; a different stated
    // rate is refused further down.
    auto net = nam::get_dsp (model ("SlimmableContainer", { { "submodels", { sub (0.5, 48000), sub (1.0, -1) } } }, {}));
    auto* c = dynamic_cast<nam::container::ContainerModel*> (net.get());
    ASSERT_NE (c, nullptr);
    // The bound is exclusive: the first submodel whose max_value is above the size is chosen, so
    // 0.5 already moves on to the second. Sizes past the end and NaN take the last one.
    const std::pair<double, size_t> table[] = { { 0.3, 0 }, { 0.5, 1 }, { 0.99, 1 }, { 1.0, 1 }, { 2, 1 }, { -1, 0 }, { std::nan (""), 1 } };
    for (const auto& [size, index] : table)
        EXPECT_EQ (c->_get_index_for_slimmable_size (size), index) << size;
    // Asking for an index does not select it; the last submodel is active from the start.
    EXPECT_EQ (c->GetActiveIndex(), 1u);
    // The last max_value is no breakpoint, since nothing follows it to switch to.
    EXPECT_EQ (c->GetSlimmableSizeBreakpoints(), std::vector<double> { 0.5 });
    EXPECT_EQ (errorOf (model ("SlimmableContainer", { { "submodels", { sub (1.0, 44100) } } }, {})),
               "ContainerModel: submodel sample rate mismatch (expected 48000, got 44100)");
    EXPECT_EQ (errorOf (model ("SlimmableContainer", { { "submodels", { sub (0.5, 48000), sub (0.5, 48000), sub (1.0, 48000) } } }, {})),
               "ContainerModel: submodels must be sorted by ascending max_value");
    EXPECT_EQ (errorOf (model ("SlimmableContainer", { { "submodels", { sub (0.5, 48000), sub (0.8, 48000) } } }, {})),
               "ContainerModel: last submodel max_value must be >= 1.0");
    // A filter with two outputs, to show that the container requires mono submodels.
    json stereo = model ("Linear", { { "receptive_field", 2 }, { "bias", false }, { "out_channels", 2 } }, { 1.0f, 0.0f });
    EXPECT_EQ (errorOf (model ("SlimmableContainer", { { "submodels", { { { "max_value", 1.0 }, { "model", stereo } } } } }, {})),
               "ContainerModel: submodels must have 1 input and 1 output channel");
}

TEST (Linear, PartitionTable)
{
    // Columns are taps, implementation, partition size, partition count and head length. The head
    // covers the first taps and the partitions the rest, rounded up: 2048 taps are 256 + 7 × 256
    // exactly, while 2049 move to size 512 and need 512 + 4 × 512. With 100 taps everything fits
    // in the head, so the forced FFT has no partitions.
    const std::tuple<int, const char*, int, int, int> cases[] = {
        { 256, "auto", 0, 0, 256 }, { 257, "auto", 256, 1, 256 }, { 2048, "auto", 256, 7, 256 }, { 2049, "auto", 512, 4, 512 },
        { 8192, "auto", 512, 15, 512 }, { 8193, "auto", 1024, 8, 1024 }, { 100, "partitioned-fft", 256, 0, 100 },
    };
    for (const auto& [taps, impl, P, K, H] : cases)
    {
        nam::Linear l (1, 1, taps, false, std::vector<float> (static_cast<size_t> (taps)), 48000, nam::linear::parse_implementation (impl));
        EXPECT_EQ (l.GetPartitionSize(), P) << taps;
        EXPECT_EQ (l.GetPartitionCount(), K) << taps;
        EXPECT_EQ (l.GetHeadLength(), H) << taps;
    }
    // Names are matched without regard to case, and "legacy" is another name for the direct form.
    // A space in place of the hyphen is not accepted.
    EXPECT_EQ (nam::linear::parse_implementation ("LEGACY"), nam::LinearImplementation::Direct);
    EXPECT_EQ (nam::linear::parse_implementation ("Fft"), nam::LinearImplementation::PartitionedFFT);
    EXPECT_THROW (nam::linear::parse_implementation ("partitioned fft"), std::runtime_error);
}

TEST (Activations, WorkedValues)
{
    using namespace nam::activations;
    EXPECT_NEAR (fast_tanh (1.0f), 0.761844f, 1e-6f);
    // The approximation goes slightly above 1 for large inputs, so code using it must not rely on
    // an output within ±1.
    EXPECT_NEAR (fast_tanh (10.0f), 1.00033f, 1e-5f);
    EXPECT_FLOAT_EQ (fast_tanh (-0.3f), -fast_tanh (0.3f));
    float v[] = { -4.0f, 4.0f };
    // Below -3 the result is zero and above 3 the input passes unchanged; 4 lies outside both
    // ends.
    ActivationHardSwish().apply (v, 2);
    EXPECT_FLOAT_EQ (v[0], 0.0f);
    EXPECT_FLOAT_EQ (v[1], 4.0f);
    float l[] = { 3.0f, -3.0f };
    // Beyond ±1 the curve keeps a slope of 0.01: 1 + 0.01 × (3 - 1) = 1.02.
    ActivationLeakyHardTanh().apply (l, 2);
    EXPECT_FLOAT_EQ (l[0], 1.02f);
    EXPECT_FLOAT_EQ (l[1], -1.02f);
    float maxErr = 0;
    // Sweeps about 18000 points and keeps the largest error against the library's tanh.
    for (float x = -9; x < 9; x += 0.001f)
        maxErr = std::max (maxErr, std::fabs (tanh_accurate (x) - std::tanh (x)));
    EXPECT_LT (maxErr, 1e-6f);
    // Lookup by name is case-sensitive and knows the spelling with a small t. The JSON reader also
    // takes the capital T and maps it to the same type.
    EXPECT_EQ (Activation::get_activation ("LeakyHardTanh"), nullptr);
    EXPECT_NE (Activation::get_activation ("LeakyHardtanh"), nullptr);
    EXPECT_EQ (ActivationConfig::from_json ("LeakyHardTanh").type, ActivationType::LeakyHardtanh);
    // When both keys are given the single slope wins and the list is dropped.
    const auto prelu = ActivationConfig::from_json ({ { "type", "PReLU" }, { "negative_slope", 0.2 }, { "negative_slopes", { 0.1, 0.3 } } });
    EXPECT_FALSE (prelu.negative_slopes.has_value());
    EXPECT_THROW (ActivationConfig::from_json (5), std::runtime_error);
    EXPECT_THROW (ActivationConfig::from_json ({ { "type", "PReLU" }, { "negative_slopes", json::array() } }), std::runtime_error);
    // Tables are refused for this activation, and a table of one point is refused because there is
    // nothing to interpolate between.
    EXPECT_THROW (Activation::enable_lut ("ReLU", -1, 1, 16), std::runtime_error);
    EXPECT_THROW (Activation::enable_lut ("Tanh", -1, 1, 1), std::runtime_error);
    // Three points over -3 to 3 lie at -3, 0 and 3. At 1.5 the result is halfway between 0 and
    // tanh(3), and 5 is clamped to the last point.
    FastLUTActivation lut (-3.0f, 3.0f, 3, [] (float x) { return std::tanh (x); });
    EXPECT_NEAR (lut.lookup (1.5f), std::tanh (3.0f) / 2, 1e-6f);
    EXPECT_NEAR (lut.lookup (5.0f), std::tanh (3.0f), 1e-6f);
}

namespace
{
std::vector<json> fuzzSeeds()
{
    // Small models keep each round short, so many fit in the time budget. The WaveNet entry has an
    // empty weight list, so it mainly exercises config reading and the weight count.
    return {
        linearModel (8),
        model ("WaveNet", [] { json c = standardWaveNetConfig(); c["layers"][0]["dilations"] = { 1, 2 }; c["layers"][1]["dilations"] = { 1 }; return c; }(), {}),
        model ("LSTM", { { "num_layers", 1 }, { "input_size", 1 }, { "hidden_size", 2 } }, std::vector<float> (39, 0.1f)),
        model ("ConvNet", { { "channels", 2 }, { "dilations", { 1, 2 } }, { "batchnorm", true }, { "activation", "ReLU" } }, std::vector<float> (42, 0.1f)),
        model ("SlimmableContainer", { { "submodels", { { { "max_value", 1.0 }, { "model", linearModel (3) } } } } }, {}),
    };
}

// Walks to a random node and replaces, deletes or grows it, one to three times.
void mutate (json& j, std::mt19937& rng)
{
    // Replacement values sit where readers tend to go wrong: zero and negative sizes, numbers past
    // int or float range, wrong types, empty containers, and words that are valid in some places.
    static const std::vector<json> values = { 0, -1, 1, 2, 3, 1e9, -1e9, 0.5, nullptr, true, false, "x", "Tanh", "gated", json::array(), json::object(),
                                              json::array ({ 1, 2 }), 2147483648.0, 1e300 };
    const int mutations = 1 + static_cast<int> (rng() % 3);
    for (int m = 0; m < mutations; ++m)
    {
        json* node = &j;
        // Goes down at most six levels and stops early one time in four, or when the node has no
        // children. A stop at the root makes the whole document the target.
        for (int depth = 0; depth < 6 && (node->is_object() || node->is_array()) && ! node->empty() && rng() % 4 != 0; ++depth)
        {
            auto it = node->begin();
            // Iterators work for objects and arrays alike, so one step serves both.
            std::advance (it, static_cast<long> (rng() % node->size()));
            node = &*it;
        }
        // Deleting and appending apply to arrays. Any other combination, such as a delete drawn
        // for a number or an empty array, falls through to replacement. The next mutation starts
        // again at the root of the changed document.
        const auto choice = rng() % 4;
        if (choice == 0 && node->is_array() && ! node->empty())
            node->erase (rng() % node->size());
        else if (choice == 1 && node->is_array())
            node->push_back (values[rng() % values.size()]);
        else
            *node = values[rng() % values.size()];
    }
}

// The network's first 16 samples of a steady input, as bytes.
std::string firstSamples (nam::DSP& net)
{
    // Prewarm is turned off so that a mutated size cannot add a long run before the 16 samples
    // that are wanted.
    net.SetPrewarmOnReset (false);
    net.Reset (48000.0, 16);
    // Buffers are sized from the network's own channel counts, since a mutation may have changed
    // them.
    std::vector<std::vector<float>> in (static_cast<size_t> (net.GetInChannels()), std::vector<float> (16, 0.1f));
    std::vector<std::vector<float>> out (static_cast<size_t> (net.GetOutChannels()), std::vector<float> (16));
    // The pointers are collected once the buffers are complete; growing the outer or inner vectors
    // later could leave them dangling.
    std::vector<float*> ip, op;
    for (auto& v : in) ip.push_back (v.data());
    for (auto& v : out) op.push_back (v.data());
    net.process (ip.data(), op.data(), 16);
    // Comparing bytes is stricter than comparing floats: the same NaN matches itself, and 0
    // differs from -0.
    std::string bytes;
    for (const auto& v : out)
        bytes.append (reinterpret_cast<const char*> (v.data()), v.size() * sizeof (float));
    return bytes;
}

} // namespace

// Mutates valid model files at random and loads them: every outcome must be a network or a
// std::exception, never a crash (run under ASan/UBSan in CI).
TEST (LoaderFuzz, MutatedFilesLoadOrThrow)
{
    const std::vector<json> seeds = fuzzSeeds();
    std::mt19937 rng (quen::test::fuzzSeed (1234));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (quen::test::fuzzSeconds());
    long runs = 0;
    while (std::chrono::steady_clock::now() < deadline)
    {
        // Each round mutates a fresh copy, so changes do not pile up over the run.
        json j = seeds[rng() % seeds.size()];
        mutate (j, rng);
        try
        {
            auto net = nam::get_dsp (j);
            (void) firstSamples (*net);
        }
        catch (const std::exception&)
        {
        }
        ++runs;
    }
    // A round counts whether the model was built or refused; this fails if the time budget allowed
    // none at all.
    EXPECT_GT (runs, 0);
}

// The same mutated files written out as text and read as the loader reads a file: each gives the
// parsed JSON's outcome, the same refusal word for word or the same samples bit for bit.
TEST (LoaderFuzz, MutatedTextsReadAsTheirParsedJson)
{
    const std::vector<json> seeds = fuzzSeeds();
    std::mt19937 rng (quen::test::fuzzSeed (4321));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (quen::test::fuzzSeconds());
    long runs = 0, built = 0;
    // The prefix keeps the two results apart, so sample bytes can never equal a refusal's text.
    auto outcome = [] (auto&& load) {
        try
        {
            return "built " + firstSamples (*load());
        }
        catch (const std::exception& e)
        {
            return std::string ("refused ") + e.what();
        }
    };
    while (std::chrono::steady_clock::now() < deadline)
    {
        json j = seeds[rng() % seeds.size()];
        mutate (j, rng);
        // Both roads start from this one text, so any rounding in writing the JSON out affects
        // them equally.
        const std::string text = j.dump();
        testing::internal::CaptureStderr();   // partly supported versions say so on each road
        const std::string viaJson = outcome ([&] { return nam::get_dsp (json::parse (text)); });
        const std::string viaText = outcome ([&] {
            nam::dspData data;
            return nam::get_dsp (nam::read_model_text (text.data(), text.size()), data);
        });
        // Ends the capture so that the next round can start one, and drops the text. It comes
        // before the assertion, which leaves the function when it fails.
        testing::internal::GetCapturedStderr();
        // Stops at the first difference and prints the text, which is enough to reproduce it.
        ASSERT_EQ (viaText, viaJson) << text;
        // The search is limited to position 0, so this is a prefix test that adds 1 or 0.
        built += viaJson.rfind ("built", 0) == 0;
        ++runs;
    }
    // Both outcomes must occur at least once. If all rounds were refused, or all built, one half
    // of the comparison would never have been tried.
    EXPECT_GT (built, 0);
    EXPECT_GT (runs, built);
}

namespace
{
// Every model's "weights" array rewritten as doubles of seventeen digits, so the text holds
// numbers no float holds and both roads must round them the same way.
void doubleWeights (json& value, std::mt19937_64& rng)
{
    // Arrays are searched too, because submodels sit in a list. The function then returns at the
    // object check.
    if (value.is_array())
        for (auto& e : value)
            doubleWeights (e, rng);
    if (! value.is_object())
        return;
    for (auto it = value.begin(); it != value.end(); ++it)
    {
        // Metadata may hold a member named "weights" that belongs to no network, and the test
        // needs its values left alone.
        if (it.key() == "metadata")
            continue;
        // The length stays the same and just the values change, so the count still fits the
        // config. Other members are searched for nested models.
        if (it.key() == "weights" && it->is_array())
        {
            std::uniform_real_distribution<double> dist (-0.3, 0.3);
            for (auto& w : *it)
                w = dist (rng);
        }
        else
            doubleWeights (*it, rng);
    }
}

// The text-road counterpart of errorOf, with the same empty result when the model loads.
std::string errorOfText (const std::string& text)
{
    try
    {
        nam::dspData data;
        nam::get_dsp (nam::read_model_text (text.data(), text.size()), data);
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return "";
}
} // namespace

// The loader reads a model file's text with its weights straight into floats. Every architecture
// read so must give the JSON road's record and samples bit for bit, and the weights read by
// nothing (a metadata member named "weights") stay the numbers they were.
TEST (ModelText, EveryArchitectureGivesTheJsonRoadsSamples)
{
    // Entries are used by position below: 0 is the standard WaveNet, 1 the one with every option,
    // 2 the slimmable one and 3 the LSTM.
    auto cases = everyArchitecture();
    json slimCondition = cases[2].second;   // the slimmable WaveNet, given the condition model of the next
    // The borrowed condition model has two outputs, so each array's condition size must follow.
    for (auto& array : slimCondition["config"]["layers"])
        array["condition_size"] = 2;
    slimCondition["config"]["condition_dsp"] = cases[1].second["config"]["condition_dsp"];
    // The wider condition changes the weight count, so the 13802 weights copied with the model no
    // longer fit and the count is asked for again.
    slimCondition["weights"] = randomWeights (waveNetWeightCount (slimCondition["config"]), 9);
    cases.push_back ({ "slimmable WaveNet with a condition model", slimCondition });
    json mixed = model ("SlimmableContainer", { { "submodels", { { { "max_value", 0.5 }, { "model", cases[3].second } }, { { "max_value", 1.0 }, { "model", cases[0].second } } } } }, {});
    // These metadata weights would change if they were read as floats: 1e-300 would become zero,
    // and the long decimal would lose digits.
    mixed["metadata"] = { { "loudness", -18.25 }, { "weights", { 0.1, 1e-300, 123456789.123456789 } }, { "name", "two sizes" } };
    cases.push_back ({ "container of an LSTM and a WaveNet, with metadata", mixed });

    std::mt19937_64 rng (5);
    const auto x = testSignal (700);
    const auto path = std::filesystem::temp_directory_path() / ("quen_nam_text_test-" + std::to_string (::getpid()) + ".nam");
    for (auto& [name, j] : cases)
    {
        SCOPED_TRACE (name);
        // Changes the case in place before the text is written, so all roads read the same new
        // weights.
        doubleWeights (j, rng);
        const std::string text = j.dump();
        { std::ofstream (path) << text; }
        nam::dspData viaJson, viaText, viaFile;
        // This network and its record are the reference for the other two, one read from the text
        // in memory and one from the file.
        auto reference = nam::get_dsp (json::parse (text), viaJson);
        auto fromText = nam::get_dsp (nam::read_model_text (text.data(), text.size()), viaText);
        auto fromFile = nam::get_dsp (path, viaFile);
        for (const nam::dspData* d : { &viaText, &viaFile })
        {
            EXPECT_EQ (d->version, viaJson.version);
            EXPECT_EQ (d->architecture, viaJson.architecture);
            EXPECT_EQ (d->expected_sample_rate, viaJson.expected_sample_rate);
            // Compared as written text, so a number that had lost digits on the way would show.
            EXPECT_EQ (d->metadata.dump(), viaJson.metadata.dump());
            EXPECT_EQ (d->weights, viaJson.weights);
        }
        // A block of 37 divides neither the 700 samples nor a power of two, so the last block has
        // 34 samples.
        const auto expected = runBlocks (*reference, x, 37);
        EXPECT_EQ (runBlocks (*fromText, x, 37), expected);
        // A new reference is built and run at the same block size of 64, so the check does not
        // assume that output is identical across block sizes.
        EXPECT_EQ (runBlocks (*fromFile, x, 64), runBlocks (*nam::get_dsp (json::parse (text)), x, 64));
        // The cast gives null for networks of fixed size, which skip this part.
        if (auto* slim = dynamic_cast<nam::SlimmableModel*> (fromText.get()))
        {
            // A slimmable network rebuilds itself (and its condition model) from what it kept.
            slim->SetSlimmableSize (0.3);
            // The reference came from the same text, so it must be slimmable as well; the cast to
            // a reference throws if it is not. At 0.3 the slimmable WaveNet drops to 4 channels in
            // its first array.
            dynamic_cast<nam::SlimmableModel&> (*reference).SetSlimmableSize (0.3);
            EXPECT_EQ (runBlocks (*fromText, x, 37), runBlocks (*reference, x, 37));
        }
    }
    std::filesystem::remove (path);
}

TEST (ModelText, RefusalsAreTheJsonRoadsAndTheBoundIsNamed)
{
    auto with = [] (json j, const char* key, json value) { j[key] = std::move (value); return j; };
    json container = model ("SlimmableContainer", { { "submodels", { { { "max_value", 1.0 }, { "model", linearModel() } } } } }, {});
    json beyondInSubmodel = container;
    // The value beyond float range is inside a submodel, so the check must reach nested weights
    // and not just those of the outer model.
    beyondInSubmodel["config"]["submodels"][0]["model"]["weights"] = { 0.25, 0.25, 0.25, -3.5e38 };
    // This model has two faults at once, so both roads must also agree on which they report first.
    json badVersionAndBeyond = with (linearModel(), "weights", { 1e300, 0.25, 0.25, 0.25 });
    badVersionAndBeyond["version"] = "0.9.0";
    const json cases[] = {
        with (linearModel(), "weights", { 0.25, 0.25, 1e300, 0.25 }),
        with (linearModel(), "weights", { 0.25, 3.4028235e38, 0.25, 0.25 }),   // past the largest float, rounds to it
        with (linearModel(), "weights", { 0.25, "0.25", 0.25, 0.25 }),
        with (linearModel(), "weights", 4),
        with (linearModel(), "weights", { 0.25, 0.25, 0.25 }),
        beyondInSubmodel,
        badVersionAndBeyond,
    };
    for (const json& j : cases)
    {
        const std::string text = j.dump();
        // Without this check, a model that loaded on both roads would compare equal as two empty
        // strings.
        EXPECT_NE (errorOf (j), "") << text;
        EXPECT_EQ (errorOfText (text), errorOf (j)) << text;
    }

    // Words of the JSON library's own parser for a text that is not JSON.
    const std::string broken = R"({"version": "0.5.4", "weights": [1, 2,)";
    std::string parserWords;
    try
    {
        // The text breaks off after a comma inside the weights. The expected words are taken from
        // the parser at run time, so they are not tied to one wording of the library.
        const json parsed = json::parse (broken);
        ADD_FAILURE() << parsed.dump();
    }
    catch (const std::exception& e)
    {
        parserWords = e.what();
    }
    EXPECT_EQ (errorOfText (broken), parserWords);
    // Weights no model reads count as values besides the weights, wherever they stand.
    std::string zeros = "0";
    // Starting from one zero, this gives one value more than the limit.
    for (std::size_t i = 0; i < nam::model_text::maxOtherValues; ++i)
        zeros += ",0";
    std::string many = linearModel().dump();
    // The last character is the closing brace of the model object, so inserting before it adds one
    // more member and keeps the text valid JSON.
    many.insert (many.size() - 1, R"(,"metadata":{"weights":[)" + zeros + "]}");
    EXPECT_EQ (errorOfText (many), "Model file: more than 1048576 values besides its weights");
}
