// The GPU log's line cleaning, product matching and size bound.
#include "PanelFixture.h"

#include "panel/windscreen/GpuLog.h"
#include "appkit/Paths.h"

#include <unistd.h>

using namespace veldra::face;

namespace
{
// Each test works on this one file, so it deletes or overwrites it before counting or comparing
// anything.
juce::File logFile() { return veldra::paths::productFolder ("QuenmarBass").getChildFile ("gpu.log"); }

// The text's last line break yields an empty final entry, which is dropped so that the size is the
// number of log entries. A missing file loads as empty text and gives none.
juce::StringArray lines()
{
    juce::StringArray out;
    out.addLines (logFile().loadFileAsString());
    out.removeEmptyStrings();
    return out;
}
} // namespace

TEST (GpuLogTest, OneLineCleansBreaksTabsAndLength)
{
    struct Case { std::string in, out; };
    // "\r\n" counts as one break, while "\r\r" gives two slashes. A lone break leaves nothing, not
    // a slash. 3000 characters pass whole, and the dots come on top of that limit.
    const Case cases[] {
        { "a\r\nb\tc", "a / b c" },
        { "  x\r\ry  ", "x /  / y" },
        { "\n", "" },
        { std::string (3000, 'q'), std::string (3000, 'q') },
        { std::string (4000, 'q'), std::string (3000, 'q') + "..." },
    };
    for (const auto& c : cases)
        EXPECT_EQ (oneLine (c.in), c.out) << c.in.substr (0, 20);
}

TEST (GpuLogTest, WritesOnlyForAProductNameAloneOrFollowedByTwoSpaces)
{
    logFile().deleteFile();
    struct Case { std::string who; bool logs; };
    const Case cases[] {
        { "Quenmar Bass  VST3 in Ardour", true },
        { "Quenmar Bass", true },
        { "Quenmar Bass VST3", false },
        { "quenmar bass  VST3", false },
        { "Somebody Else  VST3", false },
    };
    // Running total over the cases: 1, 2, then still 2 for each refused name.
    int expected = 0;
    for (const auto& c : cases)
    {
        logGpu (c.who, "llvmpipe / Mesa / 4.5", "scene: ok");
        expected += c.logs ? 1 : 0;
        EXPECT_EQ (lines().size(), expected) << c.who;
    }
    const auto line = lines()[0];
    // containsOnly ignores order, so the single positions pin the layout.
    const juce::String stamp = line.substring (0, 19);   // "YYYY-MM-DD HH:MM:SS"
    EXPECT_TRUE (stamp.containsOnly ("0123456789-: ") && stamp[4] == '-' && stamp[10] == ' ' && stamp[13] == ':') << line;
    EXPECT_EQ (line.substring (19), "  Quenmar Bass  VST3 in Ardour  |  GL: llvmpipe / Mesa / 4.5  |  scene: ok");
}

TEST (GpuLogTest, EmptyGlSaysNoContextAndLongMessagesAreCut)
{
    logFile().deleteFile();
    logGpu ("Quenmar Bass", "", "a\r\nb\tc");
    logGpu ("Quenmar Bass", "gl", std::string (4000, 'm'));
    const auto all = lines();
    ASSERT_EQ (all.size(), 2);
    EXPECT_TRUE (all[0].endsWith ("  Quenmar Bass  |  GL: no context  |  a / b c")) << all[0];
    // The message is cut to 3000 + "...", then the whole body once more.
    const auto body = all[1].substring (21);
    // The prefix "Quenmar Bass  |  GL: gl  |  " has 28 characters and the cut message 3003,
    // together 3031. The second cut keeps 3000 of them, drops the message's own dots and adds new
    // ones.
    EXPECT_EQ (body.length(), 3003);
    EXPECT_TRUE (body.startsWith ("Quenmar Bass  |  GL: gl  |  mmm"));
    EXPECT_TRUE (body.endsWith ("m..."));
    const auto raw = logFile().loadFileAsString();
    // Checked on the raw text, because lines() would take a stray "\r" for a line break and hide
    // it.
    EXPECT_FALSE (raw.containsChar ('\r'));
}

