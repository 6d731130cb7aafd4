#pragma once
// The bass chain's modules, owned together and wired into the chain: the five cut-filter
// pairs, gate, compressor, octave, envelope filter, amplifier equaliser, chorus, the effect
// rack's delay and reverb with their insert wrappers and activity rings, the cabinet stage and
// the output limiter with its lookahead line. A processor that owns a SignalChain and a
// ChainRack prepares the rack, then the chain, and attaches the rack's adapters to the chain.
//
// Thread contract: prepare and attach run on the message thread while no block runs (prepare
// hands the cabinet stage's preparation to a thread of its own and waits for it); the
// adapters run on the audio thread inside the chain call. The activity rings and the cabinet
// stage's impulse slots are the only parts other threads touch (see their own headers).
#include "dsp/effects/BassInsert.h"
#include "dsp/chain/CabStage.h"
#include "dsp/chain/ChainStages.h"
#include "dsp/effects/Chorus.h"
#include "dsp/effects/Compressor.h"
#include "dsp/effects/CompressorHistory.h"
#include "dsp/core/CutFilterPair.h"
#include "dsp/effects/Delay.h"
#include "dsp/effects/EnvelopeFilter.h"
#include "dsp/effects/Limiter.h"
#include "dsp/effects/NoiseGate.h"
#include "dsp/effects/Octave.h"
#include "dsp/effects/PreampEq.h"
#include "dsp/effects/Reverb.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace veldra::dsp
{
struct ChainModules;
struct ChainSetup;

class ChainRack
{
public:
    ChainRack();

    // Prepares every module for the host rate, block size and channel count.
    bool prepare (const ChainSetup& setup, const StageParams& snapshot);
    // Points the chain's module slots at this rack's adapters.
    void attach (ChainModules& modules) noexcept;
    // Audio thread, a host block without channels: the bass chain's filter pairs, cut filters,
    // octave, envelope filter, chorus, delay and reverb run on silence in the buffers given
    // (nch of them, n samples, cleared here), so their modulation, glides and tails move on.
    void runSilent (float* const* ch, int nch, int n, const StageParams& p) noexcept;

    CutFilterPair inputFilter, compFilter, octaveFilter, outputFilter, cabFilter;
    NoiseGate gate;
    Compressor compressor;
    CompressorHistory compressorHistory;
    std::atomic<bool> compressorHistoryWanted { false };   // set by the editor while it shows it
    Octave octave;
    EnvelopeFilter envelope;
    PreampEq preampEq;
    Chorus chorus;
    ChorusPhaseFeed chorusFeed;
    // Which of the octave, envelope and chorus stages are set to sound, refreshed by the octave
    // and chorus stages each block; written on the audio thread, read by any.
    struct StageActivity
    {
        std::atomic<bool> octave { false }, envelope { false }, chorus { false };
        void refresh (const StageParams& p) noexcept;
    } activity;
    // Chorus settings applied since the last prepare (audio thread; read when no block runs).
    std::uint32_t chorusUpdates() const noexcept { return chorusStage.updates; }
    Delay delay;
    Reverb reverb;
    InsertState delayInsert, reverbInsert;
    InsertRack insertRack;
    ActivityRing delayRing, reverbRing;
    std::atomic<bool> publishDelayRing { false }, publishReverbRing { false };
    CabStage cab;
    Limiter limiter;
    LatencyRing lookaheadLine;

private:
    struct Cut final : CutFilterStage
    {
        CutFilterPair* pair = nullptr;
        void process (float* const* ch, int nch, int n, const CutSettings& s) noexcept override;
    };
    struct Gate final : GateStage
    {
        NoiseGate* gate = nullptr;
        void setDecay (int decayIndex) noexcept override;
        void run (float* const* ch, int nch, int n, bool on, float thresholdDb) noexcept override;
        const float* gainCurve (int n) const noexcept override;
        float currentGain() const noexcept override;
    };
    struct Comp final : CompressorStage
    {
        Compressor* comp = nullptr;
        CompressorHistory* history = nullptr;
        std::atomic<bool>* wanted = nullptr;
        void process (float* x, int n, const CompSettings& s, const RampSpan& ramp) noexcept override;
        float gainReduction() const noexcept override;
    };
    struct OctaveStage final : InsertStage
    {
        Octave* octave = nullptr;
        StageActivity* activity = nullptr;
        void process (float* const* ch, int nch, int n, const StageParams& p) noexcept override;
    };
    struct EnvelopeStage final : InsertStage
    {
        EnvelopeFilter* envelope = nullptr;
        std::vector<float> side;
        bool sideTaken = false;
        void process (float* const* ch, int nch, int n, const StageParams& p) noexcept override;
        float* sideChainBuffer (int n) noexcept override;
    };
    struct Eq final : InsertStage
    {
        PreampEq* eq = nullptr;
        void process (float* const* ch, int nch, int n, const StageParams&) noexcept override;
    };
    struct ChorusStage final : InsertStage
    {
        Chorus* chorus = nullptr;
        ChorusPhaseFeed* feed = nullptr;
        StageActivity* activity = nullptr;
        Chorus::Settings applied {};
        bool setUp = false;
        std::uint32_t updates = 0;
        void process (float* const* ch, int nch, int n, const StageParams& p) noexcept override;
    };
    struct DelayStage final : InsertStage
    {
        ChainRack* rack = nullptr;
        bool running = false;
        void process (float* const* ch, int nch, int n, const StageParams& p) noexcept override;
        bool ranLastBlock() const noexcept override { return running; }
    };
    struct ReverbStage final : InsertStage
    {
        ChainRack* rack = nullptr;
        bool running = false;
        void process (float* const* ch, int nch, int n, const StageParams& p) noexcept override;
        bool ranLastBlock() const noexcept override { return running; }
    };
    struct Cabinet final : CabinetStage
    {
        CabStage* cab = nullptr;
        void process (float* const* ch, int nch, int n, bool on) noexcept override;
        void idle (int n) noexcept override;
        int leadSamples() const noexcept override;
    };
    struct Limit final : LimiterStage
    {
        Limiter* limiter = nullptr;
        LatencyRing* line = nullptr;
        bool isPrepared() const noexcept override;
        int latencySamples() const noexcept override;
        void setCeiling (float ceilingDb) noexcept override;
        void limit (float* const* ch, int nch, int n) noexcept override;
        void delayThrough (const float* const* in, float* const* out, int nch, int n) noexcept override;
        void pushHistory (const float* const* in, int nch, int n) noexcept override;
        float gainDb() const noexcept override;
    };

    Cut cuts[5];
    Gate gateStage;
    Comp compStage;
    OctaveStage octaveStage;
    EnvelopeStage envelopeStage;
    Eq eqStage;
    ChorusStage chorusStage;
    DelayStage delayStage;
    ReverbStage reverbStage;
    Cabinet cabStage;
    Limit limitStage;
    NoiseGate::Settings gateSettings {};
};
} // namespace veldra::dsp
