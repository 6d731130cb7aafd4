#pragma once
// Small cabinets for the renderer's tests: one driver in the default sealed box, and a pair of
// microphones on a one-driver box of the bass table.
#include "synth/CabDescription.h"
#include "synth/CabinetState.h"

namespace quen::test
{
inline cabir::synth::Cab oneDriver()
{
    cabir::synth::Cab c;
    c.drivers = { { 0.0, 0.0 } };
    c.driverGains = { 1.0 };
    c.lengthMs = 100.0;
    return c;
}

inline cabir::State pairChoice()
{
    cabir::State c;
    c.box = "1x12-round";
    c.micB.on = true;
    c.micB.model = "";
    return c;
}
} // namespace quen::test