TEST (GpuLogTest, OversizedLogIsCutAtALineStartBeforeTheNewLine)
{
    logFile().getParentDirectory().createDirectory();
    juce::String big;
    int n = 0;
    // Each line is 93 bytes and carries its own number, so a kept tail matches at one place only.
    // 131072 bytes hold at most 1409 whole lines.
    while (big.length() < 300000)
        big << "line " << juce::String (n++).paddedLeft ('0', 6) << " " << juce::String::repeatedString ("x", 80) << "\n";
    ASSERT_TRUE (logFile().replaceWithData (big.toRawUTF8(), big.getNumBytesAsUTF8()));
    logGpu ("Quenmar Bass", "gl", "after the cut");
    const auto text = logFile().loadFileAsString();
    const auto tail = juce::String ("after the cut\n");
    EXPECT_TRUE (text.endsWith (tail));
    EXPECT_LE (text.getNumBytesAsUTF8() - (size_t) text.fromLastOccurrenceOf ("\n", false, false).length(), 131072u + 200u);
    EXPECT_TRUE (text.startsWith ("line "));   // starts right after a line break
    // The first call strips the final line break, the second drops the new entry, leaving just the
    // old lines.
    const auto kept = text.upToLastOccurrenceOf ("\n", false, false).upToLastOccurrenceOf ("\n", true, false);
    EXPECT_LE (kept.getNumBytesAsUTF8(), 131072u);
    EXPECT_TRUE (big.endsWith (kept));
    EXPECT_FALSE (logFile().getSiblingFile ("gpu.log.tmp").exists());
}

TEST (GpuLogTest, AHugeLogIsCutFromItsTailAlone)
{
    // 64 GiB, sparse but for 200 kB of lines at its end: too large to read whole, and the cut
    // needs only its last 128 KiB.
    logFile().getParentDirectory().createDirectory();
    juce::String lines;
    // About 200 kB exceeds the 128 KiB kept, so the cut must land in these lines and not in the
    // hole before them.
    for (int n = 0; lines.length() < 200000; ++n)
        lines << "tail " << juce::String (n).paddedLeft ('0', 6) << " " << juce::String::repeatedString ("y", 80) << "\n";
    const auto bytes = (off_t) lines.getNumBytesAsUTF8();
    logFile().deleteFile();
    ASSERT_TRUE (logFile().create());
    // The hole stops short by the size of the lines, which brings the file to exactly 64 GiB once
    // they are appended.
    ASSERT_EQ (::truncate (logFile().getFullPathName().toRawUTF8(), (off_t (64) << 30) - bytes), 0);
    {
        // The stream opens at the end of an existing file. The inner scope closes it, so
        // everything is written out before the logger runs.
        juce::FileOutputStream out (logFile());
        ASSERT_TRUE (out.openedOk() && out.write (lines.toRawUTF8(), (size_t) bytes));
    }
    logGpu ("Quenmar Bass", "gl", "after the cut");
    const auto text = logFile().loadFileAsString();
    EXPECT_LT (text.getNumBytesAsUTF8(), 131072u + 200u);
    // Zero bytes from the hole at the front would fail here.
    EXPECT_TRUE (text.startsWith ("tail ")) << text.substring (0, 20);
    EXPECT_TRUE (text.endsWith ("after the cut\n"));
    EXPECT_TRUE (lines.endsWith (text.upToLastOccurrenceOf ("\n", false, false).upToLastOccurrenceOf ("\n", true, false)));
}

TEST (GpuLogTest, HookIsPublishedByInstall)
{
    installGpuLog();
    EXPECT_EQ (gpuLogHook.load(), &logGpu);
}
