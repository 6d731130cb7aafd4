// The desktop seams: the system memory probe reads this process, and the fakes other tests
// script behave as they promise (menus record ticks and colours and pick; dialogs answer in
// order; the clock runs delayed calls in time order).
#include "FakeSeams.h"
#include "PanelFixture.h"

using namespace veldra::face;

TEST (SeamsTest, SystemMemoryProbeReadsThisProcess)
{
    const auto bytes = MemoryProbe::system().residentBytes();
    EXPECT_GT (bytes, 1 << 20);
    EXPECT_LT (bytes, 64ll << 30);
}

TEST (SeamsTest, FakeMenusRecordItemsAndPick)
{
    quen::test::FakeMenus menus;
    menus.pick = 12;
    juce::PopupMenu sub;
    sub.addItem (12, "Plate", true, true);
    juce::PopupMenu menu;
    menu.addItem (juce::PopupMenu::Item ("Learn").setID (3).setColour (juce::Colour (0xffb9a6ffu)));
    menu.addSeparator();
    menu.addSubMenu ("Reverb  Plate", sub);
    int chosen = -1;
    Menus::current().show (menu, nullptr, [&] (int id) { chosen = id; });
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (chosen, 12);
    ASSERT_NE (menus.find ("Plate"), nullptr);
    EXPECT_TRUE (menus.find ("Plate")->ticked);
    EXPECT_EQ (menus.find ("Learn")->colour, juce::Colour (0xffb9a6ffu));
    EXPECT_NE (menus.find ("Reverb  Plate"), nullptr);
}

TEST (SeamsTest, FakeDialogsAnswerAndTheClockRunsDueCallsInOrder)
{
    quen::test::FakeDialogs dialogs;
    dialogs.answer = false;
    dialogs.typed = "Crunch";
    std::vector<juce::String> seen;
    Dialogs::current().question ("Not saved", "Replace it?", "Replace", "Keep", [&] (bool yes) { seen.push_back (yes ? "yes" : "no"); });
    Dialogs::current().prompt ("Rename", "Name", "Init", [&] (juce::String t, bool ok) { seen.push_back (t + (ok ? "+" : "-")); });
    EXPECT_TRUE (seen.empty());   // asynchronous: nothing before the queue runs
    dialogs.flush();
    EXPECT_EQ (seen, (std::vector<juce::String> { "no", "Crunch+" }));
    EXPECT_EQ (dialogs.titles, (juce::StringArray { "Not saved", "Rename" }));

    quen::test::FakeClock clock;
    std::vector<int> order;
    Clock::current().callAfter (300, [&] { order.push_back (300); });
    Clock::current().callAfter (100, [&] { order.push_back (100); });
    clock.advance (200);
    EXPECT_EQ (order, std::vector<int> { 100 });
    clock.advance (200);
    EXPECT_EQ (order, (std::vector<int> { 100, 300 }));
}
