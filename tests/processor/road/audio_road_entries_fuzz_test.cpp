// The audio road through every entry that hands it a file (QUEN_FUZZ_SECONDS each, default 2),
// seeded with legal files of every flavour and the headers that crashed or hung the framework's
// readers: the tool's audio inputs and its impulse reader, the impulse import, a demo loop, an
// impulse embedded in a host state (restored on the message thread and from a host thread, then
// the timer ticks that load it into the cabinet) and in a preset. Each entry takes or refuses
// the file as the road does, says why when it refuses, and keeps the rest of the state.
#include "CraftedAudio.h"
#include "ProcessorFixture.h"

#include "Command.h"
#include "Wav.h"
#include "channels/impulses/CabIrStore.h"
#include "channels/impulses/CabIrLibrary.h"
#include "processor/ChannelEngine.h"
#include "processor/ChannelPresets.h"
#include "processor/StateBlock.h"

#include <chrono>
#include <random>
#include <thread>

namespace
{
namespace road = quen::test::audio;
using road::Bytes;

juce::MemoryBlock blockOf (const Bytes& b) { return { b.data(), b.size() }; }

// What the cabinet makes of the bytes: the impulse reader's refusal, or "" when it reads them.
juce::String impulseVerdict (const Bytes& b)
{
    juce::String why;
    if (veldra::cabir_bytes::readerFor (b.data(), b.size(), &why) == nullptr)
        return why.isNotEmpty() ? why : juce::String ("refused");
    return {};
}

struct Entries : ::testing::Test
{
    quen::test::TempFolders folders;
    veldra::AmpProcessor p { veldra::quen::product() };
    road::FuzzSeeds seeds = road::fuzzSeeds();
    std::mt19937 rng { quen::test::fuzzSeed (6060) };
    Bytes bytes;
    std::size_t runs = 0;

    bool more (std::chrono::steady_clock::time_point end, std::size_t least)
    {
        return runs < least || std::chrono::steady_clock::now() < end;
    }
    void TearDown() override { RecordProperty ("runs", static_cast<int> (runs)); }
    const Bytes& next() { return road::nextFuzzInput (bytes, runs++, seeds, rng); }
    std::chrono::steady_clock::time_point deadline() const
    {
        return std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration> (
                                                      std::chrono::duration<double> (road::fuzzSeconds()));
    }

    // The live state with `ir` as its embedded user impulse, and a compressor threshold to find
    // again after the restore. As a user file it names no cabinet text, so nothing is drawn.
    juce::ValueTree treeWith (const Bytes& ir, float threshold, juce::ValueTree root)
    {
        auto state = root.hasType ("state") ? root : root.getChildWithName ("Live").getChild (0);
        const auto key = veldra::state::EmbeddedIrStore::contentHash (ir.data(), ir.size());
        state.setProperty ("cab_ir_user", key, nullptr);
        state.setProperty ("cab_ir_name", "Fuzzed", nullptr);
        state.setProperty ("cab_ir_from", "fuzzed.wav", nullptr);
        state.getChildWithProperty ("id", "comp_threshold").setProperty ("value", threshold, nullptr);
        root.removeChild (root.getChildWithName ("EmbeddedIRs"), nullptr);
        juce::ValueTree embedded ("EmbeddedIRs"), one ("IR");
        one.setProperty ("data", juce::var (blockOf (ir)), nullptr);
        embedded.appendChild (one, nullptr);
        root.appendChild (embedded, nullptr);
        return root;
    }

