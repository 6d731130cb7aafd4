// The host parameter table of a fresh instance of this product, checked row by row against the
// published table: order, ids, names, kinds, ranges, steps, skews (each stated centre at
// mid-travel), defaults, version hints and units; and display names no two parameters share.
#include "processor/ParameterLayout.h"
#include "processor/ParameterLayoutList.h"
#include "processor/SharedConstants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace veldra;

namespace
{
constexpr double none = std::numeric_limits<double>::quiet_NaN();

// One expected parameter. The numbers are written as doubles and narrowed to float where the
// parameter holds floats, so the table can use plain decimals such as 0.1.
struct Row
{
    const char* id;
    const char* name;
    // Must match what kindOf returns for the parameter's class; a switch and a two-entry choice
    // share the range 0 to 1, so the range alone would not tell them apart.
    char kind;                 // b switch, f float, i integer, c choice
    // For choices the end is an index and not a count: delay_div ends at 12 and so has thirteen
    // entries. Switches are written as 0 to 1 in steps of 1.
    double start, end, step;   // choices: end = entries - 1
    // Follows from the centre where one is given: skew = ln 0.5 / ln ((centre - start) / (end -
    // start)). For 0 to 1000 with 80 in the middle that is -0.6931 / -2.5257 = 0.2744. Changing a
    // range or a centre therefore means working out the skew again.
    double skew;               // as stored; 1 when linear
    // Rows with a round skew such as 0.5 or 0.4 give the skew itself and leave this at none; their
    // midpoint is not checked separately.
    double centre;             // the value stated at mid-travel, or none
    // Independent of the centre: chorus_crossover_hz has 300 at mid-travel but starts at 200, the
    // lowest value of its range.
    double defaultValue;       // plain; switches 0/1, choices their index
};

// The published table, with this product's lineup defaults and an empty device library.
const Row table[] = {
    { "tuner_on", "Tuner", 'b', 0, 1, 1, 1, none, 1 },
    { "tuner_mute", "Tuner Mute", 'b', 0, 1, 1, 1, none, 0 },
    { "preamp_on", "Amp", 'b', 0, 1, 1, 1, none, 1 },
    { "reverb_on", "Reverb", 'b', 0, 1, 1, 1, none, 1 },
    { "in_trim", "Input Trim", 'f', -24, 24, 0.1, 1, none, 0 },
    { "out_trim", "Output Trim", 'f', -24, 24, 0.1, 1, none, 0 },
    { "limiter_on", "Limiter", 'b', 0, 1, 1, 1, none, 1 },
    { "limiter_ceiling", "Limiter Ceiling", 'f', -3, -0.1, 0.1, 1, none, -0.3 },
    { "out_boost", "Boost Level", 'f', -3, 9, 1, 1, none, 3 },
    { "gate_on", "Gate", 'b', 0, 1, 1, 1, none, 0 },
    { "gate_threshold", "Gate Threshold", 'f', -80, -10, 1, 1, none, -50 },
    { "gate_pos", "Gate Mute At", 'c', 0, 1, 1, 1, none, 1 },
    { "gate_decay", "Gate Decay", 'c', 0, 1, 1, 1, none, 0 },
    { "preamp_eq_mode", "Amp EQ", 'c', 0, 1, 1, 1, none, 0 },
    { "preamp_smooth", "Amp Smooth", 'b', 0, 1, 1, 1, none, 0 },
    { "preamp_sel1", "Amp Select 1", 'i', 0, 15, 1, 1, none, 0 },
    { "preamp_sel2", "Amp Select 2", 'i', 0, 15, 1, 1, none, 0 },
    { "preamp_device", "Amp Device", 'i', 0, 127, 1, 1, none, 0 },
    { "preamp_meas1", "Amp 1", 'f', 0, 1, 0.001, 1, none, 0.5 },
    { "preamp_meas2", "Amp 2", 'f', 0, 1, 0.001, 1, none, 0.5 },
    { "preamp_meas3", "Amp 3", 'f', 0, 1, 0.001, 1, none, 0.5 },
    { "preamp_meas4", "Amp 4", 'f', 0, 1, 0.001, 1, none, 0.5 },
    { "preamp_meas5", "Amp 5", 'f', 0, 1, 0.001, 1, none, 0.5 },
    { "preamp_meas6", "Amp 6", 'f', 0, 1, 0.001, 1, none, 0.5 },
    { "preamp_gain", "Gain", 'f', 0, 10, 0.01, 1, none, 5 },
    { "preamp_boost", "Amp Boost", 'b', 0, 1, 1, 1, none, 0 },
    { "preamp_eq_hpf_on", "Amp EQ HPF", 'b', 0, 1, 1, 1, none, 0 },
    { "preamp_eq_hpf_hz", "Amp EQ HPF Freq", 'f', 0, 1000, 0.1, 0.274434537, 80, 80 },
    { "preamp_eq_hpf_slope", "Amp EQ HPF Slope", 'c', 0, 4, 1, 1, none, 1 },
    { "preamp_eq_lpf_on", "Amp EQ LPF", 'b', 0, 1, 1, 1, none, 0 },
    { "preamp_eq_lpf_hz", "Amp EQ LPF Freq", 'f', 1200, 20000, 0.1, 0.681604683, 8000, 10000 },
    { "preamp_eq_lpf_slope", "Amp EQ LPF Slope", 'c', 0, 4, 1, 1, none, 1 },
    { "preamp_eq_lo_db", "Amp EQ Lo", 'f', -15, 15, 0.1, 1, none, 0 },
    { "preamp_eq_lo_hz", "Amp EQ Lo Freq", 'f', 30, 500, 0.1, 0.364002496, 100, 100 },
    { "preamp_eq_hi_db", "Amp EQ Hi", 'f', -15, 15, 0.1, 1, none, 0 },
    { "preamp_eq_hi_hz", "Amp EQ Hi Freq", 'f', 1500, 16000, 0.1, 0.592397392, 6000, 8000 },
    { "preamp_eq_b1_db", "Amp EQ B1", 'f', -15, 15, 0.1, 1, none, 0 },
    { "preamp_eq_b1_hz", "Amp EQ B1 Freq", 'f', 60, 3000, 0.1, 0.32131514, 400, 400 },
    { "preamp_eq_b1_q", "Amp EQ B1 Q", 'f', 0.3, 6, 0.01, 0.5, none, 1 },
    { "preamp_eq_b2_db", "Amp EQ B2", 'f', -15, 15, 0.1, 1, none, 0 },
    { "preamp_eq_b2_hz", "Amp EQ B2 Freq", 'f', 300, 12000, 0.1, 0.41477716, 2500, 2500 },
    { "preamp_eq_b2_q", "Amp EQ B2 Q", 'f', 0.3, 6, 0.01, 0.5, none, 1 },
    { "preamp_eq_b3_on", "Amp EQ B3 On", 'b', 0, 1, 1, 1, none, 0 },
    { "preamp_eq_b3_db", "Amp EQ B3", 'f', -15, 15, 0.1, 1, none, 0 },
    { "preamp_eq_b3_hz", "Amp EQ B3 Freq", 'f', 100, 12000, 0.1, 0.49095735, 3000, 3000 },
    { "preamp_eq_b3_q", "Amp EQ B3 Q", 'f', 1, 18, 0.01, 0.5, none, 8 },
    { "cab_on", "Cabinet", 'b', 0, 1, 1, 1, none, 1 },
    { "cab_hpf_on", "Cab HPF", 'b', 0, 1, 1, 1, none, 0 },
    { "cab_hpf_hz", "Cab HPF Hz", 'f', 0, 1000, 1, 0.5, none, 80 },
    { "cab_hpf_slope", "Cab HPF Slope", 'c', 0, 4, 1, 1, none, 1 },
    { "cab_lpf_on", "Cab LPF", 'b', 0, 1, 1, 1, none, 0 },
    { "cab_lpf_hz", "Cab LPF Hz", 'f', 1200, 20000, 10, 0.5, none, 7000 },
    { "cab_lpf_slope", "Cab LPF Slope", 'c', 0, 4, 1, 1, none, 1 },
    { "cab_trim_on", "Cab Trim", 'b', 0, 1, 1, 1, none, 0 },
    { "cab_trim", "Cab Trim Length", 'f', 0.001, 1, 0.001, 1, none, 1 },
    { "cab_phase", "Cab Phase", 'b', 0, 1, 1, 1, none, 0 },
    { "stereo_mode", "Stereo Mode", 'c', 0, 2, 1, 1, none, 0 },
    { "pack_level_comp", "Pack Level Comp", 'b', 0, 1, 1, 1, none, 1 },
    { "cab_ir", "Cabinet IR", 'c', 0, 30, 1, 1, none, 29 },
    { "delay_on", "Delay", 'b', 0, 1, 1, 1, none, 1 },
    { "delay_sync", "Delay Sync", 'b', 0, 1, 1, 1, none, 1 },
    { "delay_host_tempo", "Delay Follows Host", 'b', 0, 1, 1, 1, none, 1 },
    { "delay_div", "Delay Division", 'c', 0, 12, 1, 1, none, 5 },
    { "delay_bpm", "Delay BPM", 'f', 40, 240, 0.1, 1, none, 120 },
    { "delay_time_ms", "Delay Time", 'f', 20, 2000, 1, 0.5, none, 350 },
    { "delay_repeats", "Delay Repeats", 'f', 0, 100, 0.1, 1, none, 35 },
    { "delay_dark", "Delay Dark", 'f', 0, 100, 0.1, 1, none, 45 },
    { "delay_offset", "Delay Offset", 'f', -30, 30, 0.1, 1, none, 0 },
    { "delay_mix", "Delay Mix", 'f', 0, 100, 0.1, 1, none, 0 },
    { "delay_place", "Delay Place", 'c', 0, 1, 1, 1, none, 0 },
    { "reverb_type", "Reverb Type", 'c', 0, 5, 1, 1, none, 3 },
    { "reverb_mix", "Mix", 'f', 0, 100, 0.1, 1, none, 0 },
    { "reverb_decay", "Reverb Decay", 'f', 0.5, 2, 0.01, 0.630929768, 1, 1 },
    { "reverb_predelay", "Reverb Predelay", 'f', 0, 100, 1, 1, none, 0 },
    { "reverb_hpf_hz", "Reverb HPF Hz", 'f', 40, 500, 0.1, 0.396265298, 120, 120 },
    { "reverb_place", "Reverb Place", 'c', 0, 1, 1, 1, none, 0 },
    { "quen_channel", "Channel", 'c', 0, 1, 1, 1, none, 0 },
    { "quen_presence", "Presence", 'f', 0, 1, 0.001, 1, none, 0.2 },
    { "comp_on", "Comp", 'b', 0, 1, 1, 1, none, 1 },
    { "comp", "Comp Mix", 'f', 0, 1, 0.001, 1, none, 0.75 },
    { "comp_attack", "Comp Attack", 'c', 0, 2, 1, 1, none, 1 },
    { "comp_release", "Comp Release", 'c', 0, 2, 1, 1, none, 0 },
    { "comp_character", "Comp Character", 'c', 0, 4, 1, 1, none, 2 },
    { "comp_threshold", "Comp Threshold", 'f', -48, 0, 0.1, 1, none, -24 },
    { "comp_ratio", "Comp Ratio", 'f', 1.5, 10, 0.01, 0.5, none, 4 },
    { "octave_on", "Octave", 'b', 0, 1, 1, 1, none, 1 },
    { "octave", "Octave Amount", 'f', 0, 1, 0.001, 1, none, 0 },
    { "octave_tone_hz", "Octave Tone Hz", 'f', 30, 2000, 0.1, 0.224611744, 120, 120 },
    { "filter_on", "Envelope", 'b', 0, 1, 1, 1, none, 1 },
    { "filter", "Envelope Amount", 'f', 0, 1, 0.001, 1, none, 0 },
    { "filter_mode", "Envelope Mode", 'c', 0, 1, 1, 1, none, 0 },
    { "filter_direction", "Envelope Direction", 'c', 0, 1, 1, 1, none, 0 },
    { "filter_resonance", "Envelope Resonance", 'f', 0.5, 12, 0.01, 0.5, none, 4 },
    { "filter_range", "Envelope Range", 'c', 0, 2, 1, 1, none, 1 },
    { "filter_keep_lows", "Envelope Keep Lows", 'b', 0, 1, 1, 1, none, 1 },
    { "filter_keep_hz", "Envelope Keep Lows Hz", 'f', 80, 300, 1, 1, none, 150 },
    { "filter_release_ms", "Envelope Release ms", 'f', 5, 2000, 1, 0.4, none, 120 },
    { "chorus_on", "Chorus", 'b', 0, 1, 1, 1, none, 1 },
    { "chorus", "Chorus Amount", 'f', 0, 1, 0.001, 1, none, 0 },
    { "chorus_rate_hz", "Chorus Rate Hz", 'f', 0.05, 10, 0.01, 0.4, none, 0.7 },
    { "chorus_crossover_hz", "Chorus Crossover Hz", 'f', 200, 500, 0.1, 0.630929768, 300, 200 },
    { "octave_present", "Octave In Strip", 'b', 0, 1, 1, 1, none, 1 },
    { "filter_present", "Envelope In Strip", 'b', 0, 1, 1, 1, none, 0 },
    { "chorus_present", "Chorus In Strip", 'b', 0, 1, 1, 1, none, 1 },
    { "delay_present", "Delay In Strip", 'b', 0, 1, 1, 1, none, 0 },
    { "reverb_present", "Reverb In Strip", 'b', 0, 1, 1, 1, none, 1 },
    { "amp_blend_wet", "Amp Blend", 'f', 0, 1, 0.001, 1, none, 0.8 },
    { "amp_blend_hz", "Amp Blend Hz", 'f', 80, 250, 0.1, 0.781184137, 150, 150 },
    { "amp_blend_invert", "Amp Blend Invert", 'b', 0, 1, 1, 1, none, 0 },
    { "cab_mix", "Cab Mix", 'f', 0, 100, 0.1, 1, none, 70 },
    { "bass_hpf_on", "Bass HPF On", 'b', 0, 1, 1, 1, none, 1 },
    { "bass_hpf", "Bass HPF", 'c', 0, 1, 1, 1, none, 0 },
    { "bass_hpf_hz_4", "Bass HPF 4 Hz", 'f', 20, 60, 0.1, 1, none, 32 },
    { "bass_hpf_hz_5", "Bass HPF 5 Hz", 'f', 15, 45, 0.1, 1, none, 22 },
    { "bass_lpf_on", "Bass LPF On", 'b', 0, 1, 1, 1, none, 1 },
    { "bass_lpf", "Bass LPF", 'c', 0, 1, 1, 1, none, 0 },
    { "bass_lpf_hz_fingers", "Bass LPF Fingers Hz", 'f', 2000, 8000, 0.1, 0.791743994, 4500, 4500 },
    { "bass_lpf_hz_slap", "Bass LPF Slap Hz", 'f', 5000, 16000, 0.1, 0.775490403, 9500, 9500 },
};

// The four classes are separate, none derived from another, so the order of the casts does not
// matter. Anything else, a null pointer included, gives '?', which no row uses, so the comparison
// fails.
char kindOf (juce::AudioProcessorParameter* p)
{
    if (dynamic_cast<juce::AudioParameterBool*> (p) != nullptr) return 'b';
    if (dynamic_cast<juce::AudioParameterChoice*> (p) != nullptr) return 'c';
    if (dynamic_cast<juce::AudioParameterInt*> (p) != nullptr) return 'i';
    if (dynamic_cast<juce::AudioParameterFloat*> (p) != nullptr) return 'f';
    return '?';
}
} // namespace

