// The preset menu of the Console's preset cell: the list and its header, load as one undo step,
// refused loads, Save / Save as… / Rename… / Delete through the dialogs, and failed saves.
#include "ConsoleFixture.h"
#include "FakeSeams.h"
#include "Shots.h"

#include "processor/ChannelPresets.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace veldra::face;

namespace
{
// Built from its code point, because a juce::String made from a plain char literal takes ASCII
// only. The menu texts are compared with it character for character.
const juce::String ellipsis = juce::String::charToString ((juce::juce_wchar) 0x2026);

// The fakes are declared before the processor and the console, and members are destroyed in
// reverse order, so both are gone before the fakes they may still call.
struct ConsolePresetTest : ::testing::Test
{
    quen::test::FakeMenus menus;
    quen::test::FakeDialogs dialogs;
    quen::test::FakeClock clock;
    // Within this run's own temporary root, so runs side by side never share a folder.
    juce::File folder = juce::File (juce::SystemStats::getEnvironmentVariable ("QUEN_TEST_ROOT", {}))
                            .getChildFile ("presets-" + juce::Uuid().toString());
    veldra::AmpProcessor processor { veldra::quen::product() };
    // Held by pointer so that a test can close the editor early with reset() while the processor
    // lives on.
    std::unique_ptr<Console> console;

    // Switches on the preset cell in the shared places, then points the presets at this test's own
    // folder before anything is saved. The wait for the cabinet gives up after 2000 pumps without
    // failing by itself.
    ConsolePresetTest()
    {
        auto places = quen::test::testPlaces();
        places.presetName = true;
        places.readingsFit = true;
        console = std::make_unique<Console> (processor, std::make_unique<quen::test::TestPicture>(), places, Console::Look {});
        console->presets->folder = folder;
        // A new instance takes its channel's drawn cabinet into the state within moments; the
        // presets here are saved after that, as a player's are.
        for (int i = 0; i < 2000 && processor.parameters.state.getProperty ("cab_ir_user").toString().isEmpty(); ++i)
            quen::test::pump (5);
    }
    // The body runs before the members are destroyed, so the folder goes while the console still
    // exists.
    ~ConsolePresetTest() override { folder.deleteRecursively(); }

    // Goes through the console, so it must not be called once a test has reset it.
    veldra::channels::Presets& presets() { return *console->presets; }
    juce::RangedAudioParameter& param (const char* id) { return *processor.parameters.getParameter (id); }
    // Reads in the parameter's own units: getValue() is the 0 to 1 position, and convertFrom0to1
    // maps it back through the range. set() is the way in, with the same units.
    float plain (const char* id) { return param (id).convertFrom0to1 (param (id).getValue()); }
    void set (const char* id, float v) { param (id).setValueNotifyingHost (param (id).convertTo0to1 (v)); }

    // Opens the menu; the item texts in order (headers and separators left out).
    juce::StringArray open()
    {
        // An answer of 0 picks nothing, as when a JUCE menu is dismissed, so the menu can be
        // looked at without running a command.
        menus.pick = 0;
        console->showPresetMenu();
        // The answer comes back asynchronously. It is waited for and delivered here, so that it
        // cannot land during the caller's next step.
        menus.awaitAnswers();
        quen::test::pump();
        juce::StringArray texts;
        for (const auto& item : menus.items)
            if (! item.separator && item.id != 0)
                texts.add (item.text);
        return texts;
    }
    // The item of the last menu with this text (not the section header).
    const quen::test::FakeMenus::Item* item (const juce::String& text)
    {
        // The id test matters because the header shows the current preset's name, which can equal
        // a list entry's text. The pointer leads into menus.items, so take what is needed from it
        // before another menu opens.
        for (const auto& i : menus.items)
            if (i.text == text && i.id != 0)
                return &i;
        return nullptr;
    }
    juce::String header()
    {
        // Walks the real JUCE menu for its first section header and gives an empty string when
        // there is none.
        juce::PopupMenu::MenuItemIterator it (menus.last);
        while (it.next())
            if (it.getItem().isSectionHeader)
                return it.getItem().text;
        return {};
    }
    // Opens the menu and picks the item with this text, then answers every dialog.
    void pick (const juce::String& text)
    {
        // The menu is opened twice. A preset's id depends on its place in the list, so the first
        // opening finds the id and the second one answers with it.
        open();
        const auto* chosen = item (text);
        // A fatal failure returns from pick() alone. The calling test carries on, so its later
        // checks may fail as well.
        ASSERT_NE (chosen, nullptr) << text;
        menus.pick = chosen->id;
        console->showPresetMenu();
        menus.awaitAnswers();
        quen::test::pump();
        // Comes after the pump, because a dialog only opens once the menu's answer has been
        // delivered.
        dialogs.flush();
    }
    juce::String lastUndoLabel()
    {
        // The placeholder keeps back() from being called on an empty list and reads clearly in a
        // failure message.
        const auto& undo = processor.workspace.currentHistory().undo;
        return undo.empty() ? juce::String ("(none)") : undo.back().label;
    }
};
} // namespace

