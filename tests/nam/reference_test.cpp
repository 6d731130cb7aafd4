// Every architecture against a naive reference written here: plain loops over the same flat
// weights, the whole signal at once, compared with the network run in blocks of 1, 7 and 64.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string_view>

#include "TestModels.h"
#include "nam/Activations.h"
#include "nam/GetDsp.h"
#include "nam/Kernels.h"
#include "nam/SlimmableModel.h"
#include "nam/SlimmableWavenet.h"

namespace
{
using namespace nam::test;
using Signal = std::vector<std::vector<float>>;   // [channel][time]

struct Weights
{
    const std::vector<float>& w;
    size_t pos = 0;
    float next() { return w.at (pos++); }
};

float act (const std::string& name, float x)
{
    if (name == "Tanh")
        return std::tanh (x);
    if (name == "Sigmoid")
        return 1.0f / (1.0f + std::exp (-x));
    if (name == "ReLU")
        return x > 0 ? x : 0;
    if (name == "SiLU")
        return x / (1.0f + std::exp (-x));
    if (name == "Hardtanh")
        return std::min (1.0f, std::max (-1.0f, x));
    ADD_FAILURE() << "reference lacks " << name;
    return x;
}

// y[o][t] = bias[o] + Σ_{s,k} W[o][s][k] · x[s][t − dil·(K−1−k)], weights read group, row, column, tap.
Signal conv (const Signal& x, int out, int K, int dil, bool bias, int groups, Weights& w)
{
    const int in = static_cast<int> (x.size());
    const size_t T = x[0].size();
    Signal y (static_cast<size_t> (out), std::vector<float> (T, 0.0f));
    const int o = out / groups, i = in / groups;
    for (int g = 0; g < groups; ++g)
        for (int r = 0; r < o; ++r)
            for (int s = 0; s < i; ++s)
                for (int k = 0; k < K; ++k)
                {
                    const float v = w.next();
                    const long lag = static_cast<long> (dil) * (K - 1 - k);
                    for (size_t t = 0; t < T; ++t)
                        if (static_cast<long> (t) >= lag)
                            y[static_cast<size_t> (g * o + r)][t] += v * x[static_cast<size_t> (g * i + s)][t - static_cast<size_t> (lag)];
                }
    if (bias)
        for (int r = 0; r < out; ++r)
        {
            const float b = w.next();
            for (auto& v : y[static_cast<size_t> (r)])
                v += b;
        }
    return y;
}

void film (Signal& u, const Signal& cond, bool shift, Weights& w)
{
    const int D = static_cast<int> (u.size());
    const Signal r = conv (cond, D * (shift ? 2 : 1), 1, 1, true, 1, w);
    for (int i = 0; i < D; ++i)
        for (size_t t = 0; t < u[0].size(); ++t)
            u[static_cast<size_t> (i)][t] = u[static_cast<size_t> (i)][t] * r[static_cast<size_t> (i)][t] + (shift ? r[static_cast<size_t> (D + i)][t] : 0.0f);
}

struct RefLayerArray
{
    int input, condition, channels, bottleneck, head, headKernel = 1;
    bool headBias = true;
    std::vector<int> dilations;
    int kernel = 3;
    std::string activation = "Tanh", gating = "none", secondary = "Sigmoid";
    bool layer1x1 = true;
    int head1x1 = 0;   // out channels when active
    std::vector<std::string> films = {};   // active FiLM stage names, all with shift
};

bool has (const std::vector<std::string>& v, const std::string& s) { return std::find (v.begin(), v.end(), s) != v.end(); }

json toJson (const RefLayerArray& a)
{
    json j = layerArray (a.input, a.condition, a.channels, a.head, a.dilations, a.kernel, a.activation);
    j["bottleneck"] = a.bottleneck;
    j["head_bias"] = a.headBias;
    j["gating_mode"] = a.gating;
    if (a.gating != "none")
        j["secondary_activation"] = a.secondary;
    j["layer1x1"] = { { "active", a.layer1x1 }, { "groups", 1 } };
    if (a.head1x1 > 0)
        j["head1x1"] = { { "active", true }, { "out_channels", a.head1x1 }, { "groups", 1 } };
    for (const auto& f : a.films)
        j[f] = json::object();
    if (a.headKernel != 1)
    {
        j.erase ("head_size");
        j.erase ("head_bias");
        j["head"] = { { "out_channels", a.head }, { "kernel_size", a.headKernel }, { "bias", a.headBias } };
    }
    return j;
}

struct RefHead
{
    int channels = 0, out = 1;
    std::vector<int> kernels;
    std::string activation = "ReLU";
};

// Returns the network output for input x: the last array's head (scaled), through the post-stack
// head when one is given.
Signal refWaveNet (const std::vector<RefLayerArray>& arrays, const Signal& x, const Signal& cond, Weights& w, const RefHead* head = nullptr)
{
    Signal layerIn = x, headAcc;
    for (size_t ai = 0; ai < arrays.size(); ++ai)
    {
        const auto& a = arrays[ai];
        const size_t T = x[0].size();
        const int g = a.gating == "none" ? 1 : 2;
        const int B = a.bottleneck;
        Signal h = conv (layerIn, a.channels, 1, 1, false, 1, w);
        const int headIn = a.head1x1 > 0 ? a.head1x1 : B;
        Signal acc = ai == 0 ? Signal (static_cast<size_t> (headIn), std::vector<float> (T, 0.0f)) : headAcc;
        for (int d : a.dilations)
        {
            Signal cin = h;
            // Read every tensor in stored order, then apply in processing order.
            Signal convOut, mixOut;
            const size_t mark = w.pos;
            (void) mark;
            // Weights of conv and mixin come first; FiLMs after the 1×1s, so compute lazily.
            std::vector<float> dummy;
            // conv
            Weights* W = &w;
            auto convW = W->pos;
            W->pos += static_cast<size_t> (B * g * a.channels * a.kernel + B * g);
            auto mixW = W->pos;
            W->pos += static_cast<size_t> (B * g * a.condition);
            auto l1W = W->pos;
            if (a.layer1x1)
                W->pos += static_cast<size_t> (a.channels * B + a.channels);
            auto h1W = W->pos;
            if (a.head1x1 > 0)
                W->pos += static_cast<size_t> (a.head1x1 * B + a.head1x1);
            std::map<std::string, size_t> filmW;
            const std::vector<std::pair<std::string, int>> stages = { { "conv_pre_film", a.channels }, { "conv_post_film", B * g },
                                                                       { "input_mixin_pre_film", a.condition }, { "input_mixin_post_film", B * g },
                                                                       { "activation_pre_film", B * g }, { "activation_post_film", B },
                                                                       { "layer1x1_post_film", a.channels }, { "head1x1_post_film", a.head1x1 } };
            for (const auto& [name, D] : stages)
                if (has (a.films, name))
                {
                    filmW[name] = W->pos;
                    W->pos += static_cast<size_t> (2 * D * a.condition + 2 * D);
                }
            const size_t end = W->pos;
            auto at = [&] (size_t p) { Weights v { w.w, p }; return v; };
            auto applyFilm = [&] (const char* name, Signal& u, const Signal& c) {
                if (has (a.films, name)) { auto v = at (filmW[name]); film (u, c, true, v); }
            };

            if (has (a.films, "conv_pre_film")) applyFilm ("conv_pre_film", cin, cond);
            { auto v = at (convW); convOut = conv (cin, B * g, a.kernel, d, true, 1, v); }
            applyFilm ("conv_post_film", convOut, cond);
            Signal cc = cond;
            applyFilm ("input_mixin_pre_film", cc, cond);
            { auto v = at (mixW); mixOut = conv (cc, B * g, 1, 1, false, 1, v); }
            applyFilm ("input_mixin_post_film", mixOut, cond);
            Signal z = convOut;
            for (size_t r = 0; r < z.size(); ++r)
                for (size_t t = 0; t < T; ++t)
                    z[r][t] += mixOut[r][t];
            applyFilm ("activation_pre_film", z, cond);
            Signal av (static_cast<size_t> (B), std::vector<float> (T));
            for (int r = 0; r < B; ++r)
                for (size_t t = 0; t < T; ++t)
                {
                    const float top = z[static_cast<size_t> (r)][t];
                    if (a.gating == "none")
                        av[static_cast<size_t> (r)][t] = act (a.activation, top);
                    else
                    {
                        const float alpha = act (a.secondary, z[static_cast<size_t> (r + B)][t]);
                        av[static_cast<size_t> (r)][t] = a.gating == "gated" ? act (a.activation, top) * alpha
                                                                               : alpha * act (a.activation, top) + (1 - alpha) * top;
                    }
                }
            applyFilm ("activation_post_film", av, cond);
            Signal next = h;
            if (a.layer1x1)
            {
                auto v = at (l1W);
                Signal l = conv (av, a.channels, 1, 1, true, 1, v);
                applyFilm ("layer1x1_post_film", l, cond);
                for (size_t r = 0; r < next.size(); ++r)
                    for (size_t t = 0; t < T; ++t)
                        next[r][t] += l[r][t];
            }
            Signal contribution = av;
            if (a.head1x1 > 0)
            {
                auto v = at (h1W);
                contribution = conv (av, a.head1x1, 1, 1, true, 1, v);
                applyFilm ("head1x1_post_film", contribution, cond);
            }
            for (size_t r = 0; r < acc.size(); ++r)
                for (size_t t = 0; t < T; ++t)
                    acc[r][t] += contribution[r][t];
            h = next;
            w.pos = end;
        }
        headAcc = conv (acc, a.head, a.headKernel, 1, a.headBias, 1, w);
        layerIn = h;
    }
    // Post-stack head stages come before the scale in the stored order, but run after it.
    std::vector<size_t> stageWeights;
    if (head)
        for (size_t i = 0; i < head->kernels.size(); ++i)
        {
            const int in = i == 0 ? static_cast<int> (headAcc.size()) : head->channels;
            const int out = i + 1 == head->kernels.size() ? head->out : head->channels;
            stageWeights.push_back (w.pos);
            w.pos += static_cast<size_t> (out * in * head->kernels[i] + out);
        }
    const float scale = w.next();
    for (auto& ch : headAcc)
        for (auto& v : ch)
            v *= scale;
    if (head)
        for (size_t i = 0; i < head->kernels.size(); ++i)
        {
            for (auto& ch : headAcc)
                for (auto& v : ch)
                    v = act (head->activation, v);
            Weights sw { w.w, stageWeights[i] };
            headAcc = conv (headAcc, i + 1 == head->kernels.size() ? head->out : head->channels, head->kernels[i], 1, true, 1, sw);
        }
    return headAcc;
}

struct WaveNetCase
{
    const char* name;
    std::vector<RefLayerArray> arrays;
    bool conditionModel = false;
    bool postHead = false;
};

std::vector<WaveNetCase> waveNetCases()
{
    RefLayerArray plainA { 1, 1, 4, 4, 2, 1, false, { 1, 2, 4 } };
    RefLayerArray plainB { 4, 1, 2, 2, 1, 1, true, { 1, 3 } };
    RefLayerArray gated = plainA;
    gated.gating = "gated";
    RefLayerArray gatedRelu = plainA;
    gatedRelu.gating = "gated";
    gatedRelu.secondary = "ReLU";
    RefLayerArray blended = plainA;
    blended.gating = "blended";
    blended.activation = "ReLU";
    RefLayerArray bottleneck = plainA;
    bottleneck.bottleneck = 3;
    bottleneck.head1x1 = 2;
    RefLayerArray bottleneckB = plainB;
    bottleneckB.channels = 2;
    RefLayerArray noLayer1x1 = plainA;
    noLayer1x1.layer1x1 = false;
    RefLayerArray allFilms = plainA;
    allFilms.gating = "gated";
    allFilms.head1x1 = 4;
    allFilms.films = { "conv_pre_film", "conv_post_film", "input_mixin_pre_film", "input_mixin_post_film", "activation_pre_film",
                       "activation_post_film", "layer1x1_post_film", "head1x1_post_film" };
    RefLayerArray twoFilms = gated;
    twoFilms.films = { "conv_post_film", "activation_post_film" };
    RefLayerArray headKernel = plainB;
    headKernel.headKernel = 3;
    // The standard widths, which run through the fused layer kernel where the CPU has one.
    RefLayerArray wideA { 1, 1, 16, 16, 8, 1, false, { 1, 2, 4, 8 } };
    RefLayerArray wideB { 16, 1, 8, 8, 1, 1, true, { 1, 3, 9 } };
    RefLayerArray wideGatedA = wideA, wideGatedB = wideB;
    for (RefLayerArray* w : { &wideGatedA, &wideGatedB })
    {
        w->gating = "gated";
        w->films = { "conv_post_film", "activation_post_film" };
    }
    // An 8-channel chain first: its outputs feed another array and its head has 16 rows of two
    // taps, the forms the narrow chain hands to the general kernels.
    RefLayerArray narrowFirst { 1, 1, 8, 8, 16, 2, false, { 1, 2, 5 } };
    RefLayerArray wideAfter { 8, 1, 16, 16, 1, 1, true, { 1, 3 } };
    RefLayerArray wideGatedPlainB = wideB;
    wideGatedPlainB.gating = "gated";
    RefLayerArray condA = plainA;
    condA.condition = 2;
    RefLayerArray condB = plainB;
    condB.condition = 2;
    RefLayerArray condFilm = allFilms;
    condFilm.condition = 2;
    return {
        { "plain two arrays", { plainA, plainB } },
        { "gated", { gated, plainB } },
        { "gated with a ReLU gate", { gatedRelu, plainB } },
        { "blended relu", { blended, plainB } },
        { "bottleneck and head1x1", { bottleneck, bottleneckB } },
        { "no layer1x1", { noLayer1x1, plainB } },
        { "all eight FiLM stages", { allFilms, plainB } },
        { "gated with conv and activation post-FiLM", { twoFilms, plainB } },
        { "head kernel 3", { plainA, headKernel } },
        { "16 then 8 channels", { wideA, wideB } },
        { "16 then 8 channels, gated with conv and activation post-FiLM", { wideGatedA, wideGatedB } },
        { "16 then 8 channels, gated only in the second", { wideA, wideGatedPlainB } },
        { "8 then 16 channels, the first with a 16-row head of two taps", { narrowFirst, wideAfter } },
        { "condition model", { condA, condB }, true },
        { "FiLM from a two-channel condition", { condFilm, condB }, true },
        { "post-stack head", { plainA, plainB }, false, true },
    };
}

const RefHead kPostHead { 3, 1, { 2, 3 }, "ReLU" };

size_t countWeights (const std::vector<RefLayerArray>& arrays, const RefHead* head = nullptr)
{
    // Run the reference on a one-sample signal with a huge weight vector and see what it read.
    std::vector<float> big (200000, 0.0f);
    Weights w { big };
    Signal x (1, std::vector<float> (1, 0.0f));
    Signal cond (static_cast<size_t> (arrays[0].condition), std::vector<float> (1, 0.0f));
    refWaveNet (arrays, x, cond, w, head);
    return w.pos;
}
} // namespace

