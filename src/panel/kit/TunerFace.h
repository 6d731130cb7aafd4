#pragma once
// The tuner readout on the face: state (ON, OFF, MUTE), the note with its octave, a needle scale
// or a strobe, the mains hum when heard, and in the polyphonic view one cell per string. It
// looks at the processor's tuner figures (through `source`) 30 times a second and never writes
// them, and repaints only when what it would show changed: a repaint of the face under a GL
// context composites the whole window, which a software rasteriser pays for in full. Clicks go
// to the editor below. Message thread.
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace veldra::face
{
class TunerFace : public juce::Component, public juce::Timer
{
public:
    // The tuner figures one paint reads.
    struct Reading
    {
        float referenceHz = 440.0f;
        float frequencyHz = 0.0f;   // 0: nothing heard
        float cents = 0.0f;
        int humHz = 0;              // 50, 60 or 0
        bool strobeOn = false;
        int heldNote = -1;          // negative: none
        struct Band
        {
            double phase = 0.0, drift = 0.0;
            float level = 0.0f;
            bool operator== (const Band&) const = default;
        };
        std::array<Band, 3> bands {};   // multipliers 1, 2, 4
        int stringCount = 0;
        std::array<int, 6> stringNotes {};
        bool polyView = false;
        int readingCount = 0;
        std::array<std::uint8_t, 6> state {};   // 0 nothing, 1 unclear, 2 reading, 3 far off
        std::array<float, 6> stringCents {};
        bool operator== (const Reading&) const = default;
    };

    explicit TunerFace (std::function<Reading()> source);

    std::function<Reading()> source;
    bool tunerOn = true;
    bool tunerMuted = false;
    bool tunerStrip = true;
    juce::Point<float> pivot;
    float reach = 0.0f;
    float sweep = 0.0f;
    juce::Rectangle<float> window;

    // The note shown and its name with octave ("A2").
    static int noteOf (const Reading& reading);
    static juce::String noteName (int note, bool withOctave);
    // The marker colour of the needle scale.
    static juce::Colour markerColour (const Reading& reading);
    // The polyphonic view's string cells in local coordinates (at most six).
    std::vector<juce::Rectangle<float>> polyCells (const Reading& reading) const;

    void paint (juce::Graphics&) override;
    // Repaints when the figures or the state shown differ from the last paint's.
    void timerCallback() override;

private:
    struct Shown
    {
        Reading reading;
        bool on = false, muted = false, strip = false;
        bool operator== (const Shown&) const = default;
    };
    Shown now() const;
    std::optional<Shown> painted;

    // Where the note cell starts and how much width follows it.
    juce::Point<float> afterLabel() const;
    void paintSingle (juce::Graphics&, const Reading&, float left, float remaining);
    void paintPoly (juce::Graphics&, const Reading&);
};
} // namespace veldra::face