TEST_F (ConsolePresetTest, ListsInNaturalOrderWithTheCurrentTicked)
{
    // Saved out of list order, with "Take 2" last, because the preset saved last becomes the
    // current one.
    for (const char* name : { "Take 10", "take 3", "Take 2" })
        ASSERT_TRUE (presets().save (name)) << name;
    folder.getChildFile ("notes.txt").replaceWithText ("not a preset");
    // Case is ignored and digits compare as numbers, so 2 comes before 3 and 3 before 10; a plain
    // text sort would put "Take 10" first. The text file in the same folder is left out.
    EXPECT_EQ (open().joinIntoString ("|"), "Take 2|take 3|Take 10|Save|Save as" + ellipsis + "|Rename" + ellipsis + "|Delete|Init");
    // Preset ids count up from 100 in list order: "Take 2" is 100, "take 3" is 101 and "Take 10"
    // is 102. The commands keep small fixed ids, such as 5 for Init.
    EXPECT_EQ (item ("Take 2")->id, 100);
    EXPECT_EQ (item ("Take 10")->id, 102);
    EXPECT_EQ (item ("Init")->id, 5);
    EXPECT_TRUE (item ("Take 2")->ticked);
    EXPECT_FALSE (item ("Take 10")->ticked);
    EXPECT_EQ (item ("Delete")->colour, juce::Colour (0xffb9a6ffu));
    EXPECT_EQ (header(), "Take 2");
    // Called directly so that the cell is refreshed now and not at some later timer tick.
    console->timerCallback();
    EXPECT_EQ (console->presetCell.value, "Take 2");
    EXPECT_FALSE (console->presetCell.dot);

    set ("comp", 0.83f);
    open();
    EXPECT_EQ (header(), "Take 2  (changed)");
    // The parameters reach the state tree on the framework's timer, later on a busy machine.
    for (int tries = 0; tries < 60 && ! console->presetCell.dot; ++tries)
    {
        quen::test::pump (50);
        console->timerCallback();
    }
    EXPECT_TRUE (console->presetCell.dot);
    pick ("Save");
    EXPECT_FALSE (console->presetCell.dot) << "saved again";
}

// A typed name may hold characters no file name takes: the list shows the file's name, and the
// current preset is still the one ticked, its own file's entry and no other.
TEST_F (ConsolePresetTest, TheCurrentIsTickedWhenItsFileNameDropsCharacters)
{
    // A near namesake of the first case. It differs from "SlapThumb low B" and has to stay
    // unticked in both rounds.
    ASSERT_TRUE (presets().save ("Slap Thumb"));
    for (auto [typed, listed] : { std::pair { "Slap/Thumb: low B", "SlapThumb low B" }, std::pair { "What?", "What" } })
    {
        dialogs.typed = typed;
        pick ("Save as" + ellipsis);
        // The current name keeps what was typed, slash and colon included; only the list entry is
        // the shortened file name.
        ASSERT_EQ (presets().currentName(), typed);
        open();
        EXPECT_EQ (header(), typed);
        ASSERT_NE (item (listed), nullptr) << typed;
        // Ids below 100 are the header, separators and commands, which this rule does not cover.
        // In the second round the first round's file is listed too, and must have lost its tick.
        for (const auto& i : menus.items)
        {
            if (i.id < 100)
                continue;
            EXPECT_EQ (i.ticked, i.text == listed) << typed << ": " << i.text;
        }
    }
}

