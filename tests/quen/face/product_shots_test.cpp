// The pictures under docs/shots/console, docs/shots/files, docs/shots/tuner and face/learn-glass.png, taken of the
// product's own editor over the real processor with the world drawn on a headless context (as
// `quenmar face shot` draws it). Written only when QUEN_SHOTS_DIR names a folder (scripts/shots);
// each scene also checks what the picture is meant to show.
#include "CraftedAudio.h"
#include "FakeSeams.h"
#include "GlTestShared.h"
#include "Shots.h"
#include "StagedArt.h"

#include "panel/editor/Banner.h"
#include "panel/editor/FactoryMissing.h"
#include "panel/editor/LoadOverlay.h"
#include "panel/editor/VersionBadge.h"
#include "processor/AmpProcessor.h"
#include "processor/ChannelPresets.h"
#include "processor/StateBlock.h"
#include "quen/face/HeadlessFace.h"
#include "quen/face/QuenEditor.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace veldra;
using namespace veldra::quen;

namespace
{
struct ProductShots : ::testing::Test
{
    ::quen::test::FakeClock clock;
    ::quen::test::FakeMenus menus;
    ::quen::test::FakeMemoryProbe memory;
    AmpProcessor processor { productWithFace() };
    std::unique_ptr<QuenEditor> editor;
    std::unique_ptr<HeadlessFace> gl;

