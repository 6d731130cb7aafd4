// The cabinet panel and the Console's cabinet side over the real processor: rows, groups, column
// widths, hints and keys of the panel for a lineup that plays impulse files, its following of the
// cabinet switch, picks and keys through the Console; and for this product's fixed cabinets the
// drawn-cabinet menu, the plate's slots and the cabinet legend. Pictures go to QUEN_SHOTS_DIR.
#include "ConsoleFixture.h"
#include "FakeSeams.h"
#include "PanelFixture.h"
#include "Shots.h"

#include "panel/editor/CabPanel.h"
#include "panel/kit/Picture.h"
#include "processor/AmpProcessor.h"
#include "channels/impulses/CabIrLibrary.h"
#include "processor/ChannelEngine.h"
#include "processor/SettingsStore.h"

#include <gtest/gtest.h>

using veldra::face::CabPanel;
using veldra::face::Console;
using quen::test::writeImpulse;

namespace
{
// ASSERT_TRUE returns from this helper only: an invalid image fails the test and is not written,
// but the calling test goes on.
void keep (const juce::Image& image, const char* name)
{
    ASSERT_TRUE (image.isValid()) << name;
    quen::test::keepImage (image, juce::String ("files/") + name);
}

using quen::test::showsColour;

// The ink that hint texts are recognised by in a snapshot; it has to equal the colour the panel
// draws them in, or the hint checks find nothing.
const juce::Colour hintInk { 0xffc9b8f5u };

// Holds a Console over a processor whose lineup plays impulse files. The fakes are declared before
// the processor and the Console, so they exist when those are built and outlive them. The tests
// write real files into the user and factory folders, and the destructor removes both so that one
// test's files do not show up in the next one's lists.
struct CabPanelTest : ::testing::Test
{
    quen::test::FakeMenus menus;
    quen::test::FakeDialogs dialogs;
    quen::test::FakeMemoryProbe memory;
    juce::File user = veldra::CabIrLibrary::userIrFolder ("QuenmarBass");
    juce::File factory = veldra::CabIrLibrary::factoryFolders ("QuenmarBass")[0];
    veldra::AmpProcessor processor { quen::test::filesProduct() };
    // The cast to a reference throws if the product's engine is of another type, so a wrong
    // product stops the test at construction.
    veldra::channels::Channels& channels = dynamic_cast<veldra::channels::Engine&> (*processor.engine).channels;
    std::unique_ptr<Console> console =
        std::make_unique<Console> (processor, std::make_unique<quen::test::TestPicture>(), quen::test::testPlaces(), Console::Look {});

    ~CabPanelTest() override
    {
        // The Console goes first, so that it and its panel no longer exist when the folders they
        // list are deleted.
        console.reset();
        user.deleteRecursively();
        factory.deleteRecursively();
    }

    // Parameters store 0 to 1; this returns the value in the parameter's own range, so a switch
    // reads 0 or 1.
    float plain (const char* id)
    {
        auto& p = *processor.parameters.getParameter (id);
        return p.convertFrom0to1 (p.getValue());
    }
    // Changes a parameter from outside the panel, as a host would: the plain value is normalised
    // first because setValueNotifyingHost() takes 0 to 1.
    void set (const char* id, float v)
    {
        auto& p = *processor.parameters.getParameter (id);
        p.setValueNotifyingHost (p.convertTo0to1 (v));
    }
    // Shipped files under the factory "IRs" folder, listed in the product's set.
    void ship (std::initializer_list<const char*> paths)
    {
        juce::String lines;
        for (auto path : paths)
        {
            writeImpulse (factory.getChildFile ("IRs").getChildFile (path));
            // Each line is a path relative to the factory folder, so it carries the "IRs/" prefix
            // that the file itself was written under.
            lines << "IRs/" << path << "\n";
        }
        factory.getChildFile ("sets").createDirectory();
        factory.getChildFile ("sets").getChildFile ("QuenmarBass.txt").replaceWithText (lines);
    }
    void own (std::initializer_list<const char*> names)
    {
        for (auto name : names)
            writeImpulse (user.getChildFile (name));
    }
    // The Console's cabinet panel, shown in its sheet.
    CabPanel& showPanel()
    {
        // Files must be written before this call: the folders are read first, then the Console
        // takes up the new list, and only then is the sheet opened over it.
        console->rescanCabinets();
        console->cabinetsChanged();
        console->showCabs();
        auto* sheet = dynamic_cast<veldra::face::Sheet*> (console->sheet.get());
        EXPECT_NE (sheet, nullptr);
        return dynamic_cast<CabPanel&> (*sheet->content);
    }
};
} // namespace