TEST_F (ConsolePresetTest, WithoutAPresetRenameAndDeleteAreGreyedAndSavePrompts)
{
    open();
    EXPECT_EQ (header(), "No preset");
    EXPECT_EQ (console->presetCell.label, "PRESET");
    EXPECT_EQ (console->presetCell.value, "No preset");
    EXPECT_FALSE (item ("Rename" + ellipsis)->enabled);
    EXPECT_FALSE (item ("Delete")->enabled);
    EXPECT_TRUE (item ("Save")->enabled);

    // The spaces around the name are trimmed, so the preset is stored as "First".
    dialogs.typed = "  First  ";
    // With no current preset there is no file to write to, so Save opens the same prompt as Save
    // as.
    pick ("Save");
    ASSERT_EQ (dialogs.titles.joinIntoString ("|"), "Save preset");
    EXPECT_TRUE (presets().exists ("First"));
    EXPECT_EQ (console->presetCell.value, "First");

    // Cancelled and blank names write nothing.
    dialogs.titles.clear();
    // The first pair is a good name that is cancelled, the second a blank name that is confirmed.
    // Each has to stop the save by itself.
    for (auto [typed, ok] : { std::pair { juce::String ("Second"), false }, std::pair { juce::String ("   "), true } })
    {
        dialogs.typed = typed;
        dialogs.confirmed = ok;
        pick ("Save as" + ellipsis);
        EXPECT_EQ (presets().names().joinIntoString ("|"), "First") << typed;
        EXPECT_EQ (console->presetCell.value, "First") << typed;
    }
    // The titles gather over both rounds: one prompt each and no error box after either.
    EXPECT_EQ (dialogs.titles.joinIntoString ("|"), "Save preset|Save preset") << "no Not saved box for a blank name";
}

TEST_F (ConsolePresetTest, SaveOfAnExistingPresetWritesAtOnce)
{
    ASSERT_TRUE (presets().save ("Mine"));
    set ("comp", 0.61f);
    pick ("Save");
    EXPECT_TRUE (dialogs.titles.isEmpty()) << dialogs.titles.joinIntoString ("|");
    EXPECT_FALSE (presets().isChanged());
    // Reads the value back from the file, since an unchanged flag alone would not prove that the
    // new sound was written.
    EXPECT_NEAR ((double) presets().read ("Mine").getChildWithProperty ("id", "comp").getProperty ("value"), 0.61, 1e-4);
}

TEST_F (ConsolePresetTest, LoadIsOneUndoStepKeepingTrimAndDriveSmoothing)
{
    set ("comp", 0.2f);
    ASSERT_TRUE (presets().save ("Base"));
    // Clears the name that save() set, so that finding "Base" as the current name later is the
    // work of the load.
    presets().setCurrentName ({});
    set ("comp", 0.7f);
    // Set after the file was written, so a trim of 5 that survives the load cannot have come from
    // the preset.
    set ("in_trim", 5.0f);
    set ("preamp_smooth", 1.0f);
    // Puts the edits above into the history before the steps are counted, so that before + 1
    // counts the load alone.
    processor.workspace.commitLabelledStep();
    const auto before = processor.workspace.currentHistory().undo.size();

    pick ("Base");
    EXPECT_NEAR (plain ("comp"), 0.2f, 1e-4f);
    EXPECT_NEAR (plain ("in_trim"), 5.0f, 1e-4f);
    EXPECT_EQ (plain ("preamp_smooth"), 1.0f);
    EXPECT_EQ (lastUndoLabel(), "Load Base");
    EXPECT_EQ (processor.workspace.currentHistory().undo.size(), before + 1);
    EXPECT_EQ (presets().currentName(), "Base");
    EXPECT_TRUE (processor.workspace.isClean());
    open();
    EXPECT_EQ (header(), "Base") << "the sound equals the file";

    // One undo takes back the whole load: comp returns from 0.2 to 0.7, and the trim stays at 5 as
    // it was never part of it.
    processor.workspace.undoHistory();
    EXPECT_NEAR (plain ("comp"), 0.7f, 1e-4f);
    EXPECT_NEAR (plain ("in_trim"), 5.0f, 1e-4f);
}

