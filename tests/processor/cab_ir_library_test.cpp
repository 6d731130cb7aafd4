// The impulse-response library: content keys and the store's bounds, the reader's bounds and
// its behaviour on damaged bytes, the choice key's precedence, the bass chain's empty factory
// lookup, folder scans (order, hidden files, a link loop), the user-file note and restoreCabIr
// on products with fixed cabinets and with files.
#include "CraftedImpulses.h"
#include "ProcessorFixture.h"
#include "processor/CabIrLibrary.h"

#include <map>
#include <random>

namespace
{
namespace lib = veldra::CabIrLibrary;
using quen::test::TempFolders;
using quen::test::wavBytes;
using quen::test::writeFile;

struct FilesEngine final : veldra::ProductEngine
{
    explicit FilesEngine (bool f) : fixed (f) {}
    int syncChannel() override { return 0; }
    int channelIndex() const override { return 0; }
    void forgetCabText() override {}
    bool fixedCabinets() const override { return fixed; }
    bool fixed;
};

// Reduces files to their names, so that a scan's order can be compared as one string without the
// temporary folder's path.
juce::StringArray names (const juce::Array<juce::File>& files)
{
    juce::StringArray out;
    for (const auto& f : files)
        out.add (f.getFileName());
    return out;
}
} // namespace

TEST (CabIrLibrary, ContentKeysAndTheStoreBounds)
{
    // A content key is the hash digits, a dash and the length in bytes, here 3.
    EXPECT_EQ (lib::contentHash (juce::MemoryBlock ("abc", 3)), "e71fa2190541574b-3");
    veldra::state::EmbeddedIrStore store;
    // The limit is inclusive: 8 MiB is stored, one byte more is not. A refused block, like an
    // empty one, returns an empty key.
    juce::MemoryBlock cap (8'388'608, true), over (8'388'609, true);
    EXPECT_EQ (lib::storeEmbeddedIr (store, cap), lib::contentHash (cap));
    EXPECT_TRUE (lib::storeEmbeddedIr (store, over).isEmpty());
    EXPECT_TRUE (lib::storeEmbeddedIr (store, {}).isEmpty());
    // The entry found now is compared again after the second store, which shows that equal bytes
    // did not replace it.
    const auto first = store.find (lib::contentHash (cap));
    EXPECT_EQ (lib::storeEmbeddedIr (store, cap), lib::contentHash (cap));   // same bytes: one entry, the first kept
    EXPECT_EQ (store.size(), 1u);
    EXPECT_EQ (store.find (lib::contentHash (cap)), first);

    // A project from an earlier build names the impulse by its hash digits alone: still found;
    // other digits, or the digits of another length, are not.
    const juce::String key = lib::contentHash (cap);
    // The digits before the dash are accepted alone, but just in full: the first 15 of them must
    // not match as a prefix.
    EXPECT_EQ (store.find (key.upToFirstOccurrenceOf ("-", false, false)), first);
    EXPECT_EQ (store.find ("0000000000000000"), nullptr);
    EXPECT_EQ (store.find (key.substring (0, 15)), nullptr);
}

