// The built moon world: its tables, road profile and map, flows and feature map, sites,
// landmarks, scattered machines and rocks, the guide and its jumps, and the regression hash.
#include "BuiltWorld.h"
#include "quen/QuenWorld.h"
#include "worlds/WalkerWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

using veldra::quen::QuenWorld;
using Js = veldra::marnock::WalkerWorld::Js;

namespace
{
constexpr double pi = 3.141592653589793;

// Handed out as const: a test that steps, clears a cache or edits a list first takes its own copy.
const QuenWorld& built() { return quen::test::builtWorld(); }

// Looks a caldera up by name so tests don't depend on list order. A missing name throws, which
// fails the calling test at once instead of letting it read a wrong entry.
const QuenWorld::Caldera& named (const QuenWorld& w, const std::string& name)
{
    for (const auto& c : w.calderas)
        if (c.name == name)
            return c;
    throw std::runtime_error ("no caldera " + name);
}

// Exact comparison on purpose: a structure made again for the same cell must repeat every value
// listed here to the last bit, not just land close by.
bool sameStructure (const QuenWorld::Structure& a, const QuenWorld::Structure& b)
{
    return a.kind == b.kind && a.x == b.x && a.z == b.z && a.y == b.y && a.yaw == b.yaw && a.scale == b.scale && a.tiltA == b.tiltA
           && a.tiltB == b.tiltB && a.buried == b.buried && a.lit == b.lit && a.keyA == b.keyA && a.keyB == b.keyB && a.seed == b.seed;
}
} // namespace

TEST (MoonWorldBuild, FeatureListsAndTheirSlots)
{
    const QuenWorld& w = built();
    ASSERT_TRUE (w.built);
    ASSERT_EQ (w.calderas.size(), 9u);
    for (std::size_t i = 0; i < w.calderas.size(); ++i)
    {
        EXPECT_EQ (w.calderas[i].index, int (i));
        EXPECT_EQ (w.calderas[i].skylight, i == 8) << i;
        // The height is held in a double but must already be rounded to float, so a copy narrowed
        // to float loses nothing. A value such as 0.1 computed in double would fail the round
        // trip.
        EXPECT_EQ (double (float (w.calderas[i].plainHeight)), w.calderas[i].plainHeight);
    }
    EXPECT_EQ (w.calderas[7].name, "a small patera");
    ASSERT_EQ (w.plumes.size(), 9u);
    for (std::size_t i = 0; i < 9; ++i)
    {
        // Plumes and fountains share one run of slots: plumes take 0 to 8 and fountains carry on
        // at 9 to 14. Inserting a plume would therefore shift the fountains' slots.
        EXPECT_EQ (w.plumes[i].slot, int (i));
        EXPECT_EQ (double (float (w.plumes[i].plainHeight)), w.plumes[i].plainHeight);
    }
    ASSERT_EQ (w.fountains.size(), 6u);
    for (std::size_t k = 0; k < 6; ++k)
        EXPECT_EQ (w.fountains[k].slot, int (9 + k));
    // The skylight sits 38 m right of the road at its recorded place.
    const auto pit = QuenWorld::roadPointAt (w.skylightAlong, 38);
    // Exact equality holds only while the build places the pit through the same roadPointAt
    // arithmetic, with 38 as the sideways offset.
    EXPECT_EQ (w.calderas[8].x, pit.x);
    EXPECT_EQ (w.calderas[8].z, pit.z);
}

