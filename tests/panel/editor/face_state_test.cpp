// Which switch keys a channel's knob sections take, the row rule and the response curve.
#include "panel/editor/FaceState.h"

#include <gtest/gtest.h>

using namespace veldra::face;

namespace
{
// The index comes back as the control number in the records and need not be the section's place in
// the list: the "Mode" case passes 3 for a list of one.
KnobSection section (int index, const char* name, juce::StringArray choices, bool hidden = false)
{
    return { index, name, std::move (choices), hidden };
}

// "slot:control:lit:off:prefix|label" for each record, joined by spaces.
std::string describe (const std::vector<FaceSlotState>& records)
{
    // An unused choice or control shows as -1, a blank record ends in "!", and no records give an
    // empty string.
    juce::StringArray parts;
    for (const auto& r : records)
        parts.add (juce::String (r.slot) + ":" + juce::String (r.control) + ":" + juce::String (r.litChoice) + ":"
                   + juce::String (r.offChoice) + ":" + r.prefix + "|" + r.label + (r.blank ? "!" : ""));
    return parts.joinIntoString (" ").toStdString();
}
} // namespace

TEST (FaceState, WordTests)
{
    // Spaces around the word and its case are ignored, but the whole word must match: "00" is no
    // off word although "0" is.
    for (auto* off : { "off", " OFF ", "0", "False", "no" })
        EXPECT_TRUE (isOffWord (off)) << off;
    for (auto* other : { "on", "", "00", "none" })
        EXPECT_FALSE (isOffWord (other)) << other;
    // On and off words and signed decimals are plain; a number with anything after it, such as
    // "1x", is not. "Off" is therefore both an off word and a plain value.
    for (auto* plain : { "on", "Off", "1", "-3.5", "+6" })
        EXPECT_TRUE (isPlainValue (plain)) << plain;
    for (auto* word : { "", "Bright", "1x", "12 dB" })
        EXPECT_FALSE (isPlainValue (word)) << word;
}

TEST (FaceState, SectionsTakeKeysByTheirChoices)
{
    struct Case
    {
        const char* what;
        std::vector<KnobSection> sections;
        std::string expected;
    };
    // Keys are handed out from slot 2 upwards. Two choices with exactly one off word share a
    // single key, so "Off"/"On" gives 2:0:1:0, lit at choice 1 and off at choice 0. Otherwise each
    // choice gets its own key. If all choices are plain the section name goes into the prefix
    // ("MODE|1"); if only some are, it joins the label of those ("|GAIN 2"). A skipped section
    // uses up no slot, so "Bright" after "Big" still starts at 2.
    const std::vector<Case> cases {
        { "off word first: lit at the second choice", { section (0, "Bright", { "Off", "On" }) }, "2:0:1:0:|BRIGHT" },
        { "off word second: lit at the first", { section (0, "Deep", { "In", "No" }) }, "2:0:0:1:|DEEP" },
        { "no off word: one key per choice", { section (0, "Voice", { "Warm", "Cold" }) }, "2:0:0:-1:|WARM 3:0:1:-1:|COLD" },
        { "both off words: one key per choice, all plain", { section (0, "Pad", { "off", "0" }) },
          "2:0:0:-1:PAD|OFF 3:0:1:-1:PAD|0" },
        { "numbers take the section name as prefix", { section (3, "Mode", { "1", "2", "3" }) },
          "2:3:0:-1:MODE|1 3:3:1:-1:MODE|2 4:3:2:-1:MODE|3" },
        { "mixed choices: plain ones carry the name", { section (0, "Gain", { "Low", "2" }) }, "2:0:0:-1:|LOW 3:0:1:-1:|GAIN 2" },
        { "hidden sections take nothing", { section (0, "Secret", { "Off", "On" }, true) }, "" },
        { "too many choices skipped, later sections still served",
          { section (0, "Big", { "a", "b", "c", "d", "e", "f", "g" }), section (1, "Bright", { "Off", "On" }) }, "2:1:1:0:|BRIGHT" },
    };
    // With no name lists the sections are served in their own order.
    for (const auto& c : cases)
        EXPECT_EQ (describe (computeFaceState ({}, 0, c.sections, {})), c.expected) << c.what;
}

TEST (FaceState, NameListsAndReservedKeys)
{
    SwitchKeys keys;
    keys.reserved[3] = true;
    keys.names[3] = "OCTAVE";
    const std::vector<KnobSection> sections { section (0, "Bright", { "On", "Off" }), section (1, "Deep", { "Off", "On" }) };
    // The list, not the section order, decides who gets a key: "deep" finds "Deep" whatever the
    // case and takes slot 2, "Missing" finds no section and leaves a blank at 4, and "Bright" is
    // not listed for channel 0, so it gets none.
    const std::vector<juce::StringArray> names { { "deep", "Missing" }, { "Bright" } };
    // Channel 0 uses its own list; the reserved key 3 is skipped and appended last.
    EXPECT_EQ (describe (computeFaceState (names, 0, sections, keys)), "2:1:1:0:|DEEP 4:-1:-1:-1:|MISSING! 3:-1:-1:-1:|OCTAVE");
    // A channel beyond the lists takes the last one; "On" is no off word, so off is the first off word ("Off").
    EXPECT_EQ (describe (computeFaceState (names, 5, sections, keys)), "2:0:0:1:|BRIGHT 3:-1:-1:-1:|OCTAVE");
}

