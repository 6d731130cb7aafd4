// The build table's texts and the support link.
#include "appkit/BuildStamp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>

using namespace kestrune::appkit;

// The rules the table fixes: the commit count (14) is dropped, "dirty" and "local" match in either
// case, and "local" comes first in the state although it stands last in the text. The commit's "g"
// must be lower case, the last of two commits wins, and with no version before it the commit is
// dropped too. A describe text carries no build time, so built stays empty.
TEST (BuildStamp, DescribeTextsSplitIntoVersionStateAndCommit)
{
    struct Case { const char* stamp; const char* version; const char* state; const char* commit; };
    for (const auto& c : { Case { "v1.4.2", "v1.4.2", "", "" },
                           Case { "v1.4.2-14-gabc1234-dirty (local)", "v1.4.2", "local+dirty", "gabc1234" },
                           Case { "  v1.4.2-14-gabc1234-DIRTY  ", "v1.4.2", "dirty", "gabc1234" },
                           Case { "v1.4.2-14-gabc1234 (LOCAL)", "v1.4.2", "local", "gabc1234" },
                           Case { "v1.4.2-14-Gabc1234", "v1.4.2", "", "" },
                           Case { "-gabc1234", "", "", "" },
                           Case { "1.0-g1-g2", "1.0", "", "g2" },
                           Case { "", "", "", "" } })
    {
        const auto b = parseBuildStamp (c.stamp);
        EXPECT_EQ (b.version, c.version) << c.stamp;
        EXPECT_EQ (b.state, c.state) << c.stamp;
        EXPECT_EQ (b.commit, c.commit) << c.stamp;
        EXPECT_TRUE (b.built.isEmpty());
    }
}

TEST (BuildStamp, VersionPrefix)
{
    // A "v" goes before text that starts with a digit, and a capital "V" becomes small. "beta"
    // stays as it is, and blanks alone become empty rather than "v".
    struct Case { const char* text; const char* want; };
    for (const auto& c : { Case { "1.2.3", "v1.2.3" }, Case { " V1.2.3 ", "v1.2.3" }, Case { "v1.2.3-rc1", "v1.2.3-rc1" },
                           Case { "", "" }, Case { "  ", "" }, Case { "beta", "beta" } })
        EXPECT_EQ (withVersionPrefix (c.text), c.want) << c.text;
}

TEST (BuildStamp, ProductRowTakesTheBuildsOwnCommitStateAndTime)
{
    struct Case { const char* running; const char* version; bool release; };
    // A suffix is cut, and the build counted as no release, after three plain numbers: "1.2.3-rc1"
    // gives "v1.2.3" and false. With a seven-digit third number, a fourth number or an empty third
    // one, the text is kept whole and counts as a release, as "dev" does.
    for (const auto& c : { Case { "1.2.3", "v1.2.3", true }, Case { "V1.2.3", "v1.2.3", true },
                           Case { "1.2.3-rc1", "v1.2.3", false }, Case { "1.2.3+meta", "v1.2.3", false },
                           Case { "v1.2.3-4-gabc1234", "v1.2.3", false }, Case { "1.2.1234567-x", "v1.2.1234567-x", true },
                           Case { "1.2.3.4-x", "v1.2.3.4-x", true }, Case { "1.2.-x", "v1.2.-x", true },
                           Case { "dev", "dev", true } })
    {
        // Starts as the opposite of the expected answer, so a call that never sets it fails the
        // check.
        bool release = ! c.release;
        const auto b = productBuildStamp (c.running, {}, false, 0, release);
        EXPECT_EQ (b.version, c.version) << c.running;
        EXPECT_EQ (release, c.release) << c.running;
    }

    bool release = false;
    auto b = productBuildStamp ("v1.2.3-4-gabc1234 (local)", {}, false, 0, release);
    EXPECT_EQ (b.state, "local");
    EXPECT_EQ (b.commit, "gabc1234") << "the parsed commit stays without the build's own";
    EXPECT_EQ (b.built, "0");
    // Given the build's own commit and dirty flag, those replace what the text says: the state is
    // "dirty", not "local+dirty", and the commit gains its "g".
    b = productBuildStamp ("v1.2.3 (local)", "1a2b3c4d", true, 20261201153544ull, release);
    EXPECT_EQ (b.state, "dirty");
    EXPECT_EQ (b.commit, "g1a2b3c4d");
    // The expected text comes from formatBuildTime because it depends on the machine's time zone;
    // the next test pins the zone and checks literal texts.
    EXPECT_EQ (b.built, formatBuildTime (20261201153544ull));
}

