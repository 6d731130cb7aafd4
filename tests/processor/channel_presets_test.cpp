// Presets on the real product: file names and text, what marks the current preset changed,
// saves that fail or would overwrite another preset, rename and Init.
#include "CraftedXml.h"
#include "ProcessorFixture.h"

#include "processor/ChannelEngine.h"
#include "processor/ChannelPresets.h"
#include "processor/StateBlock.h"

#include <sys/stat.h>

namespace
{
using quen::test::setPlain;
using quen::test::TempFolders;
using veldra::channels::Engine;
using veldra::channels::Presets;

// Runs the preset store against a real processor and its channel engine, and checks the
// parameters, the "quen" child of the state and the files on disk against each other. A save
// writes the sound to a file and records its name and sound in that child; a load brings the file
// back into the parameters. Declaration order matters here: the folders are set up before the
// processor and outlive it, and the engine reference and the presets both point into that
// processor.
struct ChannelPresets : ::testing::Test
{
    TempFolders folders;
    veldra::AmpProcessor p { veldra::quen::product() };
    // The cast to a reference throws when the product's engine is of another type, so the fixture
    // fails at construction instead of testing the wrong engine.
    Engine& engine = dynamic_cast<Engine&> (*p.engine);
    Presets presets { p, engine.channels };

