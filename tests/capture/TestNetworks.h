#pragma once
// A tiny network architecture for stage tests, registered with the runtime as "TestGain":
// output = input x weights[0]. Config: "prewarm" (samples, default 0), "outputs" (channels,
// default 1). Counts live instances and prewarm calls so tests can see runners being freed, and
// keeps the longest run and buffer size any instance was given, so tests can see how much a stage
// asks its networks to hold.
#include <atomic>
#include <string>
#include <vector>

namespace quen::test
{
struct TestGainCounters
{
    static std::atomic<int> alive;
    static std::atomic<int> prewarms;
    static std::atomic<int> longestRun;      // frames of the longest process call
    static std::atomic<int> largestBuffer;   // the largest maximum buffer size set
};

// A model file text of the test architecture.
std::string gainModel (float gain, const std::string& extraTop = "", int prewarm = 0, int outputs = 1,
                       const std::string& sampleRate = "48000");

// A one-layer LSTM with two hidden units (64 weights, more than its layout needs).
std::string lstmModel();

// A Linear model of `taps` equal weights, no bias.
std::string linearModel (int taps, float weight);

// A SlimmableContainer of two Linear submodels (4 and 8 taps) with loudness -15.5 dB;
// `ownWeights` is spliced in before "config" (for example R"("weights":[],)" or nothing).
std::string slimmableContainer (const std::string& ownWeights);

// A tiny standard-form WaveNet (one layer array, 1 channel, kernel 2, dilation 1; 9 weights).
std::string tinyWavenet (const std::vector<float>& weights, const std::string& extraTop = "");
} // namespace quen::test