TEST (WaveNetReference, MatchesNaiveLoopsForEveryVariantAndBlockSize)
{
    const auto x = testSignal (300);
    for (const auto& c : waveNetCases())
    {
        SCOPED_TRACE (c.name);
        const RefHead* head = c.postHead ? &kPostHead : nullptr;
        const auto weights = randomWeights (countWeights (c.arrays, head), 11);
        json layers = json::array();
        for (const auto& a : c.arrays)
            layers.push_back (toJson (a));
        json config = { { "layers", layers }, { "head_scale", 1.0 } };
        if (head)
            config["head"] = { { "channels", head->channels }, { "out_channels", head->out }, { "kernel_sizes", head->kernels },
                               { "activation", head->activation } };

        // Condition model: a one-array WaveNet 1 → 2 channels.
        std::vector<RefLayerArray> condArrays { RefLayerArray { 1, 1, 2, 2, 2, 1, true, { 1, 2 } } };
        const auto condWeights = randomWeights (countWeights (condArrays), 5);
        Signal cond (1, x);
        if (c.conditionModel)
        {
            json condLayers = json::array ({ toJson (condArrays[0]) });
            config["condition_dsp"] = model ("WaveNet", json { { "layers", condLayers }, { "head_scale", 1.0 } }, condWeights);
            Weights cw { condWeights };
            cond = refWaveNet (condArrays, Signal (1, x), Signal (1, x), cw);
        }
        Weights w { weights };
        const Signal expected = refWaveNet (c.arrays, Signal (1, x), cond, w, head);
        ASSERT_EQ (w.pos, weights.size());

        auto net = nam::get_dsp (model ("WaveNet", config, weights));
        // 27 = 16 + 8 + 2 + 1 frames: every width of the wide kernels' frame tiles.
        for (int block : { 1, 7, 27, 64 })
        {
            SCOPED_TRACE (block);
            EXPECT_LT (maxAbsDiff (runBlocks (*net, x, block), expected[0]), 1e-5f);
        }
    }
}