    // After a restore or a load: the rest of the state is in place, and an impulse the cabinet
    // cannot read is refused by name, with the reader's reason, where the editor shows it.
    void expectRestored (const Bytes& ir, float threshold)
    {
        for (int i = 0; i < 2; ++i)
            p.timerCallback();   // the engine sync that loads the cabinet's impulse
        const auto* comp = p.parameters.getParameter ("comp_threshold");
        ASSERT_NEAR (comp->convertFrom0to1 (comp->getValue()), threshold, 1e-3f);
        const auto why = impulseVerdict (ir);
        const auto key = veldra::state::EmbeddedIrStore::contentHash (ir.data(), ir.size());
        if (ir.empty())
            return;   // empty data is dropped without a word
        if (why.isEmpty())
        {
            ASSERT_TRUE (p.lastRefusedIrs.empty()) << p.lastRefusedIrs[0].why;
            ASSERT_NE (p.embeddedIrs.find (key), nullptr);
        }
        else
        {
            ASSERT_EQ (p.lastRefusedIrs.size(), 1u);
            ASSERT_EQ (p.lastRefusedIrs[0].why, why);
            ASSERT_EQ (p.lastRefusedIrs[0].name, "Fuzzed");
            ASSERT_TRUE (p.missingFileText().contains (why)) << p.missingFileText();
        }
        for (auto* param : p.getParameters())
            ASSERT_TRUE (std::isfinite (param->getValue())) << param->getName (64);
    }
};

TEST_F (Entries, ToolInputsAndItsImpulseReaderReadOrRefuseInOneLine)
{
    const auto file = folders.root.getChildFile ("in.wav");
    const auto path = file.getFullPathName().toStdString();
    const auto end = deadline();
    while (more (end, 500))
    {
        const auto& b = next();
        ASSERT_TRUE (file.replaceWithData (b.data(), b.size()));
        try
        {
            const auto audio = quen::cli::readAudio (path);
            ASSERT_GE (audio.numChannels(), 1);
            ASSERT_LE (audio.numChannels(), 64);
            ASSERT_LE (std::size_t (audio.numChannels()) * std::size_t (audio.numSamples()), b.size());
        }
        catch (const quen::cli::InputError& e)
        {
            ASSERT_EQ (std::strchr (e.what(), '\n'), nullptr) << e.what();
        }
        // `ir condition` reads through the impulse reader.
        juce::String why;
        if (auto reader = veldra::CabIrLibrary::readerFor (b.data(), b.size(), &why))
            for (float v : veldra::cabir_bytes::readFirstChannel (*reader, &why))
                ASSERT_TRUE (std::isfinite (v));
        else
            ASSERT_TRUE (why.isNotEmpty());
    }
}

TEST_F (Entries, ImpulseImportTakesWhatTheCabinetReadsAndSaysWhyNot)
{
    const auto file = folders.root.getChildFile ("impulse.wav");
    const auto end = deadline();
    while (more (end, 300))
    {
        const auto& b = next();
        ASSERT_TRUE (file.replaceWithData (b.data(), b.size()));
        const bool taken = p.loadUserCabIr (file);
        const auto why = impulseVerdict (b);
        if (taken)
        {
            ASSERT_TRUE (why.isEmpty()) << why;
        }
        else
        {
            ASSERT_TRUE (veldra::ProcessorProbe (p).cabinet.cabIrError.isNotEmpty());
        }
        if (why.isNotEmpty() && ! b.empty())
        {
            ASSERT_TRUE (veldra::ProcessorProbe (p).cabinet.cabIrError.contains (why)) << veldra::ProcessorProbe (p).cabinet.cabIrError << " / " << why;
        }
        p.timerCallback();
    }
}

TEST_F (Entries, DemoLoopsReadOrStayWithTheLoopTheyHad)
{
    const bool bass = p.product->kind == veldra::ProductKind::bass;
    const auto file = folders.demoFolder().getChildFile (veldra::AmpProcessor::demoLoops (bass).files[0]);
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    const auto end = deadline();
    while (more (end, 300))
    {
        const auto& b = next();
        if (b.empty())
            continue;   // writing nothing deletes the file, and the shipped loop is read
        ASSERT_TRUE (file.replaceWithData (b.data(), b.size()));
        const auto read = veldra::AmpProcessor::readDemoLoop (*p.product, 0);
        if (read.error.isNotEmpty())
            ASSERT_EQ (read.loop.getNumSamples(), 0) << read.error;
        else
            ASSERT_LE (std::size_t (read.loop.getNumChannels()) * std::size_t (read.loop.getNumSamples()), b.size());
    }
}

TEST_F (Entries, AnEmbeddedImpulseIsRestoredOrRefusedAndTheRestOfTheStateRestores)
{
    juce::MemoryBlock good;
    p.getStateInformation (good);
    const auto seed = veldra::state::decodeBlock (good.getData(), static_cast<int> (good.getSize()));
    ASSERT_TRUE (seed.isValid());
    const auto end = deadline();
    while (more (end, 60))
    {
        const auto& b = next();
        const float threshold = -1.0f - static_cast<float> (runs % 40);
        const auto block = veldra::state::encodeBlock (treeWith (b, threshold, seed.createCopy()));
        if (runs % 4 == 0)
        {
            // A host thread's restore: the values at once, the rest posted to the message thread.
            std::thread host ([&] { p.setStateInformation (block.getData(), static_cast<int> (block.getSize())); });
            host.join();
            ASSERT_TRUE (quen::test::pumpUntil ([&] { return p.savedBlock.pendingRestores.load() == 0; }));
        }
        else
            p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        expectRestored (b, threshold);
    }
}

TEST_F (Entries, AnImpulseInAPresetIsLoadedOrRefusedAndTheRestOfThePresetLoads)
{
    auto& engine = dynamic_cast<veldra::channels::Engine&> (*p.engine);
    veldra::channels::Presets presets (p, engine.channels);
    ASSERT_TRUE (presets.save ("Seed"));
    const auto seed = juce::ValueTree::fromXml (presets.fileFor ("Seed").loadFileAsString());
    ASSERT_TRUE (seed.isValid());
    const auto file = presets.fileFor ("Fuzzed");
    const auto end = deadline();
    while (more (end, 60))
    {
        const auto& b = next();
        const float threshold = -1.0f - static_cast<float> (runs % 40);
        const auto xml = treeWith (b, threshold, seed.createCopy()).createXml();
        ASSERT_TRUE (xml->writeTo (file));
        ASSERT_TRUE (presets.load ("Fuzzed"));
        expectRestored (b, threshold);
    }
}
} // namespace
