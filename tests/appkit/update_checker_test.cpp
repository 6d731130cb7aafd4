// The update checker against a loopback server: what it sends, how strictly it reads the reply,
// what it stores, and the automatic once-a-day decision.
#include "FuzzPick.h"
#include "FuzzSeconds.h"
#include "UpdateFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>

using namespace quen::test;
using kestrune::appkit::UpdateChecker;

namespace
{
// The lambda holds its own copy of the bytes, so the responder stays valid after the caller's
// string is gone. It ignores the request text and gives the same reply to each request.
LoopbackServer::Responder always (std::string bytes, int holdOpenMs = 0, std::size_t trickleFrom = std::string::npos)
{
    return [bytes, holdOpenMs, trickleFrom] (const std::string&) {
        return LoopbackServer::Reply { bytes, holdOpenMs, trickleFrom, 300 };
    };
}

// The extra members go in just before the closing brace, so the text must bring its own leading
// comma: ,"notes":5 gives {"schema":1,"latest":"1.2.3","outdated":false,"notes":5}. The version
// 1.2.3 is newer than the 1.2.0 the queries send, while "outdated" says the opposite.
std::string makerReply (const std::string& extra = {})
{
    return R"({"schema":1,"latest":"1.2.3","outdated":false)" + extra + "}";
}

struct Checker : ::testing::Test
{
    // libcurl honours the proxy variables; these requests stay on the machine.
    void SetUp() override
    {
        // Removing the variables acts on the whole process and is not undone afterwards. libcurl
        // reads http_proxy in lower case only, which is why that name has no upper-case partner
        // here.
        for (const char* name : { "http_proxy", "all_proxy", "ALL_PROXY" })
            ::unsetenv (name);
    }
};
} // namespace

TEST_F (Checker, MakerRequestCarriesOnlyProductVersionAndTwoHeaders)
{
    LoopbackServer server (always (LoopbackServer::http (200, makerReply())));
    UpdateChecker checker (makerQuery (server, nullptr));
    const auto r = checker.fetch();
    EXPECT_TRUE (r.ok);
    const auto heads = server.requests();
    ASSERT_EQ (heads.size(), 1u);
    // The trim takes off the blank line that ends the head, so the list holds the request line and
    // the headers and nothing else.
    const auto lines = juce::StringArray::fromLines (juce::String (heads[0]).trim());
    EXPECT_EQ (lines[0], "GET /api/latest?product=quenmar-bass&v=1.2.0 HTTP/1.1");
    juce::StringArray names;
    for (int i = 1; i < lines.size(); ++i)
        names.add (lines[i].upToFirstOccurrenceOf (":", false, false));
    // Sorting makes the comparison independent of the order in which the headers are sent. Joining
    // all names into one text then pins the exact set: one header more or less fails.
    names.sort (true);
    EXPECT_EQ (names.joinIntoString (","), "Accept,Host,User-Agent");
    EXPECT_TRUE (lines.contains ("User-Agent: QuenmarBass-UpdateChecker"));
    EXPECT_TRUE (lines.contains ("Accept: application/json"));
}