namespace
{
// Widths that take each kernel form: the fused 8 and 16 channel layers, vector rows with scalar
// rows left over, rows past the 512-bit tiles, wide panels, gated layers with FiLM.
std::vector<std::pair<std::string, std::vector<RefLayerArray>>> kernelWidths()
{
    const auto cases = waveNetCases();
    const auto named = [&cases] (std::string_view name) {
        const auto c = std::find_if (cases.begin(), cases.end(), [name] (const auto& w) { return name == w.name; });
        EXPECT_NE (c, cases.end()) << name;
        return c != cases.end() ? c->arrays : std::vector<RefLayerArray> {};
    };
    const auto single = [] (int width, std::string gating = "none") {
        RefLayerArray a { 1, 1, width, width, 1, 1, true, { 1, 2, 4, 8 } };
        a.gating = gating;
        if (gating != "none")
            a.films = { "conv_post_film", "activation_post_film" };
        return std::vector<RefLayerArray> { a };
    };
    return {
        { "16 then 8", named ("16 then 8 channels") },
        { "16 then 8 gated with FiLM", named ("16 then 8 channels, gated with conv and activation post-FiLM") },
        { "8 then 16", named ("8 then 16 channels, the first with a 16-row head of two taps") },
        { "3", single (3) },
        { "12", single (12) },
        { "12 gated with FiLM", single (12, "gated") },
        { "24", single (24) },
        { "32", single (32) },
        { "40", single (40) },
        { "64", single (64) },
    };
}

std::unique_ptr<nam::DSP> kernelWidthNet (const std::vector<RefLayerArray>& arrays)
{
    json layers = json::array();
    for (const auto& a : arrays)
        layers.push_back (toJson (a));
    return nam::get_dsp (model ("WaveNet", json { { "layers", layers }, { "head_scale", 1.0 } }, randomWeights (countWeights (arrays), 4)));
}

// Runs x through the network in blocks whose lengths cycle through `lengths`.
std::vector<float> runSchedule (nam::DSP& dsp, const std::vector<float>& x, const std::vector<int>& lengths)
{
    dsp.SetPrewarmOnReset (false);
    dsp.Reset (48000.0, *std::max_element (lengths.begin(), lengths.end()));
    std::vector<float> y (x.size());
    size_t pos = 0;
    for (size_t b = 0; pos < x.size(); ++b)
    {
        const int n = static_cast<int> (std::min (x.size() - pos, static_cast<size_t> (lengths[b % lengths.size()])));
        std::vector<float> in (x.begin() + static_cast<long> (pos), x.begin() + static_cast<long> (pos) + n);
        float* ip = in.data();
        float* op = y.data() + pos;
        dsp.process (&ip, &op, n);
        pos += static_cast<size_t> (n);
    }
    return y;
}
} // namespace