    // Looked up afresh on each call, because replaceState and init swap or remove the child; a
    // ValueTree kept from before would still point at the detached node.
    juce::ValueTree child() { return p.parameters.state.getChildWithName ("quen"); }
    // Gives an empty string both when the child is missing and when it names no preset, so a test
    // that needs to tell these apart checks isValid as well.
    juce::String current() { return child().getProperty ("preset").toString(); }
};

TEST_F (ChannelPresets, FileNamesAndText)
{
    EXPECT_EQ (presets.fileFor ("My Tone").getFileName(), "My Tone.quenmarbass");
    EXPECT_EQ (presets.fileFor ("My Tone").getParentDirectory(), veldra::paths::productFolder ("QuenmarBass").getChildFile ("Presets"));
    ASSERT_TRUE (presets.save ("My Tone"));
    EXPECT_TRUE (presets.exists ("My Tone"));
    EXPECT_FALSE (presets.exists (""));
    juce::MemoryBlock bytes;
    // Raw bytes, because loading as a string would drop a byte-order mark and hide it from the
    // next check.
    presets.fileFor ("My Tone").loadFileAsData (bytes);
    const std::string text (static_cast<const char*> (bytes.getData()), bytes.getSize());
    EXPECT_EQ (text.rfind ("<?xml", 0), 0u);   // no byte-order mark
    size_t lf = 0, crlf = 0;
    // Counts every line feed and those that follow a carriage return: "a\r\nb\n" would give 2 and
    // 1. Equal counts mean there is no bare line feed. The i > 0 test keeps the look-back inside
    // the text.
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n')
            ++lf, crlf += i > 0 && text[i - 1] == '\r';
    // Without this, a file of one line would pass the next check with 0 equal to 0.
    EXPECT_GT (lf, 1u);
    EXPECT_EQ (lf, crlf);
    EXPECT_NE (text.find ("product=\"QuenmarBass\""), std::string::npos);

    // The two characters are dropped from the file name only; the state keeps the name as it was
    // typed.
    ASSERT_TRUE (presets.save ("a/b?"));
    EXPECT_TRUE (presets.fileFor ("a/b?").existsAsFile());
    EXPECT_EQ (presets.fileFor ("a/b?").getFileName(), "ab.quenmarbass");
    EXPECT_EQ (current(), "a/b?");
    EXPECT_TRUE (p.workspace.isClean());
}

TEST_F (ChannelPresets, RefusedAndFailedSavesKeepTheCurrentPreset)
{
    ASSERT_TRUE (presets.save ("a/b"));
    // Kept so that the failed save at the end can be shown to leave the remembered sound alone,
    // not only the name.
    const auto sound = child().getProperty ("presetSound").toString();
    // "?/" loses both characters and leaves an empty stem. "ab" has a valid stem, but it is the
    // one "a/b" already uses, and the preset stored there has a different name.
    struct Case { const char* what; juce::String name; } cases[] = {
        { "empty", "" }, { "no file name left", "?/" }, { "another preset's file", "ab" },
    };
    for (const auto& c : cases)
    {
        EXPECT_FALSE (presets.save (c.name)) << c.what;
        EXPECT_EQ (current(), "a/b") << c.what;
    }
    EXPECT_TRUE (presets.save ("a/b"));   // saving a preset again over its own file

    // Moves the sound away from the saved one, so a failed save that still updated presetSound
    // would show up as a difference below.
    setPlain (p, "comp", 0.2f);
    // A regular file at the folder's path makes creating the directory fail, which reaches the
    // write failure without touching permissions.
    presets.folder = folders.root.getChildFile ("a-file");
    ASSERT_TRUE (presets.folder.replaceWithText ("in the way"));   // the folder cannot be made
    EXPECT_FALSE (presets.save ("Elsewhere"));
    EXPECT_EQ (current(), "a/b");
    EXPECT_EQ (child().getProperty ("presetSound").toString(), sound);
}

TEST_F (ChannelPresets, WhatMarksThePresetChanged)
{
    EXPECT_FALSE (presets.isChanged());   // no current preset
    ASSERT_TRUE (presets.save ("Base"));
    // Taken after the save, so it carries the preset's name and sound; each case starts again from
    // a state that counts as unchanged.
    const auto saved = p.parameters.copyState();
    // The trim, the smoothing and the device differ from the saved state without marking the
    // preset changed. A knob, a switch, the cabinet slot and the playing channel do mark it.
    struct Case { const char* what; std::function<void()> change; bool changed; } cases[] = {
        { "in_trim", [&] { setPlain (p, "in_trim", 5.0f); }, false },
        { "preamp_smooth", [&] { setPlain (p, "preamp_smooth", 0.0f); }, false },
        { "preamp_device", [&] { p.parameters.getParameter ("preamp_device")->setValueNotifyingHost (0.5f); }, false },
        { "a knob", [&] { setPlain (p, "preamp_eq_lo_db", 3.0f); }, true },
        { "a switch", [&] { engine.channels.setSwitch (2, true); }, true },
        { "the cabinet slot", [&] { child().setProperty ("cabinet_slot", 3, nullptr); }, true },
        { "the playing channel", [&] { child().setProperty ("active", 1, nullptr); }, true },
    };
    for (const auto& c : cases)
    {
        // Hands over a copy, because the processor goes on to edit the tree it is given and saved
        // must stay as it was for the next case.
        p.parameters.replaceState (saved.createCopy());
        // Shows that the previous case was fully undone; a leftover change would otherwise let a
        // case that expects true pass by itself.
        ASSERT_FALSE (presets.isChanged()) << c.what;
        c.change();
        EXPECT_EQ (presets.isChanged(), c.changed) << c.what;
    }
}

TEST_F (ChannelPresets, RenameRefusals)
{
    EXPECT_FALSE (presets.rename ("X"));   // no current preset file
    ASSERT_TRUE (presets.save ("One"));
    ASSERT_TRUE (presets.save ("Two"));
    for (const char* name : { "", "Two", "One" })
    {
        // Saving "Two" made it current, so the current name is put back to "One" each round. "Two"
        // is then refused as another preset and "One" as the name it already has.
        engine.channels.setChannelProperty ("preset", "One");
        EXPECT_FALSE (presets.rename (name)) << name;
        EXPECT_TRUE (presets.exists ("One") && presets.exists ("Two")) << name;
    }
    EXPECT_TRUE (presets.rename ("Three"));
    EXPECT_EQ (current(), "Three");
    EXPECT_FALSE (presets.exists ("One"));
    EXPECT_TRUE (presets.exists ("Three"));
}

TEST_F (ChannelPresets, InitClearsThePresetAndTheNextTickRebuildsTheChannel)
{
    setPlain (p, "comp", 0.1f);
    setPlain (p, "in_trim", 4.0f);
    ASSERT_TRUE (presets.save ("Before"));
    // Removes the whole child, not only the preset name. It stays missing until syncChannel builds
    // a new one, so code running in between must cope with an invalid child.
    presets.init();
    EXPECT_FALSE (child().isValid());
    EXPECT_NEAR (p.parameters.getParameter ("in_trim")->convertFrom0to1 (p.parameters.getParameter ("in_trim")->getValue()), 4.0f, 1e-4f);
    engine.syncChannel();
    ASSERT_TRUE (child().isValid());
    EXPECT_TRUE (current().isEmpty());
    // Compared on the normalised scale: comp was moved to 0.1 and must be back at its default of
    // 0.75, while the trim above kept its 4.0.
    EXPECT_NEAR (p.parameters.getParameter ("comp")->getValue(), p.parameters.getParameter ("comp")->convertTo0to1 (0.75f), 1e-4f);
}
// The channels start with no reverb in the mix: Init, and a mix that holds no number, give the
// channels' own 0 %, both as the host's value and as what the chain plays.
TEST_F (ChannelPresets, InitAndAMixHoldingNoNumberGiveTheChannelsOwnReverbMix)
{
    auto& mix = *p.parameters.getParameter ("reverb_mix");
    // The value the host sees, turned back from 0..1 into percent.
    const auto shown = [&] { return mix.convertFrom0to1 (mix.getValue()); };
    // The atomic that processing reads. It is a separate store from the parameter's own value, so
    // the two can disagree.
    const auto played = [&] { return p.parameters.getRawParameterValue ("reverb_mix")->load(); };
    // Moved off zero first, so the 0 below has to come from Init and not from an untouched start
    // value.
    setPlain (p, "reverb_mix", 40.0f);
    presets.init();
    engine.syncChannel();
    p.timerCallback();
    EXPECT_FLOAT_EQ (shown(), 0.0f) << "Init";

    setPlain (p, "reverb_mix", 40.0f);
    mix.setValue (std::numeric_limits<float>::quiet_NaN());
    // setValue does not tell the parameter's listeners, so the raw value is given the NaN
    // separately; both copies then hold no number.
    p.parameters.getRawParameterValue ("reverb_mix")->store (std::numeric_limits<float>::quiet_NaN());
    juce::AudioBuffer<float> block (2, 64);
    block.clear();
    juce::MidiBuffer midi;
    p.prepareToPlay (48000.0, 64);
    p.processBlock (block, midi);
    // The callback runs after a block has been processed with the NaN in place. NaN equals
    // nothing, so the two checks below also prove that a real number came back.
    p.timerCallback();
    EXPECT_FLOAT_EQ (shown(), 0.0f) << "no number";
    EXPECT_FLOAT_EQ (played(), shown()) << "no number";
}

TEST_F (ChannelPresets, LoadKeepsTheTrimEvenWhenTheFileHasNone)
{
    setPlain (p, "comp", 0.2f);
    ASSERT_TRUE (presets.save ("Old"));
    // A preset written without an input trim: the load adds the current one rather than let the
    // parameter fall back to its default.
    auto tree = presets.read ("Old");
    ASSERT_TRUE (tree.isValid());
    // Takes out the trim's own node, leaving the rest of the preset as it was written.
    tree.removeChild (tree.getChildWithProperty ("id", "in_trim"), nullptr);
    ASSERT_TRUE (presets.fileFor ("Old").replaceWithText (veldra::channels::presetText (tree)));
    // The values tell the sources apart: comp is 0.2 in the file, 0.7 live and 0.75 by default,
    // and the trim is -3.5 live and 0 by default.
    setPlain (p, "comp", 0.7f);
    setPlain (p, "in_trim", -3.5f);
    ASSERT_TRUE (presets.load ("Old"));
    auto& trim = *p.parameters.getParameter ("in_trim");
    EXPECT_NEAR (trim.convertFrom0to1 (trim.getValue()), -3.5f, 1e-4f);
    auto& comp = *p.parameters.getParameter ("comp");
    EXPECT_NEAR (comp.convertFrom0to1 (comp.getValue()), 0.2f, 1e-4f);
    EXPECT_EQ (current(), "Old");
    EXPECT_EQ (p.workspace.currentHistory().undo.back().label, "Load Old");
    EXPECT_EQ (presets.names().joinIntoString ("|"), "Old");
    EXPECT_FALSE (presets.load ("Missing"));
}

TEST_F (ChannelPresets, CraftedFilesAreRefusedOnASmallStackAndChangeNothing)
{
    setPlain (p, "comp", 0.2f);
    ASSERT_TRUE (presets.save ("Good"));
    const auto good = presets.fileFor ("Good").loadFileAsString();
    // Includes "Good" as the current preset, so the comparison in the loop covers the name as well
    // as the sound.
    const auto before = p.parameters.copyState();
    for (const auto& c : quen::test::craftedFrom (good))
    {
        ASSERT_TRUE (presets.fileFor ("Crafted").replaceWithText (c.text)) << c.what;
        // Read back instead of using c.text, because writing text can convert line endings, and
        // that must not count as a change made by the load.
        const auto written = presets.fileFor ("Crafted").loadFileAsString();
        // Each flag starts at the opposite of what is expected, so a lambda that did not run would
        // fail the checks.
        bool read = true, loaded = true, saved = false;
        quen::test::onSmallStack ([&] {
            read = presets.read ("Crafted").isValid();
            loaded = presets.load ("Crafted");
        });
        EXPECT_FALSE (read) << c.what;
        EXPECT_FALSE (loaded) << c.what;
        EXPECT_TRUE (presets.fileFor ("Crafted").loadFileAsString() == written) << c.what;
        EXPECT_TRUE (p.parameters.state.isEquivalentTo (before)) << c.what;
        // A file that is no preset holds nothing to keep: a save replaces it with a readable one.
        quen::test::onSmallStack ([&] { saved = static_cast<bool> (presets.save ("Crafted")); });
        EXPECT_TRUE (saved) << c.what;
        EXPECT_TRUE (presets.read ("Crafted").isValid()) << c.what;
        // The save made "Crafted" current. Unless the name is put back, the next round would
        // differ from before for a reason unrelated to its file.
        presets.setCurrentName ("Good");
    }
}

TEST_F (ChannelPresets, ANonFiniteValueInAPresetLoadsAsTheParameterDefault)
{
    ASSERT_TRUE (presets.save ("Odd"));
    auto tree = presets.read ("Odd");
    // Three values are in play: the file says "nan", the live setting is -6 and the default is
    // -24. Only the default may come out.
    tree.getChildWithProperty ("id", "comp_threshold").setProperty ("value", "nan", nullptr);
    ASSERT_TRUE (presets.fileFor ("Odd").replaceWithText (veldra::channels::presetText (tree)));
    setPlain (p, "comp_threshold", -6.0f);
    ASSERT_TRUE (presets.load ("Odd"));
    auto& threshold = *p.parameters.getParameter ("comp_threshold");
    EXPECT_FLOAT_EQ (threshold.convertFrom0to1 (threshold.getValue()), threshold.convertFrom0to1 (threshold.getDefaultValue()));
}
} // namespace

