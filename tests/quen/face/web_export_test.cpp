// The web export of the product face into a temporary folder: the trigger, the description's
// text form, numbers and colours, every named image decoding at its size (Debian's dwebp), the
// product's world, the poster place, the cabin-dial hole and the frame arrival after close.
#include "ConsoleFixture.h"
#include "FakeSeams.h"
#include "StagedArt.h"

#include "processor/AmpProcessor.h"
#include "quen/face/QuenEditor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace veldra;
using namespace veldra::quen;

namespace
{
using ::quen::test::stageArt;

// Deletes whatever an earlier run left under this name and returns the path without creating it. A
// test can therefore take the folder's existence as proof that the export made it, and a test that
// writes there itself has to create it first.
juce::File scratch (const juce::String& name)
{
    auto f = juce::File (juce::SystemStats::getEnvironmentVariable ("QUEN_TEST_ROOT", "/tmp")).getChildFile ("web").getChildFile (name);
    f.deleteRecursively();
    return f;
}


// The size dwebp decodes a file at, "none" when it does not decode.
juce::String decodedSize (const juce::File& file)
{
    juce::ChildProcess dwebp;
    if (! dwebp.start (juce::StringArray { "dwebp", file.getFullPathName(), "-o", "/dev/null" }))
        return "no dwebp";
    // The output is read to its end before the exit code is asked for, so the code belongs to a
    // process that has finished decoding. ChildProcess collects the error stream by default too,
    // which is where dwebp prints its report.
    const auto text = dwebp.readAllProcessOutput();
    if (dwebp.getExitCode() != 0 || ! text.contains ("Dimensions:"))
        return "none";
    // For "Dimensions: 1672 x 941 (with alpha). Format: lossy" the cut at the first full stop
    // leaves "1672 x 941 (with alpha)" and the cut at " (" leaves "1672 x 941". Without alpha the
    // second cut finds nothing and trim takes off the trailing space.
    return text.fromFirstOccurrenceOf ("Dimensions: ", false, false).upToFirstOccurrenceOf (".", false, false)
        .upToFirstOccurrenceOf (" (", false, false).trim();
}

// Walks the parsed JSON depth first and collects the distinct .webp names, so a file named in
// several places counts once. Other strings, numbers and nulls fall through all three branches and
// end the recursion.
void namedFiles (const juce::var& v, juce::StringArray& out)
{
    if (v.isString() && v.toString().endsWith (".webp"))
        out.addIfNotAlreadyThere (v.toString());
    else if (auto* list = v.getArray())
        for (const auto& item : *list)
            namedFiles (item, out);
    else if (auto* o = v.getDynamicObject())
        for (const auto& p : o->getProperties())
        {
            // Objects can be keyed by file name, so the property names are tested as well as their
            // values.
            if (p.name.toString().endsWith (".webp"))
                out.addIfNotAlreadyThere (p.name.toString());
            namedFiles (p.value, out);
        }
}

// Changes the environment of the whole process, so each caller clears the variable again once its
// editor is built. An empty value removes the variable; a test of a variable that is set but empty
// has to call setenv itself.
void setExportVariable (const juce::String& value)
{
    if (value.isEmpty())
        unsetenv ("VELDRA_WEB_EXPORT");
    else
        setenv ("VELDRA_WEB_EXPORT", value.toRawUTF8(), 1);
}

// One whole export through the variable, shared by the tests that read its files: timers of
// 1 ms stand in for the 2.5 s settling; no GL context here, so the posters hold stills. The
// emblem's spring is made one that never settles.
struct Export
{
    // Members are initialised before the constructor's body runs, so an old done.txt is gone
    // before the wait for a new one starts.
    juce::File folder = scratch ("whole");
    juce::String text;
    juce::var document;
    bool finished = false;

    Export()
    {
        stageArt();
        // Declared before the editor, so it is destroyed after the editor that refers to it.
        AmpProcessor processor { productWithFace() };
        setExportVariable (folder.getFullPathName());
        auto editor = std::make_unique<QuenEditor> (processor);
        setExportVariable ({});
        editor->setSize (1672, 941);
        editor->emblem.stiffness = 0.0f;
        // Counted, so the export's fallbacks still waiting once it is done run before the editor
        // goes (a shot whose frame came first leaves its 10 s fallback behind).
        auto waiting = std::make_shared<int> (0);
        // The requested delay is ignored. The counter is shared by value with each callback, so it
        // outlives this scope if a callback does. It drops before the call runs; a call that
        // schedules another raises it again within the same message.
        editor->webAfter = [waiting] (int, std::function<void()> call) {
            ++*waiting;
            juce::Timer::callAfterDelay (1, [waiting, call = std::move (call)] {
                --*waiting;
                call();
            });
        };
        editor->webExportFinished = [this] (bool complete) { finished = complete; };
        veldra::face::runMessagesUntil ([this] { return folder.getChildFile ("done.txt").existsAsFile(); }, 300.0);
        veldra::face::runMessagesUntil ([waiting] { return *waiting == 0; }, 30.0);
        // The raw text is kept beside the parsed document because parsing loses how numbers were
        // written, which some checks compare digit by digit.
        text = folder.getChildFile ("places.json").loadFileAsString();
        document = juce::JSON::parse (text);
    }
    static Export& once()
    {
        static Export e;
        return e;
    }
};
} // namespace

