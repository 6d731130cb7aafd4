#include "FuzzPick.h"
#include "FuzzSeconds.h"
#include "appkit/Paths.h"
#include "processor/SettingsStore.h"
#include "processor/SharedConstants.h"
#include "processor/UpdateStore.h"

#include <gtest/gtest.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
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
    // Nesting deeper than a thread's stack can follow reads as unreadable too: the framework's
    // JSON reader recurses once a bracket.
    const std::string deep = "{\"a\":" + std::string (1 << 20, '[');
    for (const std::string& content : std::vector<std::string> { "[1, 2, 3]", "{ not json", "\"text\"", "", deep })
    {
        ASSERT_TRUE (expectedFile().getParentDirectory().createDirectory());
        ASSERT_TRUE (expectedFile().replaceWithText (content));
        expectedFile().getSiblingFile ("settings.json.bad").deleteFile();

        EXPECT_EQ (static_cast<double> (store.getValue (veldra::shared::tuner_reference_hz, 440.0)), 440.0) << content.substr (0, 24);
        store.set (veldra::shared::tuner_display, 1);

        juce::var parsed = juce::JSON::parse (expectedFile().loadFileAsString());
        ASSERT_NE (parsed.getDynamicObject(), nullptr) << content.substr (0, 24);
        EXPECT_EQ (parsed.getDynamicObject()->getProperties().size(), 1) << content.substr (0, 24);
        const auto bad = expectedFile().getSiblingFile ("settings.json.bad");
        ASSERT_TRUE (bad.existsAsFile()) << content.substr (0, 24);
        EXPECT_EQ (bad.loadFileAsString(), juce::String (content));
    }
}

TEST_F (Settings, OversizedFileIsMovedBesideUnreadAndTheStoreStartsAfresh)
{
    // A sparse file costs no disk: a valid object at its start, zero bytes up to its size. Up to
    // 16 MiB it is read (the object's value shows); above, it is never read (a 64 GiB file would
    // not fit in memory), reads as empty and is moved beside whole before the first write.
    auto& store = SettingsStore::forProductId ("QuenmarBass");
    const auto& key = veldra::shared::tuner_display;
    const std::string head = "{\"" + key.toString().toStdString() + "\": 2}";
    constexpr off_t mib = 1024 * 1024;
    const struct { off_t size; bool read; } cases[] = { { 16 * mib, true }, { 16 * mib + 1, false }, { 64 * 1024 * mib, false } };
    for (const auto& c : cases)
    {
        const auto file = expectedFile();
        const auto bad = file.getSiblingFile ("settings.json.bad");
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        bad.deleteFile();
        ASSERT_TRUE (file.replaceWithText (head));
        ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), c.size), 0);

        EXPECT_EQ (static_cast<int> (store.getValue (key, 0)), c.read ? 2 : 0) << c.size;
        ASSERT_EQ (store.set (veldra::shared::tuner_reference_hz, 432.0), "") << c.size;
        EXPECT_EQ (static_cast<double> (store.getValue (veldra::shared::tuner_reference_hz, 440.0)), 432.0) << c.size;
        EXPECT_EQ (static_cast<int> (store.getValue (key, 0)), c.read ? 2 : 0) << c.size;
        EXPECT_LT (file.getSize(), 1024) << c.size;
        EXPECT_EQ (bad.exists(), ! c.read) << c.size;
        if (! c.read)
        {
            EXPECT_EQ (bad.getSize(), static_cast<juce::int64> (c.size));
        }
    }
}

TEST_F (Settings, AFifoInTheFilesPlaceIsMovedBesideUnopened)
{
    // Nobody writes to it: a read, or a write through it, would wait for good.
    auto& store = SettingsStore::forProductId ("QuenmarBass");
    const auto file = expectedFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ (static_cast<int> (store.getValue (veldra::shared::tuner_display, 0)), 0);
    ASSERT_EQ (store.set (veldra::shared::tuner_display, 1), "");
    EXPECT_EQ (static_cast<int> (store.getValue (veldra::shared::tuner_display, 0)), 1);
    struct stat st {};
    ASSERT_EQ (::stat (file.getSiblingFile ("settings.json.bad").getFullPathName().toRawUTF8(), &st), 0);
    EXPECT_TRUE (S_ISFIFO (st.st_mode));
}