TEST_F (CabPanelTest, RowsFollowTheHeightButNeverFallBelowSix)
{
    own ({ "A.wav" });
    channels.rescanUserIrs();
    // The expected counts fit (height - 108) / 28 rounded down, with six as the floor. The 108 is
    // the 10 above the board, its 34 heading, 12 for the scroll bar and 52 for the keys. So 304
    // leaves 196, exactly 7 rows, while 300 leaves 192 and stays at 6.
    const struct { int height, rows; } cases[] = { { 300, 6 }, { 100, 6 }, { 276, 6 }, { 304, 7 }, { 1000, 31 } };
    for (const auto& c : cases)
    {
        CabPanel panel (channels, { 900, c.height });
        panel.refresh();
        EXPECT_EQ (panel.lists.rows, c.rows) << c.height;
        // The board is as tall as the rows in use, not as the rows that would fit: one file still
        // gives the two-row minimum, whatever the panel's height.
        EXPECT_EQ (panel.lists.getHeight(), 34 + 2 * 28) << "two rows at least";
    }
}

TEST_F (CabPanelTest, NoUserFilesShowsTheTwoHintsAndNothingToRenameOrRemove)
{
    console->setSize (1024, 576);
    auto& panel = showPanel();
    // "Yours" is a group even with no files in it, which gives the hints a place. The size is
    // asserted because the next lines index both groups.
    ASSERT_EQ (panel.groups.size(), 2u);
    EXPECT_EQ (panel.groups[0].title, "Factory");
    EXPECT_EQ (panel.groups[1].title, "Yours");
    EXPECT_EQ (panel.groups[1].count, 0);
    EXPECT_FALSE (panel.saveKey.isEnabled());
    EXPECT_FALSE (panel.renameKey.isEnabled());
    EXPECT_FALSE (panel.removeKey.isEnabled());
    EXPECT_TRUE (panel.addKey.isEnabled());

    // Two empty groups of 176: "Yours" starts at 200 and its hints take rows 34 and 62.
    EXPECT_EQ (panel.lists.columnWidths, (std::vector<int> { 176, 176 }));
    // The first column's 176 plus a gap of 24 between groups.
    EXPECT_EQ (panel.lists.groupX (1), 200);
    const auto board = quen::test::snapshot (panel.lists);
    // The probes are the hint rows inset by 8 at the left and 2 at the top: x is 200 + 8, and y is
    // 34 + 2 and then 62 + 2.
    EXPECT_TRUE (showsColour (board, { 208, 36, 160, 24 }, hintInk));
    EXPECT_TRUE (showsColour (board, { 208, 64, 100, 24 }, hintInk));
    EXPECT_FALSE (showsColour (board, { 208, 92, 160, board.getHeight() - 92 }, hintInk));
    EXPECT_TRUE (panel.isTimerRunning());
    EXPECT_EQ (panel.getTimerInterval(), 250);
    keep (console->createComponentSnapshot (console->getLocalBounds(), false), "cab-panel-empty.png");
}

