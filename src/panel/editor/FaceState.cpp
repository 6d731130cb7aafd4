/*
 * Works out what the switch keys show, where a row of places lies and how a tone knob's response
 * is drawn, from plain records and with no state kept between calls. computeFaceState splits keys
 * 2 to 7 into free and reserved ones, then lets either the product's name lists or the channel's
 * own sections use up the free keys in order. placeRow turns a row's area and limits into centres
 * and one common scale. responseCurve adds up band levels or reads a table, then stretches the
 * result to 0..1.
 */
#include "panel/editor/FaceState.h"

#include <cmath>

namespace veldra::face
{
bool isOffWord (const juce::String& text)
{
    const auto t = text.trim().toLowerCase();
    return t == "off" || t == "0" || t == "false" || t == "no";
}

bool isPlainValue (const juce::String& text)
{
    const auto t = text.trim().toLowerCase();
    if (t == "off" || t == "on")
        return true;
    // Only the characters are tested, not whether they form a number: "-6.5" passes, "1/4" and "3
    // dB" do not.
    return t.isNotEmpty() && t.containsOnly ("0123456789.+-");
}

namespace
{
FaceSlotState record (int slot, int control, int lit, int off, juce::String name, juce::String label,
                      juce::String prefix = {}, bool blank = false)
{
    return { slot, control, lit, off, std::move (name), std::move (label), std::move (prefix), blank };
}

// Pairs names with free keys in order. A name without a usable section still takes its key, as a
// blank one, so the names after it keep their places; names beyond the last free key are dropped.
void byNames (const juce::StringArray& names, const std::vector<KnobSection>& sections, std::vector<int>& free,
              std::vector<FaceSlotState>& out)
{
    std::size_t next = 0;
    for (const auto& listName : names)
    {
        if (next >= free.size())
            break;
        const int key = free[next++];
        const KnobSection* found = nullptr;
        for (const auto& s : sections)
            if (! s.hidden && s.choices.size() >= 2 && s.name.trim().equalsIgnoreCase (listName.trim()))
            {
                found = &s;
                break;
            }
        if (found == nullptr)
        {
            out.push_back (record (key, -1, -1, -1, {}, listName.toUpperCase(), {}, true));
            continue;
        }
        // The first off word marks the off choice, and choice 0 stands in when there is none. The
        // lit choice is then 1 if off is 0, otherwise 0: "Bright", "Off" gives off 1, lit 0.
        int off = 0;
        for (int k = 0; k < found->choices.size(); ++k)
            if (isOffWord (found->choices[k]))
            {
                off = k;
                break;
            }
        out.push_back (record (key, found->index, off == 0 ? 1 : 0, off, found->name, listName.toUpperCase()));
    }
}

// A two-way section takes one key and any other takes one per choice, or none if they do not all
// fit. With six free keys, a five-choice section leaves one; a three-choice section is then
// skipped, but a later two-way still gets the last key.
void bySections (const std::vector<KnobSection>& sections, std::vector<int>& free, std::vector<FaceSlotState>& out)
{
    std::size_t next = 0;
    for (const auto& s : sections)
    {
        if (s.hidden)
            continue;
        const int n = s.choices.size();
        int offWords = 0, off = -1;
        for (int k = 0; k < n; ++k)
            if (isOffWord (s.choices[k]))
                ++offWords, off = k;
        if (n == 2 && offWords == 1)
        {
            if (next < free.size())
                out.push_back (record (free[next++], s.index, 1 - off, off, s.name, s.name.toUpperCase()));
            continue;
        }
        // next never passes free.size(), so the unsigned subtraction cannot wrap.
        if (n < 1 || free.size() - next < static_cast<std::size_t> (n))
            continue;
        // Bare values need the section's name to make sense. "1", "2" in "Gain" become labels with
        // the prefix "GAIN"; in a mixed section "Mode" with "Low", "2" the labels are "LOW" and
        // "MODE 2".
        bool allPlain = true;
        for (const auto& c : s.choices)
            allPlain = allPlain && isPlainValue (c);
        for (int k = 0; k < n; ++k)
        {
            const auto choice = s.choices[k].trim();
            if (allPlain)
                out.push_back (record (free[next++], s.index, k, -1, s.name, choice.toUpperCase(), s.name.trim().toUpperCase()));
            else
                out.push_back (record (free[next++], s.index, k, -1, s.name,
                                       isPlainValue (s.choices[k]) ? (s.name + " " + s.choices[k]).toUpperCase()
                                                                   : s.choices[k].toUpperCase()));
        }
    }
}
} // namespace

std::vector<FaceSlotState> computeFaceState (const std::vector<juce::StringArray>& knobNames, int channel,
                                             const std::vector<KnobSection>& sections, const SwitchKeys& keys)
{
    std::vector<int> free, reserved;
    for (int k = 2; k < 8; ++k)
        (keys.reserved[static_cast<std::size_t> (k)] ? reserved : free).push_back (k);

    std::vector<FaceSlotState> out;
    if (! knobNames.empty())
    {
        // With three lists, channel 7 uses list 2 and a negative channel uses list 0.
        const auto which = juce::jlimit (0, static_cast<int> (knobNames.size()) - 1, channel);
        byNames (knobNames[static_cast<std::size_t> (which)], sections, free, out);
    }
    else
        bySections (sections, free, out);

    for (int k : reserved)
        out.push_back (record (k, -1, -1, -1, {}, keys.names[static_cast<std::size_t> (k)]));
    return out;
}

RowPlaces placeRow (const RowRecord& row, int n)
{
    RowPlaces r;
    const float p = row.pitch, w = row.width, L = row.limit;
    const float x = row.area.getX(), y = row.area.getY(), W = row.area.getWidth(), H = row.area.getHeight();
    if (n <= 0 || p <= 0.0f || w <= 0.0f)
        return r;

    // With width 300, pitch 100 and four places, a limit of 0.5 gives scale 0.75 and four centres;
    // a limit of 1 gives scale 1 and three, at 50, 150 and 250. The small addend keeps an exact
    // quotient from being floored one too low.
    if (row.fit)
    {
        const float s0 = std::min (W / (p * static_cast<float> (n)), 1.0f);
        int c = n;
        r.scale = s0;
        if (L > s0)
        {
            r.scale = L;
            c = juce::jlimit (1, n, static_cast<int> (std::floor (W / (p * L) + 0.0001f)));
        }
        for (int i = 0; i < c; ++i)
            r.centres.push_back ({ x + (static_cast<float> (i) + 0.5f) * W / static_cast<float> (c), y + H / 2.0f });
        return r;
    }

    const float needed = static_cast<float> (n - 1) * p + w;
    const float s1 = W + 0.001f >= needed ? 1.0f : W / needed;
    // k counts the pitches that fit at the limit, so k + 1 places do. Width 400, pitch 100, place
    // width 80 and limit 1 give k = 3: of five places, four remain.
    int k = static_cast<int> (std::floor ((W / L - w) / p + 0.0001f));
    if (k < 0)
        k = -1;
    r.scale = std::max (L, s1);
    const int c = L <= s1 ? n : std::min (n, k + 1);
    float step = p * r.scale;
    // Spreading puts fewer places over the length of the k pitches: with k = 4, three places and
    // pitch 100, the step becomes 200.
    if (r.scale >= 1.0f && row.spread && c >= 2 && c < k + 1)
        step = p * static_cast<float> (k) / static_cast<float> (c - 1);
    for (int i = 0; i < c; ++i)
        r.centres.push_back ({ x + W / 2.0f - step * static_cast<float> (c - 1) / 2.0f + static_cast<float> (i) * step,
                               y + H / 2.0f });
    return r;
}

namespace
{
// One band's level in dB at frequency f; 0 for bands that cannot be evaluated.
double bandDb (const CorrectionBand& b, double f)
{
    if (b.f0 <= 0.0f || b.q <= 0.0f || b.type < 0 || b.type > 3)
        return 0.0;
    const double gain = std::abs (b.gainAlt) > 1e-6f ? b.gainAlt : b.gain;
    // A is the fourth root of the power gain, so a peak's ratio at f0 is A to the fourth, exactly
    // the band's gain in dB.
    const double x = f / b.f0, x2 = x * x, A = std::pow (10.0, gain / 40.0), Q = b.q;
    double num = 0.0, den = 0.0;
    switch (b.type)
    {
        case 0:
            num = A * A * ((A - x2) * (A - x2) + A * x2 / (Q * Q));
            den = (1.0 - A * x2) * (1.0 - A * x2) + A * x2 / (Q * Q);
            break;
        case 1:
            num = (1.0 - x2) * (1.0 - x2) + (A * x / Q) * (A * x / Q);
            den = (1.0 - x2) * (1.0 - x2) + (x / (A * Q)) * (x / (A * Q));
            break;
        default:
            num = A * A * ((1.0 - A * x2) * (1.0 - A * x2) + A * x2 / (Q * Q));
            den = (A - x2) * (A - x2) + A * x2 / (Q * Q);
            break;
    }
    // Written as negated comparisons so that NaN is caught too.
    if (! (num > 0.0) || ! (den > 0.0))
        return 0.0;
    const double db = 10.0 * std::log10 (num / den);
    return b.type == 3 ? db - gain * b.level : db;
}
} // namespace

std::array<float, curvePoints> responseCurve (const ToneMeasurement& m)
{
    std::array<double, curvePoints> v {};
    for (int i = 0; i < curvePoints; ++i)
    {
        const double f = 30.0 * std::pow (16000.0 / 30.0, i / double (curvePoints - 1));
        double value = 0.0;
        if (! m.bands.empty())
            for (const auto& b : m.bands)
                value += bandDb (b, f);
        else if (m.table.size() >= 2)
        {
            const double fmin = m.lowHz > 0.0f ? m.lowHz : 20.0;
            const double fmax = m.highHz > fmin ? m.highHz : 20000.0;
            const int count = static_cast<int> (m.table.size());
            const double p = juce::jlimit (0.0, 1.0, std::log (f / fmin) / std::log (fmax / fmin)) * (count - 1);
            // Stopping at count - 2 keeps k + 1 inside the table; at the top end the fraction
            // becomes 1 and the last entry is used.
            const int k = std::min (static_cast<int> (std::floor (p)), count - 2);
            value = m.table[static_cast<std::size_t> (k)] + (p - k) * (m.table[static_cast<std::size_t> (k + 1)] - m.table[static_cast<std::size_t> (k)]);
        }
        v[static_cast<std::size_t> (i)] = value;
    }
    const auto [lo, hi] = std::minmax_element (v.begin(), v.end());
    const double low = *lo, spread = *hi - *lo;
    std::array<float, curvePoints> out {};
    // A nearly flat curve would otherwise have tiny differences blown up to full height, or be
    // divided by zero.
    for (int i = 0; i < curvePoints; ++i)
        out[static_cast<std::size_t> (i)] = spread < 0.1 ? 0.5f : static_cast<float> ((v[static_cast<std::size_t> (i)] - low) / spread);
    return out;
}
} // namespace veldra::face
