// The impulse-response library: content keys and the store's bounds, the reader's bounds and
// its behaviour on damaged bytes, the choice key's precedence from a state tree and a store, the
// bass chain's empty factory lookup, folder scans (order, hidden files, a link loop) and the
// user-file note.
#include "CraftedImpulses.h"
#include "TempRoots.h"
#include "WavBytes.h"
#include "channels/impulses/CabIrLibrary.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include <sys/stat.h>

namespace
{
namespace lib = veldra::CabIrLibrary;
using quen::test::TempRoots;
using quen::test::wavBytes;

void put (const juce::File& f, const juce::MemoryBlock& bytes)
{
    f.getParentDirectory().createDirectory();
    ASSERT_TRUE (f.replaceWithData (bytes.getData(), bytes.getSize()));
}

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
    EXPECT_EQ (lib::contentHash (juce::MemoryBlock ("abc", 3)), "e71fa2190541574b-3");
    veldra::state::EmbeddedIrStore store;
    juce::MemoryBlock cap (8'388'608, true), over (8'388'609, true);
    EXPECT_EQ (lib::storeEmbeddedIr (store, cap), lib::contentHash (cap));
    EXPECT_TRUE (lib::storeEmbeddedIr (store, over).isEmpty());
    EXPECT_TRUE (lib::storeEmbeddedIr (store, {}).isEmpty());
    const auto first = store.find (lib::contentHash (cap));
    EXPECT_EQ (lib::storeEmbeddedIr (store, cap), lib::contentHash (cap));   // same bytes: one entry, the first kept
    EXPECT_EQ (store.size(), 1u);
    EXPECT_EQ (store.find (lib::contentHash (cap)), first);

    // A project from an earlier build names the impulse by its hash digits alone: still found;
    // other digits, or the digits of another length, are not.
    const juce::String key = lib::contentHash (cap);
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
        std::unique_ptr<juce::AudioFormatWriter> w (format.createWriterFor (new juce::MemoryOutputStream (aiff, false), 44100.0, 2, 24, {}, 0));
        std::vector<float> x (3000, 0.2f);
        const float* ch[] = { x.data(), x.data() };
        w->writeFromFloatArrays (ch, 2, 3000);
    }
    std::mt19937 rng (11);
    for (const auto& source : { wavBytes (std::vector<float> (3000, 0.2f), 48000.0, 24), aiff })
        for (int round = 0; round < 300; ++round)
        {
            juce::MemoryBlock b (source.getData(), 1 + rng() % source.getSize());
            auto* bytes = static_cast<unsigned char*> (b.getData());
            for (int k = round % 4; k > 0; --k)
                bytes[rng() % std::min<size_t> (b.getSize(), 64)] = static_cast<unsigned char> (rng());
            if (auto r = lib::readerFor (b.getData(), b.getSize()))
            {
                EXPECT_LE (veldra::cabir_bytes::readFirstChannel (*r).size(), b.getSize());
            }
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
        const auto& e = expected.at (c.name);
        juce::String why;
        auto r = lib::readerFor (c.bytes.getData(), c.bytes.getSize(), &why);
        std::vector<float> x;
        if (r != nullptr)
            x = veldra::cabir_bytes::readFirstChannel (*r, &why);
        EXPECT_EQ (static_cast<int> (x.size()), e.samples) << c.name;
        if (e.samples == 0)
        {
            EXPECT_TRUE (why.startsWith (e.refusal)) << c.name << ": " << why;
        }
        for (float v : x)
            ASSERT_TRUE (std::isfinite (v)) << c.name;
        if (e.peak > 0.0f)
        {
            EXPECT_NEAR (std::fabs (*std::max_element (x.begin(), x.end(), [] (float a, float b) { return std::fabs (a) < std::fabs (b); })),
                         e.peak, 1e-3f)
                << c.name;
        }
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
    aiff.setSize (aiff.getSize() - 2 * 600);   // 400 frames left
    auto r = lib::readerFor (aiff.getData(), aiff.getSize());
    ASSERT_NE (r, nullptr);
    EXPECT_EQ (veldra::cabir_bytes::readFirstChannel (*r).size(), 400u);
}

