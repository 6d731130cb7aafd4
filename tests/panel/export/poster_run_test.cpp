/*
 * Runs PosterRun against a folder on disk, with hand-made pictures and no real waiting, then
 * checks the files and JSON it leaves there. Shoot ties this together: its constructor empties the
 * folder and fills posing, a test may then change posing or put obstacles in the folder, and go()
 * starts the run. Timers collects the delayed steps the run asks for, so none of them happens
 * before runAll(). Posing and obstacles therefore have to be ready before go(), and results that
 * depend on delayed steps can be read only after runAll().
 */
#include "PanelFixture.h"
#include "panel/export/PosterRun.h"

#include <gtest/gtest.h>

#include <deque>

using namespace veldra::face;

namespace
{
// Leftovers of an earlier run are deleted first, because the tests also check that certain files
// do not exist.
juce::File freshFolder (const juce::String& name)
{
    auto f = juce::File (juce::SystemStats::getEnvironmentVariable ("QUEN_TEST_ROOT", "/tmp")).getChildFile ("posters").getChildFile (name);
    f.deleteRecursively();
    f.createDirectory();
    return f;
}

juce::Image solid (int w, int h, juce::Colour c)
{
    juce::Image i (juce::Image::ARGB, w, h, true);
    i.clear (i.getBounds(), c);
    return i;
}

// Timers fired by hand: each entry is (delay, action).
struct Timers
{
    std::deque<std::pair<int, std::function<void()>>> queue;
    // Entries run in the order they were queued and the delay is ignored: a 10000 ms entry queued
    // before a 50 ms one fires first. Each is taken off the queue before its call, since the
    // action may queue further steps, which this same loop then reaches.
    void runAll()
    {
        while (! queue.empty())
        {
            auto next = std::move (queue.front());
            queue.pop_front();
            next.second();
        }
    }
};

// Without a window the six poster keys are absent, not null, which NoWindowAndNoPlacesIsDoneAtOnce
// relies on when it checks hasProperty.
juce::var documentWithPosterKeys (bool window)
{
    auto* root = new juce::DynamicObject();
    root->setProperty ("format", "veldra-web-face");
    root->setProperty ("world", new juce::DynamicObject());
    if (window)
        for (const char* key : { "poster", "poster1x", "posterHalf", "posterStill", "posterHole", "posterWindow" })
            root->setProperty (key, juce::var());
    root->setProperty ("posters", juce::Array<juce::var>());
    root->setProperty ("spriteBounds", new juce::DynamicObject());
    return root;
}

struct Shoot
{
    Timers timers;
    juce::File folder;
    Posing posing;
    std::shared_ptr<PosterRun> run;
    std::vector<std::function<void (juce::Image)>> pendingFrames;
    int finishedCalls = 0;
    bool complete = false;

    Shoot (const juce::String& name, juce::Rectangle<float> window, int places) : folder (freshFolder (name))
    {
        posing.window = window;
        posing.placeCount = places;
        posing.liveNote = "the scene's frame";
        posing.goToPlace = [] (int) {};
        posing.stillFor = [] (int) { return solid (64, 36, juce::Colours::green); };
    }
    void go()
    {
        PosterRun::Seams seams;
        seams.photograph = [] { return solid (418, 235, juce::Colours::transparentBlack); }; // an eighth of full size
        seams.after = [this] (int ms, std::function<void()> f) { timers.queue.emplace_back (ms, std::move (f)); };
        run = PosterRun::start (folder, posing, documentWithPosterKeys (! posing.window.isEmpty()), seams);
        // Attached once start has returned, so a run that ends inside start cannot be counted
        // here.
        run->finished = [this] (bool ok) { ++finishedCalls; complete = ok; };
    }
    juce::var places() const { return juce::JSON::parse (folder.getChildFile ("places.json").loadFileAsString()); }
};

const juce::Rectangle<float> view { 100, 100, 400, 200 };
} // namespace

TEST (PosterRun, PosterWindowTextsForLiveNoneAndMixed)
{
    // delivered holds one answer per grab in the order asked: the main view, place 0, place 1. In
    // the mixed case only place 0 falls back to its still.
    struct Case { const char* name; std::vector<bool> delivered; const char* text; };
    const Case cases[] {
        { "all", { true, true, true }, "live: the scene's frame" },
        { "none", { false, false, false }, "still: the still the app ships, as its STILL mode shows it" },
        { "mixed", { true, false, true }, "live: the scene's frame; where a place's frame could not be had, the still (the still the app ships, as its STILL mode shows it)" },
    };
    for (const auto& c : cases)
    {
        Shoot r (c.name, view, 2);
        int asked = 0;
        r.posing.grabFrame = [&] (int, std::function<void (juce::Image)> deliver) {
            // Not calling deliver stands for a frame that never comes; runAll() then fires the
            // timer that gives up on it.
            if (c.delivered[(std::size_t) asked++])
                deliver (solid (320, 180, juce::Colours::red));
        };
        r.go();
        r.timers.runAll();
        const auto doc = r.places();
        EXPECT_EQ (doc["posterWindow"].toString(), c.text) << c.name;
        EXPECT_EQ (doc["posters"].size(), 2);
        EXPECT_EQ (doc["poster"].toString(), c.delivered[0] ? "poster.webp" : "poster-still.webp");
        EXPECT_EQ (doc["posters"][1]["poster"].toString(), c.delivered[2] ? "poster-1.webp" : "poster-1-still.webp");
        EXPECT_EQ (doc["posterHole"]["posterHalf"].toString(), "poster-hole@half.webp");
        EXPECT_EQ (r.folder.getChildFile ("done.txt").loadFileAsString(), "done");
        EXPECT_TRUE (r.folder.getChildFile ("poster-1-hole@1x.webp").existsAsFile());
        EXPECT_EQ (r.folder.getChildFile ("poster.webp").existsAsFile(), c.delivered[0]);
        EXPECT_TRUE (r.complete);
    }
}