TEST_F (CabPanelTest, ShippedSubfoldersGiveOneGroupEachInListOrder)
{
    // Covers a file directly under "IRs", two in one subfolder and one in a nested subfolder,
    // whose group is titled by its whole relative path.
    ship ({ "Loose One.wav", "Set A/01-first.wav", "Set A/02-second.wav", "Set B/Deep/third.wav" });
    own ({ "Mine.wav" });
    console->setSize (1024, 576);
    auto& panel = showPanel();
    ASSERT_EQ (panel.names.size(), 5);
    EXPECT_EQ (panel.firstUser, 4);
    struct Group { const char* title; int start, count; };
    // Each start is the sum of the counts before it, since groups are consecutive stretches of one
    // list: 0, then 1, then 1 + 2 = 3, then 4. That last one is also firstUser, where the user's
    // own files begin.
    const Group expected[] = { { "Factory", 0, 1 }, { "Set A", 1, 2 }, { "Set B/Deep", 3, 1 }, { "Yours", 4, 1 } };
    ASSERT_EQ (panel.groups.size(), std::size (expected));
    for (size_t g = 0; g < std::size (expected); ++g)
    {
        EXPECT_EQ (panel.groups[g].title, expected[g].title) << g;
        EXPECT_EQ (panel.groups[g].start, expected[g].start) << g;
        EXPECT_EQ (panel.groups[g].count, expected[g].count) << g;
    }

    // A shipped file may be saved but not renamed or removed; the user's own file may be all three.
    const struct { int pick; bool save, rename; } picks[] = { { 1, true, false }, { 4, true, true } };
    for (const auto& c : picks)
    {
        // The click goes through the board's own cell geometry and mouse handler, so one press has
        // to move both the panel's selection and the file the channels play.
        const auto at = panel.lists.cell (c.pick).getCentre();
        panel.lists.mouseDown (quen::test::pressAt (panel.lists, at.toFloat()));
        EXPECT_EQ (panel.selected, c.pick);
        EXPECT_EQ (channels.userIrIndex(), c.pick);
        EXPECT_EQ (panel.saveKey.isEnabled(), c.save) << c.pick;
        EXPECT_EQ (panel.renameKey.isEnabled(), c.rename) << c.pick;
        EXPECT_EQ (panel.removeKey.isEnabled(), c.rename) << c.pick;
    }
    // The last pick was entry 4, Mine.wav; the legend shows its title without the extension.
    EXPECT_EQ (console->cabLegend.value, "Mine");
    keep (console->createComponentSnapshot (console->getLocalBounds(), false), "cab-panel-files.png");
}

TEST_F (CabPanelTest, ColumnsAreAsWideAsTheirLongestTitle)
{
    // The width is the measured title plus 48, rounded up and held between 176 and 320. So 128.0
    // gives exactly 176, 128.2 gives 176.2 and thus 177, and 271.2 gives 319.2 and thus 320, the
    // most a column gets.
    const struct { float measured; int width; } widths[] = { { 0.0f, 176 }, { 127.5f, 176 }, { 128.0f, 176 }, { 128.2f, 177 },
                                                              { 200.0f, 248 }, { 271.0f, 319 }, { 271.2f, 320 }, { 900.0f, 320 } };
    for (const auto& c : widths)
        EXPECT_EQ (CabPanel::columnWidthFor (c.measured), c.width) << c.measured;

    own ({ "Short.wav", "A Very Long Cabinet Title With Many Words In It.wav" });
    channels.rescanUserIrs();
    CabPanel panel (channels, { 1400, 500 });
    panel.refresh();
    ASSERT_EQ (panel.lists.columnWidths.size(), 2u);
    EXPECT_EQ (panel.lists.columnWidths[1], 320);
    // One cell, its 8-unit gap and the title's ellipsis area: the title box is 320 - 46 wide.
    EXPECT_EQ (panel.lists.cell (1), juce::Rectangle<int> (200, 34 + 28, 312, 28));
    // The cell spans x 200 to 512, end excluded. Thus 513 falls in the gap after it, 511 is
    // inside, and 190 lies between the empty first group, which ends at 176, and this one. A miss
    // returns -1.
    EXPECT_EQ (panel.lists.hitTest ({ 200 + 313, 70 }), -1);
    EXPECT_EQ (panel.lists.hitTest ({ 200 + 311, 70 }), 1);
    EXPECT_EQ (panel.lists.hitTest ({ 190, 70 }), -1);
}

