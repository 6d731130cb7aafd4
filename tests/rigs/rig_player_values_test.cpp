// The message-side values the rig player starts from: control defaults, whether sections shape
// the tone, the stage filter settings and the order of the reset.
#include "rigs/ControlDefaults.h"
#include "rigs/PlayerReset.h"
#include "rigs/StageFilters.h"

#include <gtest/gtest.h>

using namespace veldra::device;
using namespace kestrune::rigplayer;

// Each row pairs a control with the exact string defaultSetting must return, and c.what names the
// row that fails. The value comes back as it was stored: " Off " is recognised as the off word in
// spite of its spaces and capital, yet it is returned with both.
TEST (RigPlayerValues, ControlDefaults)
{
    auto control = [] (int32_t role, std::vector<std::string> values, int32_t sweep = 0) {
        RigControl c;
        c.name = "c";
        c.role = role;
        c.values = std::move (values);
        c.sweep = sweep;
        return c;
    };
    // The gain rows look for the value nearest the middle of the knob. With a sweep of 10 the
    // middle is 5, so "4" and "6" are equally near and the one listed first wins. Entries that
    // aren't numbers are passed over: of "x", "1000000" and " 3 " just the last counts, and if no
    // entry is a number the first value is taken.
    std::vector<std::string> zeroToTen, oneToTen;
    for (int i = 0; i <= 10; ++i)
    {
        zeroToTen.push_back (std::to_string (i));
        if (i > 0)
            oneToTen.push_back (std::to_string (i));
    }
    struct Case { const char* what; RigControl c; std::string expected; };
    const Case cases[] = {
        { "no values", control (RigControl::gain, {}), "" },
        { "boost starts off", control (RigControl::boost, { "On", " Off " }), " Off " },
        { "boost without off word", control (RigControl::boost, { "1", "2" }), "1" },
        { "boost with empty value", control (RigControl::boost, { "hi", "" }), "" },
        { "gain 0..10", control (RigControl::gain, zeroToTen), "5" },
        { "gain 1..10", control (RigControl::gain, oneToTen), "5" },
        { "gain tie goes to the earlier", control (RigControl::gain, { "0", "4", "6", "10" }, 10), "4" },
        { "gain of words", control (RigControl::gain, { "low", "high" }), "low" },
        { "seven digits are not a number", control (RigControl::gain, { "x", "1000000", " 3 " }), " 3 " },
        { "other roles start at the first", control (RigControl::channel, { "B", "A" }), "B" },
    };
    for (auto& c : cases)
        EXPECT_EQ (defaultSetting (c.c), c.expected) << c.what;
}

// A section counts if it could change the sound: a continuous one unless its trusted range
// contradicts itself, a stepped one as soon as a position holds a band.
TEST (RigPlayerValues, SectionsShapeTone)
{
    ToneSection continuous;
    continuous.sweep = 10;
    EXPECT_TRUE (sectionsShapeTone ({ continuous }));       // no bands, no trusted range

    // Index 5 above index 2 rules the section out while there are three levels. With one level the
    // indices no longer matter and the same range passes, which also shows that a high corner of 0
    // beside a low corner of 100 is not taken as a contradiction.
    auto contradictory = continuous;
    contradictory.trusted = { 100, 0, 5, 2, 0, 3 };           // low index above high index
    EXPECT_FALSE (sectionsShapeTone ({ contradictory }));
    contradictory.trusted.levels = 1;
    EXPECT_TRUE (sectionsShapeTone ({ contradictory }));
    // The indices 0 and 4 are in order here, so the corners alone, 5000 above 200, make the range
    // unusable.
    auto inverted = continuous;
    inverted.trusted = { 5000, 200, 0, 4, 0, 3 };             // low corner above high corner
    EXPECT_FALSE (sectionsShapeTone ({ inverted }));

    // Two positions without bands shape nothing. One band in the second position is enough,
    // whichever position is selected, and a single such section carries the whole list even next
    // to an unusable one.
    ToneSection stepped;
    stepped.positions.resize (2);
    EXPECT_FALSE (sectionsShapeTone ({ stepped, inverted }));
    stepped.positions[1].bands.push_back ({});
    EXPECT_TRUE (sectionsShapeTone ({ inverted, stepped }));
    EXPECT_FALSE (sectionsShapeTone ({}));
}

