// Model shape read from JSON: receptive field, extra tail, recurrence, signature.
#include <gtest/gtest.h>

#include "capture/ModelShape.h"

using json = nlohmann::json;
using namespace kestrune::nam::detail;

namespace
{
// Dilations and kernel are taken as JSON, not as integers, so that cases can pass text, fractions
// and booleans as well.
json wavenet (const json& dilations, const json& kernel = 3)
{
    return { { "architecture", "WaveNet" },
             { "config", { { "layers", json::array ({ { { "dilations", dilations }, { "kernel_size", kernel }, { "channels", 4 } } }) } } } };
}

json model (const char* architecture, const json& config) { return { { "architecture", architecture }, { "config", config } }; }

// A Linear model reaches one sample less than its "receptive_field", so submodel (102) counts as
// 101.
json submodel (int receptiveField)
{
    return { { "max_value", 0.5 }, { "model", model ("Linear", { { "receptive_field", receptiveField } }) } };
}
} // namespace

TEST (ModelShape, ReceptiveFieldTailAndRecurrence)
{
    struct Case { const char* what; json model; int field; int tail; bool recurrent; };
    const json lstm = model ("LSTM", { { "num_layers", 1 }, { "hidden_size", 8 } });
    // Layers count as 1 plus the sum of (kernel - 1) x dilation: 1 + 2 x (1 + 2 + 4 + 8) = 31, and
    // with dilations alone the kernel counts as 2, giving 1 + 15 = 16. A head adds its kernel
    // minus 1, a condition model its whole field, and a container takes its largest submodel.
    // Settings that cannot be read with certainty add doubtPenalty and a tail of 2048; spare
    // entries in "kernel_sizes" are ignored.
    const Case cases[] = {
        { "wavenet 1 2 4 8, kernel 3", wavenet ({ 1, 2, 4, 8 }), 31, 0, false },
        { "dilations only", model ("ConvNet", { { "dilations", { 1, 2, 4, 8 } } }), 16, 0, false },
        { "linear 2048", model ("Linear", { { "receptive_field", 2048 } }), 2047, 2048, false },
        { "layers and a declared field", model ("WaveNet", { { "layers", wavenet ({ 1, 2 })["config"]["layers"] }, { "receptive_field", 8 } }),
          7 + doubtPenalty, 2048, false },
        { "unread member holding a config", model ("WaveNet", { { "extra", { { "config", json::object() } } } }), doubtPenalty, 2048, false },
        { "unread plain settings", model ("WaveNet", { { "gain", 3 }, { "name", "x" }, { "taps", { 1, 2 } } }), 0, 0, false },
        { "dilation as text", wavenet ({ 1, "2" }), 3 + doubtPenalty, 2048, false },
        { "dilation 2.9 counts 2, true counts 1", wavenet ({ 2.9, true }), 7, 0, false },
        { "dilation beyond 32 bits", wavenet ({ 1, 4294967296.0 }), 3 + doubtPenalty, 2048, false },
        { "negative dilation counts 0", wavenet ({ -4, 1 }), 3, 0, false },
        { "kernel sizes per layer", model ("WaveNet", { { "layers", json::array ({ { { "dilations", { 1, 2 } }, { "kernel_sizes", { 3, 5, 7 } } } }) } }),
          1 + 2 + 8, 0, false },
        { "layer and config heads", model ("WaveNet", { { "layers", json::array ({ { { "dilations", { 1 } }, { "kernel_size", 2 }, { "head", { { "kernel_size", 4 } } } } }) },
                                                         { "head", { { "kernel_sizes", { 3, 1 } } } } }),
          1 + 1 + 3 + 2, 0, false },
        { "slimmable container of 101 and 2001", model ("SlimmableContainer", { { "submodels", { submodel (102), submodel (2002) } } }), 2001, 2048, false },
        { "lstm", lstm, 0, 0, true },
        { "lstm inside a container", model ("SlimmableContainer", { { "submodels", { { { "max_value", 1 }, { "model", lstm } } } } }), 0, 0, true },
        { "lstm under an unread key", model ("WaveNet", { { "layers", wavenet ({ 1 })["config"]["layers"] }, { "other", lstm } }), 3 + doubtPenalty, 2048, true },
        { "condition model adds its reach", model ("WaveNet", { { "layers", wavenet ({ 1, 2 })["config"]["layers"] },
                                                               { "condition_dsp", wavenet ({ 4 }) } }), 7 + 9, 0, false },
        { "no config", { { "architecture", "Linear" } }, 0, 2048, false },
        { "not an object", json::array ({ 1, 2 }), 0, 0, false },
    };
    for (const auto& c : cases)
    {
        const ModelShape s = scanModelShape (c.model);
        EXPECT_EQ (s.receptiveField, c.field) << c.what;
        EXPECT_EQ (s.extraTail, c.tail) << c.what;
        EXPECT_EQ (s.recurrent, c.recurrent) << c.what;
        // Even a value that is not an object must give a signature other than zero.
        EXPECT_NE (s.signature, 0u) << c.what;
    }
}

