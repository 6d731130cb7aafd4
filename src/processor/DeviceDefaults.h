#pragma once
// The defaults the parameter layout takes from the device library before it creates any
// parameter: the default device's index, the positions of its first six knob sections and the
// value indices of its first two switch controls. Pure functions of the library and options;
// the constructing thread.
#include "processor/LayoutOptions.h"
#include "rigs/DeviceLibrary.h"

#include <string_view>

namespace veldra
{
struct DeviceDefaults
{
    int deviceIndex = 0;
    float knob[6] { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f };   // normalised knob positions
    int switchChoice[2] { 0, 0 };                            // value indices of two switches
};

// The display name of the device whose knob and switch defaults the layout starts from, and the
// processor's default device for factory resets.
inline constexpr std::string_view namedDefaultDevice = "Soldano X88-IR Crunch";

// Knob and switch defaults of one entry, read from its first capture stage; the initial values
// when it has none. `deviceIndex` is left at 0.
DeviceDefaults deviceKnobDefaults (const device::DeviceLibrary::Pack& entry);

// The index of the first entry whose display name is `name`, or -1.
int findDeviceByName (const device::DeviceLibrary& library, std::string_view name);

// The layout's device defaults: the entry whose rig id equals options.deviceKey, else the named
// default device, else index 0. Knobs come from the named device, and from the chosen device
// when options.knobsFromDevice is set; switches always from the named device.
DeviceDefaults layoutDeviceDefaults (const device::DeviceLibrary& library, const LayoutOptions& options);
} // namespace veldra
