/*
 * Stands in for a real scene driver: operations append their names to one ordered list, and the
 * queries answer from public fields a test sets beforehand. Several setters also keep their last
 * argument, and draw keeps the size that sceneWidth and sceneHeight report afterwards. Some const
 * queries are recorded as well, so a test comparing the whole list has to count those reads.
 * Nothing here checks the order of calls; that is left to the test reading the list.
 */
#pragma once
// A scene driver that records the names of the operations called on it and answers from a
// script: frame times, pixels, glass, a failing build.
#include "worlds/Drive.h"

#include <string>
#include <vector>

namespace veldra::corlen::fakes
{
class FakeDrive : public Drive
{
public:
    std::vector<std::string> calls;
    // Turning this off stops the list growing, but the setters still store their arguments and the
    // answers stay the same.
    bool recording = true;
    bool buildFails = false;
    // glError returns this whatever buildFails says, so a test of a failing build sets both.
    std::string buildError;
    float ms = -1.0f;                    // frameMs answer
    bool hasFrame = true;                // readPixels answers false without one
    int pixelWidth = 2, pixelHeight = 2; // the frame readPixels hands back
    bool glass = true;
    bool dashboard = false;
    int gear = 0, lightStep = 0, drawWidth = 0, drawHeight = 0;
    bool parked = false, litNow = false;
    float steer = 0, scale = 0;
    // Negative until the first step, which tells "not stepped" from a step of 0 seconds.
    double dt = -1;

    // The text is copied into a std::string, so the pointer need not outlive the call.
    void note (const char* what) { if (recording) calls.emplace_back (what); }

    const char* name() const override { return "Fake"; }
    int gearCount() const override { return 2; }
    void setGear (int g) override { note ("setGear"); gear = g; }
    void setBoost (bool) override { note ("setBoost"); }
    void setSteer (float s) override { note ("setSteer"); steer = s; }
    void setParked (bool p) override { note ("setParked"); parked = p; }
    void setOption (int) override { note ("setOption"); }
    void setFlags (bool, bool) override { note ("setFlags"); }
    void hear (worlds::Ear::Heard) override { note ("hear"); }
    void setTempo (double) override { note ("setTempo"); }
    void setLit (bool on) override { note ("setLit"); litNow = on; }
    void step (double d) override { note ("step"); dt = d; }
    void pose (int, bool) override { note ("pose"); }
    void jumpTo (double, double) override { note ("jumpTo"); }
    void reserved16() override { note ("reserved16"); }
    float speed() const override { return 0; }
    float speedFor (int) const override { return 0; }
    double reserved19() const override { return 0; }
    int landscapeLook() const override { return 0; }
    std::vector<std::uint8_t> reserved21() const override { return {}; }
    bool buildGl() override { note ("buildGl"); return ! buildFails; }
    std::string glError() const override { return buildError; }
    void releaseGl() override { note ("releaseGl"); }
    // The unnamed arguments are dropped; only the size and the scale are kept for the test to
    // read.
    void draw (int w, int h, unsigned, int, int, float s) override
    {
        note ("draw");
        drawWidth = w;
        drawHeight = h;
        scale = s;
    }
    int lightSteps() const override { return 0; }
    void setLightStep (int s) override { note ("setLightStep"); lightStep = s; }
    // The interface makes this query const while recording changes the list, hence the cast.
    // Writing through it is defined only if the object itself was not declared const.
    float frameMs() const override { const_cast<FakeDrive*> (this)->note ("frameMs"); return ms; }
    bool readPixels (std::vector<std::uint8_t>& out, int& w, int& h) override
    {
        note ("readPixels");
        // The call is recorded even when there is no frame, and out, w and h are then left as the
        // caller had them.
        if (! hasFrame)
            return false;
        w = pixelWidth;
        h = pixelHeight;
        out.assign ((std::size_t) (w * h * 4), 0);
        // Each byte holds its own index, so a shifted or reordered copy is visible: the default 2
        // × 2 frame is 16 bytes, 0 to 15. Past 256 bytes the pattern repeats.
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = (std::uint8_t) i;
        return true;
    }
    // Answers the width of the last draw, and 0 before the first one.
    int sceneWidth() const override { const_cast<FakeDrive*> (this)->note ("sceneWidth"); return drawWidth; }
    int sceneHeight() const override { const_cast<FakeDrive*> (this)->note ("sceneHeight"); return drawHeight; }
    void setRepeats (int) override { note ("setRepeats"); }
    bool showsDashboard() const override { const_cast<FakeDrive*> (this)->note ("showsDashboard"); return dashboard; }
    void showDashboard (bool on) override { note ("showDashboard"); dashboard = on; }
    // Ignores the position and is not recorded: the whole view is glass, or none of it.
    bool glassAt (float, float) const override { return glass; }
    void loadGl (GlLookup l, void* u) override
    {
        note ("loadGl");
        lookup = l;
        lookupUser = u;
    }
    // Null until loadGl is called. Both pointers are only stored, neither called nor freed here.
    GlLookup lookup = nullptr;
    void* lookupUser = nullptr;
};
} // namespace veldra::corlen::fakes