TEST (ModelShape, ClampsHugeReaches)
{
    // 99 x 2 x 2147483647 is far beyond 32 bits. The sum has to stop at the largest int; a wrapped
    // result could be small or negative and make the reach look short.
    const ModelShape s = scanModelShape (wavenet ({ 2147483647, 2147483647 }, 100));
    EXPECT_EQ (s.receptiveField, 2147483647);
}

TEST (ModelShape, NestedSearchStopsAt32Levels)
{
    // An LSTM wrapped in unread members: each wrapper costs two search levels (the model, then
    // its config), so 8 wrappers are searched through and 40 are not.
    for (int levels : { 8, 40 })
    {
        json inner = model ("LSTM", json::object());
        // Each pass puts the model so far inside a new one, so the LSTM ends up at the bottom
        // under all the wrappers.
        for (int i = 0; i < levels; ++i)
            inner = model ("Wrapper", { { "inner", inner } });
        // 8 wrappers cost 16 levels, within the limit of 32, while 40 would cost 80. Past the
        // limit the search ends without an error and reports no recurrence.
        EXPECT_EQ (scanModelShape (inner).recurrent, levels == 8) << levels;
    }
}

TEST (ModelShape, SignatureFollowsStructureOnly)
{
    const json base = json::parse (R"({"version":"0.5.4","architecture":"WaveNet","sample_rate":48000.0,
        "config":{"layers":[{"dilations":[1,2],"kernel_size":3,"activation":"Tanh","bias":0.25}],"head_scale":0.02},
        "weights":[1,2,3],"metadata":{"loudness":-20}})");
    const std::uint32_t h = hashJson (base);

    // Each copy changes one place only, so a failing line names the member that caused it.
    json weights = base, meta = base, real = base, dilation = base, rateInt = base, version = base;
    weights["weights"] = { 9, 9 };
    meta["metadata"] = { { "name", "other" } };
    real["config"]["head_scale"] = 0.5;
    dilation["config"]["layers"][0]["dilations"][1] = 4;
    rateInt["sample_rate"] = 48000;
    version["version"] = "0.6.0";
    EXPECT_EQ (hashJson (weights), h);
    EXPECT_EQ (hashJson (meta), h);
    // The value of a real number does not enter the hash, but its type does: 0.02 against 0.5
    // gives the same signature, while 48000.0 against 48000 below does not. Integers count by
    // value, as the changed dilation shows.
    EXPECT_EQ (hashJson (real), h);
    EXPECT_EQ (hashJson (version), h);
    EXPECT_NE (hashJson (dilation), h);
    EXPECT_NE (hashJson (rateInt), h);
    // With nothing to feed in, the hash stays at the FNV-1a starting value.
    EXPECT_EQ (hashJson (json::object()), 2166136261u);

    // Hand-fed FNV-1a of "architecture" text: key "\"architecture\"", 0xFF, "\"Linear\"", 0xFF.
    std::uint32_t expected = 2166136261u;
    // The bytes must be unsigned: a signed 0xFF would be widened to a negative number and flip the
    // upper bits in the exclusive or. The multiplication wraps modulo 2^32, as the hash expects.
    for (unsigned char b : std::string ("\"architecture\"\xFF\"Linear\"\xFF"))
        expected = (expected ^ b) * 16777619u;
    EXPECT_EQ (hashJson ({ { "architecture", "Linear" } }), expected);
}