// The choice's key: "missing:" before "factory:" before "user:". The bass chain plays no factory
// files, so its lookup is empty for every row and nothing is ever missed; a product whose rows
// have no file (no factory folder here) misses the row's file unless its cabinets are fixed.
TEST (CabIrLibrary, ChoiceKeysAndTheBassChainsFactoryLookup)
{
    TempRoots roots;
    const lib::ProductKey bass { "QuenmarBass", true }, files { "ChoiceTestGuitar", false };
    for (int i = -1; i <= 31; ++i)
    {
        const auto r = lib::factoryIr (bass, i);
        EXPECT_EQ (r.data, nullptr) << i;
        EXPECT_FALSE (r.inSet) << i;
    }

    veldra::state::EmbeddedIrStore store;
    const auto stored = store.store ("abc", 3);
    struct Case
    {
        const char* what;
        const char *user, *name;
        float row;
        bool fixed;
        lib::ProductKey product;
        juce::String key;
    };
    const Case cases[] = {
        { "bass, no user impulse", "", "", 29.0f, true, bass, "factory:29" },
        { "bass, the row rounded and clamped", "", "", 40.4f, false, bass, "factory:30" },
        { "bass, a stored user impulse", stored.toRawUTF8(), "Mine", 29.0f, true, bass, "user:" + stored },
        { "bass, a user key not in the store", "0000000000000000-9", "", 29.0f, true, bass, "missing:0000000000000000-9" },
        { "bass, the missing impulse's name", "0000000000000000-9", "Gone", 29.0f, true, bass, "missing:Gone" },
        { "files, the row's file not found", "", "", 29.0f, false, files, "missing:11-red-giant.wav" },
        { "files, fixed cabinets", "", "", 29.0f, true, files, "factory:29" },
    };
    for (const auto& c : cases)
    {
        juce::ValueTree state ("state");
        if (*c.user != 0)
            state.setProperty ("cab_ir_user", c.user, nullptr);
        if (*c.name != 0)
            state.setProperty ("cab_ir_name", c.name, nullptr);
        const lib::CabIrChoice choice (state, c.row, store, c.fixed, c.product);
        EXPECT_EQ (choice.key(), c.key) << c.what;
        EXPECT_EQ (choice.embedded != nullptr, c.key.startsWith ("user:")) << c.what;
    }
}

TEST (CabIrLibrary, ScansOrderNaturallyFoldersFirstAndEndOnLinkLoops)
{
    juce::TemporaryFile tmp ("irscan");
    const auto root = tmp.getFile();
    const auto wav = wavBytes ({ 0.5f }, 48000.0);
    for (auto name : { "Cab 10.wav", "Cab 2.wav", "aa.wav", ".hidden.wav", "notes.txt", "zz/inner.aiff", "Sub/x.WAV" })
        put (root.getChildFile (name), wav);
    ASSERT_TRUE (root.getChildFile ("zz/loop").createSymbolicLink (root, true) || true);

    juce::Array<juce::File> files;
    lib::flattenIrTree (lib::scanIrFiles (root), files);
    EXPECT_EQ (names (files).joinIntoString ("|"), "x.WAV|inner.aiff|aa.wav|Cab 2.wav|Cab 10.wav");

    juce::ValueTree node ("state");
    lib::noteUserIr (node, root.getChildFile ("Sub/x.WAV"), root, "k-1");
    EXPECT_EQ (node.getProperty ("cab_ir_from").toString(), "Sub/x.WAV");
    EXPECT_EQ (node.getProperty ("cab_ir_name").toString(), "x");
    EXPECT_EQ (node.getProperty ("cab_ir_user").toString(), "k-1");
    root.deleteRecursively();
}

// The factory impulse list is read only as a regular file within its 1 MiB bound: a FIFO in its
// place (the shared data folders include the user's own) returned no list only once a writer
// came, which was never.
TEST (CabIrLibrary, TheImpulseListIsReadOnlyAsARegularFileWithinItsBound)
{
    TempRoots roots;
    const auto folder = roots.root.getChildFile ("Factory");
    const auto list = folder.getChildFile ("sets").getChildFile ("QuenmarBass.txt");
    list.getParentDirectory().createDirectory();

    ASSERT_TRUE (list.replaceWithText ("# the factory's impulses\nIRs/a.wav\n\n  IRs/b.wav  \n"));
    EXPECT_EQ (lib::readIrSet (folder, "QuenmarBass"), juce::StringArray ({ "IRs/a.wav", "IRs/b.wav" }));

    ASSERT_TRUE (list.replaceWithText ("IRs/a.wav\n" + juce::String::repeatedString ("#", 1 << 20)));
    EXPECT_TRUE (lib::readIrSet (folder, "QuenmarBass").isEmpty());

    ASSERT_TRUE (list.deleteFile());
    ASSERT_EQ (::mkfifo (list.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_TRUE (lib::readIrSet (folder, "QuenmarBass").isEmpty());
}
