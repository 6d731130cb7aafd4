// The acoustic description: defaults, the value forms, the seeded draws in their order, the
// choice applied over the table, and the earliest arrival at the microphone.
#include "synth/CabDescription.h"
#include "synth/CabTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace cs = cabir::synth;

namespace
{
// The k-th uniform draw (from 1) of a seed, made as the description's generator makes them.
double drawNumber (std::uint32_t seed, int k)
{
    // Starts again from the seed on each call, so draws can be asked for in any order.
    std::mt19937 g (seed);
    double u = 0.0;
    for (int i = 0; i < k; ++i)
    {
        // One draw takes two 32-bit outputs, the low word first; swapping them changes every
        // number. lo = 0 with hi = 0x80000000 gives 0.5.
        const std::uint64_t lo = g(), hi = g();
        u = std::ldexp (static_cast<double> (lo + (hi << 32)), -64);
    }
    return u;
}

// Only the box name is set in the choice; everything else comes from the table text and the setup.
cs::Cab build (const std::string& table, const cs::MicSetup& setup, const char* box = "b")
{
    cabir::State choice;
    choice.box = box;
    return cs::buildCab (cs::parseTable (table), choice, setup);
}
} // namespace

TEST (CabDescription, EmptyMapGivesTheDefaults)
{
    const auto c = cs::readCab ({});
    EXPECT_TRUE (c.drivers.empty() && c.driverModes.empty() && c.driverGains.empty());
    EXPECT_EQ (c.effectiveRadiusM, 0.105);
    EXPECT_EQ (c.baffleWidthM, 0.6);
    EXPECT_EQ (c.baffleHeightM, 0.6);
    EXPECT_EQ (c.baffleDepthM, 0.4);
    EXPECT_EQ (c.fsHz, 50.0);
    EXPECT_EQ (c.qts, 0.4);
    EXPECT_EQ (c.vasLitres, 30.0);
    EXPECT_EQ (c.chamberLitres, 60.0);
    EXPECT_EQ (c.chambers, 1.0);
    EXPECT_EQ (c.driversPerChamber, 1.0);
    EXPECT_FALSE (c.ported || c.openBack || c.halfBack || c.hornOn);
    EXPECT_EQ (c.lengthMs, 200.0);
    EXPECT_EQ (c.tailFadeMs, 30.0);
    EXPECT_EQ (c.referenceDelayS, -1.0);
    EXPECT_EQ (c.sampleRate, 48000.0);
    EXPECT_EQ (c.coneDecoupleHz, 1200.0);
    EXPECT_EQ (c.coneFloorLowpassHz, 5000.0);
    EXPECT_EQ (c.hornAtMicDb, 0.0);   // 6 + -6 without a given horn level
    // With no drivers there is no path to measure, and the arrival reads 0.
    EXPECT_EQ (cs::firstArrival (c), 0.0);
}

