/*
 * Turns the text tables of a cabinet into a numeric `Cab` and works out when its first sound
 * reaches the microphone. Building starts from the box's resolved section, lays speaker, cone,
 * room and microphone sections over it so that later ones win, and converts the merged map in one
 * pass. Small readers do the conversion and supply defaults, after which a seeded generator draws
 * the cone's modes. The caller's placement, horn and back choices are applied last, to the
 * finished fields, so they do not disturb the draws.
 */
#include "synth/CabDescription.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <random>

namespace cabir::synth
{
namespace
{
constexpr double pi = 3.14159265358979323846;
// The same value as the constant in BinModel.h; the two must change together, or times worked out
// from them disagree.
constexpr double speedOfSound = 343.0;

// The leading number of a text, blanks skipped; 0 when it does not begin with one. Independent
// of the C locale, so a host running with a decimal comma reads the tables alike.
double toNumber (std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'
                                || text[at] == '\f' || text[at] == '\v'))
        ++at;
    // std::from_chars accepts a minus sign but no plus, so "+3" would otherwise read as 0.
    if (at < text.size() && text[at] == '+')
        ++at;
    double value = 0.0;
    const auto result = std::from_chars (text.data() + at, text.data() + text.size(), value);
    // Text after the number is ignored, so "12 mm" gives 12; a number too large for a double gives
    // 0.
    return result.ec == std::errc() ? value : 0.0;
}

// The pointer leads into the map and holds only while that entry stays. Null means absent, which
// some callers keep apart from a present but empty value.
const std::string* find (const KeyMap& map, const std::string& key)
{
    const auto it = map.find (key);
    return it == map.end() ? nullptr : &it->second;
}

// A present, non-empty value converted; absent or empty gives the default.
double scalar (const KeyMap& map, const std::string& key, double fallback)
{
    const auto* value = find (map, key);
    return value != nullptr && ! value->empty() ? toNumber (*value) : fallback;
}

std::string word (const KeyMap& map, const std::string& key)
{
    const auto* value = find (map, key);
    return value != nullptr ? *value : std::string();
}

// The fallback replaces an absent key only. An empty value gives an empty list, unlike in
// `scalar`, so callers must check the size before indexing.
std::vector<double> numbersOr (const KeyMap& map, const std::string& key, const char* fallback)
{
    const auto* value = find (map, key);
    return readNumbers (value != nullptr ? *value : std::string (fallback));
}

double dbToLinear (double db) { return std::pow (10.0, db / 20.0); }

// Low 32 bits of a number truncated toward zero, defined for every finite value.
std::uint32_t low32 (double value)
{
    // Texts such as "inf" and "nan" convert to non-finite numbers; they get the same seed as an
    // absent one.
    if (! std::isfinite (value))
        return 1;
    double m = std::fmod (std::trunc (value), 4294967296.0);
    // fmod keeps the sign of its argument, so -1 arrives here as -1 and wraps to 4294967295.
    if (m < 0.0)
        m += 4294967296.0;
    return static_cast<std::uint32_t> (m);
}

int modeCount (double value)
{
    // Written as a negated comparison so that NaN also gives no modes.
    if (! (value > 0.0))
        return 0;
    // The cap keeps the cast within int; converting a larger double would be undefined.
    return static_cast<int> (std::min (std::trunc (value), 2147483647.0));
}

// One uniform number in [0, 1) from two consecutive 32-bit outputs, low word first.
struct Draws
{
    explicit Draws (std::uint32_t seed) : twister (seed) {}

    double next()
    {
        // Separate statements fix which output becomes the low word; within one expression the
        // order of the two calls would not be guaranteed.
        const std::uint64_t w1 = twister();
        const std::uint64_t w2 = twister();
        const double u = static_cast<double> (w1 + (w2 << 32)) * 0x1p-64;
        return u < 1.0 ? u : std::nextafter (1.0, 0.0);   // the largest sums round up to 2^64
    }

    std::mt19937 twister;
};

