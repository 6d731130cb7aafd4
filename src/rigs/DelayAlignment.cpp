/*
 * Turns the lags recorded for a rig's captures into delays in host samples. buildAlignmentSpec
 * condenses a capture set into tables keyed by file name, and the Alignment methods read them for
 * two results: delayOfModel and rawDelayOf measure how far a model's lag falls short of the
 * largest, while buildTable uses the lag itself. carryBase compares the next spec with its own
 * record of the last one and adjusts defaultLag, which reaches the delays through buildTable
 * alone.
 */
#include "rigs/DelayAlignment.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace kestrune::rigplayer
{
namespace
{
    constexpr int maxInterCaptureDelay = 128;

    // Two corners at most, because buildAlignmentSpec copies them by index into an array of two. A
    // match that fails is dropped whole, and its file falls back to the lag and invert tables.
    bool validCleanMatch (const veldra::device::CleanMatchSpec& m)
    {
        if (m.lagSamples < 0 || m.lagSamples > 48000 || (m.polarity != 1 && m.polarity != -1) || m.allpassHz.size() > 2)
            return false;
        return std::all_of (m.allpassHz.begin(), m.allpassHz.end(), [] (double f) { return std::isfinite (f) && f >= 1.0; });
    }

    // The limits are tested before rounding because lround returns a long, which is only 32 bits
    // wide on some platforms.
    std::int32_t saturatedRound (double d) noexcept
    {
        if (d >= 2147483647.0)
            return std::numeric_limits<std::int32_t>::max();
        if (d <= -2147483648.0)
            return std::numeric_limits<std::int32_t>::min();
        return (std::int32_t) std::lround (d);
    }

    double knownRate (const std::vector<double>& rates, std::size_t i) noexcept
    {
        return i < rates.size() ? rates[i] : std::numeric_limits<double>::quiet_NaN();
    }

    // The rate lookup of the seconds-based branch: a named model's known rate, else 48000.
    double rateOfFile (const std::string& name, const std::vector<std::string>& files, const std::vector<double>& rates)
    {
        for (std::size_t i = 0; i < files.size(); ++i)
            if (files[i] == name)
            {
                const double r = knownRate (rates, i);
                return std::isnan (r) ? 48000.0 : effectiveModelRate (r);
            }
        return 48000.0;
    }

    // With lags 10 and 40 the first key gets 30 and the second 0; a key outside the table also
    // gets 0. Subtracting in double avoids overflow between two distant 32-bit lags.
    double lagTableSpan (const AlignmentSpec& spec, const std::string& key)
    {
        const auto it = spec.lagTable.find (key);
        if (it == spec.lagTable.end())
            return 0.0;
        std::int32_t largest = std::numeric_limits<std::int32_t>::min();
        for (const auto& [name, lag] : spec.lagTable)
            largest = std::max (largest, lag);
        return std::max (0.0, (double) largest - (double) it->second);
    }
} // namespace

AlignmentSpec buildAlignmentSpec (const veldra::device::CaptureSet& set)
{
    AlignmentSpec spec;
    bool allLags = true, allInputLags = true, anyNamed = false;
    for (const auto& f : set.files)
    {
        if (f.file.empty())
            continue;
        if (! anyNamed)
            spec.reference = f.file;
        anyNamed = true;
        if (f.inputLagSamples)
            spec.inputLagTable[f.file] = *f.inputLagSamples;
        if (f.polarity && *f.polarity == -1)
            spec.invertTable[f.file] = true;
        if (f.cleanMatch && validCleanMatch (*f.cleanMatch))
        {
            CleanMatch m;
            m.lagSamples = f.cleanMatch->lagSamples;
            m.invert = f.cleanMatch->polarity == -1;
            for (std::size_t i = 0; i < f.cleanMatch->allpassHz.size(); ++i)
                m.allpassHz[i] = f.cleanMatch->allpassHz[i];
            spec.cleanMatchTable[f.file] = m;
        }
        allLags = allLags && f.lagSamples.has_value();
        allInputLags = allInputLags && f.inputLagSamples.has_value();
    }
    // lagSamples counts only when every named file has it; after one gap the input lags are tried,
    // and they must be complete too. Otherwise lagTable stays empty, but inputLagTable keeps what
    // it has and buildTable still looks it up per file.
    if (anyNamed && allLags)
    {
        for (const auto& f : set.files)
            if (! f.file.empty())
                spec.lagTable[f.file] = *f.lagSamples;
    }
    else if (anyNamed && allInputLags && ! spec.reference.empty())
    {
        spec.lagsAtModelRate = true;
        // Input lags become offsets from the reference: 100 for the reference and 130 for another
        // file give 0 and 30. 64 bits keep the subtraction from overflowing.
        const std::int64_t base = spec.inputLagTable[spec.reference];
        for (const auto& f : set.files)
        {
            if (f.file.empty())
                continue;
            const std::int64_t d = (std::int64_t) *f.inputLagSamples - base;
            if (d < std::numeric_limits<std::int32_t>::min() || d > std::numeric_limits<std::int32_t>::max())
            {
                spec.lagTable.clear();
                break;
            }
            spec.lagTable[f.file] = (std::int32_t) d;
        }
    }
    spec.lagRate = 0.0;
    spec.usable = true;
    if (spec.lagTable.empty() && spec.inputLagTable.empty() && spec.invertTable.empty() && spec.cleanMatchTable.empty())
        return {};
    return spec;
}

// A rig of 3 models still gets 16 entries, the spare ones neutral (a coefficient of 1 is off).
// capacity is declared ahead of the vectors, so it is set before they are sized from it. The
// vectors must not be resized later, since view holds raw pointers into them.
AlignTable::AlignTable (std::size_t models)
    : capacity (std::max<std::uint64_t> (16, models)),
      delay ((std::size_t) capacity, 0),
      invert ((std::size_t) capacity, 0),
      allpass ((std::size_t) capacity * 2, 1.0f),
      fraction ((std::size_t) capacity, 0.0f)
{
    view.count = (std::int32_t) capacity;
    view.delay = delay.data();
    view.polarity = invert.data();
    view.allpass = reinterpret_cast<const float (*)[2]> (allpass.data());
    view.fraction = fraction.data();
}

double effectiveModelRate (double rate) noexcept
{
    return rate > 0.0 ? rate : 48000.0;
}

float allpassCoefficient (double f, double rate) noexcept
{
    // The negated tests also send NaN to the off value. Past them the tangent is positive and
    // finite; a corner at a quarter of the rate, such as 12000 at 48000, gives a coefficient of
    // about 0.
    if (! (f > 0.0) || ! (rate > 0.0) || ! (f < 0.49 * rate))
        return 1.0f;
    const double t = std::tan (std::numbers::pi * f / rate);
    return (float) ((t - 1.0) / (t + 1.0));
}

// Compares times, since equal sample counts at different rates differ. On a 96000 host, another
// model's 96 samples at 48000 last 2 ms and the key's own 96 at 96000 last 1 ms, so the key is
// delayed by 1 ms, or 96 host samples.
double alignedDelay (const AlignmentSpec& spec, const std::string& key,
                     const std::function<double (const std::string&)>& rateOf, double host)
{
    const auto own = spec.inputLagTable.find (key);
    if (own == spec.inputLagTable.end() || ! (host > 0.0))
        return 0.0;
    const auto rate = [&] (const std::string& k) {
        const double r = rateOf ? rateOf (k) : 0.0;
        return r > 0.0 ? r : host;
    };
    double latest = -std::numeric_limits<double>::infinity();
    for (const auto& [name, lag] : spec.inputLagTable)
        latest = std::max (latest, (double) lag / rate (name));
    return host * (latest - (double) own->second / rate (key));
}

std::int32_t Alignment::delayOfModel (std::uint64_t id, double liveRate, const std::vector<std::string>& files,
                                      const std::vector<double>& rates, double host) const
{
    const std::string key = id >= 1 && id <= files.size() ? files[(std::size_t) id - 1] : std::string();
    if (spec.lagsAtModelRate)
    {
        const auto lookup = [&] (const std::string& k) {
            // The playing model's lag is converted at its live rate, which may differ from the
            // stored rate; the other models use their stored rates.
            return k == key ? effectiveModelRate (liveRate) : rateOfFile (k, files, rates);
        };
        const double d = alignedDelay (spec, key, lookup, host);
        if (d >= maxInterCaptureDelay)
            return maxInterCaptureDelay;
        return (std::int32_t) std::clamp<long> (std::lround (d), 0, maxInterCaptureDelay);
    }
    const double d = lagTableSpan (spec, key);
    // Without a lagRate the whole span is read at the live model's rate: 30 samples at 48000
    // become 60 on a 96000 host.
    const double ref = spec.lagRate > 0.0 ? spec.lagRate : effectiveModelRate (liveRate);
    const double ratio = host > 0.0 && ref > 0.0 ? host / ref : 1.0;
    return (std::int32_t) std::clamp<double> ((double) std::lround (ratio * d), 0.0, maxInterCaptureDelay);
}

double Alignment::rawDelayOf (std::size_t i, const std::vector<std::string>& files, const std::vector<double>& rates,
                              double host) const
{
    const std::string key = i < files.size() ? files[i] : std::string();
    if (spec.lagsAtModelRate)
        return alignedDelay (spec, key, [&] (const std::string& k) { return rateOfFile (k, files, rates); }, host);
    const double d = lagTableSpan (spec, key);
    const double r = knownRate (rates, i);
    const double ref = spec.lagRate > 0.0 ? spec.lagRate : effectiveModelRate (std::isnan (r) ? -1.0 : r);
    const double ratio = host > 0.0 && ref > 0.0 ? host / ref : 1.0;
    return ratio * d;
}

std::unique_ptr<AlignTable> Alignment::buildTable (const std::vector<std::string>& files, const std::vector<double>& rates,
                                                   double host, bool prepared)
{
    auto table = std::make_unique<AlignTable> (files.size());
    if (files.empty())
    {
        alignFits = rawFits = true;
        return table;
    }
    bool fits = true;
    for (std::size_t i = 0; i < files.size(); ++i)
    {
        const std::string& k = files[i];
        const double r0 = knownRate (rates, i);
        const double r = effectiveModelRate (std::isnan (r0) ? -1.0 : r0);
        const double ref = spec.lagRate > 0.0 ? spec.lagRate : r;
        const double ratio = host > 0.0 && ref > 0.0 ? host / ref : 1.0;
        // Sources of the delay in falling priority: the clean match, the file's input lag, then
        // defaultLag plus any lagTable entry. defaultLag therefore moves only files that have
        // neither of the first two.
        const auto match = spec.cleanMatchTable.find (k);
        double d;
        if (match != spec.cleanMatchTable.end())
        {
            const double rate = match->second.sampleRate > 0.0 ? match->second.sampleRate : ref;
            d = (double) match->second.lagSamples * (host > 0.0 && rate > 0.0 ? host / rate : 1.0);
        }
        else
        {
            double lag;
            if (const auto in = spec.inputLagTable.find (k); in != spec.inputLagTable.end())
                lag = in->second;
            else
            {
                const auto lt = spec.lagTable.find (k);
                lag = (double) defaultLag + (lt != spec.lagTable.end() ? (double) lt->second : 0.0);
            }
            d = lag * ratio;
        }
        const std::int32_t delay = saturatedRound (d);
        // A delay outside 0..maxDelay is clamped in any case but clears the flag only when
        // prepared is set.
        if (prepared && (delay < 0 || delay > maxDelay))
            fits = false;
        table->delay[i] = std::clamp (delay, 0, maxDelay);
        // A delay between samples: two whole samples fewer, and an all-pass of the rest (1.5 to
        // 2.5 samples). Delays under 1.5 samples stay rounded.
        if (table->delay[i] == delay && delay >= 2 && std::fabs (d - delay) > 1e-6)
        {
            table->delay[i] = delay - 2;
            table->fraction[i] = (float) (d - (delay - 2));
        }
        if (match != spec.cleanMatchTable.end())
        {
            table->invert[i] = match->second.invert ? 1 : 0;
            table->allpass[2 * i] = allpassCoefficient (match->second.allpassHz[0], host);
            table->allpass[2 * i + 1] = allpassCoefficient (match->second.allpassHz[1], host);
        }
        else if (const auto inv = spec.invertTable.find (k); inv != spec.invertTable.end())
            table->invert[i] = inv->second ? 1 : 0;
    }
    alignFits = fits;
    rawFits = true;
    // 128.5 is the first value that rounds to 129, so rawFits turns false just where the limit of
    // 128 would cut the delay.
    if (prepared)
        for (std::size_t i = 0; i < files.size(); ++i)
            if (rawDelayOf (i, files, rates, host) >= 128.5)
                rawFits = false;
    return table;
}

// defaultLag is added on top of lagTable, so it holds only while the table's zero point stays put.
// Another rig resets it, an unchanged base keeps it, and a moved reference shifts it. The
// comparisons must run before record() overwrites the old values.
void Alignment::carryBase (const AlignmentSpec& next, bool newRig, const std::string& rigKey)
{
    const auto record = [&] {
        carrySeen = true;
        carryKey = rigKey;
        carryReference = next.reference;
        carryRate = next.lagRate;
        carryTable = next.lagTable;
    };
    if (! carrySeen)
    {
        if (newRig)
            record();
        return;
    }
    if (newRig && rigKey != carryKey)
    {
        defaultLag = 0;
        record();
        return;
    }
    const bool sameBase = next.reference == carryReference && next.lagRate == carryRate;
    if (sameBase && (! newRig || next.lagTable == carryTable))
    {
        record();
        return;
    }
    const auto refNew = next.lagTable.find (carryReference);
    if (next.lagRate != carryRate || refNew == next.lagTable.end())
        defaultLag = 0;
    else
    {
        bool holds = true;
        if (newRig)
        {
            const auto refOld = carryTable.find (carryReference);
            // Equal sizes plus every old name found mean the same files; each must also keep its
            // distance from the old reference.
            holds = next.lagTable.size() == carryTable.size() && refOld != carryTable.end();
            for (const auto& [name, lag] : carryTable)
            {
                if (! holds)
                    break;
                const auto it = next.lagTable.find (name);
                holds = it != next.lagTable.end()
                        && (std::int64_t) it->second - refNew->second == (std::int64_t) lag - refOld->second;
            }
        }
        if (! holds)
            defaultLag = 0;
        else
        {
            // Example: A 0 and B 30 with reference A become A -30 and B 0 with reference B. A
            // defaultLag of 100 turns into 130, so A still totals 100 and B still totals 130.
            const std::int64_t d = (std::int64_t) defaultLag - refNew->second;
            defaultLag = d >= -2048 && d <= 2048 ? (std::int32_t) d : 0;
        }
    }
    record();
}
} // namespace kestrune::rigplayer
