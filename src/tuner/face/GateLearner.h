#pragma once
// The noise gate's threshold learner: a take samples the level every 30 ms while the player
// stays quiet, then writes the loudest level plus a margin into "gate_threshold" and switches
// "gate_on" on, each as one complete gesture. Touching either parameter during the take
// cancels it. Message thread; the level comes from the chain's learner cells.
#include "dsp/chain/TunerRing.h"
#include "tuner/GateLearnTake.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <functional>
#include <memory>

namespace veldra
{
class GateLearner : public juce::Timer
{
public:
    using Take = GateLearnTake::Take;

    // `cells.listening` is set by the learner while a take runs; it must point at a flag that
    // outlives the learner (the processor's).
    GateLearner (juce::AudioProcessorValueTreeState& state, dsp::GateLearnerCells& cells);
    ~GateLearner() override;

    std::function<void()> onStart;
    std::function<void (Take)> onTake;

    void start();
    // Ends a running take as cancelled and tells onTake.
    void cancel();
    void timerCallback() override;

    bool isActive() const noexcept { return take.active; }
    const GateLearnTake& current() const noexcept { return take; }

private:
    void finish (Take result);

    dsp::GateLearnerCells& cells;
    juce::RangedAudioParameter& gateOn;
    juce::RangedAudioParameter& gateThreshold;
    std::unique_ptr<juce::ParameterAttachment> gateOnAttachment, thresholdAttachment;
    GateLearnTake take;
    float gateOnAtStart = 0.0f, thresholdAtStart = 0.0f;
};
} // namespace veldra