// Draws one base set of modes, then a slightly varied copy and a gain for each driver, all from
// one generator. The order and number of draws are part of the result: adding, removing or moving
// a call to `next` shifts the later values and so changes the cabinet a given seed produces.
// `cab.drivers` must be filled first, because the second loop appends one entry per driver, in the
// same order.
void drawModes (const KeyMap& map, Cab& cab)
{
    const auto breakup = readRange (map, "breakup_hz", 1200.0, 7000.0);
    const auto modeQ = readRange (map, "mode_Q", 3.0, 9.0);
    const auto residue = readRange (map, "mode_residue_abs", 0.08, 0.4);
    const int n = modeCount (scalar (map, "mode_count", 16.0));
    const double gain = scalar (map, "mode_gain", 1.0);
    const double jitter = scalar (map, "mode_spacing_jitter_fraction", 0.2);
    // The key's presence alone switches the level model on, even with an empty value.
    const bool levelModel = find (map, "mode_level_rel_piston_db_first3") != nullptr;
    const auto first3 = readRange (map, "mode_level_rel_piston_db_first3", 4.0, 8.0);
    const auto rest = readRange (map, "mode_level_rel_piston_db_rest", -2.0, 4.0);
    const double axisymmetricShare = scalar (map, "mode_axisymmetric_share", 0.25);
    const double asymmetryEps = scalar (map, "mode_asymmetry_eps", 0.0);
    const auto freqSpread = readRange (map, "driver_mode_frequency_spread_percent", -1.5, 1.5);
    const auto residueSpread = readRange (map, "driver_mode_residue_spread_db", -1.0, 1.0);
    const auto sensitivitySpread = readRange (map, "driver_sensitivity_spread_db", -0.5, 0.5);

    const auto* seedText = find (map, "seed");
    Draws draw (seedText != nullptr && ! seedText->empty() ? low32 (toNumber (*seedText)) : 1u);

    // Modes are spaced evenly in log frequency. With 1200 to 7000 Hz and 16 modes the step is
    // ln(5.833) / 15 = 0.1176, a ratio of about 1.125 between neighbours. The divisor's lower
    // bound of 1 avoids dividing by zero for a single mode.
    const double step = std::log (breakup.second / breakup.first) / std::max (n - 1, 1);
    std::vector<ConeMode> base;
    for (int i = 0; i < n; ++i)
    {
        ConeMode m;
        m.freqHz = breakup.first * std::exp ((i + jitter * (2.0 * draw.next() - 1.0)) * step);
        // Interpolates geometrically: a draw of 0.5 between 3 and 9 gives 5.2, not 6.
        m.q = modeQ.first * std::pow (modeQ.second / modeQ.first, draw.next());
        m.level = (residue.first + draw.next() * (residue.second - residue.first)) * gain;
        if (draw.next() < 0.5)
            m.level = -m.level;
        // Truncation gives 0 to 6 here and 0 to 3 for the angular order; the factors stay just
        // under 7 and 4 so that no draw reaches the next integer.
        m.radialOrder = static_cast<std::int32_t> (draw.next() * 6.999);
        m.angularOrder = static_cast<std::int32_t> (draw.next() * 3.999);
        m.angularPhase = draw.next() * 2.0 * pi;
        m.radialPhase = draw.next() * pi;
        m.asymmetry = 0.0;
        // Level and angular order from above are replaced, but their draws are spent either way.
        // Inside this branch the number of draws varies between modes, since the sign and the
        // angular order take one only in some cases.
        if (levelModel)
        {
            const auto& range = i < 3 ? first3 : rest;
            const double levelDb = range.first + (range.second - range.first) * draw.next();
            // Stored as the excess over 1: 6 dB gives 0.995 and -2 dB gives -0.206. A level below
            // 0 dB is therefore negative already, and the short circuit that follows spends no
            // draw on its sign.
            m.level = dbToLinear (levelDb) - 1.0;
            if (levelDb > 0.0 && draw.next() < 0.3)
                m.level = -m.level;
            // Draws lie below 1, so a share of 1 makes every mode axisymmetric and a share of 0
            // makes none so.
            if (axisymmetricShare > draw.next())
                m.angularOrder = 0;
            else
                m.angularOrder = static_cast<std::int32_t> (draw.next() * 2.999 + 1.0);
            m.asymmetry = draw.next() < 0.5 ? -asymmetryEps : asymmetryEps;
        }
        base.push_back (m);
    }

    for (std::size_t d = 0; d < cab.drivers.size(); ++d)
    {
        // Each driver starts from a copy of the base set, so drivers keep the same orders, phases
        // and q and differ only in mode frequency, level and overall gain.
        auto modes = base;
        for (auto& m : modes)
        {
            const double a = draw.next();
            const double b = draw.next();
            m.freqHz *= 1.0 + (freqSpread.first + a * (freqSpread.second - freqSpread.first)) * 0.01;
            m.level *= dbToLinear (residueSpread.first + b * (residueSpread.second - residueSpread.first));
        }
        cab.driverModes.push_back (std::move (modes));
        cab.driverGains.push_back (dbToLinear (sensitivitySpread.first + draw.next() * (sensitivitySpread.second - sensitivitySpread.first)));
    }
}
// Keys read by the plain scalar rule straight into a field: an absent or empty value leaves the
// field's own default.
struct ScalarKey
{
    double Cab::*field;
    const char* key;
};