// Callers split the stream as they need (a capture side catching up after a silent stretch, a
// resampler handing over as many frames as its phase gives), so a frame's output must not depend
// on where a block boundary falls: every tile and tail of every kernel does each frame's
// arithmetic in one order. Every kernel width against every split that puts a frame in another
// tile or tail (single frames, odd lengths, an irregular schedule), each against the whole signal
// in one block. Run once per kernel path and through the emulated AVX-512 build
// (tests/nam/CMakeLists.txt).
TEST (KernelPath, EveryWidthSoundsTheSameWhateverTheBlockSplit)
{
    const std::vector<std::vector<int>> splits { { 1 }, { 2 }, { 3 }, { 5 }, { 7 }, { 27 }, { 13, 1, 30, 2, 17, 4, 9 } };
    const auto x = testSignal (300);
    for (const auto& [name, arrays] : kernelWidths())
    {
        SCOPED_TRACE (name);
        auto net = kernelWidthNet (arrays);
        const auto whole = runSchedule (*net, x, { static_cast<int> (x.size()) });
        for (const auto& split : splits)
        {
            const auto parts = runSchedule (*net, x, split);
            const auto differs = std::mismatch (parts.begin(), parts.end(), whole.begin()).first;
            if (differs != parts.end())
                ADD_FAILURE() << "blocks of " << testing::PrintToString (split) << ": sample " << differs - parts.begin() << " is "
                              << *differs << ", " << whole[static_cast<size_t> (differs - parts.begin())] << " in one block";
        }
    }
}

namespace
{
// Floats compared across two runs (two paths or two builds): the run that writes stores them at
// `write`, the one that reads compares its own with those stored at `read`, bit for bit.
void writeOrCompareFloats (const std::vector<float>& floats, const char* write, const char* read)
{
    if (write != nullptr)
    {
        std::ofstream out (write, std::ios::binary | std::ios::trunc);
        out.write (reinterpret_cast<const char*> (floats.data()), static_cast<std::streamsize> (floats.size() * sizeof (float)));
        ASSERT_TRUE (out.good()) << write;
        return;
    }
    std::ifstream in (read, std::ios::binary);
    if (! in)
        GTEST_SKIP() << "no floats to compare with at " << read << " (the writing run found no path to write them on)";
    std::vector<float> stored (floats.size() + 1);
    in.read (reinterpret_cast<char*> (stored.data()), static_cast<std::streamsize> (stored.size() * sizeof (float)));
    ASSERT_EQ (static_cast<size_t> (in.gcount()), floats.size() * sizeof (float));
    for (size_t i = 0; i < floats.size(); ++i)
        ASSERT_EQ (std::bit_cast<std::uint32_t> (floats[i]), std::bit_cast<std::uint32_t> (stored[i])) << "float " << i << ": " << floats[i]
                                                                                                     << " here, " << stored[i] << " stored";
}

// Skips unless `path` is the one in use; a writer that cannot run also removes its stale file.
bool runsOn (nam::kernels::Path path, const char* write)
{
    if (nam::kernels::active_path() == path)
        return true;
    if (write != nullptr)
        std::remove (write);
    return false;
}
} // namespace

