#pragma once
// The per-block signal chain: input routing and trim, tuner feed, the front effects, the
// amplifier stage with its equaliser, modulation and time effects, cabinet, limiter and output,
// with 15 ms ramped stage switches against a latency-aligned bypass, meters, analyser feeds and
// per-stage load timing.
//
// How the processor uses it (message thread unless stated), in this order:
//   - it fills the context: context.product = ...; context.cells.bind (lookup);
//     context.guard.add (...) per ranged parameter; context.modules.* = adapters of the modules
//     it owns (null: pass-through);
//   - prepare ({ rate, maxBlock, workChannels, totalIn, totalOut }) from prepareToPlay;
//   - runChain (buffer) from processBlock on the audio thread, sub-blocks ≤ maxBlock;
//   - resizeBypassWire (log) from prepare's end, the 30 Hz timer and after a capture lands;
//     it answers the latency to report to the host.
//
// Thread contract: runChain is audio-thread only and never allocates, locks or waits. The
// context's message-side cells (input mode, capture gain and trim, missing-impulse flag) are
// atomics read once per block; its editor-side records (meters, load figures, rings, probes)
// are written only by the audio thread with atomic words, sequence counters or ready flags.
#include "dsp/chain/AnalyserFeeds.h"
#include "dsp/chain/AnalysisProbe.h"
#include "dsp/chain/BypassWire.h"
#include "dsp/chain/ChainParams.h"
#include "dsp/chain/ChainStages.h"
#include "dsp/chain/InputRouter.h"
#include "dsp/chain/LevelMeters.h"
#include "dsp/chain/StageParams.h"
#include "dsp/chain/StageTable.h"
#include "dsp/chain/TunerRing.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrune::rigplayer
{
class RigPlayer;
}

namespace veldra::dsp
{
// The modules the chain runs, owned by the processor. Null entries pass the signal.
struct ChainModules
{
    CutFilterStage* inputFilter = nullptr;    // before the gate (guitar: fixed 50 Hz high-pass)
    CutFilterStage* compFilter = nullptr;     // after the compressor
    CutFilterStage* octaveFilter = nullptr;   // after the octave
    CutFilterStage* outputFilter = nullptr;   // after the amplifier
    CutFilterStage* cabFilter = nullptr;      // after the cabinet
    GateStage* gate = nullptr;
    CompressorStage* comp = nullptr;
    CompressorStage* compSecond = nullptr;    // guitar chains: channel 1
    InsertStage* octave = nullptr;
    InsertStage* envelope = nullptr;
    InsertStage* drive = nullptr;             // guitar chains only
    InsertStage* preampEq = nullptr;
    InsertStage* chorus = nullptr;
    InsertStage* phaser = nullptr;
    InsertStage* delay = nullptr;
    InsertStage* reverb = nullptr;
    CabinetStage* cab = nullptr;
    LimiterStage* limiter = nullptr;
    kestrune::rigplayer::RigPlayer* amp = nullptr;
};

// The demo loop player. The message thread fills it while holding `lock` (0 free, 1 taken);
// the audio thread plays it only when it can take the lock without waiting.
struct DemoLoop
{
    std::atomic<bool> active { false };
    std::atomic<int> lock { 0 };
    const float* const* channels = nullptr;
    int numChannels = 0;
    std::int64_t length = 0;
    double loopRate = 0.0;
    double hostRate = 0.0;
    double readPosition = 0.0;
};

struct ChainContext
{
    ChainProduct product;
    ParamCells cells;
    FiniteGuard guard;
    ChainModules modules;

    // Written by the message thread, read once per block.
    std::atomic<std::int32_t> inputMode { 0 };          // 0 Left, 1 Right, 2 L+R
    std::atomic<float> captureInputGain { 1.0f };       // linear
    std::atomic<float> captureTrimDb { 0.0f };
    std::atomic<std::uint8_t> cabMissingImpulse { 0 };
    std::atomic<std::int32_t> boostSelector { 2 };      // guitar chains
    std::array<Cell, 2> preampCells {};                 // guitar chains: the two boost selectors
    DemoLoop demo;

    // Written by resizeBypassWire (message thread), read by the audio thread.
    std::atomic<std::int32_t> reportedLatency { 0 };

