#include "appkit/Paths.h"
#include "appkit/ProductInfo.h"

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <system_error>

namespace veldra::paths
{
namespace
{
std::mutex rootsMutex;
Roots overrides;

juce::String environment (const char* name) { return juce::SystemStats::getEnvironmentVariable (name, {}); }

juce::File absoluteOrNone (const juce::String& value)
{
    const auto trimmed = value.trim();
    return trimmed.isNotEmpty() && juce::File::isAbsolutePath (trimmed) ? juce::File (trimmed) : juce::File();
}

// The test override, else the environment variable, else nothing.
juce::File overridden (juce::File Roots::*field, const char* envName)
{
    {
        std::lock_guard<std::mutex> lock (rootsMutex);
        if (overrides.*field != juce::File())
            return overrides.*field;
    }
    return absoluteOrNone (environment (envName));
}

juce::File root (juce::File Roots::*field, const char* envName, juce::File::SpecialLocationType system)
{
    if (auto f = overridden (field, envName); f != juce::File())
        return f;
    return juce::File::getSpecialLocation (system);
}

juce::File amps (const juce::File& base, std::string_view productId)
{
    const auto folderName = kestrune::appkit::productFolderName (productId);
    return base.getChildFile (makerFolder).getChildFile ("Amps").getChildFile (juce::String (folderName.data(), folderName.size()));
}

#if JUCE_MAC
constexpr bool macLayout = true;
#else
constexpr bool macLayout = false;
#endif

// The running binary: the tool or standalone executable, or the plug-in's shared object inside
// its bundle (the framework resolves the module that holds its own code).
juce::File runningBinary() { return juce::File::getSpecialLocation (juce::File::currentExecutableFile); }

// True when the running binary lies inside the build tree it was built in: a development run,
// which reads the checkout's content. Installed copies never look at the source tree.
bool runningFromBuildTree()
{
#if defined(QUEN_SOURCE_DIR) && defined(QUEN_BUILD_DIR)
    const juce::File build (QUEN_BUILD_DIR);
    return build.isDirectory() && runningBinary().isAChildOf (build);
#else
    return false;
#endif
}

// The checkout's content, read by a binary run from its build tree; none otherwise.
juce::File checkoutData()
{
#ifdef QUEN_SOURCE_DIR
    if (runningFromBuildTree())
        if (auto source = juce::File (QUEN_SOURCE_DIR).getChildFile ("resources").getChildFile ("data"); source.isDirectory())
            return source;
#endif
    return {};
}

// <prefix>/share for every ancestor of the running binary up to the file-system root (bin/ for
// the tool, lib/lv2/X.lv2/ and lib/vst3/X.vst3/Contents/<arch>/ for the plug-ins), nearest
// first, kept only where <prefix>/share/<name> is a folder.
juce::Array<juce::File> sharesAboveBinary (const char* name)
{
    juce::Array<juce::File> found;
    auto dir = runningBinary().getParentDirectory();
    for (int depth = 0; depth < 8 && dir != juce::File(); ++depth)
    {
        const auto share = dir.getChildFile ("share");
        if (share.getChildFile (name).isDirectory())
            found.addIfNotAlreadyThere (share);
        const auto parent = dir.getParentDirectory();
        if (parent == dir)
            break;
        dir = parent;
    }
    return found;
}

// The shared data folders searched on Linux: the XDG data folders, then the share folders of
// the prefix the running binary is installed in and of the prefix the build was configured for.
juce::Array<juce::File> sharedDataFolders()
{
    auto dirs = xdgDataDirsFrom (environment ("XDG_DATA_DIRS"));
    for (const auto& share : sharesAboveBinary (makerFolder))
        dirs.addIfNotAlreadyThere (share);
#ifdef QUEN_INSTALL_PREFIX
    dirs.addIfNotAlreadyThere (juce::File (QUEN_INSTALL_PREFIX).getChildFile ("share"));
#endif
    return dirs;
}

void logLine (const juce::String& line) { juce::Logger::writeToLog (line); }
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

juce::File xdgDataHomeFrom (const juce::String& value, const juce::File& home)
{
    if (auto f = absoluteOrNone (value); f != juce::File())
        return f;
    return home.getChildFile (".local").getChildFile ("share");
}

juce::Array<juce::File> xdgDataDirsFrom (const juce::String& value)
{
    juce::Array<juce::File> dirs;
    for (const auto& entry : juce::StringArray::fromTokens (value, ":", {}))
        if (auto f = absoluteOrNone (entry); f != juce::File())
            dirs.addIfNotAlreadyThere (f);
    if (dirs.isEmpty())
        dirs = { juce::File ("/usr/local/share"), juce::File ("/usr/share") };
    return dirs;
}

juce::File productBase()
{
    if constexpr (macLayout)
        return userApplicationData().getChildFile ("Application Support");
    if (auto f = overridden (&Roots::userData, "QUEN_USER_DATA_DIR"); f != juce::File())
        return f;
    return xdgDataHomeFrom (environment ("XDG_DATA_HOME"), userHome());
}

juce::File productFolder (std::string_view productId)
{
    // The first look at a product folder in this process adopts an earlier build's folder, so
    // nothing reads or writes the new place before the user's files are there.
    static std::mutex doneMutex;
    static std::set<std::string> done;
    auto to = amps (productBase(), productId);
    bool first = false;
    {
        std::lock_guard<std::mutex> lock (doneMutex);
        first = done.insert (to.getFullPathName().toStdString()).second;
    }
    if (first)
        moveProductFolder (legacyProductFolder (productId), to, logLine);
    return to;
}

juce::File deviceFolder (std::string_view productId) { return productFolder (productId).getChildFile ("Devices"); }

juce::File legacyProductFolder (std::string_view productId)
{
    return amps (userApplicationData().getChildFile ("Application Support"), productId);
}

bool moveProductFolder (const juce::File& from, const juce::File& to, const std::function<void (const juce::String&)>& log,
                        bool renameAllowed)
{
    namespace fs = std::filesystem;
    if (from == to || ! from.isDirectory() || to.exists())
        return false;
    const fs::path src = from.getFullPathName().toStdString(), dst = to.getFullPathName().toStdString();
    auto say = [&log] (const juce::String& line) {
        if (log)
            log (line);
    };
    const auto what = from.getFullPathName() + " to " + to.getFullPathName();

    std::error_code ec;
    fs::directory_iterator probe (src, ec);   // an unreadable folder is left where it is
    if (ec)
    {
        say ("Quenmar Bass: the earlier product folder " + from.getFullPathName() + " cannot be read (" + juce::String (ec.message())
             + "); it was not moved");
        return false;
    }
    fs::create_directories (dst.parent_path(), ec);
    if (ec)
    {
        say ("Quenmar Bass: could not move " + what + ": " + juce::String (ec.message()));
        return false;
    }
    if (renameAllowed)
    {
        fs::rename (src, dst, ec);
        if (! ec)
        {
            say ("Quenmar Bass: moved the product folder from " + what);
            return true;
        }
    }
    // Another file system (or no rename): copy everything, then remove the old folder.
    ec.clear();
    fs::copy (src, dst, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec)
    {
        std::error_code ignored;
        fs::remove_all (dst, ignored);
        say ("Quenmar Bass: could not copy " + what + ": " + juce::String (ec.message()) + "; the old folder is kept");
        return false;
    }
    fs::remove_all (src, ec);
    say ("Quenmar Bass: copied the product folder from " + what
         + (ec ? juce::String ("; the old folder could not be removed: ") + juce::String (ec.message()) : juce::String()));
    return true;
}

juce::Array<juce::File> factoryFolders (std::string_view productId)
{
    juce::Array<juce::File> folders;
    const auto common = overridden (&Roots::commonData, "QUEN_COMMON_DATA_DIR");
    if constexpr (macLayout)
        folders.add (amps (commonApplicationData().getChildFile ("Application Support"), productId).getChildFile ("Factory"));
    else if (common != juce::File())
        folders.add (amps (common, productId).getChildFile ("Factory"));
    else
        for (const auto& share : sharedDataFolders())
            folders.addIfNotAlreadyThere (amps (share, productId).getChildFile ("Factory"));
    if (auto bundled = bundledData(); bundled.isDirectory())
        folders.addIfNotAlreadyThere (bundled.getChildFile ("Factory"));
    return folders;
}

juce::File factoryFolder (std::string_view productId)
{
    const auto folders = factoryFolders (productId);
    for (const auto& f : folders)
        if (f.isDirectory())
            return f;
    return folders.isEmpty() ? juce::File() : folders.getFirst();
}

juce::File bundledData()
{
    if (auto f = absoluteOrNone (environment ("QUEN_DATA_DIR")); f.isDirectory())
        return f;
    if (auto source = checkoutData(); source != juce::File())
        return source;
    for (const auto& share : sharesAboveBinary (bundledFolderName))
        return share.getChildFile (bundledFolderName);
    if constexpr (! macLayout)
    {
        auto dirs = xdgDataDirsFrom (environment ("XDG_DATA_DIRS"));
        dirs.insert (0, xdgDataHomeFrom (environment ("XDG_DATA_HOME"), userHome()));
        for (const auto& dir : dirs)
            if (auto f = dir.getChildFile (bundledFolderName); f.isDirectory())
                return f;
    }
    return {};
}

juce::File builtData()
{
#ifdef QUEN_BUILT_DATA_DIR
    if (auto source = checkoutData(); source != juce::File() && bundledData() == source)
        return juce::File (QUEN_BUILT_DATA_DIR);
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
