#pragma once
// The message-thread half of the rig player: the installed rig (its capture stage, models and
// control settings), the placement of the knobs between captures, the correction bands and
// curves, the alignment tables, and the capture loading records. It drives the audio half
// (dsp/amp/RigPlayer.h) only through that half's published cells, records, mailboxes and pointer
// exchanges; nothing here runs on the audio thread.
//
// Thread contract: every member function runs on the message thread, except runLoadJob, which
// is static and runs on a pool thread touching only its job.
#include "capture/NamStage.h"
#include "dsp/amp/RigPlayer.h"
#include "rigs/CleanFit.h"
#include "rigs/CorrectionBands.h"
#include "rigs/DelayAlignment.h"
#include "rigs/PlayerReset.h"
#include "rigs/RigBlend.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrune::rigplayer
{
struct RigPlayerMessageSide final : private PlayerResetSteps
{
    struct ModelRef
    {
        std::string file;
        std::shared_ptr<const std::vector<std::byte>> bytes;   // empty until a job fetched them
    };

    struct LoadJob
    {
        int slot = 0;
        std::uint64_t model = 0;
        std::string file;
        std::shared_ptr<const std::vector<std::byte>> bytes;
        CaptureLoader loader;
        double sampleRate = 48000.0;
        int blockSize = 512;
        int channels = 2;
        std::uint64_t stamp = 0;
    };

    struct Loaded
    {
        LoadJob job;
        std::shared_ptr<const std::vector<std::byte>> bytes;
        bool fetched = false;
        bool cancelled = false;   // the job stopped early: nothing was prepared
        kestrune::nam::NamStage::PreparedPtr prepared;
        std::string failure;      // why nothing was prepared ("" when it was, or when cancelled)
    };

    explicit RigPlayerMessageSide (RigPlayer& audioHalf);
    ~RigPlayerMessageSide() override;

    RigPlayer& audio;

    // ---- Host settings ---------------------------------------------------------------------
    double hostRate = 48000.0;
    int blockSize = 512;
    int channels = 2;
    bool prepared = false;

    // Prepares the audio half at a new rate and rebuilds everything that depends on it.
    void prepareToPlay (double rate, int block, int numChannels);
    void rescaleForRate();

    // ---- The rig ---------------------------------------------------------------------------
    std::vector<ModelRef> models;
    std::vector<std::int32_t> modelOfCapture;
    veldra::device::ChainStage stage;
    bool loaded = false;
    Settings settings;
    std::string sweepName;
    std::int32_t sweepSteps = 0;
    double sweepPosition = 0.0;
    Settings sectionPositions, blendPositions;
    std::vector<veldra::device::ToneSection> replacementSections;
    std::string rigKey;

    // Installs a capture stage (the rig's "nam" stage) with its loader: levels, filters, models,
    // control settings, positions, alignment, bands and slots. Leaves the player loaded.
    void installRig (const veldra::device::ChainStage& captureStage, CaptureLoader rigLoader);
    // Back to no rig, in the reset order the audio half needs.
    void clear();

    std::vector<veldra::device::ToneSection> effectiveSections() const;
    std::vector<std::string> modelFiles() const;
    // Once every capture the knobs ask for has failed to load (none is loading): "capture
    // '<file>': <why>" for the first of them; "" while one plays, loads or is asked for.
    std::string loadFailure() const;

    // ---- Positions and blending --------------------------------------------------------------
    BlendState blend;
    std::int32_t slotCapture[2] { -1, -1 };
    double slotMix = 0.0;
    double slotPosition[2] {};
    double slotLevelDb[2] {};
    double switchPoint = 0.5;
    double blendWidth = 1.0;
    double beyondSlopeDb = 0.05;
    std::uint64_t slotModel[2] {};
    float slotMixOut = 0.0f;
    std::uint64_t slotDelay[2] {};
    float inputGain = 1.0f, outputGain = 1.0f, beyondGain = 1.0f;
    float slotInputGain[2] { 1.0f, 1.0f };
    float dryGain = 0.0f, wetGain = 1.0f;

    bool setSection (const std::string& name, double value);
    bool setPosition (const std::string& name, const std::string& key);
    void updateModels();

    // ---- Correction bands and curves ---------------------------------------------------------
    std::int32_t droppedBands = 0;
    const std::vector<double> curveGrid = makeCurveGrid();
    std::vector<double> sideCurveDb[2];
    std::vector<float> sideCurveIr[2];
    std::vector<float> dryCurveIr;
    std::vector<Biquad> bandList[2];
    bool curveOff[2] { true, true };
    bool blendActive = false;
    bool dryCurveOff = true;
    std::uint64_t bandSetsDropped = 0;   // sets not published because every mailbox slot was busy

    void rebuildBands (int side);
    void rebuildCurves (int side);
    void finishBands();
    void refreshSectionBands (const veldra::device::ToneSection& section);
    // Rebuilds the curves and bands of both sides and the dry path (prepared rigs only).
    void rebuildAllBands();

    // ---- Alignment ---------------------------------------------------------------------------
    Alignment alignment;
    std::vector<double> modelRates;
    std::unique_ptr<AlignTable> alignTable;
    struct RetiredTable
    {
        std::unique_ptr<AlignTable> table;
        std::uint64_t stamp = 0;
    };
    std::vector<RetiredTable> retiredTables;

    std::int32_t delayOfModel (std::uint64_t id, const kestrune::nam::NamStage* stage) const;
    // Builds a new clean-path table, publishes it and retires the one it replaces.
    void rebuildAlignment();
    void recomputeSlotDelays();
    // Frees retired tables the audio thread has passed, and the retired runners of both stages.
    void collectRetired();

    // ---- Capture loading ---------------------------------------------------------------------
    std::uint64_t loadSerial = 0;
    bool loadInFlight = false;
    CaptureLoader loader;
    std::uint64_t request = 0;               // model id × 2 + slot taken from the audio half
    std::set<std::uint64_t> failedModels;    // models that failed to load for this loadSerial
    std::map<std::uint64_t, std::string> failureOf;   // why each of them failed, as far as known
    int storedModels = 0;
    std::int64_t pendingHold = 0;
    int pendingSlot = 0;                     // slot of the last install
    std::uint64_t installedModel[2] {};      // model last installed per slot (0 = none)
    double previousRate = 0.0;               // host rate of the previous rescaleForRate

    std::optional<LoadJob> takeLoadJob();
    // A load the audio half has not asked for yet: the capture the knobs want on a side that does
    // not hold it, other than `held` (the model of a result already waiting), while the other
    // side holds its own, no load is in flight or asked for, and it has not failed. The audio
    // half asks for one capture at a time, each once its side is silent; the other wanted
    // capture can be built while the first warms up or plays, so its side has it as soon as it
    // asks. Changes nothing here: the result waits for the request.
    std::optional<LoadJob> earlyLoadJob (std::uint64_t held) const;
    // Whether an early job's result serves `job` (same capture, rig, rate, block and channels).
    static bool answers (const LoadJob& early, const LoadJob& job);
    // `cancelled` is polled between the steps of the load (before the read, before the build
    // and after it); once it answers true the job stops and returns with `cancelled` set.
    static Loaded runLoadJob (LoadJob job, const std::function<bool()>& cancelled = {});
    // Applies a finished load; true when it installed a runner.
    bool applyLoaded (Loaded& result);
    void installIntoSlot (int slot, std::uint64_t model);
    kestrune::nam::NamStage* ownStage (int slot) noexcept { return audio.ownedStage (slot); }

private:
    void failSlot (int slot, std::uint64_t model);
    void publishLevels();
    void publishBlendGains();
    std::int64_t holdFor (const kestrune::nam::NamStage& stage) const;
    void loadCurve (int holder, const std::vector<float>& ir, bool& off);

    // The reset steps, run in order by clearPlayer.
    void markUnloaded() override;
    void emptySlots() override;
    void restoreOwnStages() override;
    void requestAudioReset() override;
    void clearStageModels() override;
    void clearSelection() override;
    void installStage (const veldra::device::ChainStage& s) override;
    void dropCaptureLoader() override;
    void clearAlignmentTables() override;
    void publishIdentityBands() override;
    void resetLevels() override;
    void publishStageFilters (const StageFilterSettings& settings) override;
    void resetDelaysAndStatus() override;
};
} // namespace kestrune::rigplayer
