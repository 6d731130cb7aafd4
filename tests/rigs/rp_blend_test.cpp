// Knob positions between captures: numeric keys, the crossfade table, discrete choices, gains.
#include "rigs/RigBlend.h"
#include "rigs/RigMessageSide.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace kestrune::rigplayer;
using namespace veldra::device;

CaptureFile capture (std::string file, Settings settings)
{
    CaptureFile f;
    f.file = std::move (file);
    f.settings = std::move (settings);
    return f;
}

// The captures are added in the order of positions, so a capture's index equals its position's
// index in the list. All have Boost "off", although the control also offers "on".
CaptureSet sweepSet (std::vector<int> positions)
{
    CaptureSet set;
    set.controls.push_back ({ "Gain", RigControl::gain, {}, {}, 10 });
    set.controls.push_back ({ "Boost", RigControl::boost, { "off", "on" }, {}, 0 });
    for (int p : positions)
    {
        set.controls[0].values.push_back (std::to_string (p));
        std::string name = "g";
        name += std::to_string (p);
        name += ".nam";
        set.files.push_back (capture (name, { { "Gain", std::to_string (p) }, { "Boost", "off" } }));
    }
    return set;
}

// Whitespace around the digits and leading zeros are accepted, but at most six digits. Since signs
// are refused, -1 can't be a real key and serves as the answer for text that isn't a number.
TEST (RpNumericKeys, OnlyShortDigitRunsCount)
{
    const std::pair<const char*, std::int64_t> cases[] = { { "007", 7 }, { " 12 ", 12 }, { "\t3\n", 3 }, { "999999", 999999 },
                                                           { "1234567", -1 }, { "-3", -1 }, { "", -1 }, { "1.5", -1 }, { "x", -1 } };
    for (auto [text, value] : cases)
        EXPECT_EQ (numericKey (text), value) << '"' << text << '"';
}

