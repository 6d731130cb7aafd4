// Writes one line per fixed scene output: a name and a 64-bit hash of the bit patterns of its
// values. Built at -O0 and at -O2; the two files must be identical.
#include "quen/QuenWorld.h"
#include "quen/TerrainFields.h"
#include "worlds/WalkerWorld.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

using veldra::quen::QuenWorld;
using Js = veldra::marnock::WalkerWorld::Js;

namespace
{
// Folds values in byte by byte, lowest byte first by shifting, so the result does not depend on
// the machine's byte order. Values count as bit patterns, not as numbers: 0.0 and -0.0 hash
// differently, and a change in the last bit shows. The order of the add calls matters too.
struct Hash
{
    std::uint64_t h = 14695981039346656037ull; // FNV-1a
    void add (std::uint64_t v)
    {
        for (int i = 0; i < 8; ++i)
        {
            h ^= (v >> (8 * i)) & 255;
            h *= 1099511628211ull;
        }
    }
    void add (double v) { add (std::bit_cast<std::uint64_t> (v)); }
    // The float's 32 bits are widened to 64, so four zero bytes follow them; 1.0f and 1.0 give
    // different hashes.
    void add (float v) { add (std::uint64_t (std::bit_cast<std::uint32_t> (v))); }
    void add (std::uint8_t v) { add (std::uint64_t (v)); }
    void add (const QuenWorld::Vec3& v) { add (v.x), add (v.y), add (v.z); }
};

// Each name starts a fresh hash, so a mismatch between two dumps points to the one group of values
// that differs.
template <typename F>
void line (std::FILE* out, const char* name, F&& fill)
{
    Hash h;
    fill (h);
    std::fprintf (out, "%s %016llx\n", name, (unsigned long long) h.h);
}

// Arguments spread over a range, walked by a fixed irrational step.
template <typename F>
void sweep (Hash& h, double lo, double hi, int count, F&& f)
{
    // Subtracting the truncated product leaves its fraction, from 0 up to 1. For lo -4 and hi 4
    // the first arguments are -4, then -4 + 8 × 0.618 = 0.944, then -4 + 8 × 0.236 = -2.11.
    for (int i = 0; i < count; ++i)
        h.add (f (lo + (hi - lo) * (double (i) * 0.6180339887498949 - double (std::uint64_t (double (i) * 0.6180339887498949)))));
}

// The map's element type picks the add overload, so byte maps and float maps both go through here.
template <typename Map>
void addMap (Hash& h, const Map& m)
{
    for (auto v : m)
        h.add (v);
}

// The fields are named one by one because hashing the raw memory would take in any padding bytes.
// A field added to Sun has no effect on the dump until it is listed here.
void addSun (Hash& h, const QuenWorld::Sun& s)
{
    for (double v : { s.sep, s.shown, s.colour[0], s.colour[1], s.colour[2], s.power, s.flat, s.nearLimb, s.crescent,
                      s.behind, s.totality, s.eclipseAir, s.eclipseOpen, s.shade, s.elevation, s.azimuth, s.dayHeight,
                      s.day, s.low, s.dark, s.air, s.exposure, s.sunlit })
        h.add (v);
    h.add (s.dir);
}
} // namespace