// `readCab` walks this table before anything else. A new plain number needs a field with its
// default in `Cab` and one row here; rows do not read each other's results, so their order is
// free.
constexpr ScalarKey scalarKeys[] = {
    { &Cab::effectiveRadiusM, "effective_radius_m" },
    { &Cab::coneDepthFraction, "cone_depth_fraction_of_radius" },
    { &Cab::openBackLowpassHz, "open_back_lowpass_hz" },
    { &Cab::openBackLoss, "open_back_loss" },
    { &Cab::halfBackClosedFraction, "half_back_closed_fraction" },
    { &Cab::halfBackQ, "half_back_Q" },
    { &Cab::backWallM, "back_wall_m" },
    { &Cab::backWallReflection, "back_wall_reflection" },
    { &Cab::openBackCavityShare, "open_back_cavity_share" },
    { &Cab::boxQFactor, "box_q_factor" },
    { &Cab::openQFactor, "open_q_factor" },
    { &Cab::fbHz, "fb_hz" },
    { &Cab::portLossQ, "port_loss_Q" },
    { &Cab::coneFixedMassFraction, "cone_fixed_mass_fraction" },
    { &Cab::coilCornerHz, "coil_corner_hz" },
    { &Cab::proximityStrength, "proximity_strength" },
    { &Cab::proximityCornerHz, "proximity_corner_hz" },
    { &Cab::micTopCornerHz, "mic_top_corner_hz" },
    { &Cab::portLeakLowpassHz, "port_high_frequency_leakage_lowpass_hz" },
    { &Cab::wooferLowpassHz, "woofer_lowpass_hz" },
    { &Cab::wooferEnvelopeQ, "woofer_envelope_Q" },
    { &Cab::coneDecoupleFloor, "cone_decouple_floor" },
    { &Cab::coneFloorJitterMs, "cone_floor_jitter_ms" },
    { &Cab::hornCrossoverHz, "horn_crossover_hz" },
    { &Cab::hornFilterQ, "horn_filter_Q" },
    { &Cab::hornLowpassHz, "horn_lowpass_hz" },
    { &Cab::hornExtraDepthM, "horn_extra_acoustic_depth_m" },
    { &Cab::diffractionDb, "diffraction_total_amplitude_db" },
    { &Cab::diffractionLowpassHz, "diffraction_lowpass_hz" },
    { &Cab::micHighpassHz, "mic_highpass_hz" },
    { &Cab::micLowpassHz, "mic_lowpass_hz" },
    { &Cab::proximityShelfHz, "proximity_shelf_hz" },
    { &Cab::proximityGainAt50mmDb, "proximity_gain_at_50mm_db" },
    { &Cab::proximityMaxDb, "proximity_max_db" },
    { &Cab::micExtraLossDb, "mic_extra_loss_at_6k_45deg_db" },
    { &Cab::micX, "mic_radial_offset_fraction" },
    { &Cab::micAngleDeg, "mic_axis_tilt_deg" },
    { &Cab::baffleStepDepthDb, "baffle_step_depth_db" },
    { &Cab::floorGapM, "floor_gap_m" },
    { &Cab::floorReflection, "floor_reflection" },
    { &Cab::roomWidthM, "room_width_m" },
    { &Cab::roomLengthM, "room_length_m" },
    { &Cab::roomHeightM, "room_height_m" },
    { &Cab::roomBackM, "room_back_m" },
    { &Cab::roomSideM, "room_side_m" },
    { &Cab::roomAbsorption, "room_absorption" },
    { &Cab::roomTail, "room_tail" },
    { &Cab::lengthMs, "length_ms" },
    { &Cab::tailFadeMs, "tail_fade_ms" },
};

} // namespace

std::vector<double> readNumbers (const std::string& text)
{
    std::vector<double> numbers;
    const std::string_view s = text;
    for (std::size_t at = 0; at < s.size();)
    {
        // A run of separators counts as one, so "1,,3" gives two numbers and the gap holds no
        // position. A word does hold one, as 0.
        const auto from = s.find_first_not_of (" ,/", at);
        if (from == std::string_view::npos)
            break;
        auto to = s.find_first_of (" ,/", from);
        if (to == std::string_view::npos)
            to = s.size();
        numbers.push_back (toNumber (s.substr (from, to - from)));
        at = to;
    }
    return numbers;
}

