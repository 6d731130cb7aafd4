// Time-bounded mutation loops over the host state block and the preset file readers
// (QUEN_FUZZ_SECONDS each, default 2), seeded with a real block and preset and with the crafted
// forms of both: any text is either refused with a reason or read as a tree no deeper than the
// bound, and the processor takes every mutated block and file without a crash or an exception,
// leaving every parameter finite.
#include "FuzzPick.h"
#include "FuzzSeconds.h"
#include "CraftedXml.h"
#include "ProcessorFixture.h"

#include "processor/BoundedXml.h"
#include "processor/ChannelEngine.h"
#include "processor/ChannelPresets.h"
#include "processor/StateBlock.h"

#include <chrono>
#include <cstdlib>
#include <random>

namespace
{
using veldra::state::maxXmlDepth;

int depthOf (const juce::ValueTree& root)
{
    int deepest = 0;
    std::vector<std::pair<juce::ValueTree, int>> pending { { root, 1 } };
    while (! pending.empty())
    {
        auto [node, depth] = pending.back();
        pending.pop_back();
        deepest = std::max (deepest, depth);
        for (const auto& child : node)
            pending.push_back ({ child, depth + 1 });
    }
    return deepest;
}

struct Mutator
{
    std::vector<std::string> seeds;
    std::mt19937 rng { quen::test::fuzzSeed (4141) };
    std::string text;
    size_t runs = 0;

    explicit Mutator (const juce::String& good)
    {
        seeds.push_back (good.toStdString());
        for (const auto& c : quen::test::craftedFrom (good))
            seeds.push_back (c.text.toStdString());
        text = seeds[0];
    }

    size_t pick (size_t n) { return quen::test::pickBelow (rng, n); }

    const std::string& next()
    {
        // Every 4th run starts again from a seed, the real one half of the time.
        if (runs++ % 4 == 0)
            text = seeds[pick (2) == 0 ? 0 : pick (seeds.size())];
        static const std::string alphabet = "<>/=\"'&;#x!?-[]CDATA base64:. 0123456789nanif";
        static const char* const values[] = { "nan", "inf", "-1e999", "1e38", "", "abc", "-0", "4.5e-320" };
        for (int m = 1 + int (pick (2)); m-- > 0;)
        {
            const size_t at = pick (text.size() + 1);
            switch (pick (6))
            {
                case 0: if (! text.empty()) text[pick (text.size())] = static_cast<char> (pick (256)); break;
                case 1: text.insert (at, 1, alphabet[pick (alphabet.size())]); break;
                case 2: if (at < text.size()) text.erase (at, 1 + pick (16)); break;
                case 3: if (at < text.size()) text.insert (pick (text.size()), text.substr (at, 1 + pick (64))); break;
                case 4: { const auto& other = seeds[pick (seeds.size())]; const size_t from = pick (other.size());
                          text.insert (at, other.substr (from, 1 + pick (256))); break; }
                default:
                {
                    // A parameter value replaced by an odd number, or by none.
                    const auto v = text.find ("value=\"", at);
                    const auto end = v == std::string::npos ? v : text.find ('"', v + 7);
                    if (end != std::string::npos)
                        text.replace (v + 7, end - v - 7, values[pick (std::size (values))]);
                    break;
                }
            }
        }
        if (text.size() > (1u << 20))
            text = seeds[0];
        return text;
    }
};

constexpr size_t minimumRuns = 300;

void expectReadOrRefused (const veldra::state::XmlRead& read, const std::string& text)
{
    ASSERT_NE (read.tree.isValid(), read.refusal.isNotEmpty()) << text.substr (0, 200);
    if (read.tree.isValid())
    {
        ASSERT_LE (depthOf (read.tree), maxXmlDepth) << text.substr (0, 200);
    }
}

void expectFiniteParameters (veldra::AmpProcessor& p, const std::string& text)
{
    for (auto* param : p.getParameters())
        ASSERT_TRUE (std::isfinite (param->getValue())) << param->getName (64) << " after " << text.substr (0, 200);
}

struct StateFuzz : ::testing::Test
{
    quen::test::TempFolders folders;
    veldra::AmpProcessor p { veldra::quen::product() };
};

TEST_F (StateFuzz, MutatedStateBlocksAreReadOrRefusedAndNeverCrashARestore)
{
    juce::MemoryBlock good;
    p.getStateInformation (good);
    Mutator mutate (quen::test::unwrapXml (good));
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (quen::test::fuzzSeconds());
    size_t accepted = 0;
    // At least the first runs whatever the machine's load (the mutations are the same every
    // time), then as many as the time allows.
    while (mutate.runs < minimumRuns || std::chrono::steady_clock::now() < end)
    {
        const auto& text = mutate.next();
        const auto block = quen::test::wrapXml (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())));
        const auto read = veldra::state::readBinaryXml (block.getData(), block.getSize());
        expectReadOrRefused (read, text);
        if (! read.tree.isValid())
            continue;
        ++accepted;
        // The processor's restore with its migrations, now and then (each one reloads a device).
        if (mutate.runs % 16 == 0)
        {
            p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
            ASSERT_EQ (p.savedBlock.pendingRestores.load(), 0);
            expectFiniteParameters (p, text);
        }
    }
    EXPECT_GT (accepted, 10u);
}

