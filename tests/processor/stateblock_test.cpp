/*
 * Checks how a plug-in's saved state is built, encoded, decoded, restored and migrated, and how a
 * state file is read from disk. Most tests start from Fixture, whose small parameter tree stands
 * in for the live plug-in state: saving captures it into a Workspace tree, and restoring applies a
 * tree back onto it. The migration tests build their trees by hand and run each migration twice,
 * because a second pass must change nothing. Juce::ValueTree is a handle to a shared node, so a
 * test holding a child sees edits made through the root, and takes createCopy where it needs a
 * snapshot.
 */
#include "CraftedAudio.h"
#include "processor/Product.h"
#include "processor/SharedConstants.h"
#include "processor/StateBlock.h"
#include "processor/StateFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using namespace veldra::state;

// Stores the id as an ordinary property, which is what lets the tests find a parameter with
// getChildWithProperty ("id", ...) whatever its position.
juce::ValueTree param (const char* id, double value)
{
    juce::ValueTree p ("PARAM");
    p.setProperty ("id", id, nullptr);
    p.setProperty ("value", value, nullptr);
    return p;
}

// The two callbacks capture this, so a Fixture must stay where it was constructed: a copied or
// moved one would still read and write the first object's state.
struct Fixture
{
    juce::ValueTree state { "state" };
    veldra::Workspace ws;
    EmbeddedIrStore store;
    // Counts calls to apply, so a test can tell one restore from several.
    int applied = 0;

    Fixture()
    {
        state.appendChild (param ("in_trim", 0.0), nullptr);
        state.appendChild (param ("cab_ir", 29.0), nullptr);
        // Hands out a deep copy, so editing a saved tree or a slot leaves the live state alone.
        ws.capture = [this] { return state.createCopy(); };
        // Fills the existing node instead of replacing the handle, so other handles to the state
        // see the restored values.
        ws.apply = [this] (const juce::ValueTree& t) { state.copyPropertiesAndChildrenFrom (t.createCopy(), nullptr); ++applied; };
    }

    // Embedding runs on the finished workspace tree because it looks there for the keys that the
    // states name. With no key in any state, no EmbeddedIRs child is added.
    juce::ValueTree save (const veldra::Product& product)
    {
        auto tree = writeWorkspace (ws);
        embedCabIrs (tree, store);
        stampProduct (tree, product);
        tree.setProperty ("input", veldra::shared::inputChannelIds[0], nullptr);
        return tree;
    }
};

// Returns a reference to one shared product, so a test that needs a variant copies it with auto
// and changes only the copy.
const veldra::Product& bass() { return veldra::quen::product(); }

TEST (StateBlock, FreshSaveHasTheWorkspaceLayout)
{
    Fixture f;
    // Goes through bytes and back, so the checks below cover the encoding as well as the layout.
    const auto block = encodeBlock (f.save (bass()));
    const auto tree = decodeBlock (block.getData(), static_cast<int> (block.getSize()));
    ASSERT_TRUE (tree.hasType ("Workspace"));
    EXPECT_EQ (static_cast<int> (tree["schema"]), 1);
    EXPECT_EQ (static_cast<int> (tree["count"]), 4);
    EXPECT_EQ (static_cast<int> (tree["active"]), 0);
    EXPECT_EQ (tree["product"].toString(), "QuenmarBass");
    EXPECT_EQ (tree["chain"].toString(), "bass");
    EXPECT_EQ (tree["input"].toString(), "left");
    ASSERT_EQ (tree.getNumChildren(), 2);   // Live, Snaps; no EmbeddedIRs
    EXPECT_TRUE (tree.getChild (0).hasType ("Live"));
    EXPECT_TRUE (tree.getChild (0).getChild (0).hasType ("state"));
    const auto snaps = tree.getChild (1);
    ASSERT_EQ (snaps.getNumChildren(), 4);
    // An empty slot is still written, as a Snap with its index and no state inside; the missing
    // child is what marks it empty.
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (static_cast<int> (snaps.getChild (i)["i"]), i);
        EXPECT_EQ (snaps.getChild (i).getNumChildren(), 0);
    }
}

