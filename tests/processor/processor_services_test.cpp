// Message-thread services: the demo loop loader, user cabinet impulse import, cabinet
// synthesis requests, and the embedded impulses riding in the saved state.
#include "CraftedAudio.h"
#include "CraftedImpulses.h"
#include "ProcessorFixture.h"

#include <sys/stat.h>
#include "synth/CabImpulse.h"
#include "synth/CabinetFile.h"
#include "synth/FactoryCabinets.h"

#include <cstring>

#include <atomic>
#include <thread>

namespace
{
using quen::test::testCabinet;
using quen::test::pumpUntil;
using quen::test::settleCabinet;
using quen::test::TempFolders;
using quen::test::wavBytes;
using quen::test::writeFile;
using quen::test::play;
using quen::test::peak;
using veldra::ProcessorProbe;

struct Services : ::testing::Test
{
    TempFolders folders;
    veldra::AmpProcessor p { veldra::quen::product() };

    juce::File loopFile (int index)
    {
        const auto& set = veldra::AmpProcessor::demoLoops (true);
        return folders.demoFolder().getChildFile (set.files[index]);
    }

    juce::String stateXml() { return p.parameters.copyState().toXmlString(); }
};

// A minimal RIFF/WAVE image: 16-bit mono PCM of `frames` samples, padded with a JUNK chunk
// so that the whole file is `totalBytes` long.
juce::MemoryBlock paddedWav (int frames, size_t totalBytes)
{
    juce::MemoryOutputStream out;
    const auto dataBytes = static_cast<juce::uint32> (frames * 2);
    const auto junk = static_cast<juce::uint32> (totalBytes - (12 + 24 + 8 + dataBytes + 8));
    out.write ("RIFF", 4);
    out.writeInt (static_cast<int> (totalBytes - 8));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort (1);
    out.writeInt (48000);
    out.writeInt (96000);
    out.writeShort (2);
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt (static_cast<int> (dataBytes));
    for (int i = 0; i < frames; ++i)
        out.writeShort (i == 0 ? 16384 : 0);
    out.write ("JUNK", 4);
    out.writeInt (static_cast<int> (junk));
    out.writeRepeatedByte (0, junk);
    return out.getMemoryBlock();
}

TEST (DemoLoopSets, BassSetHasItsFiveLoops)
{
    const auto& bass = veldra::AmpProcessor::demoLoops (true);
    ASSERT_EQ (bass.titles.size(), 5);
    EXPECT_EQ (bass.titles[4], "I am Projection");
    EXPECT_EQ (bass.files[3], "deep-space-is-my-home.wav");
    EXPECT_EQ (veldra::AmpProcessor::demoLoops (false).titles.size(), 9);
}

TEST_F (Services, DemoLoopIndexIsClampedAndSetOnlyOnceTheLoopIsIn)
{
    for (int i = 0; i < 5; ++i)
        writeFile (loopFile (i), wavBytes (std::vector<float> (static_cast<size_t> (100 + i), 0.1f * static_cast<float> (i)), 48000));

    struct Case
    {
        int asked, index, length;
    };
    for (const auto& c : { Case { 7, 4, 104 }, Case { -3, 0, 100 }, Case { 2, 2, 102 } })
    {
        EXPECT_TRUE (p.loadDemoLoop (c.asked)) << p.demoPlayer.demoError;
        EXPECT_EQ (p.demoPlayer.demoIndex, c.index) << c.asked;
        EXPECT_EQ (p.demoPlayer.demoBuffer.getNumSamples(), c.length) << c.asked;
    }

    // A truncated loop and a damaged loop keep the loop that plays, and say why.
    writeFile (loopFile (1), juce::MemoryBlock ("R", 1));
    writeFile (loopFile (3), juce::MemoryBlock ("RIFF\x10\0\0\0WAVEjunkjunk", 20));
    for (int broken : { 1, 3 })
    {
        EXPECT_FALSE (p.loadDemoLoop (broken));
        EXPECT_EQ (p.demoPlayer.demoIndex, 2);
        EXPECT_EQ (p.demoPlayer.demoBuffer.getNumSamples(), 102);
        EXPECT_TRUE (p.demoPlayer.demoError.contains (loopFile (broken).getFileName())) << p.demoPlayer.demoError;
    }
}

TEST_F (Services, PlayingDemoLoopReplacesTheInput)
{
    std::vector<float> loop (50);
    for (size_t i = 0; i < loop.size(); ++i)
        loop[i] = static_cast<float> (i) / 64.0f;
    writeFile (loopFile (0), wavBytes (loop, 48000, 32));   // float WAV: read back exactly
    ASSERT_TRUE (p.loadDemoLoop (0));
    // Bypassed, the host hears the chain's input, which is the loop, delayed by the latency.
    p.bypassParameter->setValueNotifyingHost (1.0f);
    p.prepareToPlay (48000.0, 32);
    p.toAudio.demoPlaying = true;
    const int latency = p.getLatencySamples();
    juce::AudioBuffer<float> buffer (2, latency + 120);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    for (int i : { 0, 31, 32, 49, 50, 119 })
        for (int c = 0; c < 2; ++c)
            EXPECT_FLOAT_EQ (buffer.getSample (c, latency + i), loop[static_cast<size_t> (i % 50)]) << i;
}

TEST_F (Services, UserImpulsesAreRefusedWithAReasonAndNothingChanges)
{
    const auto dir = folders.app.getChildFile ("drop");
    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        const char* reason;
    };
    const std::vector<Case> cases {
        { "empty.wav", {}, "empty" },
        { "text.wav", juce::MemoryBlock ("not audio at all", 16), "not a WAV or AIFF" },
        { "huge.wav", [] { auto b = paddedWav (100, 8'388'608); b.append ("x", 1); return b; }(), "larger than 8 MiB" },
        { "nan.wav", quen::test::craftedImpulse ("all NaN"), "holds no finite sample" },
        { "bits65.wav", quen::test::blockOf (quen::test::audio::craftedAudio()[0].bytes), "states 65 bits per sample" },
        { "adtl.wav", quen::test::blockOf (quen::test::audio::craftedAudio()[1].bytes), "has a 'LIST' chunk of 1000 bytes" },
        { "4kHz.wav", wavBytes (std::vector<float> (100, 0.1f), 4000.0), "has a sample rate of 4000.0 Hz, outside 8000 to 768000 Hz" },
    };
    const auto before = stateXml();
    for (const auto& c : cases)
    {
        const auto f = dir.getChildFile (c.name);
        writeFile (f, c.bytes);
        EXPECT_FALSE (p.loadUserCabIr (f)) << c.name;
        EXPECT_TRUE (ProcessorProbe (p).cabinet.cabIrError.contains (c.reason)) << c.name << ": " << ProcessorProbe (p).cabinet.cabIrError;
    }
    EXPECT_FALSE (p.loadUserCabIr (dir.getChildFile ("absent.wav")));
    EXPECT_TRUE (ProcessorProbe (p).cabinet.cabIrError.contains ("not found"));
    const auto fifo = dir.getChildFile ("pipe.wav");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_FALSE (p.loadUserCabIr (fifo));   // returns: the FIFO is never opened
    EXPECT_TRUE (ProcessorProbe (p).cabinet.cabIrError.contains ("not a regular file")) << ProcessorProbe (p).cabinet.cabIrError;
    EXPECT_EQ (stateXml(), before);
    EXPECT_TRUE (p.embeddedIrs.size() == 0);
}

