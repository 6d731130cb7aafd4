#include "processor/Paths.h"
#include "processor/SettingsStore.h"
#include "processor/SharedConstants.h"
#include "processor/UpdateStore.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
using kestrune::appkit::SettingsStore;

// Every test gets its own user-data root; nothing touches the real application data.
class Settings : public testing::Test
{
protected:
    void SetUp() override
    {
        root = juce::File::createTempFile ("quen-settings");
        ASSERT_TRUE (root.createDirectory());
        veldra::paths::setRoots ({ root, root.getChildFile ("common"), root.getChildFile ("home") });
    }
    void TearDown() override
    {
        veldra::paths::clearRoots();
        root.deleteRecursively();
    }
    juce::File expectedFile (const char* folder = "Quenmar Bass") const
    {
        return root.getChildFile ("Tamblewick/Amps").getChildFile (folder).getChildFile ("settings.json");
    }
    juce::File root;
};

TEST_F (Settings, MissingFileGivesDefaultsAndFirstSetCreatesOnlyThatKey)
{
    auto& store = SettingsStore::forProductId ("QuenmarBass");
    EXPECT_EQ (store.settingsFile(), expectedFile());
    EXPECT_EQ (static_cast<double> (store.getValue (veldra::shared::tuner_reference_hz, 440.0)), 440.0);
    EXPECT_FALSE (root.getChildFile ("Tamblewick").exists());

    store.set (veldra::shared::tuner_display, 2);
    ASSERT_TRUE (expectedFile().existsAsFile());
    const auto text = expectedFile().loadFileAsString();
    EXPECT_TRUE (text.endsWith ("}\n"));
    EXPECT_TRUE (text.contains ("\n"));   // multi-line JSON
    juce::var parsed = juce::JSON::parse (text);
    ASSERT_NE (parsed.getDynamicObject(), nullptr);
    EXPECT_EQ (parsed.getDynamicObject()->getProperties().size(), 1);
    EXPECT_EQ (static_cast<int> (store.getValue (veldra::shared::tuner_display, 0)), 2);

    // Other keys survive every write.
    store.set (veldra::shared::tuner_reference_hz, 432.5);
    EXPECT_EQ (static_cast<int> (store.getValue (veldra::shared::tuner_display, 0)), 2);
    EXPECT_EQ (static_cast<double> (store.getValue (veldra::shared::tuner_reference_hz, 440.0)), 432.5);
    EXPECT_FALSE (expectedFile().getSiblingFile ("settings.json.bad").exists());
}

TEST_F (Settings, UnreadableFileReadsEmptyAndIsKeptBesideBeforeBeingReplaced)
{
    auto& store = SettingsStore::forProductId ("QuenmarBass");
    for (const char* content : { "[1, 2, 3]", "{ not json", "\"text\"", "" })
    {
        ASSERT_TRUE (expectedFile().getParentDirectory().createDirectory());
        ASSERT_TRUE (expectedFile().replaceWithText (content));
        expectedFile().getSiblingFile ("settings.json.bad").deleteFile();

        EXPECT_EQ (static_cast<double> (store.getValue (veldra::shared::tuner_reference_hz, 440.0)), 440.0) << content;
        store.set (veldra::shared::tuner_display, 1);

        juce::var parsed = juce::JSON::parse (expectedFile().loadFileAsString());
        ASSERT_NE (parsed.getDynamicObject(), nullptr) << content;
        EXPECT_EQ (parsed.getDynamicObject()->getProperties().size(), 1) << content;
        const auto bad = expectedFile().getSiblingFile ("settings.json.bad");
        ASSERT_TRUE (bad.existsAsFile()) << content;
        EXPECT_EQ (bad.loadFileAsString(), juce::String (content));
    }
}

TEST_F (Settings, UnknownProductUsesItsIdentifierAsFolderName)
{
    auto& store = SettingsStore::forProductId ("NoSuchAmp");
    EXPECT_EQ (store.settingsFile(), expectedFile ("NoSuchAmp"));
    EXPECT_EQ (&store, &SettingsStore::forProductId ("NoSuchAmp"));
    EXPECT_TRUE (store.lockName().startsWith ("kestrune.settings."));
    EXPECT_EQ (store.lockName(), kestrune::appkit::fileLockName ("settings", store.settingsFile()));
}

TEST_F (Settings, UpdateStoreIsSharedWhileAnInstanceHoldsIt)
{
    auto first = veldra::prefs::UpdateStore::forProduct ("QuenmarBass");
    auto second = veldra::prefs::UpdateStore::forProduct ("QuenmarBass");
    EXPECT_EQ (first.get(), second.get());
    EXPECT_EQ (first->file().getFile(), veldra::prefs::updateSettingsPath ("QuenmarBass"));
    EXPECT_EQ (first->file().getFile().getFileName(), "update.settings");

    first->file().setValue (veldra::prefs::UpdateStore::autoCheckKey, true);
    auto* raw = first.get();
    first.reset();                    // closing the first instance keeps the store for the second
    EXPECT_EQ (veldra::prefs::UpdateStore::forProduct ("QuenmarBass").get(), raw);
    EXPECT_TRUE (second->file().getBoolValue (veldra::prefs::UpdateStore::autoCheckKey));
    second->file().saveIfNeeded();
    EXPECT_TRUE (second->file().getFile().existsAsFile());
}

