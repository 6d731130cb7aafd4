#pragma once
// The moon world of the windscreen scene: a plain aggregate that the scene driver holds by value.
// Its deterministic base (the integer hashes and the four terrain maps, the road loop and the
// camera basis, the sky bodies and the sun, the height queries), the build that fills the static
// features once, the dynamics stepped each frame, the lighting and the per-frame record handed to
// the renderer.
// Everything is binary64 with each operation rounded by itself, trigonometry from
// marnock::WalkerWorld::Js, so the same world comes out on every machine and build.
#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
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

    struct Plume
    {
        std::string name;
        bool far = false;
        double bearing = 0, distance = 0, along = 0, offset = 0, height = 0, wake = 0;
        bool redRing = false;
        double floor = 0;
        std::optional<double> viewAt;
        int index = 0;
        double x = 0, z = 0, plainHeight = 0;
        int slot = 0;
        double ringRadius = 0, nearestAlong = 0, roadDistance = 0;
    };

    struct Fountain
    {
        int caldera = 0;
        double radial = 0, height = 0, wake = 0;
        int index = 0;
        double x = 0, z = 0, baseHeight = 0;
        int slot = 0;
    };

    struct FlowPoint { double x = 0, z = 0, w = 0; }; // centre line point and full width there

    struct Flow
    {
        std::vector<FlowPoint> points;
        double freshness = 0;
        bool roadside = false;
    };

    struct FlowSeed
    {
        double x = 0, z = 0, angle = 0, width = 0, length = 0, freshness = 0, seed = 0;
        bool roadside = false;
        int caldera = -1;
    };

    struct Structure
    {
        int kind = 0;
        double x = 0, z = 0, y = 0, yaw = 0, scale = 0, tiltA = 0, tiltB = 0;
        bool buried = false, lit = false;
        double keyA = 0, keyB = 0, seed = 0;
    };

    struct StructureFound { Structure structure; bool present = false; };

    struct Site
    {
        double along = 0;
        std::vector<Structure> structures;
        std::string name;
    };

    struct Landmark
    {
        std::string name;
        double along = 0, viewDistance = 0, radius = 0;
        std::vector<Structure> structures;
    };

    struct Rock { double x = 0, z = 0, y = 0, yaw = 0, sx = 0, sy = 0, sz = 0, tint = 0; };
    struct RockFound { Rock rock; bool present = false; };

    struct Place
    {
        std::string group, label;
        double along = 0, viewDistance = 0;
    };

    struct Jump { double along = 0; int lap = 0; };

    struct Burst
    {
        double x = 0, y = 0, z = 0, age = 0, strength = 0, radius = 0;
        std::uint32_t seed = 0;
    };

    // A list of at most N values held in place, so that adding and removing never allocates.
    template <typename T, std::size_t N>
    struct FixedList
    {
        std::array<T, N> items {};
        std::size_t count = 0;

        std::size_t size() const { return count; }
        bool empty() const { return count == 0; }
        void clear() { count = 0; }
        void push_back (const T& v) { if (count < N) items[count++] = v; }
        void pop_front() { if (count > 0) std::move (items.begin() + 1, items.begin() + std::ptrdiff_t (count--), items.begin()); }
        T& front() { return items[0]; }
        T& operator[] (std::size_t i) { return items[i]; }
        const T& operator[] (std::size_t i) const { return items[i]; }
        T* begin() { return items.data(); }
        T* end() { return items.data() + count; }
        const T* begin() const { return items.data(); }
        const T* end() const { return items.data() + count; }
    };

    enum Knob : int { drive = 0, blend = 1, presence = 2 }; // day, separation from Jupiter, snowfall

    struct SurfaceLight
    {
        std::array<double, 3> keyDir {}, keyColour {};
        double keyOn = 1;
        std::array<double, 3> fillDir {}, fillColour {};
    };

    struct Rect { double x0 = 0, y0 = 0, x1 = 0, y1 = 0; };

    struct KindList
    {
        int drawCount = 0, shadowCount = 0;
        std::vector<float> data; // 8 floats a structure
    };

    struct Frame
    {
        std::array<double, 2> origin {};
        std::array<float, 2> camFrac {};
        std::array<float, 3> camRel {};
        std::array<std::array<double, 2>, 3> detailOff {};
        std::array<double, 2> camFwd {};
        double time = 0, sinceHit = 0;
        std::array<double, 3> sunDir {}, sunColour {}, jupSunColour {}, jupShine {}, airglow {};
        double sunK = 0, dark = 0, air = 0, flat = 0, exposure = 1;
        SurfaceLight surface;
        std::array<double, 4> term {};
        std::array<double, 2> sunVis {};
        double dayGlow = 0;
        std::array<double, 3> bounce {};
        double expoGain = 1, sunSep = 0, slowTime = 0, hitFlash = 0, hitFlashDim = 0;
        std::array<std::array<float, 4>, 2> moon {};
        std::array<std::array<float, 3>, 2> moonAlbedo {};
        std::array<std::array<float, 4>, 4> pointPos {}, pointColour {};
        int pointCount = 0;
        std::array<std::array<float, 4>, 6> lampPos {};
        int lampCount = 0;
        std::array<double, 3> lampColour {};
        std::array<double, 2> lampBoxMin { 1e9, 1e9 }, lampBoxMax { -1e9, -1e9 };
        std::array<double, 3> lavaGlow {};
        std::array<std::array<float, 4>, 12> calderaA {}, calderaB {}, calderaC {};
        int calderaCount = 0;
        double snow = 0, travel = 0, speed = 0;
        std::array<double, 3> sunView {};
        std::array<KindList, 10> structures;
        std::vector<float> rocksLarge, rocksSmall;
        std::vector<std::array<float, 12>> plumeBodies;
        int insideCount = 0;
        std::array<std::vector<std::array<float, 12>>, 3> emitters;

        Frame();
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
    double groundAt (double x, double z) const; // the ground the rover's camera rides on

    // ---- build and the two state updaters

    void build();
    void sky();
    void place();

    // ---- structures and rocks; both queries fill their caches

    static const std::array<const char*, 10> variants;
    StructureFound structureAt (double cx, double cz) const;
    std::vector<Structure> structuresNear (double x, double z, int n) const;
    RockFound rockAt (double i, double j) const;
    std::vector<Rock> rocksNear (double x, double z, double fx, double fz, double radius) const;

    // ---- the guide

    std::vector<Place> places() const;
    Jump jumpTo (const Place& place);

    // ---- inputs and activity

    void setKnob (Knob k, double v);
    void setGear (int g);
    static double speedFor (int g);
    void setPitRadius (double r);
    static double plumeAct (const Plume& p, double a);
    static double fountainAct (const Fountain& f, double a);
    static double lakeAct (const Caldera& c, double a);
    void hit (double s);
    void hitNow (double s);
    void quiet();
    void setAuto (bool on);
    void setActivity (double level, bool hold);
    void stepAct (double dt);
    void writeHist (bool full);
    void writeColumn (int col);
    double doseRest (double t) const;
    void stepDose (double dt);
    int currentColumn() const;

    // ---- step, settle and camera

    void step (double dt);
    void settle();
    void settleCamera();
    void startAt (double s, int lap);
    void setPitchOffset (double p);

    // ---- lighting

    static std::pair<double, double> ringLevel (const Sun& sun); // (level, totality)
    static std::array<double, 3> jupShineOf (const Sun& sun);
    static SurfaceLight surfaceLight (const Sun& sun);
    double skylineAt (double azimuth, double eyeY, double x, double z) const;
    std::pair<double, double> sunOverSkyline (const Sun& sun, double eyeY, double x, double z) const; // (disc, glow)
    static std::pair<double, double> needle (double t, double fromDeg, double toDeg);

    // ---- the frame record and the dashboard picture's readers

    Frame frame();
    static std::optional<Rect> glassBounds (const std::uint8_t* rgba, int w, int h, int pad);
    static std::optional<std::array<double, 3>> inkAt (const std::uint8_t* rgba, int w, int h, double x, double y, double r);

    // ---- meshes: the shared rock, the ten code-made structures and the art folder's mesh files

    // 6 floats a vertex (position, normal), 3 vertices a triangle, no index buffer: 20 triangles
    // plain, 80 subdivided.
    static std::vector<float> rockMesh (bool detailed);
    // One float vector per structure kind, in kind order; 11 floats a vertex (position, normal,
    // across, material, flag), 3 vertices a triangle sharing one normal.
    static std::vector<std::vector<float>> structureMeshes();

    // Where the parts of a mesh file lie in the caller's bytes; nothing is copied.
    struct MeshView
    {
        bool ok = false;
        std::uint32_t vertexCount = 0, indexCount = 0;
        std::uint64_t vertexOffset = 16, indexOffset = 0;
    };
    static MeshView readMesh (const std::uint8_t* data, std::size_t size);
    // The check made before a mesh's buffers are filled: whole triangles, counts that fit a GL
    // size, and every index naming one of the vertices. readMesh checks only the layout.
    static bool meshIndicesFit (const std::uint8_t* data, const MeshView& view);
    static int roleOf (std::string_view name);                           // kind index, or -1
    static std::optional<double> pitRadiusOf (std::string_view text);    // NaN when malformed
    static std::optional<std::string> creditOf (std::string_view text);

    // ---- regression hashes: SHA-256 in hexadecimal

    std::string worldHash() const;            // maps, profile and every record the build makes
    static std::string frameHash (const Frame& f); // every field of a frame in order

    // ---- the world's data

    bool built = false;
    std::vector<float> baseMap;                 // 256 x 256 x 4
    std::vector<std::uint8_t> detailMap, noiseMap, cellMap;
    std::vector<float> roadMap;                 // 256 x 256 x 4 over 3200 m from (22920, 23080)
    std::vector<std::uint8_t> featureMap;       // 1024 x 1024 x 4 over 4800 m from (22120, 22280)
    std::vector<double> roadProfile;            // 2048 heights round the loop centre
    std::vector<Caldera> calderas;
    std::vector<Plume> plumes;
    std::vector<Fountain> fountains;
    std::vector<Flow> flows;
    std::vector<Site> sites;
    std::vector<Landmark> landmarks;
    double skylightAlong = 0;
    mutable std::map<std::pair<double, double>, StructureFound> structureCache;
    mutable std::map<std::pair<double, double>, RockFound> rockCache;

    // rover and camera
    double worldClock = 0, lastDt = 0, loopPos = 0;
    std::int32_t lapCount = 0;
    double lateral = 1.9, lateralRate = 0, groundX = 0, groundZ = 0, yaw = 0;
    double pitch = -0.034906585039886591, eyeHeight = 0, odometer = 0, speed = 4.5;
    double parkedAmount = 0, pitchOffset = 0;
    std::array<double, 3> smoothKnob { 0, 1, 0.2 };
    bool parkedSeen = false, shifting = false;
    double shiftTime = 0, shiftSpeed0 = 0, shiftLateral0 = 0, shiftLength = 0;
    std::int32_t shiftGear = 0;

    // inputs; the step works with the frame's copies of the gear and the parked flag
    std::array<double, 3> knobTarget { 0, 1, 0.2 };
    std::int32_t gear = 1;
    bool parked = false;
    std::int32_t frameGear = 1;
    bool frameParked = false;

    // sky
    Sun sun;
    double sunK = 0, dark = 0, jupPhase = 0, sunlit = 0;

    // activity and hits
    double act = 0.18, activity = 0, activityTarget = 0;
    bool autoOn = false;
    double nextAuto = 0;
    std::int32_t autoCount = 0;
    double sinceHit = 10000, hitStrength = 0;
    std::int32_t hitCount = 0;
    FixedList<Burst, 9> bursts; // at most six between hits; a hit adds three before cutting back
    double dose = 0.13, doseRate = 0, hitGlow = 0, doseNoise = 0;
    std::int32_t doseCount = 0;
    std::vector<std::uint8_t> history = std::vector<std::uint8_t> (8192, 0); // 32 rows of 256 columns
    std::int32_t historyColumn = -1;

    // structures round the camera, by kind, for the 70 m cell named by cellKey
    std::array<std::vector<Structure>, 10> kindLists;
    std::string cellKey;

private:
    void buildFlows();    // the lava flows and the feature map
    void buildHardware(); // the roadside sites, the landmarks and their machines' keys
};

// The SHA-256 digest of n bytes in lowercase hexadecimal (the hashes above are made with it).
std::string sha256Hex (const void* data, std::size_t n);
} // namespace veldra::quen
