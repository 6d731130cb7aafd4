#pragma once
// The build table's texts and the support link: a describe-style stamp split into version, state
// and commit; the "v" prefix of a version; the build time in the user's zone; the support page
// address saying where the visitor came from. Pure text work; any thread.
#include <juce_core/juce_core.h>

namespace kestrune::appkit
{
struct BuildStamp
{
    juce::String version;   // e.g. v1.4.2
    juce::String state;     // "", "local", "dirty", "local+dirty" or a row's override
    juce::String commit;    // with its leading "g", or empty
    juce::String built;     // the product row's build time
};

// "1.4.2-3-gabc1234-dirty (local)" -> version 1.4.2, state local+dirty, commit gabc1234.
BuildStamp parseBuildStamp (const juce::String& stamp);

// The product's own row: the running version parsed as a stamp, its version cleaned of a "-" or
// "+" suffix when the rest is a plain three-part version, "dirty" when the build tree was, the
// build's commit (hexadecimal, "g" added) and its build time. `releaseBuild` is true when the shown
// version is the running version with its prefix, suffix-free.
BuildStamp productBuildStamp (const juce::String& runningVersion, const juce::String& commit, bool dirty,
                              juce::uint64 buildTime, bool& releaseBuild);

// "1.2.3" and "V1.2.3" -> "v1.2.3"; texts that start with neither a digit nor v/V stay as they are.
juce::String withVersionPrefix (const juce::String& version);

// YYYYMMDDhhmmss in UTC -> "YYYY-MM-DD hh:mm (UTC+h[:mm])" in the local zone; a number that is not
// such a time is written as its digits.
juce::String formatBuildTime (juce::uint64 stamp);

// The support page with "from" (the name's slug), "platform" (the running system) and "format".
juce::URL supportAddress (const juce::String& name, const juce::String& base, const juce::String& format);

// The name the support page knows the running system by.
juce::String platformName();
} // namespace kestrune::appkit
