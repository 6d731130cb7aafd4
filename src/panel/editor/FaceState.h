#pragma once
// What a channel puts on the face: which switch keys show which knob sections, where a row of
// tone knobs or keys lies, and the response curve drawn under a tone knob. Plain functions over
// plain records, so the rules are tested without an editor. Message thread.
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

namespace veldra::face
{
// One knob section of the playing channel's device, as the channel lists them.
struct KnobSection
{
    int index = 0;
    juce::String name;
    juce::StringArray choices;
    bool hidden = false;
};

// What one switch key shows.
struct FaceSlotState
{
    int slot = 0;          // switch key 0..7
    int control = -1;      // knob section the key selects, -1 for none
    int litChoice = -1;    // choice at which the key is lit, -1 for none
    int offChoice = -1;    // choice that means off for a two-way key, -1 for none
    juce::String name;     // the section's name as the device gives it
    juce::String label;    // upper-case key name
    juce::String prefix;   // upper-case text put before the label, empty for none
    bool blank = false;    // keeps its name but is disabled and unlit
};

// The keys the assignment may use and what the product keeps: keys 2..7 take part; a reserved
// key keeps its current name.
struct SwitchKeys
{
    std::array<bool, 8> reserved {};
    std::array<juce::String, 8> names;
};

// "off", "0", "false" or "no", trimmed and ignoring case.
bool isOffWord (const juce::String& text);
// "off", "on", or a non-empty run of "0123456789.+-", trimmed and ignoring case.
bool isPlainValue (const juce::String& text);

// The switch-key records for a channel: by the product's name lists when it gives any (the
// channel's own list, the last one beyond them), else by the channel's own sections; reserved
// keys are appended last.
std::vector<FaceSlotState> computeFaceState (const std::vector<juce::StringArray>& knobNames, int channel,
                                             const std::vector<KnobSection>& sections, const SwitchKeys& keys);

// A row of places on the face: its area, the pitch between centres (the cell width when the row
// fits), the width of one place, the smallest scale allowed and the two layout flags.
struct RowRecord
{
    juce::Rectangle<float> area;
    float pitch = 0.0f, width = 0.0f, limit = 1.0f;
    bool spread = false, fit = false;
};

struct RowPlaces
{
    std::vector<juce::Point<float>> centres;
    float scale = 1.0f;
};

// Centres and scale of n places on a row: shrunk to fit down to the row's limit, and fewer
// places when even the limit does not fit them all.
RowPlaces placeRow (const RowRecord& row, int n);

// One correction band of a measured tone knob: 0 low shelf, 1 peak, 2 high shelf, 3 high shelf
// lowered by gain · level dB; other types add nothing.
struct CorrectionBand
{
    int type = 1;
    float f0 = 0.0f, q = 0.0f, gain = 0.0f, gainAlt = 0.0f, level = 0.0f;
};

// A tone knob's measurement: bands, or without them a dB table over log frequency.
struct ToneMeasurement
{
    std::vector<CorrectionBand> bands;
    std::vector<float> table;
    float lowHz = 0.0f, highHz = 0.0f;
};

static constexpr int curvePoints = 40;

// The measurement at 40 log-spaced points from 30 Hz to 16 kHz, normalised to 0..1 (every
// point 0.5 when the curve spreads less than 0.1 dB).
std::array<float, curvePoints> responseCurve (const ToneMeasurement& m);
} // namespace veldra::face
