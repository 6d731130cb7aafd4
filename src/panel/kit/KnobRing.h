#pragma once
// The ring of light around a knob: a track and an arc up to the knob's position, with an orange
// glow that rises while the knob is held and stays one second after it is let go. Reads its
// knob's fields on its own 30 Hz timer. Message thread.
#include "panel/kit/ArtKnob.h"

namespace veldra::face
{
class KnobRing : public juce::Component, public juce::Timer
{
public:
    KnobRing (juce::Colour colour, ArtKnob* knob, float radius, float thickness);

    juce::Colour colour;
    ArtKnob* knob;
    float radius, thickness;
    float shownValue = -1.0f;
    float glow = 0.0f, glowTarget = 0.0f, glowVelocity = 0.0f;
    float stiffness = 40.0f, damping = 13.0f;
    double releaseTime = 0.0;
    bool wasDown = false;

    void paint (juce::Graphics&) override;
    void timerCallback() override;
};
} // namespace veldra::face