TEST_F (Settings, UpdateSettingsTheFrameworkCannotReadSafelyAreSetAside)
{
    // The framework's properties reader recurses once per element: a file nested a million deep
    // took the plug-in down as it was made. Such a file is kept beside and the store starts
    // empty; what the store writes itself is read back, and a file in the framework's binary
    // form is left to it.
    const auto file = root.getChildFile ("update.settings");
    const auto aside = root.getChildFile ("update.settings.bad");
    juce::MemoryOutputStream deep;
    deep << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"a\">";
    for (int i = 0; i < 1'000'000; ++i)
        deep << "<a>";
    const juce::String crafted = deep.toString();
    ASSERT_TRUE (file.replaceWithText (crafted));
    const auto onDisk = file.loadFileAsString();
    {
        veldra::prefs::UpdateStore store (file);
        EXPECT_EQ (store.file().getAllProperties().size(), 0);
        EXPECT_TRUE (aside.loadFileAsString() == onDisk);   // kept as it was
        store.file().setValue (veldra::prefs::UpdateStore::lastSeenLatestKey, "1.2.3");
        ASSERT_EQ (store.save(), "");
    }
    aside.deleteFile();
    {
        veldra::prefs::UpdateStore store (file);
        EXPECT_EQ (store.file().getValue (veldra::prefs::UpdateStore::lastSeenLatestKey), "1.2.3");
        EXPECT_FALSE (aside.exists());
        // Written over between reads: the next reader is given the file only after it was set aside.
        ASSERT_TRUE (file.replaceWithText (crafted));
        auto& reread = store.checkedFile();
        EXPECT_TRUE (reread.reload());
        EXPECT_TRUE (aside.existsAsFile());
        EXPECT_FALSE (file.exists());
    }
    const char binaryForm[] = { 'P', 'R', 'O', 'P', 0, 0, 0, 0 };
    ASSERT_TRUE (file.replaceWithData (binaryForm, sizeof (binaryForm)));
    aside.deleteFile();
    EXPECT_FALSE (veldra::prefs::setAsideUnsafeSettings (file));
    EXPECT_TRUE (file.existsAsFile());
}

TEST_F (Settings, OversizedSettingsFilesAreSetAsideUnreadInEitherForm)
{
    // Sparse files: a well-formed start (XML or the framework's binary form), zero bytes up to a
    // size past the bound. Neither is read (64 GiB would not fit in memory); each is moved
    // beside whole and the store starts empty and saves afresh.
    const auto file = root.getChildFile ("update.settings");
    const auto aside = root.getChildFile ("update.settings.bad");
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"a\" val=\"1\"/></PROPERTIES>\n";
    const std::string binary { 'P', 'R', 'O', 'P', 0, 0, 0, 0 };
    const off_t past = static_cast<off_t> (veldra::prefs::largestSettingsFileBytes) + 1;
    const struct { const std::string& head; off_t size; } cases[] = { { xml, past }, { binary, past }, { xml, off_t (64) << 30 } };
    for (const auto& c : cases)
    {
        aside.deleteFile();
        ASSERT_TRUE (file.replaceWithData (c.head.data(), c.head.size()));
        ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), c.size), 0);
        {
            veldra::prefs::UpdateStore store (file);
            EXPECT_EQ (store.file().getAllProperties().size(), 0) << c.size;
            EXPECT_EQ (aside.getSize(), static_cast<juce::int64> (c.size));
            store.file().setValue (veldra::prefs::UpdateStore::lastSeenLatestKey, "1.2.3");
            ASSERT_EQ (store.save(), "");
        }
        EXPECT_LT (file.getSize(), 1024) << c.size;
        EXPECT_FALSE (veldra::prefs::setAsideUnsafeSettings (file)) << c.size;
        EXPECT_EQ (veldra::prefs::UpdateStore (file).file().getValue (veldra::prefs::UpdateStore::lastSeenLatestKey), "1.2.3");
    }
}