TEST (WebExportTrigger, UnsetEmptyOrClosedBeforeItRunsCreatesNothing)
{
    stageArt();
    AmpProcessor processor { productWithFace() };
    const auto folder = scratch ("never");
    // The first case leaves the variable unset and keeps the editor open; the second names a
    // folder but closes the editor before any message has run, so work put off to the message loop
    // finds it gone.
    for (const auto& [value, closeFirst] : { std::pair { juce::String(), false }, std::pair { folder.getFullPathName(), true } })
    {
        setExportVariable (value);
        auto editor = std::make_unique<QuenEditor> (processor);
        setExportVariable ({});
        if (closeFirst)
            editor.reset();
        ::quen::test::pump();
        // The condition is never true, so messages run for the whole period and a delayed export
        // would get its chance to create the folder.
        veldra::face::runMessagesUntil ([] { return false; }, 0.1);
        EXPECT_FALSE (folder.exists()) << "variable '" << value << "'";
        editor.reset();
    }
    setenv ("VELDRA_WEB_EXPORT", "", 1);
    auto editor = std::make_unique<QuenEditor> (processor);
    unsetenv ("VELDRA_WEB_EXPORT");
    veldra::face::runMessagesUntil ([] { return false; }, 0.1);
    EXPECT_EQ (editor->webFace, juce::var()) << "an empty variable exports nothing";
}

static void doneMarkerAndTextForm()
{
    auto& e = Export::once();
    ASSERT_TRUE (e.folder.getChildFile ("done.txt").existsAsFile());
    EXPECT_TRUE (e.finished) << "every file written";
    juce::MemoryBlock done;
    e.folder.getChildFile ("done.txt").loadFileAsData (done);
    EXPECT_EQ (done.toString(), "done");

    // Read as raw bytes, since loading the file as a String would drop a byte-order mark before it
    // could be seen.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (e.folder.getChildFile ("places.json").loadFileAsData (bytes));
    const auto* b = static_cast<const unsigned char*> (bytes.getData());
    ASSERT_GT (bytes.getSize(), 3u);
    EXPECT_FALSE (b[0] == 0xef && b[1] == 0xbb && b[2] == 0xbf) << "no byte-order mark";
    int bare = 0, lines = 0;
    // A line feed counts as a whole line only after a carriage return; one at the very start, or
    // after any other byte, counts as bare. No bare ones means CRLF throughout.
    for (size_t i = 0; i < bytes.getSize(); ++i)
        if (b[i] == '\n')
            (i > 0 && b[i - 1] == '\r') ? ++lines : ++bare;
    EXPECT_EQ (bare, 0);
    EXPECT_GT (lines, 100);

    // Parsed objects keep their properties in file order, so comparing the joined names checks the
    // order as well as the set. A new top-level key must be added here at the place where it is
    // written.
    const juce::StringArray order { "format", "schema", "stage", "cabin", "cabin1x", "cabinHalf", "cabinScale", "drive", "keys",
                                    "keySize", "holes", "holeKeySize", "sliders", "sliderNames", "sliderCapAngle", "sliderCapLength",
                                    "faderCapLength", "faderCapSquash", "inMeter", "inFader", "outMeter", "outFader", "tuner", "lamps",
                                    "emblemFace", "emblemMark", "emblemLit", "version", "load", "memory", "preset", "gateDoor",
                                    "limiterDoor", "gateDoorAngle", "limiterDoorAngle", "meterDots", "lampDot", "readingPx",
                                    "readingsFit", "tunerStrip", "lineup", "boostLevel", "look", "window", "stills", "world",
                                    "poster", "poster1x", "posterHalf", "posterStill", "posterHole", "posterWindow", "posters",
                                    "posterPatches", "spriteBounds" };
    juce::StringArray keys;
    ASSERT_NE (e.document.getDynamicObject(), nullptr);
    for (const auto& p : e.document.getDynamicObject()->getProperties())
        keys.add (p.name.toString());
    EXPECT_EQ (keys.joinIntoString (" "), order.joinIntoString (" "));
}