TEST_F (ConsolePresetTest, FilesThatAreNoPresetOfThisAmpAreNotLoaded)
{
    set ("comp", 0.2f);
    ASSERT_TRUE (presets().save ("Bass"));
    const auto text = presets().fileFor ("Bass").loadFileAsString();
    // replace() returns its text unchanged when it finds nothing. Without this check a change of
    // file format would turn the cases below into valid presets.
    ASSERT_TRUE (text.contains ("chain=\"bass\"") && text.contains ("<state "));
    // All but the last two start from a real saved preset and break one thing in it: a wrong
    // stamp, no stamp, or another root element. An empty text stands for a file of zero bytes,
    // which is made with create().
    struct Case { const char* name; juce::String text; } cases[] = {
        { "Guitar", text.replace ("chain=\"bass\"", "chain=\"guitar\"") },
        { "Unstamped", text.replace ("chain=\"bass\"", "") },
        { "Other root", text.replace ("<state ", "<Workspace ").replace ("</state>", "</Workspace>") },
        { "Not XML", "\x01\x02 this is no preset" },
        { "Empty", {} },
    };
    for (const auto& c : cases)
        ASSERT_TRUE (c.text.isEmpty() ? presets().fileFor (c.name).create().wasOk() : presets().fileFor (c.name).replaceWithText (c.text))
            << c.name;
    // Files no preset can be: a FIFO (not even offered, so never opened) and one larger than
    // any preset.
    ASSERT_EQ (mkfifo (presets().fileFor ("Pipe").getFullPathName().toRawUTF8(), 0600), 0);
    // Opening a FIFO for reading blocks until something opens it for writing, so a list that
    // opened each entry would hang here.
    EXPECT_FALSE (presets().names().contains ("Pipe")) << presets().names().joinIntoString ("|");
    {
        // Seeking to the limit and writing one byte gives a file one byte over it without filling
        // it. The braces close the stream, so the file is complete before it is picked.
        juce::FileOutputStream out (presets().fileFor ("Huge"));
        out.setPosition (veldra::channels::Presets::largestFileBytes);
        out.writeByte (' ');
    }
    // Differs from the 0.2 inside the files made from the saved text, so any value taken from one
    // of them would show.
    set ("comp", 0.9f);
    for (const auto& c : { cases[0], cases[1], cases[2], cases[3], cases[4], Case { "Huge", {} } })
    {
        dialogs.titles.clear();
        dialogs.texts.clear();
        pick (c.name);
        EXPECT_EQ (dialogs.titles.joinIntoString ("|"), "Not loaded") << c.name;
        EXPECT_EQ (dialogs.texts.joinIntoString ("|"), juce::String (c.name) + "\n\nThis preset is another amp's, or no preset at all.");
        EXPECT_NEAR (plain ("comp"), 0.9f, 1e-4f) << c.name;
        EXPECT_EQ (presets().currentName(), "Bass") << c.name;
    }
}

