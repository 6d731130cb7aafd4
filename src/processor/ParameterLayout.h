#pragma once
// The host parameters of the product, in their fixed order: the 76 main parameters, then the
// product's additions (the channel selector, presence and the 40 bass-channel parameters), 118
// in all. Every parameter carries version hint 1 and the framework's text form of the value
// that plays (the device choice names its device, the gain the captured setting it steps to);
// no parameter depends on a product option for its presence, only for its default. The
// processor's own `bypass` switch is not part of the layout.
//
// Built once per processor on the constructing thread, from the one device-library scan that
// also feeds the rig player, so the device choice and the player always agree.
#include "processor/DeviceDefaults.h"
#include "processor/LayoutOptions.h"
#include "rigs/DeviceLibrary.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace veldra
{
using ParameterLayout = juce::AudioProcessorValueTreeState::ParameterLayout;

// The main parameters, with the knob and switch defaults taken from `library`.
// `productId` names the product whose library was scanned.
ParameterLayout createParameterLayout (const char* productId, const LayoutOptions& options, const device::DeviceLibrary& library);

// Appends the 40 shared bass-channel parameters with six defaults taken from `options`.
void addBassChannelParameters (ParameterLayout& layout, const LayoutOptions& options);

// The normalised value a reset returns the parameter to: the layout default, except for the
// device choice (`defaultDeviceIndex`), stereo mode (Mono), reverb type (Plate), reverb mix (30)
// and delay mix (0), which keep fixed factory values whatever the lineup set. Any thread that
// may read the parameter.
float factoryDefault (const juce::RangedAudioParameter& parameter, int defaultDeviceIndex);

// The normalised value a parameter holding no number plays and then shows: its factory default,
// but the reverb mix a fresh instance starts with (the layout default: the lineup channel's own
// where it gives one), since the fixed 30 % would add a reverb the channel never had. Any thread
// that may read the parameter.
float nonFiniteFallback (const juce::RangedAudioParameter& parameter, int defaultDeviceIndex);

// Where this product's device library is scanned: its first existing factory folder and the
// "Devices" folder of its data folder (the QUEN_* folder overrides apply). Message thread.
device::ScanRoots deviceScanRoots (const char* productId);

// The mid-travel skew: the skew that puts `centre` at the middle of the host control.
float skewForCentre (float start, float end, float centre);
} // namespace veldra

namespace quen
{
// The product's parameter additions: "quen_channel" and "quen_presence", then the bass-channel
// parameters with the lineup's defaults.
void addParameters (veldra::ParameterLayout& layout);
} // namespace quen