TEST (StateBlock, DecodeAndChainAcceptance)
{
    Fixture f;
    auto good = f.save (bass());
    auto bytes = encodeBlock (good);

    struct Case { const char* what; juce::MemoryBlock block; bool decodes; };
    juce::MemoryBlock truncated (bytes.getData(), bytes.getSize() / 2);
    juce::MemoryBlock notXml ("garbage bytes that are not a block", 34);
    // Encodes like any other tree, yet has to be turned down on decoding: a Workspace needs a
    // state inside Live as well as the right root type.
    auto emptyLive = good.createCopy();
    emptyLive.getChildWithName ("Live").removeAllChildren (nullptr);
    juce::ValueTree other ("Preset");
    for (const auto& c : { Case { "good", bytes, true }, Case { "truncated", truncated, false }, Case { "not xml", notXml, false },
                           Case { "empty live", encodeBlock (emptyLive), false }, Case { "other root", encodeBlock (other), false } })
        EXPECT_EQ (decodeBlock (c.block.getData(), static_cast<int> (c.block.getSize())).isValid(), c.decodes) << c.what;
    EXPECT_FALSE (decodeBlock (nullptr, 0).isValid());

    struct Stamp { const char* chain; bool bassAccepts; };
    // A root without a chain stamp counts as guitar, so the bass refuses it and the guitar accepts
    // it. In each row the two products must give opposite answers.
    for (const auto& s : { Stamp { "bass", true }, Stamp { "guitar", false }, Stamp { nullptr, false } })
    {
        juce::ValueTree root ("state");
        if (s.chain != nullptr)
            root.setProperty ("chain", s.chain, nullptr);
        EXPECT_EQ (acceptsChain (root, bass()), s.bassAccepts) << (s.chain ? s.chain : "unstamped");
        auto guitar = bass();
        guitar.kind = veldra::ProductKind::guitar;
        EXPECT_EQ (acceptsChain (root, guitar), ! s.bassAccepts) << (s.chain ? s.chain : "unstamped");
    }
}

TEST (StateBlock, RestoreClampsActiveAndIgnoresBadSnaps)
{
    Fixture f;
    juce::ValueTree root ("Workspace");
    // An index beyond the four slots comes back as 0, not as the nearest slot, 3.
    root.setProperty ("active", 7, nullptr);
    juce::ValueTree live ("Live");
    auto liveState = f.state.createCopy();
    // Differs from the 0.0 in the fixture's own state, so finding 3.0 after the restore shows that
    // Live was applied.
    liveState.getChildWithProperty ("id", "in_trim").setProperty ("value", 3.0, nullptr);
    live.appendChild (liveState, nullptr);
    root.appendChild (live, nullptr);
    juce::ValueTree snaps ("Snaps");
    // Appends one Snap per call. The index -99 is a marker for leaving the "i" property out
    // altogether, not a value that gets written.
    auto snap = [&] (int i, bool withChild)
    {
        juce::ValueTree s ("Snap");
        if (i != -99)
            s.setProperty ("i", i, nullptr);
        if (withChild)
            s.appendChild (f.state.createCopy(), nullptr);
        snaps.appendChild (s, nullptr);
    };
    snap (0, true);    // the active slot (7 clamps to 0): stays empty
    snap (-99, true);  // no index
    snap (2, false);   // no child
    snap (3, true);
    snap (9, true);    // out of range
    root.appendChild (snaps, nullptr);

    restoreWorkspace (f.ws, root);
    EXPECT_EQ (f.ws.active, 0);
    EXPECT_FALSE (f.ws.slots[0].isValid());
    EXPECT_FALSE (f.ws.slots[1].isValid());
    EXPECT_FALSE (f.ws.slots[2].isValid());
    EXPECT_TRUE (f.ws.slots[3].isValid());
    // Only Live goes through apply; the accepted snap is just kept in its slot.
    EXPECT_EQ (f.applied, 1);
    EXPECT_DOUBLE_EQ (f.state.getChildWithProperty ("id", "in_trim")["value"], 3.0);
    EXPECT_EQ (f.ws.slotCount, 4);
}