TEST (MoonWorldBuild, RoadProfileAveragesEightySamplesEachSide)
{
    const QuenWorld& w = built();
    // 200 m on each side is converted to samples of the 2048-step loop. The result 80 holds for
    // loop lengths between about 5088 and 5152 m; outside that, the window below no longer
    // matches.
    EXPECT_EQ (int (Js::round ((200 / QuenWorld::loopLength()) * 2048)), 80);
    const auto v = [&] (int k) {
        // C++ keeps the sign of the dividend in %, so 2048 is added and the remainder taken again:
        // -80 becomes 1968, and 2127 becomes 79.
        k = ((k % 2048) + 2048) % 2048;
        // 0.00048828125 is exactly 1/2048, so k runs once round the loop as an angle from 0 up to
        // 2 pi.
        const auto p = QuenWorld::loopPoint (((k * 0.00048828125) * 2) * pi);
        // Texture values from 0 to 1 turn into heights from -7.8 to 7.8. Keep the grouping of the
        // products, since the result is compared exactly.
        return ((w.tap (0, p.x / 2400, p.z / 2400) - 0.5) * 0.6) * 26;
    };
    // Samples 0 and 5 reach back across the loop's seam and 2047 reaches forward across it, so the
    // wrap is tried from both sides.
    for (int k : { 0, 5, 2047 })
    {
        double sum = 0;
        for (int j = -80; j <= 80; ++j)
            sum += v (k + j);
        // The window has 80 + 1 + 80 = 161 samples. Floating-point sums depend on order, so the
        // loop must add from -80 upwards for the exact match.
        EXPECT_EQ (w.roadProfile[std::size_t (k)], sum / 161) << k;
    }
}

TEST (MoonWorldBuild, RoadMapMarksThePateraInReach)
{
    const QuenWorld& w = built();
    // The map covers a 3200 m square in 256 by 256 texels of 12.5 m, starting at x = 22920, z =
    // 23080, with four floats per texel. The lambda does no bounds check, so the point must lie
    // inside that square.
    const auto texel = [&] (double x, double z) {
        const int i = int (std::floor ((x - 22920) / 12.5)), j = int (std::floor ((z - 23080) / 12.5));
        return &w.roadMap[(std::size_t (j) * 256 + std::size_t (i)) * 4];
    };
    const auto& lake = named (w, "the lava lake by the road");
    EXPECT_EQ (texel (lake.x, lake.z)[2], 2.0f);
    int far = 0;
    for (int j = 0; j < 256; ++j)
        for (int i = 0; i < 256; ++i)
        {
            // Distances are taken from the texel's centre, hence the half: texel 0 stands for x =
            // 22926.25.
            const double x = (i + 0.5) * 12.5 + 22920, z = (j + 0.5) * 12.5 + 23080;
            // Stays true only if the texel is outside the reach of all calderas, where reach is
            // floor radius plus wall width plus 184 m.
            bool beyond = true;
            for (const auto& c : w.calderas)
                beyond = beyond && Js::hypot (x - c.x, z - c.z) >= c.floorRadius + c.wallWidth + 184;
            if (beyond)
            {
                ++far;
                EXPECT_EQ (w.roadMap[(std::size_t (j) * 256 + std::size_t (i)) * 4 + 2], 0.0f) << i << "," << j;
            }
        }
    // Of 65536 texels more than 40000 must qualify; without this, the check inside the loop could
    // pass by never running.
    EXPECT_GT (far, 40000);
}

TEST (MoonWorldBuild, HeightsOnTheBuiltWorld)
{
    const QuenWorld& w = built();
    for (double s : { 0.0, 1234.5, 4000.0 })
    {
        const auto p = QuenWorld::roadPointAt (s, 0);
        // On the centre line the floor is exactly the road map's height, with no blend of
        // surrounding terrain mixed in.
        EXPECT_EQ (w.floorHeight (p.x, p.z), w.roadTap (p.x, p.z).height) << s;
    }
    for (const char* name : { "the great patera", "the deep patera", "a dark patera" })
    {
        const auto& c = named (w, name);
        // At the centre of these paterae the floor lies the full depth below the surrounding
        // plain; 1e-9 allows for rounding only.
        EXPECT_NEAR (w.floorHeight (c.x, c.z), c.plainHeight - c.depth, 1e-9) << name;
    }
}

