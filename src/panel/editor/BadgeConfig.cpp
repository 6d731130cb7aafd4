/*
 * Gathers what the about panel shows of a product and its build into one VersionBadge::Config.
 * badgeConfig() looks the product up by its id, copies the build facts from buildInfo() and adds
 * the platform, architecture and library list. The JUCE, Eigen and nlohmann-json versions are
 * fixed by the headers compiled against, while those of FFTW and libwebp are read from the linked
 * libraries. Nothing is kept between calls.
 */
#include "panel/editor/BadgeConfig.h"
#include "appkit/UpdateAddresses.h"
#include "appkit/ProductInfo.h"

#include <Eigen/Core>
#include <fftw3.h>
#include <nlohmann/json.hpp>
#include <webp/decode.h>

#ifndef QUEN_BUILD_COMMIT
  #define QUEN_BUILD_COMMIT ""
#endif
#ifndef QUEN_BUILD_TIME
  #define QUEN_BUILD_TIME 0
#endif
#ifndef QUEN_BUILD_DIRTY
  #define QUEN_BUILD_DIRTY 0
#endif

namespace veldra::face
{
namespace
{
// A string_view need not end in a zero byte, so the length is passed along with the pointer.
juce::String text (std::string_view s) { return juce::String::fromUTF8 (s.data(), static_cast<int> (s.size())); }

// Reports what this binary was compiled for, not the machine's processor: an x86_64 build run
// under translation still says x86_64.
juce::String architecture()
{
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "arm64";
#else
    return "other";
#endif
}

juce::String webpVersion()
{
    // The decoder packs its version as one byte per part, so 0x010302 reads as 1.3.2.
    const int v = WebPGetDecoderVersion();
    return juce::String ((v >> 16) & 0xff) + "." + juce::String ((v >> 8) & 0xff) + "." + juce::String (v & 0xff);
}

juce::String fftwVersion()
{
    // "fftw-3.3.10-sse2-avx" -> "3.3.10"
    return juce::String (fftwf_version).fromFirstOccurrenceOf ("fftw-", false, false).upToFirstOccurrenceOf ("-", false, false);
}
} // namespace

// A YYYYMMDDhhmmss stamp has fourteen digits and does not fit in 32 bits, hence the 64-bit field.
BuildInfo buildInfo() { return { QUEN_BUILD_COMMIT, static_cast<juce::uint64> (QUEN_BUILD_TIME), QUEN_BUILD_DIRTY != 0 }; }

juce::String formatName (const juce::AudioProcessor& processor)
{
    return juce::AudioProcessor::getWrapperTypeDescription (processor.wrapperType);
}

kestrune::appkit::VersionBadge::Config badgeConfig (const AmpProcessor& processor, bool standalone)
{
    kestrune::appkit::VersionBadge::Config c;
    const auto* row = kestrune::appkit::productInfo (processor.product->id);
    // A product without a table row is shown under its bare id and with an empty maker line.
    // processor.product itself must already be set, as it is dereferenced here.
    c.productName = row != nullptr ? text (row->productName) : juce::String (processor.product->id);
    c.makerLine = row != nullptr ? "by " + text (row->makerName) : juce::String();
    c.productPage = juce::String (productWebLink (processor.product->id, standalone));
    c.makerPage = kestrune::appkit::makerSite();
    const auto build = buildInfo();
    c.buildCommit = build.commit;
    c.buildTime = build.time;
    c.buildDirty = build.dirty;
    c.platform = juce::SystemStats::getOperatingSystemName();
    c.architecture = architecture();
    c.terms = "Libraries: Debian packages";
    c.libraries = {
        { "JUCE", juce::String (JUCE_MAJOR_VERSION) + "." + juce::String (JUCE_MINOR_VERSION) + "."
                      + juce::String (JUCE_BUILDNUMBER), {}, {}, {} },
        { "Eigen", juce::String (EIGEN_WORLD_VERSION) + "." + juce::String (EIGEN_MAJOR_VERSION) + "."
                       + juce::String (EIGEN_MINOR_VERSION), {}, {}, {} },
        { "nlohmann-json", juce::String (NLOHMANN_JSON_VERSION_MAJOR) + "." + juce::String (NLOHMANN_JSON_VERSION_MINOR)
                               + "." + juce::String (NLOHMANN_JSON_VERSION_PATCH), {}, {}, {} },
        { "FFTW", fftwVersion(), {}, {}, {} },
        { "libwebp", webpVersion(), {}, {}, {} },
    };
    c.askText = "Like the app?";
    c.supportText = "Feed the Tamble";
    c.supportPage = kestrune::appkit::makerSite() + "/support";
    return c;
}
} // namespace veldra::face