TEST (ParameterLayout, ProductTableMatchesRowByRow)
{
    // An empty library has no device to take defaults from, which is why the table can state 0 for
    // the device and both selects and 0.5 for the six knobs.
    ParameterLayoutList list (productParameterLayout (device::DeviceLibrary {}));
    auto& params = list.parameters();
    // Both sizes are asserted before the loop, because the loop indexes the table by parameter
    // number; a longer parameter list would otherwise read past the table's end.
    ASSERT_EQ (params.size(), 118);
    ASSERT_EQ (std::size (table), 118u);

    for (int i = 0; i < params.size(); ++i)
    {
        const Row& row = table[i];
        // The list holds the base class, which has no range or id; the assert that follows stops
        // the test before a failed cast is used.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr) << row.id;
        // Names the row in every failure below. The number counts from 1, so the first parameter
        // is reported as #1.
        SCOPED_TRACE (testing::Message() << "#" << i + 1 << " " << row.id);
        // Ids are compared in table order, so inserting a parameter in the middle makes every
        // later row fail, not just the new one.
        EXPECT_EQ (p->getParameterID(), juce::String (row.id));
        // The argument is the greatest length wanted; 100 is longer than any name in the table, so
        // nothing is cut before the comparison.
        EXPECT_EQ (p->getName (100), juce::String (row.name));
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_TRUE (p->getLabel().isEmpty());
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_EQ (kindOf (p), row.kind);

        const auto& range = p->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, float (row.start));
        EXPECT_FLOAT_EQ (range.end, float (row.end));
        EXPECT_FLOAT_EQ (range.interval, float (row.step));
        // A skew computed from a centre is a rounded float and the table gives about nine digits,
        // so this allows a small difference where the range limits are compared more tightly.
        EXPECT_NEAR (range.skew, row.skew, 1e-6);
        // NaN compares unequal even to itself, so testing against none with == would never skip a
        // row.
        if (! std::isnan (row.centre))
        {
            // Checks the skew by its effect. For preamp_eq_lo_hz, 100 lies (100 - 30) / (500 - 30)
            // = 0.149 of the way up, and 0.149 to the power 0.364 is 0.5.
            EXPECT_NEAR (range.convertTo0to1 (float (row.centre)), 0.5, 1e-6);
        }
        // The default is stored normalised: allow the float round trip, relative to the value.
        EXPECT_NEAR (range.convertFrom0to1 (p->getDefaultValue()), row.defaultValue, 1e-6 * std::max (1.0, std::abs (row.defaultValue)));
    }
}

