#pragma once
// How the amplifier's gain knob (0..10) becomes a device setting. Pure functions used by the
// engine synchronisation on the message thread.
#include <vector>

namespace veldra::gain
{
// A device without a gain control: the knob is a level trim of (gain - 5) x 4 dB.
float levelTrim (float gain);

// Nearest captured knob value; a strictly closer value wins, so a tie keeps the lower one.
double snapToCaptured (double v, const std::vector<double>& captured);

struct Boosted
{
    double value;
    double boostDb;
};

// The engine boost moves the control two captured steps up; beyond the top capture each
// further step becomes 3 dB of gain. `captured` ascending.
Boosted boostTwoSteps (double v, const std::vector<double>& captured);
} // namespace veldra::gain
