// The version badge, its about overlay, the update panel (states, check, stamp copy, size and
// layout) and the brand mark, over a checker whose requests are answered in memory.
#include "ConsoleFixture.h"
#include "FakeSeams.h"
#include "Shots.h"

#include "panel/editor/VersionBadge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <map>

using kestrune::appkit::UpdateChecker;
using kestrune::appkit::VersionBadge;
namespace chrome = kestrune::appkit::chrome;

namespace
{
// One answer of the in-memory server; `hold` keeps open() waiting until released.
struct Answers
{
    // Counts the requests asked for, including those refused as unreachable. It is atomic because
    // a check can run on another thread than the test.
    std::atomic<int> made { 0 };
    int status = 200;
    std::string body = R"({"schema":1,"latest":"1.3.0","outdated":true,"url":"https://tamblewick.example/download"})";
    bool unreachable = false;
    // A manual-reset event: once signalled it lets every later open() through, until a test calls
    // reset() to hold a request in flight.
    juce::WaitableEvent released { true };
};

// Serves the answer's body from memory. It refers to the fixture's Answers and copies nothing, so
// a test changes the body between checks, not during one.
struct MemoryRequest : UpdateChecker::Request
{
    explicit MemoryRequest (Answers& a) : answers (a) {}
    bool open() override
    {
        // The wait ends after ten seconds, so a forgotten signal cannot hang the test run.
        // cancel() sets the flag without waking this wait, so a cancelled request returns false
        // only after the release or the timeout.
        answers.released.wait (10000);
        return ! cancelled;
    }
    int statusCode() override { return answers.status; }
    int read (char* buffer, int bytes) override
    {
        // Copies what fits and moves on, so a body longer than the buffer arrives in pieces: 100
        // bytes through a buffer of 64 come as 64, then 36, then 0 for the end.
        const int n = std::min (bytes, static_cast<int> (answers.body.size() - at));
        std::memcpy (buffer, answers.body.data() + at, static_cast<size_t> (n));
        at += static_cast<size_t> (n);
        return n;
    }
    bool isComplete() override { return at == answers.body.size(); }
    void cancel() override { cancelled = true; }
    Answers& answers;
    size_t at = 0;
    std::atomic<bool> cancelled { false };
};

// The settings and answers are declared before the checker, whose callbacks point at them, so they
// are built first and destroyed last.
struct BadgeTest : ::testing::Test
{
    juce::TemporaryFile folder;
    std::unique_ptr<juce::PropertiesFile> settings;
    Answers answers;
    std::unique_ptr<UpdateChecker> checker;
    quen::test::FakeClipboard clipboard;
    quen::test::FakeBrowser browser;