static void numbersAndColours()
{
    // Floats appear widened to double: 0.7f is written as 0.699999988079071 and 5.00001f as
    // 5.000010013580322. The comma after the schema number keeps 4 from matching 40.
    const auto& text = Export::once().text;
    for (const char* form : { "\"pointerGlow\": \"#9778ffff\"", "\"idle\": \"#b9a6ff59\"", "\"litAlpha\": 0.699999988079071",
                              "\"riseSeconds\": 5.000010013580322", "\"fallSeconds\": 5.000010013580322", "\"schema\": 4,",
                              "\"cabSteps\": 12" })
        EXPECT_TRUE (text.contains (form)) << form;
}

static void everyNamedFileDecodes()
{
    auto& e = Export::once();
    juce::StringArray files;
    namedFiles (e.document, files);
    EXPECT_EQ (files.size(), 3 + 4 * 6 + 5);   // the cabin set, 4 posters of stills and holes, 5 sprites
    EXPECT_TRUE (files.contains ("sprites/knob-drive.webp"));
    for (const auto& name : files)
    {
        const auto file = e.folder.getChildFile (name);
        ASSERT_TRUE (file.existsAsFile()) << name;
        const auto size = decodedSize (file);
        // Sprites need only decode. The other images have one of three sizes: full is twice 1672 x
        // 941, and half is 836 x 470 because 470.5 rounds down.
        if (name.startsWith ("sprites/"))
            EXPECT_NE (size, "none") << name;
        else
            EXPECT_EQ (size, name.contains ("@1x") ? "1672 x 941" : name.contains ("@half") ? "836 x 470" : "3344 x 1882") << name;
    }
    EXPECT_TRUE (e.folder.getChildFile ("cabin-dial@half.webp").existsAsFile());
    EXPECT_EQ (decodedSize (e.folder.getChildFile ("cabin-dial.webp")), "3344 x 1882");
    EXPECT_EQ (e.document["posterWindow"].toString(), "still: the still the app ships, as its STILL mode shows it");
    ASSERT_EQ (e.document["posters"].size(), 3);
    EXPECT_EQ (e.document["posters"][2]["poster"].toString(), "poster-2-still.webp");
    EXPECT_FALSE (e.document.hasProperty ("errors"));
    EXPECT_EQ (e.document["stills"].size(), 0) << "no frame arrived, so no still.webp is named";
}

static void worldAndToneEntries()
{
    const auto& d = Export::once().document;
    EXPECT_EQ ((int) d["world"]["gears"], 2);
    EXPECT_EQ (juce::JSON::toString (d["world"]["channelGears"], true), "[1, 2]");
    EXPECT_EQ (d["world"]["lever"]["stops"].size(), 3);
    EXPECT_EQ ((double) d["world"]["lever"]["stops"][2], 886.0);
    EXPECT_TRUE (d["world"]["lever"]["does"].toString().startsWith ("place 0 PARK")) << "the lever's description is its text";
    const auto channels = d["lineup"]["channels"];
    ASSERT_EQ (channels.size(), 2);
    for (int c = 0; c < 2; ++c)
    {
        const auto tones = channels[c]["face"]["tones"];
        ASSERT_EQ (tones.size(), 4) << c;
        // A property that is null and one that is absent both read as void.
        EXPECT_TRUE (tones[0]["tone"].isVoid()) << "no presence control";
        EXPECT_EQ (tones[0]["param"].toString(), "quen_presence");
        EXPECT_EQ ((int) tones[1]["tone"], 0);
        EXPECT_EQ (tones[3]["text"].toString(), "TREBLE");
    }
    EXPECT_EQ (d["spriteBounds"].getDynamicObject()->getProperties().size(), 5);   // knobs, caps and the lit emblem
}

// Each process makes the export once: the checks of the one export are one test.
TEST (WebExport, WholeExportIntoATemporaryFolder)
{
    // A failed ASSERT leaves only the function it stands in, so the later groups are still
    // checked.
    doneMarkerAndTextForm();
    numbersAndColours();
    everyNamedFileDecodes();
    worldAndToneEntries();
}