// The emulated AVX-512 build stands in for the native one only if it gives the native floats. A
// native AVX-512 run writes every kernel width's output and a fused layer driven across the whole
// range of its activation to QUEN_KERNEL_FLOATS_WRITE; the emulated run reads them from
// QUEN_KERNEL_FLOATS_READ and compares them bit for bit (tests/nam/CMakeLists.txt).
TEST (KernelPath, EmulatedAvx512GivesTheNativeFloats)
{
    const char* write = std::getenv ("QUEN_KERNEL_FLOATS_WRITE");
    const char* read = std::getenv ("QUEN_KERNEL_FLOATS_READ");
    if (write == nullptr && read == nullptr)
        GTEST_SKIP() << "run by the native and emulated AVX-512 float checks";
    if (! runsOn (nam::kernels::Path::Avx512, write))
        GTEST_SKIP() << "this CPU has no AVX-512";
    std::vector<float> floats;
    const auto x = testSignal (300);
    for (const auto& [name, arrays] : kernelWidths())
    {
        auto net = kernelWidthNet (arrays);
        const auto y = runSchedule (*net, x, { 13, 1, 30, 2, 17, 4, 9 });
        floats.insert (floats.end(), y.begin(), y.end());
    }
    for (int C : { 8, 16 })
    {
        const int n = 301, K = 3;
        const auto W = randomWeights (static_cast<size_t> (K * C * C), 21), W1 = randomWeights (static_cast<size_t> (C * C), 22);
        const auto bias = randomWeights (static_cast<size_t> (C), 23), b1 = randomWeights (static_cast<size_t> (C), 24);
        const auto mixin = randomWeights (static_cast<size_t> (C), 25, 12.0f), xs = randomWeights (static_cast<size_t> ((n + 2) * C), 26, 2.0f);
        std::vector<float> condition (static_cast<size_t> (n)), stream (static_cast<size_t> (n * C), 0.5f), head (static_cast<size_t> (n * C), 0.0f);
        for (int t = 0; t < n; ++t)
            condition[static_cast<size_t> (t)] = -1.0f + 2.0f * static_cast<float> (t) / static_cast<float> (n - 1);
        const nam::kernels::FusedTanhLayer layer { { C, K, W.data(), bias.data(), mixin.data(), condition.data(), 1, W1.data(), b1.data() },
                                                  xs.data(), C, stream.data(), head.data() };
        nam::kernels::fused_tanh_layer (layer, n);
        floats.insert (floats.end(), stream.begin(), stream.end());
        floats.insert (floats.end(), head.begin(), head.end());
    }
    writeOrCompareFloats (floats, write, read);
}

// A render must be the same on an AVX-512 machine and on an AVX2-only one: the AVX2 run writes
// the standard model's output, plain and with gated layers and two FiLM stages, over several
// block splits to QUEN_AVX2_FLOATS_WRITE; the native and the emulated AVX-512 runs compare
// theirs with it bit for bit (tests/nam/CMakeLists.txt). The signal drives the layers well into
// their activations' curves.
TEST (KernelPath, Avx512GivesTheAvx2Floats)
{
    const char* write = std::getenv ("QUEN_AVX2_FLOATS_WRITE");
    const char* read = std::getenv ("QUEN_AVX2_FLOATS_READ");
    if (write == nullptr && read == nullptr)
        GTEST_SKIP() << "run by the AVX2 and AVX-512 float checks";
    if (! runsOn (write != nullptr ? nam::kernels::Path::Avx2 : nam::kernels::Path::Avx512, write))
        GTEST_SKIP() << "this CPU lacks the path";
    json gated = standardWaveNetConfig();
    for (json& array : gated["layers"])
    {
        array["gating_mode"] = "gated";
        array["conv_post_film"] = json::object();
        array["activation_post_film"] = json::object();
    }
    std::vector<float> x = testSignal (3000);
    for (float& v : x)
        v *= 3.0f;
    std::vector<float> floats;
    for (const json& config : { standardWaveNetConfig(), gated })
    {
        auto net = nam::get_dsp (model ("WaveNet", config, randomWeights (waveNetWeightCount (config), 31)));
        for (const std::vector<int>& split : { std::vector<int> { 3000 }, { 16 }, { 64 }, { 1 }, { 13, 1, 30, 2, 17, 4, 9 } })
        {
            const auto y = runSchedule (*net, x, split);
            floats.insert (floats.end(), y.begin(), y.end());
        }
    }
    writeOrCompareFloats (floats, write, read);
}

