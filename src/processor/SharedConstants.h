#pragma once
// The family's shared constants: choice lists of the choice parameters and menus, settings-key
// identifiers and the interface palette, plus this product's factory cabinet impulse-response
// table and cabinet identifiers. Built once per process at load (inline variables: the first
// translation unit to initialise builds each one) and never changed, so any thread, the audio
// thread included, may read them without locking.
//
// Saved states store choice indices: entries must never be reordered.
#include "channels/impulses/FactoryIrTable.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <array>

namespace veldra::shared
{
// ---- choice lists ---------------------------------------------------------------------------
inline const juce::StringArray gateMuteChoices { "Start", "End" };
inline const juce::StringArray gateDecayChoices { "Normal", "Metal" };
inline const juce::StringArray eqModeChoices { "Device Tone", "Universal EQ" };
inline const juce::StringArray slopeChoices { "6", "12", "18", "24", "48" };   // dB per octave; there is no 36
inline const juce::StringArray stereoModeChoices { "Mono", "Stereo", "Stereo Space" };
inline const juce::StringArray inputChannelNames { "Left", "Right", "L+R" };
inline const juce::StringArray inputChannelIds { "left", "right", "both" };
inline const juce::StringArray noteDivisionChoices { "1/1", "1/2.", "1/2", "1/2T", "1/4.", "1/4", "1/4T",
                                                     "1/8.", "1/8", "1/8T", "1/16.", "1/16", "1/16T" };
inline const juce::StringArray placeChoices { "PRE", "POST" };
inline const juce::StringArray reverbTypeChoices { "Ambience", "Room", "Hall", "Plate", "Spring", "Modulated" };
inline const juce::StringArray ampVoicingChoices { "Clean", "Edge", "Crunch", "High-gain", "Modern" };
inline const juce::StringArray compAttackChoices { "Slow", "Med", "Fast" };
inline const juce::StringArray compReleaseChoices { "Auto", "Fast", "Slow" };
inline const juce::StringArray compCharacterChoices { "Smooth", "Punchy", "Opto", "FET", "Squash" };
inline const juce::StringArray driveTypeChoices { "TS" };
inline const juce::StringArray fourSixChoices { "4", "6" };
inline const juce::StringArray envelopeModeChoices { "LP", "BP" };
inline const juce::StringArray envelopeDirectionChoices { "Up", "Down" };
inline const juce::StringArray envelopeRangeChoices { "Low", "Mid", "High" };
inline const juce::StringArray bassStringChoices { "5 Str", "4 Str" };
inline const juce::StringArray bassTechniqueChoices { "Fingers", "Slap" };

// ---- factory cabinet impulse responses ----------------------------------------------------
// The table itself is in channels/impulses/FactoryIrTable.h, beside the impulse library that reads
// it; its titles as the cab_ir choice list:
inline const juce::StringArray factoryCabIrTitles = []
{
    juce::StringArray titles;
    for (const auto& row : factoryCabIrTable)
        titles.add (row.title);
    return titles;
}();

// ---- this product's cabinets ----------------------------------------------------------------
inline constexpr std::array<const char*, 12> cabinetIds {
    "rock-03-8x10-stack", "rock-09-6x10-wall", "rock-08-4x10-crunch", "modern-02-4x10-sheen",
    "metal-14-2x12-torque", "punk-07-2x10-gutter", "rock-14-1x15-thump", "modern-18-1x15-extended",
    "punk-17-1x12-squat", "rock-17-1x12-club", "punk-19-4x6-box", "modern-13-4x6-neo",
};

// ---- settings keys (keys of "settings.json") ------------------------------------------------
inline const juce::Identifier show_demo_player { "show_demo_player" };
inline const juce::Identifier eq_row_on_top { "eq_row_on_top" };
inline const juce::Identifier show_spectra { "show_spectra" };
inline const juce::Identifier view_lit_by_guitar { "view_lit_by_guitar" };
inline const juce::Identifier tuner_floor_db { "tuner_floor_db" };
inline const juce::Identifier tuner_reference_hz { "tuner_reference_hz" };
inline const juce::Identifier tuner_display { "tuner_display" };
inline const juce::Identifier tuner_tuning { "tuner_tuning" };

// ---- palette (ARGB) -------------------------------------------------------------------------
inline const juce::Colour accent { 0xff9778ffu };
inline const juce::Colour accentLight { 0xffb9a6ffu };
inline const juce::Colour warm { 0xffff8a3du };
inline const std::array<juce::Colour, 8> seriesColours { juce::Colour (0xffff8a3du), juce::Colour (0xff4fc3f7u),
    juce::Colour (0xfff06292u), juce::Colour (0xff81c784u), juce::Colour (0xffb9a6ffu), juce::Colour (0xffffd54fu),
    juce::Colour (0xffe57373u), juce::Colour (0xff4db6acu) };
inline const std::array<juce::Colour, 5> seriesColoursAlt { juce::Colour (0xff5ec8ffu), juce::Colour (0xff62d2a2u),
    juce::Colour (0xffb388ffu), juce::Colour (0xfff06292u), juce::Colour (0xff4dd0e1u) };
inline const juce::Colour muted { 0xff7f93b5u };
inline const juce::Colour background0 { 0xff08080du };
inline const juce::Colour background1 { 0xff111119u };
inline const juce::Colour background2 { 0xff15151fu };
inline const juce::Colour background3 { 0xff050509u };
inline const juce::Colour accentGlow12 = accent.withAlpha (0.12f);
inline const juce::Colour accentGlow24 = accent.withAlpha (0.24f);
inline const juce::Colour textPrimary { 0xffece9f6u };
inline const juce::Colour textSecondary { 0xffa6a2bdu };
inline const juce::Colour textMuted { 0xff6f6b86u };
inline const juce::Colour panel0 { 0xff1b1620u };
inline const juce::Colour panel1 { 0xff120e17u };
inline const juce::Colour panel2 { 0xff181420u };
inline const juce::Colour panel3 { 0xff111019u };
inline const juce::Colour panelEdge { 0xff443a7du };
inline const juce::Colour statusGood { 0xff5fc97au };
inline const juce::Colour statusGoodDim { 0xff4fae6au };
inline const juce::Colour statusWarn { 0xffe9c94cu };
inline const juce::Colour statusBad { 0xffff4646u };
} // namespace veldra::shared