// Two real processes write different keys at the same time; every key of both must persist.
// The test binary starts itself twice in writer mode (see the Writer test below).
TEST_F (Settings, TwoProcessesWritingDifferentKeysBothPersist)
{
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    ::setenv ("QUEN_SETTINGS_WRITER_ROOT", root.getFullPathName().toRawUTF8(), 1);

    juce::ChildProcess a, b;
    ::setenv ("QUEN_SETTINGS_WRITER_KEY", "writer_a", 1);
    ASSERT_TRUE (a.start (juce::StringArray { self.getFullPathName(), "--gtest_filter=SettingsWriter.*" }));
    ::setenv ("QUEN_SETTINGS_WRITER_KEY", "writer_b", 1);
    ASSERT_TRUE (b.start (juce::StringArray { self.getFullPathName(), "--gtest_filter=SettingsWriter.*" }));
    ::unsetenv ("QUEN_SETTINGS_WRITER_KEY");
    ::unsetenv ("QUEN_SETTINGS_WRITER_ROOT");

    const auto outA = a.readAllProcessOutput();
    const auto outB = b.readAllProcessOutput();
    ASSERT_TRUE (a.waitForProcessToFinish (60000) && b.waitForProcessToFinish (60000));
    EXPECT_EQ (a.getExitCode(), 0u) << outA;
    EXPECT_EQ (b.getExitCode(), 0u) << outB;

    auto& store = SettingsStore::forProductId ("QuenmarBass");
    for (int i = 0; i < 40; ++i)
    {
        for (const char* key : { "writer_a", "writer_b" })
        {
            const juce::Identifier id (juce::String (key) + "_" + juce::String (i));
            EXPECT_EQ (static_cast<int> (store.getValue (id, -1)), i) << id.toString();
        }
    }
}

// Writer mode of the test above: only active when started by it.
TEST (SettingsWriter, WritesItsKeys)
{
    const char* key = std::getenv ("QUEN_SETTINGS_WRITER_KEY");
    const char* root = std::getenv ("QUEN_SETTINGS_WRITER_ROOT");
    if (key == nullptr || root == nullptr)
        GTEST_SKIP() << "started by TwoProcessesWritingDifferentKeysBothPersist only";
    veldra::paths::setRoots ({ juce::File (root), {}, {} });
    auto& store = SettingsStore::forProductId ("QuenmarBass");
    for (int i = 0; i < 40; ++i)
        store.set (juce::Identifier (juce::String (key) + "_" + juce::String (i)), i);
    veldra::paths::clearRoots();
}
} // namespace

namespace
{
TEST_F (Settings, PathsFollowTheRootsAndFindTheBundledContent)
{
    EXPECT_EQ (veldra::paths::productFolder ("QuenmarBass"), root.getChildFile ("Tamblewick/Amps/Quenmar Bass"));
    const auto factories = veldra::paths::factoryFolders ("QuenmarBass");
    ASSERT_GE (factories.size(), 1);
    EXPECT_EQ (factories[0], root.getChildFile ("common/Tamblewick/Amps/Quenmar Bass/Factory"));
    // In a build tree the source checkout's resources/data is the bundled content.
    const auto bundled = veldra::paths::bundledData();
    ASSERT_TRUE (bundled.isDirectory());
    const auto loops = veldra::paths::demoLoopFolders (true);
    ASSERT_EQ (loops.size(), 2);
    EXPECT_EQ (loops[0], root.getChildFile ("home/.local/share/Tamblewick/demo-loops/bass-clean"));
    EXPECT_TRUE (loops[1].getChildFile ("eleven-light-years-1.wav").existsAsFile());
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
TEST_F (Settings, LegacyProductFolderMovesOnceAndNeverOverAnExistingOne)
{
    const auto oldFolder = root.getChildFile ("old/Quenmar Bass"), newFolder = root.getChildFile ("new/Quenmar Bass");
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
    const auto blocker = root.getChildFile ("blocker");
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
TEST_F (Settings, FirstLookAtTheProductFolderAdoptsTheLegacyOne)
{
    const auto legacy = veldra::paths::legacyProductFolder ("QuenmarBass");
    EXPECT_EQ (legacy, root.getChildFile ("Application Support/Tamblewick/Amps/Quenmar Bass"));
    ASSERT_TRUE (legacy.getChildFile ("Presets/Take 1.quenmarbass").create());
    const auto folder = veldra::paths::productFolder ("QuenmarBass");
    EXPECT_TRUE (folder.getChildFile ("Presets/Take 1.quenmarbass").existsAsFile());
    EXPECT_FALSE (legacy.exists());
}
} // namespace
