// The load overlay, the missing-file banner and the factory-missing editor over the real
// processor: rows and sizes, the report, RESET and COPY, the banner's messages and places, and
// the plain editor's text and boxes. Pictures go to QUEN_SHOTS_DIR when it names a folder.
#include "ConsoleFixture.h"
#include "FakeSeams.h"
#include "PanelFixture.h"
#include "Shots.h"

#include "panel/editor/Banner.h"
#include "panel/editor/FactoryMissing.h"
#include "panel/editor/LoadOverlay.h"
#include "processor/AmpProcessor.h"
#include "appkit/Paths.h"

#include <gtest/gtest.h>

using veldra::LoadBreakdown;
using veldra::ui::MissingFileBanner;

namespace
{
// Renders the component into an image, fails the calling test if the image is invalid, and
// otherwise hands it on under files/. ASSERT_TRUE returns from the function it stands in, so this
// has to return void, and the calling test runs on after a failure here.
void keep (juce::Component& c, const char* name)
{
    const auto image = quen::test::snapshot (c);
    ASSERT_TRUE (image.isValid()) << name;
    quen::test::keepImage (image, juce::String ("files/") + name);
}

using quen::test::showsColour;

const juce::Colour orange { 0xffff8a3du };

// The overlay tests share one real processor. Members are destroyed in reverse order, so the
// clipboard outlives the processor, and an overlay made inside a test body goes before both.
struct LoadOverlayTest : ::testing::Test
{
    quen::test::FakeClipboard clipboard;
    veldra::AmpProcessor processor { veldra::quen::product() };
    // A reference to the live figures, so whatever a test writes here is what the overlay reads at
    // its next report or paint.
    veldra::LoadFigures& figures() { return processor.chain.context.load; }
    void twoChannels (bool two) { processor.chain.context.chainChannels.store (two ? 2 : 1); }
};
} // namespace

TEST_F (LoadOverlayTest, BassProductShowsFourteenRowsAndMarksStereoStages)
{
    // The height adds up from the row count: 14 rows of 22 from y 98 end at 406, and 66 more for
    // the lower part gives 472. A stage added to the bass product changes both numbers.
    LoadBreakdown overlay (processor);
    const auto slots = LoadBreakdown::shownSlots (*processor.product);
    EXPECT_EQ (slots.size(), 14u);
    EXPECT_EQ (std::count (slots.begin(), slots.end(), (int) veldra::slotDrive), 0);
    EXPECT_EQ (std::count (slots.begin(), slots.end(), (int) veldra::slotPhaser), 0);
    EXPECT_EQ (overlay.getWidth(), 360);
    EXPECT_EQ (overlay.getHeight(), 472);

    struct Case { int slot; const char* one; const char* two; };
    // The reverb row is the counter-case: it keeps its plain label with two channels, while the
    // other three gain x2. The labels are asked for on the same overlay after each switch, so a
    // label fixed at construction would fail.
    for (auto c : { Case { veldra::slotChorus, "CHORUS", "CHORUS x2" }, Case { veldra::slotCab, "CAB", "CAB x2" },
                    Case { veldra::slotLimit, "LIMIT", "LIMIT x2" }, Case { veldra::slotReverb, "REVERB", "REVERB" } })
    {
        twoChannels (false);
        EXPECT_EQ (overlay.rowLabel (c.slot), c.one);
        twoChannels (true);
        EXPECT_EQ (overlay.rowLabel (c.slot), c.two);
    }
    // An empty string from labelSource means no override: the amp row takes RIG, and the amp EQ
    // row falls back to its built-in label.
    overlay.labelSource = [] (int slot, int) { return slot == veldra::slotAmp ? juce::String ("RIG") : juce::String(); };
    EXPECT_EQ (overlay.rowLabel (veldra::slotAmp), "RIG");
    EXPECT_EQ (overlay.rowLabel (veldra::slotAmpEq), "AMP EQ");

    // A guitar product without the optional stages.
    auto guitar = veldra::quen::product();
    guitar.kind = veldra::ProductKind {};
    if (! guitar.isBass())
    {
        // Drive and phaser are hidden for both kinds of product. Envelope, chorus, comp and octave
        // go as well here, which takes the 14 bass rows down to 10.
        const auto plain = LoadBreakdown::shownSlots (guitar);
        for (int gone : { (int) veldra::slotEnvelope, (int) veldra::slotChorus, (int) veldra::slotComp,
                          (int) veldra::slotOctave, (int) veldra::slotDrive, (int) veldra::slotPhaser })
            EXPECT_EQ (std::count (plain.begin(), plain.end(), gone), 0) << gone;
        EXPECT_EQ (plain.size(), 10u);
    }
}