// lowerPoint and upperPoint are the captured positions around the knob. With full width the mix is
// the share of the gap covered: knob 1 between 0 and 5 gives 0.2. With width 0 it switches at the
// centre of 0.5: 2.4 is 0.48 of the way and stays at 0, 2.5 jumps to 1. On the last position both
// points are the same.
TEST (RpBlendTable, PositionsMixAndBeyondRange)
{
    const auto set = sweepSet ({ 0, 5, 10 });
    const Settings s { { "Gain", "0" }, { "Boost", "off" } };
    struct Case
    {
        double knob, width;
        int lower, upper;
        double mix, beyondDb;
    };
    const Case cases[] = {
        { 2.5, 1.0, 0, 1, 0.5, 0.0 }, { 7.5, 1.0, 1, 2, 0.5, 0.0 }, { 1.0, 1.0, 0, 1, 0.2, 0.0 },
        { 2.4, 0.0, 0, 1, 0.0, 0.0 }, { 2.5, 0.0, 0, 1, 1.0, 0.0 }, { 10.0, 1.0, 2, 2, 0.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        const auto b = blendAt (set, s, "Gain", c.knob, 0.5, c.width, 0.05);
        EXPECT_EQ (b.lowerPoint, c.lower) << c.knob;
        EXPECT_EQ (b.upperPoint, c.upper) << c.knob;
        EXPECT_NEAR (b.mix, c.mix, 1e-12) << c.knob << " width " << c.width;
        EXPECT_NEAR (b.beyondDb, c.beyondDb, 1e-12);
    }
    // Beyond the captured range the end capture is held and each unit of knob travel adds 0.05 dB:
    // 12 is 2 past 10, giving +0.1, and 0 is 2 below 2, giving -0.1.
    const auto high = blendAt (sweepSet ({ 2, 5, 10 }), s, "Gain", 12.0, 0.5, 1.0, 0.05);
    EXPECT_NEAR (high.beyondDb, 0.1, 1e-12);
    const auto low = blendAt (sweepSet ({ 2, 5, 10 }), s, "Gain", 0.0, 0.5, 1.0, 0.05);
    EXPECT_NEAR (low.beyondDb, -0.1, 1e-12);
    EXPECT_EQ (low.lowerCapture, 0);
}

// The second "5" adds no point, so index 1 stays and not index 2. The capture at "8" needs Boost
// "on" and is left out while the settings say "off", which makes 5 the top of the range.
TEST (RpBlendTable, DuplicatePositionKeepsTheFirstCaptureAndOtherSettingsAreFiltered)
{
    auto set = sweepSet ({ 0, 5 });
    set.files.push_back (capture ("dup.nam", { { "Gain", "5" }, { "Boost", "off" } }));
    set.files.push_back (capture ("boost.nam", { { "Gain", "8" }, { "Boost", "on" } }));
    const auto b = blendAt (set, { { "Gain", "0" }, { "Boost", "off" } }, "Gain", 5.0, 0.5, 1.0, 0.05);
    ASSERT_EQ (b.points.size(), 2u);
    EXPECT_EQ (b.lowerCapture, 1);
    EXPECT_EQ (b.upperCapture, 1);
}

TEST (RpChooseCapture, ExactBestOrNothing)
{
    CaptureSet set;
    set.controls.push_back ({ "Channel", RigControl::channel, { "A", "B" }, {}, 0 });
    set.controls.push_back ({ "Boost", RigControl::boost, { "off", "on" }, {}, 0 });
    set.files.push_back (capture ("a.nam", { { "Channel", "A" }, { "Boost", "off" } }));
    set.files.push_back (capture ("bon.nam", { { "Channel", "B" }, { "Boost", "on" } }));
    Settings s { { "Channel", "A" }, { "Boost", "off" } };
    // No B capture with Boost off: the one B capture is chosen and the settings follow it.
    EXPECT_EQ (chooseCapture (set, s, "Channel", "B"), 1);
    EXPECT_EQ (s.at ("Boost"), "on");
    const Settings before = s;
    // When no capture has the value asked for, the result is -1 and the settings must stay as they
    // were, or they would describe a capture that isn't playing.
    EXPECT_EQ (chooseCapture (set, s, "Channel", "C"), -1);
    EXPECT_EQ (s, before);
}

TEST (RpGains, LevelsAndBlendSections)
{
    // Tiny levels snap to exactly 1, so the result can be compared for equality; 6 dB is 10^(6/20)
    // = 1.9953.
    EXPECT_EQ (levelGain (0.0004), 1.0f);
    EXPECT_NEAR (levelGain (6.0), 1.9953f, 1e-4);
    BlendSection b;
    // The polarity is applied to the dry gain alone: 0 dB becomes -1, while the wet -6 dB stays
    // positive at 0.501.
    b.polarity = -1;
    b.positions.push_back ({ "1", "", 0.0, 0.0, -6.0 });
    const auto [dry, wet] = blendGainsAt (b, "1");
    EXPECT_NEAR (dry, -1.0, 1e-12);
    EXPECT_NEAR (wet, 0.501, 1e-3);
    b.polarity = 1;
    // -120 dB counts as silence and gives exactly 0. A position the section doesn't have falls
    // back to no dry signal and full wet.
    b.positions[0].dryDb = -120.0;
    EXPECT_EQ (blendGainsAt (b, "1").first, 0.0);
    EXPECT_EQ (blendGainsAt (b, "absent"), (std::pair { 0.0, 1.0 }));
}

// The player's slots: the lower captured position sits in slot A on even gaps and in slot B on
// odd ones, so one capture stays in its slot while the knob crosses a captured position.
TEST (RpPlayerSlots, SlotsFollowTheKnobAndKeysArePublished)
{
    RigPlayer audio;
    RigPlayerMessageSide rig (audio);
    ChainStage stage;
    stage.kind = ChainStage::capture;
    stage.inputDb = 0.0004;
    stage.captures = sweepSet ({ 0, 5, 10 });
    rig.installRig (stage, nullptr);
    EXPECT_EQ (rig.inputGain, 1.0f);
    EXPECT_EQ (rig.sweepName, "Gain");

    ASSERT_TRUE (rig.setSection ("Gain", 2.5));
    EXPECT_EQ (rig.slotPosition[0], 0.0);
    EXPECT_EQ (rig.slotPosition[1], 5.0);
    EXPECT_NEAR (rig.slotMix, 0.5, 1e-12);
    // The knob moves from gap 0 to gap 1. Capture 5 was the upper one in slot B and is now the
    // lower one, still in B, so just slot A has to change, from 0 to 10.
    ASSERT_TRUE (rig.setSection ("Gain", 7.5));
    EXPECT_EQ (rig.slotPosition[0], 10.0);
    EXPECT_EQ (rig.slotPosition[1], 5.0);
    // Model numbers are the capture index plus one, since 0 means no model: the capture at 5 has
    // index 1 and so key 2.
    EXPECT_EQ (rig.slotModel[1], 2u);
    EXPECT_EQ (rig.slotModel[0], 3u);
    RigPlayer::Wanted w;
    ASSERT_TRUE (audio.wanted.read (w));
    EXPECT_EQ (w.keyA, 3u);
    EXPECT_EQ (w.keyB, 2u);
    EXPECT_NEAR (w.position, 0.5f, 1e-6);
    EXPECT_EQ (rig.settings.at ("Gain"), "5");   // follows the lower captured position

    // A refused change returns false. After clear there is no sweep left, so even "Gain" is
    // refused.
    EXPECT_FALSE (rig.setPosition ("Boost", "on"));   // no capture has it
    EXPECT_FALSE (rig.setSection ("Nothing", 1.0));
    rig.clear();
    EXPECT_FALSE (rig.setSection ("Gain", 1.0));
}
} // namespace

