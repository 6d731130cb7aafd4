#pragma once
// The amplifier stage: the audio-thread half of the rig player. It runs two capture sides
// side by side, lines them up in time, fades between them as the knob position moves, and
// surrounds them with the rig's gains, filters, correction bands, curve convolutions and the
// phase-matched clean blend.
//
// Thread contract. process() runs on the audio thread and never allocates, locks or waits.
// The message-thread half (rig choice, loading, delay measurement, band and curve building,
// which lives with the rig library) reaches the audio half only through:
//   - atomic input cells (gains, flags, hold time) and the sequence-counted wanted-capture and
//     filter-settings records;
//   - one-shot notices taken by atomic exchange (install, clear, blend reset);
//   - the audio thread's load request word, set only while 0 and cleared by the message side;
//   - the per-side stage pointers and the clean-match table pointer, replaced by exchange;
//   - the band-set mailboxes (four slots per set);
//   - `processCount`, the stamp of the retire lists: an object taken out of service with stamp
//     t may be freed once processCount > t.
#include "dsp/amp/AmpBlend.h"
#include "dsp/amp/AlignDelay.h"
#include "dsp/amp/CaptureAdapters.h"
#include "dsp/amp/CaptureSide.h"
#include "dsp/amp/RigFilters.h"
#include "dsp/core/SeqRecord.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace kestrune::rigplayer
{
using veldra::dsp::SeqRecord;

struct RigPlayerMessageSide;
struct MessageSideDeleter
{
    void (*destroy) (RigPlayerMessageSide*) = nullptr;
    void operator() (RigPlayerMessageSide* p) const noexcept { if (destroy != nullptr) destroy (p); }
};

class RigPlayer
{
public:
    using AmpBlend = rigplayer::AmpBlend;
    using AlignDelay = rigplayer::AlignDelay;
    using FilterCascade = rigplayer::FilterCascade;
    using BandSet = rigplayer::BandSet;

    // The captures wanted on side 0 (the lower position) and side 1, and where the knob lies
    // between them. Keys are capture index + 1; 0 means none.
    struct Wanted
    {
        std::uint64_t keyA = 0;
        std::uint64_t keyB = 0;
        float position = 0.0f;
    };

    RigPlayer();
    ~RigPlayer();
    RigPlayer (const RigPlayer&) = delete;
    RigPlayer& operator= (const RigPlayer&) = delete;

    // ---- Prepare (message thread, audio stopped) ---------------------------------------------
    // Sizes every buffer, prepares the owned stages, empties the band sets, forces a filter
    // redesign, resets the audio state, snaps the smoothed gains to their targets and designs
    // the blend. Returns false (and stays unprepared) for an unusable rate, block or channel count.
    bool prepare (double hostRate, int blockSize, int channels);
    void resetAudio() noexcept;
    void setHoldSeconds (double seconds) noexcept;

    // Offline hosts, while no process call runs: restarts from silence each owned capture that
    // resamples, and returns how many silent samples the caller should then run (in calls of at
    // most blockSize) so its resamplers' histories hold what the network gives for silence. A
    // capture that resamples keeps the fractional read position of its resamplers, which after
    // some samples depends on how many; restarted together, every capture plays a given input
    // the same way, however long each took to arrive and whichever others play beside it. The
    // count does not depend on the block size, so neither does what follows. 0 when none
    // resamples.
    int restartResamplingCaptures() noexcept;

    // ---- Audio thread ------------------------------------------------------------------------
    void process (float** channels, int numChannels, int numSamples) noexcept;
    // The larger latency of the two capture sides (any thread).
    int latencySamples() const noexcept;

    // ---- Message-thread entry points of the audio half -----------------------------------------
    void setWanted (std::uint64_t keyA, std::uint64_t keyB, float position) noexcept;
    void publishFilters (const RigFilterSettings& settings) noexcept { filterSettings.publish (settings); }
    bool postBands (int set, const BandSet& bands) noexcept { return bandMailbox[set & 1].post (bands); }
    // While the audio thread is stopped (a host-rate change): gives each side that holds a
    // capture its new warm-up length (a side still warming starts its warm-up again, a warm one
    // stays warm) and scales its retire count by `ratio`; a pending install notice gets its
    // warm-up and delay for the new rate. Nothing while a controller reset is pending.
    void rescaleSides (double ratio, const std::int64_t (&warmup)[2], const std::int32_t (&delay)[2]) noexcept;
    // Fills the install notice (its flag last) for a capture just put on side s.
    void postInstall (int side, std::uint64_t key, std::int64_t warmup, std::int32_t delay) noexcept;
    void postClear (int side) noexcept { clearNotice.store ((side & 1) + 1, std::memory_order_release); }
    void requestBlendReset() noexcept { blendResetRequest.store (true, std::memory_order_release); }
    void setSideDelay (int side, std::uint64_t key, std::int32_t delay) noexcept;
    // Takes the audio thread's load request (key × 2 + side; 0 = none) and clears it.
    std::uint64_t takeLoadRequest() noexcept { return loadRequest.exchange (0, std::memory_order_acq_rel); }
    // Points side s at a stage; returns the stage it ran before (retire it with processCount).
    CaptureSide* exchangeSide (int side, CaptureSide* stage) noexcept { return sideStage[side & 1].exchange (stage, std::memory_order_acq_rel); }
    // Publishes a new clean-match table; returns the old one (retire it with processCount).
    const CleanMatchTable* exchangeCleanMatch (const CleanMatchTable* table) noexcept { return cleanMatch.exchange (table, std::memory_order_acq_rel); }
    std::uint64_t processCalls() const noexcept { return processCount.load (std::memory_order_acquire); }

    // Rig-library work done by the message half (its own translation unit); declared here so
    // the processor can drive it. Until the rig library is linked they do nothing.
    void rebuildBands (int set);
    void rebuildCurves (int set);
    void finishBands();
    void takeLoadJob();
    void applyIfReady();

    // ---- Prepared settings ---------------------------------------------------------------------
    double hostRate = 48000.0;
    std::int32_t blockSize = 0;
    std::int32_t channels = 0;
    std::atomic<bool> prepared { false };

    // The two owned stages (capture runners); the message half may point a side at a stage of
    // its own pool. ownedStage answers the runner's NamStage (null when a test replaced it).
    std::unique_ptr<CaptureSide> stageA, stageB;
    kestrune::nam::NamStage* ownedStage (int index) noexcept;
    std::atomic<CaptureSide*> sideStage[2];
    std::atomic<std::uint64_t> processCount { 0 };

    // ---- Inputs from the message thread (read once per sub-block) -----------------------------
    SeqRecord<Wanted> wanted;
    std::atomic<std::int64_t> holdSamples { 0 };
    std::atomic<float> inputGainTarget { 1.0f };
    std::atomic<float> outputGainTarget { 1.0f };
    std::atomic<float> trimGainTarget { 1.0f };
    std::atomic<float> captureGainTarget[2];
    // Output level of the capture each side plays (its file's output dB as a linear gain),
    // applied to the side right after its capture stage; 1.0 until a capture is known.
    std::atomic<float> slotGain[2] { 1.0f, 1.0f };
    std::atomic<bool> levelCompensation { false };
    std::atomic<bool> preCurveOff { true };
    std::atomic<bool> postCurveOff { true };
    std::atomic<bool> dryMixOn { false };
    std::atomic<bool> dryCurveOff { true };
    std::atomic<float> dryMixGain { 0.0f };
    std::atomic<float> wetMixGain { 1.0f };
    SeqRecord<RigFilterSettings> filterSettings;
    std::atomic<bool> filterForce { true };

    // The measured curves around the captures (impulses up to 100 ms), loaded by the message
    // half through Convolver::setImpulse; the audio side runs whichever holder each cell names.
    ConvolverCurve preCurveHolder, postCurveHolder, dryCurveHolder;
    std::atomic<CurveConvolver*> preCurve { &preCurveHolder };
    std::atomic<CurveConvolver*> postCurve { &postCurveHolder };
    std::atomic<CurveConvolver*> dryCurve { &dryCurveHolder };

    // ---- Notices and mailboxes ---------------------------------------------------------------
    std::atomic<std::uint64_t> loadRequest { 0 };
    // One install notice per side, each a sequence-counted record with its own flag, so two
    // installs before the next block (one per side) are both delivered and a record being
    // rewritten is never read half old, half new.
    struct InstallNote
    {
        std::uint64_t key = 0;
        std::int64_t warmup = 0;
        std::int32_t delay = 0;
    };
    SeqRecord<InstallNote> installNote[2];
    std::atomic<bool> installPending[2] { false, false };
    std::atomic<std::int32_t> clearNotice { 0 };
    std::atomic<bool> blendResetRequest { false };
    std::atomic<std::uint64_t> sideDelayWanted[2];
    BandMailbox bandMailbox[2];
    std::atomic<const CleanMatchTable*> cleanMatch { nullptr };
    AmpBlend blend;

    // Device change: the message thread sets fadeOutRequest before it clears the rig and resets
    // it once the new rig is in; the audio thread fades the stage's output to silence (and back)
    // over 15 ms and reports fadedOut while it is silent.
    std::atomic<bool> fadeOutRequest { false };

    // A side that cannot be heard over a sub-block does not run its capture when the capture's
    // state can be rebuilt from its recent input; false runs every side that is not retired
    // every block, heard or not (the reference the tests hold the skipping to).
    bool skipSilentSides = true;

    // ---- Published -----------------------------------------------------------------------------
    std::atomic<float> positionOut { 0.0f };
    std::atomic<bool> fadedOut { false };
    std::atomic<bool> audibleOut { false };   // the last block could be heard (captures, dry mix or blend)

    // ---- Audio-thread state (read by tests) --------------------------------------------------
    struct Crossfade
    {
        std::uint64_t loadedKey[2] {};
        std::int64_t warmCount[2] {};
        std::int64_t warmLength[2] {};
        bool requested[2] {};
        bool retired[2] {};
        std::int64_t holdCount[2] {};
        std::uint64_t lastWantA = 0, lastWantB = 0;
        double lastWantPosition = 0.0;
        std::uint64_t requestedKey[2] {};
        std::uint64_t refusedKey[2] {};
        double position = 0.0;
        double level = 0.0;
        bool retiredSeen[2] {};
    };
    struct LoadAsk
    {
        bool flag = false;
        int side = 0;
        std::uint64_t key = 0;
    };
    struct LatencyTap
    {
        std::vector<float> ring, output;
        std::int32_t tapChannels = 1, length = 1, stride = 1, writeIndex = 0;
    };

    const Crossfade& crossfadeState() const noexcept { return xf; }
    const AlignDelay& alignOf (int side) const noexcept { return align[side & 1]; }
    std::int32_t delayInUse (int side) const noexcept { return sideDelayInUse[side & 1]; }
    const BandProcessor& bandsOf (int set) const noexcept { return bands[set & 1]; }
    const FilterCascade& highPass() const noexcept { return hpCascade; }
    const FilterCascade& lowPass() const noexcept { return lpCascade; }
    int highPassPlacement() const noexcept { return hpPlaceInUse; }
    int lowPassPlacement() const noexcept { return lpPlaceInUse; }

    // Runs each rig filter whose placement in use is `placement` (1 before, 2 after).
    void applyFilters (int placement, float** channelPtrs, int numChannels, int numSamples) noexcept;
    void applyBands (int set, float** channelPtrs, int numSamples) noexcept;

    // Message side of the rig library, defined with it (it sets the deleter when it creates one).
    using MessageSide = RigPlayerMessageSide;
    std::unique_ptr<MessageSide, MessageSideDeleter> messageSide;

private:
    Crossfade xf;
    std::int32_t sideDelayInUse[2] {};
    AlignDelay align[2];
    std::int32_t alignFadeSamples = 480;
    LatencyTap tap;
    std::int32_t lastChannels = 0;

    FilterCascade hpCascade, lpCascade;
    std::int32_t hpPlaceInUse = 0, lpPlaceInUse = 0;
    std::uint32_t filterGenerationSeen = ~0u;
    RigFilterSettings filtersInUse {};
    BandProcessor bands[2];
    BandSet incoming {};

    // Bypass cross-fade of one curve holder (pre, post, dry): switching a curve on or off fades
    // between the dry and the convolved signal over the convolver's own cross-fade length, and
    // a curve switched back on starts from a cleared history.
    struct CurveBypass
    {
        CurveConvolver* holder = nullptr;   // the holder last run
        bool running = false;
        std::int32_t wet = 0;               // 0 = dry … curveFadeSamples = fully convolved
    };
    CurveBypass curveBypass[3];
    std::int32_t curveFadeSamples = 2400;
    std::vector<float> curveDry[2];

    // A side whose capture is not run while it cannot be heard. Its input goes into a ring;
    // before the side is run again (heard, drained or given fewer channels) the ring's last
    // samples, as many as the runner's state depends on plus the alignment history, run through
    // it, which leaves the runner and the side's alignment history as if it had run all along.
    struct Parked
    {
        bool on = false;
        const void* runner = nullptr;    // the runner parked; another one in its place ends the park
        CaptureSide* stage = nullptr;
        std::int32_t channels = 0;
        std::int32_t length = 0;         // the runner's rebuild length when parked
        std::int64_t count = 0;          // input samples not run since parking
        std::int64_t sinceClear = -1;    // parked samples since the alignment history was cleared; -1: not cleared
        std::uint32_t clearsSeen = 0;
    };
    static constexpr std::int32_t parkRingLength = 8192;
    Parked parked[2];
    std::vector<float> parkRing[2][2];
    std::int32_t parkWrite[2] {};
    std::vector<float> catchUpBuf[2];

    bool parkIfSilent (int side, CaptureSide* stage, float** bufs, int numChannels, int n, bool silent) noexcept;
    void unpark (int side) noexcept;

    std::vector<float> scratch[2];
    std::vector<float> sideOneIn[2];
    std::vector<float> dry[2];
    std::vector<float> alignScratch;

    float inputGain = 1.0f, outputGain = 1.0f, trimGain = 1.0f;
    float captureGain[2] { 1.0f, 1.0f };
    float dryGainState = 0.0f, wetGainState = 1.0f;
    float deviceFade = 1.0f;
    Wanted wantedInUse {};

    void redesignFiltersIfChanged() noexcept;
    void runCurve (int which, CurveConvolver* holder, bool off, float** ch, int n) noexcept;
    void crossfadeController (int n, Transition& t, LoadAsk& ask) noexcept;
    void processSubBlock (float** ch, int numChannels, int n) noexcept;
};
} // namespace kestrune::rigplayer