TEST_F (ConsolePresetTest, RenameAndDeleteTheCurrentPreset)
{
    ASSERT_TRUE (presets().save ("Old"));
    ASSERT_TRUE (presets().save ("Other"));
    // Saving "Other" made it current, so "Old" is selected again before the rename.
    presets().setCurrentName ("Old");
    dialogs.typed = "Other";   // refused, and said: rename never replaces a preset
    pick ("Rename" + ellipsis);
    EXPECT_TRUE (presets().exists ("Old"));
    EXPECT_EQ (presets().currentName(), "Old");
    EXPECT_EQ (dialogs.texts[dialogs.texts.size() - 1], presets().fileFor ("Other").getFullPathName() + " is another preset's file");
    dialogs.typed = " New ";
    pick ("Rename" + ellipsis);
    // The titles cover both attempts: a prompt and a refusal for "Other", then a prompt alone for
    // " New ", which is trimmed to "New".
    EXPECT_EQ (dialogs.titles.joinIntoString ("|"), "Rename preset|Not renamed|Rename preset");
    EXPECT_EQ (presets().names().joinIntoString ("|"), "New|Other");
    EXPECT_EQ (console->presetCell.value, "New");

    dialogs.titles.clear();
    dialogs.answer = false;
    pick ("Delete");
    EXPECT_EQ (dialogs.texts[dialogs.texts.size() - 1], "Delete \"New\"? Its file is removed for good.");
    EXPECT_TRUE (presets().exists ("New"));
    dialogs.answer = true;
    pick ("Delete");
    // One question for each of the two attempts and no error box after the deletion.
    EXPECT_EQ (dialogs.titles.joinIntoString ("|"), "Delete preset|Delete preset");
    EXPECT_FALSE (presets().exists ("New"));
    EXPECT_EQ (console->presetCell.value, "No preset");
    open();
    EXPECT_EQ (header(), "No preset");
    // Deleting the current preset selects no other one, though "Other" is still listed.
    EXPECT_EQ (open().joinIntoString ("|"), "Other|Save|Save as" + ellipsis + "|Rename" + ellipsis + "|Delete|Init");
}

TEST_F (ConsolePresetTest, DeleteOfAFileAlreadyGoneKeepsTheName)
{
    ASSERT_TRUE (presets().save ("Gone"));
    open();
    // Driven by hand, because pick() flushes the dialogs at once and would leave no moment to
    // remove the file while the question is open.
    menus.pick = item ("Delete")->id;
    console->showPresetMenu();
    quen::test::pump();
    ASSERT_TRUE (presets().fileFor ("Gone").deleteFile());   // removed while the question is open
    dialogs.flush();
    EXPECT_EQ (presets().currentName(), "Gone");
}

TEST_F (ConsolePresetTest, SaveAsOntoAnotherPresetAsksFirst)
{
    set ("comp", 0.3f);
    ASSERT_TRUE (presets().save ("Keep"));
    set ("comp", 0.8f);
    ASSERT_TRUE (presets().save ("Now"));
    // The two presets differ in comp, 0.3 against 0.8, so comparing the whole text of the file
    // shows whether it was overwritten.
    const auto kept = presets().fileFor ("Keep").loadFileAsString();

    dialogs.typed = "Keep";
    dialogs.answer = false;
    pick ("Save as" + ellipsis);
    EXPECT_EQ (dialogs.titles.joinIntoString ("|"), "Save preset|Replace preset");
    EXPECT_EQ (dialogs.texts[dialogs.texts.size() - 1], "Replace \"Keep\"? Its file is overwritten with this sound.");
    EXPECT_EQ (presets().fileFor ("Keep").loadFileAsString(), kept);
    EXPECT_EQ (presets().currentName(), "Now");

    dialogs.answer = true;
    pick ("Save as" + ellipsis);
    EXPECT_NE (presets().fileFor ("Keep").loadFileAsString(), kept);
    EXPECT_EQ (presets().currentName(), "Keep");
    EXPECT_EQ (console->presetCell.value, "Keep");

    // Saving under its own name asks nothing.
    dialogs.titles.clear();
    // The typed name is still "Keep", which the save before has made the current preset, so this
    // replaces its own file.
    pick ("Save as" + ellipsis);
    EXPECT_EQ (dialogs.titles.joinIntoString ("|"), "Save preset");
}

