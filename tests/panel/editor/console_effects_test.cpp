// The effect legends over the real processor: tap tempo on a fake clock, the BPM drag, the host
// tempo's effect on the legends and the division menu, the reverb and drive menus, capture
// file names and the capture save through the dialog seam (a FIFO nobody reads among its targets).
#include "ConsoleFixture.h"
#include "FakeSeams.h"

#include "panel/editor/CabinetFiles.h"
#include "processor/AmpProcessor.h"
#include "channels/impulses/CabIrLibrary.h"
#include "processor/SettingsStore.h"
#include "appkit/Paths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>

using veldra::face::Console;

namespace
{
// The fakes are declared before the processor and the console, so they are built first and
// destroyed last. The console goes before the processor whose reference it was given.
struct EffectsTest : ::testing::Test
{
    quen::test::FakeClock clock;
    quen::test::FakeMenus menus;
    quen::test::FakeDialogs dialogs;
    quen::test::FakeMemoryProbe memory;
    veldra::AmpProcessor processor { quen::test::filesProduct() };
    std::unique_ptr<Console> console =
        std::make_unique<Console> (processor, std::make_unique<quen::test::TestPicture>(), quen::test::testPlaces(), Console::Look {});

    // Dereferences the lookup at once, so only an id the processor has may be passed. An optional
    // parameter has to be looked up and compared with nullptr first, as the menu test does for
    // reverb_place.
    juce::RangedAudioParameter& param (const char* id) { return *processor.parameters.getParameter (id); }
    // Turns the normalised 0..1 value back into the parameter's own unit, so that tests compare
    // BPM, indexes or switches directly.
    float plain (const char* id) { return param (id).convertFrom0to1 (param (id).getValue()); }
    // Takes a value in the parameter's own unit and notifies the host and the listeners, as a
    // control move would.
    void set (const char* id, float v) { param (id).setValueNotifyingHost (param (id).convertTo0to1 (v)); }
    const veldra::Workspace::SlotHistory& history() { return processor.workspace.histories[(size_t) processor.workspace.active]; }
    // Polls two ticks more than settleTicks, so a change still waiting has become an undo step
    // before a test counts the steps.
    void settle()
    {
        for (int i = 0; i < processor.workspace.settleTicks + 2; ++i)
            processor.workspace.pollHistory();
    }
    // Cabinet additions run on the import's thread; their results come back through the message loop.
    void cabinetsBack()
    {
        // Ends as soon as the import is done. Otherwise it gives up after 2000 turns of 5 ms,
        // about ten seconds, so a stuck import fails the test rather than hanging it.
        for (int i = 0; i < 2000 && console->addingCabinets(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        ASSERT_FALSE (console->addingCabinets());
    }
};
} // namespace

// Each case gives the gaps between taps in milliseconds. In the third, the last four gaps are 500,
// 600, 600 and 700, with a mean of 600 ms, so 60000 / 600 = 100 BPM; all five would have given
// about 103. Gaps of 100 ms would mean 600 BPM and are held at 240, while gaps of 3000 ms set no
// tempo at all.
TEST_F (EffectsTest, TapsSetTheTempoFromTheMeanOfTheLastFourGaps)
{
    // Taps count only while the delay runs on its own tempo, so the cases below mean nothing
    // without this.
    ASSERT_TRUE (console->ownTempoShown);
    struct Case
    {
        std::vector<double> gaps;
        float expected;   // the tempo after the last tap; 0: left as it was
    };
    const Case cases[] = {
        { { 500 }, 120.0f },
        { { 500, 500, 500 }, 120.0f },
        { { 500, 500, 600, 600, 700 }, 100.0f },
        { { 100, 100 }, 240.0f },
        { { 3000, 3000 }, 0.0f },
    };
    for (const auto& c : cases)
    {
        // A start value that no case expects: a case that must leave the tempo alone then reads 77
        // and not the result of the case before it.
        set ("delay_bpm", 77.0f);
        // Lets the write of 77 become its own undo step before the steps are counted, so that it
        // is not taken for one made by the taps.
        settle();
        const auto steps = history().undo.size();
        // The first tap only starts the measuring. A case with n gaps therefore takes n + 1 taps.
        console->tapTempo();
        for (double gap : c.gaps)
        {
            clock.advance (gap);
            console->tapTempo();
        }
        EXPECT_EQ (plain ("delay_bpm"), c.expected > 0 ? c.expected : 77.0f) << c.gaps.size();
        // Closes the run of taps by hand, so that it can settle into the history without waiting
        // for a pause.
        console->endTapSession();
        settle();
        // The whole run is one undo step however many taps it had: the five-gap case taps six
        // times and still adds one. A run that set no tempo adds none.
        EXPECT_EQ (history().undo.size(), steps + (c.expected > 0 ? 1u : 0u));
        // Without a new step the last entry is an older one, whose label says nothing about the
        // taps.
        if (c.expected > 0)
        {
            EXPECT_EQ (history().undo.back().label, "Tap tempo");
        }
        // Puts a pause longer than the 3000 ms gaps, which already set nothing, between this
        // case's last tap and the next one's first.
        clock.advance (5000);
    }
}

// The drag callback receives increments, which add up: 2 pixels do nothing, 1 more makes 3 and
// gives 101 BPM, and 6 back leaves a sum of -3 and gives 99. That is one BPM for three pixels,
// counted from the 100 at the start of the drag.
TEST_F (EffectsTest, BpmDragNeedsThreePixelsAndAHostTempoHidesIt)
{
    set ("delay_bpm", 100.0f);
    console->bpmLegend.onDragStart();
    console->bpmLegend.onDrag (2.0f);
    EXPECT_EQ (plain ("delay_bpm"), 100.0f);
    console->bpmLegend.onDrag (1.0f);
    EXPECT_EQ (plain ("delay_bpm"), 101.0f);
    console->bpmLegend.onDrag (-6.0f);
    console->bpmLegend.onDragEnd();
    EXPECT_EQ (plain ("delay_bpm"), 99.0f);
    EXPECT_EQ (console->bpmLegend.value, "99 BPM");
    console->bpmLegend.onDoubleClick();
    EXPECT_EQ (plain ("delay_bpm"), 120.0f);

    // The host line is the last item of the menu, which is why the checks read back(). It is there
    // without a host tempo too, with a text that says so.
    console->showDelayMenu();
    ASSERT_FALSE (menus.items.empty());
    EXPECT_EQ (menus.items.back().text, "HOST  (no tempo)");
    // Written straight into the chain's context in place of a playing host. The legends are then
    // refreshed by hand, since nothing here runs the message loop to do it.
    processor.chain.context.hostTempo = 120.0f;
    console->refreshDelayLegends();
    EXPECT_FALSE (console->ownTempoShown);
    EXPECT_FALSE (console->bpmLegend.isVisible());
    console->showDelayMenu();
    EXPECT_EQ (menus.items.back().text, "HOST  120.0 BPM");
    EXPECT_FALSE (menus.items.back().enabled);
    // With the host in charge a tap does nothing.
    set ("delay_bpm", 90.0f);
    // Two taps 500 ms apart would set 120 BPM if they counted, so a tempo still at 90 shows that
    // they were ignored.
    console->tapTempo();
    clock.advance (500);
    console->tapTempo();
    EXPECT_EQ (plain ("delay_bpm"), 90.0f);
    EXPECT_FALSE (console->tapping);
}

TEST_F (EffectsTest, MenusSetTheirParametersAsOneGesture)
{
    // The fake answers the next menu with this item id. Ids start at 1 because a popup menu
    // returns 0 for no choice, so id 9 is division index 8. The choice arrives through the message
    // loop, hence the pump after each menu.
    menus.pick = 9;
    console->showDelayMenu();
    quen::test::pump();
    EXPECT_EQ (menus.items.size(), 15u);   // 13 divisions, separator, host line
    EXPECT_EQ ((int) std::lround (plain ("delay_div")), 8);
    EXPECT_EQ (console->divisionLegend.value, "1/8");

    menus.pick = 2;
    console->showReverbMenu();
    quen::test::pump();
    EXPECT_EQ ((int) std::lround (plain ("reverb_type")), 1);
    // Not every set of parameters has this one, and param() would dereference a null pointer.
    if (processor.parameters.getParameter ("reverb_place") != nullptr)
    {
        // This id lies outside the reverb types, so choosing it must turn the place on and leave
        // the type at the index 1 chosen just before.
        menus.pick = 9002;
        console->showReverbMenu();
        quen::test::pump();
        EXPECT_GT (param ("reverb_place").getValue(), 0.5f);
        EXPECT_EQ ((int) std::lround (plain ("reverb_type")), 1);
    }

    // Zero closes the menu without a choice. The items stay recorded in the fake, and the test
    // picks one by its text instead.
    menus.pick = 0;
    console->showDriveMenu();
    ASSERT_NE (menus.find ("Save the nearest capture as .nam..."), nullptr);
    // The default rig's nearest capture is saved as its plain model text.
    const juce::TemporaryFile saved (".nam");
    // The answer has to be in place before flush(), which is where the waiting dialog is answered
    // and the file written.
    dialogs.chosen = saved.getFile();
    EXPECT_TRUE (menus.choose ("Save the nearest capture as .nam..."));
    dialogs.flush();
    // The file name and the contents checked below come from the loaded rig, so a rig that failed
    // to load stops the test here. The temporary turn lasts to the end of the statement, which
    // covers the read of the rig block.
    ASSERT_TRUE (veldra::AmpProcessor::ServiceTurn (processor).rigBlock().rig.loaded);
    {
        ASSERT_EQ (dialogs.choosers.size(), 1u);
        // Only the fixed front of the name is compared, since the rest depends on which capture is
        // nearest.
        EXPECT_TRUE (dialogs.choosers[0].start.getFileName().startsWith ("QuenmarBass-NamA2-"));
        EXPECT_EQ (dialogs.choosers[0].start.getFileExtension(), ".nam");
        EXPECT_EQ (dialogs.choosers[0].patterns, "*.nam");
        EXPECT_TRUE (saved.getFile().loadFileAsString().trimStart().startsWith ("{"));

        // A corrupt container (the magic and then rubbish) saves nothing and asks nothing.
        const juce::TemporaryFile corrupt (".namz");
        ASSERT_TRUE (corrupt.getFile().replaceWithText ("NAMZ\x01 not a container at all"));
        veldra::device::DeviceLibrary::Pack loose;
        loose.file = corrupt.getFile().getFullPathName().toStdString();
        loose.loose = true;
        // Puts a pack that consists of this one loose file in place of the rig's own, again within
        // a service turn, so that the next save has to read the corrupt container.
        veldra::AmpProcessor::ServiceTurn (processor).rigBlock().pack = std::make_shared<const veldra::device::DeviceLibrary::Pack> (loose);
        console->saveCapture();
        dialogs.flush();
        // Still the one chooser from the save above: the bad file was noticed before any dialog
        // was opened.
        EXPECT_EQ (dialogs.choosers.size(), 1u);
    }
}

// On a sweep of 300 the setting acts as an angle in degrees with its middle, 150, at twelve
// o'clock and 30 degrees to the hour. So 165 is 15 degrees past twelve, or 12h30; 155 is 5 degrees
// past, or 12h10; 0 is five hours before, at 7h, and 300 five hours after, at 5h. An empty
// setting, one that is no number, or a sweep of 0 gives no text.
TEST (CaptureNameTest, HourTextFollowsTheKnobAngleOnTheSweep)
{
    struct Case
    {
        const char* setting;
        int sweep;
        const char* hour;
    };
    const Case cases[] = {
        { "165", 300, "-12h30" }, { "0", 300, "-7h" }, { "150", 300, "-12h" }, { "155", 300, "-12h10" },
        { "", 300, "" }, { "loud", 300, "" }, { "165", 0, "" }, { "300", 300, "-5h" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Console::captureHourText (c.setting, c.sweep), c.hour) << c.setting << " " << c.sweep;
    // The hour text brings its own hyphen, so it is joined on as it is, and the .namz of the
    // source becomes .nam.
    EXPECT_EQ (Console::captureFileName ("QuenmarBass", "Bass Amp 3.namz", Console::captureHourText ("165", 300)),
               "QuenmarBass-NamA2-Bass Amp 3-12h30.nam");
    // The slash, the colon and the question mark are dropped, and so is the inner .v2. With no
    // hour text the name ends at the device's name.
    EXPECT_EQ (Console::captureFileName ("QuenmarBass", "a/b:c?.v2.nam", {}), "QuenmarBass-NamA2-abc.nam");
}

TEST_F (EffectsTest, CaptureSavesThroughTheDialogAndSaysWhenItCannot)
{
    // The store is looked up by product, the same way the console's save reaches it, so the test
    // can read back what the save remembered.
    auto& store = kestrune::appkit::SettingsStore::forProduct (*processor.product);
    const auto settings = store.settingsFile();
    settings.getParentDirectory().createDirectory();
    // The file is damaged before the save, so that remembering the folder is the write that meets
    // it.
    ASSERT_TRUE (settings.replaceWithText ("{ damaged"));

    const juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    const auto target = folder.getFile().getChildFile ("QuenmarBass-NamA2-x.nam");
    // Longer than the two bytes saved over it: a save that only wrote from the start of the file
    // would leave the old tail behind and fail the comparison with "{}".
    ASSERT_TRUE (target.replaceWithText ("an older, longer file that the save replaces whole"));
    dialogs.chosen = target;
    console->saveCaptureAs ({ '{', '}' }, "QuenmarBass-NamA2-x.nam");
    dialogs.flush();
    ASSERT_EQ (dialogs.choosers.size(), 1u);
    EXPECT_EQ (dialogs.choosers[0].title, "Save the capture");
    EXPECT_TRUE (dialogs.choosers[0].save);
    EXPECT_EQ (target.loadFileAsString(), "{}");
    EXPECT_EQ (dialogs.titles.joinIntoString ("|"), "Saved") << "a saved capture says where it is listed";
    // Later checks count the messages of one save, so the fake's lists are emptied after each
    // part.
    dialogs.titles.clear();
    dialogs.texts.clear();
    // The folder is remembered, not the file.
    EXPECT_EQ (store.getValue ("capture_folder", {}).toString(), folder.getFile().getFullPathName());
    // The damaged settings file was kept aside before the folder was written.
    EXPECT_EQ (settings.getSiblingFile ("settings.json.bad").loadFileAsString(), "{ damaged");

    // The next dialog starts in the remembered folder; a folder that cannot be written says so.
    const auto locked = folder.getFile().getChildFile ("locked");
    ASSERT_TRUE (locked.createDirectory());
    locked.setReadOnly (true, false);
    // Permission bits do not hold back a privileged user, for whom the probe file is created after
    // all. The refusal is checked only where the folder really refuses a write.
    if (! locked.getChildFile ("probe").create().wasOk())
    {
        dialogs.chosen = locked.getChildFile ("y.nam");
        console->saveCaptureAs ({ '{', '}' }, "y.nam");
        dialogs.flush();
        // The dialog opened in the folder of the last good save. The choice of the locked folder
        // came later and has no part in where it starts.
        EXPECT_EQ (dialogs.choosers.back().start, folder.getFile().getChildFile ("y.nam"));
        ASSERT_EQ (dialogs.titles.size(), 1);
        EXPECT_EQ (dialogs.titles[0], "Not saved");
        // Only the front is compared, because the reason in the brackets is the system's own
        // wording.
        EXPECT_TRUE (dialogs.texts[0].startsWith (locked.getChildFile ("y.nam").getFullPathName() + " cannot be written (")) << dialogs.texts[0];
        EXPECT_FALSE (locked.getChildFile ("y.nam").exists());
        dialogs.titles.clear();
        dialogs.texts.clear();
    }
    locked.setReadOnly (false, false);

    // A disk that fills part way (a file size limit stands for it): said, and the file that was
    // there is kept whole.
    {
        struct rlimit before {};
        ASSERT_EQ (::getrlimit (RLIMIT_FSIZE, &before), 0);
        // By default this signal ends the process when a write passes the size limit. Ignored, it
        // lets the write fail with an error the save can report.
        const auto oldHandler = std::signal (SIGXFSZ, SIG_IGN);
        struct rlimit small = before;
        // Only the soft limit is lowered. The hard one stays as it was, so the process may raise
        // the soft limit again afterwards.
        small.rlim_cur = 4096;
        dialogs.chosen = target;
        // 65536 bytes against a limit of 4096, so the write starts and then fails part way.
        console->saveCaptureAs (std::vector<std::uint8_t> (64 * 1024, ' '), "QuenmarBass-NamA2-x.nam");
        // The limit holds for each file the process writes, so it is set just before flush(),
        // where the save does its writing, and lifted straight after.
        ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &small), 0);
        dialogs.flush();
        ::setrlimit (RLIMIT_FSIZE, &before);
        // Comes after the limit is lifted, so no write can meet the limit with the old handler
        // back in place.
        std::signal (SIGXFSZ, oldHandler);
        ASSERT_EQ (dialogs.titles.size(), 1);
        EXPECT_EQ (dialogs.titles[0], "Not saved");
        EXPECT_EQ (dialogs.texts[0], target.getFullPathName() + " cannot be written (File too large)");
        // These are the two bytes of the first save: the failed one did not touch the file under
        // its final name.
        EXPECT_EQ (target.loadFileAsString(), "{}");
        dialogs.titles.clear();
        dialogs.texts.clear();
    }

