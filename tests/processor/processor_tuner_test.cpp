// The timer's tuner step inside the processor: the stored settings choose the tuning, the
// reference and the display, the chain's TUNER tap feeds the analysis, and nothing is
// analysed while no editor shows the tuner.
#include "ProcessorFixture.h"

#include "processor/SettingsStore.h"
#include "processor/SharedConstants.h"
#include "processor/TunerSettings.h"

#include <cmath>

TEST (ProcessorTuner, TimerTicksAnalyseTheTunerTapWithTheStoredSettings)
{
    quen::test::TempFolders folders;
    auto& store = kestrune::appkit::SettingsStore::forProduct (veldra::quen::product());
    store.set (veldra::shared::tuner_display, 1);
    store.set (veldra::shared::tuner_reference_hz, 434);   // snaps to 432
    store.set (veldra::shared::tuner_tuning, "bass-5");

    veldra::AmpProcessor p (veldra::quen::product());
    bool editorOpen = false;
    std::uint32_t now = 5000;
    p.tunerEditorOpen = [&] { return editorOpen; };
    p.tunerClock = [&] { return now; };
    p.setRateAndBufferSizeDetails (48000.0, 256);
    p.prepareToPlay (48000.0, 256);

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    const double hz = 108.0;   // A2 at a 432 Hz reference
    std::int64_t n = 0;
    auto play = [&] (double seconds) {
        for (int b = 0; b < (int) (seconds * 48000.0 / 256.0); ++b)
        {
            for (int i = 0; i < 256; ++i, ++n)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, i, (float) (0.3 * std::sin (6.283185307179586 * hz * (double) n / 48000.0)));
            p.processBlock (buffer, midi);
            if (b % 6 == 5)
            {
                now += 32;
                p.timerCallback();
            }
        }
    };

    play (0.5);
    EXPECT_EQ (p.tuner.detector.appliedId, "bass-5");
    EXPECT_EQ (p.tuner.detector.referenceHz, 432.0);
    EXPECT_EQ (p.tuner.pitch.frequencyHz, 0.0f);   // no editor: nothing analysed
    EXPECT_TRUE (p.tuner.strobe->resetRequested);

    editorOpen = true;
    play (1.5);
    EXPECT_NEAR (p.tuner.pitch.frequencyHz, hz, 0.01);
    EXPECT_NEAR (p.tuner.pitch.cents, 0.0, 0.2);
    EXPECT_EQ (p.tuner.strobe->note, 45);
    EXPECT_TRUE (p.tuner.strobe->running);
}

// A hand-edited settings file: a reference beyond an int snaps as the number it is (1e10 Hz is
// nearest 445, not 432 as the lowest int the undefined conversion gave), one that is not finite
// is the default; the floor alike.
TEST (ProcessorTuner, StoredNumbersBeyondAnIntSnapAsTheNumbersTheyAre)
{
    struct Case
    {
        const char* stored;
        int reference, floorDb;
    };
    const Case cases[] = {
        { "1e10", 445, -50 }, { "-1e10", 432, -80 }, { "10000000000", 445, -50 }, { "4294967736", 445, -50 },
        { "1e999", 440, -60 }, { "-1e999", 440, -60 }, { "441", 441, -50 },
    };
    for (const auto& c : cases)
    {
        quen::test::TempFolders folders;
        const auto file = kestrune::appkit::SettingsStore::forProduct (veldra::quen::product()).settingsFile();
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText (juce::String ("{\"tuner_reference_hz\": ") + c.stored + ", \"tuner_floor_db\": " + c.stored + "}"));
        EXPECT_EQ (veldra::tunerReferenceHz (veldra::quen::product()), c.reference) << c.stored;
        EXPECT_EQ (veldra::tunerFloorDb (veldra::quen::product()), c.floorDb) << c.stored;
    }
}
