// Where the product's files live: the three roots and their overrides, the XDG base-directory
// rules, the factory and demo-loop folders, the bundled content of a build tree, and the move of
// an earlier build's product folder.
#include "TempRoots.h"
#include "appkit/Paths.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
// Every test gets its own roots; nothing touches the real application data.
class Paths : public testing::Test
{
protected:
    quen::test::TempRoots roots;
};

TEST_F (Paths, FollowTheRootsAndFindTheBundledContent)
{
    EXPECT_EQ (veldra::paths::productFolder ("QuenmarBass"), roots.user.getChildFile ("Tamblewick/Amps/Quenmar Bass"));
    const auto factories = veldra::paths::factoryFolders ("QuenmarBass");
    ASSERT_GE (factories.size(), 1);
    EXPECT_EQ (factories[0], roots.common.getChildFile ("Tamblewick/Amps/Quenmar Bass/Factory"));
    // In a build tree the source checkout's resources/data is the bundled content.
    const auto bundled = veldra::paths::bundledData();
    ASSERT_TRUE (bundled.isDirectory());
    const auto loops = veldra::paths::demoLoopFolders (true);
    ASSERT_EQ (loops.size(), 2);
    EXPECT_EQ (loops[0], roots.homeRoot.getChildFile (".local/share/Tamblewick/demo-loops/bass-clean"));
    EXPECT_TRUE (loops[1].getChildFile ("eleven-light-years-1.wav").existsAsFile());
}

// A build-tree run reads the checkout's content, and the content its build made (the face art)
// from the build's own data folder beside it, never from inside the checkout; a QUEN_DATA_DIR
// naming the checkout's folder changes nothing, and one naming another folder leaves no built
// content to read.
TEST_F (Paths, BuildTreeRunsReadTheBuildsOwnContentOutsideTheCheckout)
{
    const juce::File checkout (QUEN_SOURCE_DIR "/resources/data"), built (QUEN_BUILT_DATA_DIR), other = roots.root;
    EXPECT_FALSE (built.isAChildOf (checkout));
    const char* was = std::getenv ("QUEN_DATA_DIR");
    const std::optional<std::string> saved = was != nullptr ? std::optional<std::string> (was) : std::nullopt;
    struct Case { std::optional<juce::String> dataDir; juce::File bundled, built; };
    for (const auto& c : { Case { std::nullopt, checkout, built }, Case { checkout.getFullPathName() + "/", checkout, built },
                           Case { other.getFullPathName(), other, {} } })
    {
        c.dataDir ? setenv ("QUEN_DATA_DIR", c.dataDir->toRawUTF8(), 1) : unsetenv ("QUEN_DATA_DIR");
        EXPECT_EQ (veldra::paths::bundledData(), c.bundled) << c.dataDir.value_or ("(unset)");
        EXPECT_EQ (veldra::paths::builtData(), c.built) << c.dataDir.value_or ("(unset)");
    }
    saved ? setenv ("QUEN_DATA_DIR", saved->c_str(), 1) : unsetenv ("QUEN_DATA_DIR");
}

// The XDG base-directory rules: only absolute values count; empty, unset and relative values
// fall back to the defaults.
TEST (XdgFolders, DataHomeAndDataDirsFollowTheBaseDirectoryRules)
{
    const juce::File home ("/home/someone");
    struct HomeCase { const char* value; const char* expected; };
    for (const auto& c : { HomeCase { "", "/home/someone/.local/share" }, HomeCase { "/data/me", "/data/me" },
                           HomeCase { "relative/share", "/home/someone/.local/share" }, HomeCase { "  ", "/home/someone/.local/share" },
                           HomeCase { " /data/me ", "/data/me" } })
        EXPECT_EQ (veldra::paths::xdgDataHomeFrom (c.value, home).getFullPathName(), juce::String (c.expected)) << "'" << c.value << "'";

    struct DirsCase { const char* value; juce::StringArray expected; };
    const juce::StringArray defaults { "/usr/local/share", "/usr/share" };
    for (const auto& c : { DirsCase { "", defaults }, DirsCase { "/opt/a:/opt/b", { "/opt/a", "/opt/b" } },
                           DirsCase { "rel:/opt/b::", { "/opt/b" } }, DirsCase { "rel:also/rel", defaults },
                           DirsCase { "/opt/a:/opt/a", { "/opt/a" } } })
    {
        juce::StringArray got;
        for (const auto& f : veldra::paths::xdgDataDirsFrom (c.value))
            got.add (f.getFullPathName());
        EXPECT_EQ (got, c.expected) << "'" << c.value << "'";
    }
}