TEST (WebExport, PosterPlaceFollowsBypassAndChannel)
{
    stageArt();
    AmpProcessor processor { productWithFace() };
    auto editor = std::make_unique<QuenEditor> (processor);
    editor->setSize (1672, 941);
    const auto folder = scratch ("place");
    struct Case
    {
        int lever, place, shown;
    };
    for (const auto& c : { Case { 0, 0, 0 }, Case { 2, 2, 2 } })
    {
        editor->moveLever (c.lever);
        // Detent 1 differs from both expected results, 0 and 2, so the check below passes only if
        // webExtras itself moves the lever to the place it shows.
        editor->lever.detent = 1;
        // These live on the stack, so no var may take them: a counted reference dropping to zero
        // would delete an object that was not allocated on the heap.
        juce::DynamicObject root, world;
        editor->webExtras (folder, root, world);
        EXPECT_EQ (editor->posing.posterPlace, c.place) << "lever " << c.lever;
        EXPECT_EQ (editor->lever.detent, c.shown) << "lever " << c.lever;
        EXPECT_EQ (editor->posing.placeCount, 3);
        EXPECT_EQ (editor->posing.hideForShot.size(), 1u);
    }
    EXPECT_EQ (decodedSize (folder.getChildFile ("cabin-dial@1x.webp")), "1672 x 941");
}

// Scans a 180 by 180 square around the dial and sorts pixels by the distance of their centre from
// (238.4, 1129.8). Up to 75.1 they must be fully clear, from 76.1 fully opaque; the ring between
// is the soft edge, and inside the box its alpha is not checked.
TEST (WebExport, CabinDialHoleIsRoundSoftAndNowhereElse)
{
    juce::Image image (juce::Image::ARGB, 3344, 1882, true);
    image.clear (image.getBounds(), juce::Colours::white);
    cutDialHole (image);
    int inside = 0, outside = 0;
    for (int y = 1040; y < 1220; ++y)
        for (int x = 150; x < 330; ++x)
        {
            const auto a = image.getPixelAt (x, y).getAlpha();
            const double r = std::hypot (x + 0.5 - 238.4, y + 0.5 - 1129.8);
            const bool inBox = y >= 1053 && y <= 1206 && x >= 161 && x <= 314;
            if (r <= 75.1)
            {
                EXPECT_EQ (a, 0) << x << "," << y;
                ++inside;
            }
            else if (r >= 76.1 || ! inBox)
            {
                EXPECT_EQ (a, 255) << x << "," << y;
                ++outside;
            }
        }
    // The counts guard against a scan that misses the dial: a circle of radius 75.1 covers about
    // 17,700 pixels, and about 14,200 of the 32,400 scanned lie beyond 76.1.
    EXPECT_GT (inside, 17000);
    EXPECT_GT (outside, 10000);
    // The last pixel is (160, 1052), one short of the box's first corner (161, 1053) in both
    // directions, so the image and the box share no pixel.
    juce::Image small (juce::Image::ARGB, 161, 1053, true);
    small.clear (small.getBounds(), juce::Colours::white);
    cutDialHole (small);
    EXPECT_EQ (small.getPixelAt (160, 1052).getAlpha(), 255) << "too small to hold the dial";
}

TEST (WebExport, FrameArrivalKeepsTheFirstStillAndIsDroppedAfterClose)
{
    stageArt();
    AmpProcessor processor { productWithFace() };
    auto editor = std::make_unique<QuenEditor> (processor);
    const auto folder = scratch ("arrival");
    // scratch leaves the folder absent, and the still is written into it below.
    folder.createDirectory();
    juce::Image red (juce::Image::RGB, 64, 36, true), blue (juce::Image::RGB, 64, 36, true);
    red.clear (red.getBounds(), juce::Colours::red);
    blue.clear (blue.getBounds(), juce::Colours::blue);

    int calls = 0;
    auto count = [&calls] (juce::Image) { ++calls; };
    QuenEditor::frameArrival (*editor, folder, count) ({});
    EXPECT_FALSE (editor->stillImage.isValid()) << "an invalid frame is passed on, not kept";
    QuenEditor::frameArrival (*editor, folder, count) (red);
    // The second valid frame still reaches the callback, which makes three calls with the invalid
    // one, but the kept image stays red.
    QuenEditor::frameArrival (*editor, folder, count) (blue);
    EXPECT_EQ (calls, 3);
    EXPECT_EQ (editor->stillImage.getPixelAt (0, 0), juce::Colours::red);
    EXPECT_EQ (decodedSize (folder.getChildFile ("still.webp")), "64 x 36");

    // The callback is taken while the editor lives and called after it is gone, so it has to
    // notice the closing without touching the dead editor.
    auto late = QuenEditor::frameArrival (*editor, folder, count);
    editor.reset();
    // The still from the red frame is removed first, so a file found at the end could only come
    // from the late call.
    folder.getChildFile ("still.webp").deleteFile();
    late (blue);
    EXPECT_EQ (calls, 3) << "a frame after the editor closed is dropped";
    EXPECT_FALSE (folder.getChildFile ("still.webp").exists());
}
