#pragma once
// The plug-in's processor: what a host creates, prepares, renders and saves.
//
// Threads: the constructor, destructor, timer tick (30 Hz), editor and the demo / IR /
// cabinet services run on the message thread; processBlock runs on the host's audio thread and
// never allocates, locks or touches a file (a non-real-time bounce may wait for its cabinet);
// prepareToPlay runs with processing stopped, on whichever thread the host calls it. The state
// the threads share is grouped below by the thread that writes it, the rule stated at each group.
#include "appkit/UpdateChecker.h"
#include "channels/CabIrSlot.h"
#include "channels/ProductEngine.h"
#include "channels/impulses/CabIrLibrary.h"
#include "channels/impulses/CabIrStore.h"
#include "dsp/chain/ChainRack.h"
#include "dsp/chain/SignalChain.h"
#include "processor/LayoutOptions.h"
#include "processor/Product.h"
#include "processor/RestoreNotice.h"
#include "processor/StateBlock.h"
#include "processor/UpdateStore.h"
#include "processor/Workspace.h"
#include "rigs/CapturedBlock.h"
#include "rigs/DeviceLibrary.h"
#include "synth/CabinetState.h"
#include "synth/PairRenderer.h"
#include "tuner/TunerAnalysis.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <limits>
#include <memory>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace veldra
{
// The rig block's view of the processor's one-thread pool. Jobs run on the pool thread; their
// results come back as calls kept for the service turn, so they never meet a preparation running
// on a host thread: the message thread runs them (a message is posted for each), and so does a
// non-real-time block that waits for the amplifier, which cannot count on the message thread
// (a host may block it, or run the bounce on it). Calls posted after close() are dropped.
class RigJobs final : public core::JobPool
{
public:
    RigJobs (juce::ThreadPool& jobPool, std::recursive_mutex& turn) : pool (jobPool), serviceTurn (turn) {}
    void addJob (std::function<void()> job) override;
    void postToMessageThread (std::function<void()> call) override;
    // The running pool job's shouldExit(): the pool asks it to stop when it is destroyed.
    bool exitRequested() const override;
    // The processor is going: nothing posted from now on reaches the block.
    void close();
    // Caller holds the service turn: runs, in order, every call that has come back.
    void runArrivals();
    // How many times calls were taken to be run: read in the service turn, it tells a waiter
    // whether the message thread ran them meanwhile.
    std::uint64_t arrivalsTaken();
    // Waits until a call has come back or calls were taken since `taken` (true), or until
    // `until` has passed (false).
    bool awaitArrival (std::uint64_t taken, std::chrono::steady_clock::time_point until);

private:
    juce::ThreadPool& pool;
    std::recursive_mutex& serviceTurn;
    // Pool threads read the token and queue their calls while close() resets it and the service
    // turn takes the calls: guarded. Taken by an audio thread only in a non-real-time block.
    std::mutex aliveMutex;
    std::condition_variable arrived;   // a call was queued (or the processor is going)
    std::shared_ptr<int> alive = std::make_shared<int> (0);
    std::vector<std::function<void()>> arrivals;
    std::uint64_t taken = 0;
};

namespace channels
{
class Channels;
class Engine;
}

class alignas (64) AmpProcessor : public juce::AudioProcessor,
                                  public juce::Timer,
                                  private juce::ValueTree::Listener
{
public:
    using LayoutOptions = veldra::LayoutOptions;

    // One parameter the audio thread guards before every block: a non-finite value becomes
    // the last finite one (keepLast) or the factory default.
    struct SanitiserEntry
    {
        std::atomic<float>* value;
        float fallback;
        bool keepLast;
        float lastGood;
    };

    // The two weighted microphone responses of a synthesised pair (48 kHz), already scaled and
    // equalised like the impulse they sum to. Built on the cabinet pool thread, then shared
    // read-only.
    struct CabParts
    {
        std::vector<float> micA, micB;
    };

    // One synthesis: the 24-bit WAV image and, for a pair, its parts. Passed by value; neither
    // pointee is written after the hand-over is built.
    struct CabHandover
    {
        std::shared_ptr<juce::MemoryBlock> wav;
        std::shared_ptr<const CabParts> parts;   // null when one microphone was rendered
    };

    struct DemoLoopSet
    {
        juce::StringArray titles, files;
        juce::String folder;   // the set's sub-folder of the loop folder ("" or "bass-clean")
    };

    // A demo loop read from its file, not yet playing: `error` is empty when it was read.
    struct DemoLoopRead
    {
        int index = 0;
        juce::AudioBuffer<float> loop;
        double rate = 0.0;   // the file's rate, 0 when it gives none
        juce::String error;  // why the loop could not be read, as demoError says it
    };

    static constexpr int stageCount = 15;

    explicit AmpProcessor (const Product& product);
    ~AmpProcessor() override;

    // For a process that ends without destroying the processor: stops the timer, waits out
    // every job of its pools (none is left half done) and writes the settings a later save was
    // due for. The processor plays nothing after it. Message thread.
    void finishForExit();

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout (const Product&,
                                                                                      const LayoutOptions&,
                                                                                      const device::DeviceLibrary&);
    static LayoutOptions layoutOptionsFor (const Product&, int stereoDefault);
    static juce::AudioProcessorEditor* makeFallbackEditor (AmpProcessor&);
    static juce::String productWebLink (const char* productId, bool standalone);
    static const DemoLoopSet& demoLoops (bool bass);
    static juce::String missingFileMessage (const juce::String& name, const juce::String& word);

    // Called on every editor the product's factory made, when the product has an engine
    // factory: the editor floor installs the missing-file banner here (message thread).
    using EditorDressing = void (*) (juce::AudioProcessorEditor&, AmpProcessor&);
    static inline EditorDressing editorDressing = nullptr;
    // The product's view flag: one per product for the life of the process (audio thread reads).
    static std::atomic<bool>* sharedRegistry (const Product& product);
    // The position text of stepped section `section` nearest to the knob value (0..1, ties to
    // even); empty for a continuous section, a section without positions or one out of range.
    static juce::String positionLabel (const core::CapturedBlock&, int section, float value);
    // "preamp_eq_b<band + 1><suffix>": the amplifier equaliser's band ids (suffix "_db", "_hz", "_q").
    static juce::String preampEqBandId (int band, const char* suffix);
    // The rig's tone sections in order, each replaced by its same-named replacement, followed by
    // the replacements that match no section.
    static std::vector<device::ToneSection> collectRigSections (const kestrune::rigplayer::RigPlayerMessageSide&);
    // Reads loop n (clamped) of the product's set. Any thread: touches no processor.
    static DemoLoopRead readDemoLoop (const Product& product, int n);
    // The process-wide cache of synthesised cabinets by cabinet text: without `store` the entry
    // for `text` (or an empty hand-over), with it the entry replaced and returned. Any thread.
    // Renders held nowhere else are kept up to cabCacheEntries and cabCacheBytes, the least
    // recently used let go first; a render some processor still holds is always kept.
    static constexpr std::size_t cabCacheEntries = 32, cabCacheBytes = std::size_t (64) << 20;
    static CabHandover cabPartsCache (const juce::String& text, const CabHandover* store = nullptr);
    static void releaseCabHandover (CabHandover& handover);

    // ---- host interface
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorParameter* getBypassParameter() const override { return bypassParameter; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    void processorLayoutsChanged() override;
    bool isBusesLayoutSupported (const BusesLayout&) const override;

    // ---- what the editor, the channel engine, the presets and the tool call (message thread)
    void timerCallback() override;
    // The parameters into the amplifier rig, the latency and the cabinet impulse: the timer's
    // engine step, also run by a preparation, a save and the channel code.
    void syncEngine();
    // The device step and the device choice it writes; each runs in the service turn.
    void syncPreampDevice();
    bool setPreampDevice (bool clearPositions);
    // Index of the library entry shown as `name`, else of the rig whose id is `name`; -1 when none.
    int findDevice (const std::string& name) const;
    juce::String readPreampDeviceChoice() const;
    juce::String missingFileText() const;
    // The same, read in the service turn (the caller holds it).
    juce::String readMissingFileText() const;
    // What the banner says of a bounce that began before its amplifier or cabinet was ready.
    juce::String bounceNotReadyMessage() const;
    // The rig player alone runs one block of silence (never heard), or `samples` of it when
    // fewer: it asks for the captures it lacks and warms those it has; false when the player is
    // not prepared. Only while nothing has been played since the preparation.
    bool preRollAmplifier (int samples = 0) noexcept;
    // Restarts the captures that resample and runs them on the silence they are restarted on
    // (the same number of samples whatever the block size), as an offline render starts.
    void preRollRestartedCaptures() noexcept;
    void refreshSavedState (bool force);
    // Loads loop n (clamped) of the product's set; on failure the playing loop and its index
    // stay and `demoError` says why. The same as installDemoLoop (readDemoLoop (product, n)).
    bool loadDemoLoop (int n);
    // Puts a loop that was read in place (the processor's rate for a file without one); a
    // failed read leaves the playing loop and its index and sets `demoError`.
    bool installDemoLoop (DemoLoopRead read);
    // Embeds an impulse file as the state's user cabinet; on refusal nothing in the state
    // changes and `cabIrError` says why. On success `cabIrError` is empty, or says that the
    // impulse is longer than the cabinet plays (the cabinet then keeps its impulse).
    bool loadUserCabIr (const juce::File& file);
    void requestCabSynth (const cabir::State& state, bool live);
    // The impulse of a choice given as cabinet text, from the process-wide cache or rendered on
    // the cabinet pool, adopted while the state still asks for exactly that text.
    void requestDrawnOnce (const cabir::State& choice, const juce::String& text);
    // Cabinet pool thread: the choice rendered (n 8192 with `preview`, else 16384), scaled, equalised
    // and written as a WAV. Throws what the render throws; `shouldStop` abandons it.
    CabHandover synthCabParts (const cabir::State& choice, bool preview, const std::function<bool()>& shouldStop = {});
    // Adopts a drawn-once render unless the state moved on (another cabinet text, or a user
    // impulse the store holds).
    void deliverDrawnOnce (const cabir::State& choice, const juce::String& text, const CabHandover& handover);
    // The steps a state tree read from a host block or a preset file goes through before it is
    // applied: its embedded impulses stored, its product stamp removed, older trims and cabinet
    // openings migrated, and the cabinet it names reloaded on the next engine sync.
    void readRestoredTree (juce::ValueTree& root);
    // Where the cabinet plays files: a state node (or every "state" below it) without a user
    // impulse takes the first usable file of the user's folder.
    void restoreCabIr (juce::ValueTree node);
    // The impulse the state selects now, from the parameter tree, the embedded store and the
    // engine's kind of cabinets.
    CabIrLibrary::CabIrChoice cabIrChoice() const;
    // The chain's per-stage load figures as the load overlay prints them.
    std::string loadReport() const;
    // Capture jobs queued or running on the rig pool (the offline host's readiness wait).
    bool rigJobsPending();
    // The capture the amplifier's blend leans on (the lower side up to half way, else the upper)
    // and the device pack it is read from (the library's first entry when none is selected);
    // empty while no rig is loaded. Read in the service turn.
    struct CaptureFile
    {
        std::shared_ptr<const device::DeviceLibrary::Pack> pack;
        std::string file;
    };
    std::optional<CaptureFile> nearestCapture();
    // Before the first block of a render (no block running): false while the cabinet's drawn
    // impulse is still being made; otherwise completes the convolver's switches on silence, so
    // the render has its cabinet from its first sample, and answers whether they completed.
    // Never waits; the message thread need not run for the cabinet to arrive.
    bool settleCabinetForBounce();
    // A non-real-time block: the capture loads the rig player asks for go to the rig pool and
    // their results are installed from here, without the message thread; a block waits for a
    // load in flight, and the first block after a preparation also pre-rolls the player on
    // silence until its captures are in and warm (at most cabinetWaitSeconds per preparation,
    // then the bounce is said to be without the amplifier). The offline host runs the first
    // block's wait itself before it reads the latency, which the captures set.
    void awaitAmplifierForBounce (bool firstBlock);

    // ==== The processor's state, grouped by the thread that writes it. Declaration order is the
    // teardown order, reversed: whatever a part points into is declared before it.

    // Fixed once the constructor has returned; any thread reads them.
    const Product* product;
    device::DeviceLibrary deviceLibrary;   // scanned once at construction
    int defaultDeviceIndex = 0;
    juce::AudioParameterBool* bypassParameter = nullptr;
    // The product's view flag: the editor's window menu writes it, the chain reads it.
    std::atomic<bool>* litByInstrument = nullptr;
    // The longest a non-real-time block waits for the cabinet's render, once per preparation
    // (a test may shorten it before the first preparation).
    // The same bound holds for the amplifier's captures.
    double cabinetWaitSeconds = 5.0;

    // Parts that keep their own thread rules, stated with each type: the parameter state (its
    // values atomics any thread may set, its tree the message thread's), the snapshot slots
    // (message thread), the update settings and check, the embedded impulse store (its own mutex).
    juce::AudioProcessorValueTreeState parameters;
    Workspace workspace;
    std::shared_ptr<prefs::UpdateStore> updateStore;
    std::unique_ptr<kestrune::appkit::UpdateChecker> updateChecker;
    state::EmbeddedIrStore embeddedIrs;

    // Written by the message thread (the timer's steps, the editor, the services) and read by
    // the audio thread once per block. Each is one atomic word the audio thread reads on its own.
    struct LiveSettings
    {
        // The gain knob of a device whose rig has no gain sweep: a level trim before the capture.
        std::atomic<float> gainTrim { 1.0f };
        std::atomic<float> boostDb { 0.0f };             // the capture trim the gain step chose
        std::atomic<int> boostSectionIndex { -1 };       // the rig section named "boost"; -1 for none
        // The cabinet mutes its output (its dry share too) while the chosen user impulse is not
        // in the store, or while its drawn cabinet's render is still on its way.
        std::atomic<bool> cabIrMissing { false };
        std::atomic<bool> cabAwaitingRender { false };
        std::atomic<bool> demoPlaying { false };         // the chain plays the demo loop for the input
        // Raised by the gate learner while a take listens; the chain's learner cells point here.
        std::atomic<std::uint8_t> gateLearnListening { 0 };
        std::atomic<int> scopeExponent { 11 };
    } toAudio;

    // Written by the audio thread and read by the editor, which takes the MIDI values by
    // exchanging them with -1. (The meters, load figures and analyser rings are the chain's own
    // records in chain.context, written the same way.)
    struct AudioReports
    {
        std::array<std::atomic<int>, 128> midiControllers {};
        std::atomic<int> lastProgramChange { -1 };
        std::atomic<std::int64_t> silentSamples { 0 };   // samples the time effects ran without channels
        // Blocks the host gave once prepared: the editor tells audio that stopped (a host that
        // suspends the plug-in, a device gone) from audio that is quiet by whether it counts on.
        std::atomic<std::uint32_t> blocks { 0 };
        // A non-real-time render began while its cabinet's render was still being made and gave
        // up waiting for it: the render starts with the cabinet muted. Kept until a later
        // render's first block finds its cabinet in place; the editor's banner shows it meanwhile.
        std::atomic<bool> bounceWithoutCabinet { false };
        // The same for the amplifier: its capture was not in and warm when the wait ended, so the
        // render starts without it.
        std::atomic<bool> bounceWithoutAmplifier { false };
    } fromAudio;

    // Written by whichever thread the host calls from: a restore (any thread), the layout
    // callback; the input channel also by the editor's input menu. Read by the audio thread and
    // the state writer.
    struct HostCalls
    {
        std::atomic<bool> stateReceived { false };   // set by every restore call, never cleared
        std::atomic<int> inputChannel { 0 };         // index into the input channel list
        std::atomic<int> restoreGeneration { 0 };    // restores accepted so far
        // The stereo mode the layout callback chose automatically (the first at construction).
        std::atomic<int> stereoDefault { 0 };
        // The input channels of the layout the host last set (construction, the layout callback),
        // for the editor's input menu: the framework's count is a plain field that a host's
        // wrapper sets on the host's thread.
        std::atomic<int> inputChannels { 0 };
        // The block size the host last prepared for, as it gave it (0 before a preparation), for
        // the load overlay beside hostRate(): the framework's figure is a plain field that a
        // host's wrapper sets on the host's thread, outside any preparation.
        std::atomic<int> preparedBlock { 0 };
    } fromHost;

    // The rate the host last prepared at (0 before a preparation). Any thread.
    double hostRate() const noexcept { return audio.hostRate.load(); }

    // The demo player's message side: a loop is read and put in place on the message thread; the
    // audio thread plays it only through the chain's loop record, whose lock word the message
    // thread holds while it changes the loop (withDemoLocked).
    struct DemoPlayer
    {
        int demoIndex = -1;
        juce::AudioBuffer<float> demoBuffer;
        double demoRate = 0.0;
        juce::String demoError;
    } demoPlayer;

    // State applications so far (the after-restore step counts them). Message thread.
    int restoreCount = 0;
    // The embedded impulses that restores and preset loads refused (the cabinet cannot read their
    // bytes): every one by its key, for the missing-file banner while a state names it, and those
    // of the last restore or load. Message thread.
    std::map<juce::String, state::RefusedIr> refusedIrs;
    std::vector<state::RefusedIr> lastRefusedIrs;


private:
    // Taken by a timer tick, an engine sync, a preparation and a state restore. Some hosts (LV2,
    // the Standalone's audio device) prepare on their own thread while the message thread keeps
    // ticking or restores; each rebuilds the cabinet, the rack or the amplifier rig, so they
    // take turns. Recursive: a tick, a preparation and a restore all run nested steps of it.
    mutable std::recursive_mutex serviceMutex;
    // Taken by a restore from a host thread while it sets its values, and by the message
    // thread's apply of such a restore from taking the current values in until they are set
    // again: a restore that begins during an apply sets its values after it, and an apply never
    // sets the values it took over those of a newer restore. Taken before serviceMutex.
    std::mutex restoreValuesMutex;
    mutable juce::String lastMissingFileText;   // missingFileText's last reading (message thread)
    int reportedLatency = -1;   // the latency the host was last given (under serviceMutex)

    // Declared before the pool so a load finishing while the pool shuts down still finds it.
    RigJobs rigJobs { rigPool, serviceMutex };
    juce::ThreadPool rigPool { 1 };

    // The chain's amplifier stage: the selected device's rig player, its two capture sides
    // blended by the gain knob, loaded on the rig pool. Its message half (the selection, the
    // captures asked for and in, the fits) is used in the service turn only: by the timer and
    // the message thread's steps, a preparation on a host thread, and a non-real-time block
    // that installs the captures a bounce waits for. Its player is the audio thread's. Code
    // outside the processor reaches it through a ServiceTurn. Destroyed before the pool.
    core::CapturedBlock rigBlock { rigJobs };

public:
    // Holds the service turn while it lives and gives the amplifier stage to its holder: the
    // one way code outside the processor reaches the rig. Not on a real-time block's path (the
    // turn may be held for as long as a tick takes).
    class ServiceTurn
    {
    public:
        explicit ServiceTurn (AmpProcessor& p) : hold (p.serviceMutex), block (p.rigBlock) {}
        core::CapturedBlock& rigBlock() const { return block; }

    private:
        std::lock_guard<std::recursive_mutex> hold;
        core::CapturedBlock& block;
    };

    // The tuner's detector, needle and strobe records (message thread), and the step's seams:
    // whether an editor shows the tuner (empty: the framework's active editor) and the
    // millisecond clock (empty: the framework's counter).
    TunerAnalysis tuner;
    std::function<bool()> tunerEditorOpen;
    std::function<std::uint32_t()> tunerClock;
    // The bass chain's module set (filters, gate, compressor, octave, envelope, equaliser,
    // chorus, delay, reverb, cabinet, limiter), attached to the chain at construction: prepared
    // with processing stopped, run by the audio thread.
    dsp::ChainRack rack;

private:
    // The cabinet's impulse as loaded and conditioned for its convolver. Written under cabIrMutex
    // (the slot's own) by the message thread, a preparation on a host thread, the cabinet pool's
    // thread (putting a committed synthesis in place) and a non-real-time block before it plays;
    // the convolver takes it into its inactive slot and the audio thread sees it only through the
    // switch flag. Every field below cabSeconds is guarded by cabIrMutex.
    struct CabinetImpulse
    {
        explicit CabinetImpulse (dsp::CabStage& stage) : cabStage (stage) {}
        dsp::CabStage& cabStage;
        channels::CabIrSlot cabSlot { cabStage.convolver };
        std::mutex& cabIrMutex { cabSlot.mutex };
        std::atomic<double> cabSeconds { 0.0 };   // the impulse's length; the host's tail query reads it
        // Raised by a preparation, a restore or an adoption (any of those threads): the next
        // engine sync loads the chosen impulse unless the slot already plays it.
        std::atomic<bool> cabReloadRequested { true };
        // The choice key of the impulse in the slot ("user:" and the store key for a synthesis
        // the pool put in place); empty once a preparation has emptied the slot.
        juce::String playingKey;
        // The state's user impulse and its choice key as the message thread last read them, for a
        // preparation on a host thread to load again.
        IrBytes chosenBytes;
        juce::String chosenKey;
        int committedGeneration = 0;   // the newest synthesis request that the state will adopt
        // The newest committed synthesis the pool made, kept until a newer one arrives, so that
        // whichever thread fills the slot next can put it in place before the message thread
        // has adopted it into the state.
        struct Arrival
        {
            int generation = 0;
            std::vector<float> samples;
            double rate = 48000.0;
            juce::String key;
        } arrival;
        // The slot plays silence until committedGeneration's synthesis arrives (mirrored in
        // toAudio.cabAwaitingRender); `arrived` is signalled whenever it stops waiting.
        bool awaitingRender = false;
        std::condition_variable arrived;
    } impulse { rack.cab };

    // The cabinet choice's bookkeeping and the synthesis results it has taken. Message thread.
    struct CabinetBook
    {
        int cabSynthApplied = 0;    // the newest synthesis result applied
        // The newest synthesis request whose result has reached the message thread (installed,
        // taken back or dropped).
        int cabSynthAnswered = 0;
        int lastCabIrIndex = -1;
        bool skipCabIndexChange = true;
        bool cabIsSynthesised = false;
        juce::String lastCabKey;
        juce::String liveCabOver;   // the state's choice key a live preview plays over
        std::shared_ptr<const CabParts> liveCabParts;   // the hand-over's current parts
        // The impulse the cabinet plays, as its bytes, choice key and (for a synthesised pair)
        // parts; generation counts publications.
        struct CurrentCabIr
        {
            IrBytes bytes;
            int generation = 0;
            bool valid = false;
            std::shared_ptr<const CabParts> parts;
            juce::String key;
        } currentCabIr;
        juce::String adoptedCabKey;   // the embedded key of the last adopted synthesis
        int cabHandOverVersion = 0;
        juce::String cabIrError;
    } cabinet;

    // The device, measurement and gain steps' caches, and the window after a restore in which
    // the device choice settles. Message thread (the channel code's device steps among it).
    struct DeviceSelection
    {
        int deviceRestoreTicks = 0;
        bool deviceSyncPrimed = false;
        float lastDeviceRaw = -1.0f, lastDeviceNorm = -1.0f;
        float lastMeasRaw[6] {}, lastMeasNorm[6] {};
        bool lastBoost = false;     // the engine boost state the gain step applied last
        double gainValue = 0.0;     // the sweep position the gain step handed to the rig last
        // The captured settings a stepped gain knob plays, as its text was last told (empty:
        // the knob plays its own value), and the sweep's step count.
        std::vector<double> shownGainSteps;
        std::int32_t shownGainSweep = 0;
        std::vector<std::string> shownOptions[2];   // the option names the two option switches show
        // Set when a parameter's texts changed without its value (the gain's played setting,
        // the option switches' names); the next service tick tells the host and clears it. Set
        // wherever the engine step runs, read by the timer.
        std::atomic<bool> hostTextsChanged { false };
        // What the steps read of the selected rig: its option controls, the gain settings it was
        // captured at and its tone sections, copied once per selection (the block's load
        // generation, which every change of the rig raises) instead of on every tick.
        // Shared, so a step holds the tables it started with even if a listener it notifies
        // selects again.
        struct RigTables
        {
            int generation = std::numeric_limits<int>::min();
            std::vector<core::SectionChoice> choices;
            int boostIndex = -1;   // the first or second option control when it is named "boost"
            std::vector<double> sweep;
            std::vector<device::ToneSection> sections;
        };
        std::shared_ptr<const RigTables> rigTables;
    } selection;

    // The six measurement knobs' cells, which the device and engine steps read on every tick,
    // resolved at construction (their ids are built strings); null where the layout lacks one.
    std::array<std::atomic<float>*, 6> measCells {};

    // Sized and set by prepareToPlay (on the host's thread, no block running); from then on the
    // audio thread's alone. The limiter's latency is also read by the timer's latency step.
    struct AudioSide
    {
        int preparedBlockSize = 0;
        double preparedRate = 48000.0;
        // The rate the host last prepared at, as it gave it (0 before a preparation), for the
        // message thread's steps: the framework's own figure is a plain field that a host's
        // wrapper sets on the host's thread, outside any preparation.
        std::atomic<double> hostRate { 0.0 };
        juce::AudioBuffer<float> workBuffer;
        struct Preparation
        {
            int lookAhead = 0, cabMaxSamples = 0, cabPartition = 0, alignmentDelay = 0, workChannels = 0;
            bool cabReady = false;
        } preparation;
        bool limiterReady = false;
        std::atomic<int> limiterLatency { 0 };
        float inputGain = 1.0f, outputGain = 1.0f;
        float hostBpm = 0.0f;                    // the play head's tempo (also read at construction)
        std::atomic<float> bypassCell { 0.0f };  // the bypass parameter as the chain reads it
        std::atomic<bool> firstBlockDue { true };   // raised by prepareToPlay, taken by the first block
        bool cabinetWaitGivenUp = false;            // a non-real-time block waited its longest
        bool amplifierWaitGivenUp = false;          // the same, for the amplifier's captures
        juce::AudioBuffer<float> preRollSilence;    // one block for the rig player's pre-roll
        // Built at construction, one per ranged parameter; lastGood is the audio thread's.
        std::vector<SanitiserEntry> sanitiser;
    } audio;

    // Raw parameter cells resolved at construction, read by the audio thread.
    std::array<std::atomic<float>*, stageCount> stageOnSwitch {}, stageInStrip {};
    std::atomic<float>* inTrim = nullptr;
    std::atomic<float>* outTrim = nullptr;
    std::atomic<float>* stereoModeParam = nullptr;
    // The amplifier equaliser's parameter cells, in the order updatePreampEq reads them.
    std::array<std::atomic<float>*, 20> eqParams {};

public:
    // The cabinet pool's jobs: numbered by the message thread, rendered one at a time on the
    // pool's thread, which alone uses the pair renderer. Every job and every result it posts
    // holds only a weak pointer to cabSynthAlive.
    struct CabinetJobs
    {
        std::atomic<int> cabSynthGeneration { 0 };   // the newest request
        std::shared_ptr<int> cabSynthAlive = std::make_shared<int> (0);
        std::unique_ptr<cabir::synth::PairRenderer> pairRenderer;   // created by the first synthesis
        // The message thread's: the cabinet texts the last restore asked for (the states it
        // keeps) and their renders as they arrive. Holding them keeps them in the process-wide
        // cache, which lets go of renders no one holds beyond its bound.
        juce::StringArray restoredTexts;
        std::map<juce::String, CabHandover> restoredRenders;
        juce::ThreadPool cabPool { 1 };
    } cabJobs;

    // The signal chain: its context holds the cells it reads and the records it writes, each
    // with its thread stated there.
    dsp::SignalChain chain;
    state::SavedBlock savedBlock;   // the host's state block; its own mutex
    state::RestoreNotice restoreNotice;   // why the last host block was refused; its own mutex

    std::unique_ptr<ProductEngine> engine;
    JUCE_DECLARE_WEAK_REFERENCEABLE (AmpProcessor)

protected:
    // One sub-block of at most preparedBlockSize samples through the chain (audio thread).
    virtual void runChain (juce::AudioBuffer<float>& block);
    // A channel-less sub-block: time-based stages keep advancing on silence (audio thread).
    virtual void runSilent (juce::AudioBuffer<float>& silence);
    void guardParameters() noexcept;

private:
    // The channel code's device steps keep the device caches.
    friend class channels::Channels;
    friend class channels::Engine;
    friend struct ProcessorProbe;      // tests read the private records

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { savedBlock.dirty.exchange (true); }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { savedBlock.dirty.exchange (true); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { savedBlock.dirty.exchange (true); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { savedBlock.dirty.exchange (true); }
    void valueTreeRedirected (juce::ValueTree&) override { savedBlock.dirty.exchange (true); }
    juce::ValueTree buildStateTree();
    void applyLiveState (const juce::ValueTree& live);

    float plain (const char* id) const;
    float norm (const char* id) const;
    void readHostTempo() noexcept;
    // Audio thread (and prepare): reads the amplifier equaliser's parameters and redesigns it
    // only when one of them changed.
    void updatePreampEq() noexcept;
    // The message side's cells the chain reads once per block (audio thread).
    void publishBlockCells() noexcept;
    // Runs fn on the chain's demo-loop record while holding its lock word (message thread).
    template <typename Fn>
    void withDemoLocked (Fn&& fn)
    {
        auto& demo = chain.context.demo;
        for (int expected = 0; ! demo.lock.compare_exchange_weak (expected, 1, std::memory_order_acquire); expected = 0)
            std::this_thread::yield();
        fn (demo);
        demo.lock.store (0, std::memory_order_release);
    }
    // The timer's steps (message thread).
    // A parameter a host set to a value that is no number (a NaN sent, or "nan" typed into its
    // text field) is set to what the audio side plays in its place, so the host reads, shows
    // and automates that value instead.
    void settleNonFiniteParameters();
    // The tuner's step: tuning and reference from the settings, then the needle and strobe
    // analysis of the tuner ring while an editor shows the tuner.
    void serviceTuner();
    // The amplifier blend's clean share and corner from "amp_blend_wet" / "amp_blend_hz"; the
    // first call also starts the background clean-path fits the blend aligns with.
    void refreshAmpBlend();
    void settleRestoredDevice();
    // The selected rig's tables, copied again when the rig has changed since they were.
    std::shared_ptr<const DeviceSelection::RigTables> rigTables();
    void syncMeasPosition (int section);
    void writePreampDeviceChoice (const juce::String& name);
    void resizeBypassWire();
    // The slot takes the samples, played as `key` (caller holds cabIrMutex).
    void installCab (std::vector<float> samples, double rate, const juce::String& key);
    void noteCabLoaded();                                          // caller holds cabIrMutex
    // Decodes and installs impulse file bytes; false (nothing changed) when they hold no samples.
    bool loadCabIrBytes (const juce::MemoryBlock& bytes, const juce::String& key);   // caller holds cabIrMutex
    void syncCabinet();
    // The cabinet step of a preparation on a host thread: loads what the message thread last
    // chose, or the synthesis that arrived or is on its way.
    void reloadCabinetOffMessageThread (int factoryIndex);
    // Caller holds cabIrMutex: the arrival into the slot; the wait's end.
    void placeArrival();
    void setCabinetAwaiting (bool awaiting);
    // Cabinet pool thread: a committed synthesis the job made (its WAV; null when it made nothing).
    void receiveCommittedRender (int generation, const std::shared_ptr<juce::MemoryBlock>& wav);
    // Replaces the cabinet book's currentCabIr unless it is valid and already holds `key`.
    void publishCabIr (IrBytes bytes, const juce::String& key, std::shared_ptr<const CabParts> parts);
    // A non-real-time block: while the cabinet waits for its render, waits for it (at most
    // cabinetWaitSeconds per preparation; the pool puts it in place, the message thread plays no
    // part); the first block after a preparation then completes the switches on silence.
    void awaitCabinetForBounce (bool firstBlock);
    // Caller holds cabIrMutex, no block running: switches completed on silence, a pending
    // impulse committed between them. True when the chosen impulse plays and none is left.
    bool finishCabinetOnSilence();
    // The saved state road (AmpProcessorState.cpp).
    void installStateHooks();
    // The timer's last block with the parameters' current values (any thread).
    void bringValuesUpToDate (juce::MemoryBlock& block) const;
    // The state tree's live values replaced by the parameters' current ones where they differ
    // (a moved measurement knob loses its position label), except the parameter `kept`; true
    // when any did. Any thread.
    bool takeCurrentValues (juce::ValueTree& root, const juce::String& kept = {}) const;
    // The tree of a host block this product restores; an invalid tree, and why in `why`, for
    // any other block.
    juce::ValueTree acceptedRestoreTree (const void* data, int sizeInBytes, juce::String& why) const;
    // Applies an accepted restore; one that a later restore has superseded only counts itself done.
    void applyState (juce::ValueTree root, int generation);
    // The message thread's apply of a restore a host thread made: the values moved since it
    // returned are kept.
    void applyPostedState (juce::ValueTree root, int generation);
    // Sets the parameters to a restored live state's values on the calling thread.
    void publishRestoredValues (const juce::ValueTree& live);
    void reloadRestoredCabinet (const juce::ValueTree& root);
    void syncAfterRestore();
    void adoptCabIr (const cabir::State&, const juce::MemoryBlock& wav, std::shared_ptr<const CabParts>);
    void requestRestoredCabinets (const juce::ValueTree& root);
    void handleCabResult (int generation, bool live, int requestRestoreCount, std::shared_ptr<juce::MemoryBlock> wav,
                          std::shared_ptr<const CabParts> parts, const cabir::State& state);
    // The saved state names a device the library lacks: keep the name and leave the block
    // without a rig; and the reverse, once the library has it (or the state names none).
    void recordMissingDevice (const std::string& name);
    void forgetMissingDevice();
};
} // namespace veldra