std::vector<std::pair<double, double>> readPairs (const KeyMap& map, const std::string& key)
{
    std::vector<std::pair<double, double>> pairs;
    if (const auto* value = find (map, key))
    {
        const auto n = readNumbers (*value);
        // A last number without a partner is dropped.
        for (std::size_t i = 0; i + 1 < n.size(); i += 2)
            pairs.emplace_back (n[i], n[i + 1]);
    }
    return pairs;
}

std::vector<Band> readTriples (const KeyMap& map, const std::string& key)
{
    std::vector<Band> bands;
    if (const auto* value = find (map, key); value != nullptr && *value != "none")
    {
        const auto n = readNumbers (*value);
        for (std::size_t i = 0; i + 2 < n.size(); i += 3)
            bands.push_back ({ n[i], n[i + 1], n[i + 2] });
    }
    return bands;
}

// "1200..7000" gives both ends and a single number gives a range of zero width. An empty value
// gives 0 and 0, not the defaults. The ends are not sorted.
std::pair<double, double> readRange (const KeyMap& map, const std::string& key, double low, double high)
{
    const auto* value = find (map, key);
    if (value == nullptr)
        return { low, high };
    const std::string_view s = *value;
    const auto dots = s.find ("..");
    if (dots == std::string_view::npos)
        return { toNumber (s), toNumber (s) };
    return { toNumber (s.substr (0, dots)), toNumber (s.substr (dots + 2)) };
}