TEST (PosterRun, AFrameAfterTheTimeoutWritesNothing)
{
    Shoot r ("late", view, 0);
    std::function<void (juce::Image)> late;
    r.posing.grabFrame = [&] (int, std::function<void (juce::Image)> deliver) { late = deliver; };
    r.go();
    r.timers.runAll(); // the 10 s timer gives up first
    ASSERT_TRUE (late != nullptr);
    // r still holds the run, so this reaches a living object: the grab it gave up on must be
    // ignored, without a second finish.
    late (solid (320, 180, juce::Colours::red));
    EXPECT_FALSE (r.folder.getChildFile ("poster.webp").exists());
    EXPECT_EQ (r.places()["posterWindow"].toString(), PosterRun::stillText());
    EXPECT_EQ (r.finishedCalls, 1);
}

TEST (PosterRun, NoWindowAndNoPlacesIsDoneAtOnce)
{
    Shoot r ("empty", {}, 0);
    r.go();
    // Nothing was queued, so the files are already written when go() returns.
    EXPECT_TRUE (r.timers.queue.empty());
    const auto text = r.folder.getChildFile ("places.json").loadFileAsString();
    const auto doc = r.places();
    EXPECT_FALSE (doc.hasProperty ("poster"));
    EXPECT_FALSE (doc.hasProperty ("posterWindow"));
    EXPECT_EQ (doc["posters"].size(), 0);
    // size() is 0 for a var that is no array too, so the type is checked separately.
    EXPECT_TRUE (doc["posters"].isArray());
    EXPECT_EQ (r.folder.getChildFile ("done.txt").loadFileAsString(), "done");
    EXPECT_TRUE (text.contains ("\r\n"));
    // Once the CRLF pairs are removed, any newline left was written without its carriage return.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    // Raw bytes, because loadFileAsString would drop a byte-order mark while decoding.
    juce::MemoryBlock bytes;
    r.folder.getChildFile ("places.json").loadFileAsData (bytes);
    EXPECT_NE ((unsigned char) bytes[0], 0xef); // no byte-order mark
}

TEST (PosterRun, FailedWritesAreNamedAndTheirSetsNull)
{
    Shoot r ("blocked", view, 1);
    r.folder.getChildFile ("poster-0-still@1x.webp").getChildFile ("keep").create(); // a folder in a file's place
    r.go();
    r.timers.runAll();
    const auto doc = r.places();
    ASSERT_TRUE (doc["errors"].isArray());
    EXPECT_EQ (doc["errors"][0].toString(), "poster-0-still@1x.webp: could not be written (a folder)");
    // One blocked size is enough to make the whole still set null, while the hole set below is
    // kept.
    EXPECT_TRUE (doc["posters"][0]["still"].isVoid());
    EXPECT_TRUE (doc["posters"][0]["poster"].isVoid()); // it shows the still set
    EXPECT_EQ (doc["posters"][0]["hole"]["poster"].toString(), "poster-0-hole.webp");
    EXPECT_EQ (r.folder.getChildFile ("done.txt").loadFileAsString(), "done");
    EXPECT_FALSE (r.complete);
}

// An empty folder of the user's where a file goes is kept, never replaced, and named; the run
// still ends and says it is incomplete.
TEST (PosterRun, AnEmptyFolderInAFilesPlaceIsKeptAndNamed)
{
    for (const char* name : { "poster-0-still@1x.webp", "places.json", "done.txt" })
    {
        Shoot r (juce::String ("empty-") + name, view, 1);
        const auto folder = r.folder.getChildFile (name);
        ASSERT_TRUE (folder.createDirectory());
        r.go();
        r.timers.runAll();
        EXPECT_TRUE (folder.isDirectory()) << name;
        EXPECT_EQ (r.finishedCalls, 1) << name;
        EXPECT_FALSE (r.complete) << name;
        // Read from the run itself, since places.json is one of the files blocked here.
        EXPECT_TRUE (r.run->errors.contains (juce::String (name) + ": could not be written (a folder)")) << r.run->errors.joinIntoString (", ");
    }
}

TEST (PosterRun, DroppingTheRunStopsIt)
{
    Shoot r ("dropped", {}, 2);
    r.go();
    // This drops the test's only reference; the steps still queued must neither keep the run alive
    // nor finish its work.
    r.run.reset(); // the editor closed
    r.timers.runAll();
    EXPECT_FALSE (r.folder.getChildFile ("done.txt").exists());
    EXPECT_FALSE (r.folder.getChildFile ("places.json").exists());
}

TEST (PosterRun, ShotsHideTheirComponentsAndTakeTheHolePicture)
{
    Shoot r ("hide", {}, 1);
    juce::Component shown, hidden;
    shown.setVisible (true);
    hidden.setVisible (false);
    std::vector<bool> visibleDuringShot;
    std::vector<bool> holeCalls;
    // The null entry has to be skipped, and hidden was invisible beforehand, so restoring means
    // putting back the earlier state rather than showing everything.
    r.posing.hideForShot = { &shown, nullptr, &hidden };
    r.posing.holeMode = [&] (bool on) { holeCalls.push_back (on); visibleDuringShot.push_back (shown.isVisible()); };
    r.go();
    r.timers.runAll();
    EXPECT_EQ (holeCalls, (std::vector<bool> { true, false }));
    // The second false shows that hole mode is switched off before the components reappear.
    EXPECT_EQ (visibleDuringShot, (std::vector<bool> { false, false }));
    EXPECT_TRUE (shown.isVisible());
    EXPECT_FALSE (hidden.isVisible());
}
