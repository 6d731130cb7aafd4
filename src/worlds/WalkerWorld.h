#pragma once
// The walker sibling scene: a two-legged walking machine strides through a forest of glowing
// mushrooms in time with the music. Its tiling ground maps, the mushroom meshes, the mushroom
// field (a pure function of layer and cell), the gait and legs, the route through the field and
// the per-frame step. Everything that shapes the world goes through Js, the deterministic maths,
// so the same inputs give the same world, bit for bit, on every machine and build. One thread
// owns a world: the setters, hit and step write it; a renderer reads it between steps.

#include <array>
#include <cstdint>
#include <vector>

namespace veldra::marnock
{
class WalkerWorld
{
public:
    // Pure functions on binary64, each operation rounded by itself in a fixed order. sin, cos,
    // exp, atan2 and acos are the classic freely distributable double-precision routines; sin
    // and cos reduce arguments up to about 1.647e6 themselves and hand larger ones to the
    // platform. No state, no allocation, safe from any thread.
    struct Js
    {
        static double sin (double x);
        static double cos (double x);
        static double exp (double x);
        static double atan2 (double y, double x);
        static double acos (double x);
        static double hypot (double a, double b);
        static double hypot (double a, double b, double c);
        // Nearest integer, halves toward +inf (2.5 -> 3, -2.5 -> -2); the sign of zero follows x.
        static double round (double x);
    };

    // ---- Terrain: hashes, maps and point queries --------------------------------------------
    static std::uint32_t ih (std::uint32_t x);
    static double hcell (int x, int y, int salt); // a single-precision value in [0, 1]

    static constexpr int mapSide = 512;      // texels a side, 2 m each, tiling every 1024 m
    static constexpr int detailSide = 64;
    static std::vector<float> buildHeight(); // four floats a texel: height, density, moss, 1
    static std::vector<std::vector<float>> mipChain (const std::vector<float>& level0, int size);
    static std::vector<std::uint8_t> buildDetail(); // RGBA: slopes x and z, relief, 255

    double tap (int channel, double x, double z) const; // built worlds only
    double groundH (double x, double z) const;           // 0 before the build
    double density (double x, double z) const;           // 1 before the build

    // ---- Meshes ------------------------------------------------------------------------------
    // Interleaved float vertices and 16-bit triangles. A maker whose vertices would not fit 16-bit
    // indices, or whose arguments make no mesh, returns an empty one.
    struct Mesh
    {
        int stride = 0; // floats a vertex
        std::vector<float> vertices;
        std::vector<std::uint16_t> indices;
        int vertexCount() const { return stride > 0 ? (int) vertices.size() / stride : 0; }
    };
    using Point2 = std::array<double, 2>; // (r, y)
    struct Profile
    {
        double stalkHeight, capRadius;
        std::array<Point2, 6> top; // rim to centre, r a fraction of the cap radius
        std::array<Point2, 4> gills;
    };
    static const Profile& profileOf (int kind);
    static double stalkRadius (int kind, double t);
    static Mesh mushroomMesh (int kind, int segments);          // nine floats: pos, normal, uv, part
    static Mesh lathe (const std::vector<Point2>& profile, int segments); // eight floats
    static Mesh polarGrid (int rings, int sectors, double r0, double r1); // (x, z) pairs
    static int addRing (Mesh& mesh, int stride, int segments, double radius, double y, double nr, double ny, double v, int part);
    static void addTriangle (Mesh& mesh, int a, int b, int c);

    // ---- Mushroom field ----------------------------------------------------------------------
    struct Mushroom
    {
        double x = 0, z = 0, size = 0;
        int kind = 0, hue = 0;
        double phase = 0, rotation = 0, lean = 0, glow = 0, stalkR = 0, keepOut = 0, capR = 0, capH = 0;
    };
    struct Layer
    {
        double cell;
        int window;
        double probability, sizeMin, sizeMax;
        int period;
    };
    static const std::array<Layer, 3> layers;
    static constexpr int maxDiscs = 1024;

    bool mushroomAt (int layer, int cx, int cz, Mushroom& out) const;
    void instancesOf (int layer, int x0, int z0, std::array<std::vector<float>, 3>& out) const;
    void gatherDiscs();
    void nearDiscs (double margin);
    void nearestCaps (int count, std::vector<Mushroom>& out) const;

