#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// GUI tests: the message manager, and every folder the editor may touch redirected into one
// temporary folder (home, user and common data roots, the art override, the runtime folder),
// so a run never reads or writes the user's real files.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    std::string pattern = (std::filesystem::temp_directory_path() / "quen-gui-XXXXXX").string();
    const char* root = mkdtemp (pattern.data());
    if (root == nullptr)
        return 3;
    const std::string base (root);
    for (const char* sub : { "/home", "/user", "/common", "/art", "/run" })
        std::filesystem::create_directories (base + sub);
    setenv ("HOME", (base + "/home").c_str(), 1);
    setenv ("QUEN_HOME_DIR", (base + "/home").c_str(), 1);
    setenv ("QUEN_USER_DATA_DIR", (base + "/user").c_str(), 1);
    setenv ("QUEN_COMMON_DATA_DIR", (base + "/common").c_str(), 1);
    setenv ("QUEN_ART_DIR", (base + "/art").c_str(), 1);
    setenv ("XDG_RUNTIME_DIR", (base + "/run").c_str(), 1);
    setenv ("QUEN_TEST_ROOT", base.c_str(), 1);
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
    std::filesystem::remove_all (base);
    return result;
}