namespace
{
bool gFastTanh = false;   // the reference follows the runtime's fast-tanh switch
float sigm (float x) { return gFastTanh ? 0.5f * (nam::activations::fast_tanh (0.5f * x) + 1.0f) : 1.0f / (1.0f + std::exp (-x)); }
float tanhRef (float x) { return gFastTanh ? nam::activations::fast_tanh (x) : std::tanh (x); }

// LSTM: plain loops over the stored layout.
std::vector<float> refLstm (int layersN, int I, int H, const std::vector<float>& w, const std::vector<float>& x)
{
    struct Cell { std::vector<float> W, b, h, c; int in; };
    size_t p = 0;
    std::vector<Cell> cells;
    for (int l = 0; l < layersN; ++l)
    {
        Cell cell;
        cell.in = l == 0 ? I : H;
        for (int i = 0; i < 4 * H * (cell.in + H); ++i) cell.W.push_back (w[p++]);
        for (int i = 0; i < 4 * H; ++i) cell.b.push_back (w[p++]);
        for (int i = 0; i < H; ++i) cell.h.push_back (w[p++]);
        for (int i = 0; i < H; ++i) cell.c.push_back (w[p++]);
        cells.push_back (cell);
    }
    std::vector<float> hw (w.begin() + static_cast<long> (p), w.begin() + static_cast<long> (p) + H);
    const float hb = w[p + static_cast<size_t> (H)];
    std::vector<float> y;
    for (float sample : x)
    {
        std::vector<float> in { sample };
        for (auto& cell : cells)
        {
            std::vector<float> xh = in;
            xh.insert (xh.end(), cell.h.begin(), cell.h.end());
            std::vector<float> g (static_cast<size_t> (4 * H));
            for (int r = 0; r < 4 * H; ++r)
            {
                float s = cell.b[static_cast<size_t> (r)];
                for (size_t k = 0; k < xh.size(); ++k) s += cell.W[static_cast<size_t> (r) * xh.size() + k] * xh[k];
                g[static_cast<size_t> (r)] = s;
            }
            for (int k = 0; k < H; ++k)
            {
                const size_t u = static_cast<size_t> (k);
                cell.c[u] = sigm (g[u + static_cast<size_t> (H)]) * cell.c[u] + sigm (g[u]) * tanhRef (g[u + 2 * static_cast<size_t> (H)]);
                cell.h[u] = sigm (g[u + 3 * static_cast<size_t> (H)]) * tanhRef (cell.c[u]);
            }
            in = cell.h;
        }
        float out = hb;
        for (int k = 0; k < H; ++k) out += hw[static_cast<size_t> (k)] * in[static_cast<size_t> (k)];
        y.push_back (out);
    }
    return y;
}
} // namespace

TEST (LstmReference, MatchesNaiveLoopsFromTheStoredInitialState)
{
    const auto x = testSignal (200);
    for (const auto& [layers, H, fast] : { std::tuple { 1, 5, false }, std::tuple { 2, 5, false }, std::tuple { 1, 24, false }, std::tuple { 2, 24, true } })
    {
        gFastTanh = fast;
        if (fast)
            nam::activations::Activation::enable_fast_tanh();
        const size_t count = static_cast<size_t> (4 * H * (1 + H) + 6 * H + (layers - 1) * (4 * H * 2 * H + 6 * H) + H + 1);
        const auto w = randomWeights (count, 3, 0.5f);
        auto net = nam::get_dsp (model ("LSTM", { { "num_layers", layers }, { "input_size", 1 }, { "hidden_size", H } }, w));
        const auto expected = refLstm (layers, 1, H, w, x);
        for (int block : { 1, 7, 64 })
        {
            auto fresh = nam::get_dsp (model ("LSTM", { { "num_layers", layers }, { "input_size", 1 }, { "hidden_size", H } }, w));
            EXPECT_LT (maxAbsDiff (runBlocks (*fresh, x, block), expected), 1e-5f) << layers << " layers, H " << H << ", fast " << fast << ", block " << block;
        }
        if (fast)
            nam::activations::Activation::disable_fast_tanh();
        gFastTanh = false;
    }
}

TEST (ConvNetReference, MatchesNaiveLoopsWithAndWithoutBatchnorm)
{
    const auto x = testSignal (300);
    const std::vector<int> dil { 1, 2, 4 };
    const int C = 3;
    for (bool bn : { false, true })
    {
        size_t count = 0;
        for (size_t b = 0; b < dil.size(); ++b)
            count += static_cast<size_t> (2 * C * (b == 0 ? 1 : C) + (bn ? 4 * C + 1 : C));
        count += static_cast<size_t> (C + 1);
        auto w = randomWeights (count, 9, 0.5f);
        if (bn)   // variances must be positive: make every weight positive-ish where it matters
            for (auto& v : w) v = std::fabs (v) + 0.05f;
        // Reference.
        Signal h (1, x);
        Weights ww { w };
        for (size_t b = 0; b < dil.size(); ++b)
        {
            Signal y = conv (h, C, 2, dil[b], ! bn, 1, ww);
            if (bn)
            {
                std::vector<float> m, v, g, be;
                for (int c = 0; c < C; ++c) m.push_back (ww.next());
                for (int c = 0; c < C; ++c) v.push_back (ww.next());
                for (int c = 0; c < C; ++c) g.push_back (ww.next());
                for (int c = 0; c < C; ++c) be.push_back (ww.next());
                const float eps = ww.next();
                for (int c = 0; c < C; ++c)
                    for (auto& s : y[static_cast<size_t> (c)])
                    {
                        const size_t u = static_cast<size_t> (c);
                        s = (s - m[u]) * g[u] / std::sqrt (v[u] + eps) + be[u];
                    }
            }
            for (auto& ch : y) for (auto& s : ch) s = std::tanh (s);
            h = y;
        }
        Signal out = conv (h, 1, 1, 1, true, 1, ww);
        ASSERT_EQ (ww.pos, w.size());
        json cfg = { { "channels", C }, { "dilations", dil }, { "batchnorm", bn }, { "activation", "Tanh" } };
        for (int block : { 1, 7, 64 })
        {
            auto net = nam::get_dsp (model ("ConvNet", cfg, w));
            EXPECT_LT (maxAbsDiff (runBlocks (*net, x, block), out[0]), 1e-5f) << "batchnorm " << bn << ", block " << block;
        }
    }
}

TEST (LinearReference, DirectAndFftMatchTheConvolutionAcrossPartitionSizes)
{
    const auto x = testSignal (3000);
    for (int taps : { 100, 256, 257, 2049, 8192 })
    {
        auto w = randomWeights (static_cast<size_t> (taps) + 1, static_cast<unsigned> (taps), 0.05f);
        std::vector<float> expected (x.size());
        for (size_t t = 0; t < x.size(); ++t)
        {
            double s = w.back();
            for (int m = 0; m < taps && static_cast<size_t> (m) <= t; ++m)
                s += static_cast<double> (w[static_cast<size_t> (m)]) * x[t - static_cast<size_t> (m)];
            expected[t] = static_cast<float> (s);
        }
        for (const char* impl : { "direct", "fft" })
            for (int block : { 1, 7, 64 })
            {
                auto net = nam::get_dsp (model ("Linear", { { "receptive_field", taps }, { "bias", true }, { "implementation", impl } }, w));
                EXPECT_LT (maxAbsDiff (runBlocks (*net, x, block), expected), 1e-5f) << taps << " taps, " << impl << ", block " << block;
            }
    }
}