    void SetUp() override
    {
        // The temporary name is used for a folder, not a file, which is why TearDown removes it
        // recursively.
        folder.getFile().createDirectory();
        settings = std::make_unique<juce::PropertiesFile> (folder.getFile().getChildFile ("update.settings"),
                                                           juce::PropertiesFile::Options {});
        // Answers come at once by default. A test that wants to see a check in progress resets the
        // event first.
        answers.released.signal();
        makeChecker ("1.2.0");
    }
    void TearDown() override
    {
        // A request may still be waiting in open(), so it is let go before the checker is
        // destroyed. The folder goes last, when nothing uses the settings file any more.
        answers.released.signal();
        checker.reset();
        folder.getFile().deleteRecursively();
    }
    // Replaces the checker, destroying the one before it. Badges hold a plain pointer to the
    // checker, so a test that wants another version calls this before it makes a badge.
    void makeChecker (const char* version)
    {
        UpdateChecker::Query q;
        q.product = "Quenmar Bass";
        q.currentVersion = version;
        q.productId = "quenmar-bass";
        q.site = "https://tamblewick.example";
        q.releasePage = "https://tamblewick.example/bass";
        q.timeoutMs = 1000;
        auto* file = settings.get();
        q.settings = [file] { return file; };
        // Takes the place of the network: the address and timeout are ignored, and a null request
        // stands for a server that cannot be reached.
        q.makeRequest = [this] (const juce::String&, const juce::String&, int) -> std::unique_ptr<UpdateChecker::Request> {
            ++answers.made;
            if (answers.unreachable)
                return nullptr;
            return std::make_unique<MemoryRequest> (answers);
        };
        checker = std::make_unique<UpdateChecker> (std::move (q));
    }
    static VersionBadge::Config config()
    {
        VersionBadge::Config c;
        c.productName = "Quenmar Bass";
        c.makerLine = "by Tamblewick";
        c.productPage = "https://tamblewick.example/bass/?utm_source=quenmar-bass";
        c.buildCommit = "1a2b3c4d";
        // Year, month, day and time of day packed as decimal digits, which the build row later
        // shows as a date beginning with year and month.
        c.buildTime = 20261201153544ull;
        c.platform = "Linux";
        c.architecture = "x86_64";
        c.terms = "Test terms";
        return c;
    }
    // The badge gets its own copy of the config, so changing the caller's config afterwards has no
    // effect on it.
    std::unique_ptr<VersionBadge> badge (VersionBadge::Config c = config())
    {
        return std::make_unique<VersionBadge> (checker.get(), std::move (c), "VST3", nullptr);
    }
    // Runs the message loop in steps of 5 ms, for about two seconds at most. It returns silently
    // when the time runs out, so callers check the condition again afterwards.
    static void pumpUntil (const std::function<bool()>& done)
    {
        for (int i = 0; i < 400 && ! done(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
};

// Builds a left click for handing straight to a handler. The position is local to the given
// component, which is also named as the one clicked, and some handlers decide by that.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    return { source, at, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, juce::Time::getCurrentTime(), at,
             juce::Time::getCurrentTime(), 1, false };
}

void keep (juce::Component& c, const char* name) { ASSERT_TRUE (quen::test::keepShot (c, name)) << name; }
} // namespace

TEST_F (BadgeTest, LabelAndLightFollowTheRunningAndStoredVersions)
{
    // Spaces are trimmed and a leading V becomes v. The v is added only before a number, so dev
    // stays as it is.
    for (auto [given, shown] : { std::pair { "1.4.2", "v1.4.2" }, { "V1.4.2", "v1.4.2" }, { "dev", "dev" }, { " 2.0.0 ", "v2.0.0" } })
        EXPECT_EQ (VersionBadge::versionLabel (given), shown) << given;

    EXPECT_FALSE (VersionBadge::newerVersionKnown (nullptr));
    // The running version is 1.2.0. Nothing stored, the same version, an older one and text that
    // is no version all count as not newer.
    for (auto [seen, newer] : { std::pair { "", false }, { "1.2.0", false }, { "1.1.9", false }, { "1.3.0", true }, { "junk", false } })
    {
        settings->setValue ("updateLastSeenLatest", juce::String (seen));
        EXPECT_EQ (VersionBadge::newerVersionKnown (checker.get()), newer) << seen;
    }

    // Grey without a newer release; the highlight and the dot with one.
    auto b = badge();
    b->setSize (120, 36);
    const auto grey = juce::Colour (0xff8a8a92u);
    // Paints the badge afresh at each call and counts the colours in its top left corner. Only
    // fully opaque pixels count, since the soft edges of the letters are partly transparent and
    // would add blended shades.
    const auto labelInk = [&b] {
        const auto image = b->createComponentSnapshot (b->getLocalBounds(), false);
        std::map<juce::uint32, int> counts;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 40; ++x)
                if (const auto p = image.getPixelAt (x, y); p.getAlpha() == 255)
                    ++counts[p.getARGB()];
        return counts;
    };
    settings->setValue ("updateLastSeenLatest", "1.1.0");
    EXPECT_GT (labelInk()[grey.getARGB()], 0);
    settings->setValue ("updateLastSeenLatest", "1.3.0");
    const auto lit = labelInk();
    // Not one grey pixel may remain, so the label changes colour as a whole. at() throws when the
    // highlight is missing, which fails the test as well.
    EXPECT_EQ (lit.count (grey.getARGB()), 0u);
    EXPECT_GT (lit.at (b->config.highlightColour.getARGB()), 0);
}

