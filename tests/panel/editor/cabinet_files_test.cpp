// Adding impulse files to the user folder: the size limit with its message, files already
// there, folders, and zip archives made here (top folders, hidden and escaping paths, an
// oversized entry, colliding names, the entry cap).
#include "ZipFixture.h"
#include "panel/editor/CabinetFiles.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <sys/stat.h>
#include <optional>

using namespace veldra::face;

namespace
{
struct Folders
{
    juce::TemporaryFile root;
    juce::File user, outside;
    Folders() : user (root.getFile().getChildFile ("IRs")), outside (root.getFile().getChildFile ("drop"))
    {
        outside.createDirectory();
    }
    juce::File file (const juce::String& name, juce::int64 size)
    {
        auto f = outside.getChildFile (name);
        f.getParentDirectory().createDirectory();
        juce::FileOutputStream out (f);
        out.setPosition (0);
        out.truncate();
        juce::MemoryBlock zeros ((size_t) std::min<juce::int64> (size, 1 << 20), true);
        for (juce::int64 left = size; left > 0; left -= (juce::int64) zeros.getSize())
            out.write (zeros.getData(), (size_t) std::min<juce::int64> (left, (juce::int64) zeros.getSize()));
        return f;
    }
    // An archive of (entry name, size) pairs; each entry's bytes are its size in 'x's. With
    // `claimed` >= 0 every entry larger than the file limit states that size in the directory.
    juce::File zip (const juce::String& name, const std::vector<std::pair<juce::String, int>>& entries, int claimed = -1)
    {
        const auto bytes = quen::test::zipBytes (entries, claimed, cabinetFileLimit);
        auto f = outside.getChildFile (name);
        f.replaceWithData (bytes.getData(), bytes.getSize());
        return f;
    }
    juce::StringArray inUser() const
    {
        juce::StringArray names;
        for (const auto& f : user.findChildFiles (juce::File::findFiles, true))
            names.add (f.getRelativePathFrom (user).replaceCharacter ('\\', '/'));
        names.sort (true);
        return names;
    }
};
} // namespace