TEST (CabDescription, ValueFormsReadAsWritten)
{
    struct Echo
    {
        const char* value;
        double level, low, high;
        int paths;
    };
    // A missing path count reads 3, and so does 2.5. With only two numbers the whole value is
    // dropped, so level and band keep their defaults too.
    for (const Echo& e : { Echo { "-0.35/400/2000/1", -0.35, 400, 2000, 1 }, Echo { "-0.35/400/2000", -0.35, 400, 2000, 3 },
                           Echo { "-0.35/400/2000/7", -0.35, 400, 2000, 7 }, Echo { "-0.35/400/2000/2.5", -0.35, 400, 2000, 3 },
                           Echo { "-0.35/400", 0, 300, 3000, 3 } })
    {
        const auto c = cs::readCab ({ { "box_echo", e.value } });
        EXPECT_EQ (c.echoLevel, e.level) << e.value;
        EXPECT_EQ (c.echoLowHz, e.low) << e.value;
        EXPECT_EQ (c.echoHighHz, e.high) << e.value;
        EXPECT_EQ (c.echoPaths, e.paths) << e.value;
    }
    const cs::KeyMap map { { "r1", "..12" }, { "r2", "7" }, { "r3", " 4 .. 12 " }, { "r4", "" }, { "n", "46, 0.38, 60" },
                           { "tab", "1\t2" }, { "odd", "1/2, 3" }, { "t", "300/0.8/-1.5, 900/1/1.5, 7" }, { "none", "none" },
                           { "word", "none" } };
    // A missing low end reads 0 and a single number is both ends. A key that is present but empty
    // gives 0..0, while only an absent key takes the caller's 5 and 6.
    EXPECT_EQ (cs::readRange (map, "r1", 5, 6), std::make_pair (0.0, 12.0));
    EXPECT_EQ (cs::readRange (map, "r2", 5, 6), std::make_pair (7.0, 7.0));
    EXPECT_EQ (cs::readRange (map, "r3", 5, 6), std::make_pair (4.0, 12.0));
    EXPECT_EQ (cs::readRange (map, "r4", 5, 6), std::make_pair (0.0, 0.0));
    EXPECT_EQ (cs::readRange (map, "absent", 5, 6), std::make_pair (5.0, 6.0));
    EXPECT_EQ (cs::readNumbers ("46, 0.38, 60"), (std::vector<double> { 46, 0.38, 60 }));
    // A tab does not separate numbers: the 1 is kept and the 2 is lost.
    EXPECT_EQ (cs::readNumbers ("1\t2"), (std::vector<double> { 1 }));
    // An item without its second part is dropped, not filled with a zero; the lone 7 among the
    // triples goes the same way.
    EXPECT_EQ (cs::readPairs (map, "odd"), (std::vector<std::pair<double, double>> { { 1, 2 } }));
    ASSERT_EQ (cs::readTriples (map, "t").size(), 2u);
    EXPECT_EQ (cs::readTriples (map, "t")[1].value, 1.5);
    EXPECT_TRUE (cs::readTriples (map, "none").empty());
    // "none" is a value and sets 0, whereas an empty length leaves the default of 200 ms.
    EXPECT_EQ (cs::readCab ({ { "fb_hz", "none" }, { "length_ms", "" } }).fbHz, 0.0);
    EXPECT_EQ (cs::readCab ({ { "length_ms", "" } }).lengthMs, 200.0);
    // "none" in one list does not block the other: the per-chamber modes still reach the same
    // field.
    const auto cavity = cs::readCab ({ { "cavity_modes", "none" }, { "cavity_modes_per_chamber", "100/2/0.1" } });
    ASSERT_EQ (cavity.cavityModes.size(), 1u);
    EXPECT_EQ (cavity.cavityModes[0].hz, 100.0);
    // The two lists are joined, body first, so index 2 is the second top band.
    const auto eq = cs::readCab ({ { "body_eq", "1/2/3" }, { "top_eq", "4/5/6, 7/8/9" } });
    ASSERT_EQ (eq.bodyEq.size(), 3u);
    EXPECT_EQ (eq.bodyEq[2].hz, 7.0);
}

// Each base mode takes 8 draws, 11 to 13 in the level model; then each driver 2 per mode and one
// for its gain. A sensitivity spread of 0..20 dB makes the gain 10^u, which shows u.
TEST (CabDescription, DrawsComeInTheirOrder)
{
    struct Case
    {
        cs::KeyMap extra;
        int perMode;
    };
    // Each case adds one draw per mode to the case before: first the level model, then a range
    // above 0 instead of below it, then a share of 0 instead of 1.
    const Case cases[] = {
        { {}, 8 },
        { { { "mode_level_rel_piston_db_first3", "-3..-1" }, { "mode_axisymmetric_share", "1" } }, 11 },
        { { { "mode_level_rel_piston_db_first3", "1..2" }, { "mode_axisymmetric_share", "1" } }, 12 },
        { { { "mode_level_rel_piston_db_first3", "1..2" }, { "mode_axisymmetric_share", "0" } }, 13 },
    };
    // Two mode counts tell draws made per mode from draws made once per driver.
    for (int modes : { 1, 2 })
        for (const auto& c : cases)
        {
            cs::KeyMap map { { "seed", "41051" }, { "driver_xy", "0/0, 0.2/0" }, { "mode_count", std::to_string (modes) },
                             { "driver_sensitivity_spread_db", "0..20" } };
            // insert leaves keys already in the map alone, so an extra must not repeat one of the
            // keys above.
            map.insert (c.extra.begin(), c.extra.end());
            const auto cab = cs::readCab (map);
            ASSERT_EQ (cab.driverGains.size(), 2u);
            ASSERT_EQ (cab.driverModes[1].size(), static_cast<std::size_t> (modes));
            // With 2 modes at 8 draws, the modes use 16 and the first driver's detuning 4, so its
            // gain is draw 21. The second driver's gain comes 2 * 2 + 1 = 5 later, at 26.
            const int first = modes * c.perMode + 2 * modes + 1;
            EXPECT_NEAR (std::log10 (cab.driverGains[0]), drawNumber (41051, first), 1e-12) << c.perMode;
            EXPECT_NEAR (std::log10 (cab.driverGains[1]), drawNumber (41051, first + 2 * modes + 1), 1e-12) << c.perMode;
            const double draw1 = drawNumber (41051, 1);   // the first draw jitters the first mode's frequency
            // A draw of 0.5 leaves 1200 Hz; the ends of the jitter reach about 843 and 1708 Hz.
            const double freq = 1200.0 * std::exp (0.2 * (2.0 * draw1 - 1.0) * std::log (7000.0 / 1200.0) / 1.0);
            if (modes == 2 && c.extra.empty())
            {
                // Draw 17 follows the 16 of the two base modes and detunes the first driver's
                // first mode by up to 1.5 % either way. Dividing that out gives back the base
                // frequency. The number 17 holds only for two modes at 8 draws, hence the
                // condition.
                EXPECT_NEAR (cab.driverModes[0][0].freqHz / (1.0 + (-1.5 + 3.0 * drawNumber (41051, 17)) * 0.01), freq, 1e-9);
            }
        }
}