    // Cancelled: nothing written, nothing said.
    dialogs.chosen = juce::File();
    console->saveCaptureAs ({ '{', '}' }, "z.nam");
    dialogs.flush();
    EXPECT_LE (dialogs.titles.size(), 1);
    // The settings folder belongs to the product and not to this test's temporary folder, so the
    // file kept aside is removed by hand.
    settings.getSiblingFile ("settings.json.bad").deleteFile();
}

// A home without a documents folder nor a Devices folder: the chooser opens in a folder that
// exists, and a save into a folder that does not exist says so and is not remembered.
TEST_F (EffectsTest, CaptureChooserStartsInAFolderThatExists)
{
    auto& store = kestrune::appkit::SettingsStore::forProduct (*processor.product);
    // Takes away the Devices folder, which the dialog would otherwise open in when no usable
    // folder is remembered.
    veldra::paths::deviceFolder (processor.product->id).deleteRecursively();
    const juce::TemporaryFile home;
    ASSERT_TRUE (home.getFile().createDirectory());
    const juce::String savedHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    // The home folder is looked up through HOME, so an empty temporary one removes the documents
    // folder as well; the assertion below confirms it.
    setenv ("HOME", home.getFile().getFullPathName().toRawUTF8(), 1);
    ASSERT_FALSE (juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).isDirectory());
    const auto gone = home.getFile().getChildFile ("gone"), removed = home.getFile().getChildFile ("removed");
    // Neither of the two folders is ever created. The remembered one is missing when the dialog
    // opens, and the chosen one is missing when the file is written.
    store.set ("capture_folder", removed.getFullPathName());

