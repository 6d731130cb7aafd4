// The window's size as a kept setting: two editors over two processors in one process, each
// writing only what the player changed in it, and the size the next editor opens at.
#include "ConsoleFixture.h"
#include "FakeSeams.h"

#include "processor/AmpProcessor.h"
#include "processor/SettingsStore.h"

#include <gtest/gtest.h>

using veldra::face::Console;

namespace
{
std::unique_ptr<Console> consoleOver (veldra::AmpProcessor& processor)
{
    return std::make_unique<Console> (processor, std::make_unique<quen::test::TestPicture>(), quen::test::testPlaces(), Console::Look {});
}

struct KeptSettings : ::testing::Test
{
    quen::test::FakeMenus menus;
    quen::test::FakeDialogs dialogs;
    kestrune::appkit::SettingsStore& store = kestrune::appkit::SettingsStore::forProduct (quen::test::filesProduct());
    void SetUp() override { store.settingsFile().deleteFile(); }
    void TearDown() override { store.settingsFile().deleteFile(); }
};
} // namespace

TEST_F (KeptSettings, TwoEditorsWriteOnlyWhatThePlayerChangedInEach)
{
    veldra::AmpProcessor first { quen::test::filesProduct() }, second { quen::test::filesProduct() };
    auto a = consoleOver (first);
    auto b = consoleOver (second);
    EXPECT_EQ (a->getWidth(), 1024);
    EXPECT_FALSE (store.getValue ("window_size", {}).isString()) << "building an editor keeps no size nobody chose";

    a->setSize (1400, 788);      // the player drags the corner of the first window
    b->setDriveSteps (true);     // and changes another setting in the second
    a.reset();                   // closed before the size had rested: kept all the same
    EXPECT_EQ (store.getValue ("window_size", {}).toString(), "1400x788");
    b.reset();                   // closing the other, untouched window writes no size over it
    EXPECT_EQ (store.getValue ("window_size", {}).toString(), "1400x788");
    EXPECT_TRUE ((bool) store.getValue ("drive_steps", false));

    auto next = consoleOver (first);
    EXPECT_EQ (next->getWidth(), 1400);
    EXPECT_EQ (next->getHeight(), 788);
    next->setSize (1600, 900);   // a later size replaces it
    next.reset();
    EXPECT_EQ (store.getValue ("window_size", {}).toString(), "1600x900");
}

TEST_F (KeptSettings, AStoredSizeIsReadWithinTheLimitsOnTheCanvasAspect)
{
    struct Case
    {
        juce::var stored;
        int w, h;
    };
    const Case cases[] = {
        { "1280x720", 1280, 720 },   { "1280x100", 1280, 720 },  // the aspect is the canvas's
        { "5000x3000", 2048, 1153 }, { "100x60", 960, 540 },     // within the size limits
        { "wide", 1024, 576 },       { "x720", 1024, 576 },       { "-5x3", 1024, 576 }, { 17, 1024, 576 }, { {}, 1024, 576 },
    };
    for (const auto& c : cases)
    {
        const auto size = Console::keptWindowSize (c.stored);
        EXPECT_EQ (size, juce::Point<int> (c.w, c.h)) << c.stored.toString();
    }
}