TEST (CabDescription, SeedsAndCountsFollowTheirRules)
{
    const cs::KeyMap base { { "driver_xy", "0/0, 1/1, 2/2" }, { "mode_count", "4" } };
    // Works on a copy, so no override leaks into the next call.
    auto with = [&] (const char* key, const char* value) {
        auto m = base;
        m[key] = value;
        return cs::readCab (m);
    };
    const auto unseeded = cs::readCab (base);
    // A cabinet without a seed draws as if its seed were 1.
    EXPECT_EQ (unseeded.driverGains, with ("seed", "1").driverGains);
    // The fraction is cut off, not rounded: 41051.9 draws as 41051.
    EXPECT_EQ (with ("seed", "41051.9").driverGains, with ("seed", "41051").driverGains);
    // 4294967297 is 2^32 + 1, which leaves 1, the seed an unseeded cabinet uses.
    EXPECT_EQ (with ("seed", "4294967297").driverGains, unseeded.driverGains);   // the low 32 bits
    // Far beyond any integer type, where a plain cast would be undefined; the cabinet must still
    // get a gain for each driver.
    EXPECT_EQ (with ("seed", "1e300").driverGains.size(), 3u);
    // Without modes each driver still draws its gain.
    const auto none = with ("mode_count", "0");
    EXPECT_EQ (none.driverGains.size(), 3u);
    for (const auto& modes : none.driverModes)
        EXPECT_TRUE (modes.empty());
    // The orders include both ends, while the phase stops short of a full turn, which would repeat
    // 0.
    for (const auto& m : unseeded.driverModes[2])
    {
        EXPECT_GE (m.radialOrder, 0);
        EXPECT_LE (m.radialOrder, 6);
        EXPECT_GE (m.angularOrder, 0);
        EXPECT_LE (m.angularOrder, 3);
        EXPECT_GE (m.angularPhase, 0.0);
        EXPECT_LT (m.angularPhase, 2.0 * M_PI);
    }
}