// Without overrides the product folder is in the XDG data home, and the shared factory folders
// follow XDG_DATA_DIRS.
TEST (XdgFolders, ProductAndFactoryFoldersFollowTheEnvironment)
{
    const auto tmp = juce::File::createTempFile ("quen-xdg");
    ASSERT_TRUE (tmp.createDirectory());
    // Every variable the folders read is saved, cleared and put back when the test ends.
    struct Environment
    {
        std::vector<std::pair<std::string, std::optional<std::string>>> saved;
        Environment()
        {
            for (const char* name : { "XDG_DATA_HOME", "XDG_DATA_DIRS", "HOME", "QUEN_USER_DATA_DIR", "QUEN_COMMON_DATA_DIR", "QUEN_HOME_DIR" })
            {
                const char* v = std::getenv (name);
                saved.emplace_back (name, v != nullptr ? std::optional<std::string> (v) : std::nullopt);
                unsetenv (name);
            }
        }
        ~Environment()
        {
            for (const auto& [name, value] : saved)
                if (value)
                    setenv (name.c_str(), value->c_str(), 1);
                else
                    unsetenv (name.c_str());
        }
    } environment;
    // The legacy folder lives below the framework's application data folder (~/.config): HOME
    // points into the temporary folder, so the real one is never touched.
    setenv ("HOME", tmp.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
    ASSERT_EQ (veldra::paths::legacyProductFolder ("QuenmarBass").getFullPathName(),
               tmp.getChildFile ("home/.config/Application Support/Tamblewick/Amps/Quenmar Bass").getFullPathName());

    EXPECT_EQ (veldra::paths::productFolder ("QuenmarBass"), tmp.getChildFile ("home/.local/share/Tamblewick/Amps/Quenmar Bass"));
    setenv ("XDG_DATA_HOME", "relative", 1);
    EXPECT_EQ (veldra::paths::productFolder ("QuenmarBass"), tmp.getChildFile ("home/.local/share/Tamblewick/Amps/Quenmar Bass"));
    setenv ("XDG_DATA_HOME", tmp.getChildFile ("data").getFullPathName().toRawUTF8(), 1);
    EXPECT_EQ (veldra::paths::productFolder ("QuenmarBass"), tmp.getChildFile ("data/Tamblewick/Amps/Quenmar Bass"));

    setenv ("XDG_DATA_DIRS", (tmp.getChildFile ("sys1").getFullPathName() + ":rel:" + tmp.getChildFile ("sys2").getFullPathName()).toRawUTF8(), 1);
    const auto factories = veldra::paths::factoryFolders ("QuenmarBass");
    ASSERT_GE (factories.size(), 3);
    EXPECT_EQ (factories[0], tmp.getChildFile ("sys1/Tamblewick/Amps/Quenmar Bass/Factory"));
    EXPECT_EQ (factories[1], tmp.getChildFile ("sys2/Tamblewick/Amps/Quenmar Bass/Factory"));
    // The last one is the bundled content's, here the checkout's, as this test runs in the build tree.
    EXPECT_EQ (factories.getLast(), veldra::paths::bundledData().getChildFile ("Factory"));
    tmp.deleteRecursively();
}

// An earlier build's product folder moves to the new place once; a new folder wins; an
// unreadable old one stays where it is with a line saying why.
TEST_F (Paths, LegacyProductFolderMovesOnceAndNeverOverAnExistingOne)
{
    const auto oldFolder = roots.root.getChildFile ("old/Quenmar Bass"), newFolder = roots.root.getChildFile ("new/Quenmar Bass");
    juce::StringArray lines;
    auto log = [&lines] (const juce::String& line) { lines.add (line); };
    auto makeOld = [&] {
        ASSERT_TRUE (oldFolder.getChildFile ("Devices").createDirectory());
        ASSERT_TRUE (oldFolder.getChildFile ("settings.json").replaceWithText ("{\"tuner_display\": 2}\n"));
        ASSERT_TRUE (oldFolder.getChildFile ("Devices/mine.nam").replaceWithText ("x"));
    };

    // Nothing at the old place: nothing happens, nothing is said.
    EXPECT_FALSE (veldra::paths::moveProductFolder (oldFolder, newFolder, log));
    EXPECT_TRUE (lines.isEmpty());

    // Old only: moved (by rename, and by copy as across file systems).
    for (bool rename : { true, false })
    {
        makeOld();
        lines.clear();
        EXPECT_TRUE (veldra::paths::moveProductFolder (oldFolder, newFolder, log, rename));
        EXPECT_FALSE (oldFolder.exists());
        EXPECT_EQ (newFolder.getChildFile ("Devices/mine.nam").loadFileAsString(), "x");
        EXPECT_TRUE (newFolder.getChildFile ("settings.json").loadFileAsString().contains ("tuner_display"));
        ASSERT_EQ (lines.size(), 1);
        EXPECT_TRUE (lines[0].contains (rename ? "moved" : "copied")) << lines[0];
        ASSERT_TRUE (newFolder.deleteRecursively());
    }

    // Both: the new one wins, the old one is left alone.
    makeOld();
    ASSERT_TRUE (newFolder.getChildFile ("settings.json").create());
    lines.clear();
    EXPECT_FALSE (veldra::paths::moveProductFolder (oldFolder, newFolder, log));
    EXPECT_TRUE (oldFolder.getChildFile ("Devices/mine.nam").existsAsFile());
    EXPECT_EQ (newFolder.getChildFile ("settings.json").getSize(), 0);
    EXPECT_TRUE (lines.isEmpty());
    ASSERT_TRUE (newFolder.deleteRecursively());

    // A new place that cannot be made (a file stands where its folder goes): nothing moved,
    // one line, the old folder kept.
    const auto blocker = roots.root.getChildFile ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("a file"));
    lines.clear();
    EXPECT_FALSE (veldra::paths::moveProductFolder (oldFolder, blocker.getChildFile ("Quenmar Bass"), log));
    EXPECT_TRUE (oldFolder.getChildFile ("Devices/mine.nam").existsAsFile());
    ASSERT_EQ (lines.size(), 1);
    EXPECT_TRUE (lines[0].contains ("could not move")) << lines[0];

    // An unreadable old folder: nothing moved, one line. (Root reads any folder, so this case
    // runs only for other users.)
    if (geteuid() != 0)
    {
        ::chmod (oldFolder.getFullPathName().toRawUTF8(), 0);
        lines.clear();
        EXPECT_FALSE (veldra::paths::moveProductFolder (oldFolder, newFolder, log));
        ::chmod (oldFolder.getFullPathName().toRawUTF8(), 0755);
        EXPECT_FALSE (newFolder.exists());
        ASSERT_EQ (lines.size(), 1);
        EXPECT_TRUE (lines[0].contains ("cannot be read")) << lines[0];
    }
}

// The first look at the product folder in a process brings the legacy folder along.
TEST_F (Paths, FirstLookAtTheProductFolderAdoptsTheLegacyOne)
{
    const auto legacy = veldra::paths::legacyProductFolder ("QuenmarBass");
    EXPECT_EQ (legacy, roots.user.getChildFile ("Application Support/Tamblewick/Amps/Quenmar Bass"));
    ASSERT_TRUE (legacy.getChildFile ("Presets/Take 1.quenmarbass").create());
    const auto folder = veldra::paths::productFolder ("QuenmarBass");
    EXPECT_TRUE (folder.getChildFile ("Presets/Take 1.quenmarbass").existsAsFile());
    EXPECT_FALSE (legacy.exists());
}
} // namespace