TEST (CabIrLibrary, ReaderBoundsAndDamagedBytes)
{
    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        bool accepted;
    };
    // Both limits are tested on their edge. At 8000 Hz, the lowest rate accepted, 40000 samples
    // last exactly five seconds and pass; sample 40001 goes over. A file with a valid header but
    // no samples is refused as well.
    const Case cases[] = {
        { "48 kHz, 100 samples", wavBytes (std::vector<float> (100, 0.1f), 48000.0), true },
        { "8 kHz, five seconds", wavBytes (std::vector<float> (40000, 0.1f), 8000.0), true },
        { "8 kHz, one sample over five seconds", wavBytes (std::vector<float> (40001, 0.1f), 8000.0), false },
        { "7999 Hz", wavBytes (std::vector<float> (100, 0.1f), 7999.0), false },
        { "no samples", wavBytes ({}, 48000.0), false },
        { "text", juce::MemoryBlock ("hello", 5), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (lib::readerFor (c.bytes.getData(), c.bytes.getSize()) != nullptr, c.accepted) << c.what;

    // Truncated and scrambled WAV and AIFF bytes: a reader or none, never a crash, and never more
    // samples read than the bytes hold, whatever length the damaged header claims.
    juce::MemoryBlock aiff;
    {
        juce::AiffAudioFormat format;
        // The writer owns the stream and completes the file when it is destroyed, so the enclosing
        // scope must end before aiff is used.
        std::unique_ptr<juce::AudioFormatWriter> w (format.createWriterFor (new juce::MemoryOutputStream (aiff, false), 44100.0, 2, 24, {}, 0));
        std::vector<float> x (3000, 0.2f);
        const float* ch[] = { x.data(), x.data() };
        w->writeFromFloatArrays (ch, 2, 3000);
    }
    // A fixed seed repeats the same damage in each run, so a failing round can be reproduced.
    std::mt19937 rng (11);
    for (const auto& source : { wavBytes (std::vector<float> (3000, 0.2f), 48000.0, 24), aiff })
        for (int round = 0; round < 300; ++round)
        {
            // The length runs from 1 to the full size: the copy is not empty, and it may also be
            // untruncated.
            juce::MemoryBlock b (source.getData(), 1 + rng() % source.getSize());
            auto* bytes = static_cast<unsigned char*> (b.getData());
            // Up to three bytes are overwritten, so rounds 0, 4, 8 and so on are merely cut. The
            // writes stay within the first 64 bytes, where the header fields are that a reader has
            // to believe or reject.
            for (int k = round % 4; k > 0; --k)
                bytes[rng() % std::min<size_t> (b.getSize(), 64)] = static_cast<unsigned char> (rng());
            if (auto r = lib::readerFor (b.getData(), b.getSize()))
                EXPECT_LE (veldra::cabir_bytes::readFirstChannel (*r).size(), b.getSize());
        }
}

// Crafted impulses: only the data bytes present count as samples (an AIFF's too), non-finite
// samples become 0, a file with no finite sample is refused by name, a 64-bit float WAV reads,
// and an absurdly scaled float impulse comes back at peak 1.
TEST (CabIrLibrary, CraftedImpulsesReadTheirDataOnly)
{
    struct Expected
    {
        int samples;            // 0: refused
        const char* refusal;    // the reason's start
        float peak;             // of the samples read; 0: not checked
    };
    const std::map<juce::String, Expected> expected {
        { "claims 4800 holds 100", { 100, "", 0.0f } },
        { "1000 bytes", { 318, "", 0.0f } },
        { "64-bit float", { 4800, "", 1.0f } },
        { "one +Inf", { 4800, "", 1.0f } },
        { "all NaN", { 0, "holds no finite sample", 0.0f } },
        { "scaled by 1e30", { 4800, "", 1.0f } },
    };
    for (const auto& c : quen::test::craftedImpulses())
    {
        // A crafted impulse without a row here makes at() throw, so adding one to the shared list
        // fails this test until its expected result is given.
        const auto& e = expected.at (c.name);
        juce::String why;
        // Both steps write to the same reason because either may refuse: the reader on opening, or
        // the sample read when nothing finite is left.
        auto r = lib::readerFor (c.bytes.getData(), c.bytes.getSize(), &why);
        std::vector<float> x;
        if (r != nullptr)
            x = veldra::cabir_bytes::readFirstChannel (*r, &why);
        EXPECT_EQ (static_cast<int> (x.size()), e.samples) << c.name;
        if (e.samples == 0)
            EXPECT_TRUE (why.startsWith (e.refusal)) << c.name << ": " << why;
        for (float v : x)
            ASSERT_TRUE (std::isfinite (v)) << c.name;
        // The search compares magnitudes but returns the sample itself, which may be negative, so
        // the absolute value is taken again: a peak of -1 counts as 1.
        if (e.peak > 0.0f)
            EXPECT_NEAR (std::fabs (*std::max_element (x.begin(), x.end(), [] (float a, float b) { return std::fabs (a) < std::fabs (b); })),
                         e.peak, 1e-3f)
                << c.name;
        // The one-call decode must give the same number of samples as the two steps above,
        // including 0 for a refused file.
        EXPECT_EQ (veldra::cabir_bytes::decode (c.bytes).samples.size(), static_cast<size_t> (e.samples)) << c.name;
    }

    // An AIFF whose sound chunk claims more frames than it holds.
    juce::MemoryBlock aiff;
    {
        juce::AiffAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> w (format.createWriterFor (new juce::MemoryOutputStream (aiff, false), 48000.0, 1, 16, {}, 0));
        std::vector<float> x (1000, 0.2f);
        const float* ch[] = { x.data() };
        w->writeFromFloatArrays (ch, 1, 1000);
    }
    // One mono 16-bit frame takes 2 bytes, so 1200 of the 2000 sound bytes go and 800 remain,
    // while the header still claims 1000 frames.
    aiff.setSize (aiff.getSize() - 2 * 600);   // 400 frames left
    auto r = lib::readerFor (aiff.getData(), aiff.getSize());
    ASSERT_NE (r, nullptr);
    EXPECT_EQ (veldra::cabir_bytes::readFirstChannel (*r).size(), 400u);
}

TEST (CabIrLibrary, ChoiceKeysAndTheBassChainsFactoryLookup)
{
    TempFolders folders;
    veldra::AmpProcessor p (veldra::quen::product());
    // The range starts below zero because the lookup must answer such an index with an empty
    // result too.
    for (int i = -1; i <= 31; ++i)
    {
        const auto r = lib::factoryIr (*p.product, i);
        EXPECT_EQ (r.data, nullptr) << i;
        EXPECT_FALSE (r.inSet) << i;
    }
    // With the user key, name and path gone, the choice falls back to the factory index.
    for (auto id : { "cab_ir_user", "cab_ir_name", "cab_ir_from" })
        p.parameters.state.removeProperty (id, nullptr);
    // A new choice is built for each check, after the state it reads has been changed.
    const auto index = lib::CabIrChoice (p).factoryIndex;
    EXPECT_EQ (lib::CabIrChoice (p).key(), "factory:" + juce::String (index));

    // The bytes go into the store first, so the key resolves and the choice is "user:". A key that
    // the store does not hold turns it into "missing:", followed by the key itself or, once a name
    // is set, by that name.
    const auto key = p.embeddedIrs.store ("abc", 3);
    p.parameters.state.setProperty ("cab_ir_user", key, nullptr);
    EXPECT_EQ (lib::CabIrChoice (p).key(), "user:" + key);
    p.parameters.state.setProperty ("cab_ir_user", "0000000000000000-9", nullptr);
    EXPECT_EQ (lib::CabIrChoice (p).key(), "missing:0000000000000000-9");
    p.parameters.state.setProperty ("cab_ir_name", "Gone", nullptr);
    EXPECT_EQ (lib::CabIrChoice (p).key(), "missing:Gone");
}

TEST (CabIrLibrary, ScansOrderNaturallyFoldersFirstAndEndOnLinkLoops)
{
    // This supplies a unique path, which then serves as a folder and is removed at the end of the
    // test.
    juce::TemporaryFile tmp ("irscan");
    const auto root = tmp.getFile();
    const auto wav = wavBytes ({ 0.5f }, 48000.0);
    // Each file gets the same WAV bytes, notes.txt included, so what is listed depends on the name
    // alone.
    for (auto name : { "Cab 10.wav", "Cab 2.wav", "aa.wav", ".hidden.wav", "notes.txt", "zz/inner.aiff", "Sub/x.WAV" })
        writeFile (root.getChildFile (name), wav);
    // The check passes whether or not the system allows the link. Where it exists, zz/loop leads
    // back to the root and the scan must still end.
    ASSERT_TRUE (root.getChildFile ("zz/loop").createSymbolicLink (root, true) || true);

    juce::Array<juce::File> files;
    lib::flattenIrTree (lib::scanIrFiles (root), files);
    // Sub and zz come before the loose files. Case is ignored, so aa precedes Cab, and digits
    // compare as numbers, so 2 precedes 10; the extension .WAV counts in capitals too.
    EXPECT_EQ (names (files).joinIntoString ("|"), "x.WAV|inner.aiff|aa.wav|Cab 2.wav|Cab 10.wav");

    juce::ValueTree node ("state");
    // The note keeps the path relative to the scanned root with its extension, the bare name
    // without it, and the content key as given.
    lib::noteUserIr (node, root.getChildFile ("Sub/x.WAV"), root, "k-1");
    EXPECT_EQ (node.getProperty ("cab_ir_from").toString(), "Sub/x.WAV");
    EXPECT_EQ (node.getProperty ("cab_ir_name").toString(), "x");
    EXPECT_EQ (node.getProperty ("cab_ir_user").toString(), "k-1");
    root.deleteRecursively();
}

TEST (CabIrLibrary, RestoreTakesAUserFileOnlyWhereCabinetsAreFiles)
{
    TempFolders folders;
    writeFile (lib::userIrFolder ("QuenmarBass").getChildFile ("stray.wav"), wavBytes ({ 0.5f, 0.25f }, 48000.0));
    for (const bool fixed : { true, false })
    {
        veldra::AmpProcessor p (veldra::quen::product());
        p.engine = std::make_unique<FilesEngine> (fixed);
        juce::ValueTree root ("root");
        juce::ValueTree node ("state");
        // The node is shared with the root, so what restoreCabIr writes below the root can be read
        // through node.
        root.addChild (node, -1, nullptr);
        p.restoreCabIr (root);
        EXPECT_EQ (node.getProperty ("cab_ir_name").toString(), fixed ? "" : "stray") << fixed;
        // The file's bytes must also be in the processor's store; a key alone could not bring the
        // impulse back.
        if (! fixed)
            EXPECT_NE (p.embeddedIrs.find (node.getProperty ("cab_ir_user").toString()), nullptr);
    }
}

TEST (CabIrLibrary, PublishingCountsNewImpulsesOnly)
{
    TempFolders folders;
    veldra::AmpProcessor p (veldra::quen::product());
    p.syncEngine();
    // This is a copy, so it keeps the first generation and bytes for comparison after the later
    // publishes.
    const auto first = p.currentCabIr;
    ASSERT_TRUE (first.valid);
    EXPECT_EQ (first.key, p.lastCabKey);
    const auto bytes = std::make_shared<const juce::MemoryBlock> ("abc", 3);
    // The key decides, not the content: these bytes differ from the published ones and are still
    // ignored.
    p.publishCabIr (bytes, first.key, {});   // the same key: nothing changes
    EXPECT_EQ (p.currentCabIr.generation, first.generation);
    EXPECT_EQ (p.currentCabIr.bytes, first.bytes);
    p.publishCabIr (bytes, "user:x", {});
    EXPECT_EQ (p.currentCabIr.generation, first.generation + 1);
    // The comparison is with the pointer passed in: the published record holds that very block.
    EXPECT_EQ (p.currentCabIr.bytes, bytes);
    EXPECT_EQ (p.currentCabIr.key, "user:x");
}
