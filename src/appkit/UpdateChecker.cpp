#include "appkit/UpdateChecker.h"

namespace kestrune::appkit
{
namespace
{
bool splitVersion (juce::String text, int (&parts)[3])
{
    text = text.trim();
    if (text.startsWithIgnoreCase ("v"))
        text = text.substring (1);
    auto fields = juce::StringArray::fromTokens (text, ".", {});
    if (fields.size() != 3)
        return false;
    for (int i = 0; i < 3; ++i)
    {
        const auto& f = fields[i];
        if (f.isEmpty() || f.length() > 6 || ! f.containsOnly ("0123456789"))
            return false;
        parts[i] = f.getIntValue();
    }
    return true;
}
} // namespace

bool parseVersion (const juce::String& current, const juce::String& candidate)
{
    int cur[3] {}, cand[3] {};
    if (! splitVersion (candidate, cand))
        return false;
    if (! splitVersion (current, cur))
        return true;
    for (int i = 0; i < 3; ++i)
        if (cand[i] != cur[i])
            return cand[i] > cur[i];
    return false;
}

UpdateChecker::UpdateChecker (Options options)
    : juce::Thread (options.productKey + " UpdateChecker"), opts (std::move (options))
{
    opts.timeout = juce::jlimit (1000, 30'000, opts.timeout);
    if (opts.settingsFile)
        if (auto* file = opts.settingsFile())
        {
            file->reload();
            auto seen = file->getValue (opts.lastSeenKey);
            if (seen.isNotEmpty() && ! parseVersion (opts.currentVersion, seen))
            {
                file->removeValue (opts.lastSeenKey);
                file->saveIfNeeded();
            }
        }
}

UpdateChecker::~UpdateChecker()
{
    signalThreadShouldExit();
    stopThread (3000);
}
} // namespace kestrune::appkit