TEST_F (Services, AnImpulseOfExactlyTheEmbeddedCapIsTaken)
{
    const auto f = folders.app.getChildFile ("cap.wav");
    writeFile (f, paddedWav (1000, 8'388'608));
    ASSERT_EQ (f.getSize(), 8'388'608);
    ASSERT_TRUE (p.loadUserCabIr (f)) << ProcessorProbe (p).cabinet.cabIrError;
    const auto key = p.parameters.state.getProperty ("cab_ir_user").toString();
    EXPECT_EQ (key.length(), 24);   // 16 hex digits, "-", the byte count
    EXPECT_TRUE (key.endsWith ("-8388608"));
    EXPECT_EQ (p.parameters.state.getProperty ("cab_ir_name").toString(), "cap");
    EXPECT_NE (p.embeddedIrs.find (key), nullptr);

    p.syncEngine();   // the cabinet follows the state
    EXPECT_EQ (ProcessorProbe (p).cabinet.lastCabKey, "user:" + key);
    EXPECT_EQ (ProcessorProbe (p).impulse.cabSlot.ir.size(), 1000u);
}

TEST_F (Services, AnImpulseLongerThanTheCabinetPlaysIsStoredAndTheCabinetKeepsItsOwn)
{
    // 8,388,608 bytes of 16-bit samples: 87 seconds at 48 kHz.
    const auto f = folders.app.getChildFile ("long.wav");
    writeFile (f, paddedWav (4'194'278, 8'388'608));
    ASSERT_EQ (f.getSize(), 8'388'608);
    p.prepareToPlay (48000.0, 512);
    p.syncEngine();
    ASSERT_TRUE (ProcessorProbe (p).impulse.cabSlot.ready);
    const auto before = ProcessorProbe (p).impulse.cabSlot.ir;
    ASSERT_TRUE (p.loadUserCabIr (f)) << ProcessorProbe (p).cabinet.cabIrError;
    EXPECT_TRUE (ProcessorProbe (p).cabinet.cabIrError.contains ("keeps playing the impulse it had")) << ProcessorProbe (p).cabinet.cabIrError;
    const auto key = p.parameters.state.getProperty ("cab_ir_user").toString();
    EXPECT_NE (p.embeddedIrs.find (key), nullptr);

    p.syncEngine();
    EXPECT_EQ (ProcessorProbe (p).cabinet.lastCabKey, "user:" + key);
    EXPECT_EQ (ProcessorProbe (p).impulse.cabSlot.ir, before);   // refused by the reader's five-second bound: the old impulse plays on
    EXPECT_TRUE (ProcessorProbe (p).impulse.cabSlot.ready);
    EXPECT_FALSE (ProcessorProbe (p).impulse.cabStage.convolver.pending);
}

