// The saved state block while a host thread restores and the message thread builds the block at
// the same moment: the interleavings are forced by running the other thread inside the build.
#include "ProcessorFixture.h"

#include <thread>
#include <utility>

namespace
{
using quen::test::pumpUntil;
using quen::test::save;
using quen::test::setPlain;
using quen::test::TempFolders;
using veldra::AmpProcessor;

float value (AmpProcessor& p, const char* id) { return p.parameters.getRawParameterValue (id)->load(); }

// A restore from a host thread lands after the message thread has taken the live state for the
// block it is building, before that block is stored: the host's bytes are newer and must stay
// the block until the restore is applied, so a save from the host's thread in between returns
// exactly what it gave, whichever message-thread call was building.
TEST (StateThreads, ARestoreWhileTheBlockIsBuiltKeepsTheHostBytesUntilItIsApplied)
{
    TempFolders folders;
    struct Case
    {
        const char* what;
        std::function<void (AmpProcessor&)> build;
    };
    const Case cases[] = {
        { "the timer's refresh", [] (AmpProcessor& p) {
             for (int i = 0; i < 10; ++i)
                 p.refreshSavedState (false);
         } },
        { "a save on the message thread", [] (AmpProcessor& p) { save (p); } },
    };
    for (const auto& c : cases)
    {
        AmpProcessor p (veldra::quen::product());
        setPlain (p, "in_trim", 6.0f);
        const auto restored = save (p);
        setPlain (p, "in_trim", -2.0f);
        p.refreshSavedState (true);
        p.savedBlock.dirty.store (true);

        const auto capture = p.workspace.capture;
        bool restoring = true;
        p.workspace.capture = [&] {
            auto live = capture();
            if (std::exchange (restoring, false))
            {
                std::thread host ([&] { p.setStateInformation (restored.getData(), static_cast<int> (restored.getSize())); });
                host.join();
            }
            return live;
        };
        c.build (p);
        p.workspace.capture = capture;
        ASSERT_FALSE (restoring) << c.what << ": the block was not built";

        juce::MemoryBlock seen;
        std::thread host ([&] { seen = save (p); });
        host.join();
        EXPECT_EQ (seen, restored) << c.what;

        ASSERT_TRUE (pumpUntil ([&] { return p.savedBlock.pendingRestores.load() == 0; })) << c.what;
        EXPECT_FLOAT_EQ (value (p, "in_trim"), 6.0f) << c.what;
    }
}

// A parameter listener on another thread marks the state changed while the block is being built
// from the state before that change: the next due refresh must build again.
TEST (StateThreads, AChangeWhileTheBlockIsBuiltLeavesTheNextRefreshDue)
{
    veldra::Workspace ws;
    juce::ValueTree live ("state");
    ws.capture = [&] { return live.createCopy(); };
    veldra::state::SavedBlock saved;
    int builds = 0;
    bool changing = true;
    const auto build = [&] {
        ++builds;
        auto tree = veldra::state::writeWorkspace (ws);
        if (std::exchange (changing, false))
        {
            std::thread listener ([&] { saved.dirty.exchange (true); });
            listener.join();
        }
        return tree;
    };
    saved.refresh (true, ws, build);
    for (int i = 0; i < 10; ++i)
        saved.refresh (false, ws, build);
    EXPECT_EQ (builds, 2);
    EXPECT_FALSE (saved.dirty.load());
}
} // namespace