TEST (CabinetFilesTest, DroppedFilesKeepTheSizeLimitAndSayWhatWasRefused)
{
    Folders f;
    const auto fits = f.file ("fits.wav", cabinetFileLimit), over = f.file ("over.wav", cabinetFileLimit + 1);
    const auto result = addCabinetFiles ({ fits.getFullPathName(), over.getFullPathName() }, f.user);
    EXPECT_EQ (result.copied, 1);
    EXPECT_EQ (result.tooLarge, juce::StringArray ("over.wav"));
    EXPECT_EQ (notAddedText (result),
               "over.wav\n\nA cabinet is kept inside the session it plays in, and an IR over 8 MB does not fit.");
    EXPECT_EQ (notAddedText ({}), "");
    EXPECT_EQ (f.inUser(), juce::StringArray ("fits.wav"));

    // Already in the user folder: nothing. The same name again: a second, free name.
    EXPECT_EQ (addCabinetFiles ({ f.user.getChildFile ("fits.wav").getFullPathName() }, f.user).copied, 0);
    EXPECT_EQ (addCabinetFiles ({ fits.getFullPathName() }, f.user).copied, 1);
    EXPECT_EQ (f.inUser(), juce::StringArray ({ "fits 2.wav", "fits.wav" }));

    // Folders copy their audio files; hidden files, other files and relative paths are skipped.
    f.file ("kit/a.wav", 10);
    f.file ("kit/sub/b.aiff", 10);
    f.file ("kit/.c.wav", 10);
    f.file ("kit/notes.txt", 10);
    // FIFOs with an impulse's name, dropped or inside a folder, are skipped (a copy would block).
    ASSERT_EQ (mkfifo (f.outside.getChildFile ("pipe.wav").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_EQ (mkfifo (f.outside.getChildFile ("kit/pipe.wav").getFullPathName().toRawUTF8(), 0600), 0);
    addCabinetFiles ({ f.outside.getChildFile ("kit").getFullPathName(), "relative.wav", f.outside.getChildFile ("pipe.wav").getFullPathName() },
                     f.user);
    EXPECT_FALSE (f.user.getChildFile ("pipe.wav").exists());
    EXPECT_FALSE (f.user.getChildFile ("kit/pipe.wav").exists());
    EXPECT_TRUE (f.user.getChildFile ("kit/a.wav").existsAsFile());
    EXPECT_TRUE (f.user.getChildFile ("kit/sub/b.aiff").existsAsFile());
    EXPECT_FALSE (f.user.getChildFile ("kit/.c.wav").exists());
    EXPECT_FALSE (f.user.getChildFile ("kit/notes.txt").exists());

    struct Case { juce::String name; bool accepted; };
    for (const auto& c : { Case { "fits.wav", true }, Case { "kit", true }, Case { "kit/.c.wav", false },
                           Case { "kit/notes.txt", false }, Case { "missing.wav", false } })
        EXPECT_EQ (acceptsCabinetFile (f.outside.getChildFile (c.name)), c.accepted) << c.name;
}

TEST (CabinetFilesTest, PickedFifosAndDevicesAreNamedAndNeverOpened)
{
    // Picked or dropped, a FIFO (or a link to one) and a device are said in the "Not added"
    // message with why; a folder's own FIFO is passed over as its other files are.
    Folders f;
    const auto pipe = f.outside.getChildFile ("pipe.wav"), link = f.outside.getChildFile ("link.wav");
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (pipe.createSymbolicLink (link, true));
    f.file ("kit/a.wav", 10);
    ASSERT_EQ (mkfifo (f.outside.getChildFile ("kit/pipe.wav").getFullPathName().toRawUTF8(), 0600), 0);
    const auto result = addCabinetFiles ({ pipe.getFullPathName(), link.getFullPathName(), "/dev/zero",
                                           f.outside.getChildFile ("kit").getFullPathName() },
                                         f.user);
    EXPECT_EQ (result.copied, 1);
    EXPECT_EQ (f.inUser(), juce::StringArray ("kit/a.wav"));
    EXPECT_EQ (notAddedText (result), "Not read:\npipe.wav: is not a regular file\nlink.wav: is not a regular file\n"
                                      "zero: is not a regular file");
}

TEST (CabinetFilesTest, ZipArchivesLandInOneFreeFolderAndNoWhereElse)
{
    struct Case
    {
        const char* archive;
        std::vector<std::pair<juce::String, int>> entries;
        juce::StringArray expected;
        juce::StringArray refused;
    };
    const Case cases[] = {
        { "one top.zip", { { "Cabs/a.wav", 4 }, { "Cabs/sub/b.wav", 4 }, { "Cabs/readme.txt", 4 } },
          { "Cabs/a.wav", "Cabs/sub/b.wav" }, {} },
        { "mixed.zip", { { "a.wav", 4 }, { "Deep/b.WAV", 4 } }, { "mixed/a.wav", "mixed/Deep/b.WAV" }, {} },
        { "hidden.zip", { { ".rsrc/a.wav", 4 }, { "x/._b.wav", 4 }, { "x/c.wav", 4 } }, { "x/c.wav" }, {} },
        { "escape.zip", { { "../up.wav", 4 }, { "/abs.wav", 4 }, { "x\\..\\..\\win.wav", 4 }, { "ok.aif", 4 } },
          { "escape/ok.aif" }, {} },
        { "big.zip", { { "huge.wav", 9 << 20 }, { "small.wav", 4 } }, { "big/small.wav" }, { "huge.wav" } },
        { "clash.zip", { { "a?.wav", 4 }, { "a.wav", 5 } }, { "clash/a 2.wav", "clash/a.wav" }, {} },
    };
    for (const auto& c : cases)
    {
        Folders f;
        const auto zip = f.zip (c.archive, c.entries);
        const auto result = addCabinetFiles ({ zip.getFullPathName() }, f.user);
        EXPECT_EQ (f.inUser(), c.expected) << c.archive;
        EXPECT_EQ (result.tooLarge, c.refused) << c.archive;
        // Nothing was written beside the user folder.
        EXPECT_EQ (f.root.getFile().findChildFiles (juce::File::findFilesAndDirectories, false).size(), 2) << c.archive;
        if (juce::String (c.archive) == "clash.zip")
        {
            EXPECT_EQ (f.user.getChildFile ("clash/a.wav").getSize() + f.user.getChildFile ("clash/a 2.wav").getSize(), 9);
        }
    }

    // A second import of the same archive goes to a free folder; the entry count stops at its cap.
    Folders f;
    std::vector<std::pair<juce::String, int>> many;
    for (int i = 0; i < cabinetZipEntryLimit + 6; ++i)
        many.emplace_back ("Many/" + juce::String (i) + ".wav", 1);
    const auto zip = f.zip ("many.zip", many);
    addCabinetFiles ({ zip.getFullPathName() }, f.user);
    EXPECT_EQ (f.user.getChildFile ("Many").findChildFiles (juce::File::findFiles, false).size(), cabinetZipEntryLimit);
    addCabinetFiles ({ f.zip ("again.zip", { { "Many/x.wav", 1 } }).getFullPathName() }, f.user);
    EXPECT_TRUE (f.user.getChildFile ("Many 2/x.wav").existsAsFile());
}

// An entry name is the archive's own bytes: one that is not UTF-8 (here a sequence cut short)
// is skipped, and the archive's other entries still land.
TEST (CabinetFilesTest, ZipEntriesWhoseNamesAreNotUtf8AreSkipped)
{
    Folders f;
    auto bytes = quen::test::zipBytes ({ { "Cabs/a.wavQ", 4 }, { "Cabs/ok.wav", 4 } });
    auto* b = static_cast<char*> (bytes.getData());
    for (size_t i = 0; i < bytes.getSize(); ++i)
        if (b[i] == 'Q')
            b[i] = (char) 0xe2;   // the lead byte of three, with the name ending after it
    auto zip = f.outside.getChildFile ("names.zip");
    zip.replaceWithData (bytes.getData(), bytes.getSize());
    addCabinetFiles ({ zip.getFullPathName() }, f.user);
    EXPECT_EQ (f.inUser(), juce::StringArray { "Cabs/ok.wav" });
}

// Entries over the limit: refused by their stated size before inflating, and every inflated byte
// counts towards the archive's total, so entries that lie about their size cannot inflate
// without end.
TEST (CabinetFilesTest, OversizedZipEntriesCountTowardsTheArchiveTotal)
{
    constexpr int over = (int) cabinetFileLimit + 1;
    constexpr int count = (int) (cabinetZipTotalLimit / cabinetFileLimit) + 2;
    struct Case
    {
        const char* what;
        int claimed;            // the size the directory states for each large entry
        bool smallKept;         // the small entry after them is imported
        int refused;
    };
    const Case cases[] = {
        { "stated sizes: refused unread, the small entry still fits", -1, true, count },
        { "stated 1 byte: inflated, counted, the total is spent", 1, false, count - 3 },
    };
    for (const auto& c : cases)
    {
        Folders f;
        std::vector<std::pair<juce::String, int>> entries;
        for (int i = 0; i < count; ++i)
            entries.emplace_back ("Big/" + juce::String (i) + ".wav", over);
        entries.emplace_back ("Big/z small.wav", 4);
        const auto result = addCabinetFiles ({ f.zip ("big.zip", entries, c.claimed).getFullPathName() }, f.user);
        EXPECT_EQ (f.inUser(), c.smallKept ? juce::StringArray ("Big/z small.wav") : juce::StringArray()) << c.what;
        EXPECT_EQ (result.tooLarge.size(), c.refused) << c.what;
    }
}

// The editor's import runs on a worker thread and hands its result back on the message thread;
// destroyed while it runs, it stops and leaves no partial file.
TEST (CabinetFilesTest, ImportsRunOffTheMessageThreadAndHandTheirResultBack)
{
    Folders f;
    const auto zip = f.zip ("kit.zip", { { "Kit/a.wav", 4 }, { "Kit/b.wav", 9 << 20 } });
    {
        CabinetImport import;
        std::optional<CabinetAddition> back;
        bool onMessageThread = false;
        import.start ({ zip.getFullPathName() }, f.user, [&] (const CabinetAddition& r) {
            back = r;
            onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        });
        EXPECT_TRUE (import.busy());
        EXPECT_FALSE (back.has_value());   // not run in the caller's call
        for (int i = 0; i < 2000 && import.busy(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        ASSERT_TRUE (back.has_value());
        EXPECT_TRUE (onMessageThread);
        EXPECT_EQ (back->copied, 1);
        EXPECT_EQ (back->tooLarge, juce::StringArray ("b.wav"));
        EXPECT_FALSE (import.busy());
    }
    Folders g;
    std::vector<std::pair<juce::String, int>> many;
    for (int i = 0; i < 20; ++i)
        many.emplace_back ("Many/" + juce::String (i) + ".wav", (int) cabinetFileLimit);
    const auto big = g.zip ("many.zip", many);
    bool called = false;
    {
        CabinetImport import;
        import.start ({ big.getFullPathName() }, g.user, [&] (const CabinetAddition&) { called = true; });
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_FALSE (called);
    for (const auto& file : g.user.findChildFiles (juce::File::findFiles, true))
        EXPECT_EQ (file.getSize(), cabinetFileLimit) << file.getFileName();   // whole files only
}