TEST (MoonWorldFlows, GreatPateraFlowsAndFeatureBorder)
{
    const QuenWorld& w = built();
    const auto& great = w.calderas[0];
    int fromGreat = 0;
    for (const auto& f : w.flows)
    {
        const auto& p = f.points[0];
        // The test recognises a flow from the great patera by its first point, which lies on the
        // circle halfway up the wall. Moving the start radius would make the count below drop to
        // zero.
        if (std::fabs (Js::hypot (p.x - great.x, p.z - great.z) - (great.floorRadius + great.wallWidth * 0.5)) < 1e-6)
        {
            ++fromGreat;
            // A flow leaves this patera with a width value of 34 * 0.55 = 18.7.
            EXPECT_NEAR (p.w, 34 * 0.55, 1e-12);
            // Integer division: 900 / 22 is 40, so at most 42 points are allowed.
            EXPECT_LE (f.points.size(), 900u / 22 + 2);
            EXPECT_FALSE (f.roadside);
        }
        // This minimum also guarantees that points[1], used further down, exists.
        EXPECT_GE (f.points.size(), 3u);
    }
    // Four traces start at the great patera; the second turns on the mesa at every step, never
    // advances and is dropped with its single point.
    EXPECT_EQ (fromGreat, 3);

    // Visits the top row, the bottom row, the left column and the right column of the 1024 by 1024
    // map. Corners are visited twice, which does no harm.
    for (int k = 0; k < 1024; ++k)
        for (const std::size_t at : { std::size_t (k), std::size_t (1023) * 1024 + std::size_t (k), std::size_t (k) * 1024,
                                      std::size_t (k) * 1024 + 1023 })
        {
            // Four bytes per texel; the border must hold 255, 0, 0, 0, so that a lookup at the
            // edge finds no feature.
            const std::uint8_t* t = &w.featureMap[at * 4];
            ASSERT_TRUE (t[0] == 255 && t[1] == 0 && t[2] == 0 && t[3] == 0) << at;
        }
    // The cell under the great patera's first flow start lies inside a flow; a cell far from
    // everything reads 24 m out.
    EXPECT_LT (w.featTap (w.flows[0].points[1].x, w.flows[0].points[1].z).distance, 0);
}

TEST (MoonWorldBuild, SecondBuildAndAFreshWorldChangeNothing)
{
    // The copy is stepped before it is built again, so the second build is tried on a world that
    // has already run.
    auto w = std::make_unique<QuenWorld> (built());
    const std::string before = w->worldHash();
    w->step (0.5);
    const double along = w->loopPos;
    w->build();
    EXPECT_EQ (w->worldHash(), before);
    // A rebuild must leave the position along the loop alone, so a running drive doesn't jump.
    EXPECT_EQ (w->loopPos, along);

    auto fresh = std::make_unique<QuenWorld>();
    fresh->build();
    // Two worlds built separately must hash alike, so the build may not depend on addresses, time
    // or leftover state.
    EXPECT_EQ (fresh->worldHash(), before);
    // Regression golden: a change to anything the build makes must be explained in its commit.
    EXPECT_EQ (before, "ae5928541ac251dd8e0c15d4dca570e49ab41711266f722ba749660e24a93425");
}