TEST_F (Services, CabinetPhaseFlipsTheCabinetsOutputOnTheBassChain)
{
    const auto f = folders.app.getChildFile ("mine.wav");
    writeFile (f, wavBytes ({ 0.5f, -0.25f, 0.125f }, 48000));
    ASSERT_TRUE (p.loadUserCabIr (f));
    p.prepareToPlay (48000.0, 64);
    // What the cabinet's convolver plays for a unit impulse once its switch is over.
    const auto response = [&] {
        p.syncEngine();
        auto& engine = ProcessorProbe (p).impulse.cabStage.convolver.engine;
        std::vector<float> x (64, 0.0f), y (64, 0.0f);
        float* ch[] = { x.data(), y.data() };
        while (engine.switchState.load() != 0)
            engine.process (ch, ch, 64);
        engine.reset();
        std::fill (y.begin(), y.end(), 0.0f);
        x[0] = 1.0f;
        engine.process (ch, ch, 64);
        return std::vector<float> (x.begin(), x.begin() + 4);
    };
    const auto plain = response();
    // The impulse as loaded, levelled by the cabinet's bass-band correction.
    ASSERT_GT (plain[0], 0.5f);
    EXPECT_NEAR (plain[1] / plain[0], -0.5f, 1e-5f);
    EXPECT_NEAR (plain[2] / plain[0], 0.25f, 1e-5f);
    quen::test::setPlain (p, "cab_phase", 1.0f);
    const auto flipped = response();
    for (size_t i = 0; i < plain.size(); ++i)
        EXPECT_NEAR (flipped[i], -plain[i], 1e-6f) << i;
}