// The stamp is UTC written as year, month, day, hour, minute and second digits; the seconds are
// not shown. A stamp that is no real time comes back as its plain digits.
TEST (BuildStamp, BuildTimeIsShownInTheLocalZone)
{
    const char* saved = std::getenv ("TZ");
    // Copied because setenv in the loop may invalidate the pointer getenv returned. The optional
    // keeps an unset TZ apart from an empty one.
    const std::optional<std::string> old = saved != nullptr ? std::optional<std::string> (saved) : std::nullopt;
    struct Case { const char* zone; juce::uint64 stamp; const char* want; };
    // POSIX zone names reverse the sign, so Etc/GMT-1 is one hour ahead of UTC. The New York case
    // steps back over a year's end. The refused stamps are 29 February 2100 (not a leap year),
    // hour 24, 31 November, month 13, minute 60, a stamp one digit short, and 0.
    for (const auto& c : { Case { "UTC", 20241201153544ull, "2024-12-01 15:35 (UTC)" },
                           Case { "Etc/GMT-1", 20241201153544ull, "2024-12-01 16:35 (UTC+1)" },
                           Case { "Asia/Kolkata", 20241201153544ull, "2024-12-01 21:05 (UTC+5:30)" },
                           Case { "America/New_York", 20240101020000ull, "2023-12-31 21:00 (UTC-5)" },
                           Case { "UTC", 20240229000000ull, "2024-02-29 00:00 (UTC)" },
                           Case { "UTC", 21000229000000ull, "21000229000000" },
                           Case { "UTC", 20241201243544ull, "20241201243544" },
                           Case { "UTC", 20241131000000ull, "20241131000000" },
                           Case { "UTC", 20241301000000ull, "20241301000000" },
                           Case { "UTC", 20241201156000ull, "20241201156000" },
                           Case { "UTC", 2024120115354ull, "2024120115354" },
                           Case { "UTC", 0, "0" } })
    {
        ::setenv ("TZ", c.zone, 1);
        EXPECT_EQ (formatBuildTime (c.stamp), c.want) << c.zone << " " << c.stamp;
    }
    // The zone belongs to the whole process, so it is put back for later tests. The checks above
    // are EXPECTs, which carry on after a failure, so this line is still reached.
    old ? (void) ::setenv ("TZ", old->c_str(), 1) : (void) ::unsetenv ("TZ");
    tzset();
}

TEST (BuildStamp, SupportAddressSaysWhereTheVisitorCameFrom)
{
    struct Case { const char* name; const char* format; const char* want; };
    // Names lose spaces and punctuation and become lower case; runs of hyphens shrink to one and
    // those at the ends go, so "--My--Amp--" gives "my-amp". A name or format with nothing left
    // drops its whole parameter instead of leaving it empty. The expected platform is fixed, so
    // the table holds for a Linux build.
    for (const auto& c : { Case { "Quenmar Bass!", "VST3", "https://tamblewick.example/support?from=quenmarbass&platform=linux&format=vst3" },
                           Case { "--My--Amp--", "", "https://tamblewick.example/support?from=my-amp&platform=linux" },
                           Case { "!!!", "L.V.2", "https://tamblewick.example/support?platform=linux&format=lv2" },
                           Case { "a-", "...", "https://tamblewick.example/support?from=a&platform=linux" } })
        EXPECT_EQ (supportAddress (c.name, "https://tamblewick.example/support", c.format).toString (true), c.want) << c.name;
}