// A preset whose name lost characters in its file name: loaded from the list and saved again, and
// another such preset replaced once the player agrees, without "Not saved".
TEST_F (ConsolePresetTest, PresetsFiledUnderAnotherNameSaveBack)
{
    // The slash is dropped in the file names, so these two are listed as "5050 Blend" and "ab".
    ASSERT_TRUE (presets().save ("50/50 Blend"));
    ASSERT_TRUE (presets().save ("a/b"));
    pick ("5050 Blend");
    // Loading from the list takes the file's name as the current one, not the name once typed. The
    // Save below must find its file again under that name.
    ASSERT_EQ (presets().currentName(), "5050 Blend");
    set ("comp", 0.52f);
    dialogs.titles.clear();
    pick ("Save");
    EXPECT_TRUE (dialogs.titles.isEmpty()) << dialogs.titles.joinIntoString ("|");
    EXPECT_NEAR ((double) presets().read ("5050 Blend").getChildWithProperty ("id", "comp").getProperty ("value"), 0.52, 1e-4);

    dialogs.typed = "ab";
    dialogs.answer = true;
    pick ("Save as" + ellipsis);
    EXPECT_EQ (dialogs.titles.joinIntoString ("|"), "Save preset|Replace preset");
    EXPECT_EQ (presets().currentName(), "ab");
    // The name stored inside the file is rewritten too, from "a/b" to "ab".
    EXPECT_EQ (presets().read ("ab").getChildWithName ("quen").getProperty ("preset").toString(), "ab");
}

TEST_F (ConsolePresetTest, AFailedSaveSaysNotSavedAndKeepsTheName)
{
    ASSERT_TRUE (presets().save ("Old"));
    // A folder that cannot be made (a file is in its place) stands for one that cannot be written.
    const auto blocked = folder.getChildFile ("blocked");
    ASSERT_TRUE (blocked.replaceWithText ("in the way"));
    // The current name stays "Old" while the folder changes under it.
    presets().folder = blocked;
    set ("comp", 0.4f);
    dialogs.typed = "New";
    pick ("Save");   // Old has no file in this folder: Save asks for a name
    EXPECT_EQ (dialogs.titles.joinIntoString ("|"), "Save preset|Not saved");
    // The cause in brackets is the system's own wording for a path that already exists.
    EXPECT_EQ (dialogs.texts[dialogs.texts.size() - 1],
               blocked.getChildFile ("New.quenmarbass").getFullPathName() + " cannot be written (its folder cannot be made: File exists)");
    EXPECT_EQ (presets().currentName(), "Old");
    EXPECT_EQ (console->presetCell.value, "Old");
}

TEST_F (ConsolePresetTest, InitAndAClosedEditor)
{
    ASSERT_TRUE (presets().save ("Named"));
    pick ("Init");
    EXPECT_EQ (lastUndoLabel(), "Init");

    open();
    // 100 is the first preset in the list, here "Named". Had the answer been handled, it would
    // have loaded it.
    menus.pick = 100;
    console->showPresetMenu();
    console.reset();
    quen::test::pump();   // the answer arrives after the editor closed: nothing happens
    dialogs.flush();
    EXPECT_TRUE (dialogs.titles.isEmpty());
}

TEST_F (ConsolePresetTest, PresetMenuPicture)
{
    for (const char* name : { "Round Lows", "Take 2", "Take 10", "Grit and Growl" })
        ASSERT_TRUE (presets().save (name));
    // Moves the sound away from the saved file, so the picture shows a changed preset.
    set ("comp", 0.66f);
    console->timerCallback();
    open();
    const auto menuImage = quen::test::menuPicture (menus.last);
    auto shot = console->createComponentSnapshot (console->getLocalBounds(), false);
    {
        juce::Graphics g (shot);
        // The menu is drawn with its bottom edge on the cell's top edge, moved left where it would
        // run past the right side and kept from starting above the picture.
        const auto cell = console->getLocalArea (&console->presetCell, console->presetCell.getLocalBounds());
        g.drawImageAt (menuImage, juce::jmin (cell.getX(), shot.getWidth() - menuImage.getWidth()),
                       juce::jmax (0, cell.getY() - menuImage.getHeight()));
    }
    // The picture is written only when this variable names a folder. The height check below runs
    // either way.
    const auto out = juce::SystemStats::getEnvironmentVariable ("QUEN_SHOTS_DIR", {});
    if (out.isNotEmpty())
        quen::test::writePng (shot, juce::File (out).getChildFile ("preset-menu.png"));
    EXPECT_GT (menuImage.getHeight(), 150);
}