TEST (CabDescription, ChoiceAppliesOverTheTable)
{
    // Three boxes, one for each kind of back the choice can meet: sealed, half open and already
    // ported. The microphone and speaker sections are reached by name from the setup or from
    // speaker_name.
    const std::string table = "[b cap]\nbaffle = 0.5, 0.8, 0.3\nts = 40, 0.5, 50\ndriver_xy = 0/0\nalignment = sealed\n"
                              "horn_xy = 0/0.2\nhorn_at_mic_db =\n"
                              "[h cap]\nalignment = half\nfb_hz = 70\nhorn = absent\nhorn_xy = 0/0.2\n"
                              "[p cap]\nalignment = ported\nfb_hz = 50\nequivalent_port_xy = 0.1/-0.2\nport_face = rear\n"
                              "[mic-x]\nmic_highpass_hz = 99\n[speaker-s]\nspeaker_name = s\nq1 = speaker\n"
                              "[speaker-s-paper]\nq1 = cone\n";
    cs::MicSetup ported;
    ported.back = 1;
    ported.hornDb = -3;
    const auto sealed = build (table, ported);
    // back = 1 ports a sealed box. The table gives it no port position, so the port is centred, 45
    // mm above the lower edge of the 0.8 m baffle.
    EXPECT_TRUE (sealed.ported);
    EXPECT_EQ (sealed.portX, 0.0);
    EXPECT_NEAR (sealed.portY, -0.4 + 0.045, 1e-12);
    // 0.85 * 40 is 34 Hz, just under the limit, so this case shows the lift.
    EXPECT_EQ (sealed.fbHz, 35.0);   // 0.85 * 40 lifted to the lowest tuning
    EXPECT_TRUE (sealed.hornOn);
    EXPECT_EQ (sealed.hornAtMicDb, -13.0);   // an empty given level reads -10, plus the choice's
    // A half-open box takes the port and stays half open, and its own fb_hz wins over a derived
    // tuning. `horn = absent` keeps the horn off although the section places one.
    const auto half = build (table, ported, "h");
    EXPECT_TRUE (half.ported && ! half.openBack && half.halfBack);
    EXPECT_EQ (half.fbHz, 70.0);
    EXPECT_FALSE (half.hornOn);
    const auto rear = build (table, ported, "p");
    EXPECT_TRUE (rear.portRear);   // already ported: the choice changes nothing
    EXPECT_EQ (rear.portX, 0.1);

    cs::MicSetup mic;
    mic.horn = false;
    mic.model = "x";
    mic.cone = "paper";
    mic.x = 0.3;
    mic.distance = 0.12;
    mic.back = 2;
    mic.wall = true;
    // The appended text opens a second [b cap] section, and its back_wall_m reaches the same box.
    const auto c = build (table + "[b cap]\nspeaker_name = s\nback_wall_m = 0.4\n", mic);
    EXPECT_FALSE (c.hornOn);
    EXPECT_TRUE (c.openBack && ! c.ported && ! c.halfBack);
    // Comes from [mic-x], picked by the setup's model name.
    EXPECT_EQ (c.micHighpassHz, 99.0);
    EXPECT_EQ (c.micX, 0.3);
    EXPECT_EQ (c.micDistanceM, 0.12);
    // Moving the microphone to 0.12 m leaves the reference distance at 0.05 m.
    EXPECT_EQ (c.refMicDistanceM, 0.05);
    EXPECT_EQ (c.backWallM, 0.4);   // the wall stands without a room
    mic.wall = false;
    // Without the choice's wall the table's distance is ignored and reads 0.
    EXPECT_EQ (build (table + "[b cap]\nback_wall_m = 0.4\n", mic).backWallM, 0.0);
    // An unknown box gives a cabinet without drivers, not an error.
    EXPECT_TRUE (build (table, mic, "nowhere").drivers.empty());
}

// The expected numbers are those of the built-in tables, so a change to either cabinet's section
// has to be matched here.
TEST (CabDescription, BuiltInCabinetReadsItsSection)
{
    cabir::State choice;
    choice.box = "4x10-classic";
    cs::MicSetup setup;
    setup.model = "md421";
    const auto c = cs::buildCab (cs::bassTable(), choice, setup);
    ASSERT_EQ (c.drivers.size(), 4u);
    EXPECT_EQ (c.driverModes.size(), 4u);
    EXPECT_EQ (c.driverModes[0].size(), 12u);
    EXPECT_EQ (c.fsHz, 52.0);
    EXPECT_EQ (c.chamberLitres, 110.0);
    EXPECT_EQ (c.hornAtMicDb, -10.0);
    EXPECT_EQ (c.cavityModes.size(), 4u);
    EXPECT_EQ (c.coneDecoupleHz, 1500.0);
    EXPECT_EQ (c.lengthMs, 100.0);

    // choice and setup are reused, so each field not set again carries over from the bass cabinet.
    choice.box = "2x12-vertical";
    setup.model = "sm57";
    setup.speaker = "dark";
    setup.cone = "paper";
    const auto g = cs::buildCab (cs::guitarTable(), choice, setup);
    EXPECT_EQ (g.drivers.size(), 2u);
    EXPECT_TRUE (g.halfBack);
    EXPECT_EQ (g.coneDecoupleHz, 1200.0);
    EXPECT_EQ (g.bodyEq.size(), 8u);   // four body bands and the speaker option's four top bands
}

TEST (CabDescription, FirstArrivalFindsTheNearestConePoint)
{
    cs::Cab c;
    c.drivers = { { 0.0, 0.0 } };
    c.effectiveRadiusM = 0.105;
    c.coneDepthFraction = 0.25;
    c.micDistanceM = 0.05;
    // Straight to the cone's centre the path is 0.05 + 0.25 * 0.105 = 0.07625 m, or 0.2223 ms at
    // 343 m/s. The expected time is shorter, so the nearest point lies off the axis.
    EXPECT_NEAR (cs::firstArrival (c) * 1000.0, 0.21610, 5e-6);
    c.drivers.push_back ({ 0.5, 0.0 });
    // micX counts in cone radii: about 4.76 of them make 0.5 m. The same time as before shows that
    // every driver is searched, not just the first.
    c.micX = 0.5 / 0.105;   // now in front of the second driver
    EXPECT_NEAR (cs::firstArrival (c) * 1000.0, 0.21610, 5e-6);
}