    dialogs.chosen = gone.getChildFile ("x.nam");
    console->saveCaptureAs ({ '{', '}' }, "x.nam");
    dialogs.flush();
    // Put back before the assertions that follow, since a fatal one leaves the test and later
    // tests would run with the temporary home.
    setenv ("HOME", savedHome.toRawUTF8(), 1);
    ASSERT_EQ (dialogs.choosers.size(), 1u);
    // With the remembered folder, Devices and documents all missing, the home folder itself is
    // what is left.
    EXPECT_EQ (dialogs.choosers[0].start.getFullPathName(), home.getFile().getChildFile ("x.nam").getFullPathName());
    ASSERT_EQ (dialogs.titles.size(), 1);
    EXPECT_EQ (dialogs.titles[0], "Not saved");
    EXPECT_FALSE (gone.exists());
    // The failed save neither replaced the remembered folder nor cleared it, although that folder
    // does not exist.
    EXPECT_EQ (store.getValue ("capture_folder", {}).toString(), removed.getFullPathName()) << "nothing new remembered";
    store.set ("capture_folder", {});
}

// The dialog opens where a capture must lie to be played, and the word after the save says
// truthfully when (or whether) the device list will show it.
TEST_F (EffectsTest, CaptureDialogOpensInTheDevicesFolderAndSaysWhenTheCaptureIsListed)
{
    auto& store = kestrune::appkit::SettingsStore::forProduct (*processor.product);
    store.set ("capture_folder", {});
    const auto devices = veldra::paths::deviceFolder (processor.product->id);
    ASSERT_TRUE (devices.createDirectory());
    const juce::TemporaryFile elsewhere;
    ASSERT_TRUE (elsewhere.getFile().createDirectory());
    struct Case
    {
        const char* what;
        juce::File chosen;
        const char* says;   // a part of the message after the save
    };
    // The three places differ only in what the message promises: directly in Devices, one folder
    // below it, and outside it, where the capture has to be moved first.
    const Case cases[] = {
        { "in Devices", devices.getChildFile ("a.nam"), "The device list is read when an instance starts" },
        { "in a folder of Devices", devices.getChildFile ("rig").getChildFile ("b.nam"), "once the plug-in is opened again" },
        { "elsewhere", elsewhere.getFile().getChildFile ("c.nam"), "are listed: move it there" },
    };
    for (const auto& c : cases)
    {
        // A successful save remembers its folder, so without this the second and third dialogs
        // would open where the case before had saved.
        store.set ("capture_folder", {});
        // The save does not create a missing folder, so the one below Devices has to exist
        // beforehand.
        c.chosen.getParentDirectory().createDirectory();
        dialogs.choosers.clear();
        dialogs.titles.clear();
        dialogs.texts.clear();
        dialogs.chosen = c.chosen;
        console->saveCaptureAs ({ '{', '}' }, "QuenmarBass-NamA2-x.nam");
        dialogs.flush();
        ASSERT_EQ (dialogs.choosers.size(), 1u) << c.what;
        EXPECT_EQ (dialogs.choosers[0].start, devices.getChildFile ("QuenmarBass-NamA2-x.nam")) << c.what << ": no folder chosen before";
        EXPECT_TRUE (c.chosen.existsAsFile()) << c.what;
        ASSERT_EQ (dialogs.titles.joinIntoString ("|"), "Saved") << c.what;
        EXPECT_TRUE (dialogs.texts[0].startsWith (c.chosen.getFileName())) << c.what;
        EXPECT_TRUE (dialogs.texts[0].contains (c.says)) << c.what << ": " << dialogs.texts[0];
    }
    // A folder the player chose before is where the next dialog opens.
    dialogs.choosers.clear();
    // The last case saved elsewhere and nothing has cleared the setting since, so that folder is
    // the one remembered here.
    console->saveCaptureAs ({ '{', '}' }, "y.nam");
    dialogs.flush();
    ASSERT_EQ (dialogs.choosers.size(), 1u);
    EXPECT_EQ (dialogs.choosers[0].start, elsewhere.getFile().getChildFile ("y.nam"));
    store.set ("capture_folder", {});
    devices.deleteRecursively();
}