namespace
{
// Writes a narrow model's weights into the full layout with zeros for every dropped row and
// column: the full network then carries exact zeros in its dropped channels and must sound like
// the narrow one, and so must the full network sliced back down.
// `filler` gives the dropped values: zeros, or noise that slicing must discard.
void embedTensor (Weights& small, std::vector<float>& full, long rows, long cols, long taps, long keepRows, long keepCols, bool bias,
                  const std::function<float()>& filler)
{
    for (long r = 0; r < rows; ++r)
        for (long c = 0; c < cols; ++c)
            for (long k = 0; k < taps; ++k)
                full.push_back (r < keepRows && c < keepCols ? small.next() : filler());
    if (bias)
        for (long r = 0; r < rows; ++r)
            full.push_back (r < keepRows ? small.next() : filler());
}
} // namespace

TEST (SlimmableReference, SlicedNetworkSoundsLikeTheNarrowModel)
{
    const std::vector<int> d0 { 1, 2, 4 }, d1 { 1, 3 };
    const int C0 = 8, L0 = 4, C1 = 4;
    // The narrow model: array 0 at 4 channels, array 1 unchanged.
    json narrowConfig = { { "layers", { layerArray (1, 1, L0, C1, d0), layerArray (L0, 1, C1, 1, d1) } }, { "head_scale", 1.0 } };
    json fullConfig = { { "layers", { layerArray (1, 1, C0, C1, d0), layerArray (C0, 1, C1, 1, d1) } }, { "head_scale", 1.0 } };
    size_t narrowCount = 0;
    try
    {
        nam::get_dsp (model ("WaveNet", narrowConfig, std::vector<float> (100000)));
    }
    catch (const std::exception& e)
    {
        const std::string s = e.what();
        narrowCount = static_cast<size_t> (std::stol (s.substr (s.find ("assigned ") + 9)));
    }
    const auto narrowWeights = randomWeights (narrowCount, 21);
    auto embedAll = [&] (const std::function<float()>& filler) {
        Weights small { narrowWeights };
        std::vector<float> full;
        auto embedArray = [&] (int input, int keptInput, int channels, int kept, int head, const std::vector<int>& dilations) {
            embedTensor (small, full, channels, input, 1, kept, keptInput, false, filler);
            for (size_t i = 0; i < dilations.size(); ++i)
            {
                embedTensor (small, full, channels, channels, 3, kept, kept, true, filler);   // dilated conv, B = C
                embedTensor (small, full, channels, 1, 1, kept, 1, false, filler);            // input mixin
                embedTensor (small, full, channels, channels, 1, kept, kept, true, filler);   // layer 1×1
            }
            embedTensor (small, full, head, channels, 1, head, kept, true, filler);           // head rechannel
        };
        embedArray (1, 1, C0, L0, C1, d0);
        embedArray (C0, L0, C1, C1, 1, d1);
        full.push_back (small.next());   // head scale
        EXPECT_EQ (small.pos, narrowWeights.size());
        return full;
    };
    const auto full = embedAll ([] { return 0.0f; });
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> noise (-0.3f, 0.3f);
    const auto noisy = embedAll ([&] { return noise (rng); });

    const auto x = testSignal (200);
    auto narrow = nam::get_dsp (model ("WaveNet", narrowConfig, narrowWeights));
    const auto expected = runBlocks (*narrow, x, 64);
    auto padded = nam::get_dsp (model ("WaveNet", fullConfig, full));
    EXPECT_LT (maxAbsDiff (runBlocks (*padded, x, 64), expected), 1e-6f);   // the embedding is the stored layout

    json slimConfig = fullConfig;
    slimConfig["layers"][0]["slimmable"] = { { "method", "slice_channels_uniform" }, { "kwargs", { { "allowed_channels", { L0, C0 } } } } };
    // With noise where the narrow model has nothing, the full network sounds different, and the
    // network sliced to 4 channels must drop exactly that noise.
    auto slim = nam::get_dsp (model ("WaveNet", slimConfig, noisy));
    EXPECT_GT (maxAbsDiff (runBlocks (*slim, x, 64), expected), 1e-3f);
    auto& slimmable = dynamic_cast<nam::slimmable_wavenet::SlimmableWavenet&> (*slim);
    slimmable.SetSlimmableSize (0.0);
    EXPECT_EQ (slimmable.GetStagedOrActiveChannels(), (std::vector<int> { L0, C1 }));
    // runBlocks resets (the staged network too); its first process call takes the staged one.
    EXPECT_LT (maxAbsDiff (runBlocks (*slim, x, 64), expected), 1e-5f);
}

// The reference tests run once per kernel path (tests/nam/CMakeLists.txt): a forced path must be
// the one in use whenever this CPU has it, or the runs would all test the widest.
TEST (KernelPath, ForcedPathIsTheOneInUse)
{
    const char* forced = std::getenv ("QUEN_SIMD");
    if (forced == nullptr)
        GTEST_SKIP() << "no path forced";
    const std::string name = nam::kernels::path_name (nam::kernels::active_path());
    const std::string asked = forced;
    if (asked == "avx512" && name != "avx512")
        GTEST_SKIP() << "this CPU has no AVX-512; ran " << name;
    if (asked == "avx2" && name == "portable")
        GTEST_SKIP() << "this CPU has no AVX2 + FMA";
    EXPECT_EQ (name, asked);
}