    // Written by the audio thread, read by the editor.
    LevelMeters meters;
    LoadFigures load;
    TunerRing tuner;
    GateLearnerCells gateLearner;
    ListeningFigures listening;
    ScopeRing scope;
    TransferAnalyser transfer;
    AnalysisProbe spectrumA, spectrumB, cabTap;
    std::atomic<std::int32_t> analysisOrder { 11 };
    std::atomic<float> hostTempo { 0.0f };
    std::atomic<std::int32_t> chainChannels { 1 };
};

struct ChainSetup
{
    double sampleRate = 48000.0;
    int maxBlock = 512;
    int workChannels = 2;          // 1 or 2
    int totalInputChannels = 2;
    int totalOutputChannels = 2;
    // The host's own rate for the load figures, 0 when it gave none (the figures then stay as
    // they are); negative: sampleRate.
    double loadRate = -1.0;
};

// One host buffer as the chain sees it.
struct ChainBuffer
{
    float* const* channels = nullptr;
    int numChannels = 0;
    int numSamples = 0;
    bool isClear = false;          // the framework's is-clear flag; the chain resets it
    double hostBpm = 0.0;          // the play head's tempo, 0 when the host gives none
};

class SignalChain
{
public:
    SignalChain();

    ChainContext context;

    // Message thread, audio stopped. Allocates every buffer the chain needs.
    bool prepare (const ChainSetup& setup);
    bool isPrepared() const noexcept { return prepared; }

    // Audio thread.
    void runChain (ChainBuffer& buffer) noexcept;

    // Message thread: grows the bypass wire for the current capture latency, logs a shortfall
    // once per chain, and answers the latency to report (also stored in context.reportedLatency):
    // the capture's, the limiter's and drive's, and the cabinet impulse's lead.
    int resizeBypassWire (const std::function<void (const std::string&)>& log = {});

    // Inspection for tests and the load overlay.
    const BypassWire& ampWire() const noexcept { return wire; }
    int hostBypassRingLength() const noexcept { return bypassRingLength; }
    double sampleRate() const noexcept { return rate; }

private:
    struct SwitchRamp
    {
        float gain = 0.0f;
        float step = 1.0f;
        // Advances toward target by at most n samples' worth of step; a steady ramp lands on it.
        RampSpan advance (float target, int n) noexcept;
        bool steadyAt (float value) const noexcept { return gain == value; }
    };
    struct LinearGlide
    {
        float current = 1.0f, target = 1.0f, step = 0.0f;
        int remaining = 0;
        void aim (float t, int count) noexcept;
        // Multiplies every channel; per-sample glide while a change is pending.
        void apply (float* const* ch, int numChannels, int n) noexcept;
    };

    bool prepared = false;
    double rate = 48000.0;
    double loadRate = 48000.0;
    int maxBlock = 0;
    int workChannels = 1;
    int totalIn = 2, totalOut = 2;

    SwitchRamp compRamp, compRampGuitar, driveRamp, ampRamp, cabRamp, limitRamp, bypassRamp;
    float inTrimGain = 1.0f, outTrimGain = 1.0f, tunerMuteGain = 1.0f, cabOutGain = 1.0f;
    // Set by prepare: the first block starts at the missing-impulse mute's target, since
    // nothing has played yet to fade from.
    bool cabOutFresh = true;
    float lastCaptureGain = 1.0f;
    LinearGlide captureTrim, ampBoost;
    float cabDryCurrent = 0.3f;
    float cabMixStep = 0.0f;
    float lastGateDecay = -12345.0f;
    float lastLimiterCeiling = -12345.0f;
    int lastFrontChannels = 0;

    InputRouter router;
    bool routerPrepared = false;
    std::vector<float> routerScratch;

    std::vector<float> bypassRing[2];
    int bypassRingLength = 2;
    int bypassRingPos = 0;
    std::vector<float> hostDry[2];

    std::vector<float> dryBuf[2];
    std::vector<float> ampInput;
    std::vector<float> cabFadeSource[2];
    std::vector<float> cabMixSource[2];
    // The cabinet's input on a ring, so its dry mix and switch fade can be taken as late as the
    // impulse's lead (at most maxCabLead samples).
    static constexpr int maxCabLead = 4096;
    std::vector<float> cabDryRing[2];
    int cabDryRingPos = 0;
    std::vector<float> cabCopy;
    std::vector<float> driveDry[2];

    BypassWire wire;
    BypassWire driveWire;
    bool shortfallReported = false;

