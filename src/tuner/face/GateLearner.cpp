/*
 * Runs a take on a timer and turns its outcome into parameter writes. start notes both parameter
 * values and raises the listening flag; each tick compares the values, then feeds the level to the
 * take. A result, a cancel and a touched parameter all end in finish, which stops the timer,
 * lowers the flag and then tells onTake.
 */
#include "tuner/face/GateLearner.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace veldra
{
namespace
{
    juce::RangedAudioParameter& parameter (juce::AudioProcessorValueTreeState& state, const char* id)
    {
        auto* p = state.getParameter (id);
        if (p == nullptr)
            throw std::logic_error (std::string ("the gate learner needs the parameter ") + id);
        return *p;
    }

    bool sameValue (float a, float b) noexcept
    {
        const float diff = std::abs (a - b);
        return diff <= std::numeric_limits<float>::min() || diff <= std::max (std::abs (a), std::abs (b)) * 1.1920928955078125e-7f;
    }
} // namespace

GateLearner::GateLearner (juce::AudioProcessorValueTreeState& state, dsp::GateLearnerCells& c)
    : cells (c), gateOn (parameter (state, "gate_on")), gateThreshold (parameter (state, "gate_threshold"))
{
    // The callbacks are empty because the attachments serve only to write; changes are noticed by
    // polling in timerCallback.
    gateOnAttachment = std::make_unique<juce::ParameterAttachment> (gateOn, [] (float) {}, nullptr);
    thresholdAttachment = std::make_unique<juce::ParameterAttachment> (gateThreshold, [] (float) {}, nullptr);
}

GateLearner::~GateLearner()
{
    stopTimer();
    if (cells.listening != nullptr)
        cells.listening->store (0, std::memory_order_release);
}

void GateLearner::start()
{
    take.start();
    gateOnAtStart = gateOn.getValue();
    thresholdAtStart = gateThreshold.getValue();
    if (cells.listening != nullptr)
        cells.listening->store (1, std::memory_order_release);
    takeLearnerLevel (cells);   // forget what the chain held before the take
    startTimer (30);
    if (onStart)
        onStart();
}

void GateLearner::cancel()
{
    if (take.active)
        finish (take.cancel());
}

void GateLearner::timerCallback()
{
    if (! take.active)
    {
        stopTimer();
        return;
    }
    if (! sameValue (gateOn.getValue(), gateOnAtStart) || ! sameValue (gateThreshold.getValue(), thresholdAtStart))
    {
        finish (take.cancel());
        return;
    }
    if (const auto result = take.tick (takeLearnerLevel (cells)))
    {
        // Any other code ends the take with both parameters unwritten. The writes do not count as
        // a touch, since finish stops the timer within this same callback.
        if (result->code == 0)
        {
            thresholdAttachment->setValueAsCompleteGesture (result->dB);
            gateOnAttachment->setValueAsCompleteGesture (1.0f);
        }
        finish (*result);
    }
}

void GateLearner::finish (Take result)
{
    stopTimer();
    if (cells.listening != nullptr)
        cells.listening->store (0, std::memory_order_release);
    // Called last, so that a handler which starts a new take does not have its timer and flag
    // cleared afterwards.
    if (onTake)
        onTake (result);
}
} // namespace veldra
