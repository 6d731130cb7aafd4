#pragma once
// A checker configured as the product configures it, whose requests go to a loopback server
// instead of the maker's site or the feed, with a temporary settings file and a fixed clock.
#include "LoopbackServer.h"
#include "appkit/UpdateChecker.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <memory>

namespace quen::test
{
inline constexpr const char* testSite = "https://tamblewick.example";
inline constexpr const char* testPage = "https://tamblewick.example/bass?utm_source=quenmar-bass&utm_medium=app";

// Sends what the checker asks of `prefix` to the server's origin instead.
inline kestrune::appkit::UpdateChecker::RequestMaker redirectTo (const LoopbackServer& server, juce::String prefix)
{
    const juce::String origin (server.origin());
    return [origin, prefix] (const juce::String& url, const juce::String& headers, int timeoutMs)
               -> std::unique_ptr<kestrune::appkit::UpdateChecker::Request> {
        if (! url.startsWith (prefix))
            return nullptr;
        return std::make_unique<kestrune::appkit::UpdateChecker::WebRequest> (origin + url.substring (prefix.length()),
                                                                            headers, timeoutMs, 0);
    };
}

inline kestrune::appkit::UpdateChecker::Query makerQuery (const LoopbackServer& server, juce::PropertiesFile* file)
{
    kestrune::appkit::UpdateChecker::Query q;
    q.product = "Quenmar Bass";
    q.currentVersion = "v1.2.0";
    q.productId = "quenmar-bass";
    q.site = testSite;
    q.releasePage = testPage;
    q.timeoutMs = 1000;
    if (file != nullptr)
        q.settings = [file] { return file; };
    q.makeRequest = redirectTo (server, testSite);
    return q;
}

// Runs one check to its delivery on the message thread.
inline kestrune::appkit::UpdateChecker::Result runCheck (kestrune::appkit::UpdateChecker& checker, bool& delivered)
{
    kestrune::appkit::UpdateChecker::Result got;
    delivered = false;
    checker.check ([&] (kestrune::appkit::UpdateChecker::Result r) {
        got = r;
        delivered = true;
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    while (! delivered && std::chrono::steady_clock::now() < until)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    return got;
}

// A settings file in a fresh temporary folder.
struct TempSettings
{
    juce::TemporaryFile folder;
    std::unique_ptr<juce::PropertiesFile> file;

    TempSettings()
    {
        folder.getFile().createDirectory();
        file = std::make_unique<juce::PropertiesFile> (folder.getFile().getChildFile ("update.settings"),
                                                       juce::PropertiesFile::Options {});
    }
    ~TempSettings() { folder.getFile().deleteRecursively(); }
};
} // namespace quen::test