TEST (StateBlock, EmbeddedIrsRoundTripAndAreCapped)
{
    Fixture f;
    // A one-sample 16-bit mono WAV.
    const auto wav = quen::test::audio::riff ({ { "fmt ", quen::test::audio::fmt (1, 1, 48000, 16) }, { "data", { 0x00, 0x40 } } });
    const juce::MemoryBlock ir (wav.data(), wav.size());
    const auto key = f.store.store (ir.getData(), ir.getSize());
    // The WAV takes 12 bytes of RIFF header, 24 of format chunk and 10 of data chunk, 46 in all.
    // The key ends in that size: 16 digits, a dash and two digits make 19 characters.
    ASSERT_EQ (key.length(), 19);   // 16 hex digits, "-46"
    EXPECT_EQ (key, EmbeddedIrStore::contentHash (ir.getData(), ir.getSize()));
    f.state.setProperty ("cab_ir_user", key, nullptr);
    f.ws.slots[2] = f.state.createCopy();   // two states name the same key: embedded once

    auto tree = f.save (bass());
    auto embedded = tree.getChildWithName ("EmbeddedIRs");
    ASSERT_EQ (embedded.getNumChildren(), 1);

    // An oversized IR beside the good one is dropped, one the cabinet cannot read is refused
    // and named by the state that names its key; the good one and the rest survive.
    juce::MemoryBlock huge (maxEmbeddedIrBytes + 1, true);
    juce::ValueTree big ("IR");
    big.setProperty ("data", juce::var (huge), nullptr);
    // The handle shares its node with the tree, so this append changes the tree that is restored
    // below.
    embedded.appendChild (big, nullptr);
    // Exactly 16 bytes: the chunk's name is there, but neither its size nor its body, hence the
    // reason expected in the report.
    const juce::MemoryBlock header ("RIFF....WAVEfmt ", 16);
    juce::ValueTree bad ("IR");
    bad.setProperty ("data", juce::var (header), nullptr);
    embedded.appendChild (bad, nullptr);
    // Slot 1 was saved empty, so the state appended next becomes its child 0.
    auto snap = tree.getChildWithName ("Snaps").getChild (1);
    snap.appendChild (f.state.createCopy(), nullptr);
    snap.getChild (0).setProperty ("cab_ir_user", EmbeddedIrStore::contentHash (header.getData(), header.getSize()), nullptr);
    // The report takes its name for the refused IR from here, since the IR entry itself carries
    // only data.
    snap.getChild (0).setProperty ("cab_ir_name", "Broken", nullptr);

    // Starts empty, so whatever it holds afterwards came out of the tree and not from the store
    // that made the key.
    EmbeddedIrStore fresh;
    const auto report = restoreEmbeddedIrs (fresh, tree);
    // Restoring takes the embedded bytes out of the tree once they are dealt with. The three
    // entries end up as one stored, one dropped and one refused.
    EXPECT_FALSE (tree.getChildWithName ("EmbeddedIRs").isValid());
    EXPECT_EQ (report.stored, 1);
    EXPECT_EQ (report.dropped, 1);
    ASSERT_EQ (report.refused.size(), 1u);
    EXPECT_EQ (report.refused[0].key, EmbeddedIrStore::contentHash (header.getData(), header.getSize()));
    EXPECT_EQ (report.refused[0].name, "Broken");
    EXPECT_EQ (report.refused[0].why, "is a WAV without a format chunk");
    EXPECT_EQ (fresh.size(), 1u);
    ASSERT_NE (fresh.find (key), nullptr);
    EXPECT_EQ (*fresh.find (key), ir);
    EXPECT_TRUE (tree.getChildWithName ("Live").isValid());
    EXPECT_EQ (fresh.store (nullptr, 0), "");
}

