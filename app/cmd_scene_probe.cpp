// quenmar scene probe: the scene driver, called in the windscreen's order by its stand-in, driven
// at 60 frames a second for a while with hits at given times (or input levels through the
// level-to-hit detector), and its world's state printed (world and frame hashes, rover, camera,
// light, activity, list lengths), so that runs can be compared between machines and builds.
#include "SceneProbe.h"

#include "quen/gl/QuenDrive.h"
#include "quen/QuenWorld.h"
#include "quen/WindscreenStandIn.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{
using veldra::quen::QuenWorld;
using Json = nlohmann::ordered_json;

// One timed hit from --hits: time is in seconds of the drive, and strength is 1.0 when the list
// leaves it out.
struct Hit { double time, strength; };

// Cuts text at every sep and keeps empty pieces: "a,,b" gives "a", "" and "b", and an empty text
// gives one empty piece. The result therefore has at least one entry, which is why parseHits can
// read parts[0] without checking the size.
std::vector<std::string> splitOn (const std::string& text, char sep)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;)
    {
        const std::size_t at = text.find (sep, start);
        // On the last piece there is no separator left, so the count is npos and substr runs to
        // the end of the text.
        out.push_back (text.substr (start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return out;
        start = at + 1;
    }
}

double finiteNumber (const std::string& word, const char* what)
{
    const double v = quen::cli::Args::toDouble (word, what);
    if (! std::isfinite (v))
        throw quen::cli::UsageError (std::string (what) + " '" + word + "' is not a finite number");
    return v;
}

} // namespace

// Reads exactly three finite numbers; "0,1" and "0,1,0.2," are both refused, the second because
// its trailing comma makes a fourth, empty piece. No range is enforced here.
std::array<double, 3> quen::cli::parseKnobs (const std::string& text)
{
    const std::vector<std::string> parts = splitOn (text, ',');
    if (parts.size() != 3)
        throw quen::cli::UsageError ("--knobs takes three numbers D,B,P");
    std::array<double, 3> knobs {};
    for (std::size_t i = 0; i < 3; ++i)
        knobs[i] = finiteNumber (parts[i], "knob");
    return knobs;
}

namespace
{
// Turns "2:0.5,1" into hits at 1 s with strength 1.0 and at 2 s with strength 0.5, in that order.
std::vector<Hit> parseHits (const std::string& text)
{
    std::vector<Hit> hits;
    for (const std::string& item : splitOn (text, ','))
    {
        const std::vector<std::string> parts = splitOn (item, ':');
        if (parts.size() > 2)
            throw quen::cli::UsageError ("hit '" + item + "' is not TIME[:STRENGTH]");
        hits.push_back ({ finiteNumber (parts[0], "hit time"), parts.size() == 2 ? finiteNumber (parts[1], "hit strength") : 1.0 });
    }
    // The drive walks this list once with a single index, so it must ascend in time or an early
    // hit would wait behind a later one. The stable sort keeps hits with equal times in the order
    // they were typed.
    std::stable_sort (hits.begin(), hits.end(), [] (const Hit& a, const Hit& b) { return a.time < b.time; });
    return hits;
}

// A tree of named values printed as "a.b value" lines or as JSON with the same names.
Json numbers (std::initializer_list<double> values)
{
    Json a = Json::array();
    for (double v : values)
        a.push_back (v);
    return a;
}

// Gives the shortest digits that read back as the same double, regardless of locale, so equal
// values print alike and different ones differ. NaN is spelled out by hand because its sign and
// library could change the text.
std::string text (double v)
{
    if (std::isnan (v))
        return "nan";
    char buffer[64];
    // to_chars writes no terminating zero, so the string is built from the range up to the
    // returned pointer.
    return std::string (buffer, std::to_chars (buffer, buffer + sizeof (buffer), v).ptr);
}


// Walks objects recursively and joins their keys with dots, so { "world": { "hash": 5 } } prints
// as "world.hash 5". An array goes on one line with its values separated by spaces. Array elements
// must be plain values: an object inside an array would reach get<double>() and throw.
void printLines (const Json& j, const std::string& prefix)
{
    if (j.is_object())
    {
        for (const auto& [key, value] : j.items())
            printLines (value, prefix.empty() ? key : prefix + "." + key);
        return;
    }
    std::string line = prefix;
    const auto one = [] (const Json& v) {
        if (v.is_string())
            return v.get<std::string>();
        if (v.is_boolean())
            return std::string (v.get<bool>() ? "true" : "false");
        if (v.is_number_integer())
            return std::to_string (v.get<long long>());
        return text (v.get<double>());
    };
    if (j.is_array())
        for (const Json& v : j)
            line.append (" ").append (one (v));
    else
        line.append (" ").append (one (j));
    std::printf ("%s\n", line.c_str());
}

} // namespace