TEST_F (Checker, MakerRepliesAreReadStrictly)
{
    struct Case
    {
        std::string reply;
        bool ok;
        const char* url;     // expected page when ok
        const char* notes;
        const char* why = "";   // what a refusal says is wrong, after "the reply is not what the site sends"
    };
    const std::string site = testSite;
    // A fault in schema, latest, outdated or the JSON itself refuses the whole reply, while an
    // unusable url only costs the link, which becomes testPage. So "url":7 is accepted but
    // "notes":5 is not, and "notes":null counts as no notes. 1.0 is refused as schema although it
    // equals 1, because the reader keeps reals and integers apart. In the last row the override,
    // the zero-width space and the bell vanish, tab and carriage return become spaces, the outer
    // blank space goes, and the zero-width joiner (E2 80 8D) stays.
    const std::vector<Case> cases {
        { makerReply(), true, testPage, "" },
        { R"({"schema":1,"latest":"1.2.0","outdated":true})", true, testPage, "" },   // outdated is not trusted
        { R"({"schema":1.0,"latest":"1.2.3","outdated":false})", false, "", "", "its \"schema\" is not 1" },
        { R"({"schema":2,"latest":"1.2.3","outdated":false})", false, "", "", "its \"schema\" is not 1" },
        { R"({"schema":1,"latest":"v1.2.3","outdated":false})", false, "", "", "its \"latest\" is not a plain version" },
        { R"({"schema":1,"latest":"1.02.3","outdated":false})", false, "", "", "its \"latest\" is not a plain version" },
        { R"({"schema":1,"latest":"1.2.3"})", false, "", "", "its \"outdated\" is not true or false" },
        { R"({"schema":1,"latest":"1.2.3","outdated":"no"})", false, "", "", "its \"outdated\" is not true or false" },
        { R"({"schema":1,"schema":1,"latest":"1.2.3","outdated":false})", false, "", "", "not one flat JSON object of UTF-8 text" },
        { R"({"schema":1,"latest":"1.2.3","outdated":false,"x":{}})", false, "", "", "not one flat JSON object of UTF-8 text" },
        { makerReply (R"(,"notes":5)"), false, "", "", "its \"notes\" are not text" },
        { makerReply (R"(,"url":"https://elsewhere.example/download")"), true, testPage, "" },
        { makerReply (R"(,"url":"https://tamblewick.examplex/download")"), true, testPage, "" },
        { makerReply (R"(,"url":"http://tamblewick.example/download")"), true, testPage, "" },
        { makerReply (R"(,"url":"https://tamblewick.example/dl<script>")"), true, testPage, "" },
        { makerReply (R"(,"url":"https://tamblewick.example/download")"), true, "https://tamblewick.example/download", "" },
        { makerReply (R"(,"url":"https://TAMBLEWICK.example?x=1")"), true, "https://TAMBLEWICK.example?x=1", "" },
        { makerReply (R"(,"url":"https://tamblewick.example")"), true, testSite, "" },
        { makerReply (R"(,"url":7)"), true, testPage, "" },
        { makerReply (R"(,"notes":null)"), true, testPage, "" },
        { makerReply (R"(,"notes":"\n\n Fixes\u202E\u200Bthe\ttuner\r\n\u0007\u200D.\n\n")"), true, testPage,
          "Fixes" "the tuner \n" "\xE2\x80\x8D" "." },
    };
    for (const auto& c : cases)
    {
        LoopbackServer server (always (LoopbackServer::http (200, c.reply)));
        UpdateChecker checker (makerQuery (server, nullptr));
        const auto r = checker.fetch();
        EXPECT_EQ (r.ok, c.ok) << c.reply;
        // True for refused replies too: reached tells that the server answered, ok that the answer
        // could be used.
        EXPECT_TRUE (r.reached) << c.reply;
        if (! c.ok)
        {
            // A refusal leaves no half-read data behind, even when "latest" was fine and a later
            // member was at fault.
            EXPECT_TRUE (r.latest.isEmpty() && r.url.isEmpty() && ! r.newer) << c.reply;
            EXPECT_EQ (r.failure, "the reply is not what the site sends (" + juce::String (c.why) + ")") << c.reply;
            continue;
        }
        EXPECT_EQ (r.url, juce::String (c.url)) << c.reply;
        // The expected notes hold bytes outside ASCII, so they must be decoded as UTF-8 and not as
        // plain characters.
        EXPECT_EQ (r.notes, juce::String::fromUTF8 (c.notes)) << c.reply;
    }
}

TEST_F (Checker, NewerIsDecidedHereAndTheSiteIsTheLastFallback)
{
    LoopbackServer server (always (LoopbackServer::http (200, makerReply())));
    auto q = makerQuery (server, nullptr);
    // The link is taken from the reply's url, then from releasePage, then from the site. The reply
    // has no url and the page is emptied here, so the site is what remains.
    q.releasePage = {};
    UpdateChecker checker (std::move (q));
    const auto r = checker.fetch();
    // The reply says "outdated":false, yet newer is true, because the checker compares 1.2.3 with
    // its own 1.2.0.
    EXPECT_TRUE (r.ok && r.newer);
    EXPECT_EQ (r.latest, "1.2.3");
    EXPECT_EQ (r.url, testSite);
}

TEST_F (Checker, LongNotesAreCutAtAThousandCodePoints)
{
    std::string notes;
    // 1200 characters make 2400 bytes. The cut counts characters, so 1000 of them, or 2000 bytes,
    // remain; a cut at 1000 bytes would leave 500.
    for (int i = 0; i < 1200; ++i)
        notes += "\xC3\xA9";   // é, two bytes each
    LoopbackServer server (always (LoopbackServer::http (200, makerReply (",\"notes\":\"" + notes + "\""))));
    UpdateChecker checker (makerQuery (server, nullptr));
    EXPECT_EQ (checker.fetch().notes.length(), 1000);
}

TEST_F (Checker, BrokenTransfersFail)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        int holdOpenMs;
        bool reached;
        const char* why;   // the failure the result names
        std::size_t trickleFrom = std::string::npos;
    };
    const auto body = makerReply();
    const char* brokenOff = "the reply broke off or did not arrive whole within 2 s";
    // Each row has one reason to fail. The blanks after the body in the trickling and the 1 MiB
    // rows are legal JSON, so only the deadline or the size can refuse them. The short row
    // promises 200 bytes and sends the 46 of the body; the stalled one sends 20 of 100. The zero
    // byte is built with a count, since a literal would end at it.
    const std::vector<Case> cases {
        { "status 500", LoopbackServer::http (500, body), 0, true, "HTTP status 500" },
        { "status 404", LoopbackServer::http (404, body), 0, true, "HTTP status 404" },
        { "redirect", "HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 0\r\n\r\n", 0, true,
          "HTTP status 302, a redirect not followed (only to https, at most 3 in a row)" },
        { "empty body", LoopbackServer::http (200, ""), 0, true, "the reply is empty" },
        { "short Content-Length", "HTTP/1.1 200 OK\r\nContent-Length: 200\r\nConnection: close\r\n\r\n" + body, 0, true,
          brokenOff },
        { "stall inside the body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + body.substr (0, 20), 30'000, true,
          brokenOff },
        { "stall before the head", "", 30'000, false, "no reply" },
        { "body trickling past the deadline", LoopbackServer::http (200, body + std::string (200, ' ')), 0, true, brokenOff, 120 },
        { "over 1 MiB", LoopbackServer::http (200, body + std::string (1 << 20, ' ')), 0, true, "the reply is larger than 1 MiB" },
        { "zero byte", LoopbackServer::http (200, body + std::string (1, '\0')), 0, true,
          "the reply is not what the site sends (not one flat JSON object of UTF-8 text)" },
    };
    for (const auto& c : cases)
    {
        LoopbackServer server (always (c.bytes, c.holdOpenMs, c.trickleFrom));
        UpdateChecker checker (makerQuery (server, nullptr));
        const auto start = std::chrono::steady_clock::now();
        const auto r = checker.fetch();
        EXPECT_FALSE (r.ok) << c.what;
        // Only the row that stalls before the head is not reached; once a status line has come,
        // any later failure counts as reached.
        EXPECT_EQ (r.reached, c.reached) << c.what;
        EXPECT_EQ (r.failure, juce::String (c.why)) << c.what;
        // The read is bounded by twice the time-out (1 s here), however the server behaves.
        EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (10)) << c.what;
    }
}

TEST_F (Checker, BadProductIdsAndSitesSendNothing)
{
    struct Case { const char* id; const char* site; };
    // The first three rows spoil the id (leading hyphen, capitals, empty), the others the site
    // (trailing slash, capital letter, http instead of https). The site must match an exact form;
    // it is not normalised.
    for (const auto& c : { Case { "-amp", testSite }, Case { "My-Amp", testSite }, Case { "", testSite },
                           Case { "quenmar-bass", "https://tamblewick.example/" },
                           Case { "quenmar-bass", "https://Tamblewick.example" }, Case { "quenmar-bass", "http://tamblewick.example" } })
    {
        LoopbackServer server (always (LoopbackServer::http (200, makerReply())));
        auto q = makerQuery (server, nullptr);
        q.productId = c.id;
        q.site = c.site;
        q.feedRepo = "tamblewick/none";   // an empty id selects the feed, which the redirect refuses
        q.makeRequest = redirectTo (server, c.site);
        UpdateChecker checker (std::move (q));
        const auto r = checker.fetch();
        EXPECT_FALSE (r.ok || r.reached) << c.id << " " << c.site;
        // The server would have answered with a good reply, so an empty request list shows that
        // the query was refused before anything was sent.
        EXPECT_TRUE (server.requests().empty()) << c.id << " " << c.site;
    }
    // The longest accepted id has 64 characters. The pair of 64 and 65 fixes that edge, and
    // "my-amp" shows that a hyphen inside is fine where a leading one is not.
    for (const auto& [id, valid] : { std::pair { std::string (64, 'a'), true }, std::pair { std::string (65, 'a'), false },
                                     std::pair { std::string ("my-amp"), true } })
    {
        LoopbackServer server (always (LoopbackServer::http (200, makerReply())));
        auto q = makerQuery (server, nullptr);
        q.productId = id;
        UpdateChecker checker (std::move (q));
        EXPECT_EQ (checker.fetch().reached, valid) << id;
        EXPECT_EQ (server.requests().size(), valid ? 1u : 0u) << id;
    }
}

TEST_F (Checker, ResultsAreStoredOnTheMessageThread)
{
    struct Case
    {
        const char* what;
        std::string reply;
        const char* seenBefore;
        const char* seenAfter;   // null: removed
        bool checkTimeStored;
    };
    // A good reply decides the remembered version: a newer one is written, one that is not newer
    // removes the key, even an older 1.3.0 entry. A failed check leaves the entry as it was. The
    // check time is stored in all four rows, so a failing maker site is not asked again at once;
    // the feed differs here.
    const std::vector<Case> cases {
        { "newer", LoopbackServer::http (200, makerReply()), nullptr, "1.2.3", true },
        { "not newer", LoopbackServer::http (200, R"({"schema":1,"latest":"1.2.0","outdated":false})"), "1.3.0", nullptr, true },
        { "status 500", LoopbackServer::http (500, "{}"), "1.3.0", "1.3.0", true },
        { "bad reply", LoopbackServer::http (200, "{"), "1.3.0", "1.3.0", true },
    };
    for (const auto& c : cases)
    {
        LoopbackServer server (always (c.reply));
        TempSettings settings;
        if (c.seenBefore != nullptr)
            settings.file->setValue ("updateLastSeenLatest", c.seenBefore);
        UpdateChecker checker (makerQuery (server, settings.file.get()));
        // A fixed clock makes the stored time predictable to the millisecond: it must read back as
        // the text "1700000000123".
        checker.clock = [] { return juce::int64 { 1'700'000'000'123 }; };
        bool delivered = false;
        runCheck (checker, delivered);
        ASSERT_TRUE (delivered) << c.what;
        const auto& f = *settings.file;
        // getValue gives an empty text for a missing key as well as for an empty one, so the key's
        // presence is tested on its own.
        EXPECT_EQ (f.containsKey ("updateLastSeenLatest"), c.seenAfter != nullptr) << c.what;
        EXPECT_EQ (f.getValue ("updateLastSeenLatest"), c.seenAfter != nullptr ? c.seenAfter : "") << c.what;
        EXPECT_EQ (f.getValue ("updateLastCheckEpoch"), c.checkTimeStored ? "1700000000123" : "") << c.what;
        EXPECT_FALSE (checker.isChecking());
    }
}

TEST_F (Checker, FeedListTakesTheNewestEligibleTagWithThePrefix)
{
    // The 1.4.0 entry is a prerelease, 9.0.0 a draft, and "other-" lacks the prefix, which leaves
    // 1.3.9, 1.3.10 and 0.0.0. Versions compare number by number, so 1.3.10 wins over 1.3.9,
    // although as text it would sort lower. It also stands after 1.3.9 in the list, so taking the
    // first match would fail. The "v" after the prefix is optional.
    const std::string list = R"([
        {"tag_name":"amp-v1.4.0","prerelease":true,"html_url":"https://github.com/o/r/releases/tag/amp-v1.4.0","name":"pre"},
        {"tag_name":"amp-v1.3.9","html_url":"https://github.com/o/r/releases/tag/amp-v1.3.9","name":"older"},
        {"tag_name":"amp-1.3.10","html_url":"https://github.com/o/r/releases/tag/amp-1.3.10","name":"Amp 1.3.10"},
        {"tag_name":"amp-v9.0.0","draft":true},
        {"tag_name":"other-v5.0.0"},
        {"tag_name":"amp-0.0.0"}
    ])";
    LoopbackServer server (always (LoopbackServer::http (200, list)));
    TempSettings settings;
    auto q = makerQuery (server, settings.file.get());
    // An empty product id switches the checker from the maker's site to the release feed, which
    // then needs feedRepo.
    q.productId = {};
    q.feedRepo = "o/r";
    // With a prefix set, the checker asks for a list of releases and picks from it; the request
    // line below shows the list address with 20 entries.
    q.tagPrefix = "amp-";
    q.makeRequest = redirectTo (server, "https://api.github.com");
    UpdateChecker checker (std::move (q));
    const auto r = checker.fetch();
    EXPECT_TRUE (r.ok && r.newer && r.reached);
    EXPECT_EQ (r.latest, "1.3.10");
    EXPECT_EQ (r.notes, "Amp 1.3.10");
    EXPECT_EQ (r.url, "https://github.com/o/r/releases/tag/amp-1.3.10");
    const auto heads = server.requests();
    ASSERT_EQ (heads.size(), 1u);
    const auto lines = juce::StringArray::fromLines (juce::String (heads[0]).trim());
    EXPECT_EQ (lines[0], "GET /repos/o/r/releases?per_page=20 HTTP/1.1");
    EXPECT_TRUE (lines.contains ("Accept: application/vnd.github+json"));
    EXPECT_TRUE (lines.contains ("X-GitHub-Api-Version: 2022-11-28"));
}

TEST_F (Checker, FeedLatestFormAndItsFailures)
{
    struct Case
    {
        std::string reply;
        bool ok;
        const char* latest;
        const char* url;
        const char* notes = nullptr;   // checked when given
    };
    // No prefix is set, so a single release object is expected and an array is refused. The tag
    // needs three numbers: "V2.0.1" is read as 2.0.1, "2.0" is refused. An unusable html_url costs
    // only the link, which falls back to the repository's latest release page.
    // "github.com.example" is there because a plain prefix comparison of the host would let it
    // through. The row with \xC0\x80 is no raw string, as the escapes must become real bytes, an
    // overlong zero that is not valid UTF-8.
    const std::vector<Case> cases {
        { LoopbackServer::http (200, R"({"tag_name":"V2.0.1","name":"Two"})"), true, "2.0.1", "https://github.com/o/r/releases/latest", "Two" },
        // The release's name is shown as the maker's notes are: without controls and overrides.
        { LoopbackServer::http (200, R"({"tag_name":"v2.0.1","name":"\n T\u202Ewo\u0007\tthree\u200B "})"), true, "2.0.1",
          "https://github.com/o/r/releases/latest", "Two three" },
        // The page the feed names is opened only as an https address on the feed's own site.
        { LoopbackServer::http (200, R"({"tag_name":"v2.0.1","html_url":"https://github.com/o/r/releases/tag/v2.0.1"})"), true, "2.0.1",
          "https://github.com/o/r/releases/tag/v2.0.1" },
        { LoopbackServer::http (200, R"({"tag_name":"v2.0.1","html_url":"javascript:alert"})"), true, "2.0.1", "https://github.com/o/r/releases/latest" },
        { LoopbackServer::http (200, R"({"tag_name":"v2.0.1","html_url":"http://github.com/o/r"})"), true, "2.0.1", "https://github.com/o/r/releases/latest" },
        { LoopbackServer::http (200, R"({"tag_name":"v2.0.1","html_url":"https://github.com.example/o/r"})"), true, "2.0.1",
          "https://github.com/o/r/releases/latest" },
        { LoopbackServer::http (200, R"({"tag_name":"v2.0.1","html_url":7})"), true, "2.0.1", "https://github.com/o/r/releases/latest" },
        { LoopbackServer::http (200, R"({"tag_name":"2.0","name":"Two"})"), false, "", "" },
        { LoopbackServer::http (200, R"([{"tag_name":"v2.0.1"}])"), false, "", "" },
        { LoopbackServer::http (200, "{\"tag_name\":\"v2.0.1\",\"name\":\"\xC0\x80\"}"), false, "", "" },
        { LoopbackServer::http (500, "{}"), false, "", "" },
        // A reply nested deeper than the framework's recursive reader can follow on the check's
        // thread (its stack ran out and the host went down with it).
        { LoopbackServer::http (200, "{\"tag_name\":\"v2.0.1\",\"x\":" + std::string (1'000'000, '[')), false, "", "" },
    };
    for (const auto& c : cases)
    {
        LoopbackServer server (always (c.reply));
        TempSettings settings;
        auto q = makerQuery (server, settings.file.get());
        q.productId = {};
        q.feedRepo = "o/r";
        q.makeRequest = redirectTo (server, "https://api.github.com");
        UpdateChecker checker (std::move (q));
        // The host shown is that of the release pages, not api.github.com, where the requests go.
        EXPECT_EQ (checker.siteHost(), "github.com");
        bool delivered = false;
        const auto r = runCheck (checker, delivered);
        ASSERT_TRUE (delivered);
        // Shortened for the failure messages, as the nested reply is a million characters long.
        const auto shown = c.reply.substr (0, 120);
        EXPECT_EQ (r.ok, c.ok) << shown;
        EXPECT_TRUE (r.reached) << shown;
        EXPECT_EQ (r.latest, c.latest) << shown;
        EXPECT_EQ (r.url, c.url) << shown;
        if (c.notes != nullptr)
        {
            EXPECT_EQ (r.notes, juce::String::fromUTF8 (c.notes)) << shown;
        }
        // A feed check stores its time only when it succeeded.
        EXPECT_EQ (settings.file->containsKey ("updateLastCheckEpoch"), c.ok) << shown;
        EXPECT_EQ (server.requests().size(), 1u);
    }
}

TEST_F (Checker, AutomaticCheckRunsWhenSwitchedOnAndADayHasPassed)
{
    struct Case
    {
        const char* switchValue;   // null: key absent
        juce::int64 sinceLastMs;   // negative: never checked
        bool due;
    };
    constexpr juce::int64 day = 86'400'000;
    // An absent switch counts as on. The limit is inclusive: 86,399,999 ms after the last check is
    // too early, exactly 86,400,000 ms is due. With "0" no check is due, neither after ten days
    // nor when none was ever made.
    for (const auto& c : { Case { nullptr, day - 1, false }, Case { nullptr, day, true }, Case { "1", day - 1, false },
                           Case { "1", day + 5, true }, Case { "0", day - 1, false }, Case { "0", 10 * day, false },
                           Case { nullptr, -1, true }, Case { "0", -1, false } })
    {
        LoopbackServer server (always (LoopbackServer::http (200, makerReply())));
        TempSettings settings;
        constexpr juce::int64 now = 1'800'000'000'000;
        if (c.switchValue != nullptr)
            settings.file->setValue ("updateAutoCheck", c.switchValue);
        // A negative value leaves the key out, which stands for never checked. Otherwise the time
        // is counted back from the fixed now: one day gives 1799913600000.
        if (c.sinceLastMs >= 0)
            settings.file->setValue ("updateLastCheckEpoch", juce::String (now - c.sinceLastMs));
        UpdateChecker checker (makerQuery (server, settings.file.get()));
        checker.clock = [] { return now; };
        // Asked before the check is started, because a maker check stores its time and would no
        // longer be due afterwards.
        EXPECT_EQ (checker.automaticCheckDue(), c.due) << (c.switchValue ? c.switchValue : "absent") << " " << c.sinceLastMs;
        bool delivered = false;
        // The return value tells whether a check was started, so it must agree with
        // automaticCheckDue().
        EXPECT_EQ (checker.checkAutomatically ([&] (UpdateChecker::Result) { delivered = true; }), c.due);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        // The callback arrives through the message loop, so the loop has to be run here or the
        // result would never come. The ten seconds keep a lost callback from hanging the test.
        while (c.due && ! delivered && std::chrono::steady_clock::now() < until)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        EXPECT_EQ (delivered, c.due);
        EXPECT_EQ (server.requests().size(), c.due ? 1u : 0u);
    }
    // No settings file: nothing to remember the last check by, so no check by itself.
    LoopbackServer server (always (LoopbackServer::http (200, makerReply())));
    UpdateChecker checker (makerQuery (server, nullptr));
    EXPECT_FALSE (checker.automaticCheckDue());
}

TEST_F (Checker, ConstructionClampsTheTimeOutAndStartsNothing)
{
    LoopbackServer server (always (LoopbackServer::http (200, makerReply())));
    // The time-out is held between 1000 and 30000 ms: 200 is raised, 60000 is lowered, 5000 stays
    // as given.
    for (const auto& [given, kept] : { std::pair { 200, 1000 }, std::pair { 60'000, 30'000 }, std::pair { 5000, 5000 } })
    {
        auto q = makerQuery (server, nullptr);
        q.timeoutMs = given;
        UpdateChecker checker (std::move (q));
        EXPECT_EQ (checker.query().timeoutMs, kept);
        EXPECT_EQ (checker.threadName(), "Quenmar Bass UpdateChecker");
        EXPECT_FALSE (checker.isChecking());
    }
    // Running the loop for a moment gives anything that construction might have queued the chance
    // to act before the requests are counted.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_TRUE (server.requests().empty());
}

TEST_F (Checker, SecondStartWhileRunningOnlyReplacesTheCallback)
{
    LoopbackServer server ([] (const std::string&) {
        // The delay keeps the first request open while check() is called the second time. Without
        // it the first could finish early and the calls would not overlap.
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        return LoopbackServer::Reply { LoopbackServer::http (200, makerReply()), 0 };
    });
    UpdateChecker checker (makerQuery (server, nullptr));
    int first = 0, second = 0;
    checker.check ([&] (UpdateChecker::Result) { ++first; });
    checker.check ([&] (UpdateChecker::Result) { ++second; });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (second == 0 && std::chrono::steady_clock::now() < until)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    // The replaced callback is dropped, not queued: the one request serves the second caller
    // alone.
    EXPECT_EQ (first, 0);
    EXPECT_EQ (second, 1);
    EXPECT_EQ (server.requests().size(), 1u);
    // A delivered check leaves the checker ready for the next one.
    bool delivered = false;
    EXPECT_TRUE (runCheck (checker, delivered).ok);
    EXPECT_EQ (server.requests().size(), 2u);
}

TEST_F (Checker, DestroyedMidRequestDeliversNothing)
{
    // The head promises 100 bytes, but a single brace follows and the connection is held open, so
    // the checker is caught in the middle of reading.
    LoopbackServer server (always ("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{", 30'000));
    // Declared outside the block, since the callback refers to it and it is read after the checker
    // is gone.
    bool delivered = false;
    {
        auto q = makerQuery (server, nullptr);
        // A time-out this long keeps the request from ending by itself before the block closes, so
        // it is the destructor that has to break it off.
        q.timeoutMs = 30'000;
        UpdateChecker checker (std::move (q));
        checker.check ([&] (UpdateChecker::Result) { delivered = true; });
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (5);
        while (server.requests().empty() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        // Without a request under way the destructor would have nothing to interrupt and the test
        // would pass without showing anything.
        ASSERT_FALSE (server.requests().empty());
    }
    // A result posted just before the destruction would still wait in the queue; running the loop
    // brings it out if there is one.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_FALSE (delivered);
}

// Any reply: the maker's, the feed's latest release and its release list, each mutated (bytes
// changed and cut, pieces copied, brackets, quotes and escapes put in), is read or refused within
// the check's time, and what is read is a plain version, an https page and short notes.
// QUEN_FUZZ_SECONDS bounds the loop (default 2).
TEST_F (Checker, MutatedRepliesAreReadOrRefused)
{
    struct Form
    {
        std::string seed;
        // An empty prefix selects the feed's single latest release, "amp-" its list.
        const char* feedPrefix;   // null for the maker
    };
    const Form forms[] = {
        { makerReply (R"(,"url":"https://tamblewick.example/download","notes":"Fixes \u00e9 the tuner")"), nullptr },
        { R"({"tag_name":"v2.0.1","name":"Two","html_url":"https://github.com/o/r/releases/tag/v2.0.1","draft":false})", "" },
        { R"([{"tag_name":"amp-v1.3.9","html_url":"https://github.com/o/r/releases/tag/amp-v1.3.9","name":"older"},
              {"tag_name":"amp-1.3.10","prerelease":false,"name":"Amp"},{"tag_name":"amp-v9.0.0","draft":true}])", "amp-" },
    };
    // The responder reads body on the server's side while the loop below writes it. Both variables
    // stand before the server, so they outlive the lambda that refers to them.
    std::mutex mutex;
    std::string body;
    LoopbackServer server ([&] (const std::string&) {
        const std::lock_guard lock (mutex);
        return LoopbackServer::Reply { LoopbackServer::http (200, body) };
    }, 3'600'000);
    const double seconds = quen::test::fuzzSeconds();
    quen::test::FuzzPick pick (quen::test::fuzzSeed (1871));
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
    int runs = 0;
    // At least 20 replies are tried even when the time given is zero, so each of the three forms
    // gets its turn.
    while (runs < 20 || std::chrono::steady_clock::now() < end)
    {
        const auto& form = forms[std::size_t (runs++) % std::size (forms)];
        const std::string text = quen::test::editedText (
            form.seed, pick, { "[", "]", "{", "}", "\"", ",", ":", "\\u", "\\ud800", "1e999", "-", "\xC3", "\xF0\x9F\x8E\xB8", "null" }, 256);
        {
            // The lock must be released before fetch(). The responder takes the same mutex, so
            // holding it across the request would leave both waiting until the time-out.
            const std::lock_guard lock (mutex);
            body = text;
        }
        auto q = makerQuery (server, nullptr);
        if (form.feedPrefix != nullptr)
        {
            q.productId = {};
            q.feedRepo = "o/r";
            q.tagPrefix = form.feedPrefix;
            q.makeRequest = redirectTo (server, "https://api.github.com");
        }
        UpdateChecker checker (std::move (q));
        const auto started = std::chrono::steady_clock::now();
        const auto r = checker.fetch();
        ASSERT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (3)) << text;
        // However damaged the body is, it comes with a whole HTTP head and status 200, so the
        // server always counts as reached.
        ASSERT_TRUE (r.reached) << text;
        if (! r.ok)
        {
            ASSERT_TRUE (r.latest.isEmpty() && ! r.newer && r.failure.isNotEmpty()) << text;
            continue;
        }
        // Two dots in a row would give an empty part, which is why each part is tested for being
        // non-empty as well as for digits.
        const auto parts = juce::StringArray::fromTokens (r.latest, ".", "");
        ASSERT_EQ (parts.size(), 3) << text;
        for (const auto& p : parts)
            ASSERT_TRUE (p.isNotEmpty() && p.containsOnly ("0123456789")) << text;
        ASSERT_TRUE (r.url.startsWith ("https://")) << text;
        ASSERT_LE (r.notes.length(), 1001) << text;
    }
    RecordProperty ("runs", runs);
}
