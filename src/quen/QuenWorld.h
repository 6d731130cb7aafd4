#pragma once
// The moon world of the windscreen scene: a plain aggregate that the scene driver holds by value.
// So far its deterministic base: the integer hashes and the four terrain maps, the road loop and
// the camera basis, the sky bodies and the sun, and the height queries over the world's maps.
// Everything is binary64 with each operation rounded by itself, trigonometry from
// marnock::WalkerWorld::Js, so the same world comes out on every machine and build.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace veldra::quen
{
struct QuenWorld
{
    // ---- small value types

    struct Point2 { double x = 0, z = 0; };        // a ground point or direction (x, z)
    struct Vec3 { double x = 0, y = 0, z = 0; };   // a direction in space, y up
    struct Basis { Vec3 right, up, forward; };

    // ---- hashes and terrain maps (texel (x, y), channel c at (y * 256 + x) * 4 + c)

    static constexpr int mapSize = 256;

    static std::uint32_t ih (std::uint32_t x);
    static double hcell (double x, double y, double salt); // a single-precision value in [0, 1]
    static double hs (double i, double salt);              // hcell (i, salt, 0)
    static double toHalf (double v);                       // v as a half-precision texture holds it

    static std::vector<float> makeBase();           // R swell, G mesas' field, B rough, A colour regions
    static std::vector<std::uint8_t> makeDetail();  // R, G slopes (biased by 128), B, A relief
    static std::vector<std::uint8_t> makeNoise();   // four periodic value-noise fields
    static std::vector<std::uint8_t> makeCells();   // a cell's feature point, identity and spare hash

    // ---- road loop round the centre (24520, 24680) and the camera basis

    static std::pair<double, double> loopR (double theta); // (r, dr/dtheta)
    static Point2 loopPoint (double theta);
    static const std::array<double, 8193>& loopTable();   // polyline length up to each of 8192 steps
    static double loopLength();
    static double modL (double s);
    static double thetaAt (double s);
    static Point2 tangentAt (double theta);
    static Point2 rightAt (double theta);
    static Point2 roadPointAt (double s, double offset);
    static double headingAt (double s);
    static std::pair<double, double> nearestOnLoop (double x, double z); // (s, distance)
    static Basis cameraBasis (double yaw, double pitch);

    // ---- sky: Jupiter, two moons and the sun

    struct JupFrame { Vec3 dir, right, up, axis; };

    struct Moon
    {
        const char* name;
        Vec3 dir;
        double radius; // angular radius
        std::array<double, 3> albedo;
    };

    // The shape of a height curve over a parameter in [0, 1].
    struct SunMap { double top, bottom, cross, slope; };

    struct Sun
    {
        double sep = 0, shown = 0;
        std::array<double, 3> colour {};
        double power = 0, flat = 0, nearLimb = 0, crescent = 0, behind = 0, totality = 0;
        double eclipseAir = 0, eclipseOpen = 0, shade = 0;
        Vec3 dir;
        double elevation = 0, azimuth = 0, dayHeight = 0, day = 0, low = 0, dark = 0, air = 0;
        double exposure = 1, sunlit = 0;
    };

    static double jupRho();
    static double jupEl();
    static double jupAz();
    static Vec3 dirOf (double az, double el);
    static const JupFrame& jupFrame();
    static const Moon* moons(); // two entries
    static double sunHeightAt (double p, const SunMap& m);
    static double sunSepAt (double p);
    static Sun sunLook (double sep, double u);
    static Sun sunSolve (double a, double b);
    static double pathSepAt (double p); // degrees
    static Sun pathSun (double p);

    // ---- height queries over the world's maps; each answers 0 while its map is not made

    struct Caldera
    {
        std::string name;
        double along = 0, offset = 0, floorRadius = 0, wallWidth = 0, depth = 0, rimHeight = 0;
        double lakeFraction = 0, wake = 0;
        bool main = false, skylight = false;
        int index = 0;
        double x = 0, z = 0, plainHeight = 0, outerRadius = 0, lakeRadius = 0;
    };

    struct RoadDist { double d, phi, r; };                     // signed distance, polar angle, loop radius
    struct CalderaField { double height, weight, push; };
    struct RoadTap { double distance, height; };
    struct FeatTap { double distance, fresh, red, white; };   // distance in metres, negative inside a flow

    double tap (int channel, double u, double v) const;
    double plainH (double x, double z) const;
    double roadHeight (double phi) const;
    static RoadDist roadDist (double x, double z);
    CalderaField calderaField (double x, double z) const;
    RoadTap roadTap (double x, double z) const;
    FeatTap featTap (double x, double z) const;
    double terrainH (double x, double z, double ad) const;
    double floorHeight (double x, double z) const;
    double slopeAt (double x, double z, double radius) const;
    bool baseMade() const;

    // ---- the world's data

    bool built = false;
    std::vector<float> baseMap;                 // 256 x 256 x 4
    std::vector<std::uint8_t> detailMap, noiseMap, cellMap;
    std::vector<float> roadMap;                 // 256 x 256 x 4 over 3200 m from (22920, 23080)
    std::vector<std::uint8_t> featureMap;       // 1024 x 1024 x 4 over 4800 m from (22120, 22280)
    std::vector<double> roadProfile;            // 2048 heights round the loop centre
    std::vector<Caldera> calderas;
};
} // namespace veldra::quen
