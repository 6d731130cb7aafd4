#pragma once
// The underwater world of a sibling product: a vehicle cruising over a tiling sea floor of sand,
// rock, flora and worms, with jellyfish drifting above and now and then a visitor swimming by.
// This product uses only the two masks that reduce a dashboard picture to a coarse grid of cells:
// Glass (is the picture clear at a point?) and PanelMask (panel, glass or edge per cell, with
// margins); both are plain values built once by `of` and only read afterwards, so any thread may
// read them. The rest is the model: the floor maps and queries, the unit meshes, the field of
// objects, the jellies, the vehicle and camera, and the sprite sheet reader. Everything that
// shapes the world goes through the walker world's deterministic maths; one thread owns a world.
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace veldra::underwater
{
class UnderwaterWorld
{
public:
    // One alpha sample per step × step cell (its top-left pixel). Empty (no cells): no mask, and
    // every point counts as glass.
    struct Glass
    {
        std::int32_t cols = 0;
        std::int32_t rows = 0;
        std::vector<std::uint8_t> cells;   // cols × rows, row after row from the top

        // rgba: width × height pixels of 4 bytes, tightly packed, alpha fourth; not kept.
        static Glass of (const std::uint8_t* rgba, std::int32_t width, std::int32_t height, std::int32_t step);
        // u, v: fractions of the picture's width and height from its top-left corner; outside
        // 0 … 1 (and NaN, taken as 0) they answer from the border cells. True where the cell's
        // alpha is below 128. Constant time, no allocation.
        bool open (float u, float v) const noexcept;
    };

    // Every cell classified: 1 panel (every cell within the opaque radius fully opaque), 2 glass
    // (not panel, and every cell within the clear radius has alpha 0 or 1), 0 edge.
    struct PanelMask
    {
        std::int32_t cols = 0;
        std::int32_t rows = 0;
        std::int32_t step = 0;
        std::int32_t opaqueMargin = 0;   // pixels, rounded up to whole cells
        std::int32_t clearMargin = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::vector<std::uint8_t> cells;

        static PanelMask of (const std::uint8_t* rgba, std::int32_t width, std::int32_t height, std::int32_t step,
                             std::int32_t opaqueMargin, std::int32_t clearMargin);
    };

    // ---- Floor maps and queries (the floor repeats every 30,240 m) ----------------------------
    static constexpr double period = 30240;
    static constexpr int mapSide = 256;
    static std::uint32_t ih (std::uint32_t x);
    static double hcell (int x, int y, int salt); // a single-precision value in [0, 1]
    static double hs (int i, int salt);           // hcell (i, salt, 0)
    struct Caustic
    {
        std::vector<std::uint8_t> bytes;
        double gain = 0;
    };
    static std::vector<float> makeHeight(); // four channels, each spanning exactly 0 ... 1
    static std::vector<std::uint8_t> makeDetail();
    static Caustic makeCaustic();
    void build();
    double tap (int channel, double u, double v) const; // built worlds only
    double floorHeight (double x, double z) const;       // 0 before the build
    std::pair<double, double> floorRange() const;        // (0, 0) before the build

    // ---- Unit meshes --------------------------------------------------------------------------
    // Meshes whose vertices would not fit 16-bit indices come out empty.
    struct Mesh
    {
        int stride = 0; // floats a vertex
        std::vector<float> vertices;
        std::vector<std::uint16_t> indices; // none for the icosphere: three vertices a triangle
        int vertexCount() const { return stride > 0 ? (int) vertices.size() / stride : 0; }
    };
    static Mesh icosphere (int seed);                 // position, face normal
    static Mesh tubeMesh (int segments, int rings);   // cos, t, sin
    static Mesh bellMesh (int segments, int rings);   // u, v
    static Mesh tendrilMesh (int tendrils, int segments); // t, side, tendril
    static std::array<Mesh, 5> floraMeshes();         // position, normal, colour, u, v, flag

    // ---- Field of objects and the jellies -----------------------------------------------------
    struct Kind
    {
        double spacing;
        std::int64_t window;
        double density, sizeMin, sizeMax;
    };
    static const std::array<Kind, 8> kinds;
    struct Cell
    {
        std::int32_t i = 0, j = 0;
        double x = 0, z = 0, floorLow = 0, floorHigh = 0;
        bool thin = false;
    };
    struct FieldSlot
    {
        std::int32_t i = 0, j = 0;
        bool known = false, filled = false;
        Cell cell;
    };
    struct FieldWindow
    {
        std::vector<FieldSlot> slots;
        std::vector<Cell> items;
        int kind = 0;
        std::int32_t originI = 0, originJ = 0, evaluated = 0;
        void update (const UnderwaterWorld& world, int kind, int i0, int j0);
    };
    using Vec3 = std::array<double, 3>;
    struct Jelly
    {
        double homeX = 0, homeZ = 0, lift = 0, size = 0;
        Vec3 colour {}, glow {};
        double pulseRate = 0, phase = 0;
        Vec3 restAxis {};
        double tendrilLength = 0, lampLover = 0;
        bool giant = false;
        double fleeGain = 0, lampForward = 0, lampRight = 0, lampUp = 0, driftX = 0, driftZ = 0;
        Vec3 rel {};
        double distance = 0;
        Vec3 axis {};
        std::int32_t index = 0;
    };
    bool fieldCell (int kind, int i, int j, Cell& out) const;
    static Vec3 fieldReach (int kind); // side, below, above
    void makeJellies();
    void updateJellies (double dt);

    // ---- Vehicle, camera, visitor and drift ---------------------------------------------------
    struct Visitor
    {
        bool active = false;
        std::int32_t index = 0;
        double x = 0, y = 0, z = 0, dx = 0, dz = 0, speed = 0, cruise = 0, altitude = 0, age = 0, lastDistance = 0, visibility = 0;
    };
    std::pair<double, double> startAt (double x, double z, double heading);
    int setGear (int g);
    double setSteer (double s);
    double setPitchOffset (double p);
    double hit (double strength);
    double speedFor (int gear, bool boost) const;
    double settle();
    void settleCamera();
    void step (double dt);
    static std::array<Vec3, 3> cameraBasis (double yaw, double pitch); // right, up, forward
    static Vec3 normalised (const Vec3& v);

    // ---- Sprite sheet description -------------------------------------------------------------
    using Lamp = std::array<double, 5>;
    struct SpriteSheet
    {
        double cellWidth = 1024, cellHeight = 576, pxPerMetre = 0;
        std::int32_t atlasCols = 4, atlasRows = 4;
        std::vector<std::vector<Lamp>> cells;
    };
    static SpriteSheet parseSprites (std::string_view text);

    // Floor
    std::vector<float> height;
    std::vector<std::uint8_t> detail, caustic;
    double causticGain = 0;
    bool built = false;
    std::vector<Jelly> jellies;
    // Vehicle and camera
    double posX = 0, posZ = 0, heading = 0, camPitch = 0, camY = 0, travelled = 0, clock = 0, speed = 0;
    double boostGlow = 0, boostPush = 0, boostQuick = 0, haltLevel = 0;
    std::array<double, 9> drift {};
    double lastStep = 0, pitchOffset = 0;
    Visitor visitor;
    double camYaw = 0, attackAge = 0, attackStrength = 0;
    std::int32_t gear = 1;
    bool boost = false, halted = false;
    double steer = 0, turnRate = 0, lastSteerTime = 0, nextVisit = 0;
    std::int32_t visits = 0;
};
} // namespace veldra::underwater
