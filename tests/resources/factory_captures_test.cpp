// Every factory capture, loaded from its container the way the product loads it, plays the
// demo loops exactly as the trainer's own network did: the runtime and the trainer are two
// independent implementations of the same network, so a weight-order or layer fault in either
// shows up here as a mismatch.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "FactoryFiles.h"
#include "capture/CaptureLoader.h"
#include "capture/Namz.h"
#include "nam/GetDsp.h"

namespace
{
namespace fs = std::filesystem;

constexpr int kFixtureStride = 8;        // the fixtures keep every 8th output sample
constexpr int kFixtureSamples = 48000;   // of the first second of each loop
constexpr int kBlock = 512;              // the runtime runs block by block, like the host

struct Capture
{
    fs::path file;
    std::string fixture;   // fixture file name in tests/resources/fixtures
};

std::string fixtureName (const fs::path& capture)
{
    std::string stem = capture.stem().string();
    std::replace (stem.begin(), stem.end(), ' ', '-');
    std::transform (stem.begin(), stem.end(), stem.begin(), [] (unsigned char c) { return char (std::tolower (c)); });
    return stem + ".f32";
}

// The rig's captures in manifest order, then the loose captures of the set list.
std::vector<Capture> factoryCaptures()
{
    std::vector<Capture> caps;
    const fs::path rigDir = quen::test::factoryDir() / "Quenmar Reference Preamp";
    std::ifstream rigIn (rigDir / "rig.json");
    const auto rig = nlohmann::json::parse (rigIn);
    for (const auto& f : rig.at ("chain").at (0).at ("files"))
    {
        const fs::path p = rigDir / f.at ("file").get<std::string>();
        caps.push_back ({ p, fixtureName (p) });
    }
    std::ifstream sets (quen::test::factoryDir() / "sets" / "QuenmarBass.txt");
    for (std::string line; std::getline (sets, line);)
    {
        const fs::path p = quen::test::factoryDir() / line;
        if (! line.empty() && line[0] != '#' && (p.extension() == ".namz" || p.extension() == ".nam"))
            caps.push_back ({ p, fixtureName (p) });
    }
    return caps;
}

// The product's own capture loader: it decodes the container and builds the network straight
// from the tensors (or from the JSON text of a plain model file).
std::unique_ptr<nam::DSP> loadCapture (const fs::path& path)
{
    const auto bytes = quen::test::readBytes (path);
    std::unique_ptr<nam::DSP> networks[2];
    kestrune::nam::detail::ModelShape shape;
    if (kestrune::nam::detail::loadNetworks (bytes.data(), bytes.size(), 1, networks, shape) < 1)
        throw std::runtime_error (path.string() + ": the loader built no network");
    return std::move (networks[0]);
}

std::vector<float> readFloats (const fs::path& path)
{
    const auto bytes = quen::test::readBytes (path);
    std::vector<float> v (bytes.size() / sizeof (float));
    std::memcpy (v.data(), bytes.data(), v.size() * sizeof (float));
    return v;
}

std::vector<float> render (nam::DSP& dsp, std::vector<float> input)
{
    std::vector<float> out (input.size());
    for (std::size_t at = 0; at < input.size(); at += kBlock)
    {
        float* in = input.data() + at;
        float* o = out.data() + at;
        dsp.process (&in, &o, int (std::min<std::size_t> (kBlock, input.size() - at)));
    }
    return out;
}

TEST (FactoryCaptures, EveryCaptureHasAFixture)
{
    const auto caps = factoryCaptures();
    ASSERT_GE (caps.size(), 3u);
    for (const auto& c : caps)
    {
        EXPECT_TRUE (fs::is_regular_file (c.file)) << c.file;
        EXPECT_TRUE (fs::is_regular_file (quen::test::fixtureDir() / c.fixture)) << c.fixture;
    }
}

TEST (FactoryCaptures, RenderTheDemoLoopsAsTheTrainerDid)
{
    const auto& loops = quen::test::bassLoopFiles();
    std::vector<std::vector<float>> inputs;
    for (const auto& name : loops)
    {
        auto wav = quen::test::readWav (quen::test::loopDir() / name);
        ASSERT_GE (wav.samples.size(), std::size_t (kFixtureSamples)) << name;
        wav.samples.resize (kFixtureSamples);
        inputs.push_back (std::move (wav.samples));
    }
    for (const auto& cap : factoryCaptures())
    {
        SCOPED_TRACE (cap.file.filename().string());
        std::unique_ptr<nam::DSP> dsp;
        ASSERT_NO_THROW (dsp = loadCapture (cap.file));
        ASSERT_TRUE (dsp);
        EXPECT_EQ (dsp->GetExpectedSampleRate(), 48000.0);
        const auto expected = readFloats (quen::test::fixtureDir() / cap.fixture);
        const std::size_t perLoop = kFixtureSamples / kFixtureStride;
        ASSERT_EQ (expected.size(), loops.size() * perLoop);

        for (std::size_t l = 0; l < loops.size(); ++l)
        {
            SCOPED_TRACE (loops[l]);
            // The trainer's pass starts from silence; so does the runtime after a reset
            // without prewarm.
            dsp->SetPrewarmOnReset (false);
            dsp->Reset (48000.0, kBlock);
            const auto out = render (*dsp, inputs[l]);
            double energy = 0.0, worst = 0.0;
            bool finite = true;
            for (float s : out)
            {
                finite = finite && std::isfinite (s);
                energy += double (s) * s;
            }
            for (std::size_t i = 0; i < perLoop; ++i)
                worst = std::max (worst, double (std::abs (out[i * kFixtureStride] - expected[l * perLoop + i])));
            EXPECT_TRUE (finite);
            EXPECT_GT (std::sqrt (energy / double (out.size())), 1e-3);   // louder than -60 dBFS
            EXPECT_LE (worst, 1e-4);
        }
    }
}

// A capture's plain text, read as the loader reads a model file (its weights straight into
// floats), builds the network its container builds and the one the JSON library's parse builds:
// the same samples, bit for bit, on the first second of a demo loop.
TEST (FactoryCaptures, TheirTextsReadAsTheirContainersAndTheParsedJson)
{
    auto input = quen::test::readWav (quen::test::loopDir() / quen::test::bassLoopFiles().front()).samples;
    input.resize (kFixtureSamples);
    auto play = [&] (nam::DSP& dsp) {
        dsp.SetPrewarmOnReset (false);
        dsp.Reset (48000.0, kBlock);
        return render (dsp, input);
    };
    for (const auto& cap : factoryCaptures())
    {
        SCOPED_TRACE (cap.file.filename().string());
        const auto bytes = quen::test::readBytes (cap.file);
        const auto text = namz::unpack (bytes.data(), bytes.size(), kestrune::nam::detail::unpackCap);
        ASSERT_FALSE (text.empty());
        std::unique_ptr<nam::DSP> fromText[2];
        kestrune::nam::detail::ModelShape shape;
        ASSERT_EQ (kestrune::nam::detail::loadNetworks (text.data(), text.size(), 1, fromText, shape), 1);
        const auto parsed = nam::get_dsp (nlohmann::json::parse (text.begin(), text.end()));
        const auto expected = play (*loadCapture (cap.file));
        EXPECT_EQ (play (*fromText[0]), expected);
        EXPECT_EQ (play (*parsed), expected);
    }
}
} // namespace
