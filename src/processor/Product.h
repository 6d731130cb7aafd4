#pragma once
// The constant product definition: what makes this build of the family "Quenmar Bass".
// One immutable record with static storage; every subsystem reads the product through the
// processor instead of testing for a product by name.
#include "processor/LayoutOptions.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <cstdint>
#include <memory>

namespace veldra
{
class AmpProcessor;
class ProductEngine;

enum class ProductKind : std::int32_t
{
    guitar = 0,
    bass = 1
};

struct Product
{
    using EditorFactory = juce::AudioProcessorEditor* (*) (AmpProcessor&);
    using ParameterAdditions = void (*) (juce::AudioProcessorValueTreeState::ParameterLayout&);
    using EngineFactory = std::unique_ptr<ProductEngine> (*) (AmpProcessor&);
    using LineupDefaults = void (*) (LayoutOptions&);
    using CabinetText = juce::String (*)();

    const char* id;                        // keys the product table, registries, settings and state stamp
    EditorFactory createEditor;            // never returns null
    ParameterAdditions addParameters;      // appended after the main parameters
    EngineFactory makeEngine;              // may be absent in the family
    const char* legacyTrimProperty;        // level-offset property of older states, or null
    LineupDefaults applyLineupDefaults;
    bool hasTuner;
    ProductKind kind;
    bool hasComp;                          // guitar products only; bass products always have it
    bool hasOctave;                        // guitar products only; bass products always have it
    bool hasDrive;                         // guitar products only; bass products never have it
    bool hasPhaser;                        // guitar products only; bass products never have it
    bool blendFullBand;                    // the amplifier blend uses a fixed 20 kHz band
    double tunerLowestHz;
    bool litByInstrumentDefault;           // default of the "view_lit_by_guitar" setting
    CabinetText defaultCabinetText;        // or null
    const char* version;

    bool isBass() const noexcept { return kind == ProductKind::bass; }
};
} // namespace veldra

namespace veldra::quen
{
// This product's constant definition.
const Product& product();
} // namespace veldra::quen
