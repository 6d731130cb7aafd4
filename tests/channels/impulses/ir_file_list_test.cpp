// The user impulse list's helpers: which files qualify and their order, display names, free file
// names, and copying a folder in (a destination inside the source and a link loop end).
#include "channels/impulses/IrFileList.h"

#include <gtest/gtest.h>

namespace
{
using namespace veldra::channels;

// A scratch folder for one test, removed with its contents when the test ends. tmp must stay
// declared before root, because members initialise in that order and root takes its path from tmp.
struct Folder
{
    juce::TemporaryFile tmp { "irlist" };
    juce::File root = tmp.getFile();
    Folder() { root.createDirectory(); }
    ~Folder() { root.deleteRecursively(); }
    // Creates missing parent folders, so a name may hold a path such as "sub/two.aiff". The
    // content is four bytes and no real audio, so these tests rest on names alone.
    juce::File add (const juce::String& name)
    {
        auto f = root.getChildFile (name);
        f.getParentDirectory().createDirectory();
        EXPECT_TRUE (f.replaceWithData ("RIFF", 4));
        return f;
    }
};

} // namespace

TEST (IrFileList, QualifyingFilesInNaturalOrder)
{
    Folder d;
    // "gone.wav" is listed but never created, so it has to drop out along with the hidden file and
    // the text file.
    juce::Array<juce::File> files { d.add ("Cab 10.wav"), d.add ("Cab 2.wav"), d.add ("b/z.aiff"), d.add ("a/y.aif"),
                                    d.add (".hidden.wav"), d.add ("notes.txt"), d.root.getChildFile ("gone.wav") };
    juce::StringArray byName, byPath;
    for (const auto& f : sortIrFiles (files, {}))
        byName.add (f.getFileName());
    // Given a root, files in subfolders come before those beside them. Without one, only the file
    // name counts, so "a/y.aif" moves from first place to third.
    for (const auto& f : sortIrFiles (files, d.root))
        byPath.add (f.getRelativePathFrom (d.root));
    EXPECT_EQ (byName.joinIntoString ("|"), "Cab 2.wav|Cab 10.wav|y.aif|z.aiff");
    EXPECT_EQ (byPath.joinIntoString ("|"), "a/y.aif|b/z.aiff|Cab 2.wav|Cab 10.wav");
    EXPECT_TRUE (containsFile (files, d.root.getChildFile ("Cab 2.wav")));
}

TEST (IrFileList, DisplayNames)
{
    // A leading number goes only when a separator follows it, so "123" stays whole. "12 -_" leaves
    // nothing, so callers can receive an empty name.
    const std::pair<const char*, const char*> trimmed[] = {
        { "07 Big Cab.wav", "Big Cab" }, { "123.wav", "123" }, { "01-cookie-monster.wav", "cookie-monster" },
        { "12 -_.wav", "" }, { "Plain.wav", "Plain" },
    };
    for (const auto& [name, want] : trimmed)
        EXPECT_EQ (trimIrName (juce::File ("/x/" + juce::String (name))), want) << name;
    EXPECT_EQ (irTitle (juce::File ("/x/01-cookie-monster.wav")), "cookie monster");
    EXPECT_EQ (irTitle (juce::File ("/x/02_big_bubba_.wav")), "big bubba");
}

TEST (IrFileList, FreeChildNames)
{
    Folder d;
    EXPECT_EQ (uniqueChildFile (d.root, "IR.wav").getFileName(), "IR.wav");
    // Numbering starts at 2 and skips names in use, so "IR.wav" becomes "IR 3.wav". "IR 2.wav"
    // does not block "IR 2", as the extension is part of the name.
    d.add ("IR.wav");
    d.add ("IR 2.wav");
    d.add ("IR");
    EXPECT_EQ (uniqueChildFile (d.root, "IR.wav").getFileName(), "IR 3.wav");
    EXPECT_EQ (uniqueChildFile (d.root, "IR").getFileName(), "IR 2");
}

TEST (IrFileList, CopyingAFolderIn)
{
    Folder src, dst;
    src.add ("one.wav");
    src.add ("sub/two.aiff");
    src.add ("skip.txt");
    src.add (".dot.wav");
    // The link leads back to the source root, so a copy that followed it blindly would never end.
    src.root.getChildFile ("sub/loop").createSymbolicLink (src.root, true);
    EXPECT_EQ (copyIrFiles (src.root, dst.root.getChildFile ("in")), 2);
    EXPECT_TRUE (dst.root.getChildFile ("in/sub/two.aiff").existsAsFile());
    EXPECT_FALSE (dst.root.getChildFile ("in/skip.txt").exists());
    // Into itself or below itself: nothing.
    EXPECT_EQ (copyIrFiles (src.root, src.root.getChildFile ("sub")), 0);
    EXPECT_EQ (copyIrFiles (src.root, src.root), 0);
    EXPECT_FALSE (src.root.getChildFile ("sub/one.wav").exists());
}