TEST_F (Settings, AFifoForSettingsIsSetAsideUnopened)
{
    // Nobody writes to it: the check's read, or the framework's, would wait for good.
    const auto file = root.getChildFile ("update.settings");
    ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);
    veldra::prefs::UpdateStore store (file);
    EXPECT_EQ (store.file().getAllProperties().size(), 0);
    struct stat st {};
    ASSERT_EQ (::stat (root.getChildFile ("update.settings.bad").getFullPathName().toRawUTF8(), &st), 0);
    EXPECT_TRUE (S_ISFIFO (st.st_mode));
    EXPECT_FALSE (file.exists());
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
    EXPECT_EQ (second->save(), "");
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

// Any bytes in the settings file: a mutated file (bytes changed, cut and copied, brackets, quotes,
// escapes and odd numbers put in) is read or set aside, and the next write keeps every key of a
// file that reads as an object, or keeps the file's bytes beside when it does not.
// QUEN_FUZZ_SECONDS bounds the loop (default 2).
TEST_F (Settings, MutatedFilesAreReadOrSetAsideAndNoReadableKeyIsLost)
{
    auto& store = SettingsStore::forProductId ("QuenmarBass");
    const std::string seed = R"({"tuner_reference_hz": 442, "tuner_display": 1, "tuner_tuning": "Drop D \u00e9",
        "landscape": "world", "landscape_fps": 30.5, "drive_steps": true, "folders": ["/a", "/b\\c"], "nested": {"x": [1, {"y": null}]}})";
    ASSERT_TRUE (expectedFile().getParentDirectory().createDirectory());
    const auto bad = expectedFile().getSiblingFile ("settings.json.bad");
    const double seconds = quen::test::fuzzSeconds();
    quen::test::FuzzPick pick (quen::test::fuzzSeed (1729));
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
    int runs = 0;
    while (runs < 200 || std::chrono::steady_clock::now() < end)
    {
        const std::string text = quen::test::editedText (
            seed, pick, { "[", "]", "{", "}", "\"", ",", ":", "\\u", "\\ud800", "1e999", "-0", "\xC3", "\xFF", "null", std::string (1, '\0') }, 128);
        ASSERT_TRUE (expectedFile().replaceWithData (text.data(), text.size()));
        bad.deleteFile();
        // The keys judged are those of a file of UTF-8 text (other bytes may read as other names).
        juce::var kept;
        const bool utf8 = juce::CharPointer_UTF8::isValidString (text.data(), (int) text.size())
                          && std::memchr (text.data(), 0, text.size()) == nullptr;
        const bool readable = utf8 && juce::JSON::parse (juce::String::fromUTF8 (text.data(), (int) text.size()), kept).wasOk()
                              && kept.getDynamicObject() != nullptr;
        (void) store.getValue (veldra::shared::tuner_reference_hz, 440);
        (void) store.getValue ("folders", {});
        ASSERT_EQ (store.set ("fuzz_run", runs), "") << text;

        juce::var now;
        ASSERT_TRUE (juce::JSON::parse (expectedFile().loadFileAsString(), now).wasOk()) << text;
        auto* object = now.getDynamicObject();
        ASSERT_NE (object, nullptr) << text;
        ASSERT_EQ ((int) object->getProperty ("fuzz_run"), runs) << text;
        if (readable)
        {
            for (const auto& property : kept.getDynamicObject()->getProperties())
                ASSERT_TRUE (property.name == juce::Identifier ("fuzz_run") || object->hasProperty (property.name))
                    << property.name.toString() << " lost from " << text;
        }
        else if (utf8 && bad.existsAsFile())
        {
            juce::MemoryBlock beside;
            ASSERT_TRUE (bad.loadFileAsData (beside));
            ASSERT_EQ (beside.toString().toStdString(), text);
        }
        ++runs;
    }
    RecordProperty ("runs", runs);
}
} // namespace