TEST_F (Services, EmbeddedImpulsesTravelInTheStateAndTheirAbsenceIsReported)
{
    const auto f = folders.app.getChildFile ("mine.wav");
    writeFile (f, wavBytes ({ 0.5f, 0.25f }, 48000));
    ASSERT_TRUE (p.loadUserCabIr (f));
    juce::MemoryBlock saved;
    p.getStateInformation (saved);

    veldra::AmpProcessor other (veldra::quen::product());
    other.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    EXPECT_TRUE (other.fromHost.stateReceived);
    EXPECT_TRUE (other.missingFileText().isEmpty());
    other.syncEngine();
    EXPECT_EQ (ProcessorProbe (other).impulse.cabSlot.ir.size(), 2u);

    // The same state without its embedded bytes names the missing cabinet and plays silence.
    auto root = veldra::state::decodeBlock (saved.getData(), static_cast<int> (saved.getSize()));
    for (int i = root.getNumChildren(); --i >= 0;)
        if (root.getChild (i).getType().toString() != "Live" && root.getChild (i).getType().toString() != "Snaps")
            root.removeChild (i, nullptr);
    const auto stripped = veldra::state::encodeBlock (root);
    veldra::AmpProcessor third (veldra::quen::product());
    third.setStateInformation (stripped.getData(), static_cast<int> (stripped.getSize()));
    EXPECT_TRUE (third.missingFileText().contains ("mine")) << third.missingFileText();
    EXPECT_TRUE (third.missingFileText().endsWith ("choose another cabinet."));
    third.syncEngine();
    EXPECT_TRUE (third.toAudio.cabIrMissing.load());
    EXPECT_EQ (ProcessorProbe (third).impulse.cabSlot.ir, std::vector<float> { 0.0f });
}

TEST_F (Services, CommittedCabinetRenderBecomesTheUserImpulse)
{
    p.requestCabSynth (testCabinet(), false);
    ASSERT_TRUE (pumpUntil ([&] { return p.parameters.state.hasProperty ("cab_ir_user"); }));
    EXPECT_EQ (p.parameters.state.getProperty ("cab_ir_name").toString(), "4x10-classic");
    EXPECT_EQ (p.parameters.state.getProperty ("cab_ir_from").toString(),
               juce::String::fromUTF8 (cabir::toml::writeState (testCabinet()).c_str()));
    EXPECT_EQ (ProcessorProbe (p).cabinet.cabSynthApplied, p.cabJobs.cabSynthGeneration.load());
    p.syncEngine();
    EXPECT_EQ (ProcessorProbe (p).impulse.cabSlot.ir.size(), 4800u);   // the table's 100 ms at 48 kHz
}

// The factory cabinets a channel's slots name were rendered when the product was built: each
// hand-over is, byte for byte, what the synthesis makes of that choice now (one or two
// microphones), so taking it instead of rendering changes no sample.
TEST_F (Services, EveryFactoryCabinetMadeAtBuildIsItsRender)
{
    for (const auto& cabinet : cabir::factoryCabinets (1))
    {
        const auto made = p.synthCabParts (cabinet.state, false);
        ASSERT_NE (made.wav, nullptr) << cabinet.name;
        cabir::synth::PairRenderer renderer;
        const auto fresh = cabir::synth::synthesiseCab (renderer, cabinet.state, false);
        EXPECT_EQ (made.wav->getSize(), fresh.wav.size()) << cabinet.name;
        EXPECT_EQ (std::memcmp (made.wav->getData(), fresh.wav.data(), std::min (made.wav->getSize(), fresh.wav.size())), 0) << cabinet.name;
        EXPECT_EQ (made.parts != nullptr, ! fresh.micA.empty()) << cabinet.name;
        if (made.parts != nullptr)
        {
            EXPECT_EQ (made.parts->micA, fresh.micA) << cabinet.name;
            EXPECT_EQ (made.parts->micB, fresh.micB) << cabinet.name;
        }
    }
    EXPECT_EQ (cabir::factoryCabinets (1).size(), 12u);
}