    void SetUp() override
    {
        ::quen::test::stageArt();
        processor.prepareToPlay (48000.0, 512);
        editor = std::make_unique<QuenEditor> (processor);
        editor->setSize (1672, 941);
        // The tests' one context, borrowed (the face shot makes its own): without one the
        // windscreen falls back as the editor does, and the pictures show that instead.
        std::string why;
        auto* context = veldra::quen::test::glContext (why);
        std::shared_ptr<HeadlessGl> borrowed (context, [] (HeadlessGl*) {});
        gl = std::make_unique<HeadlessFace> (*editor, context != nullptr ? borrowed : nullptr, why);
        gl->setMode (0);
        editor->refreshFace();
        for (int i = 0; i < 12; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    void TearDown() override
    {
        gl.reset();
        editor.reset();
    }
    // The editor at w × h with the world under its glass.
    juce::Image shot (int w = 1024, int h = 576)
    {
        editor->setSize (w, h);
        gl->run (0);
        return gl->shot (1.0f);
    }
    static void keep (const juce::Image& image, const juce::String& path)
    {
        ASSERT_TRUE (image.isValid()) << path;
        ::quen::test::keepImage (image, path);
    }
    // A menu drawn by the framework's look over the picture, at `at` kept inside it.
    static juce::Image withMenu (juce::Image picture, const juce::PopupMenu& menu, juce::Point<int> at)
    {
        const auto m = ::quen::test::menuPicture (menu);
        juce::Graphics g (picture);
        g.drawImageAt (m, juce::jlimit (0, std::max (0, picture.getWidth() - m.getWidth()), at.x),
                       juce::jlimit (0, std::max (0, picture.getHeight() - m.getHeight()), at.y));
        return picture;
    }
    void learnTake (int ticks, float peakDb)
    {
        editor->gateLearner.start();
        for (int t = 0; t < ticks && editor->gateLearner.isActive(); ++t)
        {
            processor.chain.context.gateLearner.peak.store (std::pow (10.0f, peakDb / 20.0f));
            editor->gateLearner.timerCallback();
            editor->learnGlass.tick();
        }
    }
};
} // namespace

TEST_F (ProductShots, TheFaceAtTwoSizesAndItsMenus)
{
    const auto small = shot();
    EXPECT_EQ (small.getWidth(), 1024);
    keep (small, "console/console-1024x576.png");
    editor->getConstrainer()->setFixedAspectRatio (0.0);
    const auto wide = shot (3344, 941);
    EXPECT_EQ (wide.getPixelAt (10, 400), juce::Colours::black);   // letterboxed
    keep (wide, "console/console-3344x941.png");

    editor->standalone = true;
    editor->showSettingsMenu();
    ASSERT_NE (menus.find ("Full screen"), nullptr);
    keep (withMenu (shot(), menus.last, { 600, 60 }), "console/console-settings-menu.png");

    editor->showPresetMenu();
    const auto cell = editor->getLocalArea (&editor->presetCell, editor->presetCell.getLocalBounds());
    keep (withMenu (shot(), menus.last, cell.getBottomLeft()), "files/preset-menu.png");

    editor->showCabinets();
    EXPECT_GT (menus.shown, 2);
    const auto screen = editor->getLocalArea (&editor->cabinetScreen, editor->cabinetScreen.getLocalBounds());
    keep (withMenu (shot(), menus.last, { screen.getX(), screen.getY() - 300 }), "files/drawn-cabinet-menu.png");
}

// The lever at PARK (the host bypass): the rover stands, the world still drawn through the glass.
TEST_F (ProductShots, Parked)
{
    editor->moveLever (0);
    EXPECT_TRUE (editor->bypassed);
    for (int i = 0; i < 60; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    editor->setSize (1672, 941);
    gl->run (2.0);
    const auto image = gl->shot (1.0f);
    EXPECT_GT (image.getPixelAt (836, 300).getBrightness(), 0.02f) << "the world shows through the glass";
    keep (image, "face/park.png");
}

TEST_F (ProductShots, GateLearnTakeAndResult)
{
    // The strip round the glass at the face's own size.
    const auto strip = [this] {
        editor->setSize (1672, 941);
        gl->run (0);
        return gl->shot (1.0f).getClippedImage ({ 0, 640, 520, 200 });
    };
    learnTake (40, -62.0f);
    ASSERT_TRUE (editor->learnGlass.isShown());
    keep (shot(), "console/console-learn-take.png");
    keep (strip(), "tuner/learn-glass-take.png");
    learnTake (90, -62.0f);
    ASSERT_EQ (editor->learnGlass.result(), "-56 dB");
    keep (shot(), "console/console-learn-result.png");
    keep (strip(), "tuner/learn-glass-result.png");
    // The glass and the dashboard round it, at twice the size.
    editor->setSize (1672, 941);
    gl->run (0);
    const auto full = gl->shot (2.0f);
    keep (full.getClippedImage ({ 0, 1300, 1100, 240 }), "face/learn-glass.png");
}

// The preset cell under a long name with letters beyond ASCII: its start and an ellipsis, at
// the smallest window and the face's own size.
TEST_F (ProductShots, ThePresetCellUnderALongName)
{
    const auto name = juce::String::fromUTF8 ("Grüße aus Köln, a very long preset name for the Tuesday night jam session at the club");
    editor->presets->setCurrentName (name);
    editor->timerCallback();
    const auto fitted = editor->presetCell.fitted ((float) editor->presetCell.getWidth());
    EXPECT_TRUE (fitted.layout.valueText.startsWith (name.substring (0, 12).toUpperCase())) << fitted.layout.valueText;
    const auto small = shot (960, 540);
    keep (small.getClippedImage ({ 0, 0, 320, 40 }), "files/preset-cell-long-name.png");
    const auto full = shot (1672, 941);
    keep (full.getClippedImage ({ 0, 0, 520, 70 }), "files/preset-cell-long-name-full.png");
}

// The tuner strip while a slightly sharp A2 rings, in the needle and in the strobe display the
// tuner menu offers: the strobe's stripes take the place of the needle scale.
TEST_F (ProductShots, TheTunerStripInBothDisplays)
{
    std::uint32_t now = 5000;
    processor.tunerEditorOpen = [] { return true; };
    processor.tunerClock = [&now] { return now; };
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    std::int64_t n = 0;
    auto play = [&] (double seconds) {
        for (int b = 0; b < (int) (seconds * 48000.0 / 512.0); ++b)
        {
            for (int i = 0; i < 512; ++i, ++n)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, i, (float) (0.3 * std::sin (6.283185307179586 * 110.3 * (double) n / 48000.0)));
            processor.processBlock (buffer, midi);
            if (b % 3 == 2)
            {
                now += 32;
                processor.timerCallback();
            }
        }
    };
    const juce::Rectangle<int> strip { 0, 680, 520, 76 }, meter { 180, 700, 300, 36 };
    auto picture = [&] (const char* display) {
        editor->showTunerMenu();
        EXPECT_TRUE (menus.choose (display));
        play (1.5);
        editor->setSize (1672, 941);
        gl->run (0);
        return gl->shot (1.0f).getClippedImage (strip);
    };
    const auto needle = picture ("Needle");
    const auto strobe = picture ("Strobe");
    EXPECT_TRUE (editor->tuner.source().strobeOn);
    int differing = 0;
    for (int y = meter.getY(); y < meter.getBottom(); ++y)
        for (int x = meter.getX(); x < meter.getRight(); ++x)
            differing += needle.getPixelAt (x, y - strip.getY()) != strobe.getPixelAt (x, y - strip.getY());
    EXPECT_GT (differing, meter.getWidth() * meter.getHeight() / 4) << "the strobe replaces the needle scale";
    keep (needle, "tuner/strip-needle.png");
    keep (strobe, "tuner/strip-strobe.png");
    editor->showTunerMenu();
    menus.choose ("Needle");
}

TEST_F (ProductShots, AboutPanelOverlaysAndBanner)
{
    editor->versionCell.onClick();
    ASSERT_NE (editor->badge->overlay, nullptr);
    keep (shot(), "console/console-about.png");
    keep (shot(), "console/about-idle.png");
    // A newer release seen by an earlier check.
    processor.updateStore->file().setValue ("updateLastSeenLatest", "9.0.0");
    editor->badge->releaseOverlay();
    editor->versionCell.onClick();
    ASSERT_NE (editor->badge->overlay, nullptr);
    keep (shot(), "console/about-release.png");
    editor->badge->releaseOverlay();

    editor->loadCell.onClick();
    ASSERT_NE (editor->sheet, nullptr);
    keep (shot(), "files/load-overlay-over-console.png");
    editor->sheet.reset();

    editor->setSize (1024, 576);
    auto* banner = new ui::MissingFileBanner (*editor, [] { return AmpProcessor::missingFileMessage ("Bass Amp 3", "channel"); });
    ASSERT_TRUE (banner->isVisible());
    keep (shot(), "files/banner-over-console.png");
}

// A project whose embedded cabinet impulse is a file the cabinet cannot read: the rest restores,
// and the banner names the impulse and why it cannot be played.
TEST_F (ProductShots, TheBannerOfARefusedCabinetImpulse)
{
    const auto crafted = ::quen::test::audio::craftedAudio()[0].bytes;   // 65 bits per sample
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    auto root = state::decodeBlock (saved.getData(), static_cast<int> (saved.getSize()));
    auto live = root.getChildWithName ("Live").getChild (0);
    live.setProperty ("cab_ir_user", state::EmbeddedIrStore::contentHash (crafted.data(), crafted.size()), nullptr);
    live.setProperty ("cab_ir_name", "Studio 4x12", nullptr);
    live.setProperty ("cab_ir_from", "Studio 4x12.wav", nullptr);
    root.removeChild (root.getChildWithName ("EmbeddedIRs"), nullptr);
    juce::ValueTree embedded ("EmbeddedIRs"), ir ("IR");
    ir.setProperty ("data", juce::var (juce::MemoryBlock (crafted.data(), crafted.size())), nullptr);
    embedded.appendChild (ir, nullptr);
    root.appendChild (embedded, nullptr);
    const auto block = state::encodeBlock (root);
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    processor.timerCallback();

    editor->setSize (1024, 576);
    auto* banner = new ui::MissingFileBanner (*editor, [this] { return processor.missingFileText(); });
    ASSERT_TRUE (banner->isVisible());
    EXPECT_TRUE (banner->shownText().contains ("cannot be played: its file states 65 bits per sample")) << banner->shownText();
    keep (shot(), "files/banner-refused-impulse.png");
}

// A host running the instance past the rate the chain can process: the banner says the sound
// passes through untouched and names the rate.
TEST_F (ProductShots, TheBannerOfARatePastTheChain)
{
    processor.prepareToPlay (3100000.0, 512);
    processor.timerCallback();
    editor->setSize (1024, 576);
    auto* banner = new ui::MissingFileBanner (*editor, [this] { return processor.missingFileText(); });
    ASSERT_TRUE (banner->isVisible());
    EXPECT_TRUE (banner->shownText().contains ("3100000 Hz, past the 3 MHz it can process")) << banner->shownText();
    keep (shot(), "files/banner-rate-past-chain.png");
}

TEST (ProductShotsPage, FactoryMissingPage)
{
    AmpProcessor processor { productWithFace() };
    ui::FactoryMissingEditor page (processor, *processor.product);
    page.setSize (720, 420);
    const auto image = ::quen::test::snapshot (page);
    EXPECT_TRUE (::quen::test::showsColour (image, image.getBounds(), juce::Colours::white, 80));
    ::quen::test::keepImage (image, "files/factory-missing.png");
}
