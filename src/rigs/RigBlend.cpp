/*
 * Maps knob positions to captures and gains, working only from the manifest records passed in.
 * chooseCapture moves a set of control settings onto one that some file was recorded with; blendAt
 * then uses such settings to find the captures on either side of the sweep knob and the crossfade
 * between them. blendGainsAt interpolates in a similar way for the dry and wet paths. Both read
 * position texts through numericKey, where -1 means the text is no number.
 */
#include "rigs/RigBlend.h"

#include "rigs/ControlDefaults.h"
#include "rigs/DeviceLibrary.h"

#include <algorithm>
#include <cmath>

namespace kestrune::rigplayer
{
using namespace veldra::device;

namespace
{
    const std::string& valueIn (const Settings& s, const std::string& key)
    {
        // Returned by reference, so it has to outlive the call. A missing key thus compares equal
        // to a key stored with no text.
        static const std::string empty;
        const auto it = s.find (key);
        return it != s.end() ? it->second : empty;
    }

    // Levels at or below -120 dB become exactly 0, so a path marked that low is silent and not
    // merely very quiet.
    double ampOf (double db) { return db <= -120.0 ? 0.0 : std::pow (10.0, db / 20.0); }
} // namespace

std::int64_t numericKey (const std::string& text)
{
    const std::string t = veldra::device::trimmed (text);
    if (t.empty() || t.size() > 6)
        return -1;
    std::int64_t v = 0;
    for (const char c : t)
    {
        if (c < '0' || c > '9')
            return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

float levelGain (double db) noexcept
{
    return std::abs (db) < 0.0005 ? 1.0f : (float) std::pow (10.0, db / 20.0);
}

int findCaptureBySettings (const std::vector<CaptureFile>& files, const Settings& settings)
{
    for (std::size_t i = 0; i < files.size(); ++i)
        if (files[i].settings == settings)
            return (int) i;
    return -1;
}

int chooseCapture (const CaptureSet& set, Settings& settings, const std::string& control, const std::string& value)
{
    if (set.files.empty())
        return -1;
    // The old value is kept because settings is edited in place and has to be restored on failure.
    // The caller may pass a value that refers into settings, as installRig does, so settings is
    // replaced as a whole only after the last use of value.
    const auto old = settings.find (control);
    const bool hadOld = old != settings.end();
    const std::string oldValue = hadOld ? old->second : std::string();
    settings[control] = value;
    if (const int exact = findCaptureBySettings (set.files, settings); exact >= 0)
        return exact;

    Settings neutral;
    for (const auto& q : set.controls)
        neutral[q.name] = defaultSetting (q);
    int kept = -1, bestScore = -1, bestTie = -1;
    for (std::size_t i = 0; i < set.files.size(); ++i)
    {
        const auto& f = set.files[i];
        if (valueIn (f.settings, control) != value)
            continue;
        int score = 0, tie = 0;
        for (const auto& q : set.controls)
        {
            if (q.name == control)
                continue;
            const std::string& a = valueIn (f.settings, q.name);
            const std::string& b = valueIn (settings, q.name);
            const std::string& c = valueIn (neutral, q.name);
            // Keeping a current setting counts 4, falling back to the default counts 1. With two
            // other controls, a file that keeps both scores 8, and one that keeps one and has the
            // other at its default scores 5. Equal scores go to the file with more defaults, then
            // to the earlier file.
            if (a == b)
                score += 4;
            else if (a == c)
                score += 1;
            if (a == c)
                tie += 1;
        }
        if (score > bestScore || (score == bestScore && tie > bestTie))
        {
            kept = (int) i;
            bestScore = score;
            bestTie = tie;
        }
    }
    if (kept >= 0)
    {
        // Takes over the file's whole settings, so other controls may move too and the next exact
        // search succeeds.
        settings = set.files[(std::size_t) kept].settings;
        return kept;
    }
    if (hadOld)
        settings[control] = oldValue;
    else
        settings.erase (control);
    return -1;
}

BlendState blendAt (const CaptureSet& set, const Settings& settings, const std::string& sweepName, double position,
                    double switchPoint, double blendWidth, double beyondSlopeDb)
{
    BlendState b;
    b.position = position;
    if (! sweepName.empty())
        for (std::size_t j = 0; j < set.files.size(); ++j)
        {
            const auto& f = set.files[j];
            const auto sv = f.settings.find (sweepName);
            if (sv == f.settings.end())
                continue;
            const std::int64_t n = numericKey (sv->second);
            if (n < 0)
                continue;
            bool matches = true;
            for (const auto& q : set.controls)
                if (q.name != sweepName && valueIn (f.settings, q.name) != valueIn (settings, q.name))
                    matches = false;
            if (! matches)
                continue;
            // Keys such as 5 and 05 name the same position; the first file wins, which keeps
            // neighbouring points apart.
            const bool taken = std::any_of (b.points.begin(), b.points.end(),
                                            [&] (const SweepPoint& p) { return std::lround (p.position) == n; });
            if (! taken)
                b.points.push_back ({ (std::uint64_t) j, (double) n });
        }
    std::stable_sort (b.points.begin(), b.points.end(), [] (const SweepPoint& x, const SweepPoint& y) { return x.position < y.position; });

    if (b.points.empty())
    {
        // Without sweep points a single exact capture fills both ends with mix 0, while the point
        // indices stay -1.
        if (const int found = findCaptureBySettings (set.files, settings); found >= 0)
            b.lowerCapture = b.upperCapture = found;
        return b;
    }
    const int m = (int) b.points.size();
    const double p0 = b.points.front().position, pl = b.points.back().position;
    // Outside the captured range the end capture is held and the excess becomes a level change.
    // With a slope of 0.5 and a last point at 10, position 12 gives +1 dB.
    if (position <= p0)
    {
        b.lowerPoint = b.upperPoint = 0;
        b.beyondDb = beyondSlopeDb * (position - p0);
    }
    else if (position >= pl)
    {
        b.lowerPoint = b.upperPoint = m - 1;
        b.beyondDb = beyondSlopeDb * (position - pl);
    }
    else
    {
        int k = 0;
        while (k + 1 < m && ! (b.points[(size_t) k].position <= position && position < b.points[(size_t) k + 1].position))
            ++k;
        b.lowerPoint = k;
        b.upperPoint = k + 1;
        const double gap = b.points[(size_t) k + 1].position - b.points[(size_t) k].position;
        const double u = gap > 0.0 ? (position - b.points[(size_t) k].position) / gap : 0.0;
        // The switch point a is where the mix reaches 0.5, and the width is split around it in
        // proportion to the room on either side. For a 0.4 and w 0.5 the ramp runs from u 0.2 to
        // 0.7: u 0.3 gives 0.25 and u 0.55 gives 0.75.
        const double a = std::clamp (switchPoint, 0.01, 0.99);
        const double w = std::clamp (blendWidth, 0.0, 1.0);
        const double below = a * w, above = (1.0 - a) * w;
        if (below <= 0.0 && above <= 0.0)
            b.mix = u < a ? 0.0 : 1.0;
        else if (u < a)
            b.mix = below <= 0.0 ? 0.0 : std::clamp ((u - (a - below)) * 0.5 / below, 0.0, 0.5);
        else
            b.mix = above <= 0.0 ? 1.0 : std::clamp ((u - a) * 0.5 / above + 0.5, 0.5, 1.0);
    }
    b.lowerCapture = (std::int32_t) b.points[(size_t) b.lowerPoint].capture;
    b.upperCapture = (std::int32_t) b.points[(size_t) b.upperPoint].capture;
    return b;
}

std::pair<double, double> blendGainsAt (const BlendSection& s, const std::string& key)
{
    const auto single = [&] (const BlendPosition& p) {
        return std::pair { ampOf (p.dryDb) * ampOf (s.dryLevelDb), ampOf (p.wetDb) };
    };
    std::pair<double, double> g { 0.0, 1.0 };
    const std::int64_t n = numericKey (key);
    if (s.sweep > 0 && n >= 0)
    {
        if (! s.positions.empty())
        {
            const auto& pos = s.positions;
            const double c = std::clamp ((double) n / s.sweep, 0.0, 1.0);
            if (c <= pos.front().norm || pos.size() == 1)
                g = single (pos.front());
            else if (c >= pos.back().norm)
                g = single (pos.back());
            else
            {
                std::size_t i = 1;
                // Relies on positions in ascending norm; stops at the first one at or above c.
                while (i + 1 < pos.size() && ! (c <= pos[i].norm))
                    ++i;
                const double gap = pos[i].norm - pos[i - 1].norm;
                const double t = gap > 1e-12 ? (c - pos[i - 1].norm) / gap : 0.0;
                // Interpolates amplitudes, not decibels: halfway between -120 dB and 0 dB is 0.5,
                // about -6 dB.
                const double d0 = ampOf (pos[i - 1].dryDb), d1 = ampOf (pos[i].dryDb);
                const double w0 = ampOf (pos[i - 1].wetDb), w1 = ampOf (pos[i].wetDb);
                g = { (d0 + t * (d1 - d0)) * ampOf (s.dryLevelDb), w0 + t * (w1 - w0) };
            }
        }
    }
    else
    {
        // Stepped sections and non-numeric keys match by exact text, so 05 does not find 5.
        for (const auto& p : s.positions)
            if (p.value == key)
            {
                g = single (p);
                break;
            }
    }
    // The polarity travels as the sign of the dry gain, so callers must accept a negative value.
    if (s.polarity < 0)
        g.first = -g.first;
    return g;
}

bool positionOfKey (const ToneSection& section, const std::string& key, double& out)
{
    const std::int64_t n = numericKey (key);
    if (section.sweep <= 0 || n < 0)
        return false;
    out = std::clamp ((double) n / section.sweep, 0.0, 1.0);
    return true;
}

std::vector<ToneSection> collectRigSections (const std::vector<ToneSection>& stage, const std::vector<ToneSection>& replacements)
{
    std::vector<ToneSection> out;
    out.reserve (stage.size() + replacements.size());
    for (const auto& s : stage)
    {
        // The first replacement of a name wins here; a repeated name that the stage lacks is
        // appended each time below.
        const auto r = std::find_if (replacements.begin(), replacements.end(), [&] (const ToneSection& x) { return x.name == s.name; });
        out.push_back (r != replacements.end() ? *r : s);
    }
    for (const auto& r : replacements)
        if (std::none_of (stage.begin(), stage.end(), [&] (const ToneSection& x) { return x.name == r.name; }))
            out.push_back (r);
    return out;
}
} // namespace kestrune::rigplayer
