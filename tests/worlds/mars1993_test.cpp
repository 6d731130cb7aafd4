// The software landscape: sizes, maps, palettes worked by hand from their formulas, frames that
// keep the sky, backdrop and ground where they belong, the stepper, and frame hashes pinned per
// look and size.
#include "worlds/LandscapeStepper.h"
#include "worlds/Mars1993.h"

#include "RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace
{
using veldra::corlen::LandscapeStepper;
using veldra::corlen::Mars1993;

std::unique_ptr<Mars1993> made (std::uint16_t seed, int look)
{
    auto m = std::make_unique<Mars1993>();
    m->makeMaps (seed, look);
    return m;
}

std::uint32_t rgb (int r, int g, int b) { return 0xFF000000u | (std::uint32_t) (r << 16 | g << 8 | b); }

std::uint64_t fnv (const std::uint8_t* p, std::size_t n, std::uint64_t h = 1469598103934665603ull)
{
    for (std::size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

std::uint64_t frameHash (const Mars1993& m)
{
    auto h = fnv (m.frame.data(), m.frame.size());
    return fnv (reinterpret_cast<const std::uint8_t*> (m.palette.data()), sizeof (m.palette), h);
}

TEST (Mars1993, FrameSizesFollowTheRowCount)
{
    struct Case { int asked; int rows; int width; };
    for (const auto& c : { Case { 51, 50, 268 }, Case { 1, 2, 10 }, Case { -7, 2, 10 }, Case { 300, 300, 1604 },
                           Case { 600, 600, 3208 }, Case { 1 << 20, 4096, 21894 } })
    {
        Mars1993 m;
        m.setRows (c.asked, 1.78);
        EXPECT_EQ (m.rows, c.rows) << c.asked;
        EXPECT_EQ (m.width, c.width) << c.asked;
        EXPECT_EQ (m.frame.size(), (std::size_t) c.rows * (std::size_t) c.width);
    }
    // Before setRows nothing is drawn (and nothing crashes).
    auto m = made (4660, 0);
    m->render (100, 100);
    EXPECT_TRUE (m->frame.empty());
}

TEST (Mars1993, AltitudeInterpolatesTheHeightsAndSaturates)
{
    Mars1993 m;
    m.height.fill (254);
    EXPECT_EQ (m.altitudeAt (0x1234, 0x5678), 65535);
    m.height.fill (0);
    EXPECT_EQ (m.altitudeAt (0x1234, 0x5678), 6400);
    // Half way between a cell of 0 and one of 16 (x fraction 8 of 16): 16 · (8 · 16) = 2048.
    m.height[1] = 16;
    EXPECT_EQ (m.altitudeAt (8, 0), 6400 + 16 * 8 * 16);
}

TEST (Mars1993, MapsFollowTheSeedsLowFifteenBits)
{
    const auto a = made (4660, 0), b = made (4660, 0), high = made (4660 | 0x8000, 0), other = made (4661, 0);
    EXPECT_EQ (a->height, b->height);
    EXPECT_EQ (a->shade, b->shade);
    EXPECT_EQ (a->cloud, b->cloud);
    EXPECT_EQ (a->palette, b->palette);
    EXPECT_EQ (a->nearProfile, b->nearProfile);
    EXPECT_EQ (a->height, high->height);
    EXPECT_EQ (a->cloud, high->cloud);
    EXPECT_NE (a->height, other->height);
    for (auto v : a->cloud)
        ASSERT_TRUE (v >= 64 && v <= 95);
    for (auto v : a->shade)
        ASSERT_LE (v, 63);
    a->setRows (300, 1.78);
    b->setRows (300, 1.78);
    a->render (1234, 5678);
    b->render (1234, 5678);
    EXPECT_EQ (a->frame, b->frame);
}

TEST (Mars1993, PalettesMatchTheirFormulasWorkedByHand)
{
    const auto mars = made (1, 0);
    EXPECT_EQ (mars->palette[96], 0xFFFFFFFFu);
    EXPECT_EQ (mars->palette[97], rgb (196, 135, 89));
    for (int i = 226; i < 256; ++i)
        EXPECT_EQ (mars->palette[(std::size_t) i], 0xFF000000u) << i;
    // Entry 0: t = 0 → (0.57769233, 0.34410256, 0.1897436) · 255 = (147.31, 87.75, 48.38).
    EXPECT_EQ (mars->palette[0], rgb (147, 88, 48));
    // Entry 63: s = 1 → (0.77, 0.53, 0.35) · 255, the haze's neighbour.
    EXPECT_EQ (mars->palette[63], rgb (196, 135, 89));
    // Entry 98: the plains' darkest (0.17, 0.08, 0.03) · 255 = (43.35, 20.4, 7.65).
    EXPECT_EQ (mars->palette[98], rgb (43, 20, 8));

    struct Haze { int look; std::uint32_t colour; };
    for (const auto& h : { Haze { 1, rgb (150, 171, 204) }, Haze { 2, rgb (166, 140, 179) }, Haze { 3, rgb (77, 31, 41) },
                           Haze { 4, rgb (15, 102, 112) } })
    {
        const auto m = made (1, h.look);
        EXPECT_EQ (m->palette[97], h.colour) << "look " << h.look;
        EXPECT_EQ (m->haze, 97);
    }
    const auto ice = made (1, 1);
    const std::uint32_t spot[6] = { rgb (9, 6, 4), rgb (60, 36, 27), rgb (111, 67, 50), rgb (162, 97, 73), rgb (213, 128, 96),
                                    rgb (255, 159, 119) };
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ (ice->palette[(std::size_t) (242 + k)], spot[k]) << k;
    EXPECT_EQ (ice->palette[64], 0xFF000000u);   // the ice look's black sky
    const auto titan = made (1, 2);
    EXPECT_EQ (titan->palette[242], rgb (163, 119, 75));
    EXPECT_EQ (titan->palette[243], rgb (166, 122, 79));
    EXPECT_EQ (titan->palette[244], rgb (168, 125, 82));
    EXPECT_EQ (titan->palette[245], 0xFF000000u);
    // The distant land's far end is the haze in the Mars, walker and underwater looks.
    for (int look : { 3, 4 })
        EXPECT_EQ (made (1, look)->palette[63], made (1, look)->palette[97]) << look;

    // A look above 4 is Mars's palette, with no ranges.
    const auto other = made (1, 9);
    EXPECT_EQ (other->palette, mars->palette);
    for (float v : other->nearProfile)
        ASSERT_EQ (v, 0.0f);
}

TEST (Mars1993, RangesRiseToTheirTopsAndLeaveTheirLowestPartFlat)
{
    Mars1993 m;
    m.makeRanges (12345);
    struct Profile { const std::array<float, 1024>* values; float top; };
    for (const auto& p : { Profile { &m.nearProfile, 0.4f }, Profile { &m.farProfile, 0.12f } })
    {
        float highest = 0.0f;
        int flat = 0;
        for (float v : *p.values)
        {
            highest = std::max (highest, v);
            flat += v == 0.0f;
        }
        EXPECT_EQ (highest, p.top);
        EXPECT_GT (flat, 0);
    }
    Mars1993 again;
    again.makeRanges (12345);
    EXPECT_EQ (again.nearProfile, m.nearProfile);
    EXPECT_EQ (again.farProfile, m.farProfile);
}

TEST (Mars1993, FramesKeepSkyBackdropAndGroundInTheirPlaces)
{
    for (int look : { 0, 1, 2, 3, 4 })
    {
        const auto m = made (4660, look);
        for (int rowsAsked : { 50, 300, 1000 })
            for (double aspect : { 0.0, 1.78, 10.0 })
            {
                m->setRows (rowsAsked, aspect);
                m->render ((std::uint16_t) (rowsAsked * 37), (std::uint16_t) (rowsAsked * 91));
                const int W = m->width, R = m->rows;
                const auto px = [&] (int r, int c) { return (int) m->frame[(std::size_t) r * (std::size_t) W + (std::size_t) c]; };
                for (int c = 0; c < W; ++c)
                {
                    // The nearest band reaches the bottom row of every column.
                    const int bottom = px (R - 1, c);
                    if (look == 0 || look == 3 || look == 4)
                        ASSERT_TRUE (bottom >= 98 && bottom <= 161) << look << " " << rowsAsked << " " << c << ": " << bottom;
                    else if (look == 2)
                        ASSERT_TRUE (bottom >= 98 && bottom <= 193) << bottom;
                    else
                        ASSERT_LE (bottom, 63);
                }
                if (look == 0)
                {
                    for (auto v : m->frame)
                        ASSERT_TRUE (v != 96 && v <= 225) << (int) v;
                }
                // Planets stay in the sky rows: below them the ice look shows only land, limit
                // and haze indices (≤ 97) and Titan only its land and sea (< 194).
                if (look == 1 || look == 2)
                {
                    for (int r = std::max (m->skyRows, 0); r < R; ++r)
                        for (int c = 0; c < W; ++c)
                            ASSERT_LT (px (r, c), look == 1 ? 98 : 194) << look << " row " << r << " column " << c;
                }
            }
    }
}

TEST (Mars1993, SaturnsNearRingsCrossTheDiscAndTheFarOnesHideBehindIt)
{
    const auto m = made (4660, 2);
    m->setRows (600, 0.0);
    m->render (0, 0);
    const int W = m->width;
    const double cx = 0.39328 * W, cy = m->horizon - 0.15346 * m->rows, rho = 0.06951 * m->rows;
    const double c13 = std::cos (13.0 * 3.14159265358979 / 180.0), s13 = std::sin (13.0 * 3.14159265358979 / 180.0);
    int nearOnDisc = 0, farOnDisc = 0;
    for (int i = (int) (cy - rho); i <= (int) (cy + rho); ++i)
        for (int j = (int) (cx - rho); j <= (int) (cx + rho); ++j)
        {
            const double v = (cy - i) / rho, u = (j - cx) / rho;
            const double a = u * c13 - v * s13, w = u * s13 + v * c13;
            if (std::hypot (a, w / 0.9) > 0.8)
                continue;   // well inside the disc only
            const int px = m->frame[(std::size_t) i * (std::size_t) W + (std::size_t) j];
            const bool ring = px >= 242 && px <= 244;
            (w <= 0.0 ? nearOnDisc : farOnDisc) += ring;
        }
    EXPECT_GT (nearOnDisc, 0);
    EXPECT_EQ (farOnDisc, 0);
}

TEST (Mars1993, RenderAllocatesNothingAndSurvivesNonFiniteAspects)
{
    const auto m = made (4660, 1);
    for (double aspect : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e-300, -3.0 })
    {
        m->setRows (300, aspect);
        quen::test::RealtimeGuard guard;
        m->render (4000, 9000);
        EXPECT_EQ (guard.allocations(), 0);
    }
    for (int look : { 0, 2 })
    {
        const auto other = made (77, look);
        other->setRows (300, 1e-300);
        other->render (1, 2);
    }
}

TEST (LandscapeStepper, SeedRowsSpeedAndPosition)
{
    // Noon: 43200 · 1193180 / 65536 = 786520.02 → 786520, whose low 15 bits are 88.
    EXPECT_EQ (LandscapeStepper::seedFor (43200.0), 88);
    EXPECT_EQ (LandscapeStepper::seedFor (43200.0 + 86400.0 * 3), LandscapeStepper::seedFor (43200.0));

    struct ViewCase { double w, h, scale; int rows; double aspect; };
    for (const auto& c : { ViewCase { 1000, 301, 1.0, 300, 1000.0 / 300 }, ViewCase { 1000, 300.6, 1.0, 300, 1000.0 / 300 },
                           ViewCase { 800, 20, 1.0, 50, 16.0 }, ViewCase { 800, 0, 1.0, 50, 0.0 },
                           ViewCase { 500, 150, 2.0, 300, 1000.0 / 300 } })
    {
        const auto v = LandscapeStepper::viewFor (c.w, c.h, c.scale);
        EXPECT_EQ (v.rows, c.rows) << c.h;
        EXPECT_DOUBLE_EQ (v.aspect, c.aspect) << c.h;
    }

    LandscapeStepper s;
    for (int i = 0; i < 600; ++i)
        s.advance (1.0 / 60.0, 3, false, false, 0.0);
    EXPECT_NEAR (s.speed(), 10.0, 1e-6);
    LandscapeStepper boosted;
    for (int i = 0; i < 600; ++i)
        boosted.advance (1.0, 4, true, false, 0.0);   // dt capped at 0.1
    EXPECT_NEAR (boosted.speed(), 32.0, 1e-6);
    // 10 cells a second, 16 units a cell, wraps at 65536: after ~410 s of gear 3 the y position
    // has gone round once.
    LandscapeStepper wrapping;
    double expected = 0.0;
    for (int i = 0; i < 60 * 500; ++i)
    {
        wrapping.advance (1.0 / 60.0, 3, false, false, 1.0);
        expected += wrapping.speed() * 16.0 / 60.0;
    }
    const auto near = [] (int got, double want) {
        const double d = std::fmod (std::abs (got - std::fmod (want, 65536.0)), 65536.0);
        return std::min (d, 65536.0 - d) <= 1.0;
    };
    EXPECT_GT (expected, 65536.0);
    EXPECT_TRUE (near (wrapping.y(), expected)) << wrapping.y() << " vs " << std::fmod (expected, 65536.0);
    EXPECT_TRUE (near (wrapping.x(), 500.0 * 96.0)) << wrapping.x();
    // Parked: back to 0.
    for (int i = 0; i < 600; ++i)
        wrapping.advance (0.05, 3, false, true, 0.0);
    EXPECT_LT (wrapping.speed(), 1e-6);
}

// Frame hashes of every look at two sizes: regression goldens. The palettes, ranges and planets
// use the platform's floating-point functions, so these pin this toolchain and its C library; a
// change on another platform is expected there and is no fault of the integer passes.
TEST (Mars1993, FrameHashesOfEveryLookStayAsCommitted)
{
    struct Golden { int look; int rows; std::uint64_t hash; };
    const Golden goldens[] = {
#include "mars1993_goldens.inc"
    };
    for (const auto& g : goldens)
    {
        const auto m = made (4660, g.look);
        m->setRows (g.rows, 1.78);
        m->render (0x1A2B, 0x3C4D);
        EXPECT_EQ (frameHash (*m), g.hash) << "look " << g.look << ", " << g.rows << " rows (toolchain-specific golden)";
    }
}
// The windscreen's own size (940 rows for a 1672-pixel-wide view), every look, and maps
// overwritten with noise (heights near the top, so the camera's altitude saturates, and shades
// outside the made range), on whichever vector path QUEN_SIMD leaves this run: the frames the
// plain per-pixel passes drew, byte for byte (toolchain-specific goldens, as above).
TEST (Mars1993, FramesAtTheWindscreensSizeStayAsCommittedOnEveryPath)
{
    struct Golden { int look; int seed; std::uint16_t x, y; int noise; std::uint64_t hash; };
    const Golden goldens[] = {
        { 0, 4660, 0x0bb8, 0x0309, 0, 0x175fcaca84065a97ull },
        { 1, 4660, 0x0bb8, 0x0309, 0, 0x8868b1cec14b12e3ull },
        { 2, 4660, 0x0bb8, 0x0309, 0, 0x0dfb86baedfce966ull },
        { 3, 4660, 0x0bb8, 0x0309, 0, 0x145c6754b726adaeull },
        { 4, 4660, 0x0bb8, 0x0309, 0, 0x0b8bf67c0dedf417ull },
        { 0, 1234, 0xfff0, 0x0010, 0, 0xf411b0a115f08a92ull },
        { 0, 31337, 0x8123, 0xfedc, 1, 0xc3d764ac9d5b0b19ull },
        { 2, 31337, 0x8123, 0xfedc, 2, 0x4a8e1e20bdc1e712ull },
    };
    for (const auto& g : goldens)
    {
        const auto m = made ((std::uint16_t) g.seed, g.look);
        m->useStrips (1);
        if (g.noise != 0)
        {
            std::mt19937 r ((std::uint32_t) g.noise);
            for (auto& v : m->height)
                v = (std::uint8_t) (r() | (g.noise == 1 ? 0xF0u : 0u));
            for (auto& v : m->shade)
                v = (std::uint8_t) r();
            for (auto& v : m->cloud)
                v = (std::uint8_t) r();
        }
        m->setRows (940, 1672.0 / 940.0);
        m->render (g.x, g.y);
        EXPECT_EQ (frameHash (*m), g.hash) << "look " << g.look << ", seed " << g.seed << ", noise " << g.noise;
    }
}

// The palette copy into a picture whose rows are wider than the frame and whose first pixel
// sits off any vector boundary: every pixel is its palette entry, nothing between the rows is
// touched.
TEST (Mars1993, ExpandWritesEachRowsPixelsOnly)
{
    const auto m = made (4660, 0);
    for (int r = 0; r < 256; ++r)
        m->palette[(std::size_t) r] = 0x01000193u * (std::uint32_t) (r + 7);
    m->setRows (60, 0);
    m->render (0x1A2B, 0x3C4D);
    for (int offset : { 0, 1, 3 })
    {
        const int stride = m->width + 37;
        std::vector<std::uint32_t> picture ((std::size_t) (stride * m->rows + 64), 0xDEADBEEFu);
        m->expand (picture.data() + offset, stride);
        int wrong = 0, touched = 0;
        for (int r = 0; r < m->rows; ++r)
            for (int c = 0; c < stride; ++c)
            {
                const auto got = picture[(std::size_t) (offset + r * stride + c)];
                if (c < m->width)
                    wrong += got != m->palette[m->frame[(std::size_t) (r * m->width + c)]];
                else
                    touched += got != 0xDEADBEEFu;
            }
        EXPECT_EQ (wrong, 0) << offset;
        EXPECT_EQ (touched, 0) << offset;
    }
}
} // namespace