    std::array<std::int64_t, numLoadSlots> slotNs {};   // stage-clock counts while a block runs, nanoseconds at its end

    // One sub-block as the stage steps see it; the channel counts are filled in by the steps
    // that decide them (the chain's channels, splitChannels, spreadToBackChannels).
    struct Block
    {
        float* const* ch = nullptr;
        int n = 0;
        int bufCh = 0;   // channels of the host buffer
        int chainCh = 1; // channels the chain carries: 1 or 2
        int front = 0;   // channels through the stages before the amplifier
        int back = 0;    // channels from the amplifier on
        int nc = 0;      // channels through chorus, time effects and cabinet
        bool bass = false;
    };
    enum class AmpRoute { playing, crossfading, bypassed };
    using Clock = std::chrono::steady_clock;
    using Ticks = std::int64_t;   // a stage clock's count (SignalChainOps.h)

    // The block in the order of the stage table; each step is one stage or group.
    void runBlock (ChainBuffer& buffer) noexcept;
    void clearOutputOnlyChannels (const ChainBuffer& buffer, const Block& b) noexcept;
    void routeInput (const Block& b) noexcept;
    void playDemoLoop (ChainBuffer& buffer, const Block& b) noexcept;
    void feedHostBypassRing (const Block& b) noexcept;
    void feedTuner (const Block& b) noexcept;
    StageParams takeStageSnapshot (const ChainBuffer& buffer, const Block& b) noexcept;
    void splitChannels (Block& b) const noexcept;
    void runFront (float* const* ch, int front, int n, const StageParams& p, bool bass) noexcept;
    bool runAmp (float* const* ch, int front, int n, const StageParams& p) noexcept;
    void spreadToBackChannels (const ChainBuffer& buffer, Block& b) noexcept;
    void runChorus (const Block& b, const StageParams& p) noexcept;
    void runPlacedStages (const ChainBuffer& buffer, const Block& b, const StageParams& p) noexcept;
    void applyAmpBoost (const Block& b) noexcept;
    void runLimiterStage (const Block& b) noexcept;
    void followChannelZero (const Block& b) noexcept;
    void mixHostBypass (const Block& b) noexcept;
    void scrubNonFinite (const Block& b) noexcept;

    // The front of the chain: bass and guitar chains order their stages differently.
    void runBassFront (float* const* ch, int front, int n, const StageParams& p, Ticks gateStart) noexcept;
    void runGuitarFront (float* const* ch, int front, int n, const StageParams& p, Ticks gateStart) noexcept;
    void syncGateDecay (int decay) noexcept;
    void finishGateSlot (Ticks gateStart) noexcept;
    void feedEnvelopeSideChain (float* const* ch, int front, int n, const StageParams& p) noexcept;
    void runBassCompressor (float* const* ch, int n, const StageParams& p, const CutSettings& bassCut) noexcept;
    void runGuitarCompressor (float* const* ch, int front, int n) noexcept;
    void runGuitarDrive (float* const* ch, int front, int n, const StageParams& p) noexcept;

    // The amplifier stage.
    AmpRoute routeAmpWire (float* const* ch, float* const* dry, int fc, int n, const RampSpan& r) noexcept;
    void runCapture (float* const* ch, int front, int fc, int n) noexcept;

    void runTimeEffects (float* const* ch, int nc, int n, const StageParams& p, bool after, bool phaserAfter) noexcept;
    void runCabinet (float* const* ch, int nc, int n, bool clear, const StageParams& p) noexcept;
    void mixCabinetDry (float* const* ch, const float* const* mix, int nc, int n, float d) noexcept;
    void takeCabinetDry (const float* const* ch, float* const* out, int nc, int n, int lead) noexcept;
    void silenceMissingImpulse (float* const* ch, int nc, int n, bool active) noexcept;
    void runLimiter (float* const* ch, int nc, int n) noexcept;

    void crossfade (float* const* wet, const float* const* dry, int nc, int n, const RampSpan& r) noexcept;
    // Ramps every channel from gain to target over the block (nothing when both are 1) and
    // leaves gain at target.
    static void rampGain (float* const* ch, int nc, int n, float& gain, float target) noexcept;
    // The tuner is on and asks for the output muted while it reads.
    bool tunerMuted() const noexcept;
    int analysisOrderNow() const noexcept;
};
} // namespace veldra::dsp
