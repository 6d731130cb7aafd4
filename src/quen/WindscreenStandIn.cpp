// The windscreen's call orders, kept exactly: the driver's hit detector, its knob push and its
// pose all depend on which inputs have arrived when step or pose runs.
#include "quen/WindscreenStandIn.h"

#include <algorithm>
#include <cmath>

namespace veldra::quen
{
namespace
{
// NaN and values below 0 give 0.
double unitRange (double v) { return std::isnan (v) ? 0.0 : std::clamp (v, 0.0, 1.0); }
} // namespace

// Channels count from 0 and gears from 1: channel 0 gives gear 1, and channel 5 with four gears
// gives 4. No channel also gives gear 1.
int WindscreenStandIn::gearFor (int channel, int gearCount) { return channel < 0 ? 1 : std::min (gearCount, channel + 1); }

void WindscreenStandIn::feedKnobs (double driveKnob, double blendKnob, std::optional<double> presenceKnob)
{
    drive.knob[0].store (unitRange (driveKnob));
    drive.knob[1].store (unitRange (blendKnob));
    // An absent presence knob counts as 0.2, not as 0.
    drive.knob[2].store (unitRange (presenceKnob.value_or (0.2)));
}

float WindscreenStandIn::glow() const { return std::round (drive.glow.load() * 64.0f) / 64.0f; }

bool WindscreenStandIn::hitTest (float x, float y, float width, float height, bool takesClicks, bool otherwise) const
{
    if (! takesClicks)
        return false;
    // Written as a negated comparison so that a NaN size also takes this way out, ahead of the
    // divisions.
    if (! (width > 0) || ! (height > 0))
        return otherwise;
    return drive.glassAt ((x + 0.5f) / width, (y + 0.5f) / height);
}

// NaN is tested first because clamp would let it through. A pause of 2 s advances the drive by
// only 0.05 s.
double WindscreenStandIn::clampDt (double seconds) { return std::isnan (seconds) ? 0.0 : std::clamp (seconds, 0.0, 0.05); }

// Has to run before step or pose, which work from what was set here. Heard data is passed on after
// the lit flag, and only when that is on.
void WindscreenStandIn::inputs (const Inputs& in)
{
    drive.setGear (gearFor (in.channel, drive.gearCount()));
    drive.setBoost (false);
    drive.setParked (in.bypass > 0.5);
    drive.setSteer (std::clamp (in.steer, -1.0f, 1.0f));
    drive.setOption (1);
    drive.setFlags (false, false);
    drive.setLit (in.lit);
    drive.setTempo (in.bpm);
    if (in.lit)
        drive.hear (in.heard);
}

WindscreenStandIn::Shown WindscreenStandIn::outputs (const Inputs& in, bool dashboard)
{
    Shown s;
    s.speed = drive.speed();
    // The dashboard request and the light step go in before the draw; the figures after it are
    // read back from the driver.
    drive.showDashboard (dashboard);
    drive.setLightStep (std::clamp (in.lightStep, 0, drive.lightSteps()));
    drive.draw (in.width, in.height, 0, 0, 0, in.renderScale);
    s.dashboard = drive.showsDashboard();
    s.frameMs = drive.frameMs();
    s.sceneWidth = drive.sceneWidth();
    s.sceneHeight = drive.sceneHeight();
    return s;
}

WindscreenStandIn::Shown WindscreenStandIn::live (const Inputs& in, double seconds)
{
    inputs (in);
    drive.step (clampDt (seconds));
    return outputs (in, true);
}

// Shares inputs and outputs with live, but sets a pose instead of advancing time, so no seconds
// are needed.
WindscreenStandIn::Shown WindscreenStandIn::posed (const Inputs& in)
{
    inputs (in);
    drive.pose (gearFor (in.channel, drive.gearCount()), false);
    return outputs (in, false);
}

// Builds and releases the GL side itself, so start is not needed first. Steering is zero and the
// scale 1 whatever the inputs say, and light, tempo and heard data are not passed on.
bool WindscreenStandIn::still (const Inputs& in, std::vector<std::uint8_t>& pixels, int& w, int& h)
{
    if (! drive.buildGl())
        return false;
    const int gear = gearFor (in.channel, drive.gearCount());
    drive.setGear (gear);
    drive.setBoost (false);
    drive.setParked (in.bypass > 0.5);
    drive.showDashboard (false);
    drive.setSteer (0);
    drive.setOption (1);
    drive.setFlags (false, false);
    drive.pose (gear, false);
    drive.draw (in.width, in.height, 0, 0, 0, 1);
    // The pixels must be fetched before the GL side is released; the result is kept so that the
    // release happens even when reading fails.
    const bool read = drive.readPixels (pixels, w, h);
    drive.releaseGl();
    return read;
}
} // namespace veldra::quen
