/*
 * Stands in for desktop services, so that tests decide when time passes and what the user answers.
 * Each constructor registers its object as the current seam, and the destructor passes nullptr,
 * not whichever object was current before. Nothing a test schedules is answered on the spot:
 * delayed calls wait for advance(), dialog answers for flush(), and menu answers for the message
 * loop, which awaitAnswers() turns. Scripted answers are copied when the request is made, so a
 * test sets them before it triggers the request.
 */
#include "FakeSeams.h"

#include <algorithm>

namespace quen::test
{
FakeClock::FakeClock() { veldra::face::Clock::setCurrent (this); }
FakeClock::~FakeClock() { veldra::face::Clock::setCurrent (nullptr); }

// The due time is absolute: with now at 1000000, a delay of 250 falls due at 1000250. Even a delay
// of 0 waits for the next advance().
void FakeClock::callAfter (int ms, std::function<void()> call) { pending.push_back ({ now + ms, std::move (call) }); }

void FakeClock::advance (double ms)
{
    const double end = now + ms;
    for (;;)
    {
        // Searched afresh on each pass, because a call may schedule more. In advance (100), a call
        // due at +40 that asks for another 40 ms gets that one run too, at +80. Equal due times
        // run in the order they were added.
        auto next = std::min_element (pending.begin(), pending.end(), [] (const Pending& a, const Pending& b) { return a.due < b.due; });
        if (next == pending.end() || next->due > end)
            break;
        now = next->due;
        // Taken out of the list before it runs: the call may use callAfter(), whose push_back can
        // invalidate `next`.
        auto call = std::move (next->call);
        pending.erase (next);
        if (call)
            call();
    }
    now = end;
}

void FakeClock::run (double ms, double hz, const std::function<void()>& tick)
{
    const double step = 1000.0 / hz;
    // The small margin keeps the last step when the added-up steps round to just over ms. A
    // remainder shorter than a step is not played: 40 ms at 60 Hz gives two ticks and moves time
    // by about 33.3 ms. hz must be positive.
    for (double t = step; t <= ms + 1e-9; t += step)
    {
        advance (step);
        tick();
    }
}

FakeMenus::FakeMenus() { Menus::setCurrent (this); }
FakeMenus::~FakeMenus() { Menus::setCurrent (nullptr); }

void FakeMenus::show (juce::PopupMenu menu, juce::Component*, std::function<void (int)> done)
{
    items.clear();
    ++shown;
    last = menu;
    juce::PopupMenu::MenuItemIterator it (menu, true);
    while (it.next())
    {
        const auto& item = it.getItem();
        items.push_back ({ item.text, item.itemID, item.isTicked, item.isEnabled, item.isSeparator, item.colour, 0 });
    }
    // The message holds its own copies of the id and the shared counter, so it touches no member
    // if it arrives after the fake is gone. The counter rises after done returns; a menu without a
    // callback counts as answered at once, or awaitAnswers() would wait for it in vain.
    if (done)
        juce::MessageManager::callAsync ([done, id = pick, answered = answered] { done (id); ++*answered; });
    else
        ++*answered;
}

// A menu opened from inside an answer raises `shown` before that answer is counted, so the loop
// waits for the new one as well.
void FakeMenus::awaitAnswers()
{
    // Bounded by turns of the loop, not by time: a turn that finds no message sleeps a millisecond.
    for (int turn = 0; turn < 60000 && *answered < shown; ++turn)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
}

bool FakeMenus::choose (const juce::String& text)
{
    juce::PopupMenu::MenuItemIterator it (last, true);
    while (it.next())
        if (it.getItem().text == text && it.getItem().action)
        {
            // Copied first, since the action may show another menu and so replace `last`, which
            // the iterator is walking.
            auto action = it.getItem().action;
            action();
            return true;
        }
    return false;
}

// The pointer leads into `items` and is good only until the next show(). Of equal texts the first
// wins.
const FakeMenus::Item* FakeMenus::find (const juce::String& text) const
{
    for (const auto& item : items)
        if (item.text == text)
            return &item;
    return nullptr;
}

FakeDialogs::FakeDialogs() { Dialogs::setCurrent (this); }
FakeDialogs::~FakeDialogs() { Dialogs::setCurrent (nullptr); }

void FakeDialogs::choose (const Chooser& c, std::function<void (juce::File)> done)
{
    choosers.push_back (c);
    queue.push_back ([done, f = chosen] { if (done) done (f); });
}

void FakeDialogs::chooseSeveral (const Chooser& c, std::function<void (juce::Array<juce::File>)> done)
{
    choosers.push_back (c);
    queue.push_back ([done, f = chosenSeveral] { if (done) done (f); });
}

void FakeDialogs::message (const juce::String& title, const juce::String& text, std::function<void()> done)
{
    titles.add (title);
    texts.add (text);
    queue.push_back ([done] { if (done) done(); });
}

void FakeDialogs::question (const juce::String& title, const juce::String& text, const juce::String&, const juce::String&,
                            std::function<void (bool)> done)
{
    titles.add (title);
    texts.add (text);
    queue.push_back ([done, a = answer] { if (done) done (a); });
}

void FakeDialogs::prompt (const juce::String& title, const juce::String&, const juce::String&,
                          std::function<void (juce::String, bool)> done)
{
    // Only the title is recorded, so after a prompt the indices of `titles` and `texts` no longer
    // match.
    titles.add (title);
    queue.push_back ([done, t = typed, ok = confirmed] { if (done) done (t, ok); });
}

void FakeDialogs::async (std::function<void()> call) { queue.push_back (std::move (call)); }

void FakeDialogs::flush()
{
    while (! queue.empty())
    {
        // Moved out and erased before it runs, because an answer may queue further calls. Those
        // run in this same flush, in the order they were queued.
        auto call = std::move (queue.front());
        queue.erase (queue.begin());
        call();
    }
}

FakeClipboard::FakeClipboard() { Clipboard::setCurrent (this); }
FakeClipboard::~FakeClipboard() { Clipboard::setCurrent (nullptr); }
FakeBrowser::FakeBrowser() { Browser::setCurrent (this); }
FakeBrowser::~FakeBrowser() { Browser::setCurrent (nullptr); }

bool FakeBrowser::open (const juce::URL& link)
{
    opened.add (link.toString (true));
    return succeeds;
}

FakeTrash::FakeTrash() { Trash::setCurrent (this); }
FakeTrash::~FakeTrash() { Trash::setCurrent (nullptr); }

bool FakeTrash::moveToTrash (const juce::File& file)
{
    trashed.add (file);
    // With `succeeds` false the file stays on disk, though it is already listed in `trashed`.
    return succeeds && file.deleteRecursively();
}

FakeMemoryProbe::FakeMemoryProbe() { MemoryProbe::setCurrent (this); }
FakeMemoryProbe::~FakeMemoryProbe() { MemoryProbe::setCurrent (nullptr); }
FakeWindowControl::FakeWindowControl() { WindowControl::setCurrent (this); }
FakeWindowControl::~FakeWindowControl() { WindowControl::setCurrent (nullptr); }
} // namespace quen::test