// The order is the slope divided by 6 dB per octave: 24 gives 4 and 48 gives 8. A slope of 20 is
// no multiple of 6, 54 would need order 9, the placement word is case-sensitive, and 0 Hz or a
// slope of 0 means no filter. A spec that is refused yields the default setting, not a nearby
// valid one.
TEST (RigPlayerValues, StageFilterSettings)
{
    struct Case { FilterSpec spec; StageFilterSetting expected; };
    const Case cases[] = {
        { { 80, 24, "pre" }, { 80, 4, StageFilterSetting::pre } },
        { { 9000, 48, "post" }, { 9000, 8, StageFilterSetting::post } },
        { { 80, 20, "pre" }, {} },
        { { 80, 54, "pre" }, {} },
        { { 80, 24, "Pre" }, {} },
        { { 0, 24, "pre" }, {} },
        { { 80, 0, "post" }, {} },
    };
    for (auto& c : cases)
    {
        ChainStage stage;
        stage.kind = ChainStage::capture;
        stage.highPass = c.spec;
        // This low-pass stays valid in each row, so a refused high-pass must not take it down too.
        stage.lowPass = { 5000, 12, "post" };
        auto settings = stageFilterSettings (stage);
        EXPECT_EQ (settings.highPass, c.expected) << c.spec.hz << " " << c.spec.dbPerOct << " " << c.spec.placement;
        EXPECT_EQ (settings.lowPass, (StageFilterSetting { 5000, 2, StageFilterSetting::post }));   // judged apart
        // The specs are left in place and just the kind changes: an equaliser stage gets no stage
        // filters, whatever its specs say.
        stage.kind = ChainStage::equaliser;
        EXPECT_EQ (stageFilterSettings (stage), StageFilterSettings {});
    }
}

TEST (RigPlayerValues, ClearRunsItsStepsInOrderAndEndsWithFiltersOff)
{
    // The recorder logs a word for each step clearPlayer calls and keeps the last stage and filter
    // settings it was handed, so both the order and the final values can be checked.
    struct Recorder : PlayerResetSteps
    {
        std::vector<std::string> steps;
        ChainStage installed;
        // Starts with filters that are on, so the comparison with the default settings at the end
        // holds only if clearPlayer really published them.
        StageFilterSettings published { { 1, 1, 1 }, { 1, 1, 1 } };
        void markUnloaded() override { steps.push_back ("unloaded"); }
        void emptySlots() override { steps.push_back ("slots"); }
        void restoreOwnStages() override { steps.push_back ("stages"); }
        void requestAudioReset() override { steps.push_back ("audio reset"); }
        void clearStageModels() override { steps.push_back ("models"); }
        void clearSelection() override { steps.push_back ("selection"); }
        void installStage (const ChainStage& s) override { steps.push_back ("stage"); installed = s; }
        void dropCaptureLoader() override { steps.push_back ("loader"); }
        void clearAlignmentTables() override { steps.push_back ("alignment"); }
        void publishIdentityBands() override { steps.push_back ("bands"); }
        void resetLevels() override { steps.push_back ("levels"); }
        void publishStageFilters (const StageFilterSettings& s) override { steps.push_back ("filters"); published = s; }
        void resetDelaysAndStatus() override { steps.push_back ("delays"); }
    } player;
    // The installed stage also starts as a capture with a high-pass, to prove that the reset
    // replaces it.
    player.installed.kind = ChainStage::capture;
    player.installed.highPass = { 80, 24, "pre" };

    clearPlayer (player);
    // The full list is compared, so a step that is missing, repeated or moved fails the test.
    EXPECT_EQ (player.steps, (std::vector<std::string> { "unloaded", "slots", "stages", "audio reset", "models", "selection", "stage",
                                                         "loader", "alignment", "bands", "levels", "filters", "delays" }));
    EXPECT_EQ (player.installed.kind, ChainStage::other);
    EXPECT_EQ (player.installed.highPass, (FilterSpec { 0, 0, "post" }));
    EXPECT_TRUE (player.installed.showCurve);
    EXPECT_EQ (player.published, StageFilterSettings {});
}
