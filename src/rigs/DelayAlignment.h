#pragma once
// Time alignment of a rig's captures: the inter-capture delay that lines every model up with
// the most latent one (at most 128 host samples), and the clean-path table (delay, polarity,
// two first-order all-pass coefficients per model) that lines the dry blend path up with each
// capture. A clean-path lag measured at another rate (a capture's own 48 kHz) lands between the
// host's samples; the table keeps that fraction, so the dry path meets the capture to the
// sample's fraction at every host rate.
//
// Thread contract: everything here runs on the message thread. A table is built whole before
// it is published (one atomic pointer exchange in the rig player) and is never written again;
// the one it replaces is retired until the audio thread's process counter has passed it.
#include "dsp/amp/AmpBlend.h"
#include "rigs/RigManifest.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kestrune::rigplayer
{
// The clean-path match of one capture.
struct CleanMatch
{
    std::int32_t lagSamples = 0;      // at sampleRate
    bool invert = false;
    double allpassHz[2] { 0.0, 0.0 }; // 0 = section off; non-zero corners first
    double sampleRate = 0.0;          // 0 = the model's own rate
    bool operator== (const CleanMatch&) const = default;
};

using CleanMatchMap = std::map<std::string, CleanMatch>;

// What a rig's manifest says about the timing of its captures.
struct AlignmentSpec
{
    std::map<std::string, std::int32_t> lagTable;
    double lagRate = 0.0;
    bool usable = false;
    std::string reference;
    std::map<std::string, std::int32_t> inputLagTable;
    std::map<std::string, bool> invertTable;
    bool lagsAtModelRate = false;
    CleanMatchMap cleanMatchTable;
    bool operator== (const AlignmentSpec&) const = default;
};

AlignmentSpec buildAlignmentSpec (const veldra::device::CaptureSet& set);

// The clean-path table. `view` is what the audio side reads; it points into the table's own
// arrays, so a table lives at one address from construction to destruction.
struct AlignTable
{
    explicit AlignTable (std::size_t models);
    AlignTable (const AlignTable&) = delete;
    AlignTable& operator= (const AlignTable&) = delete;

    std::uint64_t capacity = 0;
    std::vector<std::int32_t> delay;
    std::vector<std::uint8_t> invert;
    std::vector<float> allpass;        // 2 × capacity
    std::vector<float> fraction;       // per model: the part of the delay between samples (CleanMatchTable)
    CleanMatchTable view;
};

// Effective rate of a model rate: r when r > 0, else 48000 (NaN reads as unknown).
double effectiveModelRate (double rate) noexcept;

// First-order all-pass coefficient (t − 1) / (t + 1), t = tan(π f / rate); 1.0 (section off)
// unless 0 < f < 0.49 × rate.
float allpassCoefficient (double cornerHz, double rate) noexcept;

// Host samples by which the model `key` trails the latest of the AlignmentSpec's input lags (seconds
// based); 0 when the key has no input lag or the host rate is not positive.
double alignedDelay (const AlignmentSpec& spec, const std::string& key,
                     const std::function<double (const std::string&)>& rateOf, double hostRate);

// The alignment state of one rig: its AlignmentSpec, the models' rates and the flags of the last rebuild.
struct Alignment
{
    AlignmentSpec spec;
    std::int32_t defaultLag = 0;
    std::int32_t maxDelay = 2048;
    bool alignFits = true;
    bool rawFits = true;

    // Inter-capture delay of model id (1-based) playing a live model of rate liveRate: 0..128.
    std::int32_t delayOfModel (std::uint64_t id, double liveRate, const std::vector<std::string>& files,
                               const std::vector<double>& modelRates, double hostRate) const;
    // Unrounded, unclamped inter-capture delay of model index i from the stored rates.
    double rawDelayOf (std::size_t i, const std::vector<std::string>& files, const std::vector<double>& modelRates,
                       double hostRate) const;
    // A new clean-path table for these models (the flags are updated as a side effect).
    std::unique_ptr<AlignTable> buildTable (const std::vector<std::string>& files, const std::vector<double>& modelRates,
                                            double hostRate, bool prepared);

    // Keeps defaultLag meaningful across a change of spec.
    void carryBase (const AlignmentSpec& next, bool newRig, const std::string& rigKey);

private:
    bool carrySeen = false;
    std::string carryKey, carryReference;
    double carryRate = 0.0;
    std::map<std::string, std::int32_t> carryTable;
};
} // namespace kestrune::rigplayer