TEST_F (CabPanelTest, LayoutPlacesTheKeysUnderTheBoard)
{
    own ({ "A.wav", "B.wav", "C.wav", "D.wav", "E.wav", "F.wav", "G.wav" });
    channels.rescanUserIrs();
    // 7 files in 6 rows: two columns of "Yours" after the empty "Factory": board 200 + 352 wide.
    const struct { int maxWidth, width, viewportHeight; } cases[] = { { 900, 620, 34 + 6 * 28 }, { 500, 620, 34 + 6 * 28 } };
    for (const auto& c : cases)
    {
        CabPanel panel (channels, { c.maxWidth, 300 });
        panel.refresh();
        EXPECT_EQ (panel.lists.getWidth(), 552);
        EXPECT_EQ (panel.viewport.getBounds(), juce::Rectangle<int> (16, 10, c.width, c.viewportHeight)) << c.maxWidth;
        const int y = 10 + c.viewportHeight + 14;
        EXPECT_EQ (panel.addKey.getBounds(), juce::Rectangle<int> (16, y, 92, 28));
        EXPECT_EQ (panel.bypassKey.getX(), 118);
        // These keys are placed from the right edge, so they move with the viewport's width, while
        // Add and Bypass stay at the left.
        EXPECT_EQ (panel.okKey.getX(), c.width - 76);
        EXPECT_EQ (panel.removeKey.getX(), c.width - 196);
        EXPECT_EQ (panel.renameKey.getX(), c.width - 298);
        EXPECT_EQ (panel.saveKey.getX(), c.width - 400);
        EXPECT_EQ (panel.getWidth(), c.width + 32);
        // The 52 below the viewport are the gap of 14, the keys' 28 and a margin of 10.
        EXPECT_EQ (panel.getHeight(), 10 + c.viewportHeight + 52);
    }
    // A board wider than the room scrolls: the viewport keeps room for the 8-unit bar.
    own ({ "H.wav", "I.wav", "J.wav", "K.wav", "L.wav", "M.wav" });
    channels.rescanUserIrs();
    CabPanel wide (channels, { 660, 300 });
    wide.refresh();
    // With the seven files from above there are now 13, which in six rows fill columns of 6, 6 and
    // 1: 200 + 528 = 728. The room is 660 less two margins of 16, so 628.
    EXPECT_EQ (wide.lists.getWidth(), 200 + 3 * 176);
    EXPECT_EQ (wide.viewport.getBounds(), juce::Rectangle<int> (16, 10, 628, 34 + 6 * 28 + 12));
    // The playing entry's column is scrolled into view: the third column of "Yours" ends at 728.
    processor.loadUserCabIr (channels.irFiles[12]);
    // refresh() has to come first: it takes over the playing entry as the selection that
    // showSelected() then scrolls to.
    wide.refresh();
    wide.showSelected();
    EXPECT_EQ (wide.viewport.getViewPositionX(), 728 - 628);
}

TEST_F (CabPanelTest, RefreshRebuildsOnlyWhenTheListChanges)
{
    own ({ "A.wav", "B.wav" });
    channels.rescanUserIrs();
    CabPanel panel (channels, { 900, 400 });
    panel.refresh();
    EXPECT_EQ (panel.rebuilds, 1);
    panel.refresh();
    // Playing another file changes the selection but not the list, so the next refresh() must move
    // the mark without a rebuild.
    processor.loadUserCabIr (channels.irFiles[1]);
    panel.refresh();
    EXPECT_EQ (panel.rebuilds, 1);
    EXPECT_EQ (panel.selected, 1);
    own ({ "C.wav" });
    channels.rescanUserIrs();
    panel.refresh();
    EXPECT_EQ (panel.rebuilds, 2);
    EXPECT_EQ (panel.names.size(), 3);
}

TEST_F (CabPanelTest, CabinetOffElsewhereDimsTheBoardAtTheNextTick)
{
    own ({ "A.wav", "B.wav" });
    auto& panel = showPanel();
    EXPECT_EQ (panel.lists.getAlpha(), 1.0f);
    EXPECT_FALSE (panel.bypassKey.lit);
    set ("cab_on", 0.0f);
    // Nothing tells the panel about the change directly, so the timer must be running. The test
    // then calls its callback itself instead of waiting out the interval.
    ASSERT_TRUE (panel.isTimerRunning());
    ASSERT_LE (panel.getTimerInterval(), 250);
    panel.timerCallback();
    EXPECT_NEAR (panel.lists.getAlpha(), 0.4f, 0.005f);   // stored as a byte
    EXPECT_TRUE (panel.bypassKey.lit);
    // Bypass switches it back on and the panel follows at once.
    panel.bypassKey.onClick();
    // The key is lit while the cabinet is off, the reverse of cab_on. No tick is run here, so the
    // click alone must bring the board back to full strength.
    EXPECT_EQ (plain ("cab_on"), 1.0f);
    EXPECT_EQ (panel.lists.getAlpha(), 1.0f);
    EXPECT_FALSE (panel.bypassKey.lit);
}