// Hosts list parameters by display name alone: no two may read the same, or a user cannot tell
// a switch from the control it switches.
TEST (ParameterLayout, DisplayNamesAreDistinct)
{
    ParameterLayoutList list (productParameterLayout (device::DeviceLibrary {}));
    std::map<juce::String, juce::String> idByName;
    for (auto* p : list.parameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        // When the name is already in the map, emplace inserts nothing and returns the earlier
        // entry. That is how the message can give both ids: the current parameter's and the one
        // that had the name first.
        const auto [at, added] = idByName.emplace (ranged->getName (100), ranged->getParameterID());
        EXPECT_TRUE (added) << ranged->getParameterID() << " and " << at->second << " are both named \"" << at->first << "\"";
    }
}

TEST (ParameterLayout, ChoiceListsAreTheSharedOnes)
{
    ParameterLayoutList list (productParameterLayout (device::DeviceLibrary {}));
    struct Case { const char* id; juce::StringArray choices; };
    // Lists are compared whole, order included, because the parameter's value is an index into
    // them: swapping two entries would change what an index selects. The channel names have no
    // shared list and are written out here.
    const Case cases[] = {
        { "gate_pos", shared::gateMuteChoices }, { "preamp_eq_hpf_slope", shared::slopeChoices },
        { "cab_ir", shared::factoryCabIrTitles }, { "delay_div", shared::noteDivisionChoices },
        { "reverb_type", shared::reverbTypeChoices }, { "comp_character", shared::compCharacterChoices },
        { "bass_lpf", shared::bassTechniqueChoices }, { "quen_channel", { "SLOW", "FAST" } },
    };
    for (auto& c : cases)
    {
        // The cast gives null for an id that is not found as well as for a parameter that is not a
        // choice, so the assert below covers both.
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (list.find (c.id));
        ASSERT_NE (choice, nullptr) << c.id;
        EXPECT_EQ (choice->choices, c.choices) << c.id;
    }
    // 29 is the default that the table states for cab_ir. Comparing with the shared list would
    // still pass after that list was reordered; this pins the title the default index stands for.
    EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice*> (list.find ("cab_ir"))->choices[29], "RED GIANT");
}

