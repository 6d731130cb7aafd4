// The texts a host shows and takes for the product's parameters: every value's text names the
// value the processor plays and reads back as it, and typed text (units, a decimal comma,
// signs, out-of-range numbers, junk) gives a sane value in range, never a NaN.
#include "ProcessorFixture.h"

#include <cmath>

namespace
{
using quen::test::TempFolders;

// A parameter of the layout, or the processor's own bypass switch, which hosts show beside them.
juce::RangedAudioParameter& parameter (veldra::AmpProcessor& p, const char* id)
{
    auto* found = p.parameters.getParameter (id);
    if (found == nullptr && juce::String (id) == "bypass")
        found = p.bypassParameter;
    if (found == nullptr)
        throw std::runtime_error (std::string ("no parameter ") + id);
    return *found;
}

TEST (ParameterText, EveryValuesTextNamesThePlayedValueAndReadsBackAsIt)
{
    TempFolders folders;
    veldra::AmpProcessor p (veldra::quen::product());
    for (auto* base : p.getParameters())
    {
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (base);
        if (param == nullptr)
            continue;
        const auto* played = p.parameters.getRawParameterValue (param->getParameterID());
        for (int k = 0; k <= 64; ++k)
        {
            const float v = static_cast<float> (k) / 64.0f;
            param->setValueNotifyingHost (v);
            const auto text = param->getText (v, 128);
            const auto what = param->getParameterID() + " at " + juce::String (v) + " '" + text + "'";
            const float back = param->getValueForText (text);
            ASSERT_TRUE (back >= 0.0f && back <= 1.0f) << what;
            EXPECT_EQ (param->getText (back, 128), text) << what;
            if (played != nullptr)
            {
                EXPECT_EQ (param->getText (param->convertTo0to1 (played->load()), 128), text) << what << ": the text names what plays";
            }
        }
    }
}

// The device choice shows, for each of its 128 steps, the name of the library entry the rig
// player selects for it (past the library's end it falls back to the first), and that name
// typed back chooses a step that plays the same entry.
TEST (ParameterText, EachDeviceStepShowsTheDeviceItPlays)
{
    TempFolders folders;
    veldra::AmpProcessor p (veldra::quen::product());
    const auto& rig = veldra::ProcessorProbe (p).rigBlock;
    ASSERT_GE (rig.packs.size(), 2u);
    auto& device = parameter (p, "preamp_device");
    for (int k = 0; k <= 127; ++k)
    {
        const auto text = device.getText (device.convertTo0to1 (static_cast<float> (k)), 128);
        const auto plays = rig.entryFor (k);
        ASSERT_GE (plays, 0);
        EXPECT_EQ (text, juce::String::fromUTF8 (rig.packs[static_cast<size_t> (plays)].displayName().c_str())) << k;
        const int typed = static_cast<int> (std::lround (device.convertFrom0to1 (device.getValueForText (text.toUpperCase() + " "))));
        EXPECT_EQ (rig.entryFor (typed), plays) << k;
    }
}

TEST (ParameterText, TypedTextGivesTheValueItStatesOrKeepsTheParameterWhereItIs)
{
    TempFolders folders;
    veldra::AmpProcessor p (veldra::quen::product());
    constexpr float keeps = std::numeric_limits<float>::lowest();
    struct Case { const char* id; float start; const char* text; float expected; };
    const Case cases[] = {
        { "in_trim", 6.0f, "nan", keeps },
        { "in_trim", 6.0f, "inf", keeps },
        { "in_trim", 6.0f, "-inf", keeps },
        { "in_trim", 6.0f, "", keeps },
        { "in_trim", 6.0f, "junk", keeps },
        { "in_trim", 6.0f, "dB", keeps },
        { "in_trim", 0.0f, "2,5", 2.5f },
        { "in_trim", 0.0f, " -3,5 dB ", -3.5f },
        { "in_trim", 0.0f, "+6 dB", 6.0f },
        { "in_trim", 0.0f, "\xe2\x88\x92" "6", -6.0f },
        { "in_trim", 0.0f, "1e40", 24.0f },
        { "in_trim", 0.0f, "-1e40", -24.0f },
        { "in_trim", 0.0f, "100", 24.0f },
        { "in_trim", 0.0f, "-1.5e1", -15.0f },
        { "delay_time_ms", 350.0f, "1,000.4 ms", 1000.0f },
        { "delay_time_ms", 350.0f, "500 ms", 500.0f },
        { "preamp_eq_lpf_hz", 10000.0f, "1.2 kHz", 1200.0f },
        { "preamp_eq_lpf_hz", 10000.0f, "3k", 3000.0f },
        { "preamp_eq_lpf_hz", 10000.0f, "8000 Hz", 8000.0f },
        { "comp", 0.2f, "50 %", 0.5f },
        { "cab_mix", 70.0f, "50 %", 50.0f },
        { "preamp_device", 5.0f, "3.6", 4.0f },
        { "preamp_device", 5.0f, "1e40", 127.0f },
        { "preamp_device", 5.0f, "junk", keeps },
        { "cab_hpf_slope", 2.0f, "48 dB", 4.0f },
        { "cab_hpf_slope", 2.0f, "12", 1.0f },
        { "cab_hpf_slope", 2.0f, "junk", keeps },
        { "cab_hpf_slope", 2.0f, "96 dB", 4.0f },
        { "cab_hpf_slope", 2.0f, "1e40", 4.0f },
        { "cab_hpf_slope", 2.0f, "3", 0.0f },
        { "cab_hpf_slope", 2.0f, "-12", 0.0f },
        { "cab_hpf_slope", 2.0f, "36", keeps },
        { "reverb_type", 2.0f, "9", keeps },
        { "stereo_mode", 0.0f, " stereo space ", 2.0f },
        { "stereo_mode", 1.0f, "", keeps },
        { "tuner_on", 1.0f, "OFF", 0.0f },
        { "tuner_on", 0.0f, " Yes ", 1.0f },
        { "tuner_on", 1.0f, "junk", keeps },
        { "tuner_on", 1.0f, "nan", keeps },
        { "tuner_on", 1.0f, "0", 0.0f },
        { "bypass", 1.0f, "junk", keeps },
        { "bypass", 1.0f, "nan", keeps },
        { "bypass", 0.0f, "-1", 0.0f },
        { "bypass", 0.0f, "0.7", 1.0f },
        { "bypass", 1.0f, " off ", 0.0f },
        { "bypass", 0.0f, "On", 1.0f },
    };
    for (const auto& c : cases)
    {
        auto& param = parameter (p, c.id);
        param.setValueNotifyingHost (param.convertTo0to1 (c.start));
        const float v = param.getValueForText (juce::String::fromUTF8 (c.text));
        const auto what = juce::String (c.id) + " '" + juce::String::fromUTF8 (c.text) + "'";
        ASSERT_TRUE (v >= 0.0f && v <= 1.0f) << what << " gave " << v;
        EXPECT_NEAR (param.convertFrom0to1 (v), c.expected == keeps ? c.start : c.expected, 1e-4f) << what;
    }
}
} // namespace