TEST_F (CabPanelTest, KeysReachTheConsolesActions)
{
    own ({ "A.wav", "B.wav" });
    auto& panel = showPanel();
    panel.lists.mouseDown (quen::test::pressAt (panel.lists, panel.lists.cell (1).getCentre().toFloat()));
    EXPECT_EQ (processor.parameters.state.getProperty ("cab_ir_name").toString(), "B");

    // Add opens the chooser in the "cab_folder" folder; what it returns is added and plays.
    const juce::TemporaryFile outside;
    outside.getFile().createDirectory();
    // The start folder and the files the fake chooser returns are both set up before the click
    // that asks for them.
    kestrune::appkit::SettingsStore::forProduct (*processor.product).set ("cab_folder", outside.getFile().getFullPathName());
    dialogs.chosenSeveral = { writeImpulse (outside.getFile().getChildFile ("C.wav")) };
    panel.addKey.onClick();
    dialogs.flush();
    // The import works on another thread and reports through the message loop, so the loop has to
    // run while waiting. 2000 turns of 5 ms bound the wait to about ten seconds if no result
    // comes.
    for (int i = 0; i < 2000 && console->addingCabinets(); ++i)   // the import's result comes back
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    ASSERT_EQ (dialogs.choosers.size(), 1u);
    EXPECT_EQ (dialogs.choosers[0].title, "Add cabinets");
    EXPECT_EQ (dialogs.choosers[0].patterns, "*.wav;*.aif;*.aiff;*.zip");
    EXPECT_EQ (dialogs.choosers[0].start, outside.getFile());
    EXPECT_TRUE (user.getChildFile ("C.wav").existsAsFile());
    EXPECT_EQ (processor.parameters.state.getProperty ("cab_ir_name").toString(), "C");
    panel.refresh();
    EXPECT_EQ (panel.names.size(), 3);

    // Rename and Remove act on the playing file; OK closes the sheet.
    dialogs.typed = "Renamed";
    // The added C.wav is playing, so it is the file renamed. The typed name has no extension, and
    // the file keeps its own.
    panel.renameKey.onClick();
    dialogs.flush();
    EXPECT_TRUE (user.getChildFile ("Renamed.wav").existsAsFile());
    // Has to exist before Remove is clicked, so that the file is recorded here.
    quen::test::FakeTrash trash;
    panel.removeKey.onClick();
    dialogs.flush();
    ASSERT_EQ (trash.trashed.size(), 1);
    EXPECT_EQ (trash.trashed[0].getFileName(), "Renamed.wav");
    panel.okKey.onClick();
    // The sheet is gone only after the message loop has run. The panel was its content, so the
    // reference to it is not used past this point.
    quen::test::pump();
    EXPECT_EQ (console->sheet, nullptr);
}

TEST_F (CabPanelTest, PopupOnTheLegendOpensThePanelForFilesAndRefusesNothingDropped)
{
    own ({ "A.wav" });
    console->rescanCabinets();
    console->setSize (1024, 576);
    const auto at = console->cabLegend.getBounds().getCentre().toFloat();
    // The legend's bounds are relative to the face, so the event names the face as its component
    // although the Console's handler receives it.
    console->mouseDown (quen::test::pressAt (console->face, at, juce::ModifierKeys::rightButtonModifier));
    // The cast gives null both for no sheet and for a sheet of another kind, so this one check
    // covers both.
    EXPECT_NE (dynamic_cast<veldra::face::Sheet*> (console->sheet.get()), nullptr);
    EXPECT_EQ (menus.shown, 0);
}

// ---------------------------------------------------------------------------- fixed cabinets

namespace
{
// Runs the product with its own lineup of fixed cabinets. This fixture writes no impulse files, so
// unlike the one above it has no folders to remove.
struct DrawnCabinetTest : ::testing::Test
{
    quen::test::FakeMenus menus;
    quen::test::FakeDialogs dialogs;
    quen::test::FakeMemoryProbe memory;
    veldra::AmpProcessor processor { veldra::quen::product() };
    veldra::channels::Channels& channels = dynamic_cast<veldra::channels::Engine&> (*processor.engine).channels;
    std::unique_ptr<Console> console =
        std::make_unique<Console> (processor, std::make_unique<quen::test::TestPicture>(), quen::test::testPlaces(), Console::Look {});

    float plain (const char* id)
    {
        auto& p = *processor.parameters.getParameter (id);
        return p.convertFrom0to1 (p.getValue());
    }
};
} // namespace