int main (int argc, char** argv)
{
    std::FILE* out = argc > 1 ? std::fopen (argv[1], "w") : stdout;
    if (out == nullptr)
        return 1;
    // The wide sweep exercises large arguments and the narrow one samples densely around zero;
    // both feed the same hash.
    line (out, "js.sin", [] (Hash& h) { sweep (h, -1.6e6, 1.6e6, 200000, Js::sin); sweep (h, -4, 4, 50000, Js::sin); });
    line (out, "js.cos", [] (Hash& h) { sweep (h, -1.6e6, 1.6e6, 200000, Js::cos); sweep (h, -4, 4, 50000, Js::cos); });
    // The range runs past both ends of a double's exponential, which underflows to 0 below about
    // -745 and overflows above about 709.8.
    line (out, "js.exp", [] (Hash& h) { sweep (h, -750, 710, 200000, Js::exp); });
    line (out, "js.acos", [] (Hash& h) { sweep (h, -1, 1, 200000, Js::acos); });
    // The second argument changes sign where y passes 3 / 0.37, about 8.1, so the sweep meets
    // negative and positive values of both arguments.
    line (out, "js.atan2", [] (Hash& h) { sweep (h, -50, 50, 200000, [] (double y) { return Js::atan2 (y, y * 0.37 - 3); }); });
    line (out, "js.hypot", [] (Hash& h) { sweep (h, -1e3, 1e3, 100000, [] (double a) { return Js::hypot (a, a * 0.5 + 1, 3 - a); }); });
    line (out, "js.round", [] (Hash& h) { sweep (h, -100, 100, 100000, Js::round); });
    line (out, "map.base", [] (Hash& h) { addMap (h, QuenWorld::makeBase()); });
    line (out, "map.detail", [] (Hash& h) { addMap (h, QuenWorld::makeDetail()); });
    line (out, "map.noise", [] (Hash& h) { addMap (h, QuenWorld::makeNoise()); });
    line (out, "map.cells", [] (Hash& h) { addMap (h, QuenWorld::makeCells()); });
    line (out, "road.table", [] (Hash& h) { addMap (h, QuenWorld::loopTable()); });
    line (out, "road.frame", [] (Hash& h) {
        for (double s = -100; s < 5300; s += 7.3)
        {
            const auto p = QuenWorld::roadPointAt (s, 3.5);
            h.add (p.x), h.add (p.z), h.add (QuenWorld::headingAt (s));
        }
        for (const auto& q : { std::pair { 24520.0, 24680.0 }, { 25100.0, 24700.0 }, { 24000.0, 25300.0 } })
        {
            const auto [s, d] = QuenWorld::nearestOnLoop (q.first, q.second);
            h.add (s), h.add (d);
        }
    });
    line (out, "sky", [] (Hash& h) {
        h.add (QuenWorld::jupRho()), h.add (QuenWorld::jupAz());
        const auto& f = QuenWorld::jupFrame();
        h.add (f.dir), h.add (f.right), h.add (f.up), h.add (f.axis);
        for (int i = 0; i < 2; ++i)
            h.add (QuenWorld::moons()[i].dir);
        // The steps here and in the loop below are powers of two, so the sums are exact and the
        // end value 1 is included: 9 × 17 solves here, 33 below.
        for (double a = 0; a <= 1; a += 0.125)
            for (double b = 0; b <= 1; b += 0.0625)
                addSun (h, QuenWorld::sunSolve (a, b));
        for (double p = 0; p <= 1; p += 0.03125)
            addSun (h, QuenWorld::pathSun (p)), h.add (QuenWorld::sunSepAt (p)), h.add (QuenWorld::pathSepAt (p));
    });
    line (out, "heights", [] (Hash& h) {
        QuenWorld w;
        w.baseMap = QuenWorld::makeBase();
        w.roadMap.assign (256 * 256 * 4, 0.0f);
        // Ramps stand in for a built road map. The first channel climbs from -128 to 127 over 256
        // texels and starts again; the second climbs from 0 to just under 4 over 1024 texels. The
        // other two channels stay 0.
        for (std::size_t i = 0; i < w.roadMap.size(); i += 4)
            w.roadMap[i] = float (i % 1024) * 0.25f - 128, w.roadMap[i + 1] = float (i % 4096) / 1024;
        for (double x = 22000; x < 27000; x += 37.7)
            for (double z = 22500; z < 26500; z += 41.3)
                h.add (w.floorHeight (x, z)), h.add (QuenWorld::roadDist (x, z).d);
    });
    line (out, "meshes", [] (Hash& h) {
        for (bool detailed : { false, true })
            for (float v : QuenWorld::rockMesh (detailed))
                h.add (v);
        for (const auto& kind : QuenWorld::structureMeshes())
            for (float v : kind)
                h.add (v);
    });
    {
        // The built world, and the frame after a 600 s drive at 60 fps in gear 2 at sunset with
        // a hit every 7.5 s.
        auto w = std::make_unique<QuenWorld>();
        w->build();
        // The hash is taken before the drive, so a difference in building can be told from one in
        // stepping.
        std::fprintf (out, "world %s\n", w->worldHash().c_str());
        w->setGear (2);
        w->setKnob (QuenWorld::drive, 0.45);
        w->settle();
        w->setPitchOffset (-0.05235987755982989);
        // 36000 steps of 1/60 s make the 600 s. i % 900 is 0 or 450 when a hit is due, so the
        // strengths alternate between 1 and 0.75.
        for (int i = 0; i < 36000; ++i)
        {
            if (i % 450 == 0)
                w->hit (1 - (i % 900) / 1800.0);
            w->step (1.0 / 60);
        }
        std::fprintf (out, "frame.600s %s\n", QuenWorld::frameHash (w->frame()).c_str());
    }
    if (out != stdout)
        std::fclose (out);
    return 0;
}
