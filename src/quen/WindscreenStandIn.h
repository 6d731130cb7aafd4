#pragma once
// The windscreen's side of the scene driver, for the command line and the tests: the editor's
// knob feed, channel hook and glow reader, and the windscreen's per-frame and still call orders,
// without a window or a GL context. The editor's windscreen takes this place in the plug-in.
#include "worlds/Drive.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace veldra::quen
{
class WindscreenStandIn
{
public:
    struct Inputs
    {
        int channel = 0;              // the playing channel; negative for none
        double bypass = 0;            // the bypass parameter; above 0.5 parks the rover
        float steer = 0;              // right minus left
        bool lit = false;             // "Lit by the bass"
        double bpm = 0;               // the host's tempo, 0 when it gives none
        worlds::Ear::Heard heard;     // handed over only while lit
        int lightStep = 0;
        int width = 0, height = 0;
        float renderScale = 1;
    };

    struct Shown
    {
        float speed = 0, frameMs = -1;
        bool dashboard = false;
        int sceneWidth = 0, sceneHeight = 0;
    };

    explicit WindscreenStandIn (corlen::Drive& d) : drive (d) {}

    // The editor's hooks (message thread).
    static int gearFor (int channel, int gearCount);
    void feedKnobs (double driveKnob, double blendKnob, std::optional<double> presenceKnob);
    float glow() const;   // the driver's glow in steps of 1/64
    // u = (x + 0.5) / width and v = (y + 0.5) / height in single precision; a view without size
    // answers `otherwise` (the ordinary component test).
    bool hitTest (float x, float y, float width, float height, bool takesClicks, bool otherwise) const;

    // Context start: false when the GPU view cannot run (the caller then shows the software
    // landscape and logs the driver's name and error).
    bool start() { return drive.buildGl(); }
    // One live frame after `seconds` of wall-clock time (clamped to 0 .. 0.05 s).
    Shown live (const Inputs& in, double seconds);
    // One frame while a still is captured: the pose instead of the step, no dashboard.
    Shown posed (const Inputs& in);
    // The still worker on a fresh driver: false when the GPU view cannot run or nothing was read.
    bool still (const Inputs& in, std::vector<std::uint8_t>& pixels, int& w, int& h);

    static double clampDt (double seconds);

private:
    void inputs (const Inputs& in);
    Shown outputs (const Inputs& in, bool dashboard);

    corlen::Drive& drive;
};
} // namespace veldra::quen