TEST_F (DrawnCabinetTest, TheMenuListsTheSlotsAndSwitchesTheCabinetOff)
{
    ASSERT_TRUE (console->fixedCabinets());
    const int slots = (int) channels.lineup->cabinetSlots.size();
    ASSERT_GE (slots, 2);
    EXPECT_EQ (console->cabLegend.value, channels.slotTitle (channels.cabinetSlot()));
    EXPECT_FALSE (console->cabLegend.value.isEmpty());

    console->showDrawnCabs();
    // Besides the slots there are the heading at 0, a separator after the last slot and the off
    // entry at the end. Slot n is therefore item n + 1.
    ASSERT_EQ ((int) menus.items.size(), slots + 3);
    EXPECT_EQ (menus.items[0].text, "CABINET");
    for (int n = 0; n < slots; ++n)
    {
        EXPECT_EQ (menus.items[(size_t) n + 1].text, channels.slotTitle (n)) << n;
        EXPECT_EQ (menus.items[(size_t) n + 1].ticked, n == channels.cabinetSlot()) << n;
    }
    EXPECT_TRUE (menus.items[(size_t) slots + 1].separator);
    EXPECT_EQ (menus.items.back().text, "CABINET OFF");
    EXPECT_FALSE (menus.items.back().ticked);
    console->setSize (1024, 576);
    auto shot = console->createComponentSnapshot (console->getLocalBounds(), false);
    {
        juce::Graphics g (shot);
        // The fake menu is not part of the Console's snapshot, so its picture is drawn on top
        // before saving.
        g.drawImageAt (quen::test::menuPicture (menus.last, 320), 640, 120);
    }
    keep (shot, "drawn-cabinet-menu.png");

    const auto third = channels.slotTitle (2);
    ASSERT_TRUE (menus.choose (third));
    EXPECT_EQ (channels.cabinetSlot(), 2);
    EXPECT_EQ (console->cabLegend.value, third);
    // The plate holds the slot as a fraction of the last index: with 7 slots, slot 2 would be 2 /
    // 6. This is why at least two slots were asserted above.
    EXPECT_NEAR (console->plates[2]->value, 2.0f / (float) (slots - 1), 1e-6f);

    ASSERT_TRUE (menus.choose ("CABINET OFF"));
    EXPECT_EQ (plain ("cab_on"), 0.0f);
    EXPECT_EQ (console->cabLegend.value, "OFF");
    // The ticks belong to the menu as it was when opened, so it is opened again to see them after
    // the switch. Item 3 is slot 2, chosen before: while the cabinet is off, its tick gives way to
    // the off entry's.
    console->showDrawnCabs();
    EXPECT_TRUE (menus.items.back().ticked);
    EXPECT_FALSE (menus.items[3].ticked);
    ASSERT_TRUE (menus.choose (channels.slotTitle (0)));
    // Choosing a slot also switches the cabinet back on, so no separate step is needed to hear it.
    EXPECT_EQ (plain ("cab_on"), 1.0f);
    EXPECT_EQ (channels.cabinetSlot(), 0);
}

TEST_F (DrawnCabinetTest, ThePlateStepsTheSlotsAndDropsAreRefused)
{
    auto& plate = *console->plates[2];
    const int slots = (int) channels.lineup->cabinetSlots.size();
    EXPECT_EQ (plate.steps, slots);
    EXPECT_TRUE (plate.isEnabled());
    EXPECT_EQ (plate.getAlpha(), 1.0f);
    // Calling an empty std::function throws, so the callback is asserted before it is used.
    ASSERT_TRUE (plate.onStep);
    plate.onStep (5);
    EXPECT_EQ (channels.cabinetSlot(), 5);
    EXPECT_EQ (console->cabLegend.value, channels.slotTitle (5));

    const juce::TemporaryFile outside (".wav");
    writeImpulse (outside.getFile());
    EXPECT_FALSE (console->isInterestedInFileDrag ({ outside.getFile().getFullPathName() }));
    // The drop is delivered although interest was denied, so filesDropped() has to refuse by
    // itself and leave the user folder without the file.
    console->filesDropped ({ outside.getFile().getFullPathName() }, 0, 0);
    EXPECT_FALSE (veldra::CabIrLibrary::userIrFolder ("QuenmarBass").getChildFile (outside.getFile().getFileName()).exists());

    // The plate's popup opens the drawn-cabinet menu, not the panel.
    ASSERT_TRUE (plate.onPopup);
    plate.onPopup (quen::test::pressAt (plate, { 10, 10 }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (menus.shown, 1);
    EXPECT_EQ (console->sheet, nullptr);
}