TEST_F (LoadOverlayTest, CopyPutsTheReportOnTheClipboardAndResetClearsPeaksOnly)
{
    // The report gives the rate and block the processor was prepared for; the figures a host's
    // wrapper announces on its own thread before it prepares again are not read.
    processor.prepareToPlay (48000.0, 256);
    // This changes what getSampleRate() and getBlockSize() return without preparing again, so a
    // report built from those two would say 96.0 kHz and block 64.
    processor.setRateAndBufferSizeDetails (96000.0, 64);
    twoChannels (true);
    for (int s = 0; s < veldra::numLoadSlots; ++s)
    {
        // Each slot gets its own value, so a row that reads its neighbour's figure shows up.
        // Multiples of 1.25 and 2.5 are exact in float, so the doubles formatted for the expected
        // text print the same digits.
        figures().mean[(size_t) s] = 1.25f * (float) s;
        figures().worst[(size_t) s] = 2.5f * (float) s;
    }
    figures().overruns = 3;
    figures().history[10] = 42.0f;
    // The value is normalised to 0..1 here, it is not the index of a choice.
    processor.parameters.getParameter ("stereo_mode")->setValueNotifyingHost (0.5f);

    LoadBreakdown overlay (processor);
    const int h = overlay.getHeight();
    // The button row is measured from the bottom edge: with a height of 472 this press lands at y
    // 452.
    overlay.mouseDown (quen::test::pressAt (overlay, { 120.0f, (float) h - 20.0f }));
    const auto report = clipboard.text;
    EXPECT_EQ (overlay.copiedTicks, 24);

    juce::String expected = "Quenmar Bass DSP report  |  48.0 kHz  |  block 256  |  STEREO\n"
                            "STAGE        MEAN    WORST\n";
    char line[64];
    // All slots were given figures above, but only the shown ones may appear, in the order
    // shownSlots gives them. Slot 4, for example, prints a mean of 5.0% and a worst of 10%.
    for (int s : LoadBreakdown::shownSlots (*processor.product))
    {
        std::snprintf (line, sizeof line, "%-8s %7.1f%% %7.0f%%\n", overlay.rowLabel (s).toRawUTF8(), 1.25 * s, 2.5 * s);
        expected << line;
    }
    expected << "OVERRUNS 3\n";
    EXPECT_EQ (report, expected);
    // CAB x2 is six characters in a column of eight, hence the two spaces. It shows that the
    // report uses the two-channel labels too.
    EXPECT_TRUE (report.contains ("CAB x2  "));

    // COPIED is kept 24 ticks from the latest click.
    for (int i = 0; i < 10; ++i)
        overlay.timerCallback();
    // Ten ticks have left 14 on the counter, and this click sets it back to 24, so 23 more leave
    // 1. Without the restart the counter would have run out after 14 of them.
    overlay.mouseDown (quen::test::pressAt (overlay, { 100.0f, (float) h - 9.0f }));
    for (int i = 0; i < 23; ++i)
        overlay.timerCallback();
    EXPECT_EQ (overlay.copiedTicks, 1);
    overlay.timerCallback();
    EXPECT_EQ (overlay.copiedTicks, 0);

    // Clicks beside the buttons do nothing; RESET clears worst, overruns and history.
    overlay.mouseDown (quen::test::pressAt (overlay, { 50.0f, (float) h - 33.0f }));
    overlay.mouseDown (quen::test::pressAt (overlay, { 94.0f, (float) h - 20.0f }));
    EXPECT_EQ (figures().overruns.load(), 3);
    overlay.mouseDown (quen::test::pressAt (overlay, { 12.0f, (float) h - 32.0f }));
    EXPECT_EQ (figures().overruns.load(), 0);
    EXPECT_EQ (figures().history[10].load(), 0.0f);
    EXPECT_EQ (figures().worst[5].load(), 0.0f);
    // The mean survives the reset: slot 5 still holds 5 x 1.25 = 6.25.
    EXPECT_EQ (figures().mean[5].load(), 6.25f);
}

