/*
 * Builds the display strings of a build row and the support link from raw version text, a packed
 * decimal time and free-form names. The product's row starts as a parsed stamp, then parts of it
 * are replaced by the build's own values. Text that fits no expected pattern raises no error: it
 * leaves a field empty or comes back much as it was. The build time depends on the process's time
 * zone, read anew at each call.
 */
#include "appkit/BuildStamp.h"

#include <ctime>

namespace kestrune::appkit
{
namespace
{
bool isLeapYear (juce::uint64 y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

juce::String twoDigits (int n) { return juce::String (n).paddedLeft ('0', 2); }

// Lower case, only `allowed` characters.
juce::String keepOnly (const juce::String& text, const char* allowed)
{
    // Lowering comes first because the filter is case-sensitive: "VST3" gives "vst3", where
    // filtering first would leave only "3".
    return text.toLowerCase().retainCharacters (allowed);
}
} // namespace

BuildStamp parseBuildStamp (const juce::String& stamp)
{
    const auto text = stamp.trim();
    const auto word = text.upToFirstOccurrenceOf (" ", false, false);
    BuildStamp b;
    b.version = word.upToFirstOccurrenceOf ("-", false, false);
    if (text.containsIgnoreCase ("(local)"))
        b.state = "local";
    if (word.endsWithIgnoreCase ("-dirty"))
        b.state = b.state == "local" ? "local+dirty" : "dirty";
    // In "1.4.2-3-gabc1234-dirty" the last "-g" is at 7, so the text from 8 up to the next "-" is
    // "gabc1234". No match gives -1, and the commit stays empty.
    const int i = word.lastIndexOf ("-g");
    if (i > 0)
        b.commit = word.substring (i + 1).upToFirstOccurrenceOf ("-", false, false);
    return b;
}

namespace
{
// "v1.2.3" or "1.2.3": groups of one to six digits joined by exactly two dots.
bool isPlainThreePart (const juce::String& text)
{
    auto t = text;
    if (t.startsWithChar ('v') || t.startsWithChar ('V'))
        t = t.substring (1);
    const auto groups = juce::StringArray::fromTokens (t, ".", "");
    if (groups.size() != 3)
        return false;
    // The empty test is needed on its own, since containsOnly is true for an empty string: "1..3"
    // also splits into three groups.
    for (const auto& g : groups)
        if (g.isEmpty() || g.length() > 6 || ! g.containsOnly ("0123456789"))
            return false;
    return true;
}
} // namespace

BuildStamp productBuildStamp (const juce::String& runningVersion, const juce::String& commit, bool dirty,
                              juce::uint64 buildTime, bool& releaseBuild)
{
    auto b = parseBuildStamp (runningVersion);
    const auto prefixed = withVersionPrefix (runningVersion);
    const auto cut = prefixed.upToFirstOccurrenceOf ("-", false, false).upToFirstOccurrenceOf ("+", false, false);
    // "1.4.2-3-gabc1234" is cut to "v1.4.2", which differs from the prefixed text, so releaseBuild
    // becomes false; "1.4.2" gives the same text twice and true.
    b.version = isPlainThreePart (cut) ? cut : prefixed;
    releaseBuild = b.version == prefixed;
    if (dirty)
        b.state = "dirty";
    // A commit passed in replaces one parsed from the version; an empty one leaves the parsed
    // commit standing.
    if (commit.isNotEmpty())
        b.commit = "g" + commit;
    b.built = formatBuildTime (buildTime);
    return b;
}

juce::String withVersionPrefix (const juce::String& version)
{
    const auto text = version.trim();
    if (text.isEmpty())
        return {};
    if (text[0] == 'v' || text[0] == 'V')
        return "v" + text.substring (1);
    if (juce::CharacterFunctions::isDigit (text[0]))
        return "v" + text;
    return text;
}

juce::String formatBuildTime (juce::uint64 n)
{
    const juce::String digits (n);
    if (n < 10'000'000'000'000ull || n >= 100'000'000'000'000ull)
        return digits;
    // 20240229133005 / 10^10 is the year 2024; / 10^8 is 202402, whose last two digits are month
    // 2; the other fields are cut out alike: day 29, 13:30:05.
    const auto year = n / 10'000'000'000ull;
    const int month = static_cast<int> ((n / 100'000'000ull) % 100), day = static_cast<int> ((n / 1'000'000ull) % 100);
    const int hour = static_cast<int> ((n / 10'000ull) % 100), minute = static_cast<int> ((n / 100ull) % 100);
    const int second = static_cast<int> (n % 100);
    static constexpr int monthDays[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    if (month < 1 || month > 12 || hour > 23 || minute > 59 || second > 59)
        return digits;
    // The month must be checked before this line, as it indexes the table.
    const int length = monthDays[month - 1] + (month == 2 && isLeapYear (year) ? 1 : 0);
    if (day < 1 || day > length)
        return digits;

    std::tm utc {};
    utc.tm_year = static_cast<int> (year) - 1900;
    utc.tm_mon = month - 1;
    utc.tm_mday = day;
    utc.tm_hour = hour;
    utc.tm_min = minute;
    utc.tm_sec = second;
    const std::time_t instant = timegm (&utc);
    std::tm local {};
    // localtime_r need not read the zone setting itself, so it is loaded here first.
    tzset();
    localtime_r (&instant, &local);
    // Reading the local clock fields as if they were UTC makes the difference the zone's offset at
    // that instant, daylight saving included: 19,800 s is 330 minutes, written "UTC+5:30".
    const auto localAsUtc = timegm (&local);
    const auto offsetMs = static_cast<long long> (localAsUtc - instant) * 1000;

    juce::String zone = "UTC";
    if (offsetMs >= 60'000 || offsetMs <= -60'000)
    {
        zone << (offsetMs > 0 ? "+" : "-");
        const auto m = (offsetMs < 0 ? -offsetMs : offsetMs) / 60'000;
        zone << juce::String (m / 60);
        if (m % 60 != 0)
            zone << ":" << twoDigits (static_cast<int> (m % 60));
    }
    return juce::String (local.tm_year + 1900) + "-" + twoDigits (local.tm_mon + 1) + "-" + twoDigits (local.tm_mday)
           + " " + twoDigits (local.tm_hour) + ":" + twoDigits (local.tm_min) + " (" + zone + ")";
}

juce::String platformName()
{
#if JUCE_MAC
    return "macos";
#elif JUCE_WINDOWS
    return "windows";
#else
    return "linux";
#endif
}

juce::URL supportAddress (const juce::String& name, const juce::String& base, const juce::String& format)
{
    juce::String slug;
    // Dashes are kept only between other characters and never doubled: "-My--App-" becomes
    // "my-app-" here, and the step below drops the last dash.
    for (auto c : keepOnly (name, "abcdefghijklmnopqrstuvwxyz0123456789-"))
        if (c != '-' || (slug.isNotEmpty() && ! slug.endsWithChar ('-')))
            slug += juce::String::charToString (c);
    if (slug.endsWithChar ('-'))
        slug = slug.dropLastCharacters (1);

    juce::URL url (base);
    if (slug.isNotEmpty())
        url = url.withParameter ("from", slug);
    url = url.withParameter ("platform", platformName());
    const auto formatValue = keepOnly (format, "abcdefghijklmnopqrstuvwxyz0123456789");
    if (formatValue.isNotEmpty())
        url = url.withParameter ("format", formatValue);
    return url;
}
} // namespace kestrune::appkit
