/*
 * Wraps four build-time macros as functions, so callers get the addresses without naming the
 * macros.
 */
#include "appkit/UpdateAddresses.h"

namespace kestrune::appkit
{
juce::String makerSite() { return QUEN_UPDATE_SITE; }
juce::String feedApiHost() { return QUEN_FEED_API_HOST; }
juce::String feedWebHost() { return QUEN_FEED_WEB_HOST; }
juce::String releaseSourceTag() { return QUEN_RELEASE_SOURCE; }
} // namespace kestrune::appkit
