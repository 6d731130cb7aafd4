// The editor base's web export with no product part: the description is complete at once
// (no window, no places), its optional keys follow the layout, and a file that cannot be written
// nulls its set, is named in "errors" and still ends the run with "done.txt".
#include "ConsoleFixture.h"
#include "FakeSeams.h"

#include "processor/AmpProcessor.h"

#include <gtest/gtest.h>

using namespace veldra::face;

namespace
{
// Deletes what an earlier run left but does not create the folder again, so old output can't
// satisfy a check. Each test passes its own name to keep its folder apart.
juce::File scratch (const juce::String& name)
{
    auto f = juce::File (juce::SystemStats::getEnvironmentVariable ("QUEN_TEST_ROOT", "/tmp")).getChildFile ("console-web").getChildFile (name);
    f.deleteRecursively();
    return f;
}

// "finished" tells a callback that never ran from one that reported failure, which "complete"
// alone would show as the same false.
struct Run
{
    juce::var document;
    bool finished = false, complete = false;
    juce::String done;
};

Run exportInto (Console& console, const juce::File& folder)
{
    Run r;
    // Set before the export starts, because with nothing to wait for the callback runs inside
    // exportForWeb.
    console.webExportFinished = [&r] (bool ok) { r.finished = true; r.complete = ok; };
    console.exportForWeb (folder);
    r.document = juce::JSON::parse (folder.getChildFile ("places.json"));
    // A missing file loads as an empty string, so comparing with "done" checks both that it exists
    // and what it holds.
    r.done = folder.getChildFile ("done.txt").loadFileAsString();
    return r;
}
} // namespace

TEST (ConsoleWeb, WithoutWindowOrPlacesTheDescriptionIsDoneAtOnce)
{
    quen::test::FakeMenus menus;
    veldra::AmpProcessor processor { veldra::quen::product() };
    Console console (processor, std::make_unique<quen::test::TestPicture>(), quen::test::testPlaces(), {});
    const auto folder = scratch ("plain");
    const auto r = exportInto (console, folder);
    EXPECT_TRUE (r.finished && r.complete);
    EXPECT_EQ (r.done, "done");
    const auto& d = r.document;
    EXPECT_EQ (d["format"].toString(), "veldra-web-face");
    // hasProperty tells an absent key from one written as null; these optional keys must be
    // absent.
    EXPECT_FALSE (d.hasProperty ("poster")) << "no window: no poster keys";
    EXPECT_FALSE (d.hasProperty ("tunerDial")) << "no dial reach";
    EXPECT_EQ (d["posters"].size(), 0);
    EXPECT_EQ ((int) d["meterDots"]["count"], 16);
    EXPECT_EQ (d["cabin1x"].toString(), "cabin@1x.webp");
    EXPECT_TRUE (folder.getChildFile ("cabin@half.webp").existsAsFile());
    EXPECT_EQ (d["emblemFace"].size(), 4);
    EXPECT_EQ (d["posterPatches"][0]["name"].toString(), "history");
    // Comparing the one-line text fixes the order, the count and the integer form of the levels
    // together.
    EXPECT_EQ (juce::JSON::toString (d["boostLevel"]["levels"], true), "[-3, 0, 3, 6, 9]");
    const auto channels = d["lineup"]["channels"];
    ASSERT_GE (channels.size(), 1);
    EXPECT_TRUE (channels[0].hasProperty ("drive"));
    EXPECT_GE ((int) d["lineup"]["cabSteps"], 2);
    // var::size() counts array elements only and gives 0 for an object, so the properties are
    // counted on the object itself.
    EXPECT_EQ (d["spriteBounds"].getDynamicObject()->getProperties().size(), 0) << "a look without art writes no sprites";
}

TEST (ConsoleWeb, AFileThatCannotBeWrittenNullsItsSetAndIsNamed)
{
    quen::test::FakeMenus menus;
    veldra::AmpProcessor processor { veldra::quen::product() };
    Console console (processor, std::make_unique<quen::test::TestPicture>(), quen::test::testPlaces(), {});
    const auto folder = scratch ("blocked");
    // A folder with something in it where a still goes: the rename over it fails.
    folder.getChildFile ("cabin@1x.webp").getChildFile ("keep").create();
    const auto r = exportInto (console, folder);
    EXPECT_TRUE (r.finished);
    EXPECT_FALSE (r.complete);
    EXPECT_EQ (r.done, "done") << "waiting tools still finish";
    // One blocked still nulls all three keys, though only the 1x file failed: the set is given
    // whole or not at all.
    for (const char* key : { "cabin", "cabin1x", "cabinHalf" })
        EXPECT_TRUE (r.document[key].isVoid()) << key;
    // The exact list shows that the blocked file is the only one reported.
    EXPECT_EQ (juce::JSON::toString (r.document["errors"], true), "[\"cabin@1x.webp: could not be written (a folder)\"]");
    EXPECT_EQ (console.webErrors, juce::StringArray { "cabin@1x.webp: could not be written (a folder)" });
}
