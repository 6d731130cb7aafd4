// The guide: the named places along the road loop, and a jump that restarts the drive a little
// before one of them.
#include "quen/QuenWorld.h"
#include "worlds/WalkerWorld.h"

#include <algorithm>
#include <cstdio>

namespace veldra::quen
{
using Js = marnock::WalkerWorld::Js;

// Entries are gathered group by group and sorted by position only at the end. Each position is a
// distance along the loop, and viewDistance is how far ahead of it jumpTo puts the viewer. Before
// the world is built the list is empty.
std::vector<QuenWorld::Place> QuenWorld::places() const
{
    std::vector<Place> out;
    if (! built)
        return out;
    const auto alongOf = [] (double x, double z) { return nearestOnLoop (x, z).first; };

    for (const Caldera& c : calderas)
        if (c.main)
        {
            out.push_back ({ "big", "the biggest caldera", alongOf (c.x, c.z), 520 });
            break;
        }
    if (! plumes.empty())
    {
        const Plume* tallest = &plumes[0];
        for (const Plume& p : plumes)
            if (p.height > tallest->height)
                tallest = &p;
        // A plume with a viewing point of its own needs no lead. Otherwise the entry lies 200
        // before the plume's nearest road point and asks for 300 more, 500 in all.
        if (tallest->viewAt)
            out.push_back ({ "big", "the tallest plume", *tallest->viewAt, 0 });
        else
            out.push_back ({ "big", "the tallest plume", modL (tallest->nearestAlong - 200), 300 });
    }
    {
        double along = 0, best = 0;
        bool any = false;
        for (const Caldera& c : calderas)
        {
            if (! (c.lakeFraction > 0))
                continue;
            const auto [s, d] = nearestOnLoop (c.x, c.z);
            // Lakes compete by distance to the shore, not to the centre: radius 100 at distance
            // 150 scores 50 and beats radius 10 at distance 75, which scores 65. The flag lets the
            // first lake in whatever its score.
            if (! any || d - c.lakeRadius < best)
                any = true, best = d - c.lakeRadius, along = s;
        }
        out.push_back ({ "big", "the road's closest pass to a lava lake", along, 160 });
    }
    for (const Caldera& c : calderas)
        if (! c.skylight)
            out.push_back ({ "paterae", c.name, alongOf (c.x, c.z), std::min (600.0, c.floorRadius * 1.5 + 140) });
    for (const Plume& p : plumes)
    {
        char height[40];
        std::snprintf (height, sizeof (height), "%.17g", p.height);
        std::string label = p.name + " \xC2\xB7 " + height + " m";
        if (p.viewAt)
            out.push_back ({ "plumes", std::move (label), *p.viewAt, 0 });
        else
            out.push_back ({ "plumes", std::move (label), modL (p.nearestAlong - std::min (600.0, 0.5 * p.roadDistance)), 200 });
    }
    int n = 0;
    for (const Flow& f : flows)
        if (f.roadside && ! f.points.empty())
            out.push_back ({ "road", "a fresh flow " + std::to_string (++n), alongOf (f.points[0].x, f.points[0].z), 150 });
    // 160 is also the position whose heading jupAz is taken from, so the two must change together.
    out.push_back ({ "road", "Jupiter dead ahead", modL (160), 60 });
    for (std::size_t i = 0; i < sites.size(); ++i)
    {
        std::string label = "site " + std::to_string (i + 1) + " (";
        for (std::size_t k = 0; k < sites[i].structures.size(); ++k)
            label += (k > 0 ? ", " : "") + std::string (variants[std::size_t (sites[i].structures[k].kind)]);
        out.push_back ({ "hardware", label + ")", sites[i].along, 120 });
    }
    for (const Landmark& lm : landmarks)
        out.push_back ({ "stations", lm.name, lm.along, lm.viewDistance });

    std::stable_sort (out.begin(), out.end(), [] (const Place& a, const Place& b) { return a.along < b.along; });
    return out;
}

QuenWorld::Jump QuenWorld::jumpTo (const Place& place)
{
    // The run-up is three time units of travel at this speed. A start below zero wraps to the
    // loop's end, while the lap count stays as it was.
    const double v = speedFor (gear < 2 ? 1 : 2);
    const double s = modL ((place.along - place.viewDistance) - 3 * v);
    startAt (s, lapCount);
    return { Js::round (s), lapCount };
}
} // namespace veldra::quen