    // ---- Gait and legs -----------------------------------------------------------------------
    using Vec3 = std::array<double, 3>;
    struct Leg
    {
        double side = -1, offset = 0;
        Vec3 foot {}, from {}, to {};
        bool swinging = false;
        double lift = 0;
        Vec3 hip {}, knee {}; // relative to the eye position (eyeX, 0, eyeZ)
    };
    struct Footprint
    {
        float x = 0, z = 0, time = -100, radius = 1.52f;
    };
    struct Burst
    {
        float x = 0, y = 0, z = 0, time = -100, kind = 0, strength = 0, hue = 0, radius = 0;
    };
    static double stepRise (double t);
    static double stepThud (double t);
    void restSpot (const Leg& leg, double ahead, Vec3& out) const;
    static Vec3 kneeOf (const Vec3& hip, const Vec3& foot, double upper, double lower, const Vec3& bend);
    void footfall (Leg& leg);

    // ---- Route -------------------------------------------------------------------------------
    struct Turn
    {
        double turn;
        int candidate;
    };
    void prepFrom (double px, double pz, double eps, bool listInside);
    void runsAlong (double heading, double reach);
    void turnsRound (int side, double radius);
    Turn wayAhead (double wish, double keep);
    void shiftWorld (double dx, double dz);

    // ---- The object --------------------------------------------------------------------------
    WalkerWorld();
    void startAt (double x, double z, double heading);
    void build();
    void settle();
    void setGear (int g);
    void setSteer (double s);
    void setBass (double b);
    void setLevel (double l);
    void setBpm (double b);
    int g1() const { return gear - 1; }
    double stepFor() const;
    double rateFor() const;
    double sporesFor() const;
    double stormFor() const;
    void pushBurst (double x, double y, double z, double kind, double strength, double hue, double radius);
    void hit (double strength);
    void step (double dt);

    // Build
    bool built = false;
    std::vector<std::vector<float>> mips; // level 0 is the height map
    std::vector<std::uint8_t> detail;
    // Walker
    double x = 2033, z = 2125, heading = 0, course = 0, pitch = 0, roll = 0, nod = 0, clock = 0, odometer = 0;
    // Gait
    double rate = 0.62, stride = 2.9, speed = 1.798, phase = 0, bob = 0, sway = 0;
    // Eye
    double eyeX = 2033, eyeZ = 2125, eyeHeight = 0, bodyHeight = 0, pace = 1.798, speedFactor = 1, squeeze = 0;
    // Levels
    double spores = 0.24, storm = 0, breath = 0, bassUsed = 0, hitFlash = 0, hitGlow = 0, beatClock = 0, bpm = 0;
    // Legs and effects
    std::array<Leg, 2> legs;
    std::array<Burst, 24> bursts {};
    int nextBurst = 0;
    std::array<Footprint, 12> footprints {};
    int nextFootprint = 0;
    double lastFootfall = -100;
    // Inputs
    int gear = 1;
    bool turbo = false;
    double steer = 0, bass = 0, level = 0;
    // Follow
    double levelFollower = 0, lastHit = -10, yawRate = 0, lastSteer = -10, phaseBefore = 0, lastChosen = 0,
           stuckTime = 0, freeTime = 0;
    bool settled = false, squeezing = false;
    // Obstacles: discs {x, z, radius}, their cap parts and middle-layer flags, the near list and
    // the route scratch (one entry per near disc), the standing-inside list (near-list positions).
    std::vector<double> discs, capPart, flag, offX, offZ, dist2, clearR, freeR;
    std::vector<unsigned> nearList, insideList;
    int gathered = 0, discCount = 0, nearCount = 0, insideCount = 0;
    int cacheX = 0, cacheZ = 0;
    bool cacheValid = false;
    struct Mark
    {
        double x = -1e9, z = -1e9, time = -1e9;
    };
    std::array<Mark, 8> marks {};
    int nextMark = 0;
    double lastMark = -1e9;
    // Route results: the last ray, the escape angles, the candidates.
    double rayClear = 0, rayFree = 0, escapeClear = 0, escapeFree = 0;
    std::array<double, 2> escape {}; // per side (left, right): the angle a turn may run clear
    std::array<double, 72> candClear {}, candFree {}, candScore {}, candSmooth {};
};
} // namespace veldra::marnock
