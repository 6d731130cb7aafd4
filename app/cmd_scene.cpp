// quenmar scene: the windscreen's scenes from the command line.
//   scene frame OUT.png [--seconds T] [--size WxH] [--view world|still] [--gear N] [--knobs D,B,P] [--art DIR]
// draws the moon scene on a headless GL context: world steps the scene driver through the
// windscreen stand-in to T and draws one live frame (with the dashboard from --art, else
// $QUEN_ART_DIR, else the product's art when present); still is the still worker's posed frame
// on a fresh driver and context over the same art, without a dashboard.
//   scene frame OUT.png --view 1993 [--seconds T] [--size WxH] [--gear N] [--seed S] [--look L]
// draws the software landscape the windscreen falls back to: maps from the seed and look, rows
// and aspect for a W × H view at pixel scale 1, driven at 60 frames a second for T seconds, and
// written at the frame's own width × rows through its palette.
//   scene probe ... prints the moon world's state after a drive (cmd_scene_probe.cpp).
#include "Command.h"
#include "OutputFile.h"
#include "SceneProbe.h"

#include "panel/kit/Art.h"
#include "quen/WindscreenStandIn.h"
#include "quen/gl/HeadlessGl.h"
#include "quen/gl/QuenDrive.h"
#include "worlds/Files.h"
#include "worlds/LandscapeStepper.h"
#include "worlds/Mars1993.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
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

Size parseSize (const std::string& text, int maxHeight)
{
    const auto x = text.find ('x');
    if (x == std::string::npos)
        throw UsageError ("--size takes WxH, not '" + text + "'");
    Size s { Args::toInt (text.substr (0, x), "--size width"), Args::toInt (text.substr (x + 1), "--size height") };
    if (s.width < 1 || s.height < 1 || s.width > 16384)
        throw UsageError ("--size " + text + ": width 1 to 16384 and height at least 1");
    if (s.height > maxHeight)
        throw UsageError ("--size " + text + ": the height is at most " + std::to_string (maxHeight));
    return s;
}

// The scene's art: --art's folder, else $QUEN_ART_DIR's, else the product's own when present (the
// faces folder the product's editor reads).
veldra::quen::SceneArt sceneArt (const std::optional<std::string>& art)
{
    std::string dir = art.value_or ("");
    if (dir.empty())
        if (const char* env = std::getenv ("QUEN_ART_DIR"))
            dir = env;
    if (dir.empty())
    {
        const juce::File shipped = veldra::face::facesFolder ("QuenmarBass");
        if (! shipped.isDirectory())
            return {};
        dir = shipped.getFullPathName().toStdString();
    }
    if (! std::filesystem::is_directory (dir))
        throw InputError ("art folder '" + dir + "' is not a folder");
    return veldra::quen::makeSceneArt (veldra::worlds::directoryFiles (dir));
}

int gpuFrame (const std::string& out, bool still, double seconds, Size s, int gear, std::array<double, 3> knobs,
              const std::optional<std::string>& art)
{
    std::string why;
    auto context = veldra::quen::HeadlessGl::make (why);
    if (context == nullptr)
        throw InputError ("no OpenGL context: " + why);
    veldra::quen::HeadlessGl::Target window (context->gl(), s.width, s.height);

    // The driver holds the world, whose maps are large, so it lives on the heap. Both views take
    // the art's meshes; the still hides the dashboard itself.
    auto drive = std::make_unique<veldra::quen::QuenDrive> (sceneArt (art));
    drive->useGl (&context->gl());
    veldra::quen::WindscreenStandIn screen (*drive);
    screen.feedKnobs (knobs[0], knobs[1], knobs[2]);
    veldra::quen::WindscreenStandIn::Inputs in;
    in.channel = gear - 1;
    in.framebuffer = window.framebuffer;
    drive->setGear (veldra::quen::WindscreenStandIn::gearFor (in.channel, drive->gearCount()));

    std::vector<std::uint8_t> rgba;
    int w = 0, h = 0;
    if (still)
    {
        in.width = s.width, in.height = s.height;
        if (! screen.still (in, rgba, w, h))
            throw InputError (drive->glError().empty() ? "the still was not drawn" : drive->glError());
    }
    else
    {
        if (! screen.start())
            throw InputError (drive->glError());
        // Stepped at 60 frames a second without drawing; the last frame is drawn.
        const double frames = std::floor (seconds * 60);
        for (double i = 0; i < frames; ++i)
            screen.live (in, 1.0 / 60);
        in.width = s.width, in.height = s.height;
        screen.live (in, std::max (0.0, seconds - frames / 60));
        if (! drive->readPixels (rgba, w, h))
            throw InputError ("the frame was not drawn");
        rgba = veldra::quen::WindscreenStandIn::topRowFirst (rgba, w, h);
        drive->releaseGl();
    }
    std::vector<std::uint32_t> argb (std::size_t (w) * std::size_t (h));
    for (std::size_t i = 0; i < argb.size(); ++i)
        argb[i] = std::uint32_t (rgba[i * 4 + 3]) << 24 | std::uint32_t (rgba[i * 4]) << 16
                | std::uint32_t (rgba[i * 4 + 1]) << 8 | std::uint32_t (rgba[i * 4 + 2]);
    writePng (out, w, h, argb.data(), w);
    std::cout << "wrote " << out << ": " << w << " x " << h << ", " << (still ? "still" : "world") << ", "
              << context->describe() << "\n";
    return 0;
}

int frame (Args& args)
{
    const auto view = args.option ("--view");
    const auto seconds = args.option ("--seconds");
    const auto size = args.option ("--size");
    const auto gear = args.option ("--gear");
    const auto seed = args.option ("--seed");
    const auto look = args.option ("--look");
    const auto knobs = args.option ("--knobs");
    const auto art = args.option ("--art");
    const std::string out = args.next ("OUT.png");
    args.finish();
    const std::string v = view.value_or ("world");
    if (v != "1993" && v != "world" && v != "still")
        throw UsageError ("--view is world, still or 1993, not '" + v + "'");
    if (v != "1993" && (seed || look))
        throw UsageError ("--seed and --look belong to --view 1993");
    if (v == "1993" && (knobs || art))
        throw UsageError ("--knobs and --art belong to the world and still views");

    const double t = seconds ? Args::toDouble (*seconds, "--seconds") : 0.0;
    if (! (t >= 0.0 && t <= 36000.0))
        throw UsageError ("--seconds is 0 to 36000");
    const Size s = size ? parseSize (*size, v == "1993" ? veldra::corlen::Mars1993::maxRows : 16384) : Size {};
    const int g = gear ? Args::toInt (*gear, "--gear") : 1;
    if (g < 1 || g > 4)
        throw UsageError ("--gear is 1 to 4");
    if (v != "1993")
        return gpuFrame (out, v == "still", t, s, g, knobs ? parseKnobs (*knobs) : std::array<double, 3> { 0, 1, 0.2 }, art);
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
                         "scene frame OUT.png [--seconds T] [--size WxH] [--view world|still] [--gear N] [--knobs D,B,P] [--art DIR] | "
                         "scene frame OUT.png --view 1993 [--seconds T] [--size WxH] [--gear N] [--seed S] [--look L] | "
                         "scene probe [--seconds T] [--json] [--gear N] [--knobs D,B,P] [--parked] [--hits T[:S],...] [--levels FILE] [--places]",
                         scene };
} // namespace
