/*
 * Declares the adjustable parameters of a bass channel strip, with their ids, ranges and defaults,
 * and wraps them in a second entry point that puts a channel selector and a presence control in
 * front. Both entry points append to a layout the caller owns. The options record supplies only
 * some of the defaults; ids and ranges are the same for every caller.
 */
#include "processor/ParameterLayout.h"

#include "processor/ParameterLayoutBuilder.h"
#include "processor/QuenLineup.h"
#include "processor/SharedConstants.h"

namespace veldra
{
// The ids carry no channel prefix, so a second call on the same layout would repeat each one. Ids
// and the order of the choice lists are what saved state and automation refer to, so changing
// either affects existing sessions.
void addBassChannelParameters (ParameterLayout& layout, const LayoutOptions& options)
{
    using namespace shared;
    // indexOf gives -1 when the list has no "Opto" entry; the clamp turns that into 0, the first
    // choice, so the default stays a valid index.
    const int opto = std::max (0, compCharacterChoices.indexOf ("Opto"));
    detail::ParameterAdder add (layout);

    add.toggle ("comp_on", "Comp", options.compOn);
    add.number ("comp", "Comp Mix", 0.0f, 1.0f, 0.001f, options.compMix);
    add.choice ("comp_attack", "Comp Attack", compAttackChoices, 1);
    add.choice ("comp_release", "Comp Release", compReleaseChoices, 0);
    add.choice ("comp_character", "Comp Character", compCharacterChoices, opto);
    add.number ("comp_threshold", "Comp Threshold", -48.0f, 0.0f, 0.1f, -24.0f);
    add.number ("comp_ratio", "Comp Ratio", 1.5f, 10.0f, 0.01f, 4.0f, 0.5f);

    // The switch defaults to on while the amount defaults to 0.0, a pairing the envelope and
    // chorus groups repeat.
    add.toggle ("octave_on", "Octave", true);
    add.number ("octave", "Octave Amount", 0.0f, 1.0f, 0.001f, 0.0f);
    add.centred ("octave_tone_hz", "Octave Tone Hz", 30.0f, 2000.0f, 0.1f, 120.0f, 120.0f);

    add.toggle ("filter_on", "Envelope", true);
    add.number ("filter", "Envelope Amount", 0.0f, 1.0f, 0.001f, 0.0f);
    add.choice ("filter_mode", "Envelope Mode", envelopeModeChoices, 0);
    add.choice ("filter_direction", "Envelope Direction", envelopeDirectionChoices, 0);
    add.number ("filter_resonance", "Envelope Resonance", 0.5f, 12.0f, 0.01f, 4.0f, 0.5f);
    add.choice ("filter_range", "Envelope Range", envelopeRangeChoices, 1);
    add.toggle ("filter_keep_lows", "Envelope Keep Lows", true);
    add.number ("filter_keep_hz", "Envelope Keep Lows Hz", 80.0f, 300.0f, 1.0f, 150.0f);
    add.number ("filter_release_ms", "Envelope Release ms", 5.0f, 2000.0f, 1.0f, 120.0f, 0.4f);

    add.toggle ("chorus_on", "Chorus", true);
    add.number ("chorus", "Chorus Amount", 0.0f, 1.0f, 0.001f, 0.0f);
    add.number ("chorus_rate_hz", "Chorus Rate Hz", 0.05f, 10.0f, 0.01f, 0.7f, 0.4f);
    // The two trailing values differ only in this centred call, so their order matters here.
    add.centred ("chorus_crossover_hz", "Chorus Crossover Hz", 200.0f, 500.0f, 0.1f, 300.0f, 200.0f);

    // In-strip switches of the chain's stage table; the octave and chorus ones ignore the lineup.
    add.toggle ("octave_present", "Octave In Strip", true);
    add.toggle ("filter_present", "Envelope In Strip", options.envelopeInStrip);
    add.toggle ("chorus_present", "Chorus In Strip", true);
    add.toggle ("delay_present", "Delay In Strip", false);
    add.toggle ("reverb_present", "Reverb In Strip", options.reverbInStrip);

    add.number ("amp_blend_wet", "Amp Blend", 0.0f, 1.0f, 0.001f, options.ampBlendWet);
    add.centred ("amp_blend_hz", "Amp Blend Hz", 80.0f, 250.0f, 0.1f, 150.0f, 150.0f);
    add.toggle ("amp_blend_invert", "Amp Blend Invert", false);
    // Runs from 0 to 100, unlike the 0 to 1 of the comp mix and amp blend.
    add.number ("cab_mix", "Cab Mix", 0.0f, 100.0f, 0.1f, 70.0f);

    // The bass input's string-count low cut and playing-technique high cut, one corner per choice.
    add.toggle ("bass_hpf_on", "Bass HPF On", true);
    add.choice ("bass_hpf", "Bass HPF", bassStringChoices, 0);
    // Both corners exist whichever choice is selected, and their ranges overlap from 20 to 45 Hz,
    // so nothing here keeps one below the other.
    add.number ("bass_hpf_hz_4", "Bass HPF 4 Hz", 20.0f, 60.0f, 0.1f, 32.0f);
    add.number ("bass_hpf_hz_5", "Bass HPF 5 Hz", 15.0f, 45.0f, 0.1f, 22.0f);
    add.toggle ("bass_lpf_on", "Bass LPF On", options.bassLpfOn);
    add.choice ("bass_lpf", "Bass LPF", bassTechniqueChoices, 0);
    add.centred ("bass_lpf_hz_fingers", "Bass LPF Fingers Hz", 2000.0f, 8000.0f, 0.1f, 4500.0f, 4500.0f);
    add.centred ("bass_lpf_hz_slap", "Bass LPF Slap Hz", 5000.0f, 16000.0f, 0.1f, 9500.0f, 9500.0f);
}
} // namespace veldra

namespace quen
{
void addParameters (veldra::ParameterLayout& layout)
{
    // The call is qualified because the new local name already hides the function inside its own
    // initialiser.
    const auto& lineup = ::quen::lineup();
    juce::StringArray channelNames;
    for (auto& channel : lineup.channels)
        channelNames.add (channel.name);

    veldra::detail::ParameterAdder add (layout);
    // The default is an index into the names, which follow the order of the lineup's channels.
    add.choice (lineup.channelParamId, "Channel", channelNames, lineup.defaultChannel);
    add.number ("quen_presence", "Presence", 0.0f, 1.0f, 0.001f, 0.2f);

    // A fresh record: the bass channel takes only the lineup's fill, never the main layout's
    // device-derived settings.
    veldra::LayoutOptions options;
    // Must precede the next call, which reads the options as it adds each parameter.
    veldra::channels::productFeatures (options, lineup);
    veldra::addBassChannelParameters (layout, options);
}
} // namespace quen