// Converts the merged map in an order that matters: the scalar table comes first because later
// defaults read fields it fills, such as `wooferLowpassHz` and `roomAbsorption`, and the modes
// come last because they need the drivers. A list whose size is tested once is ignored as a whole
// when too short; one tested element by element has its missing numbers filled with defaults.
Cab readCab (const KeyMap& map)
{
    Cab c;
    for (const auto& [field, key] : scalarKeys)
        c.*field = scalar (map, key, c.*field);
    for (const auto& [x, y] : readPairs (map, "driver_xy"))
        c.drivers.push_back ({ x, y });

    const auto baffle = numbersOr (map, "baffle", "0.6,0.6,0.4");
    c.baffleWidthM = baffle.size() > 0 ? baffle[0] : 0.6;
    c.baffleHeightM = baffle.size() > 1 ? baffle[1] : 0.6;
    c.baffleDepthM = baffle.size() > 2 ? baffle[2] : 0.4;

    const auto alignment = word (map, "alignment");
    c.ported = alignment == "ported";
    // "half" counts as open too and sets both flags; an unknown or missing word leaves all three
    // off.
    c.openBack = alignment == "open" || alignment == "half";
    c.halfBack = alignment == "half";
    c.openBackFullBelowStep = scalar (map, "open_back_full_below_step", 0.0) > 0.0;

    if (const auto echo = numbersOr (map, "box_echo", ""); echo.size() >= 3)
    {
        c.echoLevel = echo[0];
        c.echoLowHz = echo[1];
        c.echoHighHz = echo[2];
        // A fourth number picks the path count: 7 or more gives 7, from 2 up gives 3, less gives
        // 1. Without it the count is 3.
        c.echoPaths = echo.size() == 3 ? 3 : echo[3] >= 7.0 ? 7 : echo[3] >= 2.0 ? 3 : 1;
    }

    const auto ts = numbersOr (map, "ts", "50,0.4,30");
    c.fsHz = ts.size() > 0 ? ts[0] : 50.0;
    c.qts = ts.size() > 1 ? ts[1] : 0.4;
    c.vasLitres = ts.size() > 2 ? ts[2] : 30.0;
    const auto chamber = numbersOr (map, "chamber", "60,1,1");
    c.chamberLitres = chamber.size() > 0 ? chamber[0] : 60.0;
    c.driversPerChamber = chamber.size() > 1 ? chamber[1] : 1.0;
    c.chambers = chamber.size() > 2 ? chamber[2] : 1.0;
    const bool rear = word (map, "port_face") == "rear";
    c.portRear = rear;
    c.hornLevelGiven = find (map, "horn_at_mic_db") != nullptr;
    c.figure8 = word (map, "mic_pattern") == "figure8";
    if (const auto port = readPairs (map, "equivalent_port_xy"); ! port.empty())
    {
        c.portX = port[0].first;
        c.portY = port[0].second;
    }
    // A rear port keeps 35 percent of its area, so the default 150 becomes 52.5.
    c.portAreaCm2 = scalar (map, "equivalent_port_area_cm2", 150.0) * (rear ? 0.35 : 1.0);
    c.coneDecoupleHz = scalar (map, "cone_decouple_hz", readRange (map, "breakup_hz", 1200.0, 7000.0).first);
    if (const auto second = numbersOr (map, "woofer_lowpass_second", ""); second.size() >= 2)
    {
        c.wooferLowpass2Hz = second[0];
        c.wooferLowpass2Q = second[1];
    }
    if (const auto top = numbersOr (map, "cap_top", ""); top.size() >= 4)
    {
        c.capTopLevel = dbToLinear (top[0]);
        c.capTopFromHz = top[1];
        c.capTopToHz = top[2];
        c.capTopQ = top[3];
    }
    if (const auto tail = numbersOr (map, "top_tail", ""); tail.size() >= 3)
    {
        c.topTailLevel = dbToLinear (tail[0]);
        c.topTailFromHz = tail[1];
        c.topTailDecayMs = tail[2];
    }
    if (const auto tail = numbersOr (map, "box_tail", ""); tail.size() >= 5)
    {
        c.boxTailClosedLevel = dbToLinear (tail[0]);
        c.boxTailFromHz = tail[1];
        c.boxTailToHz = tail[2];
        c.boxTailDecayMs = tail[3];
        c.boxTailOpenLevel = dbToLinear (tail[4]);
    }
    const double floorLowpass = scalar (map, "cone_floor_lowpass_hz", 0.0);
    c.coneFloorLowpassHz = floorLowpass > 0.0 ? floorLowpass : c.wooferLowpassHz;

    c.bodyEq = readTriples (map, "body_eq");
    for (const auto& band : readTriples (map, "top_eq"))
        c.bodyEq.push_back (band);
    c.cavityModes = readTriples (map, "cavity_modes");
    if (c.cavityModes.empty())
        c.cavityModes = readTriples (map, "cavity_modes_per_chamber");
    c.panelModes = readTriples (map, "panel_modes");

    // A missing `horn` key passes this test, so a position alone is enough to switch the horn on.
    if (word (map, "horn") != "absent")
        if (const auto horn = readPairs (map, "horn_xy"); ! horn.empty())
        {
            c.hornOn = true;
            c.hornX = horn[0].first;
            c.hornY = horn[0].second;
        }
    // A level given at the microphone wins; otherwise sensitivity and attenuator add up in dB, and
    // their defaults cancel to 0.
    c.hornAtMicDb = c.hornLevelGiven ? scalar (map, "horn_at_mic_db", -10.0)
                                     : scalar (map, "horn_sensitivity_relative_one_woofer_db", 6.0)
                                           + scalar (map, "horn_attenuator_db", -6.0);
    c.hornResponseEq = readTriples (map, "horn_response_eq");
    if (const auto offAxis = numbersOr (map, "mic_off_axis", ""); offAxis.size() >= 2)
    {
        c.micOffAxisDb = offAxis[0];
        c.micOffAxisHz = offAxis[1];
    }
    c.micPresenceEq = readTriples (map, "mic_presence_eq");

    c.micDistanceM = scalar (map, "mic_distance_m", scalar (map, "mic_distance_from_cap_plane_m", 0.05));
    // The described placement is kept as the reference at this point, because `buildCab` later
    // overwrites the working fields with the setup's values.
    c.refMicDistanceM = c.micDistanceM;
    c.refMicOffset = c.micX;
    c.refMicAngleDeg = c.micAngleDeg;

    c.roomAbsorptionHigh = scalar (map, "room_absorption_high", c.roomAbsorption);

    drawModes (map, c);
    return c;
}