// Takes its options, steps the driver to the requested time while feeding hits and levels, then
// reads the world once and prints it. Both output forms are built from the same tree and return 0;
// bad options leave by exception.
int quen::cli::sceneProbe (quen::cli::Args& args)
{
    const bool asJson = args.flag ("--json");
    const bool parked = args.flag ("--parked");
    const bool withPlaces = args.flag ("--places");
    const double seconds = finiteNumber (args.option ("--seconds").value_or ("0"), "--seconds");
    if (seconds < 0 || seconds > 36000)
        throw quen::cli::UsageError ("--seconds must lie in 0..36000");
    // Not limited to 1 to 4 as in scene frame; values below 1 are folded together when the channel
    // is set.
    const int gear = quen::cli::Args::toInt (args.option ("--gear").value_or ("1"), "--gear");
    const auto knobText = args.option ("--knobs");
    const std::array<double, 3> knobs = knobText ? quen::cli::parseKnobs (*knobText) : std::array<double, 3> { 0, 1, 0.2 };
    const std::optional<std::string> hitList = args.option ("--hits");
    const std::vector<Hit> hits = hitList ? parseHits (*hitList) : std::vector<Hit> {};
    const std::optional<std::string> levelFile = args.option ("--levels");
    args.finish();
    const std::vector<float> levels = levelFile ? quen::cli::readLevels (*levelFile) : std::vector<float> {};

    // The driver holds the world, whose maps are large, so it lives on the heap. No art: no glass.
    auto drive = std::make_unique<veldra::quen::QuenDrive> (veldra::quen::SceneArt {});
    // A reference into the driver's own world, so hits given through w and frames stepped through
    // screen act on the same state. It is valid as long as drive lives.
    QuenWorld& w = drive->world;
    veldra::quen::WindscreenStandIn screen (*drive);
    screen.feedKnobs (knobs[0], knobs[1], knobs[2]);
    veldra::quen::WindscreenStandIn::Inputs in;
    // Gears count from 1 and channels from 0: gear 3 becomes channel 2, while 0 and negative gears
    // all become channel -1.
    in.channel = gear < 1 ? -1 : gear - 1;
    in.bypass = parked ? 1 : 0;
    // Depends on --levels being given, not on what the file holds.
    in.lit = levelFile.has_value();
    // The world is built and settled in the probe's gear and parking: the channel and the bypass
    // reach the driver before context start, which builds it. Without a GPU renderer the probe
    // goes on with the world alone.
    drive->setGear (veldra::quen::WindscreenStandIn::gearFor (in.channel, drive->gearCount()));
    drive->setParked (parked);
    screen.start();

    std::size_t nextHit = 0;
    // Hands over each hit whose time has come, once, because nextHit only moves forward. Called
    // before a frame with that frame's start time, it delays a hit to the next frame boundary: one
    // at 0.51 s lands before frame 31, which starts at about 0.517 s.
    const auto hitsUpTo = [&] (double t) {
        while (nextHit < hits.size() && hits[nextHit].time <= t)
            w.hit (hits[nextHit++].strength);
    };
    std::size_t frame = 0;
    // Uses one level per frame, the short last frame included, and silence once the list runs out.
    const auto liveFrame = [&] (double dt) {
        in.heard.level = frame < levels.size() ? levels[frame] : 0.0f;
        ++frame;
        screen.live (in, dt);
    };
    const double frames = std::floor (seconds * 60);
    double clock = 0;
    // The clock comes from the frame index rather than from adding up steps, so rounding errors do
    // not pile up over a long drive.
    for (double i = 0; i < frames; ++i)
    {
        hitsUpTo (i / 60);
        liveFrame (1.0 / 60);
        clock = (i + 1) / 60;
    }
    // Covers what whole frames leave over: 1.01 s is 60 frames and then one step of about 0.01 s.
    if (seconds > clock)
    {
        hitsUpTo (clock);
        liveFrame (seconds - clock);
    }
    // Hits that fall after the last frame's start, up to and including the end time, reach the
    // world with no live frame after them. Later ones are never given.
    hitsUpTo (seconds);
    // With zero seconds no live frame has run, so one posed call takes its place, after any hits
    // due at time 0.
    if (seconds == 0)
        screen.posed (in);

    const QuenWorld::Frame f = w.frame();
    const QuenWorld::Basis basis = QuenWorld::cameraBasis (w.yaw, w.pitch);
    // Totals over all structure entries, printed as "structures" and "shadows" in the frame group.
    int drawn = 0, shadows = 0;
    for (const auto& k : f.structures)
        drawn += k.drawCount, shadows += k.shadowCount;

    // The ordered JSON type keeps keys in the order they are added, so both output forms list them
    // in the same sequence on each run.
    Json out;
    out["world"] = { { "hash", w.worldHash() },
                     { "calderas", w.calderas.size() },
                     { "plumes", w.plumes.size() },
                     { "fountains", w.fountains.size() },
                     { "flows", w.flows.size() },
                     { "sites", w.sites.size() },
                     { "landmarks", w.landmarks.size() } };
    out["rover"] = { { "along", w.loopPos },   { "lap", w.lapCount },         { "x", w.groundX },          { "z", w.groundZ },
                     { "yaw", w.yaw },         { "pitch", w.pitch },          { "eye", w.eyeHeight },      { "speed", w.speed },
                     { "lateral", w.lateral }, { "parked", w.parkedAmount } };
    out["camera"] = { { "position", numbers ({ w.groundX, w.eyeHeight, w.groundZ }) },
                      { "forward", numbers ({ basis.forward.x, basis.forward.y, basis.forward.z }) } };
    const auto& s = f.surface;
    out["light"] = { { "sun", numbers ({ w.sun.elevation, w.sun.azimuth, w.sun.shown }) },
                     { "sunlit", w.sunlit },
                     { "dark", w.dark },
                     { "exposure", w.sun.exposure },
                     { "key", numbers ({ s.keyDir[0], s.keyDir[1], s.keyDir[2], s.keyColour[0], s.keyColour[1], s.keyColour[2] }) },
                     { "fill", numbers ({ s.fillDir[0], s.fillDir[1], s.fillDir[2], s.fillColour[0], s.fillColour[1], s.fillColour[2] }) } };
    out["activity"] = { { "act", w.act }, { "activity", w.activity }, { "hits", w.hitCount }, { "dose", w.dose }, { "column", w.historyColumn } };
    out["frame"] = { { "hash", QuenWorld::frameHash (f) },
                     { "points", f.pointCount },
                     { "lamps", f.lampCount },
                     { "calderas", f.calderaCount },
                     { "structures", drawn },
                     { "shadows", shadows },
                     { "rocks", Json::array ({ f.rocksLarge.size() / 8, f.rocksSmall.size() / 8 }) },
                     { "plumes", f.plumeBodies.size() },
                     { "inside", f.insideCount },
                     { "emitters", Json::array ({ f.emitters[0].size(), f.emitters[1].size(), f.emitters[2].size() }) } };
    if (withPlaces)
    {
        Json list = Json::array();
        for (const QuenWorld::Place& p : w.places())
            list.push_back ({ { "group", p.group }, { "label", p.label }, { "along", p.along }, { "view", p.viewDistance } });
        out["places"] = list;
    }

    // The JSON form includes the places. A value that is not finite becomes null here, whereas the
    // line form prints it as text such as "nan".
    if (asJson)
    {
        std::printf ("%s\n", out.dump (2).c_str());
        return 0;
    }
    // Places are an array of objects, which printLines cannot print, so they are taken out of a
    // copy and written below in their own format. Erasing the key does nothing when --places was
    // not given.
    Json plain = out;
    plain.erase ("places");
    printLines (plain, "");
    if (withPlaces)
        for (const Json& p : out["places"])
            std::printf ("place %s \"%s\" %s %s\n", p["group"].get<std::string>().c_str(), p["label"].get<std::string>().c_str(),
                         text (p["along"].get<double>()).c_str(), text (p["view"].get<double>()).c_str());
    return 0;
}
