/*
 * Asks either the maker's site or a release feed for the newest version and reports the outcome to
 * one callback. check starts a background thread whose run calls fetch; fetch takes the address
 * from outgoing, reads a bounded body and hands it to readMakerReply when the query has a product
 * id, else to readFeedReply. The result waits in pending until handleAsyncUpdate updates the
 * settings and delivers it on the message thread. The worker, the read deadline and the destructor
 * share currentRequest, so it is read and written under requestLock.
 */
#include "appkit/UpdateChecker.h"

#include "appkit/FileWrite.h"
#include "appkit/ProductInfo.h"
#include "appkit/UpdateAddresses.h"
#include "appkit/versions/FlatJson.h"
#include "appkit/versions/JsonNesting.h"
#include "appkit/versions/Version.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace kestrune::appkit
{
namespace
{
// The view points into the string's own storage, so the string must outlive it; a temporary
// argument lasts only to the end of the calling expression.
std::string_view bytesOf (const juce::String& s) { return { s.toRawUTF8(), s.getNumBytesAsUTF8() }; }

bool isProductId (const juce::String& id)
{
    // The id is pasted into the query string unescaped, so only characters that need no escaping
    // pass: "bass-amp" does, "Bass Amp" does not.
    return id.length() >= 1 && id.length() <= 64 && ! id.startsWithChar ('-')
           && id.containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789-");
}

// The host of an origin "https://host", or empty when it breaks the rules for a site.
juce::String hostOfSite (const juce::String& site)
{
    if (site.length() <= 8 || ! site.startsWith ("https://"))
        return {};
    const auto host = site.substring (8);
    // The permitted characters leave out ':', '/', '@' and capitals, so a site with a port, a
    // path, a user name or a trailing slash is refused.
    if (host.length() > 253 || host.startsWithChar ('-') || host.startsWithChar ('.') || host.endsWithChar ('.')
        || ! host.containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789-."))
        return {};
    return host;
}

juce::String userAgentLine (const juce::String& product)
{
    return "User-Agent: " + product.removeCharacters (" ") + "-UpdateChecker";
}

juce::String versionForQuery (const juce::String& version)
{
    const auto v = parseVersion (bytesOf (version));
    return juce::String (v.major) + "." + juce::String (v.minor) + "." + juce::String (v.patch);
}

// The reply's page, kept only when it is an https address on the configured site.
juce::String checkedUrl (const juce::String& url, const juce::String& site, const juce::String& fallback)
{
    static const juce::String allowed = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789#%&+,-./:=?@_~";
    const bool siteOk = hostOfSite (site).isNotEmpty();
    if (siteOk && url.length() <= 2048 && url.length() >= site.length() && url.startsWith ("https://")
        && url.containsOnly (allowed) && url.startsWithIgnoreCase (site))
    {
        // The prefix test alone would also accept a longer host that merely begins with the
        // site's, or a port after it. Requiring the rest to be empty or to start with '/', '?' or
        // '#' makes the host end exactly where the site does.
        const auto rest = url.substring (site.length());
        if (rest.isEmpty() || rest[0] == '/' || rest[0] == '?' || rest[0] == '#')
            return url;
    }
    return fallback;
}

// U+2028 to U+202E takes in the line and paragraph separators as well as the bidirectional
// controls. The joiners U+200C and U+200D are not listed, so joined emoji survive; cleanNotes
// handles tab and carriage return itself.
bool droppedFromNotes (juce::uint32 c)
{
    return (c < 32 && c != '\t' && c != '\n' && c != '\r') || (c >= 127 && c <= 159) || c == 0x061C || c == 0x200B
           || c == 0x200E || c == 0x200F || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)
           || c == 0xFEFF || (c >= 0xE0000 && c <= 0xE007F);
}

// Release notes as shown: at most 1000 code points up to the first malformed sequence, without
// controls, bidirectional overrides and invisible marks; tabs and carriage returns as spaces.
juce::String cleanNotes (const std::string& text)
{
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*> (text.data());
    std::size_t i = 0, points = 0;
    while (i < text.size() && points < 1000)
    {
        // The sequence length is found by trial: the shortest run of 1 to 4 bytes that is valid
        // UTF-8 by itself is one code point. If none fits, n stays 0 and the text ends here.
        std::size_t n = 0;
        for (std::size_t k = 1; k <= 4 && n == 0; ++k)
            if (i + k <= text.size() && json::isValidUtf8 (text.data() + i, k))
                n = k;
        if (n == 0)
            break;
        // The mask keeps the payload bits of the lead byte. For E2 82 AC, n is 3 and the mask
        // 0x0F, so cp goes from 0x02 to 0x82 to 0x20AC.
        juce::uint32 cp = n == 1 ? p[i] : (p[i] & (0xFF >> (n + 1)));
        for (std::size_t k = 1; k < n; ++k)
            cp = (cp << 6) | (p[i + k] & 0x3F);
        i += n;
        // Dropped code points count as well, so the limit bounds the work and not just the output.
        ++points;
        if (droppedFromNotes (cp))
            continue;
        appendUtf8 (out, cp == '\t' || cp == '\r' ? ' ' : cp);
    }
    auto begin = out.find_first_not_of (" \n");
    if (begin == std::string::npos)
        return {};
    auto end = out.find_last_not_of (" \n");
    return juce::String::fromUTF8 (out.data() + begin, static_cast<int> (end + 1 - begin));
}

const json::Value* member (const std::vector<json::Member>& members, const char* key)
{
    for (const auto& m : members)
        if (m.key == key)
            return &m.value;
    return nullptr;
}

juce::String fromUtf8 (const std::string& s) { return juce::String::fromUTF8 (s.data(), static_cast<int> (s.size())); }

// The maker's reply: one flat object with schema 1, a plain "latest" and a boolean "outdated".
UpdateChecker::Result readMakerReply (const juce::MemoryBlock& body, const UpdateChecker::Query& q)
{
    // A body exists only when the server answered, so a refused reply still counts as reached;
    // handleAsyncUpdate relies on this to record the time of the check.
    UpdateChecker::Result r;
    r.reached = true;
    auto refused = [&r] (const char* what) {
        r.failure = juce::String ("the reply is not what the site sends (") + what + ")";
        return r;
    };
    const auto members = json::parseObject (static_cast<const char*> (body.getData()), body.getSize());
    if (! members)
        return refused ("not one flat JSON object of UTF-8 text");
    const auto* schema = member (*members, "schema");
    const auto* latest = member (*members, "latest");
    const auto* outdated = member (*members, "outdated");
    if (schema == nullptr || schema->kind != json::Value::integerValue || schema->integer != 1)
        return refused ("its \"schema\" is not 1");
    if (latest == nullptr || latest->kind != json::Value::stringValue || ! isPlainVersion (latest->text))
        return refused ("its \"latest\" is not a plain version");
    if (outdated == nullptr || outdated->kind != json::Value::booleanValue)
        return refused ("its \"outdated\" is not true or false");
    // A "url" of the wrong kind only leads to the fallback page, while "notes" of the wrong kind
    // refuse the whole reply.
    const auto* url = member (*members, "url");
    const auto* notes = member (*members, "notes");
    if (notes != nullptr && notes->kind != json::Value::stringValue && notes->kind != json::Value::nullValue)
        return refused ("its \"notes\" are not text");

    r.ok = true;
    r.latest = fromUtf8 (latest->text);
    // The reply's "outdated" is checked for its kind only; whether an update is offered comes from
    // comparing the two versions here.
    r.newer = compareVersions (bytesOf (q.currentVersion), latest->text);
    const auto fallback = q.releasePage.isNotEmpty() ? q.releasePage : q.site;
    r.url = url != nullptr && url->kind == json::Value::stringValue ? checkedUrl (fromUtf8 (url->text), q.site, fallback)
                                                                : fallback;
    if (notes != nullptr && notes->kind == json::Value::stringValue)
        r.notes = cleanNotes (notes->text);
    return r;
}

// "v1.2.3" or "V1.2.3" loses its letter when the rest is a version.
juce::String withoutVersionLetter (juce::String candidate)
{
    candidate = candidate.trim();
    if ((candidate.startsWithChar ('v') || candidate.startsWithChar ('V')) && hasVersionShape (bytesOf (candidate.substring (1))))
        candidate = candidate.substring (1);
    return candidate;
}

// The feed's reply: the latest release, or the newest eligible release whose tag has the prefix.
UpdateChecker::Result readFeedReply (const juce::MemoryBlock& body, const UpdateChecker::Query& q)
{
    UpdateChecker::Result r;
    r.reached = true;
    // Set in advance so that each early return below carries it; it is cleared only once a usable
    // version is found.
    r.failure = "the reply is not a release list the feed sends";
    const auto* bytes = static_cast<const char*> (body.getData());
    const auto length = strnlen (bytes, body.getSize());
    // Both tests come before the parser, which goes a call deeper for each level of nesting and so
    // needs that depth bounded first.
    if (! json::isValidUtf8 (bytes, length) || ! json::nestingWithin (bytes, length))
        return r;
    const auto reply = juce::JSON::parse (juce::String::fromUTF8 (bytes, static_cast<int> (length)));

    juce::var release;
    juce::String candidate;
    // The two shapes match the two addresses built in outgoing: a single release without a prefix,
    // a list with one. A change to either place needs the other.
    if (q.tagPrefix.isEmpty())
    {
        if (! reply.isObject())
            return r;
        release = reply;
        candidate = reply["tag_name"].toString();
    }
    else
    {
        const auto* list = reply.getArray();
        if (list == nullptr)
            return r;
        VersionTriple best;
        bool found = false;
        for (const auto& element : *list)
        {
            const auto tag = element["tag_name"].toString().trim();
            if (static_cast<bool> (element["draft"]) || static_cast<bool> (element["prerelease"])
                || tag.length() <= q.tagPrefix.length() || ! tag.startsWith (q.tagPrefix))
                continue;
            const auto rest = tag.substring (q.tagPrefix.length());
            if (! hasVersionShape (bytesOf (rest)))
                continue;
            const auto v = parseVersion (bytesOf (rest));
            if (v == VersionTriple {})
                continue;
            // Numbers are compared, not text, so 1.10.0 replaces 1.9.3 because 10 > 9 in the minor
            // place. The test is strict, so of two equal versions the one listed first stays.
            const bool newer = ! found || v.major > best.major || (v.major == best.major && v.minor > best.minor)
                               || (v.major == best.major && v.minor == best.minor && v.patch > best.patch);
            if (newer)
            {
                best = v;
                found = true;
                release = element;
                candidate = rest;
            }
        }
        if (! found)
            return r;
    }

    candidate = withoutVersionLetter (candidate);
    if (candidate.isEmpty() || ! hasVersionShape (bytesOf (candidate)))
        return r;
    r.ok = true;
    r.failure.clear();
    r.latest = candidate;
    r.newer = compareVersions (bytesOf (q.currentVersion), bytesOf (candidate));
    // The page and the name are the feed's text, shown and opened as the maker's are: a page
    // only as an https address on the feed's own site, the name cleaned as notes are.
    const juce::String feedSite = "https://" + feedWebHost();
    const auto releases = feedSite + "/" + q.feedRepo + (q.tagPrefix.isNotEmpty() ? "/releases" : "/releases/latest");
    r.url = checkedUrl (release["html_url"].toString(), feedSite, releases);
    r.notes = cleanNotes (release["name"].toString().toStdString());
    return r;
}

// Cancels the request when the read deadline passes, so a read blocked in the middle of a body
// that trickles or stalls still ends on time.
class Deadline
{
public:
    // The thread keeps a reference to the caller's pointer, not a copy, and reads it under the
    // lock. fetch sets that pointer to null under the same lock before destroying the request, so
    // a late timeout finds null and cancels nothing.
    Deadline (juce::CriticalSection& lock, UpdateChecker::Request*& request, int ms)
        : thread ([this, &lock, &request, ms] {
              std::unique_lock<std::mutex> hold (mutex);
              if (! wake.wait_for (hold, std::chrono::milliseconds (ms), [this] { return done; }))
              {
                  const juce::ScopedLock guard (lock);
                  if (request != nullptr)
                      request->cancel();
              }
          })
    {
    }
    ~Deadline()
    {
        {
            // Setting done under the mutex keeps the notification from falling between the
            // thread's test and its wait. If it were lost there, the join below would last until
            // the full deadline.
            const std::lock_guard<std::mutex> hold (mutex);
            done = true;
        }
        wake.notify_one();
        thread.join();
    }

private:
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
    // Declared last, so the mutex, the condition variable and done are initialised before the
    // thread that uses them starts.
    std::thread thread;
};
} // namespace

juce::String UpdateChecker::Query::defaultSite() { return makerSite(); }

UpdateChecker::Query UpdateChecker::Query::forProduct (std::string_view productId, const char* version, bool standalone)
{
    Query query;
    if (const auto* row = productInfo (productId); row != nullptr && version != nullptr)
    {
        query.product = juce::String::fromUTF8 (row->productName.data(), static_cast<int> (row->productName.size()));
        query.currentVersion = version;
        // This is the row's key, such as "quenmar-bass", not the identifier "QuenmarBass" passed
        // in, whose capitals isProductId would refuse.
        query.productId = juce::String (row->key.data(), row->key.size());
        query.releasePage = juce::String (veldra::productWebLink (productId, standalone));
    }
    return query;
}

UpdateChecker::WebRequest::WebRequest (const juce::String& url, const juce::String& headers, int timeoutMs, int redirects)
    : stream (juce::URL (url), false)
{
    stream.withExtraHeaders (headers).withConnectionTimeout (timeoutMs).withNumRedirectsToFollow (redirects);
}

// The framework's curl stream also "connects" when the transfer failed before any reply (refused,
// unresolved, an untrusted certificate); only a response head with a status means the server
// answered.
bool UpdateChecker::WebRequest::open() { return ! cancelled && stream.connect (nullptr) && stream.getStatusCode() > 0; }
int UpdateChecker::WebRequest::statusCode() { return stream.getStatusCode(); }

int UpdateChecker::WebRequest::read (char* buffer, int bytes)
{
    if (cancelled)
        return 0;
    const int n = stream.read (buffer, bytes);
    if (n > 0)
        bytesRead += static_cast<juce::uint64> (n);
    return n;
}

bool UpdateChecker::WebRequest::isComplete()
{
    if (cancelled || stream.isError() || ! stream.isExhausted())
        return false;
    const auto total = stream.getTotalLength();
    juce::String encoding;
    const auto headers = stream.getResponseHeaders();
    for (int i = 0; i < headers.size(); ++i)
        if (headers.getAllKeys()[i].trim().equalsIgnoreCase ("Content-Encoding"))
            encoding = headers.getAllValues()[i].trim();
    // Without a declared length, or with an encoded body whose declared length need not match the
    // decoded bytes counted, the end of the stream is enough. Otherwise the count decides: 300
    // bytes read of a declared 500 mean the reply broke off.
    if (total < 0 || (encoding.isNotEmpty() && ! encoding.equalsIgnoreCase ("identity")))
        return true;
    return bytesRead >= static_cast<juce::uint64> (total);
}

void UpdateChecker::WebRequest::cancel()
{
    cancelled = true;
    stream.cancel();
}

// The base class is initialised before config, so query.product is still intact when the thread's
// name is built from it.
UpdateChecker::UpdateChecker (Query query) : juce::Thread (query.product + " UpdateChecker"), config (std::move (query))
{
    config.timeoutMs = juce::jlimit (1000, 30'000, config.timeoutMs);
    if (auto* file = settingsFile())
    {
        file->reload();
        // A version remembered as newer is forgotten once the running build has caught up with it,
        // so no notice outlives the update it announced.
        const auto seen = file->getValue (config.lastSeenKey);
        if (seen.isNotEmpty() && ! compareVersions (bytesOf (config.currentVersion), bytesOf (seen)))
        {
            file->removeValue (config.lastSeenKey);
            saveSettings();
        }
    }
}

UpdateChecker::~UpdateChecker()
{
    // The exit flag must be set before the lock is taken. fetch tests it under that lock before
    // publishing a request, so a request is either visible here and cancelled, or given up before
    // it is opened.
    signalThreadShouldExit();
    {
        const juce::ScopedLock guard (requestLock);
        if (currentRequest != nullptr)
            currentRequest->cancel();
    }
    stopThread (config.timeoutMs + 3000);
    // This follows stopThread because a thread still in run could post another update after the
    // cancellation.
    cancelPendingUpdate();
}

juce::PropertiesFile* UpdateChecker::settingsFile() const { return config.settings ? config.settings() : nullptr; }

void UpdateChecker::saveSettings() const
{
    if (config.saveSettings)
        config.saveSettings();
    else if (auto* file = settingsFile())
        writeProperties (*file);
}

void UpdateChecker::check (std::function<void (Result)> callback)
{
    // A call during a running check sends nothing new but replaces the callback, so only the
    // latest caller hears the result.
    onResult = std::move (callback);
    if (busy)
        return;
    waitForThreadToExit (config.timeoutMs + 3000);   // a delivered check's thread is at most returning from run()
    busy = true;
    // If the thread cannot start, the callback runs inside this call with a default Result, and
    // busy is cleared first so that it may try again.
    if (! startThread (juce::Thread::Priority::low))
    {
        busy = false;
        if (auto call = std::exchange (onResult, nullptr))
            call (Result {});
    }
}

bool UpdateChecker::automaticCheckDue() const
{
    auto* file = settingsFile();
    if (file == nullptr || ! file->getBoolValue (config.autoCheckKey, true))
        return false;
    const auto stored = file->getValue (config.lastCheckKey).trim();
    if (stored.isEmpty() || ! stored.containsOnly ("0123456789"))
        return true;
    return clock() - stored.getLargeIntValue() >= automaticInterval;
}

// False means nothing was started and the callback was discarded; the result of a check already
// running goes to its earlier callback.
bool UpdateChecker::checkAutomatically (std::function<void (Result)> callback)
{
    if (busy || ! automaticCheckDue())
        return false;
    check (std::move (callback));
    return true;
}

juce::String UpdateChecker::siteHost() const
{
    return config.productId.isNotEmpty() ? hostOfSite (config.site) : feedWebHost();
}

void UpdateChecker::run()
{
    auto result = fetch();
    if (threadShouldExit())
        return;
    pending = std::move (result);
    triggerAsyncUpdate();
}

UpdateChecker::Outgoing UpdateChecker::outgoing() const
{
    Outgoing out;
    out.headers = userAgentLine (config.product);
    if (config.productId.isNotEmpty())
    {
        if (! isProductId (config.productId) || siteHost().isEmpty())
            return {};
        // For product id "quenmar-bass" at version 1.4.2 the part after the site is
        // "/api/latest?product=quenmar-bass&v=1.4.2".
        out.url = config.site + "/api/latest?product=" + config.productId + "&v=" + versionForQuery (config.currentVersion);
        out.headers << "\r\nAccept: application/json";
    }
    else
    {
        // The latest-release address names one release whatever its tag, so a prefix needs the
        // list. Only one page of 20 is requested, and a matching release beyond it is not
        // considered.
        out.url = "https://" + feedApiHost() + "/repos/" + config.feedRepo
                  + (config.tagPrefix.isNotEmpty() ? "/releases?per_page=20" : "/releases/latest");
        out.headers << "\r\nAccept: application/vnd.github+json\r\nX-GitHub-Api-Version: 2022-11-28";
    }
    return out;
}

UpdateChecker::Result UpdateChecker::fetch()
{
    const bool maker = config.productId.isNotEmpty();
    const auto [url, headers] = outgoing();
    auto notSent = [] (const char* why) {
        Result r;
        r.failure = why;
        return r;
    };
    if (url.isEmpty())
        return notSent ("this build's product id or site is not usable");

    std::unique_ptr<Request> request = config.makeRequest ? config.makeRequest (url, headers, config.timeoutMs)
                                                          : std::make_unique<WebRequest> (url, headers, config.timeoutMs);
    if (request == nullptr)
        return notSent ("the request could not be made");
    {
        const juce::ScopedLock guard (requestLock);
        if (threadShouldExit())
            return notSent ("the check was stopped");
        currentRequest = request.get();
    }

    juce::MemoryBlock body;
    bool complete = false, opened = false;
    int status = 0;
    {
        opened = request->open();
        status = opened ? request->statusCode() : 0;
        if (opened && status == 200)
        {
            const auto deadline = juce::Time::getMillisecondCounterHiRes() + 2.0 * config.timeoutMs;
            // The watchdog's scope must end before requestLock is taken below. Its destructor
            // joins a thread that may itself be waiting for that lock, so joining while holding it
            // could deadlock.
            const Deadline watchdog (requestLock, currentRequest, 2 * config.timeoutMs);
            char buffer[1024];
            while (static_cast<int> (body.getSize()) < bodyLimit && ! threadShouldExit()
                   && juce::Time::getMillisecondCounterHiRes() < deadline)
            {
                // The size asked for shrinks near the end so that the body never exceeds
                // bodyLimit. A body that reaches the limit ends the loop with complete still
                // false, which the failure text reports as too large.
                const int n = request->read (buffer, juce::jmin (1024, bodyLimit - static_cast<int> (body.getSize())));
                if (n <= 0)
                {
                    // The clock is checked again because a read ended by the watchdog's cancel
                    // also arrives here with no bytes.
                    complete = request->isComplete() && juce::Time::getMillisecondCounterHiRes() < deadline;
                    break;
                }
                body.append (buffer, static_cast<size_t> (n));
            }
        }
        const juce::ScopedLock guard (requestLock);
        currentRequest = nullptr;
    }
    request.reset();

    // The failure is worked out before the body is judged; when a reader below takes the body,
    // this text is not returned.
    Result failed;
    failed.reached = opened;
    failed.failure = ! opened                                         ? "no reply"
                     : status >= 300 && status < 400                  ? "HTTP status " + juce::String (status)
                                                                            + ", a redirect not followed (only to https, at most "
                                                                            + juce::String (redirectsFollowed) + " in a row)"
                     : status != 200                                  ? "HTTP status " + juce::String (status)
                     : threadShouldExit()                             ? "the check was stopped"
                     : static_cast<int> (body.getSize()) >= bodyLimit ? "the reply is larger than " + juce::String (bodyLimit >> 20) + " MiB"
                     : body.isEmpty()                                 ? "the reply is empty"
                     // A close, the stream's guard against a stalled transfer and the read's own
                     // deadline each end a read early, and which comes first is a matter of timing.
                                                                      : "the reply broke off or did not arrive whole within "
                                                                            + juce::String (2 * config.timeoutMs / 1000) + " s";
    if (threadShouldExit() || body.isEmpty())
        return failed;
    // The feed's body is judged by its content alone, whereas the maker's must also have arrived
    // whole before it is read.
    if (! maker)
        return readFeedReply (body, config);
    if (! complete)
        return failed;
    return readMakerReply (body, config);
}

void UpdateChecker::handleAsyncUpdate()
{
    busy = false;
    if (auto* file = settingsFile())
    {
        // A failed check leaves the remembered version alone, so an earlier notice survives being
        // offline.
        if (pending.ok)
        {
            if (pending.newer && pending.latest.isNotEmpty())
                file->setValue (config.lastSeenKey, pending.latest);
            else
                file->removeValue (config.lastSeenKey);
            saveSettings();
        }
        // A maker's server that answered at all, even with status 500, starts the waiting interval
        // anew. With no reply, or a feed reply without a usable release, the old time stays, so
        // the next automatic check is not put off.
        if (pending.ok || (config.productId.isNotEmpty() && pending.reached))
        {
            file->setValue (config.lastCheckKey, juce::String (clock()));
            saveSettings();
        }
    }
    // onResult is emptied before the call, so a callback that starts another check can install its
    // own without it being wiped afterwards.
    if (auto call = std::exchange (onResult, nullptr))
        call (pending);
}
} // namespace kestrune::appkit
