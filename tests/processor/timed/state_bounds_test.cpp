// Host blocks and preset files at and past every bound of the XML reader, through the real
// processor's restore (on the message thread and off it) and the preset reader: a block under the
// bounds restores, and its timer ticks after, a block past them is refused naming the bound, and
// either way the work is linear in the block's size. The executable runs under a ctest TIMEOUT:
// a check or a walk of the state that goes quadratic again fails by timing out (a million
// attributes took hours so), not by a speed figure.
#include "../CraftedXml.h"
#include "../ProcessorFixture.h"

#include "processor/BoundedXml.h"
#include "processor/ChannelEngine.h"
#include "processor/ChannelPresets.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace
{
using namespace veldra::state;
using quen::test::repeated;
using quen::test::wrapXml;

struct Case
{
    const char* what;
    std::function<juce::String (const juce::String& live)> make;   // what goes into the live state's opening tag
    std::function<juce::String (int i)> children;                   // children of the live state, one per call
    int childCount;
    const char* refusal;                                            // "" for a block that restores
};

// The framework's strings grow by exact-size copies: texts this large are built in a stream.
juce::String attributes (int from, int count, const char* value = "1")
{
    juce::MemoryOutputStream s;
    for (int k = from; k < from + count; ++k)
        s << " p" << k << "=\"" << value << '"';
    return s.toUTF8();
}

double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

struct StateBounds : ::testing::Test
{
    quen::test::TempFolders folders;
    veldra::AmpProcessor p { veldra::quen::product() };
    veldra::channels::Presets presets { p, dynamic_cast<veldra::channels::Engine&> (*p.engine).channels };
};

TEST_F (StateBounds, BlocksAtEveryBoundRestoreAndBlocksPastThemAreRefusedInLinearTime)
{
    juce::MemoryBlock good;
    p.getStateInformation (good);
    const auto text = quen::test::unwrapXml (good);
    const int open = text.indexOf ("<state ") + 7, firstParam = text.indexOf ("<PARAM ");
    ASSERT_GT (open, 7);
    ASSERT_GT (firstParam, open);

    const auto withAttributes = [] (int count, const char* value = "1") {
        return [=] (int i) { return "<quen" + juce::String (i) + attributes (0, count, value) + "/>"; };
    };
    const Case cases[] = {
        { "a million attributes on one element (11 MB)", [] (auto&) { return attributes (0, 1000000); }, {}, 0,
          "an element with more than 1024 attributes" },
        { "40,000 attributes on one element", [] (auto&) { return attributes (0, 40000); }, {}, 0, "an element with more than 1024 attributes" },
        { "5,000 distinct names over five elements", [] (auto&) { return attributes (0, 1000); },
          [] (int i) { return "<quen" + juce::String (i) + attributes (1000 * (i + 1), 1000) + "/>"; }, 4, "more than 4096 distinct names" },
        { "1,000 attributes on each of 64 elements", [] (auto&) { return attributes (0, 1000); }, withAttributes (1000), 63, "" },
        { "a million attributes over 1,000 elements", [] (auto&) { return attributes (0, 1000); }, withAttributes (1000), 999,
          "more than 65536 attributes" },
        { "parameter names as attributes, not finite",
          [] (auto&) { return attributes (0, 1000) + " comp=\"nan\" in_trim=\"inf\" gate_threshold=\"nan\""; },
          [] (int i) { return "<quen" + juce::String (i) + attributes (0, 1000, "nan") + " comp=\"nan\"/>"; }, 63, "" },
        { "16,000 parameter children", [] (auto&) { return juce::String(); },
          [] (int i) { return "<PARAM id=\"x" + juce::String (i) + "\" value=\"1\"/>"; }, 16000, "" },
        { "a million elements", [] (auto&) { return juce::String(); }, [] (int) { return juce::String ("<x/>"); }, 1000000,
          "more than 16384 elements" },
        { "10,000 states naming their own impulses", [] (auto&) { return juce::String(); },
          [] (int i) { return "<n><state cab_ir_user=\"" + juce::String::toHexString (i).paddedLeft ('0', 16) + "-5\"/></n>"; }, 5000, "" },
        { "7,000 escapes in one value", [] (auto&) { return " z=\"" + repeated ("&amp;", 7000) + "\""; }, {}, 0, "" },
        { "2,000,000 escapes in one value (10 MB)", [] (auto&) { return " z=\"" + repeated ("&amp;", 2000000) + "\""; }, {}, 0,
          "more escaped characters" },
        { "an attribute twice", [] (auto&) { return juce::String (" z=\"1\" z=\"2\""); }, {}, 0, "attribute 'z' twice on one element" },
    };
    for (const auto& c : cases)
    {
        juce::MemoryOutputStream crafted;
        crafted << text.substring (0, open) << c.make (text).trimStart() << " " << text.substring (open, firstParam);
        for (int i = 0; i < c.childCount; ++i)
            crafted << c.children (i);
        crafted << text.substring (firstParam);
        const auto block = wrapXml (crafted.toUTF8());

        const auto start = std::chrono::steady_clock::now();
        const auto read = readBinaryXml (block.getData(), block.getSize());
        const double checked = secondsSince (start);
        const int restoresBefore = p.restoreCount;
        p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        const double restored = secondsSince (start);
        for (int tick = 0; tick < 30; ++tick)
            p.timerCallback();
        const double ticked = secondsSince (start);
        // From a host's own thread, then applied on the message thread; then saved as a preset
        // and loaded back.
        std::thread host ([&] { p.setStateInformation (block.getData(), static_cast<int> (block.getSize())); });
        host.join();
        quen::test::pumpUntil ([&] { return p.savedBlock.pendingRestores.load() == 0; }, 30'000);
        if (*c.refusal == 0)
        {
            EXPECT_TRUE (presets.save ("Bound")) << c.what;
            EXPECT_TRUE (presets.load ("Bound")) << c.what;
        }
        std::printf ("%-46s %6.1f MB  check %.3f s, restore %.3f s, 30 ticks %.3f s, from a host thread and as a preset %.3f s\n",
                     c.what, block.getSize() / 1e6, checked, restored - checked, ticked - restored, secondsSince (start) - ticked);
        std::fflush (stdout);

        if (*c.refusal != 0)
        {
            EXPECT_TRUE (read.refusal.contains (c.refusal)) << c.what << ": " << read.refusal;
            EXPECT_EQ (p.restoreCount, restoresBefore) << c.what;
        }
        else
        {
            EXPECT_EQ (read.refusal, "") << c.what;
            EXPECT_GT (p.restoreCount, restoresBefore) << c.what;
        }
    }
}
} // namespace