TEST (StateBlock, CabinetOpeningMigrationIsIdempotent)
{
    juce::ValueTree state ("state");
    state.appendChild (param ("cab_ir", 21.0), nullptr);          // "DARK MATTER", the old opening
    state.setProperty ("cab_ir_name", "02-dark-matter", nullptr);
    state.setProperty ("cab_ir_from", "made from 02-dark-matter.wav", nullptr);
    juce::ValueTree channels ("quen"), channel ("SLOW");
    channel.setProperty ("cabinet", "02-dark-matter", nullptr);
    channels.appendChild (channel, nullptr);
    state.appendChild (channels, nullptr);
    juce::ValueTree root ("Workspace");
    juce::ValueTree live ("Live");
    // Appended without copying, so state and channel below show what the migration did through
    // root.
    live.appendChild (state, nullptr);
    root.appendChild (live, nullptr);

    const bool fileCabinets = true;   // this product has a product engine
    EmbeddedIrStore store;
    int loads = 0;
    // Stands in for reading the new opening cabinet. It checks the row it is asked for and counts
    // its calls, so a repeated load would show.
    auto loader = [&] (int row) { ++loads; EXPECT_EQ (row, 29); return juce::MemoryBlock ("red giant bytes", 15); };

    migrateCabinetOpening (root, fileCabinets, store, loader);
    EXPECT_EQ (static_cast<int> (state.getChildWithProperty ("id", "cab_ir")["value"]), 29);
    EXPECT_EQ (static_cast<int> (state["cab_opening"]), 29);
    EXPECT_EQ (state["cab_ir_name"].toString(), "11-red-giant");
    EXPECT_EQ (state["cab_ir_from"].toString(), "made from 11-red-giant.wav");
    EXPECT_NE (store.find (state["cab_ir_user"].toString()), nullptr);
    EXPECT_EQ (channel["cabinet"].toString(), "11-red-giant");
    EXPECT_EQ (loads, 1);

    // Has to be a deep copy: a second handle to the same nodes would compare equal whatever the
    // next pass did.
    const auto once = root.createCopy();
    migrateCabinetOpening (root, fileCabinets, store, loader);
    EXPECT_TRUE (root.isEquivalentTo (once));
    EXPECT_EQ (loads, 1);

    // A state whose choice is another cabinet keeps it; only the opening marker is set.
    juce::ValueTree other ("state");
    other.appendChild (param ("cab_ir", 5.0), nullptr);
    // The root here is a bare state with no Workspace around it, which the migration handles too.
    migrateCabinetOpening (other, fileCabinets, store, loader);
    EXPECT_EQ (static_cast<int> (other.getChildWithProperty ("id", "cab_ir")["value"]), 5);
    EXPECT_EQ (static_cast<int> (other["cab_opening"]), 29);
}

TEST (StateBlock, OffsetParamValueClamps)
{
    juce::ValueTree state ("state");
    state.appendChild (param ("gate_threshold", -75.0), nullptr);
    // The arguments after the id are the offset, the lowest and the highest value: -75 - 10 = -85,
    // which is held at -80.
    offsetParamValue (state, "gate_threshold", -10.0f, -80.0f, -10.0f);
    EXPECT_DOUBLE_EQ (state.getChild (0)["value"], -80.0);
    // An unknown id is ignored; no PARAM is created for it.
    offsetParamValue (state, "missing", 5.0f, 0.0f, 1.0f);
    EXPECT_EQ (state.getNumChildren(), 1);
}

// The first argument of refresh forces a write. Without it, a write needs a change and at least
// ten calls since the last one.
TEST (SavedBlock, WritesAtMostEveryTenTicksAfterAChangeAndNeverDuringARestore)
{
    Fixture f;
    SavedBlock saved;
    int builds = 0;
    auto build = [&] { ++builds; return f.save (bass()); };

    saved.refresh (true, f.ws, build);
    EXPECT_EQ (builds, 1);
    saved.dirty = true;                 // a change right after a write waits for the tenth call
    for (int i = 0; i < 9; ++i)
        saved.refresh (false, f.ws, build);
    EXPECT_EQ (builds, 1);
    saved.refresh (false, f.ws, build);
    EXPECT_EQ (builds, 2);
    EXPECT_FALSE (saved.dirty.load());

    // Thirty calls are well past the ten-call spacing, so only the absence of a change holds the
    // write back.
    for (int i = 0; i < 30; ++i)
        saved.refresh (false, f.ws, build);
    EXPECT_EQ (builds, 2);              // nothing changed: nothing written
    saved.dirty = true;                 // after a quiet spell the next call writes at once
    saved.refresh (false, f.ws, build);
    EXPECT_EQ (builds, 3);

    // The dirty flag is left unset here, so the slot alone must trigger the write. The previous
    // write has just happened, hence the ten calls.
    f.ws.slots[3] = f.state.createCopy();   // a slot changing is seen by identity
    for (int i = 0; i < 10; ++i)
        saved.refresh (false, f.ws, build);
    EXPECT_EQ (builds, 4);

    const juce::MemoryBlock received ("host bytes", 10);
    // Received bytes raise pendingRestores, and while it is above zero even a forced refresh
    // builds nothing. The copy handed out is then the received block, not a save of the state from
    // before the restore.
    saved.keepReceived (received.getData(), received.getSize());
    EXPECT_EQ (saved.pendingRestores.load(), 1);
    saved.refresh (true, f.ws, build);
    EXPECT_EQ (builds, 4);
    EXPECT_EQ (saved.copy(), received);
}
} // namespace

