#pragma once
// The software landscape: an early-nineties voxel flight drawn entirely on the processor, the
// windscreen's fallback when the GPU scene cannot run. A 256 × 256 wrapping height map, a shade
// map, a cloud map and a 256-entry palette, rendered column by column into a frame of 8-bit
// palette indices that the caller expands through the palette.
//
// The maps and the ground pass are integer and fully determined by the seed, so the same seed
// gives the same land on every machine. The palettes, the mountain ranges and the planets use
// the platform's single- and double-precision functions (sine, arcsine, power, …) and so pin the
// toolchain they were built with.
//
// One thread at a time (the editor's message thread). makeMaps once, setRows whenever the view
// changes size (it allocates, and starts the strip threads the first time), then render as
// often as wanted: render never allocates. The passes are shared out in strips of columns (or
// rows) among a few threads; every pixel is worked out as it is alone, so the frame is the same
// for any number of strips.
#include "worlds/LandscapeKernels.h"
#include "worlds/StripWorkers.h"

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace veldra::corlen
{
class Mars1993
{
public:
    enum Look : std::int32_t { mars = 0, ice = 1, titan = 2, walker = 3, underwater = 4 };

    static constexpr int mapSize = 256;
    static constexpr int maxRows = 4096;

    // Makes the palette and all maps; called once. Looks above 4 (or below 0) are drawn as Mars
    // without its cloud gradient, ground ramp and ranges.
    void makeMaps (std::uint16_t seed, std::int32_t look);

    // Frame size: rows with the lowest bit cleared, 2 to maxRows; width ≈ 5.3451 × rows, even.
    // aspect is the view's width over its rows (0 or not positive: the frame's own).
    void setRows (std::int32_t rows, double aspect);

    // One frame at the map position (x, y) in 12.4 fixed point (16 units a cell, wrapping).
    // Nothing before setRows.
    void render (std::uint16_t x, std::uint16_t y);

    // The camera altitude above a point: the height map interpolated in 8.8 fixed point, raised
    // by 6400 and saturating at 65535.
    std::uint16_t altitudeAt (std::uint16_t x, std::uint16_t y) const;

    // Expands the frame's palette indices into 0xAARRGGBB pixels, `stride` pixels apart per row.
    void expand (std::uint32_t* argb, std::int32_t stride) const;

    // The strips a frame is drawn in: 1 draws on the calling thread alone; by default one per
    // hardware thread, at most 4. Takes effect at the next setRows.
    void useStrips (int count) noexcept { stripCount = count < 1 ? 1 : count; }
    int strips() const noexcept { return workers != nullptr ? workers->count() : 1; }
    static int defaultStrips();

    // The maps, palette and frame, read by the caller and the tests (index y · 256 + x).
    std::array<std::uint8_t, 65536> height {};
    std::array<std::uint8_t, 65536> shade {};
    std::array<std::uint8_t, 65536> cloud {};
    std::array<std::uint32_t, 256> palette {};
    std::vector<std::uint8_t> frame;        // width × rows, top row first
    std::vector<std::int32_t> line, colour; // per column: the last band's ground line and 8.8 colour
    std::vector<double> rowTermX, rowTermY; // per pass and row (pass · rows + row): the ranges' row terms
    std::vector<std::int32_t> rangeClip;    // per column: the ranges draw above this row only
    std::vector<std::uint32_t> cells;       // per map cell: its height and shade and its neighbour's
    std::vector<std::uint8_t> bandTables;   // per ground band, far to near: its row table
    std::vector<std::uint32_t> skyStart, skyStep; // per sky row: the walk's start and step
    std::vector<std::uint8_t> skyTables;    // per sky row: its ceiling through its gradient table
    std::vector<std::uint8_t> rowFill;      // per row below the sky, to the ground gradient's end

    std::int32_t width = 0, rows = 0;
    double aspect = 0.0;
    double horizontalScale = 1.0;           // (width / rows) / aspect when aspect > 0, else 1
    double scale = 0.0;                     // rows / 200
    std::int32_t horizon = 0;
    std::int32_t skyRows = 0;
    std::int32_t groundLimitRows = 0;

    std::int32_t look = mars;
    std::uint8_t haze = 97;

    std::array<float, 1024> nearProfile {}; // mountain heights as fractions of the rows
    std::array<float, 1024> farProfile {};

    // The inner steps, public for the tests.
    void makeMarsPalette();
    void makeIcePalette();
    void makeTitanPalette();
    void makeWalkerPalette();
    void makeUnderwaterPalette();
    void makeSea();
    void makeRanges (std::uint32_t seed);
    void drawRanges();
    // The ground pass's row table for a band at depth a (in cells): 64 entries of the plains
    // ramp; 32 land entries then, from entry 64, the 64 sea entries.
    static void plainsRow (std::uint8_t* row, int depth);
    static void seaRow (std::uint8_t* row, int depth);
    // The whole-frame passes render runs (render shares them out in one go).
    void drawSky (std::uint16_t altitude, std::uint16_t x, std::uint16_t y);
    void drawJupiter();
    void drawSaturn();
    void drawGround (std::uint16_t altitude, std::uint16_t x, std::uint16_t y);

    // The map generator: s ← (s · 171 + 11213) mod 53125.
    static std::uint32_t next (std::uint32_t s) noexcept { return (s * 171u + 11213u) % 53125u; }

private:
    static int bandDepth (int band) noexcept;
    landscape::GroundBand groundBand (int band, std::uint16_t alt, std::uint16_t x, std::uint16_t y) const;
    // The band's walk over columns [c0, c1) (c1 < 0: to the last column).
    template <typename Column>
    void walkBand (int band, std::uint16_t alt, std::uint16_t x, std::uint16_t y, const std::uint8_t* T, Column&& column,
                   int c0 = 0, int c1 = -1) const;
    // job (first, end) once for each strip of [0, total).
    template <typename Job> void acrossStrips (int total, Job&& job) const;
    void rangeColumns (int pass, int first, int end);
    int rangeTop (const std::array<float, 1024>& profile, double x, int limit) const;
    int stripCount = defaultStrips();
    std::unique_ptr<StripWorkers> workers;
    void clipRangesToGround (std::uint16_t alt, std::uint16_t x, std::uint16_t y, int first, int end);
    // The per-frame tables of the passes, then the passes over columns [first, end).
    void prepareSky (std::uint16_t alt, std::uint16_t x, std::uint16_t y);
    void prepareRanges();
    void prepareGround (std::uint16_t alt, std::uint16_t x, std::uint16_t y);
    void skyColumns (int first, int end);
    void groundColumns (int first, int end);
    struct GroundAt
    {
        std::uint16_t alt = 0, x = 0, y = 0;
    } groundAt;
    std::array<landscape::GroundBand, 60> groundBands {};
    // Midpoint displacement over the square (x0, y0, size) of `map`, 255 meaning unset.
    static void displace (std::array<std::uint8_t, 65536>& map, int x0, int y0, int size, std::uint32_t& s);
    bool hasGroundRamp() const noexcept { return look == mars || look == walker || look == underwater; }
};

template <typename Job> void Mars1993::acrossStrips (int total, Job&& job) const
{
    if (workers == nullptr)
    {
        job (0, total);
        return;
    }
    const int n = workers->count();
    auto strip = [&] (int s) { job ((int) ((std::int64_t) total * s / n), (int) ((std::int64_t) total * (s + 1) / n)); };
    workers->run (strip);
}
} // namespace veldra::corlen