TEST_F (BadgeTest, MouseUpOpensThePanelOnlyInsideTheBadge)
{
    juce::Component host;
    host.setSize (800, 600);
    auto b = badge();
    host.addAndMakeVisible (*b);
    b->setBounds (10, 10, 120, 36);
    // The point is in the badge's own coordinates, and 200 is past its width of 120, as when the
    // button is pressed on the badge and let go elsewhere.
    b->mouseUp (mouseAt (*b, { 200.0f, 5.0f }));
    // The panel opens through the message loop, so the loop has to run before the absence of a
    // panel means anything.
    quen::test::pump (60);
    EXPECT_EQ (host.getNumChildComponents(), 1) << "released outside: nothing opens";
    b->mouseUp (mouseAt (*b, { 20.0f, 10.0f }));
    pumpUntil ([&host] { return host.getNumChildComponents() == 2; });
    ASSERT_EQ (host.getNumChildComponents(), 2);
    auto* box = dynamic_cast<juce::CallOutBox*> (host.getChildComponent (1));
    ASSERT_NE (box, nullptr);
    // Dismissing takes effect through the message loop too. Waiting for it keeps the box from
    // outliving the badge and the host.
    box->dismiss();
    pumpUntil ([&host] { return host.getNumChildComponents() == 1; });
}