TEST (ParameterLayout, InitialOptionsGiveTheMainTableAlone)
{
    // Plain options leave out the product's own parameters. What remains is the first 76 rows,
    // ending at reverb_place; the other 42 of the 118 start at quen_channel.
    ParameterLayoutList list (createParameterLayout ("QuenmarBass", LayoutOptions {}, device::DeviceLibrary {}));
    auto& params = list.parameters();
    // Asserted first, because the loop below uses the fixed bound 76 on both the parameters and
    // the table.
    ASSERT_EQ (params.size(), 76);
    // Only ids and order are compared with the table. Defaults may differ, as the reverb mix
    // shows: 30 with plain options but 0 in the product's row.
    for (int i = 0; i < 76; ++i)
        EXPECT_EQ (dynamic_cast<juce::RangedAudioParameter*> (params[i])->getParameterID(), juce::String (table[i].id));

    auto plainDefault = [&] (const char* id) { auto* p = list.find (id); return p->convertFrom0to1 (p->getDefaultValue()); };
    EXPECT_FLOAT_EQ (plainDefault ("reverb_type"), 3.0f);   // "Plate"
    EXPECT_FLOAT_EQ (plainDefault ("reverb_mix"), 30.0f);
    EXPECT_FLOAT_EQ (plainDefault ("preamp_device"), 0.0f);

    LayoutOptions unknownReverb;
    // A name that is not in the list selects the first entry and does not fail. The check reads
    // the normalised default, where 0 is index 0 without any conversion.
    unknownReverb.reverbType = "Cathedral";
    ParameterLayoutList other (createParameterLayout ("QuenmarBass", unknownReverb, device::DeviceLibrary {}));
    EXPECT_FLOAT_EQ (other.find ("reverb_type")->getDefaultValue(), 0.0f);   // "Ambience"
}

