/*
 * Builds the plug-in's parameter list in a fixed order, each parameter added by one of three
 * helpers with its range and starting value. The options change starting values only; ids and
 * ranges stay the same whatever they hold. Saved states and the host find parameters by these ids,
 * so renaming one loses its stored value.
 */
#include "processor/interim/ParameterLayout.h"

namespace veldra::interim
{
namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

void addFloat (Layout& layout, const char* id, float lo, float hi, float step, float def)
{
    // The id doubles as the displayed name, and 1 is the version hint. A step of 0 means no
    // snapping, while 0.1 over -24 to 24 gives 481 positions.
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, id,
                                                             juce::NormalisableRange<float> (lo, hi, step), def));
}

void addBool (Layout& layout, const char* id, bool def)
{
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, id, def));
}

void addInt (Layout& layout, const char* id, int lo, int hi, int def)
{
    // Both ends are included: 0 to 127 gives 128 values.
    layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { id, 1 }, id, lo, hi, def));
}
} // namespace

// The first argument is ignored. Defaults taken from the options are not clamped here, so they
// must lie within the ranges below.
Layout createParameterLayout (const char*, const LayoutOptions& o)
{
    Layout layout;
    addFloat (layout, "in_trim", -24.0f, 24.0f, 0.1f, 0.0f);
    addFloat (layout, "out_trim", -24.0f, 24.0f, 0.1f, 0.0f);
    addInt (layout, "stereo_mode", 0, 2, o.stereoMode);
    addBool (layout, "tuner_on", true);
    addBool (layout, "tuner_mute", false);
    addBool (layout, "gate_on", false);
    addFloat (layout, "gate_threshold", -96.0f, 0.0f, 0.1f, -70.0f);
    addBool (layout, "comp_on", o.compOn);
    addBool (layout, "comp_present", o.compInStrip);
    addFloat (layout, "comp", 0.0f, 1.0f, 0.0f, o.compMix);
    addFloat (layout, "comp_ratio", 1.0f, 20.0f, 0.0f, 4.0f);
    addFloat (layout, "comp_threshold", -60.0f, 0.0f, 0.0f, -18.0f);
    addBool (layout, "octave_on", true);
    addBool (layout, "octave_present", o.octaveInStrip);
    addFloat (layout, "octave", 0.0f, 1.0f, 0.0f, 0.0f);
    addBool (layout, "filter_on", false);
    addBool (layout, "filter_present", o.envelopeInStrip);
    addFloat (layout, "filter", 0.0f, 1.0f, 0.0f, 0.0f);
    addBool (layout, "preamp_on", true);
    addInt (layout, "preamp_device", 0, 127, 0);
    addFloat (layout, "preamp_gain", 0.0f, 10.0f, 0.0f, 5.0f);
    addBool (layout, "preamp_boost", false);
    addBool (layout, "preamp_smooth", false);
    addInt (layout, "preamp_sel1", 0, 15, 0);
    addInt (layout, "preamp_sel2", 0, 15, 0);
    for (auto id : { "preamp_meas1", "preamp_meas2", "preamp_meas3", "preamp_meas4", "preamp_meas5", "preamp_meas6" })
        addFloat (layout, id, 0.0f, 1.0f, 0.001f, 0.5f);
    addInt (layout, "preamp_eq_mode", 0, 1, 0);
    addFloat (layout, "amp_blend_wet", 0.0f, 1.0f, 0.0f, o.ampBlendWet);
    addFloat (layout, "amp_blend_hz", 20.0f, 20000.0f, 0.0f, 20000.0f);
    addBool (layout, "chorus_on", true);
    addBool (layout, "chorus_present", true);
    addFloat (layout, "chorus", 0.0f, 1.0f, 0.0f, 0.0f);
    addBool (layout, "delay_on", o.delayOn);
    // Presence is a fixed default here and for the chorus, while comp, octave, filter and reverb
    // take theirs from the options.
    addBool (layout, "delay_present", false);
    // The delay and reverb mixes run from 0 to 100, unlike comp's 0 to 1, so half is 50 and a
    // delayMix of 0.5 is nearly nothing.
    addFloat (layout, "delay_mix", 0.0f, 100.0f, 0.0f, o.delayMix);
    addBool (layout, "reverb_on", o.reverbOn);
    addBool (layout, "reverb_present", o.reverbInStrip);
    addFloat (layout, "reverb_mix", 0.0f, 100.0f, 0.0f, o.reverbMix);
    addBool (layout, "cab_on", true);
    addInt (layout, "cab_ir", 0, 63, 29);
    addBool (layout, "cab_hpf_on", false);
    addFloat (layout, "cab_hpf_hz", 20.0f, 500.0f, 0.0f, 40.0f);
    addInt (layout, "cab_hpf_slope", 0, 4, 1);
    addBool (layout, "cab_lpf_on", false);
    addFloat (layout, "cab_lpf_hz", 1000.0f, 20000.0f, 0.0f, 8000.0f);
    addInt (layout, "cab_lpf_slope", 0, 4, 1);
    addBool (layout, "cab_trim_on", false);
    addFloat (layout, "cab_trim", -24.0f, 24.0f, 0.0f, 0.0f);
    addBool (layout, "cab_phase", false);
    addBool (layout, "limiter_on", true);
    addFloat (layout, "limiter_ceiling", -12.0f, 0.0f, 0.0f, -0.3f);
    addFloat (layout, "out_boost", 0.0f, 12.0f, 0.0f, o.boostLevel);
    addInt (layout, "quen_channel", 0, 1, 0);
    // The layout owns the parameters until the value tree state it is given to takes them over.
    return layout;
}
} // namespace veldra::interim