TEST_F (LoadOverlayTest, PaintMarksOverloadsInOrangeAndScalesTheHistory)
{
    LoadBreakdown overlay (processor);
    const auto slots = LoadBreakdown::shownSlots (*processor.product);
    // The limit is strictly above 100. 100.4 would round to 100% in the report's format and is
    // still marked, while exactly 100.0 is not.
    figures().worst[(size_t) slots[0]] = 100.4f;   // TOTAL, first row
    figures().worst[(size_t) slots[1]] = 100.0f;   // second row
    // The history is a ring of 360 entries, so the one after 359 wraps round to 0.
    figures().historyIndex = 359;                  // entry 0 is the oldest, drawn leftmost
    figures().history[0] = 300.0f;
    figures().history[200] = 0.01f;
    const auto image = quen::test::snapshot (overlay);
    keep (overlay, "load-overlay.png");

    // Graph: 28..92 high; rows from 98, 22 each; the worst column is the right 58 units.
    const juce::Rectangle<int> worstTotal { 360 - 12 - 58, 98, 58, 22 }, worstSecond = worstTotal.translated (0, 22);
    EXPECT_TRUE (showsColour (image, worstTotal, orange));
    EXPECT_FALSE (showsColour (image, worstSecond, orange));
    EXPECT_TRUE (showsColour (image, { 12, 29, 1, 2 }, orange));   // the 300 % column reaches the top
    // The 360 entries share 336 units, the width less 12 at each side, so entry 200 starts at 12 +
    // 186 = 198.
    const int at = 12 + (int) (200 * (336.0f / 360.0f));
    // A load of 0.01 % must leave no visible bar: the bar colour is absent low in the graph, and
    // the pixel matches the one 40 units to the right, where the test wrote no entry.
    EXPECT_FALSE (showsColour (image, { at, 80, 1, 11 }, juce::Colour (0xff9778ffu).withAlpha (0.75f).overlaidWith ({})));
    EXPECT_EQ (image.getPixelAt (at, 88), image.getPixelAt (at + 40, 88));

    // No overruns: the plain line without the warning.
    figures().overruns = 0;
    EXPECT_FALSE (overlay.report().contains ("AUDIBLE"));
}

TEST_F (LoadOverlayTest, TheConsoleLoadCellOpensTheOverlay)
{
    // The fakes are declared before the console so that they are in place when it is built and
    // still there when it is destroyed.
    quen::test::FakeMenus menus;
    quen::test::FakeMemoryProbe memory;
    veldra::face::Console console (processor, std::make_unique<quen::test::TestPicture>(), quen::test::testPlaces(), {});
    // Checked first because calling an empty std::function throws.
    ASSERT_TRUE (console.loadCell.onClick);
    console.loadCell.onClick();
    ASSERT_NE (console.sheet, nullptr);
    // The sheet may hold other children, so the overlay is found by its type, and the first match
    // is kept.
    const LoadBreakdown* overlay = nullptr;
    for (auto* child : console.sheet->getChildren())
        overlay = overlay != nullptr ? overlay : dynamic_cast<LoadBreakdown*> (child);
    ASSERT_NE (overlay, nullptr);
    EXPECT_EQ (overlay->getHeight(), 472);
    console.setSize (1024, 576);
    keep (console, "load-overlay-over-console.png");
}

// ---- the missing-file banner

