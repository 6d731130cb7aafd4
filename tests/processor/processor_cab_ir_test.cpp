// The processor's side of the cabinet impulse: restoreCabIr on products with fixed cabinets and
// with files, and publishing the impulse the state selects.
#include "ProcessorFixture.h"

namespace
{
using quen::test::TempFolders;
using quen::test::wavBytes;
using quen::test::writeFile;
using veldra::ProcessorProbe;

struct FilesEngine final : veldra::ProductEngine
{
    explicit FilesEngine (bool f) : fixed (f) {}
    int syncChannel() override { return 0; }
    int channelIndex() const override { return 0; }
    void forgetCabText() override {}
    bool fixedCabinets() const override { return fixed; }
    bool fixed;
};
} // namespace

TEST (CabIrLibrary, RestoreTakesAUserFileOnlyWhereCabinetsAreFiles)
{
    TempFolders folders;
    writeFile (veldra::CabIrLibrary::userIrFolder ("QuenmarBass").getChildFile ("stray.wav"), wavBytes ({ 0.5f, 0.25f }, 48000.0));
    for (const bool fixed : { true, false })
    {
        veldra::AmpProcessor p (veldra::quen::product());
        p.engine = std::make_unique<FilesEngine> (fixed);
        juce::ValueTree root ("root");
        juce::ValueTree node ("state");
        // A ValueTree is a shared handle: restoreCabIr is given root, and what it writes to the
        // "state" child can be read back through node.
        root.addChild (node, -1, nullptr);
        p.restoreCabIr (root);
        // With fixed cabinets the property stays unset and reads as an empty string; otherwise the
        // name is the file's, without its extension.
        EXPECT_EQ (node.getProperty ("cab_ir_name").toString(), fixed ? "" : "stray") << fixed;
        if (! fixed)
        {
            // The name alone is not enough: the key written beside it must find an impulse in the
            // processor's own store.
            EXPECT_NE (p.embeddedIrs.find (node.getProperty ("cab_ir_user").toString()), nullptr);
        }
    }
}

TEST (CabIrLibrary, PublishingCountsNewImpulsesOnly)
{
    TempFolders folders;
    veldra::AmpProcessor p (veldra::quen::product());
    p.syncEngine();
    // A copy, so the later publishes cannot change the baseline they are compared with.
    const auto first = ProcessorProbe (p).cabinet.currentCabIr;
    ASSERT_TRUE (first.valid);
    EXPECT_EQ (first.key, ProcessorProbe (p).cabinet.lastCabKey);
    const auto bytes = std::make_shared<const juce::MemoryBlock> ("abc", 3);
    // The bytes differ from the current ones, so this shows that the key alone decides whether an
    // impulse is new.
    ProcessorProbe (p).publishCabIr (bytes, first.key, {});   // the same key: nothing changes
    EXPECT_EQ (ProcessorProbe (p).cabinet.currentCabIr.generation, first.generation);
    EXPECT_EQ (ProcessorProbe (p).cabinet.currentCabIr.bytes, first.bytes);
    ProcessorProbe (p).publishCabIr (bytes, "user:x", {});
    EXPECT_EQ (ProcessorProbe (p).cabinet.currentCabIr.generation, first.generation + 1);
    EXPECT_EQ (ProcessorProbe (p).cabinet.currentCabIr.bytes, bytes);
    EXPECT_EQ (ProcessorProbe (p).cabinet.currentCabIr.key, "user:x");
}

// The processor hands the library its own state: the cab_ir row, the user key in the parameter
// tree and the impulses in its embedded store.
TEST (CabIrLibrary, TheProcessorsChoiceFollowsItsStateAndStore)
{
    TempFolders folders;
    veldra::AmpProcessor p (veldra::quen::product());
    // A user key outranks the cab_ir row, as the steps below show, so it is cleared before the row
    // is tested.
    for (auto id : { "cab_ir_user", "cab_ir_name", "cab_ir_from" })
        p.parameters.state.removeProperty (id, nullptr);
    auto* cabIr = p.parameters.getParameter ("cab_ir");
    ASSERT_NE (cabIr, nullptr);
    cabIr->setValueNotifyingHost (cabIr->convertTo0to1 (21.0f));
    EXPECT_EQ (p.cabIrChoice().key(), "factory:21");

    const auto key = p.embeddedIrs.store ("abc", 3);
    p.parameters.state.setProperty ("cab_ir_user", key, nullptr);
    EXPECT_EQ (p.cabIrChoice().key(), "user:" + key);
    // The row still holds 21, yet a user key the store lacks is reported as missing and does not
    // fall back to factory:21.
    p.parameters.state.setProperty ("cab_ir_user", "0000000000000000-9", nullptr);
    EXPECT_EQ (p.cabIrChoice().key(), "missing:0000000000000000-9");
}
