/*
 * Pins the constant data the processor is built on: the bass product's definition, the lineup's
 * defaults as laid over a LayoutOptions, and the shared choice lists with their tables, colours
 * and keys. The lineup tests follow one path, from a lineup through a function that writes into a
 * caller's options, and then read the fields back. No test depends on another having run, and none
 * needs a processor or audio.
 */
#include "processor/Product.h"
#include "processor/QuenLineup.h"
#include "processor/SharedConstants.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <tuple>

namespace
{
TEST (Product, QuenmarBassDefinition)
{
    const auto& p = veldra::quen::product();
    EXPECT_STREQ (p.id, "QuenmarBass");
    EXPECT_TRUE (p.isBass());
    EXPECT_TRUE (p.hasTuner);
    EXPECT_TRUE (p.blendFullBand);
    EXPECT_FALSE (p.hasDrive || p.hasPhaser || p.litByInstrumentDefault);
    EXPECT_DOUBLE_EQ (p.tunerLowestHz, 25.0);
    EXPECT_STREQ (p.version, "1.0.0");
    EXPECT_EQ (p.legacyTrimProperty, nullptr);
    // Compares addresses, not contents: both calls have to return the one same object.
    EXPECT_EQ (&quen::lineup(), &quen::lineup());
}

TEST (Lineup, DefaultsFillTheLayoutOptions)
{
    veldra::LayoutOptions once;
    quen::applyLineupDefaults (once);
    EXPECT_STREQ (once.deviceKey, "quenmar-reference-preamp");
    EXPECT_STREQ (once.reverbType, "Plate");
    EXPECT_EQ (once.reverbMix, 0.0f);
    EXPECT_EQ (once.delayMix, 0.0f);
    // Float equality is exact here, so a default reached through arithmetic could miss by a
    // rounding step.
    EXPECT_EQ (once.ampBlendWet, 0.8f);
    EXPECT_EQ (once.compMix, 0.75f);
    EXPECT_TRUE (once.bassLpfOn && once.compOn && once.reverbInStrip && once.octaveInStrip);
    EXPECT_FALSE (once.envelopeInStrip || once.compInStrip || once.knobsFromDevice);
    EXPECT_EQ (once.boostLevel, 3.0f);
    EXPECT_EQ (once.stereoMode, 0);
    EXPECT_EQ (once.eqBand1Hz, 400.0f);

    // Applying twice changes nothing.
    veldra::LayoutOptions twice;
    quen::applyLineupDefaults (twice);
    quen::applyLineupDefaults (twice);
    // The two C strings become std::string so that the tuples compare text rather than pointers; a
    // null in either would be undefined behaviour. A field missing from this list is not compared.
    auto fields = [] (const veldra::LayoutOptions& o)
    {
        return std::make_tuple (std::string (o.deviceKey), std::string (o.reverbType), o.reverbMix, o.delayMix, o.stereoMode,
                                o.delayOn, o.reverbOn, o.compMix, o.bassLpfOn, o.compOn, o.envelopeInStrip, o.reverbInStrip,
                                o.compInStrip, o.octaveInStrip, o.eqBand1Hz, o.ampBlendWet, o.boostLevel, o.knobsFromDevice);
    };
    EXPECT_EQ (fields (once), fields (twice));

    const auto& l = quen::lineup();
    // ASSERT, not EXPECT: a shorter list has to end the test before defaults[4] is read out of
    // bounds.
    ASSERT_EQ (l.defaults.size(), 15u);
    EXPECT_EQ (l.defaults[4].first, "comp_character");
    EXPECT_EQ (l.defaults[4].second, 2.0f);   // "Opto"
    ASSERT_EQ (l.cabinetSlots.size(), 12u);
    EXPECT_EQ (l.cabinetSlots.front().cabinetId, "rock-03-8x10-stack");
    EXPECT_EQ (l.cabinetSlots.back().cabinetId, "modern-13-4x6-neo");
}

TEST (Lineup, DefaultChannelIsClampedToTheChannels)
{
    veldra::channels::Lineup l;
    for (const char* device : { "first", "second", "third" })
    {
        veldra::channels::Lineup::Channel c;
        c.deviceKey = device;
        c.reverbType = "Hall";
        l.channels.push_back (c);
    }
    // With three channels the valid indices are 0 to 2, so -3 lands on 0 ("first") and 7 on 2
    // ("third").
    struct Case { int defaultChannel; const char* device; };
    for (const auto& c : { Case { -3, "first" }, Case { 0, "first" }, Case { 1, "second" }, Case { 2, "third" }, Case { 7, "third" } })
    {
        l.defaultChannel = c.defaultChannel;
        // Fresh options for each case, so that nothing written by the previous one can pass for an
        // untouched value.
        veldra::LayoutOptions o;
        veldra::channels::productFeatures (o, l);
        EXPECT_STREQ (o.deviceKey, c.device) << c.defaultChannel;
        EXPECT_EQ (o.reverbMix, 30.0f);     // no reverbMix on the channel: left as it was
        EXPECT_EQ (o.ampBlendWet, 1.0f);    // no blendWet: left as it was
    }

    // Without channels there is no index to clamp to, so the device key has to stay null.
    veldra::channels::Lineup empty;
    veldra::LayoutOptions o;
    veldra::channels::productFeatures (o, empty);
    EXPECT_EQ (o.deviceKey, nullptr);
}

TEST (SharedConstants, ListLengthsAndTitleIndices)
{
    using namespace veldra::shared;
    struct Case { const juce::StringArray& list; int size; };
    const Case sizes[] = {
        { gateMuteChoices, 2 }, { gateDecayChoices, 2 }, { eqModeChoices, 2 }, { slopeChoices, 5 },
        { factoryCabIrTitles, 31 }, { stereoModeChoices, 3 }, { inputChannelNames, 3 }, { inputChannelIds, 3 },
        { noteDivisionChoices, 13 }, { placeChoices, 2 }, { reverbTypeChoices, 6 }, { ampVoicingChoices, 5 },
        { compAttackChoices, 3 }, { compReleaseChoices, 3 }, { compCharacterChoices, 5 }, { driveTypeChoices, 1 },
        { fourSixChoices, 2 }, { envelopeModeChoices, 2 }, { envelopeDirectionChoices, 2 }, { envelopeRangeChoices, 3 },
        { bassStringChoices, 2 }, { bassTechniqueChoices, 2 },
    };
    for (const auto& c : sizes)
        EXPECT_EQ (c.list.size(), c.size) << c.list.joinIntoString (",");

    // The lookup is exact and case-sensitive, and gives -1 for a missing text: "left" is 0 but
    // "Left" is -1. Positions matter because defaults refer to them: the lineup's comp_character
    // of 2.0f means "Opto" only while that stays at index 2.
    struct Index { const juce::StringArray& list; const char* text; int index; };
    const Index indices[] = {
        { factoryCabIrTitles, "DARK MATTER", 21 }, { factoryCabIrTitles, "RED GIANT", defaultFactoryCabIr },
        { factoryCabIrTitles, "COOKIE MONSTER", 0 }, { factoryCabIrTitles, "PULSAR BEAM", 30 },
        { slopeChoices, "48", 4 }, { slopeChoices, "36", -1 }, { reverbTypeChoices, "Plate", 3 },
        { inputChannelIds, "left", 0 }, { inputChannelIds, "Left", -1 }, { inputChannelIds, "both", 2 },
        { compCharacterChoices, "Opto", 2 }, { noteDivisionChoices, "1/16T", 12 },
    };
    for (const auto& c : indices)
        EXPECT_EQ (c.list.indexOf (c.text), c.index) << c.text;

    EXPECT_EQ (defaultFactoryCabIr, 29);
    // Titles and table rows run in parallel: "DARK MATTER" is title 21, so row 21 has to name its
    // file.
    EXPECT_STREQ (factoryCabIrTable[21].file, "02-dark-matter.wav");
    EXPECT_STREQ (factoryCabIrTable[24].file, "06-coronal-flare.wav");   // the second category skips 01 and 05
    EXPECT_EQ (cabinetIds.size(), 12u);
    // The glow is tied to the accent, so changing one alone fails here.
    EXPECT_EQ (accentGlow12.getARGB(), accent.withAlpha (0.12f).getARGB());
    EXPECT_EQ (accent.getARGB(), 0xff9778ffu);
    // This text is also the key in the settings file, so a renamed identifier would no longer find
    // stored values.
    EXPECT_EQ (tuner_reference_hz.toString(), "tuner_reference_hz");
}
} // namespace