using quen::test::writeImpulse;

TEST_F (EffectsTest, DroppedCabinetsLoadTheNewFileAndSwitchTheCabinetOn)
{
    ASSERT_FALSE (console->fixedCabinets());
    const auto user = veldra::CabIrLibrary::userIrFolder (processor.product->id);
    // This cabinet lies in the user's folder already, and the rescan makes the console list it.
    // Dropping it later must not count as adding a new one.
    const auto known = writeImpulse (user.getChildFile ("Known.wav"));
    console->rescanCabinets();
    const juce::TemporaryFile outside;
    const auto fresh = writeImpulse (outside.getFile().getChildFile ("Fresh Cab.wav"));
    const auto huge = outside.getFile().getChildFile ("Huge.wav");
    {
        // Seeking to the limit and writing one byte gives a file one byte too large without
        // writing all of its contents. The block closes the stream, so the full size is on disk
        // before the drop.
        juce::FileOutputStream out (huge);
        out.setPosition (veldra::face::cabinetFileLimit);
        out.writeByte (0);
    }
    // Switched off first, so that the 1 read after the drop can only come from loading the new
    // cabinet.
    set ("cab_on", 0.0f);
    EXPECT_TRUE (console->isInterestedInFileDrag ({ fresh.getFullPathName() }));
    EXPECT_FALSE (console->isInterestedInFileDrag ({ outside.getFile().getChildFile ("notes.txt").getFullPathName() }));

    // One drop with a cabinet already there, a new one and one over the limit. The known file
    // comes first in the list, yet the new one is loaded, and only the large one gets a message.
    console->filesDropped ({ known.getFullPathName(), fresh.getFullPathName(), huge.getFullPathName() }, 0, 0);
    // The drop returns while the import is still running. The result has to be waited for before
    // anything is checked.
    EXPECT_TRUE (console->addingCabinets());
    cabinetsBack();
    dialogs.flush();
    EXPECT_TRUE (user.getChildFile ("Fresh Cab.wav").existsAsFile());
    EXPECT_EQ (plain ("cab_on"), 1.0f);
    EXPECT_EQ (processor.parameters.state.getProperty ("cab_ir_name").toString(), "Fresh Cab");
    ASSERT_EQ (dialogs.titles.size(), 1);
    EXPECT_EQ (dialogs.titles[0], "Not added");
    EXPECT_TRUE (dialogs.texts[0].startsWith ("Huge.wav\n\n"));
    user.deleteRecursively();
}