TEST_F (Services, LivePreviewsNeverTouchTheStateAndOlderOnesAreDropped)
{
    ASSERT_TRUE (settleCabinet (p));   // the channel's own cabinet first
    p.timerCallback();   // the device choice settles first; the timer then finds nothing to record
    p.timerCallback();
    const auto before = stateXml();
    const auto stored = p.embeddedIrs.size();
    const int last = p.cabJobs.cabSynthGeneration.load() + 3;
    for (int i = 0; i < 3; ++i)
        p.requestCabSynth (testCabinet(), true);
    ASSERT_TRUE (pumpUntil ([&] { return ProcessorProbe (p).cabinet.cabSynthApplied == last; }));
    EXPECT_TRUE (ProcessorProbe (p).cabinet.cabIsSynthesised);
    EXPECT_EQ (ProcessorProbe (p).cabinet.lastCabKey, "live:" + juce::String (last));
    pumpUntil ([] { return false; }, 50);
    EXPECT_EQ (ProcessorProbe (p).cabinet.cabSynthApplied, last);
    EXPECT_EQ (stateXml(), before);
    EXPECT_EQ (p.embeddedIrs.size(), stored);
    // The next synchronisations keep the preview playing while the state's choice stays.
    p.syncEngine();
    p.timerCallback();
    EXPECT_TRUE (ProcessorProbe (p).cabinet.cabIsSynthesised);
    EXPECT_EQ (ProcessorProbe (p).cabinet.lastCabKey, "live:" + juce::String (last));
}
} // namespace

// Drawn-once requests: a cabinet text rendered once per process and adopted only while the
// state still names it.
namespace
{
struct DrawnOnce : Services
{
    juce::String text = juce::String::fromUTF8 (cabir::toml::writeState (testCabinet()).c_str());

    void SetUp() override { ASSERT_TRUE (settleCabinet (p)); }