namespace
{
TEST (StateBlock, InputOffsetMigrationMovesTrimAndGateOnceInEveryState)
{
    auto legacy = bass();
    // Only a product that names a legacy property has its states migrated, so the test sets one on
    // a copy.
    legacy.legacyTrimProperty = "in_offset";

    auto state = [] (double trim, double gate, int offset) {
        juce::ValueTree s ("state");
        s.appendChild (param ("in_trim", trim), nullptr);
        s.appendChild (param ("gate_threshold", gate), nullptr);
        s.setProperty ("in_offset", offset, nullptr);
        return s;
    };
    juce::ValueTree root ("Workspace"), live ("Live"), snaps ("Snaps"), snap ("Snap");
    live.appendChild (state (2.0, -40.0, 6), nullptr);
    snap.appendChild (state (-20.0, -78.0, 6), nullptr);   // both clamp at their floors
    snaps.appendChild (snap, nullptr);
    root.appendChild (live, nullptr);
    root.appendChild (snaps, nullptr);

    migrateInputOffset (root, legacy);
    struct Expect { juce::ValueTree s; double trim, gate; };
    // The old offset is subtracted from both values: 2 - 6 = -4 and -40 - 6 = -46. In the snap,
    // -20 - 6 = -26 is held at -24 and -78 - 6 = -84 at -80.
    for (const auto& e : { Expect { live.getChild (0), -4.0, -46.0 }, Expect { snap.getChild (0), -24.0, -80.0 } })
    {
        EXPECT_DOUBLE_EQ (e.s.getChildWithProperty ("id", "in_trim")["value"], e.trim);
        EXPECT_DOUBLE_EQ (e.s.getChildWithProperty ("id", "gate_threshold")["value"], e.gate);
        EXPECT_FALSE (e.s.hasProperty ("in_offset"));
    }
    const auto once = root.createCopy();
    migrateInputOffset (root, legacy);   // the property is gone: a second pass is a no-op
    EXPECT_TRUE (root.isEquivalentTo (once));

    // This product names no legacy property: its states pass through untouched.
    auto untouched = state (2.0, -40.0, 6);
    migrateInputOffset (untouched, bass());
    EXPECT_TRUE (untouched.hasProperty ("in_offset"));
    EXPECT_DOUBLE_EQ (untouched.getChild (0)["value"], 2.0);
}
} // namespace

// A state file the user picks is refused by its size or kind before a byte is read: sparse files
// cost no disk (64 GiB would not fit in memory), and a FIFO nobody writes to would block the
// reader for good.
TEST (StateFile, ReadsARegularFileWithinTheBoundAndRefusesTheRestUnread)
{
    const auto folder = juce::File::createTempFile ("quen-state-file");
    ASSERT_TRUE (folder.createDirectory());
    // Holds zero bytes in the middle, so a reader that stopped at the first zero would fail the
    // comparison. Written with sizeof, the file also includes the literal's closing zero, 14 bytes
    // in all.
    const char saved[] = "VC2!\x05\0\0\0state";
    const auto small = folder.getChildFile ("small.state");
    ASSERT_TRUE (small.replaceWithData (saved, sizeof (saved)));
    const auto fifo = folder.getChildFile ("silent.fifo");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    // Extending an empty file with truncate sets its length without writing any data.
    const auto sparse = [&] (const char* name, off_t size) {
        const auto f = folder.getChildFile (name);
        f.create();
        EXPECT_EQ (::truncate (f.getFullPathName().toRawUTF8(), size), 0);
        return f;
    };
    // The sizes are converted to off_t before the arithmetic, because 64 << 30 does not fit in a
    // 32-bit int.
    const struct { juce::File file; const char* why; } cases[] = {
        { small, "" },
        { sparse ("past.state", off_t (veldra::state::largestStateFileBytes) + 1), "is larger than 256 MiB" },
        { sparse ("image.state", off_t (64) << 30), "is larger than 256 MiB" },
        { fifo, "is not a regular file" },
        { folder.getChildFile ("missing.state"), "was not found" },
    };
    for (const auto& c : cases)
    {
        // A new block for each case, so bytes from an earlier read cannot hide a refusal that
        // leaves data behind.
        juce::MemoryBlock out;
        EXPECT_EQ (veldra::state::readStateFile (c.file, out), c.why) << c.file.getFileName();
        if (*c.why == 0)
            EXPECT_EQ (out, juce::MemoryBlock (saved, sizeof (saved)));
        else
            EXPECT_EQ (out.getSize(), 0u) << c.file.getFileName();
    }
    folder.deleteRecursively();
}