TEST_F (BadgeTest, OverlayCoversItsHostAndClosesOnlyByPlainEscapeOrOutsideClicks)
{
    juce::Component host;
    host.setSize (900, 700);
    auto b = badge();
    b->showAbout (&host);
    ASSERT_NE (b->overlay, nullptr);
    // The badge owns the overlay. This plain pointer is kept to tell whether it is still the same
    // one later on.
    auto* overlay = b->overlay.get();
    auto& panel = *overlay->panel;
    EXPECT_EQ (overlay->getBounds(), host.getLocalBounds());
    EXPECT_EQ (panel.getPosition(), juce::Point<int> ((900 - panel.getWidth()) / 2, (700 - panel.getHeight()) / 2));
    EXPECT_TRUE (panel.framed);
    EXPECT_TRUE (panel.closeButton.isVisible());

    host.setSize (1200, 900);
    EXPECT_EQ (overlay->getBounds(), host.getLocalBounds()) << "follows the host";
    EXPECT_EQ (panel.getX(), (1200 - panel.getWidth()) / 2);

    EXPECT_FALSE (overlay->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (overlay->keyPressed (juce::KeyPress ('a')));
    // The event names the panel as the component clicked. Taken as overlay coordinates, 10, 10
    // would lie outside the centred panel and close it, so the overlay has to look at the
    // component and not at the numbers alone.
    overlay->mouseDown (mouseAt (panel, { 10.0f, 10.0f }));
    quen::test::pump (40);
    EXPECT_EQ (b->overlay.get(), overlay) << "shift+escape and a click on the panel keep it";

    // The handler reports the key as used and only queues the closing. Deleting the overlay here
    // would destroy the object whose method is still running.
    EXPECT_TRUE (overlay->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (b->overlay.get(), overlay) << "closed from the message loop, not inside its own handler";
    quen::test::pump (40);
    EXPECT_EQ (b->overlay, nullptr);
    EXPECT_EQ (host.getNumChildComponents(), 0);

    // Outside click, then the badge goes with the dismissal still queued.
    b->showAbout (&host);
    b->overlay->mouseDown (mouseAt (*b->overlay, { 2.0f, 2.0f }));
    // Destroying the badge takes the overlay out of the host at once. The last pump then delivers
    // the queued dismissal, which must cope with the badge being gone.
    b.reset();
    EXPECT_EQ (host.getNumChildComponents(), 0);
    quen::test::pump (40);
}

TEST_F (BadgeTest, PanelStatesFollowTheCheck)
{
    auto b = badge();
    // The panel is built directly, without an overlay, so its parts can be read between the steps
    // of a check.
    VersionBadge::Panel panel (*b, b->config, "VST3", nullptr);
    EXPECT_TRUE (panel.status.isVisible());
    EXPECT_TRUE (panel.status.getText().isEmpty()) << "idle";
    EXPECT_FALSE (panel.releaseLink.isVisible());
    EXPECT_TRUE (panel.releaseBuild);
    EXPECT_EQ (panel.releasesPageUrl, "https://tamblewick.example/bass");

    // The button is disabled while a check runs, so its return to enabled is the sign that the
    // result has arrived and been shown.
    const auto runTo = [&panel] {
        panel.runCheck();
        pumpUntil ([&panel] { return panel.checkButton.isEnabled(); });
    };

    // Holds the request in open(), which makes the state during a check visible for as long as the
    // test needs it.
    answers.released.reset();
    panel.runCheck();
    EXPECT_EQ (panel.status.getText(), "Checking for updates");
    EXPECT_FALSE (panel.checkButton.isEnabled());
    panel.runCheck();   // a second click while the first runs
    answers.released.signal();
    pumpUntil ([&panel] { return panel.checkButton.isEnabled(); });
    EXPECT_EQ (answers.made.load(), 1) << "one thread, one request";
    // The link and the status line take turns: a release shows the link and hides the text, and Up
    // to date does the reverse.
    EXPECT_TRUE (panel.releaseLink.isVisible());
    EXPECT_FALSE (panel.status.isVisible());
    EXPECT_EQ (panel.releaseLink.getButtonText(), "Update available: v1.3.0, download");
    EXPECT_EQ (panel.releaseLink.address.toString (true), "https://tamblewick.example/download");

    // The first failure comes while a release is on show and must not wipe it out. The same
    // failure further down, after Up to date has cleared latestSeen, has nothing to keep and shows
    // the offline text.
    answers.unreachable = true;
    runTo();
    EXPECT_TRUE (panel.releaseLink.isVisible()) << "a failure keeps the release shown";
    EXPECT_EQ (panel.releaseLink.getButtonText(), "Update available: v1.3.0, download");

    answers.unreachable = false;
    answers.body = R"({"schema":1,"latest":"1.2.0","outdated":false})";
    runTo();
    EXPECT_EQ (panel.status.getText(), "Up to date");
    EXPECT_EQ (panel.status.findColour (juce::Label::textColourId), juce::Colour (0xff7be29au));
    EXPECT_TRUE (panel.latestSeen.isEmpty());

    answers.unreachable = true;
    runTo();
    EXPECT_EQ (panel.status.getText(), "Could not check (offline?)");
    EXPECT_FALSE (panel.releaseLink.isVisible());

    // A download address off the maker's site is dropped by the checker: the link takes the
    // release page instead, and opens only through the panel's opener.
    answers.unreachable = false;
    answers.body = R"({"schema":1,"latest":"1.4.0","outdated":true,"url":"https://elsewhere.example/get"})";
    runTo();
    EXPECT_EQ (panel.releaseLink.address.toString (true), "https://tamblewick.example/bass");
    juce::StringArray opened;
    // Replaces the opener so no browser starts. Returning true reports the address as opened.
    panel.launch = [&opened] (const juce::URL& u) { opened.add (u.toString (true)); return true; };
    // triggerClick() posts the click to the message loop, so nothing is opened until the pump.
    panel.releaseLink.triggerClick();
    quen::test::pump (20);
    EXPECT_EQ (opened, juce::StringArray ("https://tamblewick.example/bass"));
}

TEST_F (BadgeTest, HintShowsALinksAddressOnlyWhileTheMouseIsOverIt)
{
    auto b = badge();
    VersionBadge::Panel panel (*b, b->config, "VST3", nullptr);
    // The panel receives its children's mouse events and takes the address from the component
    // named in the event, so the test can call the handlers directly.
    panel.mouseEnter (mouseAt (panel.siteLink, { 2.0f, 2.0f }));
    EXPECT_EQ (panel.hint, "https://tamblewick.example/bass/?utm_source=quenmar-bass");
    // Only leaving the link whose address is shown clears the hint. Events can arrive as enter on
    // one child and then exit from another, and clearing on any exit would lose the new hint.
    panel.mouseExit (mouseAt (panel.checkButton, { 2.0f, 2.0f }));
    EXPECT_FALSE (panel.hint.isEmpty()) << "leaving another child keeps it";
    panel.mouseExit (mouseAt (panel.siteLink, { 2.0f, 2.0f }));
    EXPECT_TRUE (panel.hint.isEmpty());
    panel.mouseEnter (mouseAt (panel.checkButton, { 2.0f, 2.0f }));
    EXPECT_TRUE (panel.hint.isEmpty()) << "a child without an address";
}

TEST_F (BadgeTest, DevelopmentBuildsNameTheLatestReleaseAndKnownReleasesShowAtOnce)
{
    // The suffix marks a build four commits after 1.2.0, so it is no release. The wording changes
    // from an available update to the latest release.
    makeChecker ("1.2.0-4-gabcdef1");
    // Stored before the panel is made, and no check is run: the link comes from the settings
    // alone. They hold only a version here, so the address is the release page and not a download.
    settings->setValue ("updateLastSeenLatest", "1.3.0");
    auto b = badge();
    VersionBadge::Panel panel (*b, b->config, "VST3", nullptr);
    EXPECT_FALSE (panel.releaseBuild);
    EXPECT_TRUE (panel.releaseLink.isVisible());
    EXPECT_EQ (panel.releaseLink.getButtonText(), "Latest release: v1.3.0, download");
    EXPECT_EQ (panel.releaseLink.address.toString (true), "https://tamblewick.example/bass");
}

TEST_F (BadgeTest, ResultsAfterThePanelOrBadgeIsGoneChangeNothing)
{
    auto b = badge();
    auto panel = std::make_unique<VersionBadge::Panel> (*b, b->config, "VST3", nullptr);
    answers.released.reset();
    panel->runCheck();
    // The panel goes while its request is still held in open(). The result then finds no panel,
    // and the checker still has to finish and report itself idle.
    panel.reset();
    answers.released.signal();
    pumpUntil ([this] { return ! checker->isChecking(); });
    EXPECT_FALSE (checker->isChecking());

    panel = std::make_unique<VersionBadge::Panel> (*b, b->config, "VST3", nullptr);
    // The other order: the panel outlives its badge. The count of 1 below is the first panel's
    // request, so this check never reached the server.
    b.reset();
    panel->runCheck();
    EXPECT_FALSE (panel->checkButton.isEnabled());
    EXPECT_EQ (answers.made.load(), 1) << "no badge, no check";
    // The synchronous notification runs the click handler before the call returns, so the setting
    // can be read on the next line.
    panel->autoCheck.setToggleState (false, juce::sendNotificationSync);
    EXPECT_TRUE (settings->getValue ("updateAutoCheck").isEmpty()) << "no badge: the switch stores nothing";
}

TEST_F (BadgeTest, AutomaticSwitchShowsAndStoresTheStoredChoice)
{
    auto b = badge();
    {
        VersionBadge::Panel panel (*b, b->config, "VST3", nullptr);
        EXPECT_TRUE (panel.autoCheck.getToggleState()) << "absent counts as on";
        // The state is set silently and the handler called by hand, so it runs exactly once and
        // has to read the new state from the button itself.
        panel.autoCheck.setToggleState (false, juce::dontSendNotification);
        panel.autoCheck.onClick();
    }
    // The fallback is true, so this passes only if false was really written.
    EXPECT_FALSE (settings->getBoolValue ("updateAutoCheck", true));
    VersionBadge::Panel again (*b, b->config, "VST3", nullptr);
    EXPECT_FALSE (again.autoCheck.getToggleState());
}

TEST_F (BadgeTest, BuildStampCopiesWithoutTrailingSpacesAndSaysCopiedFor27Ticks)
{
    auto c = config();
    // The second library's version carries a commit count, a commit and a dirty mark. The commit
    // link must keep only 1234567, without the g in front or the mark behind.
    c.libraries = { { "JUCE", "7.0.5", {}, {}, {} }, { "Lib", "2.1.0-3-g1234567-dirty", "maker/lib", {}, "pin" } };
    auto b = badge (c);
    VersionBadge::Panel panel (*b, b->config, "VST3", nullptr);
    // One row for the product itself comes before the two libraries. Each row adds 18 to the fixed
    // 274, so the height is 328.
    ASSERT_EQ (panel.rows.size(), 3);
    EXPECT_EQ (panel.getHeight(), 18 * 3 + 274);
    EXPECT_EQ (panel.rows[0]->labels[3].getText(), "g1a2b3c4d");
    EXPECT_TRUE (panel.rows[0]->labels[4].getText().startsWith ("2026-12-"));
    EXPECT_FALSE (panel.rows[1]->hasVersionLink) << "no repository: plain labels";
    ASSERT_TRUE (panel.rows[2]->hasCommitLink);
    EXPECT_EQ (panel.rows[2]->commitLink.address.toString (false), "https://github.com/maker/lib/commit/1234567");
    EXPECT_EQ (panel.rows[2]->labels[2].getText(), "pin");

    // A click anywhere in the table copies the whole stamp, not just the row under the mouse: the
    // three rows and three more lines, the last being the site.
    panel.mouseDown (mouseAt (panel, panel.tableArea.getCentre().toFloat()));
    const auto lines = juce::StringArray::fromLines (clipboard.text);
    ASSERT_EQ (lines.size(), 3 + 3);
    for (const auto& line : lines)
        EXPECT_EQ (line, line.trimEnd());
    EXPECT_TRUE (lines[1].startsWith ("JUCE"));
    EXPECT_EQ (lines[5], "https://tamblewick.example/bass") << "the site without its query and trailing slash";
    EXPECT_TRUE (panel.copied);
    // After 26 ticks the mark is still there, and the 27th takes it away.
    for (int i = 0; i < 26; ++i)
        panel.timerCallback();
    EXPECT_TRUE (panel.copied);
    panel.timerCallback();
    EXPECT_FALSE (panel.copied);

    clipboard.text.clear();
    panel.mouseDown (mouseAt (panel, { 2.0f, 2.0f }));
    EXPECT_TRUE (clipboard.text.isEmpty()) << "outside the table nothing is copied";
}

// The terms and the site link share a line: the panel is wide enough that the terms read at
// their own width and a gap parts them from the link (they ran together, the terms squeezed).
TEST_F (BadgeTest, TermsAndSiteShareTheirLineWithAGap)
{
    struct Case { const char* terms; const char* page; };
    const Case cases[] { { "Test terms", "https://tamblewick.example/bass/?utm_source=quenmar-bass" },
                         { "Libraries: Debian packages", "https://tamblewick.example/kestrune/bass-amps/quenmar-bass" },
                         { "Libraries: Debian packages", "https://tamblewick.example/kestrune/bass-amps/quenmar-bass/?from=standalone" } };
    for (const auto& k : cases)
    {
        auto c = config();
        c.terms = k.terms;
        c.productPage = k.page;
        auto b = badge (c);
        // The layout is run again on the panel at the width it chose for itself, since that width
        // is what has to be large enough for both texts.
        VersionBadge::Panel panel (*b, c, "Standalone", nullptr);
        panel.resized();
        const auto mono = VersionBadge::Panel::monoFont();
        // Text widths are fractional and component widths whole, so the need is rounded up.
        // Rounded down, a text could pass and still be squeezed by a fraction.
        EXPECT_LE (std::ceil (kestrune::appkit::textWidth (mono, panel.termsLine.getText())), panel.termsLine.getWidth()) << k.terms;
        EXPECT_LE (std::ceil (kestrune::appkit::textWidth (mono, panel.siteLink.getButtonText())), panel.siteLink.getWidth()) << k.page;
        EXPECT_GE (panel.siteLink.getX() - panel.termsLine.getRight(), 12) << k.terms;
        EXPECT_LE (panel.siteLink.getRight(), panel.getWidth() - 14) << k.page;
        EXPECT_EQ (panel.termsLine.getY(), panel.siteLink.getY());
    }
}

TEST_F (BadgeTest, PanelSizeAndTwoLayoutsByHand)
{
    auto c = config();
    auto b = badge (c);
    {
        VersionBadge::Panel panel (*b, c, "VST3", nullptr);
        // One row of 18 on the fixed 274. The support texts add another 72 in the second panel,
        // which makes 364.
        EXPECT_EQ (panel.getHeight(), 18 + 274);
        EXPECT_GE (panel.getWidth(), 512 + 48);
    }
    c.supportPage = "https://tamblewick.example/support";
    c.supportText = "Feed the Tamble";
    c.askText = "Like the app?";
    VersionBadge::Panel panel (*b, c, "VST3", nullptr);
    EXPECT_EQ (panel.getHeight(), 18 + 274 + 72);
    // The support address carries the product in lower case, with neither the space of its name
    // nor the dash of its id.
    EXPECT_TRUE (panel.supportUrl.toString (true).contains ("from=quenmarbass"));

    // A size set by hand makes the figures independent of fonts. The margin is 14, so lines are
    // 560 - 28 = 532 wide. The emblem is centred in the header, 12 + (72 - 66) / 2 = 15, and the
    // title starts 10 after it, at 90. The table box reaches 5 above and below its one row: 97 - 5
    // = 92, and 18 + 10 = 28 high.
    panel.setSize (560, 300);
    EXPECT_EQ (panel.hintArea, juce::Rectangle<int> (14, 276, 532, 18));
    EXPECT_EQ (panel.headerArea, juce::Rectangle<int> (14, 12, 532, 72));
    EXPECT_EQ (panel.closeArea, juce::Rectangle<int> (526, 8, 26, 26));
    EXPECT_EQ (panel.emblemBox, juce::Rectangle<int> (14, 15, 66, 66));
    EXPECT_EQ (panel.productMarkBox, juce::Rectangle<int> (280, 15, 66, 66));
    EXPECT_EQ (panel.titleX, 90);
    EXPECT_EQ (panel.tableTop, 97);
    EXPECT_EQ (panel.tableArea, juce::Rectangle<int> (8, 92, 544, 28));
    EXPECT_EQ (panel.termsLine.getY(), 126);
    EXPECT_EQ (panel.formatLine.getBounds(), juce::Rectangle<int> (14, 144, 532, 18));
    EXPECT_EQ (panel.checkButton.getBounds(), juce::Rectangle<int> (14, 170, 220, 26));
    // The switch starts 14 after the button, at 14 + 220 + 14 = 248, and runs to the right margin
    // at 546. The title height depends on the font, so it is only held between two limits.
    EXPECT_EQ (panel.autoCheck.getBounds(), juce::Rectangle<int> (248, 170, 298, 26));
    EXPECT_GE (panel.titleHeight, 15.84f);
    EXPECT_LE (panel.titleHeight, 44.64f);

    // With no height left the boxes must shrink to 0 and never turn negative, while their widths
    // stay as before.
    panel.setSize (560, 0);
    EXPECT_EQ (panel.hintArea, juce::Rectangle<int> (14, 18, 532, 0));
    EXPECT_EQ (panel.closeArea, juce::Rectangle<int> (526, 8, 26, 0));
    EXPECT_EQ (panel.tableArea, juce::Rectangle<int> (8, 12, 544, 0));
    for (auto* child : panel.getChildren())
    {
        if (child != &panel.makerLink)   // sized by its font, not by the header
        {
            EXPECT_EQ (child->getHeight(), 0);
        }
    }
}

TEST_F (BadgeTest, BrandMarkFitsItsHeightOrDrawsNothing)
{
    chrome::BrandMark mark;
    mark.line1 = "Tamblewick";
    mark.line2 = "Instruments";
    // The layout works from measured text widths, so measure() has to follow every change of the
    // lines, as it does after each change below.
    mark.measure();
    // The logo takes the height less 11: a height of 11 leaves nothing to draw, and 40 leaves a
    // logo 29 wide.
    EXPECT_FALSE (chrome::brandLayout (mark, 11).has_value());
    const auto fits = chrome::brandLayout (mark, 40);
    ASSERT_TRUE (fits.has_value());
    EXPECT_NEAR (fits->logoArea.getWidth(), 29.0f, 1e-4f);

    // Nothing fits: no text part; compact asks b + 10.
    const int b = 11 - 11;
    EXPECT_EQ (mark.preferredWidth (11), (b + 18) * 2);
    mark.compact = 1;
    // Compact width is the logo, a gap of 10, the wider of the two lines and 2 more, rounded up to
    // whole units.
    EXPECT_EQ (mark.preferredWidth (40), static_cast<int> (std::ceil (29 + 10 + std::max (fits->line1Width, fits->line2Width) + 2)));

    // A much wider second line: drawn at 0.9 of the first; a much wider first: at lineSpacing.
    mark.line1 = "T";
    mark.line2 = "Tamblewick Instruments";
    mark.measure();
    auto l = chrome::brandLayout (mark, 60);
    ASSERT_TRUE (l.has_value());
    EXPECT_EQ (l->scaleLimit, 1);
    EXPECT_NEAR (l->line2Height, 0.9f * l->line1Height, 1e-4f);
    // The same two texts with their places exchanged. scaleLimit tells which line set the size: 1
    // when the second is much the wider, 2 when the first is.
    std::swap (mark.line1, mark.line2);
    mark.measure();
    l = chrome::brandLayout (mark, 60);
    ASSERT_TRUE (l.has_value());
    EXPECT_EQ (l->scaleLimit, 2);
    EXPECT_NEAR (l->line2Height, mark.lineSpacing * l->line1Height, 1e-4f);

    // The image starts out fully transparent, so any pixel with alpha would come from the mark,
    // which at a height of 11 must paint nothing.
    juce::Image image (juce::Image::ARGB, 200, 11, true);
    juce::Graphics g (image);
    mark.setSize (200, 11);
    mark.paint (g);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 200; ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0);
}

TEST_F (BadgeTest, BrandMarkClicksHoverAndLogoTints)
{
    chrome::BrandMark mark;
    mark.line1 = "Tamblewick";
    mark.line2 = "Instruments";
    mark.pageAddress = "https://tamblewick.example";
    mark.measure();
    mark.setSize (300, 50);
    juce::StringArray opened;
    mark.openPage = [&opened] (const juce::URL& u) { opened.add (u.toString (true)); };
    // The mark is 300 wide, so a release at x 400 is outside it and opens nothing.
    mark.mouseUp (mouseAt (mark, { 400.0f, 10.0f }));
    EXPECT_TRUE (opened.isEmpty());
    mark.mouseUp (mouseAt (mark, { 10.0f, 10.0f }));
    EXPECT_EQ (opened, juce::StringArray ("https://tamblewick.example"));

    const auto* white = chrome::logoDrawable (juce::Colours::white);
    ASSERT_NE (white, nullptr);
    const auto* red = chrome::logoDrawable (juce::Colours::red);
    EXPECT_NE (red, white);
    // Asking for the same colour again gives back the same object, so a tinted logo is made once
    // for each colour and kept.
    EXPECT_EQ (chrome::logoDrawable (juce::Colours::red), red);

    // A title area with no address set. The click is inside its bounds, so only the empty address
    // can stop it, and the fake browser would record an opening.
    VersionBadge::Panel::TitleHit hit;
    hit.setSize (100, 40);
    hit.mouseUp (mouseAt (hit, { 5.0f, 5.0f }));
    EXPECT_TRUE (browser.opened.isEmpty()) << "an empty address ignores clicks";
}

TEST_F (BadgeTest, Pictures)
{
    auto c = config();
    c.libraries = { { "JUCE", "7.0.5", {}, {}, {} }, { "libwebp", "1.2.4", {}, {}, {} } };
    c.supportPage = "https://tamblewick.example/support";
    c.supportText = "Feed the Tamble";
    c.askText = "Like the app?";
    juce::Component host;
    host.setSize (1024, 576);
    auto b = badge (c);
    b->showAbout (&host);
    keep (host, "about-idle.png");
    settings->setValue ("updateLastSeenLatest", "1.3.0");
    // Shown again after the stored version changed, so that the picture has a panel built with the
    // known release.
    b->showAbout (&host);
    keep (host, "about-release.png");
    c.useBrandMark = true;
    c.brandLine1 = "Tamblewick";
    c.brandLine2 = "Instruments";
    c.brandPage = "https://tamblewick.example";
    c.brandSlug = "tamblewick";
    // The badge holds its own copy of the config, so the brand settings reach it only through this
    // assignment.
    b->config = c;
    b->showAbout (&host);
    ASSERT_NE (b->overlay->panel->brandMark, nullptr);
    // At a height of 11 or less the mark draws nothing, and the picture would show an empty header
    // without any other check failing.
    EXPECT_GT (b->overlay->panel->brandMark->getHeight(), 11);
    keep (host, "about-brand-mark.png");
    b->releaseOverlay();
}