TEST (MoonWorldBuild, DigestOfKnownTexts)
{
    EXPECT_EQ (veldra::quen::sha256Hex ("", 0), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // 56 bytes is a telling length: with the 0x80 byte and the 8-byte length it needs 65 bytes,
    // one more than a 64-byte block, so the padding spills into a second block.
    const std::string abc = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    EXPECT_EQ (veldra::quen::sha256Hex (abc.data(), abc.size()), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST (MoonWorldStructures, LandmarksSitWhereTheyBelong)
{
    const QuenWorld& w = built();
    ASSERT_EQ (w.landmarks.size(), 4u);
    const auto& lake = named (w, "the lava lake by the road");
    EXPECT_GE (lake.depth, 8);
    const auto& obs = w.landmarks[2];
    EXPECT_EQ (obs.name, "the lava-lake observatory");
    EXPECT_EQ (obs.viewDistance, 75);
    ASSERT_EQ (obs.structures.size(), 1u);
    EXPECT_EQ (obs.structures[0].kind, 8);
    // The observatory stands just outside the crater, 6.5 m beyond the outer edge of the wall.
    EXPECT_NEAR (Js::hypot (obs.structures[0].x - lake.x, obs.structures[0].z - lake.z), lake.floorRadius + lake.wallWidth + 6.5, 1e-9);

    const auto& base = w.landmarks[1];
    EXPECT_EQ (base.name, "the lava-tube skylight base");
    EXPECT_EQ (base.along, w.skylightAlong);
    EXPECT_EQ (base.structures[0].x, w.calderas[8].x);
    EXPECT_EQ (base.structures[0].z, w.calderas[8].z);
    EXPECT_EQ (base.structures[0].y, w.calderas[8].plainHeight + 0.4);

    for (std::size_t k = 0; k < w.landmarks.size(); ++k)
        for (std::size_t j = 0; j < w.landmarks[k].structures.size(); ++j)
        {
            // Landmark machines are keyed by -2000 minus the landmark's index, then by their index
            // inside it: the second machine of landmark 1 has keys -2001 and 1. Machines from grid
            // cells use their cell's x as keyA, so the two kinds can be told apart.
            EXPECT_EQ (w.landmarks[k].structures[j].keyA, -2000.0 - double (k));
            EXPECT_EQ (w.landmarks[k].structures[j].keyB, double (j));
        }
    // Sites: a lander row starts with a module, a mast row without a rover with a lander.
    for (const auto& site : w.sites)
    {
        ASSERT_EQ (site.structures.size(), 3u);
        EXPECT_EQ (site.structures[1].kind, 4);
        if (site.name == "site 2" || site.name == "site 5")
        {
            EXPECT_EQ (site.structures[0].kind, 2) << site.name;
        }
        if (site.name == "site 6")
        {
            EXPECT_EQ (site.structures[0].kind, 3);
        }
    }
}

TEST (MoonWorldStructures, CellsAreTheSameAfterACacheWipeAndTheCacheStaysBounded)
{
    auto w = std::make_unique<QuenWorld> (built());
    std::vector<std::pair<double, double>> present;
    // Scans cells until five with a structure are found; most of the checks below would mean
    // nothing on empty cells.
    for (double cx = 320; cx < 400 && present.size() < 5; ++cx)
        for (double cz = 320; cz < 400 && present.size() < 5; ++cz)
            if (w->structureAt (cx, cz).present)
                present.push_back ({ cx, cz });
    ASSERT_FALSE (present.empty());
    std::vector<QuenWorld::Structure> first;
    for (const auto& [cx, cz] : present)
        first.push_back (w->structureAt (cx, cz).structure);
    // With the cache empty every cell is worked out again, so equal results show that a structure
    // follows from its cell and not from the order of earlier queries.
    w->structureCache.clear();
    for (std::size_t i = 0; i < present.size(); ++i)
    {
        const auto again = w->structureAt (present[i].first, present[i].second);
        EXPECT_TRUE (again.present);
        EXPECT_TRUE (sameStructure (again.structure, first[i]));
        EXPECT_EQ (again.structure.keyA, present[i].first);
    }
    // Asks for 40100 different cells, more than the cache may hold. The bound of 40001 leaves room
    // for the one entry added at the limit.
    for (double c = 0; c < 40100; ++c)
        w->structureAt (c, -5000);
    EXPECT_LE (w->structureCache.size(), 40001u);
}

TEST (MoonWorldStructures, NearWithNoCellsGivesOnlyLandmarksWithinSixtyMetres)
{
    const QuenWorld& w = built();
    const auto& tube = w.landmarks[1].structures[0];
    // This point is 70.7 m away in a straight line yet still counts, while 61 m along x alone
    // doesn't: the 60 m limit applies to x and z separately, as a square.
    const auto near = w.structuresNear (tube.x + 50, tube.z - 50, 0);
    ASSERT_EQ (near.size(), 1u);
    EXPECT_EQ (near[0].kind, 7);
    EXPECT_TRUE (w.structuresNear (tube.x + 61, tube.z, 0).empty());
    const auto& site = w.sites[0].structures[0];
    // Standing right at a site's machine with a cell range of 0 brings back nothing but landmark
    // keys, so sites don't come through this call unless cells are asked for.
    for (const auto& s : w.structuresNear (site.x, site.z, 0))
        EXPECT_LE (s.keyA, -2000);
}

TEST (MoonWorldRocks, ConeRadiusAndCache)
{
    auto w = std::make_unique<QuenWorld> (built());
    // A present rock well away from the road and the paterae.
    double ci = 0, cj = 0;
    QuenWorld::Rock rock;
    bool found = false;
    // Cells are 4.5 m wide, so the search starts near x = 24750, z = 23850 and stops at the first
    // rock.
    for (double i = 5500; i < 5600 && ! found; ++i)
        for (double j = 5300; j < 5400 && ! found; ++j)
            if (const auto r = w->rockAt (i, j); r.present)
                ci = i, cj = j, rock = r.rock, found = true;
    ASSERT_TRUE (found);
    const double x = (ci + 0.5) * 4.5, z = (cj + 0.5) * 4.5;
    const auto holds = [&] (const std::vector<QuenWorld::Rock>& rocks) {
        for (const auto& r : rocks)
            if (r.x == rock.x && r.z == rock.z)
                return true;
        return false;
    };
    // dx moves the viewer off the cell's centre and fx is the facing along x. From dx = -30 facing
    // +x the rock is 30 m ahead and taken; from dx = 30 it is 30 m behind and dropped; 10 m behind
    // is still taken, in both directions; 30 m ahead is too far for a radius of 20.
    struct Case { double dx, fx; double radius; bool taken; };
    for (const Case& c : { Case { -30, 1, 40, true }, { 30, 1, 40, false }, { 10, 1, 40, true }, { -10, -1, 40, true },
                           { -30, 1, 20, false } })
        EXPECT_EQ (holds (w->rocksNear (x + c.dx, z, c.fx, 0, c.radius)), c.taken) << c.dx << " " << c.fx << " " << c.radius;
    // Radius 0 still covers the viewer's own cell: 1 m off the centre stays inside the 2.25 m half
    // width. A negative radius gives nothing.
    const auto own = w->rocksNear (x + 1, z - 1, 0, 1, 0);
    ASSERT_EQ (own.size(), 1u);
    EXPECT_EQ (own[0].x, rock.x);
    EXPECT_TRUE (w->rocksNear (x, z, 0, 1, -5).empty());

    w->rockCache.clear();
    const auto again = w->rockAt (ci, cj);
    EXPECT_TRUE (again.present);
    // A bytewise comparison is stricter than ==, since it even tells 0.0 from -0.0.
    EXPECT_EQ (std::memcmp (&again.rock, &rock, sizeof rock), 0);
    EXPECT_GE (rock.sx, 0.18);
    for (double c = 0; c < 30100; ++c)
        w->rockAt (c, -9000);
    EXPECT_LE (w->rockCache.size(), 30001u);
}

TEST (MoonWorldPlaces, GuideGroupsOrderAndLabels)
{
    const QuenWorld& w = built();
    const auto places = w.places();
    std::map<std::string, int> count;
    for (std::size_t i = 0; i < places.size(); ++i)
    {
        ++count[places[i].group];
        if (i > 0)
        {
            EXPECT_LE (places[i - 1].along, places[i].along);
        }
    }
    int roadside = 0;
    for (const auto& f : w.flows)
        roadside += f.roadside ? 1 : 0;
    EXPECT_EQ (count["big"], 3);
    EXPECT_EQ (count["paterae"], 8);
    EXPECT_EQ (count["plumes"], 9);
    // The road group holds one more entry besides the roadside flows.
    EXPECT_EQ (count["road"], roadside + 1);
    EXPECT_EQ (count["hardware"], int (w.sites.size()));
    EXPECT_EQ (count["stations"], 4);

    int greatAt = -1, siteNumber = 0;
    for (std::size_t i = 0; i < places.size(); ++i)
    {
        const auto& p = places[i];
        // The plume is listed twice at the same distance, once as a big sight and once among the
        // plumes. The loop must meet the big entry first, or greatAt is still -1 when it is
        // compared.
        if (p.label == "the tallest plume")
        {
            EXPECT_EQ (p.along, 4525);
            EXPECT_EQ (p.viewDistance, 0);
            greatAt = int (i);
        }
        if (p.group == "plumes" && p.label.rfind ("the great plume", 0) == 0)
        {
            EXPECT_EQ (p.along, 4525);
            EXPECT_EQ (p.viewDistance, 0);
            EXPECT_EQ (p.label, "the great plume (Pele-type) \xC2\xB7 470 m");
            EXPECT_EQ (int (i), greatAt + 1); // the big entry stays ahead at equal along
        }
        if (p.group == "hardware")
            ++siteNumber;
    }
    // Places are ordered along the road, so site numbers come up out of order. Each is cut from
    // its label after the five characters of "site ", then sorted, which exposes a gap or a
    // repeat.
    std::vector<int> numbers;
    for (const auto& p : places)
        if (p.group == "hardware")
            numbers.push_back (std::stoi (p.label.substr (5)));
    std::sort (numbers.begin(), numbers.end());
    for (std::size_t i = 0; i < numbers.size(); ++i)
        EXPECT_EQ (numbers[i], int (i) + 1);
}

TEST (MoonWorldPlaces, JumpStartsThreeSecondsBeforeTheLeadIn)
{
    const double L = QuenWorld::loopLength();
    struct Case { double along, view; int gear; double start; };
    // Start is the target minus the viewing distance minus three seconds of driving, at 4.5 m/s in
    // gear 1 and 9.5 m/s in gear 2. 10 - 60 - 13.5 gives -63.5, which wraps to L - 63.5.
    for (const Case& c : { Case { 10, 60, 1, L - 63.5 }, { 10, 60, 2, L - 78.5 }, { 1000, 0, 2, 1000 - 28.5 } })
    {
        auto w = std::make_unique<QuenWorld> (built());
        w->lapCount = 4;
        w->setGear (c.gear);
        w->eyeHeight = 3;
        const auto jump = w->jumpTo ({ "road", "x", c.along, c.view });
        EXPECT_NEAR (w->loopPos, c.start, 1e-9) << c.along << " " << c.gear;
        EXPECT_EQ (jump.along, Js::round (w->loopPos));
        EXPECT_EQ (jump.lap, 4);
        // Wrapping backwards over the seam must not take a lap away.
        EXPECT_EQ (w->lapCount, 4);
        // The jump resets the eye height to 0, which marks the camera as not yet placed, so
        // settleCamera can put it down at the new spot.
        EXPECT_EQ (w->eyeHeight, 0);
    }
}

TEST (MoonWorldPlaces, UnbuiltWorldAnswersEmpty)
{
    auto w = std::make_unique<QuenWorld>();
    EXPECT_TRUE (w->places().empty());
    const QuenWorld::Frame f = w->frame();
    // Without a build, frame() returns a record equal to a default one, with unused lamps parked a
    // million metres down, and doesn't fill the structure lists, so the cell key stays empty.
    EXPECT_EQ (QuenWorld::frameHash (f), QuenWorld::frameHash (QuenWorld::Frame()));
    EXPECT_EQ (f.lampPos[0][1], -1000000.0f);
    EXPECT_EQ (f.exposure, 1);
    EXPECT_TRUE (w->cellKey.empty());
}