// The fused layer kernels evaluate their own tanh. The reference networks keep z small, so this
// drives one layer with z swept across and beyond the activation's whole range (zero convolution
// weights: z is bias + mixin · condition) and reads tanh(z) back from the head sum, which starts
// at zero; with a zero residual 1×1 the stream only gains its bias.
TEST (KernelPath, FusedLayerActivationFollowsTanhOverItsWholeRange)
{
    for (int C : { 8, 16 })
    {
        SCOPED_TRACE (C);
        if (! nam::kernels::has_fused_tanh_layer (C))
            GTEST_SKIP() << "no fused layer kernel on this path";
        const int n = 4001;   // condition −1 … 1; every tile width of the kernel runs
        const int K = 3;
        std::vector<float> W (static_cast<size_t> (K * C * C), 0.0f), W1 (static_cast<size_t> (C * C), 0.0f);
        std::vector<float> bias (static_cast<size_t> (C)), mixin (static_cast<size_t> (C)), b1 (static_cast<size_t> (C), 0.25f);
        for (int i = 0; i < C; ++i)
        {
            bias[static_cast<size_t> (i)] = 0.01f * static_cast<float> (i);
            mixin[static_cast<size_t> (i)] = 12.0f * static_cast<float> (i + 1) / static_cast<float> (C);   // up to ±12
        }
        std::vector<float> condition (static_cast<size_t> (n)), x (static_cast<size_t> ((n + 2) * C), 0.5f);
        for (int t = 0; t < n; ++t)
            condition[static_cast<size_t> (t)] = -1.0f + 2.0f * static_cast<float> (t) / static_cast<float> (n - 1);
        std::vector<float> stream (static_cast<size_t> (n * C), 1.0f), head (static_cast<size_t> (n * C), 0.0f);
        const nam::kernels::FusedTanhLayer layer { { C, K, W.data(), bias.data(), mixin.data(), condition.data(), 1, W1.data(), b1.data() },
                                                  x.data(), C, stream.data(), head.data() };
        nam::kernels::fused_tanh_layer (layer, n);
        float worst = 0.0f, largest = 0.0f;
        for (int t = 0; t < n; ++t)
            for (int i = 0; i < C; ++i)
            {
                const size_t at = static_cast<size_t> (t * C + i);
                const double z = static_cast<double> (bias[static_cast<size_t> (i)] + mixin[static_cast<size_t> (i)] * condition[static_cast<size_t> (t)]);
                worst = std::max (worst, static_cast<float> (std::fabs (head[at] - std::tanh (z))));
                largest = std::max (largest, std::fabs (head[at]));
                ASSERT_EQ (stream[at], 1.25f);
            }
        EXPECT_LT (worst, 2e-6f);       // about −114 dB
        EXPECT_LE (largest, 1.000001f);
    }
}

// The 1×1 products around the layers have thin special forms (one output row, one input
// channel); each shape, start and frame count against a plain loop, with input columns spaced
// wider than their rows as a history's are.
TEST (KernelPath, ThinProductsMatchAPlainLoop)
{
    struct Shape { int R, C; };
    std::mt19937 rng (9);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    for (const Shape s : { Shape { 1, 8 }, Shape { 1, 13 }, Shape { 1, 16 }, Shape { 16, 1 }, Shape { 8, 1 }, Shape { 12, 1 }, Shape { 8, 16 } })
        for (const auto start : { nam::kernels::Start::Zero, nam::kernels::Start::Init })
            for (int n : { 1, 7, 8, 19 })
            {
                SCOPED_TRACE (testing::Message() << s.R << "x" << s.C << " start " << static_cast<int> (start) << " n " << n);
                const long ldx = s.C + 3, ldy = s.R + 2;
                std::vector<float> W (static_cast<size_t> (s.R * s.C)), X (static_cast<size_t> (ldx * n)), init (static_cast<size_t> (s.R));
                for (auto* v : { &W, &X, &init })
                    for (auto& e : *v)
                        e = dist (rng);
                std::vector<float> Y (static_cast<size_t> (ldy * n), 7.0f), expected = Y;
                for (int t = 0; t < n; ++t)
                    for (int r = 0; r < s.R; ++r)
                    {
                        double sum = start == nam::kernels::Start::Init ? init[static_cast<size_t> (r)] : 0.0;
                        for (int c = 0; c < s.C; ++c)
                            sum += static_cast<double> (W[static_cast<size_t> (c * s.R + r)]) * X[static_cast<size_t> (t * ldx + c)];
                        expected[static_cast<size_t> (t * ldy + r)] = static_cast<float> (sum);
                    }
                nam::kernels::gemm_taps (s.R, s.C, 1, W.data(), X.data(), 0, ldx, Y.data(), ldy, n, init.data(), start);
                for (size_t i = 0; i < Y.size(); ++i)
                    ASSERT_NEAR (Y[i], expected[i], 1e-5f) << "at " << i;   // rows past R keep their 7
            }
}

TEST (Reset, EveryArchitectureStartsAgainFromSilence)
{
    // A reset without prewarm at the block size the network already has starts from silence,
    // as a fresh network does: the second run of a signal must sound as the first, bit for bit.
    const auto x = testSignal (6000);
    for (const auto& [name, m] : everyArchitecture())
    {
        auto net = nam::get_dsp (m);
        ASSERT_NE (net, nullptr) << name;
        const auto first = runBlocks (*net, x, 64);
        const auto again = runBlocks (*net, x, 64);
        EXPECT_EQ (maxAbsDiff (first, again), 0.0f) << name;
        EXPECT_TRUE (std::memcmp (first.data(), again.data(), first.size() * sizeof (float)) == 0) << name;
    }
}