TEST_F (EffectsTest, UserCabinetsRenameRemoveAndSaveACopy)
{
    // Stands in for the system's trash and records what would have gone there.
    quen::test::FakeTrash trash;
    const auto user = veldra::CabIrLibrary::userIrFolder (processor.product->id);
    // The indexes used below hold only if the folder contains just these three files, which are
    // listed by name as 0, 1 and 2.
    user.deleteRecursively();
    for (auto name : { "A Cab.wav", "B Cab.wav", "C Cab.wav" })
        writeImpulse (user.getChildFile (name));
    console->rescanCabinets();
    auto name = [&] (int i) { return console->userCabinets()[i].getFileName(); };
    auto playing = [&] { return processor.parameters.state.getProperty ("cab_ir_name").toString(); };

    // Rename onto an existing name is refused with the file kept; a free name moves it.
    console->loadCabinet (2);
    EXPECT_EQ (playing(), "C Cab");
    dialogs.typed = "B Cab";
    console->renameCab (2);
    dialogs.flush();
    // The prompt for the new name is recorded as a title too, so a refusal leaves two.
    EXPECT_EQ (dialogs.titles, juce::StringArray ({ "Rename the cabinet", "Not renamed" }));
    EXPECT_EQ (dialogs.texts, juce::StringArray ("B Cab\n\nThere is a cabinet of that name already."));
    EXPECT_TRUE (user.getChildFile ("C Cab.wav").existsAsFile());
    // The spaces around the name and the typed ending are dropped and the file keeps its own
    // extension, which gives "D Cab.wav".
    dialogs.typed = "  D Cab.old ";
    console->renameCab (2);
    dialogs.flush();
    EXPECT_EQ (dialogs.titles.size(), 3);   // the prompt only
    EXPECT_TRUE (user.getChildFile ("D Cab.wav").existsAsFile());
    EXPECT_EQ (playing(), "D Cab");
    // The renamed file is still last by name, so its index stays 2, and the playing name has
    // followed the rename.
    EXPECT_EQ (console->playingCabinet(), 2);

    // A copy of the playing file, named after the product.
    const juce::TemporaryFile copy (".wav");
    dialogs.chosen = copy.getFile();
    console->saveCab();
    dialogs.flush();
    EXPECT_EQ (dialogs.choosers.back().start.getFileName(), "QuenmarBass-IR-D Cab.wav");
    EXPECT_EQ (copy.getFile().getSize(), user.getChildFile ("D Cab.wav").getSize());

    // Removing the last entry loads the one before; a cancelled question removes nothing.
    dialogs.answer = false;
    console->removeCab (2);
    dialogs.flush();
    EXPECT_EQ (console->userCabinets().size(), 3);
    dialogs.answer = true;
    // There is no entry after index 2, so the one before it, "B Cab", is loaded.
    console->removeCab (2);
    dialogs.flush();
    ASSERT_EQ (trash.trashed.size(), 1);
    EXPECT_EQ (trash.trashed[0].getFileName(), "D Cab.wav");
    EXPECT_EQ (playing(), "B Cab");
    // Removing the first while it plays loads its neighbour.
    console->loadCabinet (0);
    // With "A Cab" gone, "B Cab" moves up to index 0 and is the one that plays.
    console->removeCab (0);
    dialogs.flush();
    EXPECT_EQ (name (0), "B Cab.wav");
    EXPECT_EQ (playing(), "B Cab");
    user.deleteRecursively();
}

