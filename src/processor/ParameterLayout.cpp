/*
 * Builds the product's main host parameters and works out the values they fall back to. One pass
 * appends them in a fixed order through a builder, taking defaults from the product options, the
 * scanned device library and constants written here. The fallback functions later recognise a few
 * parameters by id string and answer in the normalised 0 to 1 form, so an id changed in the layout
 * must change there too. Nothing here keeps state between calls.
 */
#include "processor/ParameterLayout.h"

#include "processor/ParameterLayoutBuilder.h"
#include "appkit/Paths.h"
#include "processor/SharedConstants.h"

#include <cmath>

namespace veldra
{
// Solves p^skew = 0.5, where p is the centre's share of the range, because the framework maps a
// value to travel as p^skew. For 0 to 1000 with centre 80, p is 0.08 and the skew about 0.274. The
// centre must lie strictly between the ends: at either one the logarithm gives no usable skew.
float skewForCentre (float start, float end, float centre)
{
    return static_cast<float> (std::log (0.5) / std::log ((double (centre) - start) / (double (end) - start)));
}

device::ScanRoots deviceScanRoots (const char* productId)
{
    return { paths::factoryFolder (productId).getFullPathName().toStdString(),
             paths::deviceFolder (productId).getFullPathName().toStdString(), productId };
}

// The order of the add calls is the order of the parameters in the layout, so a new one put in the
// middle shifts the index of each one after it.
ParameterLayout createParameterLayout ([[maybe_unused]] const char* productId, const LayoutOptions& options,
                                       const device::DeviceLibrary& library)
{
    using namespace shared;
    const DeviceDefaults device = layoutDeviceDefaults (library, options);
    // indexOf gives -1 for an unknown name, and for the empty text that stands in for a null
    // option; max turns that into the first entry.
    const int reverbTypeIndex = std::max (0, reverbTypeChoices.indexOf (options.reverbType != nullptr ? options.reverbType : ""));

    ParameterLayout layout;
    detail::ParameterAdder add (layout);

    add.toggle ("tuner_on", "Tuner", true);
    add.toggle ("tuner_mute", "Tuner Mute", false);
    add.toggle ("preamp_on", "Amp", true);
    add.toggle ("reverb_on", "Reverb", options.reverbOn);
    add.number ("in_trim", "Input Trim", -24.0f, 24.0f, 0.1f, 0.0f);
    add.number ("out_trim", "Output Trim", -24.0f, 24.0f, 0.1f, 0.0f);
    add.toggle ("limiter_on", "Limiter", true);
    add.number ("limiter_ceiling", "Limiter Ceiling", -3.0f, -0.1f, 0.1f, -0.3f);
    add.number ("out_boost", "Boost Level", -3.0f, 9.0f, 1.0f, options.boostLevel);
    add.toggle ("gate_on", "Gate", false);
    add.number ("gate_threshold", "Gate Threshold", -80.0f, -10.0f, 1.0f, -50.0f);
    add.choice ("gate_pos", "Gate Mute At", gateMuteChoices, 1);
    add.choice ("gate_decay", "Gate Decay", gateDecayChoices, 0);

    // The amplifier stage's parameters are named from its id and label.
    const juce::String stage = "preamp", label = "Amp";
    add.choice (stage + "_eq_mode", label + " EQ", eqModeChoices, 0);
    add.toggle (stage + "_smooth", label + " Smooth", false);
    // Ids count from 1 and the default arrays from 0, hence n - 1. The builder clamps these
    // defaults to 0 to 15.
    for (int n = 1; n <= 2; ++n)
        add.integer (stage + "_sel" + juce::String (n), label + " Select " + juce::String (n), 0, 15, device.switchChoice[n - 1]);
    // The device choice shows the library entry each step plays.
    std::vector<juce::String> deviceNames;
    // Stops at 128 names because the parameter has steps 0 to 127; later library entries cannot be
    // reached through it.
    for (size_t k = 0; k < library.size() && k < 128; ++k)
        deviceNames.push_back (juce::String::fromUTF8 (library[k].displayName().c_str()));
    // The range stays 0 to 127 whatever the library's size, so step 5 is 5/127 to a host on each
    // machine. The false makes a step past the last name show the first one: with three devices,
    // step 5 shows entry 0. With an empty library the step's number is shown.
    add.integer ("preamp_device", "Amp Device", 0, 127, device.deviceIndex, { std::move (deviceNames), false });
    for (int n = 1; n <= 6; ++n)
        add.number ("preamp_meas" + juce::String (n), label + " " + juce::String (n), 0.0f, 1.0f, 0.001f, device.knob[n - 1]);
    add.number ("preamp_gain", "Gain", 0.0f, 10.0f, 0.01f, 5.0f);
    add.toggle ("preamp_boost", "Amp Boost", false);

    const juce::String eq = stage + "_eq_", eqName = label + " EQ ";
    add.toggle (eq + "hpf_on", eqName + "HPF", false);
    add.centred (eq + "hpf_hz", eqName + "HPF Freq", 0.0f, 1000.0f, 0.1f, 80.0f, 80.0f);
    add.choice (eq + "hpf_slope", eqName + "HPF Slope", slopeChoices, 1);
    add.toggle (eq + "lpf_on", eqName + "LPF", false);
    // Centre and default are separate: 8000 Hz sits at mid-travel, while the default of 10000 Hz
    // sits at about 0.60 of it.
    add.centred (eq + "lpf_hz", eqName + "LPF Freq", 1200.0f, 20000.0f, 0.1f, 8000.0f, 10000.0f);
    add.choice (eq + "lpf_slope", eqName + "LPF Slope", slopeChoices, 1);
    add.number (eq + "lo_db", eqName + "Lo", -15.0f, 15.0f, 0.1f, 0.0f);
    add.centred (eq + "lo_hz", eqName + "Lo Freq", 30.0f, 500.0f, 0.1f, 100.0f, 100.0f);
    add.number (eq + "hi_db", eqName + "Hi", -15.0f, 15.0f, 0.1f, 0.0f);
    add.centred (eq + "hi_hz", eqName + "Hi Freq", 1500.0f, 16000.0f, 0.1f, 6000.0f, 8000.0f);

    // hzCentre only shapes the travel and hzDefault is the starting value. The builder does not
    // clamp number defaults as it does choices and integers, so eqBand1Hz is expected within 60 to
    // 3000.
    struct Band { float hzStart, hzEnd, hzCentre, hzDefault, qStart, qEnd, qDefault; };
    const Band bands[3] = {
        { 60.0f, 3000.0f, 400.0f, options.eqBand1Hz, 0.3f, 6.0f, 1.0f },
        { 300.0f, 12000.0f, 2500.0f, 2500.0f, 0.3f, 6.0f, 1.0f },
        { 100.0f, 12000.0f, 3000.0f, 3000.0f, 1.0f, 18.0f, 8.0f },
    };
    for (int b = 1; b <= 3; ++b)
    {
        const auto& band = bands[b - 1];
        const juce::String id = eq + "b" + juce::String (b), name = eqName + "B" + juce::String (b);
        // Only the third band has a switch, and it comes ahead of that band's level, frequency and
        // Q in the order.
        if (b == 3)
            add.toggle (eq + "b3_on", eqName + "B3 On", false);
        add.number (id + "_db", name, -15.0f, 15.0f, 0.1f, 0.0f);
        add.centred (id + "_hz", name + " Freq", band.hzStart, band.hzEnd, 0.1f, band.hzCentre, band.hzDefault);
        // Skew 0.5 puts a quarter of the range at mid-travel: 0.3 + 5.7/4 = 1.725 for the first
        // two bands, 5.25 for the third.
        add.number (id + "_q", name + " Q", band.qStart, band.qEnd, 0.01f, band.qDefault, 0.5f);
    }

    add.toggle ("cab_on", "Cabinet", true);
    add.toggle ("cab_hpf_on", "Cab HPF", false);
    // The plain 0.5 skew puts 250 Hz at mid-travel here, unlike the amplifier's HPF, which has 80
    // Hz there.
    add.number ("cab_hpf_hz", "Cab HPF Hz", 0.0f, 1000.0f, 1.0f, 80.0f, 0.5f);
    add.choice ("cab_hpf_slope", "Cab HPF Slope", slopeChoices, 1);
    add.toggle ("cab_lpf_on", "Cab LPF", false);
    add.number ("cab_lpf_hz", "Cab LPF Hz", 1200.0f, 20000.0f, 10.0f, 7000.0f, 0.5f);
    add.choice ("cab_lpf_slope", "Cab LPF Slope", slopeChoices, 1);
    add.toggle ("cab_trim_on", "Cab Trim", false);
    add.number ("cab_trim", "Cab Trim Length", 0.001f, 1.0f, 0.001f, 1.0f);
    add.toggle ("cab_phase", "Cab Phase", false);
    add.choice ("stereo_mode", "Stereo Mode", stereoModeChoices, options.stereoMode);
    add.toggle ("pack_level_comp", "Pack Level Comp", true);
    add.choice ("cab_ir", "Cabinet IR", factoryCabIrTitles, defaultFactoryCabIr);

    add.toggle ("delay_on", "Delay", options.delayOn);
    add.toggle ("delay_sync", "Delay Sync", true);
    add.toggle ("delay_host_tempo", "Delay Follows Host", true);
    // The default is a position, the sixth entry, so reordering noteDivisionChoices would change
    // which division a fresh instance starts with.
    add.choice ("delay_div", "Delay Division", noteDivisionChoices, 5);
    add.number ("delay_bpm", "Delay BPM", 40.0f, 240.0f, 0.1f, 120.0f);
    add.number ("delay_time_ms", "Delay Time", 20.0f, 2000.0f, 1.0f, 350.0f, 0.5f);
    add.number ("delay_repeats", "Delay Repeats", 0.0f, 100.0f, 0.1f, 35.0f);
    add.number ("delay_dark", "Delay Dark", 0.0f, 100.0f, 0.1f, 45.0f);
    add.number ("delay_offset", "Delay Offset", -30.0f, 30.0f, 0.1f, 0.0f);
    add.number ("delay_mix", "Delay Mix", 0.0f, 100.0f, 0.1f, options.delayMix);
    add.choice ("delay_place", "Delay Place", placeChoices, 0);

    add.choice ("reverb_type", "Reverb Type", reverbTypeChoices, reverbTypeIndex);
    add.number ("reverb_mix", "Mix", 0.0f, 100.0f, 0.1f, options.reverbMix);
    // With 1.0 centred between 0.5 and 2.0, halving and doubling lie equally far from mid-travel.
    add.centred ("reverb_decay", "Reverb Decay", 0.5f, 2.0f, 0.01f, 1.0f, 1.0f);
    add.number ("reverb_predelay", "Reverb Predelay", 0.0f, 100.0f, 1.0f, 0.0f);
    add.centred ("reverb_hpf_hz", "Reverb HPF Hz", 40.0f, 500.0f, 0.1f, 120.0f, 120.0f);
    add.choice ("reverb_place", "Reverb Place", placeChoices, 0);
    return layout;
}

// Each fixed value is written in plain units and then normalised, so device 3 comes back as 3/127
// and a mix of 30 as 0.3. The caller supplies the device index, since the parameter alone does not
// tell which library it was built from.
float factoryDefault (const juce::RangedAudioParameter& parameter, int defaultDeviceIndex)
{
    const auto& id = parameter.getParameterID();
    if (id == "preamp_device")
        return parameter.convertTo0to1 (static_cast<float> (defaultDeviceIndex));
    if (id == "stereo_mode")
        return parameter.convertTo0to1 (0.0f);
    // Looked up by name, so the list may be reordered; if no entry is spelled exactly "Plate", the
    // first one is used.
    if (id == "reverb_type")
        return parameter.convertTo0to1 (static_cast<float> (std::max (0, shared::reverbTypeChoices.indexOf ("Plate"))));
    if (id == "reverb_mix")
        return parameter.convertTo0to1 (30.0f);
    if (id == "delay_mix")
        return parameter.convertTo0to1 (0.0f);
    return parameter.getDefaultValue();
}

// With a layout reverb mix of 12, a reset gives 0.30 but this gives 0.12; other ids get the same
// answer from both functions.
float nonFiniteFallback (const juce::RangedAudioParameter& parameter, int defaultDeviceIndex)
{
    if (parameter.getParameterID() == "reverb_mix")
        return parameter.getDefaultValue();
    return factoryDefault (parameter, defaultDeviceIndex);
}
} // namespace veldra