namespace
{
// Tone and blend sections only store positions: a stepped section takes only its own values,
// a continuous one any key; a blend section sets the clean blend's gains.
TEST (RpPlayerSections, StoredPositionsAndBlendGains)
{
    RigPlayer audio;
    RigPlayerMessageSide rig (audio);
    ChainStage stage;
    stage.kind = ChainStage::capture;
    stage.captures = sweepSet ({ 0, 10 });
    // Has fixed positions and no sweep, so it takes just "dark" or "bright".
    ToneSection stepped;
    stepped.name = "Voice";
    stepped.placement = "post";
    stepped.positions.push_back ({ "dark", "", 0.0, 0.0, {}, {}, 0.0, 0.0 });
    stepped.positions.push_back ({ "bright", "", 1.0, 0.0, {}, {}, 0.0, 0.0 });
    ToneSection knob;
    knob.name = "Bass";
    knob.sweep = 10;
    knob.reference = "5";
    stage.sections = { stepped, knob };
    BlendSection blend;
    blend.name = "Blend";
    blend.sweep = 10;
    blend.positions.push_back ({ "0", "", 0.0, 0.0, -120.0 });
    blend.positions.push_back ({ "10", "", 1.0, -120.0, 0.0 });
    stage.blends = { blend };
    rig.installRig (stage, nullptr);
    // A continuous section starts at its reference on installation, while the stepped one, which
    // has none, starts empty, as the check after the refused "loud" shows.
    EXPECT_EQ (rig.sectionPositions.at ("Bass"), "5");

    EXPECT_FALSE (rig.setPosition ("Voice", "loud"));
    EXPECT_EQ (rig.sectionPositions.at ("Voice"), "");
    EXPECT_TRUE (rig.setPosition ("Voice", "bright"));
    EXPECT_TRUE (rig.setPosition ("Bass", "anything"));
    // The knob value is limited to the sweep before it is stored as text, so 12.7 becomes "10".
    EXPECT_TRUE (rig.setSection ("Bass", 12.7));
    EXPECT_EQ (rig.sectionPositions.at ("Bass"), "10");

    // 3 lies three tenths of the way from 0 to 10. The mix runs between the gains, not the
    // decibels: dry goes from 1 to 0 and stands at 0.7, wet at 0.3. Mixing in dB would put dry at
    // -36 dB.
    ASSERT_TRUE (rig.setSection ("Blend", 2.6));   // stored as "3"
    EXPECT_NEAR (rig.dryGain, 0.7f, 1e-6);
    EXPECT_NEAR (rig.wetGain, 0.3f, 1e-6);
    // The same value must reach the audio side through its atomic, or the new blend would not be
    // heard.
    EXPECT_EQ (audio.dryMixGain.load(), rig.dryGain);
}
} // namespace