TEST_F (EffectsTest, SavesToAFifoNobodyReadsAreRefusedAtOnce)
{
    // The capture and the cabinet copy are written on the message thread: a FIFO with no reader
    // is said as not saved at once, not after the writer's ten-second wait with the editor held.
    const auto user = veldra::CabIrLibrary::userIrFolder (processor.product->id);
    user.deleteRecursively();
    writeImpulse (user.getChildFile ("A Cab.wav"));
    console->rescanCabinets();
    // The cabinet copy is taken from the playing file, so one has to be loaded first.
    console->loadCabinet (0);
    const juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    const auto fifo = folder.getFile().getChildFile ("pipe");
    // Opening a FIFO for writing normally waits until some process opens it for reading, and here
    // none ever does.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const std::pair<const char*, std::function<void()>> saves[] = {
        { "capture", [&] { console->saveCaptureAs ({ '{', '}' }, "x.nam"); } },
        { "cabinet", [&] { console->saveCab(); } },
    };
    for (const auto& [what, save] : saves)
    {
        dialogs.titles.clear();
        dialogs.texts.clear();
        dialogs.chosen = fifo;
        const auto start = std::chrono::steady_clock::now();
        save();
        dialogs.flush();
        // Leaves room for a slow machine and is still far below the ten-second wait.
        EXPECT_LT (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count(), 2.0) << what;
        ASSERT_EQ (dialogs.titles.size(), 1) << what;
        EXPECT_EQ (dialogs.titles[0], "Not saved") << what;
        EXPECT_EQ (dialogs.texts[0], fifo.getFullPathName() + " cannot be written (no process has the FIFO open for reading)") << what;
        struct stat st {};
        // lstat looks at the entry itself. That it is still a FIFO shows that the save did not put
        // a regular file in its place.
        ASSERT_EQ (::lstat (fifo.getFullPathName().toRawUTF8(), &st), 0);
        EXPECT_TRUE (S_ISFIFO (st.st_mode)) << what;
    }
    user.deleteRecursively();
}