TEST (ParameterLayout, FactoryDefaultsKeepTheirFixedValues)
{
    // Each option is set away from the value expected below, so a factory default that followed
    // the options would be caught: the mix would come out as 55 instead of 30, and the stereo mode
    // as 2 instead of 0.
    LayoutOptions options;
    options.reverbMix = 55.0f;
    options.delayMix = 20.0f;
    options.stereoMode = 2;
    options.reverbType = "Hall";
    ParameterLayoutList list (createParameterLayout ("QuenmarBass", options, device::DeviceLibrary {}));

    struct Case { const char* id; float plain; };
    // The gate threshold and the cabinet are not touched by the options above; for them the
    // factory value equals the default in the table.
    const Case cases[] = {
        { "reverb_mix", 30.0f }, { "delay_mix", 0.0f }, { "stereo_mode", 0.0f }, { "reverb_type", 3.0f },
        { "preamp_device", 7.0f }, { "gate_threshold", -50.0f }, { "cab_ir", 29.0f },
    };
    for (auto& c : cases)
    {
        auto* p = list.find (c.id);
        // The second argument comes back as the default of preamp_device and leaves the other
        // cases alone. factoryDefault works on the 0..1 scale, so the plain number is converted
        // before comparing: 7 in a range of 0 to 127 becomes 7 / 127, about 0.055.
        EXPECT_NEAR (factoryDefault (*p, 7), p->convertTo0to1 (c.plain), 1e-6) << c.id;
    }
    // Shows that the option did reach the parameter: its own default is 55 while its factory
    // default is 30. Without this check the test would also pass if the options were ignored
    // altogether.
    EXPECT_FLOAT_EQ (list.find ("reverb_mix")->convertFrom0to1 (list.find ("reverb_mix")->getDefaultValue()), 55.0f);
}