namespace
{
// A preset loaded from its file can be saved back, whatever name it was first saved under; a
// confirmed replace and a damaged file are written; two names on one file still need the choice.
TEST_F (ChannelPresets, LoadedRenamedReplacedAndDamagedFilesCanBeSavedBack)
{
    ASSERT_TRUE (presets.save ("50/50 Blend"));
    EXPECT_EQ (presets.names(), juce::StringArray ("5050 Blend"));

    // Listed by its file name, loaded and saved.
    ASSERT_TRUE (presets.load ("5050 Blend"));
    // The file first held the name "50/50 Blend", yet no replace flag is needed: loading it made
    // it the current preset's own file.
    EXPECT_TRUE (presets.save ("5050 Blend"));
    // Renamed, then saved under the new name.
    ASSERT_TRUE (presets.rename ("Blend 2"));
    EXPECT_TRUE (presets.save ("Blend 2"));
    // Another preset's file: refused unless the player chose to replace it.
    ASSERT_TRUE (presets.save ("a/b"));
    EXPECT_FALSE (presets.save ("ab"));
    EXPECT_TRUE (presets.save ("ab", true));
    // Checks the name inside the file. "a/b" and "ab" share one path, so finding the file would
    // not show which preset it holds.
    EXPECT_EQ (presets.read ("ab").getChildWithName ("quen").getProperty ("preset").toString(), "ab");

    // None of these texts yields a preset name, so there is no other preset to protect and a plain
    // save may overwrite them.
    struct Damaged { const char* what; const char* text; } damaged[] = {
        { "empty", "" }, { "not XML", "<state><PARAM" }, { "names no preset", "<state/>" },
    };
    for (const auto& d : damaged)
    {
        ASSERT_TRUE (presets.fileFor ("Damaged").replaceWithText (d.text)) << d.what;
        EXPECT_TRUE (presets.save ("Damaged")) << d.what;
        EXPECT_TRUE (presets.read ("Damaged").isValid()) << d.what;
    }
}

TEST_F (ChannelPresets, FileNamesDropControlCharactersAndFitTheFileSystem)
{
    EXPECT_EQ (presets.fileFor ("Line\none\tTab\x7f").getFileName(), "LineoneTab.quenmarbass");
    ASSERT_TRUE (presets.save ("Line\none"));
    EXPECT_EQ (presets.names(), juce::StringArray ("Lineone"));

    // 126 Cyrillic letters are 252 bytes: cut on a character boundary so the save's temporary file
    // name fits 255 bytes too.
    juce::String cyrillic;
    for (int i = 0; i < 126; ++i)
        cyrillic += juce::String::charToString (static_cast<juce::juce_wchar> (0x0410 + i % 32));
    const auto stem = presets.fileStem (cyrillic);
    // 255 - 13 - 12 leaves 230 bytes for the stem, which is 115 letters of two bytes each; a 116th
    // would need 232.
    EXPECT_LE (stem.getNumBytesAsUTF8() + 13 + 12, 255u);
    EXPECT_TRUE (cyrillic.startsWith (stem));
    EXPECT_EQ (stem.length(), 115);
    ASSERT_TRUE (presets.save (cyrillic));
    EXPECT_TRUE (presets.read (cyrillic).isValid());
    // Only the file name is cut. The state keeps all 126 letters, and reading by the full name
    // arrives at the same stem.
    EXPECT_EQ (current(), cyrillic);
    // A short name is unchanged.
    EXPECT_EQ (presets.fileStem ("My Tone"), "My Tone");
}

TEST_F (ChannelPresets, OversizedAndNonRegularFilesAreNotRead)
{
    // The largest preset: one embedded impulse of the most a state holds, under the file cap.
    juce::MemoryBlock ir (veldra::state::maxEmbeddedIrBytes);
    // Varied bytes instead of one repeated value, so the size check below does not rest on data
    // that packs well.
    for (size_t i = 0; i < ir.getSize(); ++i)
        ir[i] = static_cast<char> (i * 7919u >> 3);
    p.parameters.state.setProperty ("cab_ir_user", p.embeddedIrs.store (ir.getData(), ir.getSize()), nullptr);
    ASSERT_TRUE (presets.save ("Big"));
    EXPECT_LT (presets.fileFor ("Big").getSize(), Presets::largestFileBytes);
    EXPECT_TRUE (presets.read ("Big").isValid());
    {
        // Opens the existing file without emptying it. Writing one byte at offset largestFileBytes
        // makes the file one byte larger than the cap, and the inner scope closes the stream
        // before the file is read.
        juce::FileOutputStream out (presets.fileFor ("Big"));
        ASSERT_TRUE (out.openedOk());
        out.setPosition (Presets::largestFileBytes);
        out.writeByte (' ');
    }
    EXPECT_FALSE (presets.read ("Big").isValid());
    EXPECT_FALSE (presets.load ("Big"));

    const auto fifo = presets.fileFor ("Pipe");
    // Opening a FIFO for reading waits until a writer appears, so a reader that opened it would
    // hang the test instead of failing it.
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_FALSE (presets.read ("Pipe").isValid());   // returns: the FIFO is never opened
    EXPECT_FALSE (presets.save ("Pipe"));
    // The replace flag answers only for another preset's file; it does not permit writing over
    // something that is no regular file.
    EXPECT_FALSE (presets.save ("Pipe", true));
}
} // namespace
