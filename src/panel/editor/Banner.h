#pragma once
// The missing-file banner: a red-rimmed note over the editor naming a capture or cabinet file
// the project uses and this computer lacks, placed where it covers no control and gone as soon
// as its text source answers empty. Message thread; polls its source at 4 Hz.
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace veldra
{
class AmpProcessor;
}

namespace veldra::ui
{
class MissingFileBanner final : public juce::Component, private juce::ComponentListener, private juce::Timer
{
public:
    // Lies on `editor` as a hidden, always-on-top child that takes no clicks or focus; listens
    // to the editor and deletes itself with it.
    MissingFileBanner (juce::Component& editor, std::function<juce::String()> textSource);
    ~MissingFileBanner() override;

    // Asks the source and shows, lays out or hides the banner.
    void place();
    const juce::String& shownText() const { return text; }

    // The largest free rectangle of `area` around the obstacles, capped at 420 × 150 and centred
    // in it; empty when nothing of at least 40 × 24 is free.
    static juce::Rectangle<int> spotIn (juce::Rectangle<int> area, juce::Array<juce::Rectangle<int>> obstacles);

    void paint (juce::Graphics&) override;

private:
    void timerCallback() override { place(); }
    void componentMovedOrResized (juce::Component&, bool, bool resized) override;
    void componentChildrenChanged (juce::Component&) override;
    void componentBeingDeleted (juce::Component&) override;
    void layout();
    void collectObstacles (juce::Component& parent, juce::Component& top, long long limit,
                           juce::Array<juce::Rectangle<int>>& out) const;

    juce::Component* editor;
    std::function<juce::String()> textSource;
    juce::String text;
};

// Lays a banner over the processor's editor that names its missing capture or cabinet file.
void attachMissingFileBanner (juce::AudioProcessorEditor& editor, AmpProcessor& processor);
} // namespace veldra::ui
