// quenmar update check [--feed URL] [--json]: one update check as the plug-in runs it. Without
// --feed nothing is sent: the tool prints the request it would make. With --feed the same request
// goes to that origin instead of the maker's site (plain http only to this machine), and the
// reply is read and checked exactly as the plug-in reads it. Nothing is stored.
#include "Command.h"

#include "appkit/UpdateChecker.h"
#include "processor/Product.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <juce_events/juce_events.h>
#include <nlohmann/json.hpp>

namespace
{
using kestrune::appkit::UpdateChecker;

// The query the processor builds for this product, as a plug-in host (not the Standalone) makes
// it, without a settings file.
UpdateChecker::Query productQuery()
{
    const auto& product = veldra::quen::product();
    auto q = UpdateChecker::Query::forProduct (product.id, product.version, false);
    if (q.productId.isEmpty())
        throw quen::cli::InputError ("no product row for this build");
    return q;
}

struct FeedOrigin
{
    juce::String origin;   // "scheme://host[:port]"
    juce::String host, port;   // the port as given, or the scheme's
    bool https = false;
    bool loopback = false; // the host is this machine
};

// The origin of an http or https address, refusing plain http beyond this machine.
FeedOrigin feedOrigin (const std::string& text)
{
    const juce::String url (text);
    const bool https = url.startsWith ("https://"), http = url.startsWith ("http://");
    if (! https && ! http)
        throw quen::cli::UsageError ("--feed '" + text + "': not an http or https address");
    const auto scheme = url.upToFirstOccurrenceOf ("://", true, false);
    const auto authority = url.fromFirstOccurrenceOf ("://", false, false).upToFirstOccurrenceOf ("/", false, false)
                               .upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);
    const auto host = authority.upToLastOccurrenceOf (":", false, false).isNotEmpty() && authority.containsChar (':')
                          ? authority.upToLastOccurrenceOf (":", false, false)
                          : authority;
    const auto port = authority.containsChar (':') ? authority.fromLastOccurrenceOf (":", false, false) : juce::String();
    if (host.isEmpty() || ! host.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-.")
        || (authority.containsChar (':') && (port.isEmpty() || ! port.containsOnly ("0123456789") || port.length() > 5)))
        throw quen::cli::UsageError ("--feed '" + text + "': not an address of the form scheme://host[:port]");
    const bool loopback = host == "127.0.0.1" || host == "localhost";
    if (http && ! loopback)
        throw quen::cli::UsageError ("--feed '" + text + "': plain http only to this machine (127.0.0.1 or localhost)");
    return { scheme + authority, host, port.isNotEmpty() ? port : juce::String (https ? "443" : "80"), https, loopback };
}

