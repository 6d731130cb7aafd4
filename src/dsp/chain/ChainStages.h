#pragma once
// The seams between the chain driver and its effect modules. Each module of the chain is
// reached through one of these small interfaces; an adapter beside the module implements it.
// A null module pointer is a stage that passes the signal unchanged, so the chain plays with
// whatever modules are present.
//
// Thread contract: every operation here runs on the audio thread inside the chain call and
// must not allocate, lock or wait.
#include "dsp/chain/StageParams.h"

namespace veldra::dsp
{
// The gain of a stage switch over one block: from `from` (exclusive) it moves linearly to `to`
// over `samples` samples and holds `to` after them.
struct RampSpan
{
    float from = 1.0f;
    float to = 1.0f;
    int samples = 0;
    bool moving = false;

    float at (int i) const noexcept
    {
        return i < samples ? from + (float) (i + 1) * (to - from) / (float) samples : to;
    }
};

// A high-pass + low-pass pair.
struct CutSettings
{
    bool highPassOn = false;
    float highPassHz = 20.0f;
    bool lowPassOn = false;
    float lowPassHz = 20000.0f;
};
class CutFilterStage
{
public:
    virtual ~CutFilterStage() = default;
    virtual void process (float* const* channels, int numChannels, int numSamples, const CutSettings& settings) noexcept = 0;
};

// The noise gate computes a gain curve over the block; the chain applies it before or after
// the amplifier.
class GateStage
{
public:
    virtual ~GateStage() = default;
    virtual void setDecay (int decayIndex) noexcept = 0;
    virtual void run (float* const* channels, int numChannels, int numSamples, bool on, float thresholdDb) noexcept = 0;
    // The block's gain curve, or null when it does not cover numSamples.
    virtual const float* gainCurve (int numSamples) const noexcept = 0;
    // The gain applied last (linear).
    virtual float currentGain() const noexcept = 0;
};

struct CompSettings
{
    float amount = 0.0f;
    float thresholdDb = -24.0f;
    float ratio = 4.0f;
    int attack = 1;      // 0..2
    int release = 0;     // 0..2
    int character = 2;   // 0..4
};
class CompressorStage
{
public:
    virtual ~CompressorStage() = default;
    // In place on one channel; the switch ramp fades the compressor against its dry input.
    virtual void process (float* channel, int numSamples, const CompSettings& settings, const RampSpan& ramp) noexcept = 0;
    virtual float gainReduction() const noexcept = 0;
};

// Octave, envelope filter, drive, preamp equaliser, chorus, phaser, delay and reverb: in place,
// reading what they need from the block's stage snapshot.
class InsertStage
{
public:
    virtual ~InsertStage() = default;
    virtual void process (float* const* channels, int numChannels, int numSamples, const StageParams& params) noexcept = 0;
    // The envelope filter's detector input (n samples), or null when it has none of that size.
    virtual float* sideChainBuffer (int /*numSamples*/) noexcept { return nullptr; }
    // Whether the last process call ran the stage (an insert that sits idle took no time).
    virtual bool ranLastBlock() const noexcept { return true; }
};

class CabinetStage
{
public:
    virtual ~CabinetStage() = default;
    // Up to two channels in place; on = false lets the convolver fade its tail.
    virtual void process (float* const* channels, int numChannels, int numSamples, bool on) noexcept = 0;
    // A block in which the cabinet is inactive.
    virtual void idle (int numSamples) noexcept = 0;
    // How many samples the current impulse begins after the signal it answers (the band-limiting
    // ringing a resampled impulse keeps ahead of its first sample). The chain delays the dry mix
    // and the switch fade by as much, so they stay aligned with what the convolver plays, and
    // the signal while the cabinet is off, so the chain's latency (which counts it) stays the
    // same whichever way the cabinet is switched.
    virtual int leadSamples() const noexcept { return 0; }
};

// The output limiter and its lookahead delay line. The limiter always delays by its latency.
class LimiterStage
{
public:
    virtual ~LimiterStage() = default;
    virtual bool isPrepared() const noexcept = 0;
    virtual int latencySamples() const noexcept = 0;
    virtual void setCeiling (float ceilingDb) noexcept = 0;
    // Limits in place; the output is delayed by the lookahead.
    virtual void limit (float* const* channels, int numChannels, int numSamples) noexcept = 0;
    // Passes in through the lookahead delay line into out (out may alias in).
    virtual void delayThrough (const float* const* in, float* const* out, int numChannels, int numSamples) noexcept = 0;
    // Keeps the delay line's history moving while the limiter itself plays.
    virtual void pushHistory (const float* const* in, int numChannels, int numSamples) noexcept = 0;
    virtual float gainDb() const noexcept = 0;
};
} // namespace veldra::dsp
