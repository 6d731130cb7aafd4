/*
 * Works out folders by trying candidates in a fixed order. Each root is resolved afresh on every
 * call: an override from setRoots, then an absolute path from the environment, then the system's
 * folder. Product, factory and demo-loop paths are built on those roots, with the bundled data
 * folder added as a later candidate when it exists. Nothing here creates a folder, so a returned
 * path may not exist yet.
 */
#include "processor/Paths.h"
#include "processor/ProductInfo.h"

#include <mutex>

namespace veldra::paths
{
namespace
{
std::mutex rootsMutex;
Roots overrides;

juce::File fromEnvironment (const char* name)
{
    const auto value = juce::SystemStats::getEnvironmentVariable (name, {});
    // A relative path counts as unset, since juce::File expects an absolute one; the caller then
    // falls through to its next candidate.
    return value.isNotEmpty() && juce::File::isAbsolutePath (value) ? juce::File (value) : juce::File();
}

// The member pointer selects which override to test, so one function serves all three roots. The
// lock is needed only while the override is compared and copied out.
juce::File root (juce::File Roots::*field, const char* envName, juce::File::SpecialLocationType system)
{
    {
        std::lock_guard<std::mutex> lock (rootsMutex);
        if (overrides.*field != juce::File())
            return overrides.*field;
    }
    if (auto f = fromEnvironment (envName); f != juce::File())
        return f;
    return juce::File::getSpecialLocation (system);
}

juce::File amps (const juce::File& base, std::string_view productId)
{
    const auto folderName = kestrune::appkit::productFolderName (productId);
    return base.getChildFile ("Application Support")
        .getChildFile (makerFolder)
        .getChildFile ("Amps")
        .getChildFile (juce::String (folderName.data(), folderName.size()));
}
} // namespace

void setRoots (const Roots& roots)
{
    std::lock_guard<std::mutex> lock (rootsMutex);
    overrides = roots;
}

void clearRoots() { setRoots ({}); }

juce::File userApplicationData()
{
    return root (&Roots::userData, "QUEN_USER_DATA_DIR", juce::File::userApplicationDataDirectory);
}

juce::File commonApplicationData()
{
    return root (&Roots::commonData, "QUEN_COMMON_DATA_DIR", juce::File::commonApplicationDataDirectory);
}

juce::File userHome()
{
    return root (&Roots::home, "QUEN_HOME_DIR", juce::File::userHomeDirectory);
}

juce::File productFolder (std::string_view productId)
{
    return amps (userApplicationData(), productId);
}

juce::Array<juce::File> factoryFolders (std::string_view productId)
{
    juce::Array<juce::File> folders { amps (commonApplicationData(), productId).getChildFile ("Factory") };
    if (auto bundled = bundledData(); bundled.isDirectory())
        folders.add (bundled.getChildFile ("Factory"));
    return folders;
}

juce::File factoryFolder (std::string_view productId)
{
    const auto folders = factoryFolders (productId);
    // The first existing folder wins outright, so a factory folder in the common data hides the
    // bundled one; the two are not merged.
    for (const auto& f : folders)
        if (f.isDirectory())
            return f;
    return folders.isEmpty() ? juce::File() : folders.getFirst();
}

juce::File bundledData()
{
    if (auto f = fromEnvironment ("QUEN_DATA_DIR"); f.isDirectory())
        return f;
    const auto exe = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    // An executable at /opt/x/bin/app gives /opt/x/share/quenmar-bass.
    if (auto installed = exe.getParentDirectory().getSiblingFile ("share").getChildFile ("quenmar-bass"); installed.isDirectory())
        return installed;
#ifdef QUEN_SOURCE_DIR
    if (auto source = juce::File (QUEN_SOURCE_DIR).getChildFile ("resources").getChildFile ("data"); source.isDirectory())
        return source;
#endif
    return {};
}

juce::Array<juce::File> demoLoopFolders (bool bass)
{
    auto withSet = [bass] (juce::File f) { return bass ? f.getChildFile ("bass-clean") : f; };
    juce::Array<juce::File> folders { withSet (userHome().getChildFile (".local/share").getChildFile (makerFolder).getChildFile ("demo-loops")) };
    if (auto bundled = bundledData(); bundled.isDirectory())
        folders.add (withSet (bundled.getChildFile ("demo-loops")));
    return folders;
}
} // namespace veldra::paths