// Why a server gave no reply, for a check that did not reach it: the web stream says only that it
// failed, so the steps it takes are retraced here, directly (a check of this machine never goes
// through a proxy; through one, which is not named since its address may hold a password, the
// steps beyond it cannot be seen): the name looked up, a connection opened to each of its
// addresses, and, once one is open, what is left is the secure connection (https) or a server
// that closed without answering (http).
std::string whyNotReached (const FeedOrigin& at, int timeoutMs)
{
    if (! at.loopback)
        for (const char* variable : { "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY" })
            if (const char* value = std::getenv (variable); value != nullptr && *value != 0)
                return "no reply through the proxy that " + std::string (variable) + " names";
    const auto where = at.host.toStdString() + ":" + at.port.toStdString();
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int e = ::getaddrinfo (at.host.toRawUTF8(), at.port.toRawUTF8(), &hints, &found); e != 0 || found == nullptr)
        return "the name " + at.host.toStdString() + " was not found (" + (e != 0 ? ::gai_strerror (e) : "no address") + ")";
    std::string why;
    bool connected = false;
    for (auto* a = found; a != nullptr && ! connected; a = a->ai_next)
    {
        const int fd = ::socket (a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0)
        {
            why = std::strerror (errno);
            continue;
        }
        int error = ::connect (fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
        if (error == EINPROGRESS)
        {
            pollfd p { fd, POLLOUT, 0 };
            socklen_t length = sizeof (error);
            error = ::poll (&p, 1, timeoutMs) <= 0 ? ETIMEDOUT
                    : ::getsockopt (fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 ? errno
                                                                                      : error;
        }
        ::close (fd);
        connected = error == 0;
        why = error == ECONNREFUSED ? where + " refused the connection"
              : error == ETIMEDOUT  ? "no answer from " + where + " within " + std::to_string (timeoutMs / 1000) + " s"
                                    : where + ": " + std::strerror (error);
    }
    ::freeaddrinfo (found);
    if (! connected)
        return why;
    return at.https ? "the secure connection to " + where + " failed (its certificate is not trusted here, or no protocol in common)"
                    : where + " closed the connection without a reply";
}

void printRequest (const UpdateChecker& checker, bool json)
{
    const auto request = checker.outgoing();
    if (request.url.isEmpty())
        throw quen::cli::InputError ("update check: this build's product id or site is not usable");
    const auto headers = juce::StringArray::fromLines (request.headers);
    if (json)
    {
        auto lines = nlohmann::ordered_json::array();
        for (const auto& line : headers)
            lines.push_back (line.toStdString());
        const nlohmann::ordered_json j { { "sent", false }, { "method", "GET" }, { "url", request.url.toStdString() },
                                         { "headers", lines } };
        std::cout << j.dump (2) << "\n";
        return;
    }
    std::cout << "GET " << request.url << "\n" << headers.joinIntoString ("\n") << "\n(not sent: give --feed URL to ask a server)\n";
}

void printResult (const UpdateChecker::Result& r, bool json)
{
    if (json)
    {
        const nlohmann::ordered_json j { { "ok", r.ok }, { "newer", r.newer }, { "latest", r.latest.toStdString() },
                                         { "url", r.url.toStdString() }, { "notes", r.notes.toStdString() },
                                         { "reached", r.reached } };
        std::cout << j.dump (2) << "\n";
        return;
    }
    auto flag = [] (bool b) { return b ? "true" : "false"; };
    std::cout << "ok       " << flag (r.ok) << "\nnewer    " << flag (r.newer) << "\nlatest   " << r.latest
              << "\nurl      " << r.url << "\nnotes    " << r.notes.replace ("\n", "\n         ") << "\nreached  "
              << flag (r.reached) << "\n";
}

const quen::cli::Registration reg {
    "update", "update check [--feed URL] [--json]", [] (quen::cli::Args& args) {
        if (args.next ("subcommand") != "check")
            throw quen::cli::UsageError ("unknown update subcommand");
        const auto feed = args.option ("--feed");
        const bool json = args.flag ("--json");
        args.finish();

        auto q = productQuery();
        if (! feed)
        {
            printRequest (UpdateChecker (std::move (q)), json);
            return 0;
        }
        const auto feedAt = feedOrigin (*feed);
        const auto origin = feedAt.origin;
        // libcurl sends a request through the proxy that http_proxy or all_proxy names, even one
        // for 127.0.0.1, and would take that host's reply for this machine's: a check of this
        // machine is made directly.
        if (feedAt.loopback)
            setenv ("no_proxy", "*", 1);
        // The plug-in's own request, sent to the given origin: the same redirects (to https only)
        // and the same certificate checks.
        const auto site = q.site;
        q.makeRequest = [origin, site] (const juce::String& url, const juce::String& headers, int timeoutMs)
            -> std::unique_ptr<UpdateChecker::Request> {
            if (! url.startsWith (site))
                return nullptr;
            return std::make_unique<UpdateChecker::WebRequest> (origin + url.substring (site.length()), headers, timeoutMs);
        };

        bool delivered = false;
        UpdateChecker::Result result;
        UpdateChecker checker (std::move (q));
        checker.check ([&] (UpdateChecker::Result r) {
            result = r;
            delivered = true;
        });
        // A check ends within twice its time-out; the bound here only guards against a stuck framework.
        const auto until = juce::Time::getMillisecondCounter() + 4u * static_cast<juce::uint32> (checker.query().timeoutMs) + 3000u;
        while (! delivered && juce::Time::getMillisecondCounter() < until)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        printResult (result, json);
        if (! result.ok)
        {
            // The reason goes with the old words, which scripts may look for.
            const auto why = result.reached ? result.failure.toStdString()
                             : delivered    ? whyNotReached (feedAt, checker.query().timeoutMs)
                                            : std::string ("the check did not end");
            throw quen::cli::InputError (std::string ("update check failed (") + (result.reached ? "server reached" : "server not reached")
                                         + (why.empty() ? std::string() : ": " + why) + ")");
        }
        return 0;
    } };
} // namespace