TEST (FaceState, RowRule)
{
    struct Case
    {
        const char* what;
        RowRecord row;
        int n;
        float scale;
        std::vector<float> xs;
    };
    // The row runs from x 100 to 700 with its middle at 400; every centre lies at y 50 + 40 / 2 =
    // 70.
    const juce::Rectangle<float> area (100, 50, 600, 40);
    // The numbers after the area are the pitch, the width of one place and the smallest scale.
    // Four places at pitch 200 and width 100 need 3 * 200 + 100 = 700 of the 600 there, hence the
    // scale 600/700. With the limit at 1, five would need 900, so three stay, needing 500. When
    // spreading, six places of pitch 100 fit, so the outer centres sit at 150 and 650. Fitting
    // four gives cells of 600 / 4 = 150, the first centred at 175.
    const std::vector<Case> cases {
        { "nothing without a pitch", { area, 0, 50, 1 }, 3, 1.0f, {} },
        { "room to spare: centred at the pitch", { area, 100, 80, 1 }, 3, 1.0f, { 300, 400, 500 } },
        { "spread over the room of the places that fit", { area, 100, 80, 1, true }, 3, 1.0f, { 150, 400, 650 } },
        { "shrunk to fit down to the limit", { area, 200, 100, 0.5f }, 4, 600.0f / 700.0f,
          { 400 - 1.5f * 200 * 600 / 700, 400 - 0.5f * 200 * 600 / 700, 400 + 0.5f * 200 * 600 / 700, 400 + 1.5f * 200 * 600 / 700 } },
        { "limit reached: fewer places", { area, 200, 100, 1 }, 5, 1.0f, { 200, 400, 600 } },
        { "fit: cells of the row's width", { area, 100, 80, 1, false, true }, 4, 1.0f, { 175, 325, 475, 625 } },
        { "fit at the limit drops places", { area, 200, 80, 1, false, true }, 4, 1.0f, { 200, 400, 600 } },
    };
    for (const auto& c : cases)
    {
        const auto r = placeRow (c.row, c.n);
        EXPECT_NEAR (r.scale, c.scale, 1e-5f) << c.what;
        // Must stop the test here, since the loop below indexes the centres by the expected count.
        ASSERT_EQ (r.centres.size(), c.xs.size()) << c.what;
        for (std::size_t i = 0; i < c.xs.size(); ++i)
        {
            EXPECT_NEAR (r.centres[i].x, c.xs[i], 1e-3f) << c.what << " place " << i;
            EXPECT_FLOAT_EQ (r.centres[i].y, 70.0f) << c.what;
        }
    }
}

TEST (FaceState, ResponseCurve)
{
    // Compares exactly: a curve without enough spread has to be 0.5 at each point, not merely
    // close to it.
    const auto flat = [] (const std::array<float, curvePoints>& c) {
        for (float v : c)
            if (v != 0.5f)
                return false;
        return true;
    };
    ToneMeasurement single;
    single.table = { 3.0f };
    EXPECT_TRUE (flat (responseCurve (single)));

    ToneMeasurement tiny;
    tiny.table = { 0.0f, 0.09f };
    EXPECT_TRUE (flat (responseCurve (tiny))) << "spread below 0.1 dB";

    ToneMeasurement peak;
    peak.bands = { { 1, 1000.0f, 1.0f, 6.0f } };
    const auto withPeak = responseCurve (peak);
    // Added to the same measurement, so the type-4 band is the only difference between the two
    // curves.
    peak.bands.push_back ({ 4, 200.0f, 1.0f, 12.0f });
    EXPECT_EQ (responseCurve (peak), withPeak) << "a type-4 band adds nothing";
    // The peak's top is its highest point; its far ends the lowest.
    const auto top = std::max_element (withPeak.begin(), withPeak.end()) - withPeak.begin();
    // Point i stands for 30 * (16000 / 30)^(i / 39) Hz. No point falls on 1000 Hz: the nearest are
    // about 882 at 21 and 1036 at 22, and the tolerance of 120 admits just these two.
    EXPECT_NEAR (30.0 * std::pow (16000.0 / 30.0, top / 39.0), 1000.0, 120.0);
    EXPECT_FLOAT_EQ (withPeak[(size_t) top], 1.0f);

    ToneMeasurement ramp;
    ramp.table = { 0.0f, 10.0f };
    // The table's ends match the curve's, so its two values land on the first and last points.
    // Between them it is read along log frequency: point 13 is about 243 Hz, a third of the way,
    // and gives 13 / 39 = 0.333 of the 10 dB spread.
    ramp.lowHz = 30.0f;
    ramp.highHz = 16000.0f;
    const auto r = responseCurve (ramp);
    for (int i = 0; i < curvePoints; ++i)
        EXPECT_NEAR (r[(size_t) i], i / 39.0f, 1e-4f) << i;
}
