#pragma once
// Asks, on a thread of its own, which version of the product is the newest: the maker's
// latest-version endpoint when a product id is configured, else the release feed. The reply is
// read strictly, reduced to a Result and handed to a one-shot callback on the message thread,
// which also records the newest version seen and the time of the check in the update settings.
//
// Threads: the constructor, the destructor, check(), checkAutomatically() and the delivery run on
// the message thread; fetch() runs on the checker's thread. `requestLock` guards only
// `currentRequest`; the pending result is written by the thread before the delivery is triggered
// and read on the message thread after it, and checks never overlap.
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string_view>

namespace kestrune::appkit
{
class UpdateChecker : private juce::Thread, private juce::AsyncUpdater
{
public:
    // One request in flight. cancel() may come from another thread and makes every later call
    // fail fast.
    struct Request
    {
        virtual ~Request() = default;
        virtual bool open() = 0;                         // connect and read the response head
        virtual int statusCode() = 0;
        virtual int read (char* buffer, int bytes) = 0;  // 0 or less at the end or on error
        virtual bool isComplete() = 0;                   // the body ended normally and in full
        virtual void cancel() = 0;
    };

    using RequestMaker = std::function<std::unique_ptr<Request> (const juce::String& url,
                                                                 const juce::String& headers, int timeoutMs)>;

    struct Query
    {
        juce::String feedRepo, tagPrefix, product, currentVersion;
        std::function<juce::PropertiesFile*()> settings;   // may be empty or give null: nothing stored
        // Writes what changed in the settings; empty: writeProperties() of the file, unlocked.
        std::function<juce::String()> saveSettings;
        juce::String lastSeenKey = "updateLastSeenLatest", lastCheckKey = "updateLastCheckEpoch",
                     autoCheckKey = "updateAutoCheck";
        int timeoutMs = 5000;
        juce::String productId;
        juce::String site = defaultSite();
        juce::String releasePage;
        RequestMaker makeRequest;   // empty: a WebRequest

        static juce::String defaultSite();

        // The product's query from its row of the product table: display name, the running
        // version, its key at the maker's endpoint and the product page to fall back to (the
        // page link for the Standalone when `standalone`). An identifier without a row, or no
        // version, gives no product details, and such a check sends nothing. The processor and
        // `quenmar update check` both start from it, so the tool asks what the plug-in asks.
        static Query forProduct (std::string_view productId, const char* version, bool standalone);
    };

    struct Result
    {
        bool ok = false, newer = false;
        juce::String latest, url, notes;
        bool reached = false;
        // Why a check that is not ok failed, in words for the user: the HTTP status, a reply cut
        // short or late, or what in the reply is not what the service sends. It never quotes the
        // reply itself; "no reply" when the server did not answer (the web stream says no more).
        juce::String failure;
    };

    static constexpr int redirectsFollowed = 3;   // by a WebRequest, each to https only

    // A GET over the framework's web stream.
    class WebRequest : public Request
    {
    public:
        WebRequest (const juce::String& url, const juce::String& headers, int timeoutMs, int redirects = redirectsFollowed);
        bool open() override;
        int statusCode() override;
        int read (char* buffer, int bytes) override;
        bool isComplete() override;
        void cancel() override;

    private:
        juce::WebInputStream stream;
        std::atomic<bool> cancelled { false };
        juce::uint64 bytesRead = 0;
    };

    static constexpr int bodyLimit = 1'048'576;
    static constexpr juce::int64 automaticInterval = 86'400'000;   // one day, in ms

    explicit UpdateChecker (Query query);
    ~UpdateChecker() override;

    // Starts a check whose result goes to `onResult`; while one runs or waits for delivery, only
    // the callback is replaced. A thread that cannot start gives a failed result at once.
    void check (std::function<void (Result)> onResult);

    // True when the stored switch is on (absent counts as on), a settings file is there, and the
    // last check is a day old or more (or was never stored).
    bool automaticCheckDue() const;
    // Starts a check when automaticCheckDue(); true when it did.
    bool checkAutomatically (std::function<void (Result)> onResult);

    // The address and header lines a check sends; empty when the maker's form is misconfigured
    // (a bad product id or site), which sends nothing.
    struct Outgoing
    {
        juce::String url, headers;
    };
    Outgoing outgoing() const;

    // The host name of the service asked, or empty when the maker's site is unusable.
    juce::String siteHost() const;

    const Query& query() const noexcept { return config; }
    // Writes what changed in the query's settings, through the product's output writer.
    void saveSettings() const;
    juce::String threadName() const { return getThreadName(); }
    bool isChecking() const noexcept { return busy; }

    // Milliseconds since 1970; replaceable for tests.
    std::function<juce::int64()> clock = [] { return juce::Time::currentTimeMillis(); };

    // The body of one check, on the calling thread (the checker's thread in a check).
    Result fetch();

private:
    void run() override;
    void handleAsyncUpdate() override;
    juce::PropertiesFile* settingsFile() const;

    Query config;
    std::function<void (Result)> onResult;     // message thread only
    Result pending;                            // written by the thread, then read on the message thread
    bool busy = false;                         // message thread: a check started and not yet delivered
    juce::CriticalSection requestLock;
    Request* currentRequest = nullptr;         // guarded by requestLock
};
} // namespace kestrune::appkit