    void nameCabinet (veldra::AmpProcessor& proc, const juce::String& from, const juce::String& user = {})
    {
        proc.parameters.state.setProperty ("cab_ir_from", from, nullptr);
        if (user.isNotEmpty())
            proc.parameters.state.setProperty ("cab_ir_user", user, nullptr);
        else
            proc.parameters.state.removeProperty ("cab_ir_user", nullptr);   // the channel's adopted cabinet
    }
    bool adopted (veldra::AmpProcessor& proc)
    {
        const auto user = proc.parameters.state.getProperty ("cab_ir_user").toString();
        return user.isNotEmpty() && proc.embeddedIrs.find (user) != nullptr;
    }
    void settle (veldra::AmpProcessor& proc)
    {
        ASSERT_TRUE (pumpUntil ([&] { return proc.cabJobs.cabPool.getNumJobs() == 0; }, 20000));
        pumpUntil ([] { return false; }, 50);   // the posted delivery runs
    }
};

TEST_F (DrawnOnce, AdoptsWhileTheStateNamesTheTextAndASecondProcessorTakesTheCache)
{
    nameCabinet (p, text);
    p.requestDrawnOnce (testCabinet(), text);
    settle (p);
    ASSERT_TRUE (adopted (p));
    EXPECT_EQ (p.parameters.state.getProperty ("cab_ir_name").toString(), "4x10-classic");
    EXPECT_NE (veldra::AmpProcessor::cabPartsCache (text).wav, nullptr);

    veldra::AmpProcessor second { veldra::quen::product() };
    ASSERT_TRUE (settleCabinet (second));
    const int renders = second.cabJobs.pairRenderer != nullptr ? second.cabJobs.pairRenderer->renders : 0;
    nameCabinet (second, text);
    second.requestDrawnOnce (testCabinet(), text);
    settle (second);
    EXPECT_TRUE (adopted (second));
    EXPECT_EQ (second.cabJobs.pairRenderer != nullptr ? second.cabJobs.pairRenderer->renders : 0, renders);   // nothing was rendered
    EXPECT_EQ (second.parameters.state.getProperty ("cab_ir_user"), p.parameters.state.getProperty ("cab_ir_user"));
}

TEST_F (DrawnOnce, DeliveryFollowsWhatTheStateNamesWhenItArrives)
{
    const auto stored = p.embeddedIrs.store ("RIFF", 4);
    struct Case
    {
        const char* what;
        juce::String from, user;
        bool adopts;
    } cases[] = {
        { "the text moved on", "another cabinet", {}, false },
        { "a stored user impulse stays", text, stored, false },
        { "a user impulse missing from the store is replaced", text, "0123456789abcdef-99", true },
    };
    for (const auto& c : cases)
    {
        veldra::AmpProcessor proc { veldra::quen::product() };
        ASSERT_TRUE (settleCabinet (proc));
        nameCabinet (proc, text);
        proc.requestDrawnOnce (testCabinet(), text);
        proc.parameters.state.removeProperty ("cab_ir_user", nullptr);
        nameCabinet (proc, c.from, c.user);
        if (c.user == stored)
            proc.embeddedIrs.store ("RIFF", 4);
        settle (proc);
        EXPECT_EQ (adopted (proc) && proc.parameters.state.getProperty ("cab_ir_user").toString() != c.user, c.adopts) << c.what;
        EXPECT_NE (veldra::AmpProcessor::cabPartsCache (text).wav, nullptr) << c.what;   // the render stays cached
    }
}

TEST_F (DrawnOnce, ARestoredStateWithOnlyItsCabinetTextIsRenderedAgain)
{
    cabir::State choice = testCabinet();
    choice.micA.x = 0.25;   // a text no other test renders
    const auto from = juce::String::fromUTF8 (cabir::toml::writeState (choice).c_str());
    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    auto tree = juce::ValueTree::fromXml (*juce::AudioProcessor::getXmlFromBinary (saved.getData(), static_cast<int> (saved.getSize())));
    std::function<void (juce::ValueTree)> nameIn = [&] (juce::ValueTree node) {
        if (node.hasType ("state"))
        {
            node.setProperty ("cab_ir_from", from, nullptr);
            node.removeProperty ("cab_ir_user", nullptr);
        }
        for (auto child : node)
            nameIn (child);
    };
    nameIn (tree);
    saved.reset();
    juce::AudioProcessor::copyXmlToBinary (*tree.createXml(), saved);
    p.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    settle (p);
    EXPECT_TRUE (adopted (p));
    EXPECT_EQ (p.parameters.state.getProperty ("cab_ir_from").toString(), from);
}

TEST_F (DrawnOnce, ARestoredBlockDrawsTheCabinetsOfTheStatesItKeepsAndNoOthers)
{
    // Texts no other test renders: the live state's, a kept slot's, and those of state nodes the
    // restore never keeps (slots past the workspace's count, the active slot's, a state under an
    // element no reader knows), each of which was rendered and cached for the rest of the process.
    auto textFor = [] (double x) {
        cabir::State choice = testCabinet();
        choice.micA.x = x;
        return juce::String::fromUTF8 (cabir::toml::writeState (choice).c_str());
    };
    const auto live = textFor (0.125), kept = textFor (0.375);
    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    auto tree = juce::ValueTree::fromXml (*juce::AudioProcessor::getXmlFromBinary (saved.getData(), static_cast<int> (saved.getSize())));
    ASSERT_TRUE (tree.hasType ("Workspace"));
    tree.setProperty ("active", 0, nullptr);
    auto named = [] (juce::ValueTree node, const juce::String& from) {
        node.setProperty ("cab_ir_from", from, nullptr);
        node.removeProperty ("cab_ir_user", nullptr);
        return node;
    };
    const auto liveState = tree.getChildWithName ("Live").getChild (0);
    named (liveState, live);
    auto snaps = tree.getOrCreateChildWithName ("Snaps", nullptr);
    snaps.removeAllChildren (nullptr);
    auto slot = [&] (int i, const juce::String& from) {
        juce::ValueTree snap ("Snap");
        snap.setProperty ("i", i, nullptr);
        snap.appendChild (named (liveState.createCopy(), from), nullptr);
        snaps.appendChild (snap, nullptr);
    };
    slot (1, live);
    slot (2, kept);
    juce::StringArray never;
    for (int i : { 0, 4, 5, 1000, -1 })
    {
        never.add (textFor (0.5 + 0.001 * (i + 2)));
        slot (i, never[never.size() - 1]);
    }
    never.add (textFor (0.625));
    juce::ValueTree stray ("Elsewhere");
    stray.appendChild (named (liveState.createCopy(), never[never.size() - 1]), nullptr);
    tree.appendChild (stray, nullptr);

    saved.reset();
    juce::AudioProcessor::copyXmlToBinary (*tree.createXml(), saved);
    p.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    settle (p);
    EXPECT_TRUE (adopted (p));
    EXPECT_EQ (p.parameters.state.getProperty ("cab_ir_from").toString(), live);
    EXPECT_NE (veldra::AmpProcessor::cabPartsCache (live).wav, nullptr);
    EXPECT_NE (veldra::AmpProcessor::cabPartsCache (kept).wav, nullptr);
    for (const auto& from : never)
        EXPECT_EQ (veldra::AmpProcessor::cabPartsCache (from).wav, nullptr) << from;

    // The renders of the states the processor keeps outlast a cache filled past its bound by others.
    for (std::size_t i = 0; i <= veldra::AmpProcessor::cabCacheEntries; ++i)
    {
        const veldra::AmpProcessor::CabHandover other { std::make_shared<juce::MemoryBlock> (16), nullptr };
        veldra::AmpProcessor::cabPartsCache ("another session's cabinet " + juce::String (i), &other);
    }
    EXPECT_NE (veldra::AmpProcessor::cabPartsCache (live).wav, nullptr);
    EXPECT_NE (veldra::AmpProcessor::cabPartsCache (kept).wav, nullptr);
}

// Each restore may add renders to the process-wide cache: those no one holds are let go, least
// recently used first, past a count and a byte bound; one still held is never let go.
TEST (CabRenderCache, LetsGoOfTheLeastRecentlyUsedRendersNoOneHolds)
{
    using veldra::AmpProcessor;
    const std::size_t n = AmpProcessor::cabCacheEntries + 8;
    auto name = [] (std::size_t i) { return "cache bound " + juce::String (i); };
    auto cached = [&] (std::size_t i) { return AmpProcessor::cabPartsCache (name (i)).wav != nullptr; };
    AmpProcessor::CabHandover held;
    for (std::size_t i = 0; i < n; ++i)
    {
        const AmpProcessor::CabHandover h { std::make_shared<juce::MemoryBlock> (16), nullptr };
        const auto back = AmpProcessor::cabPartsCache (name (i), &h);
        if (i == 0)
            held = back;
        if (i >= 1)
        {
            ASSERT_TRUE (cached (1)) << i;   // looked up after every store: never the oldest
        }
    }
    EXPECT_TRUE (cached (0));   // held here, though the least recently used
    // Besides entry 1, the newest: each store keeps the bound over the others, the one it adds
    // being held by its caller then.
    for (std::size_t i = 2; i < n; ++i)
        EXPECT_EQ (cached (i), i >= n - AmpProcessor::cabCacheEntries) << i;

    // Past the byte bound, well within the count: two renders of over half the bound each.
    auto store = [] (const juce::String& text, std::size_t bytes) {
        const AmpProcessor::CabHandover h { std::make_shared<juce::MemoryBlock> (bytes), nullptr };
        AmpProcessor::cabPartsCache (text, &h);
    };
    store ("cache bound big 1", AmpProcessor::cabCacheBytes / 2 + 1);
    store ("cache bound big 2", AmpProcessor::cabCacheBytes / 2 + 1);
    store ("cache bound small", 16);
    EXPECT_EQ (AmpProcessor::cabPartsCache ("cache bound big 1").wav, nullptr);
    EXPECT_NE (AmpProcessor::cabPartsCache ("cache bound big 2").wav, nullptr);
}

TEST_F (DrawnOnce, DeletingTheProcessorMidJobAdoptsNothing)
{
    cabir::State choice = testCabinet();
    choice.box = "8x10-classic";
    const auto from = juce::String::fromUTF8 (cabir::toml::writeState (choice).c_str());
    auto proc = std::make_unique<veldra::AmpProcessor> (veldra::quen::product());
    nameCabinet (*proc, from);
    proc->requestDrawnOnce (choice, from);
    juce::Thread::sleep (20);
    proc.reset();   // stops the render; a delivery already posted finds the processor gone
    pumpUntil ([] { return false; }, 100);
    SUCCEED();
}

TEST_F (DrawnOnce, APairHandsOverBothWeightedMicrophonesSummingToTheImpulse)
{
    cabir::State choice = testCabinet();
    choice.micB.on = true;
    const auto h = p.synthCabParts (choice, true);
    ASSERT_NE (h.parts, nullptr);
    const auto decoded = veldra::cabir_bytes::decode (*h.wav);
    ASSERT_EQ (h.parts->micA.size(), decoded.samples.size());
    ASSERT_EQ (h.parts->micB.size(), decoded.samples.size());
    for (std::size_t i = 0; i < decoded.samples.size(); ++i)
        ASSERT_NEAR (h.parts->micA[i] + h.parts->micB[i], decoded.samples[i], 2e-6) << i;
}
} // namespace