// Merges the sections before converting anything, so a layer can replace single keys and leave the
// rest of the box as described. An empty name in the setup skips its layer. What follows `readCab`
// works on fields, and looks at the map only to tell a given key from a default.
Cab buildCab (const Sections& sections, const State& choice, const MicSetup& setup)
{
    auto map = resolveInherit (sections, choice.box + " cap", 0);
    const auto layOver = [&] (const std::string& name) {
        for (auto& [key, value] : resolveInherit (sections, name, 0))
            map.insert_or_assign (key, std::move (value));
    };
    if (! setup.speaker.empty())
        layOver ("speaker-" + setup.speaker);
    if (! setup.cone.empty())
    {
        std::string speaker = setup.speaker;
        // The cone section's name needs a speaker. If the setup names none, it comes from the map
        // as merged so far, so this step has to follow the speaker layer.
        if (speaker.empty())
            if (const auto it = map.find ("speaker_name"); it != map.end())
                speaker = it->second;
        layOver ("speaker-" + speaker + "-" + setup.cone);
    }
    if (! setup.room.empty())
        layOver ("room-" + setup.room);
    if (! setup.model.empty())
        layOver ("mic-" + setup.model);

    auto c = readCab (map);
    c.sampleRate = 48000.0;
    c.micX = setup.x;
    c.micY = setup.y;
    c.micDistanceM = setup.distance;
    c.micAngleDeg = setup.angle;
    // The setup can silence a described horn but cannot add one.
    c.hornOn = c.hornOn && setup.horn;
    // With a room, the wall's distance moves to the room's back and `backWallM` is cleared, so the
    // copy must come before the clearing. Without a room, `backWallM` keeps its value only while
    // the wall is wanted.
    if (setup.wall && c.roomWidthM > 0.0)
        c.roomBackM = c.backWallM;
    if (! setup.wall || c.roomWidthM > 0.0)
        c.backWallM = 0.0;
    c.hornAtMicDb += setup.hornDb;

    switch (setup.back)
    {
        case 0: c.ported = c.openBack = c.halfBack = false; break;
        case 2: c.ported = false; c.openBack = true; c.halfBack = false; break;
        case 3: c.ported = false; c.openBack = true; c.halfBack = true; break;
        case 1:
            // A cabinet already described as ported keeps its port and tuning as they are.
            if (! c.ported)
            {
                c.ported = true;
                c.openBack = false;
                c.portRear = false;
                if (map.find ("equivalent_port_xy") == map.end())
                {
                    c.portX = 0.0;
                    // The default port sits centred, 0.045 m above the lower edge: a 0.6 m high
                    // baffle gives y = -0.255.
                    c.portY = -c.baffleHeightM / 2.0 + 0.045;
                }
                // The map is asked because `fbHz` holds a default that looks like a given value.
                // An `fsHz` of 50 gives 42.5, while 30 gives 25.5 and is raised to 35.
                if (map.find ("fb_hz") == map.end())
                    c.fbHz = std::clamp (0.85 * c.fsHz, 35.0, 55.0);
            }
            break;
        default: break;
    }
    return c;
}

// Finds the shortest straight path from the microphone to a grid of 7 rings of 16 points on each
// driver's cone, and returns its travel time in seconds. The grid has the size of `conePointCount`
// in BinModel.h. Without drivers the result is 0, which also keeps `drivers[0]` from being read in
// an empty list.
double firstArrival (const Cab& cab)
{
    if (cab.drivers.empty())
        return 0.0;
    const double a = cab.effectiveRadiusM;
    // Microphone offsets are fractions of the cone radius, measured from the first driver's
    // centre.
    const double mx = cab.drivers[0].x + a * cab.micX;
    const double my = cab.drivers[0].y + a * cab.micY;
    const double mz = cab.micDistanceM;
    double nearest = 1e9;
    for (const auto& d : cab.drivers)
        for (int k = 0; k < 7; ++k)
        {
            // Rings sit at the middle of seven equal bands of the radius: 1/14, 3/14, up to 13/14.
            const double rho = (2.0 * k + 1.0) / 14.0;
            // Odd rings are turned by half a point, 11.25 degrees, so that neighbouring rings do
            // not line up.
            const double h = (k % 2 == 0) ? 0.0 : 0.5;
            // The cone lies behind the plane z = 0 and is deepest towards its centre: the
            // innermost ring sits at 13/14 of the full depth, the outermost at 1/14.
            const double z = -cab.coneDepthFraction * a * (1.0 - rho);
            for (int j = 0; j < 16; ++j)
            {
                const double phi = (j + h) * 2.0 * pi / 16.0;
                const double dx = d.x + a * rho * std::cos (phi) - mx;
                const double dy = d.y + a * rho * std::sin (phi) - my;
                const double dz = z - mz;
                nearest = std::min (nearest, std::sqrt (dx * dx + dy * dy + dz * dz));
            }
        }
    return nearest / speedOfSound;
}
} // namespace cabir::synth
