#pragma once
// The addresses the update check uses, fixed when the product is built. Any thread.
#include <juce_core/juce_core.h>

namespace kestrune::appkit
{
// The maker's site origin ("https://" + host), asked for the latest version.
juce::String makerSite();
// The release feed's API host and web host.
juce::String feedApiHost();
juce::String feedWebHost();
// The campaign source written into the product page link, or empty for the product's slug.
juce::String releaseSourceTag();
} // namespace kestrune::appkit
