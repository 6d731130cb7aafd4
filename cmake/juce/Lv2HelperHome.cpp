// Linked into the framework's LV2 helper, which the build runs to write the bundle's Turtle
// files: it loads the plug-in and builds a processor and an editor, which make the product's
// user folders and the desktop's settings cache in the home folder. Before the helper's main()
// runs, its home and XDG folders are pointed at a folder of the build tree, so a build leaves
// nothing in the user's home.
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace
{
const bool homeMoved = [] {
    const std::filesystem::path home (QUEN_LV2_HELPER_HOME);
    std::error_code ignored;
    std::filesystem::create_directories (home, ignored);
    ::setenv ("HOME", home.c_str(), 1);
    ::setenv ("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::setenv ("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    ::setenv ("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    return true;
}();
} // namespace
