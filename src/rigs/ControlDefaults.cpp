/*
 * Picks a control's starting value and decides whether tone sections affect the sound, from the
 * manifest records alone and without keeping state. A control with no better candidate falls back
 * to its first value, and a swept section counts as shaping unless it has no bands and a range
 * that contradicts itself.
 */
#include "rigs/ControlDefaults.h"

#include "rigs/DeviceLibrary.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace kestrune::rigplayer
{
using veldra::device::RigControl;
using veldra::device::ToneSection;
using veldra::device::trimmed;

namespace
{
std::optional<long> plainNumber (const std::string& value)
{
    // The six-digit limit keeps the value well inside a long; signs, decimals and other text give
    // no number.
    auto t = trimmed (value);
    if (t.empty() || t.size() > 6 || ! std::all_of (t.begin(), t.end(), [] (char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::strtol (t.c_str(), nullptr, 10);
}

std::string loweredTrimmed (const std::string& value)
{
    auto t = trimmed (value);
    for (auto& c : t)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char> (c - 'A' + 'a');
    return t;
}
} // namespace

std::string defaultSetting (const RigControl& control)
{
    if (control.values.empty())
        return {};

    if (control.role == RigControl::boost)
    {
        // The value is returned as written, not as the lowered word, so it still equals its entry
        // in values.
        for (auto& v : control.values)
        {
            auto word = loweredTrimmed (v);
            if (word.empty() || word == "0" || word == "no" || word == "off" || word == "false")
                return v;
        }
        return control.values.front();
    }

    if (control.role == RigControl::gain)
    {
        std::vector<std::pair<long, const std::string*>> numbered;
        for (auto& v : control.values)
            if (auto n = plainNumber (v))
                numbered.emplace_back (*n, &v);
        if (numbered.empty())
            return control.values.front();
        // With a sweep of 10 the target is 5. Without one it is the middle of the lowest and
        // highest number, rounded down, so 2 and 9 also give 5.
        long target;
        if (control.sweep > 0)
            target = control.sweep / 2;
        else
        {
            auto [lo, hi] = std::minmax_element (numbered.begin(), numbered.end());
            target = (lo->first + hi->first) / 2;
        }
        const std::string* best = numbered.front().second;
        long bestDistance = std::labs (numbered.front().first - target);
        for (auto& [n, v] : numbered)
            if (std::labs (n - target) < bestDistance)   // strictly nearer: the earlier value wins a tie
            {
                bestDistance = std::labs (n - target);
                best = v;
            }
        return *best;
    }

    return control.values.front();
}

bool sectionsShapeTone (const std::vector<ToneSection>& sections)
{
    for (auto& s : sections)
    {
        if (s.sweep <= 0)
        {
            if (std::any_of (s.positions.begin(), s.positions.end(), [] (auto& p) { return ! p.bands.empty(); }))
                return true;
            continue;
        }
        if (! s.bands.empty())
            return true;
        const auto& t = s.trusted;
        // These tests match those in trustedCurve, which flattens such a curve to 0 dB. A range of
        // all zeros counts as not given, so that section does shape the tone.
        const bool rangeGiven = ! (t.loHz <= 0.0 && t.hiHz <= 0.0 && t.loIndex == 0 && t.hiIndex == 0);
        const bool contradictory = t.loIndex > t.hiIndex || (t.hiHz > 0.0 && t.loHz >= t.hiHz);
        if (! (t.levels >= 2 && rangeGiven && contradictory))
            return true;
    }
    return false;
}
} // namespace kestrune::rigplayer