// Live, the drawn cabinet renders in the background after a preparation: until it lands the
// cabinet is silent (the raw amplifier never reaches the output), then the convolver's switch
// fades it in. The pool is held so the render cannot land before the silent blocks have played.
TEST_F (Services, WhileTheDrawnCabinetRendersTheCabinetPlaysSilence)
{
    quen::test::setPlain (p, "preamp_on", 0.0f);
    quen::test::PoolHold hold (p.cabJobs.cabPool);
    p.requestCabSynth (testCabinet(), false);   // the state's render, after the hold
    p.prepareToPlay (48000.0, 512);
    p.timerCallback();   // the cabinet step: the channel's render is on its way
    ASSERT_TRUE (p.toAudio.cabAwaitingRender.load());
    const auto before = play (p, 20);
    EXPECT_EQ (peak (before, 0, before.size()), 0.0);

    hold.release();
    ASSERT_TRUE (pumpUntil ([&] {
        play (p, 1);
        p.timerCallback();
        return ! p.toAudio.cabAwaitingRender.load() && ProcessorProbe (p).impulse.cabStage.convolver.engine.switchState.load() == 0;
    }, 20'000));
    const auto after = play (p, 20);
    EXPECT_GT (peak (after, 0, after.size()), 0.01);
}

// A host's non-real-time bounce calls the first block from its own thread right after the
// preparation: that block waits until the cabinet is in place, so the bounce is exactly what a
// player hears once the cabinet has settled — from its first sample.
TEST_F (Services, ANonRealtimeBounceHasTheCabinetFromItsFirstSample)
{
    auto settledReference = [] {
        veldra::AmpProcessor ref (veldra::quen::product());
        quen::test::setPlain (ref, "preamp_on", 0.0f);
        ref.prepareToPlay (48000.0, 512);
        pumpUntil ([&] {
            ref.timerCallback();
            return ref.settleCabinetForBounce();
        }, 20'000);
        return play (ref, 20);
    };
    const auto reference = settledReference();
    ASSERT_GT (peak (reference, 0, 4800), 0.01);

    quen::test::setPlain (p, "preamp_on", 0.0f);
    p.setNonRealtime (true);
    p.prepareToPlay (48000.0, 512);
    std::vector<float> bounced;
    std::atomic<bool> done { false };
    std::thread host ([&] {
        bounced = play (p, 20);
        done = true;
    });
    // The message thread keeps running as a host's does while it bounces.
    pumpUntil ([&] {
        p.timerCallback();
        return done.load();
    }, 20'000);
    host.join();
    ASSERT_EQ (bounced.size(), reference.size());
    for (size_t i = 0; i < bounced.size(); ++i)
        ASSERT_NEAR (bounced[i], reference[i], 1e-6) << "sample " << i;
}
