// quenmar scene: the windscreen's scenes from the command line.
//   scene frame OUT.png --view 1993 [--seconds T] [--size WxH] [--gear N] [--seed S] [--look L]
// draws the software landscape the windscreen falls back to: maps from the seed and look, rows
// and aspect for a W × H view at pixel scale 1, driven at 60 frames a second for T seconds, and
// written at the frame's own width × rows through its palette.
//   scene probe ... prints the moon world's state after a drive (cmd_scene_probe.cpp).
#include "Command.h"
#include "OutputFile.h"
#include "SceneProbe.h"

#include "worlds/LandscapeStepper.h"
#include "worlds/Mars1993.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace quen::cli;

struct Size
{
    int width = 960, height = 540;
};

Size parseSize (const std::string& text)
{
    const auto x = text.find ('x');
    if (x == std::string::npos)
        throw UsageError ("--size takes WxH, not '" + text + "'");
    Size s { Args::toInt (text.substr (0, x), "--size width"), Args::toInt (text.substr (x + 1), "--size height") };
    if (s.width < 1 || s.height < 1 || s.width > 16384)
        throw UsageError ("--size " + text + ": width 1 to 16384 and height at least 1");
    if (s.height > veldra::corlen::Mars1993::maxRows)
        throw UsageError ("--size " + text + ": the height is at most " + std::to_string (veldra::corlen::Mars1993::maxRows));
    return s;
}

int frame (Args& args)
{
    const std::string out = args.next ("OUT.png");
    const auto view = args.option ("--view");
    const auto seconds = args.option ("--seconds");
    const auto size = args.option ("--size");
    const auto gear = args.option ("--gear");
    const auto seed = args.option ("--seed");
    const auto look = args.option ("--look");
    args.finish();
    if (view.value_or ("") != "1993")
        throw UsageError ("scene frame draws --view 1993, the software landscape; the world and still views come with the GPU scene");

    const double t = seconds ? Args::toDouble (*seconds, "--seconds") : 0.0;
    if (! (t >= 0.0 && t <= 36000.0))
        throw UsageError ("--seconds is 0 to 36000");
    const Size s = size ? parseSize (*size) : Size {};
    const int g = gear ? Args::toInt (*gear, "--gear") : 1;
    if (g < 1 || g > 4)
        throw UsageError ("--gear is 1 to 4");
    const int seedValue = seed ? Args::toInt (*seed, "--seed") : 4660;
    if (seedValue < 0 || seedValue > 65535)
        throw UsageError ("--seed is 0 to 65535");
    const int lookValue = look ? Args::toInt (*look, "--look") : 0;
    if (lookValue < 0 || lookValue > 4)
        throw UsageError ("--look is 0 to 4 (Mars, ice, Titan, walker, underwater)");

    auto landscape = std::make_unique<veldra::corlen::Mars1993>();
    landscape->makeMaps ((std::uint16_t) seedValue, lookValue);
    const auto rowsAndAspect = veldra::corlen::LandscapeStepper::viewFor (s.width, s.height, 1.0);
    landscape->setRows (rowsAndAspect.rows, rowsAndAspect.aspect);

    veldra::corlen::LandscapeStepper stepper;
    const long frames = (long) std::ceil (t * 60.0 - 1e-9);
    for (long i = 0; i < frames; ++i)
        stepper.advance (std::min (1.0 / 60.0, t - (double) i / 60.0), g, false, false, 0.0);
    landscape->render (stepper.x(), stepper.y());

    std::vector<std::uint32_t> pixels ((std::size_t) landscape->width * (std::size_t) landscape->rows);
    landscape->expand (pixels.data(), landscape->width);
    writePng (out, landscape->width, landscape->rows, pixels.data(), landscape->width);
    std::cout << "wrote " << out << ": " << landscape->width << " x " << landscape->rows << ", look " << lookValue << ", seed "
              << seedValue << ", position " << stepper.x() << ", " << stepper.y() << "\n";
    return 0;
}

int scene (Args& args)
{
    const std::string word = args.next ("frame|probe");
    if (word == "frame")
        return frame (args);
    if (word == "probe")
        return sceneProbe (args);
    throw UsageError ("unknown scene command '" + word + "' (frame, probe)");
}

const Registration reg { "scene",
                         "scene frame OUT.png --view 1993 [--seconds T] [--size WxH] [--gear N] [--seed S] [--look L] | "
                         "scene probe [--seconds T] [--json] [--gear N] [--knobs D,B,P] [--parked] [--hits T[:S],...] [--places]",
                         scene };
} // namespace