TEST_F (StateFuzz, MutatedPresetFilesAreReadOrRefusedAndNeverCrashALoad)
{
    auto& engine = dynamic_cast<veldra::channels::Engine&> (*p.engine);
    veldra::channels::Presets presets (p, engine.channels);
    ASSERT_TRUE (presets.save ("Seed"));
    Mutator mutate (presets.fileFor ("Seed").loadFileAsString());
    const auto file = presets.fileFor ("Fuzzed");
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (quen::test::fuzzSeconds());
    size_t accepted = 0;
    while (mutate.runs < minimumRuns || std::chrono::steady_clock::now() < end)
    {
        const auto& text = mutate.next();
        ASSERT_TRUE (file.replaceWithData (text.data(), text.size()));
        const auto read = veldra::state::readXmlFile (file);
        expectReadOrRefused (read, text);
        accepted += read.tree.isValid();
        if (mutate.runs % 16 == 0)
        {
            presets.load ("Fuzzed");
            expectFiniteParameters (p, text);
            presets.save ("Fuzzed");
        }
    }
    EXPECT_GT (accepted, 10u);
}
} // namespace

namespace
{
// A refused block or preset changes nothing: the state the host or the player had stays whole,
// and so does the refused file.
TEST_F (StateFuzz, RefusedBlocksAndPresetsLeaveTheStateAndTheFileAsTheyWere)
{
    auto& engine = dynamic_cast<veldra::channels::Engine&> (*p.engine);
    veldra::channels::Presets presets (p, engine.channels);
    ASSERT_TRUE (presets.save ("Seed"));
    juce::MemoryBlock good;
    p.getStateInformation (good);
    const auto before = p.parameters.copyState().toXmlString();

    Mutator blocks (quen::test::unwrapXml (good));
    Mutator files (presets.fileFor ("Seed").loadFileAsString());
    const auto file = presets.fileFor ("Refused");
    size_t refusedBlocks = 0, refusedFiles = 0;
    while (blocks.runs < minimumRuns)
    {
        const auto& text = blocks.next();
        const auto block = quen::test::wrapXml (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())));
        if (! veldra::state::readBinaryXml (block.getData(), block.getSize()).tree.isValid())
        {
            p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
            ASSERT_EQ (p.parameters.copyState().toXmlString(), before) << text.substr (0, 200);
            ++refusedBlocks;
        }
        const auto& presetText = files.next();
        ASSERT_TRUE (file.replaceWithData (presetText.data(), presetText.size()));
        if (! veldra::state::readXmlFile (file).tree.isValid())
        {
            EXPECT_FALSE (presets.load ("Refused"));
            ASSERT_EQ (p.parameters.copyState().toXmlString(), before) << presetText.substr (0, 200);
            juce::MemoryBlock kept;
            ASSERT_TRUE (file.loadFileAsData (kept));
            ASSERT_EQ (kept.toString().toStdString(), presetText);
            ++refusedFiles;
        }
    }
    EXPECT_GT (refusedBlocks, 10u);
    EXPECT_GT (refusedFiles, 10u);
}
} // namespace