TEST_F (EffectsTest, TheCabinetPlateStepsThroughTheUserFiles)
{
    const auto user = veldra::CabIrLibrary::userIrFolder (processor.product->id);
    user.deleteRecursively();
    const juce::TemporaryFile outside;
    auto& plate = *console->plates[2];

    // One file leaves nothing to step to. The plate still has two steps, but it is disabled and
    // dimmed and has no step callback.
    console->addCabinets ({ writeImpulse (outside.getFile().getChildFile ("One.wav")).getFullPathName() });
    cabinetsBack();
    EXPECT_EQ (plate.steps, 2);
    EXPECT_FALSE (plate.isEnabled());
    // As a byte, 0.35 becomes 89 of 255, or about 0.349, hence the tolerance.
    EXPECT_NEAR (plate.getAlpha(), 0.35f, 0.005f);   // stored as a byte
    EXPECT_FALSE (plate.onStep);

    console->addCabinets ({ writeImpulse (outside.getFile().getChildFile ("Three.wav")).getFullPathName(),
                            writeImpulse (outside.getFile().getChildFile ("Two.wav")).getFullPathName() });
    cabinetsBack();
    EXPECT_EQ (plate.steps, 3);
    EXPECT_TRUE (plate.isEnabled());
    EXPECT_EQ (plate.getAlpha(), 1.0f);
    ASSERT_TRUE (plate.onStep);
    // Stepping has to switch the cabinet on as well as load the file, so it starts switched off.
    set ("cab_on", 0.0f);
    plate.onStep (2);
    // Compared with the console's own list and not with a fixed name, so the check does not depend
    // on how the three files are sorted.
    EXPECT_EQ (processor.parameters.state.getProperty ("cab_ir_name").toString(), console->userCabinets()[2].getFileNameWithoutExtension());
    EXPECT_EQ (plain ("cab_on"), 1.0f);
    user.deleteRecursively();
}
