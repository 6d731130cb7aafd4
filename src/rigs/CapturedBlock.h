#pragma once
// The processor's captured-amplifier block: turns the chosen entry of the device library (a
// rig archive, a rig folder or a loose capture) into a playing amplifier. It owns the rig
// player (audio half and message half), the library entries and the selection, and runs the
// background capture loading and clean-path fitting through the processor's job pool.
//
// Thread contract: the member functions run one at a time, in the owner's turn (the
// processor's service turn: the message thread, or another thread while it holds the turn),
// and so do the calls the pool's results come back as. Pool jobs touch only their own request
// (and the pack copy it holds); their results are dropped once the block is gone (a weak
// lifetime token) or a newer selection has replaced the one they were made for (generation
// numbers).
#include "dsp/amp/RigPlayer.h"
#include "rigs/DeviceLibrary.h"
#include "rigs/RigMessageSide.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace veldra::core
{
using kestrune::rigplayer::CleanMatch;
using kestrune::rigplayer::CleanMatchMap;
using Pack = veldra::device::DeviceLibrary::Pack;

// What the block needs of the processor's one-thread job pool.
class JobPool
{
public:
    virtual ~JobPool() = default;
    // Runs the job on the pool thread.
    virtual void addJob (std::function<void()> job) = 0;
    // Runs the call on the message thread later (from any thread).
    virtual void postToMessageThread (std::function<void()> call) = 0;
    // Called by a running job on the pool thread: true once the pool asks it to stop (the
    // pool is going), so a long job can end early instead of holding up the teardown.
    virtual bool exitRequested() const { return false; }
};

struct SectionChoice
{
    std::string name;
    std::vector<std::string> labels;
    int defaultIndex = 0;
};

class CapturedBlock
{
public:
    struct FitAsk
    {
        std::shared_ptr<const Pack> pack;
        veldra::device::CaptureSet set;   // only the capture to fit in `files`
        double inputDb = 0.0;
        kestrune::rigplayer::AlignmentSpec spec;
    };

    explicit CapturedBlock (JobPool& pool);
    ~CapturedBlock();
    CapturedBlock (const CapturedBlock&) = delete;
    CapturedBlock& operator= (const CapturedBlock&) = delete;

    std::function<void()> onCaptureLoaded;
    kestrune::rigplayer::RigPlayer player;
    kestrune::rigplayer::RigPlayerMessageSide& rig;
    std::vector<Pack> packs;
    std::shared_ptr<const Pack> pack;
    std::vector<FitAsk> fitQueue;
    bool fitBusy = false;
    CleanMatchMap cleanMatches, manifestMatches;
    std::string fitKey;
    std::map<std::string, CleanMatchMap> fitCache;
    int fitGeneration = 0;
    std::string missingDevice;
    bool showsMissing = false, wasMissing = false;
    std::string wantedFile[2];
    // Output gain of each slot's capture: the audio half's cells, which it applies right after
    // each side's capture stage.
    std::atomic<float> (&slotGain)[2] = player.slotGain;
    int loadGeneration = 0;
    veldra::device::GearKind kindFilter = veldra::device::GearKind::Any;
    float lastKnob[6] { -1, -1, -1, -1, -1, -1 };
    int lastChoice[2] { -1, -1 };
    float lastSweep = -1.0f;
    bool smooth = true;
    int selected = -1;
    std::string selectedName;
    bool shapesTone = false;
    bool positionsFromChoices = false;
    bool fittingEnabled = false;
    int loadsTaken = 0;
    std::uint64_t fadeCallsSeen = 0;   // the audio half's block count at the last device tick
    int fadeIdleTicks = 0;

    void select (int index);
    // The pack entry a device index plays: the index itself when it is in the list, else the
    // first entry; -1 when the list is empty.
    int entryFor (int index) const;
    // The timer's device step: fades the playing rig out first (the audio half reports when it
    // is silent) and selects `index` on a later tick; selects at once when nothing is heard or no
    // audio block has run for eight ticks. True once `index` is selected.
    bool changeDevice (int index);
    std::vector<SectionChoice> sectionChoices() const;
    static std::string choiceId (const std::string& prefix, int index);
    void reapplyPositions();
    void syncSelection();

    // prepareToPlay of the processor: the player at the host rate.
    void prepareToPlay (double hostRate, int blockSize, int channels);
    // The blend part of the processor's refresh: wet share (dry = 1 − wet) and the blend corner.
    void refreshBlend (double wet, double hz);
    // One timer tick: retirement, the load job step and the fit job step.
    void tick();
    void setSmooth (bool on);

    // Loading (the job step and its posted result). An early job (the rig's earlyLoadJob) keeps
    // its result in `early` until the audio half asks for that capture, which then installs at
    // once; a newer selection or preparation drops it.
    void pump (std::shared_ptr<kestrune::rigplayer::RigPlayerMessageSide::LoadJob> job, int generation, bool ahead = false);
    void takeLoaded (kestrune::rigplayer::RigPlayerMessageSide::Loaded&& result, int generation);
    std::shared_ptr<kestrune::rigplayer::RigPlayerMessageSide::Loaded> early;
    bool earlyBusy = false;

    // Fitting.
    void queueFits();
    // Pool thread: `cancelled` as for fitCaptures.
    static CleanMatchMap fitOne (const FitAsk& ask, const std::function<bool()>& cancelled = {});
    void serveFit (std::shared_ptr<FitAsk> ask, int generation);
    void applyFits (int generation, CleanMatchMap&& fits);
    void applyCleanMatches (const CleanMatchMap& fits);

private:
    JobPool& jobs;
    std::shared_ptr<int> lifetime = std::make_shared<int> (0);

    void clearRig();
    // A new rig (or none): loads still on their way are dropped as they arrive, an early result
    // is let go, and both slots want no file and play at unity gain.
    void dropLoads();
    void selectEntry (int index);
    void arrive (kestrune::rigplayer::RigPlayerMessageSide::Loaded&& result, int generation);
    static kestrune::rigplayer::CaptureLoader loaderFor (std::shared_ptr<const Pack> p);
};
} // namespace veldra::core