TEST (MissingFileBannerTest, SpotIsTheLargestFreeRectangleCappedAndCentred)
{
    using R = juce::Rectangle<int>;
    // An empty spot means that the banner has no place to go.
    struct Case
    {
        juce::Rectangle<int> area;
        juce::Array<juce::Rectangle<int>> obstacles;
        juce::Rectangle<int> spot;
    };
    // The cap is 420 by 150, centred in the free space: (1000 - 420) / 2 = 290 and (500 - 150) / 2
    // = 175. Obstacles keep a gap of 2: one ending at 248 leaves 250..500, whose centre 375 puts
    // the top at 300, and one ending at 68 lets the band start at 70. In the last case only
    // 82..100 is free, 18 high.
    const Case cases[] = {
        { { 0, 0, 1000, 500 }, {}, { 290, 175, 420, 150 } },
        { { 0, 0, 39, 500 }, {}, {} },
        // One obstacle across the top half: the free lower half wins.
        { { 0, 0, 1000, 500 }, { R { 0, 0, 1000, 248 } }, { 290, 300, 420, 150 } },
        // A free band 30 high only is too low for the large rank but still valid.
        { { 0, 0, 400, 100 }, { R { 0, 0, 400, 68 } }, { 0, 70, 400, 30 } },
        // Nothing 24 high is left.
        { { 0, 0, 400, 100 }, { R { 0, 0, 400, 80 } }, {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ (MissingFileBanner::spotIn (c.area, c.obstacles), c.spot) << c.area.toString();
}

TEST (MissingFileBannerTest, ShowsTheSourcesTextAndLeavesWhenItEmpties)
{
    juce::Component editor;
    editor.setSize (1012, 512);
    juce::String missing;
    // The banner adds itself to the editor and is never deleted by the test. It is a child from
    // the start, even while there is no message and it stays hidden.
    auto* banner = new MissingFileBanner (editor, [&] { return missing; });
    EXPECT_FALSE (banner->isVisible());
    EXPECT_EQ (banner->getParentComponent(), &editor);

    missing = veldra::AmpProcessor::missingFileMessage ("Bass Amp 3", "channel");
    // place() asks the source again, so the new text shows at once. In the empty editor the capped
    // size is centred: (1012 - 420) / 2 = 296 and (512 - 150) / 2 = 181.
    banner->place();
    EXPECT_TRUE (banner->isVisible());
    EXPECT_TRUE (banner->shownText().endsWith ("channel."));
    EXPECT_EQ (banner->getBounds(), juce::Rectangle<int> (296, 181, 420, 150));
    editor.setSize (1012, 512);
    keep (editor, "banner-alone.png");

    // A child added later goes under the banner; an editor crowded with small controls pushes
    // the banner into the strip above the bottom edge.
    std::vector<std::unique_ptr<juce::Component>> controls;
    editor.setSize (400, 200);
    for (int y = 0; y < 200; y += 22)
        for (int x = 0; x < 400; x += 38)
        {
            // Controls of 34 by 18 on a pitch of 38 by 22 leave gaps only 4 wide, too small for
            // any spot.
            auto& c = *controls.emplace_back (std::make_unique<juce::Component>());
            c.setBounds (x, y, 34, 18);
            editor.addAndMakeVisible (c);
        }
    // The last child is drawn on top, so the banner has to move itself forward again after each
    // control is added.
    EXPECT_EQ (editor.getChildren().getLast(), banner);
    // The fallback strip keeps 6 units from the sides and the bottom: 400 - 12 = 388 wide, and 130
    // + 64 = 194 of 200.
    EXPECT_EQ (banner->getBounds(), juce::Rectangle<int> (6, 130, 388, 64));

    // An empty message hides the banner but leaves it a child, ready for a later one.
    missing = {};
    banner->place();
    EXPECT_FALSE (banner->isVisible());
    // Deleting the editor's children and the editor takes the banner with it (no leak, no
    // dangling listener: the sanitisers would say).
}

TEST (MissingFileBannerTest, ProcessorsEditorsCarryItWhenTheProductHasAnEngine)
{
    // A changed copy of the product. It is static so that it outlives the processor built on it
    // below.
    static auto engined = [] {
        auto p = veldra::quen::product();
        p.createEditor = [] (veldra::AmpProcessor& proc) -> juce::AudioProcessorEditor* {
            auto* e = new juce::GenericAudioProcessorEditor (proc);
            e->setSize (1000, 500);
            return e;
        };
        // The factory returns no engine. That it is set at all is what earns the editor a banner,
        // as the second block shows by clearing it.
        p.makeEngine = [] (veldra::AmpProcessor&) -> std::unique_ptr<veldra::ProductEngine> { return nullptr; };
        return p;
    }();
    // The hook is a static member shared by every processor in the test program, so the old value
    // is put back at the end.
    const auto saved = veldra::AmpProcessor::editorDressing;
    veldra::AmpProcessor::editorDressing = &veldra::ui::attachMissingFileBanner;
    {
        veldra::AmpProcessor processor (engined);
        // Set before the editor is created, so the banner has its message from the first moment.
        processor.parameters.state.setProperty ("cab_ir_user", "Gone Cab.wav", nullptr);
        // Declared after the processor and so destroyed before it, as JUCE requires of an editor.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        MissingFileBanner* banner = nullptr;
        for (auto* child : editor->getChildren())
            if (auto* b = dynamic_cast<MissingFileBanner*> (child))
                banner = b;
        ASSERT_NE (banner, nullptr);
        EXPECT_TRUE (banner->isVisible());
        // The name stands between curly quotes, written as UTF-8 bytes, because juce::String takes
        // a plain char literal as ASCII. The first escape ends at the G, which is not a hex digit.
        EXPECT_TRUE (banner->shownText().contains (juce::CharPointer_UTF8 ("\xe2\x80\x9cGone Cab.wav\xe2\x80\x9d")));
        EXPECT_TRUE (banner->shownText().endsWith ("cabinet."));
        processor.parameters.state.removeProperty ("cab_ir_user", nullptr);
        banner->place();
        EXPECT_FALSE (banner->isVisible());
    }
    {
        // Without an engine factory the editor carries no banner.
        static auto plainProduct = [] {
            // Only the engine factory differs from the product above. The editor is made the same
            // way, so its absence alone accounts for the missing banner.
            auto p = engined;
            p.makeEngine = nullptr;
            return p;
        }();
        veldra::AmpProcessor plain (plainProduct);
        std::unique_ptr<juce::AudioProcessorEditor> editor (plain.createEditor());
        for (auto* child : editor->getChildren())
            EXPECT_EQ (dynamic_cast<MissingFileBanner*> (child), nullptr);
    }
    veldra::AmpProcessor::editorDressing = saved;
}

// ---- the factory-missing editor

TEST (FactoryMissingEditorTest, NamesTheProductAndEveryFolderItSearches)
{
    const auto& product = veldra::quen::product();
    const auto text = veldra::ui::factoryMissingText (product);
    EXPECT_EQ (text.upToFirstOccurrenceOf ("\n", false, false), "Quenmar Bass cannot find its data folder.");
    juce::StringArray folders;
    for (auto& f : veldra::paths::factoryFolders (product.id))
        folders.add (f.getFullPathName());
    // With two or more folders the comparison below also covers the line break between them.
    ASSERT_GE (folders.size(), 2);
    EXPECT_TRUE (text.contains ("It belongs here:\n\n" + folders.joinIntoString ("\n")
                                + "\n\nRun the Tamblewick Quenmar Bass installer again."));
    EXPECT_TRUE (text.endsWith ("From a zip, copy its Factory folder to that place."));

    // Only the id changes, and the name in the text follows it: an id without a name of its own is
    // shown as it stands.
    auto unknown = product;
    unknown.id = "NoSuchAmp";
    EXPECT_TRUE (veldra::ui::factoryMissingText (unknown).startsWith ("NoSuchAmp cannot find its data folder."));

    // The margins are 48 at the sides and 40 above and below, so 720 by 420 leaves 624 by 340. The
    // title takes 34, and after a gap of 14 the body fills the rest, from 88 down to 380.
    const auto boxes = veldra::ui::FactoryMissingEditor::boxesFor (720, 420);
    EXPECT_EQ (boxes.area, juce::Rectangle<int> (48, 40, 624, 340));
    EXPECT_EQ (boxes.title, juce::Rectangle<int> (48, 40, 624, 34));
    EXPECT_EQ (boxes.body, juce::Rectangle<int> (48, 88, 624, 292));
    // At 60 by 60 the margins alone need 96 by 80, so the sizes must stop at 0 and not turn
    // negative.
    const auto tiny = veldra::ui::FactoryMissingEditor::boxesFor (60, 60);
    EXPECT_EQ (tiny.area.getWidth(), 0);
    EXPECT_EQ (tiny.body.getHeight(), 0);

    veldra::AmpProcessor processor (product);
    veldra::ui::FactoryMissingEditor editor (processor, product);
    editor.setSize (720, 420);
    keep (editor, "factory-missing.png");
}

TEST_F (LoadOverlayTest, BannerOverTheConsoleCoversNoControl)
{
    quen::test::FakeMenus menus;
    quen::test::FakeMemoryProbe memory;
    veldra::face::Console console (processor, std::make_unique<quen::test::TestPicture>(), quen::test::testPlaces(), {});
    console.setSize (1024, 576);
    auto* banner = new MissingFileBanner (console, [] {
        return veldra::AmpProcessor::missingFileMessage ("Bass Amp 3", "channel");
    });
    ASSERT_TRUE (banner->isVisible());
    const auto spot = banner->getBounds();
    EXPECT_GE (spot.getWidth(), 150);
    EXPECT_GE (spot.getHeight(), 64);
    // A std::function, because the lambda calls itself by name to walk down the component tree.
    std::function<void (juce::Component&)> check = [&] (juce::Component& parent) {
        for (auto* c : parent.getChildren())
        {
            if (c == banner || ! c->isVisible())
                continue;
            bool self = false, children = false;
            c->getInterceptsMouseClicks (self, children);
            // Child bounds are relative to their parent, so they are brought into the console's
            // coordinates before being compared with the banner.
            const auto area = console.getLocalArea (&parent, c->getBounds());
            // A component counts as a control when it takes clicks itself and covers at most a
            // twelfth of the console, 49152 pixels. Larger ones and those that let clicks through
            // are treated as containers, and their children are checked instead.
            if (self && (long long) area.getWidth() * area.getHeight() <= 1024LL * 576 / 12)
                EXPECT_FALSE (area.intersects (spot)) << c->getName() << " " << area.toString();
            else
                check (*c);
        }
    };
    check (console);
    keep (console, "banner-over-console.png");
}
