#pragma once
// Scriptable stand-ins for the editor's desktop seams. Each installs itself on construction and
// restores the system's on destruction:
//
//   quen::test::FakeClock clock;        // time stands still until advance()
//   clock.advance (1000.0);             // runs delayed calls that fall due
//   quen::test::FakeMenus menus;        // records the items, picks menus.pick
//   quen::test::FakeDialogs dialogs;    // answers from its scripted fields
#include "panel/kit/Clock.h"
#include "panel/kit/Desktop.h"
#include "panel/kit/Dialogs.h"
#include "panel/kit/Menus.h"

#include <memory>
#include <vector>

namespace quen::test
{
class FakeClock final : public veldra::face::Clock
{
public:
    FakeClock();
    ~FakeClock() override;
    double nowMs() override { return now; }
    void callAfter (int ms, std::function<void()> call) override;
    // Moves time on, running every delayed call that falls due, in time order.
    void advance (double ms);
    // Moves time on in steps of 1000 / hz ms, calling `tick` after each step (a stepped timer).
    void run (double ms, double hz, const std::function<void()>& tick);
    double now = 1000000.0;

private:
    struct Pending
    {
        double due;
        std::function<void()> call;
    };
    std::vector<Pending> pending;
};

class FakeMenus final : public veldra::face::Menus
{
public:
    struct Item
    {
        juce::String text;
        int id = 0;
        bool ticked = false, enabled = true, separator = false;
        juce::Colour colour;
        int depth = 0;   // 0 top level, 1 in a sub-menu, ...
    };
    FakeMenus();
    ~FakeMenus() override;
    void show (juce::PopupMenu menu, juce::Component* target, std::function<void (int)> done) override;
    // The items of the last menu shown, sub-menus flattened in order.
    std::vector<Item> items;
    int shown = 0;
    int pick = 0;   // the id chosen for every menu (0: dismissed)
    // The chosen id reaches the menu's caller as a posted message, as a real menu's does: this
    // runs the message loop until every menu shown so far has had its answer, however long a
    // loaded machine takes to get to it.
    void awaitAnswers();
    // Finds an item by its text; nullptr when absent.
    const Item* find (const juce::String& text) const;
    // Runs the action of the last menu's item with this text (sub-menus searched too); false
    // when there is no such item or it carries no action.
    bool choose (const juce::String& text);
    juce::PopupMenu last;

private:
    std::shared_ptr<int> answered = std::make_shared<int> (0);   // outlives this for late messages
};

class FakeDialogs final : public veldra::face::Dialogs
{
public:
    FakeDialogs();
    ~FakeDialogs() override;
    void choose (const Chooser&, std::function<void (juce::File)> done) override;
    void chooseSeveral (const Chooser&, std::function<void (juce::Array<juce::File>)> done) override;
    void message (const juce::String& title, const juce::String& text, std::function<void()> done) override;
    void question (const juce::String& title, const juce::String& text, const juce::String& yes, const juce::String& no,
                   std::function<void (bool)> done) override;
    void prompt (const juce::String& title, const juce::String& label, const juce::String& initial,
                 std::function<void (juce::String, bool)> done) override;
    void async (std::function<void()> call) override;
    // Runs the queued asynchronous calls (answers included) until none is left.
    void flush();

    juce::File chosen;              // what choose answers
    juce::Array<juce::File> chosenSeveral;   // what chooseSeveral answers
    bool answer = true;             // what question answers
    juce::String typed;             // what prompt answers
    bool confirmed = true;
    std::vector<Chooser> choosers;  // every chooser asked for
    juce::StringArray titles, texts;   // every message and question

private:
    std::vector<std::function<void()>> queue;
};

class FakeClipboard final : public veldra::face::Clipboard
{
public:
    FakeClipboard();
    ~FakeClipboard() override;
    void copy (const juce::String& t) override { text = t; }
    juce::String paste() override { return text; }
    juce::String text;
};

class FakeBrowser final : public veldra::face::Browser
{
public:
    FakeBrowser();
    ~FakeBrowser() override;
    bool open (const juce::URL& link) override;
    juce::StringArray opened;
    bool succeeds = true;
};

class FakeTrash final : public veldra::face::Trash
{
public:
    FakeTrash();
    ~FakeTrash() override;
    // Records the file and deletes it (the test's temporary folders stand for the trash).
    bool moveToTrash (const juce::File& file) override;
    juce::Array<juce::File> trashed;
    bool succeeds = true;
};

class FakeMemoryProbe final : public veldra::face::MemoryProbe
{
public:
    FakeMemoryProbe();
    ~FakeMemoryProbe() override;
    long long residentBytes() override { return bytes; }
    long long bytes = 0;
};

class FakeWindowControl final : public veldra::face::WindowControl
{
public:
    FakeWindowControl();
    ~FakeWindowControl() override;
    bool isFullScreen (juce::Component&) override { return fullScreen; }
    void setFullScreen (juce::Component&, bool f) override { fullScreen = f; }
    void setKiosk (juce::Component&, bool k) override { kiosk = k; }
    void setTitle (juce::Component&, const juce::String& t) override { title = t; }
    void showOptionsButton (juce::Component&, bool shown) override { optionsShown = shown; }
    juce::Point<int> roomOnScreen (juce::Component&) override { return room; }
    bool fullScreen = false, kiosk = false, optionsShown = true;
    juce::Point<int> room;
    juce::String title;
};
} // namespace quen::test
