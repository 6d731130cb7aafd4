#pragma once
// The plug-in's processor: what a host creates, prepares, renders and saves.
//
// Threads: the constructor, destructor, timer tick (30 Hz), editor and the demo / IR /
// cabinet services run on the message thread; processBlock runs on the host's audio thread and
// never allocates, locks or touches a file; prepareToPlay runs with processing stopped.
// Members shared across threads are atomics (or guarded by the named mutex / spin lock).
#include "appkit/UpdateChecker.h"
#include "channels/CabIrSlot.h"
#include "channels/ProductEngine.h"
#include "channels/impulses/CabIrLibrary.h"
#include "channels/impulses/CabIrStore.h"
#include "dsp/chain/ChainRack.h"
#include "dsp/chain/SignalChain.h"
#include "processor/LayoutOptions.h"
#include "processor/Product.h"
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
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace veldra
{
// The rig block's view of the processor's one-thread pool. Jobs run on the pool thread; their
// results come back on the message thread inside the service turn, so they never meet a
// preparation running on a host thread. Calls posted after close() are dropped.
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

private:
    juce::ThreadPool& pool;
    std::recursive_mutex& serviceTurn;
    // Pool threads read the token (to post) while close() resets it: guarded. Never taken on
    // the audio thread.
    std::mutex aliveMutex;
    std::shared_ptr<int> alive = std::make_shared<int> (0);
};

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

    static constexpr int stageCount = 15;

    explicit AmpProcessor (const Product& product);
    ~AmpProcessor() override;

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

    // ---- host interface
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    double getTailLengthSeconds() const override;
    // An offline render's block split at the cabinet (the offline host, on the message thread,
    // nothing else processing): the stages before the cabinet while its impulse is still being
    // made, later the cabinet and the rest on the same block, blocks in order. Only for a block
    // that processBlock would run in place (at most the prepared size, every prepared channel);
    // false leaves the block as it came. The halves together give the samples processBlock gives.
    bool processUpToCabinet (juce::AudioBuffer<float>& block, dsp::SignalChain::HeldBlock& held);
    void processFromCabinet (juce::AudioBuffer<float>& block, dsp::SignalChain::HeldBlock& held);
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

    // ---- message thread services
    void timerCallback() override;
    void syncEngine();
    // The tuner's step of the timer: tuning and reference from the settings, then the needle
    // and strobe analysis of the tuner ring while an editor shows the tuner.
    void serviceTuner();
    // The amplifier blend's clean share and corner from "amp_blend_wet" / "amp_blend_hz"; the
    // first call also starts the background clean-path fits the blend aligns with.
    void refreshAmpBlend();
    void settleRestoredDevice();
    void syncPreampDevice();
    bool setPreampDevice (bool clearPositions);
    void syncMeasPosition (int section);
    // The position text of stepped section `section` nearest to the knob value (0..1, ties to
    // even); empty for a continuous section, a section without positions or one out of range.
    static juce::String positionLabel (const core::CapturedBlock&, int section, float value);
    // "preamp_eq_b<band + 1><suffix>": the amplifier equaliser's band ids (suffix "_db", "_hz", "_q").
    static juce::String preampEqBandId (int band, const char* suffix);
    // The rig's tone sections in order, each replaced by its same-named replacement, followed by
    // the replacements that match no section.
    static std::vector<device::ToneSection> collectRigSections (const kestrune::rigplayer::RigPlayerMessageSide&);
    // Index of the library entry shown as `name`, else of the rig whose id is `name`; -1 when none.
    int findDevice (const std::string& name) const;
    juce::String readPreampDeviceChoice() const;
    void writePreampDeviceChoice (const juce::String& name);
    juce::String missingFileText() const;
    void refreshSavedState (bool force);

    // Loads loop n (clamped) of the product's set; on failure the playing loop and its index
    // stay and `demoError` says why. The same as installDemoLoop (readDemoLoop (product, n)).
    bool loadDemoLoop (int n);
    // A demo loop read from its file, not yet playing: `error` is empty when it was read.
    struct DemoLoopRead
    {
        int index = 0;
        juce::AudioBuffer<float> loop;
        double rate = 0.0;   // the file's rate, 0 when it gives none
        juce::String error;  // why the loop could not be read, as demoError says it
    };
    // Reads loop n (clamped) of the product's set. Any thread: touches no processor.
    static DemoLoopRead readDemoLoop (const Product& product, int n);
    // Message thread: puts a loop that was read in place (the processor's rate for a file
    // without one); a failed read leaves the playing loop and its index and sets `demoError`.
    bool installDemoLoop (DemoLoopRead read);
    // Embeds an impulse file as the state's user cabinet; on refusal nothing in the state
    // changes and `cabIrError` says why. On success `cabIrError` is empty, or says that the
    // impulse is longer than the cabinet plays (the cabinet then keeps its impulse).
    bool loadUserCabIr (const juce::File& file);
    void requestCabSynth (const cabir::State& state, bool live);
    // Message thread: the impulse of a choice given as cabinet text, from the process-wide cache
    // or rendered on the cabinet pool, adopted while the state still asks for exactly that text.
    void requestDrawnOnce (const cabir::State& choice, const juce::String& text);
    // Cabinet pool thread: the choice rendered (n 8192 with `preview`, else 16384), scaled, equalised
    // and written as a WAV. Throws what the render throws; `shouldStop` abandons it.
    CabHandover synthCabParts (const cabir::State& choice, bool preview, const std::function<bool()>& shouldStop = {});
    // The process-wide cache of synthesised cabinets by cabinet text: without `store` the entry
    // for `text` (or an empty hand-over), with it the entry replaced and returned. Any thread.
    static CabHandover cabPartsCache (const juce::String& text, const CabHandover* store = nullptr);
    static void releaseCabHandover (CabHandover& handover);
    // Message thread: adopts a drawn-once render unless the state moved on (another cabinet
    // text, or a user impulse the store holds).
    void deliverDrawnOnce (const cabir::State& choice, const juce::String& text, const CabHandover& handover);

    // The chain's per-stage load figures as the load overlay prints them.
    std::string loadReport() const;

    // ---- members (declaration order is the teardown order, reversed)
    int preparedBlockSize = 0;
    std::vector<SanitiserEntry> sanitiser;
    const Product* product;
    device::DeviceLibrary deviceLibrary;   // scanned once at construction; read only afterwards
    juce::AudioProcessorValueTreeState parameters;
    Workspace workspace;

    int deviceRestoreTicks = 0;
    bool deviceSyncPrimed = false;
    float lastDeviceRaw = -1.0f, lastDeviceNorm = -1.0f;
    float lastMeasRaw[6] {}, lastMeasNorm[6] {};

    std::shared_ptr<prefs::UpdateStore> updateStore;
    std::unique_ptr<kestrune::appkit::UpdateChecker> updateChecker;

    // Held by a timer tick, an engine sync, a preparation and a state restore. Some hosts (LV2,
    // the Standalone's audio device) prepare on their own thread while the message thread keeps
    // ticking or restores; each rebuilds the cabinet, the rack or the amplifier rig, so they
    // take turns. Recursive: a tick, a preparation and a restore all run nested steps of it.
    std::recursive_mutex serviceMutex;

    // Declared before the pool so a load finishing while the pool shuts down still finds it.
    RigJobs rigJobs { rigPool, serviceMutex };
    juce::ThreadPool rigPool { 1 };
    std::atomic<int> cabSynthGeneration { 0 };
    int cabSynthApplied = 0;
    // The newest synthesis request whose result has reached the message thread (installed,
    // taken back or dropped). Message thread.
    int cabSynthAnswered = 0;
    // The cabinet has no impulse yet because its drawn cabinet's render is on its way: written by
    // the message thread, read by the audio thread, which mutes the cabinet's output (its dry
    // share too) as for a missing file until the render lands.
    std::atomic<bool> cabAwaitingRender { false };
    // Raised by the message thread's cabinet step when no synthesis is outstanding and the
    // chosen impulse is committed to the convolver; read by the audio thread of a non-real-time
    // render, which waits for it before its first block. Lowered by a new request.
    std::atomic<bool> cabinetInPlace { false };
    // Raised by prepareToPlay; taken by the first block after it.
    std::atomic<bool> firstBlockDue { true };
    std::shared_ptr<int> cabSynthAlive = std::make_shared<int> (0);
    // Used only by the cabinet pool's one job at a time; created by the first synthesis.
    std::unique_ptr<cabir::synth::PairRenderer> pairRenderer;
    juce::ThreadPool cabPool { 1 };

    std::atomic<int> lastProgramChange { -1 };
    std::array<std::atomic<int>, 128> midiControllers {};
    // The chain's amplifier stage: the selected device's rig player, its two capture sides
    // blended by the gain knob, loaded on the rig pool. Destroyed before the pool.
    core::CapturedBlock rigBlock { rigJobs };
    // The gain knob of a device whose rig has no gain sweep: a level trim before the capture
    // (message thread writes, audio thread reads).
    std::atomic<float> gainTrim { 1.0f };
    bool lastBoost = false;         // the engine boost state the gain step applied last
    double gainValue = 0.0;         // the sweep position the gain step handed to the rig last
    // The tuner's detector, needle and strobe records (message thread), and the step's seams:
    // whether an editor shows the tuner (empty: the framework's active editor) and the
    // millisecond clock (empty: the framework's counter).
    TunerAnalysis tuner;
    std::function<bool()> tunerEditorOpen;
    std::function<std::uint32_t()> tunerClock;
    // Raised by the gate learner while a take listens; the chain's learner cells point here.
    std::atomic<std::uint8_t> gateLearnListening { 0 };
    std::atomic<int> scopeExponent { 11 };
    std::atomic<bool>* litByInstrument = nullptr;

    std::atomic<int> inputChannel { 0 };       // message thread writes, audio thread reads
    std::atomic<float> boostDb { 0.0f };       // message thread writes, audio thread reads
    std::atomic<int> boostSectionIndex { -1 }; // message thread writes, audio thread reads

    std::array<std::atomic<float>*, stageCount> stageOnSwitch {}, stageInStrip {};
    std::atomic<float>* inTrim = nullptr;
    std::atomic<float>* outTrim = nullptr;
    std::atomic<float>* stereoModeParam = nullptr;
    float hostBpm = 0.0f;                      // audio thread (and construction)
    juce::AudioParameterBool* bypassParameter = nullptr;
    int defaultDeviceIndex = 0;
    std::atomic<bool> stateReceived { false };   // set by any restore call (any thread), never cleared
    int stereoDefault = 0;

    std::atomic<double> cabSeconds { 0.0 };    // impulse length, read by getTailLengthSeconds
    // The bass chain's module set (filters, gate, compressor, octave, envelope, equaliser,
    // chorus, delay, reverb, cabinet, limiter), attached to the chain at construction. The
    // cabinet's convolver takes impulses on the message thread (inactive slot).
    dsp::ChainRack rack;
    dsp::CabStage& cabStage { rack.cab };
    // The cabinet's impulse as loaded and conditioned for the cabinet's convolver: message
    // thread (and prepare), under cabIrMutex, the slot's own mutex.
    channels::CabIrSlot cabSlot { rack.cab.convolver };
    std::mutex& cabIrMutex { cabSlot.mutex };
    int lastCabIrIndex = -1;
    bool skipCabIndexChange = true;
    std::atomic<bool> cabReloadRequested { true };
    std::atomic<const juce::MemoryBlock*> currentUserIrBytes { nullptr };
    IrBytes currentUserIrHold;
    std::atomic<bool> cabIrMissing { false };
    bool cabIsSynthesised = false;
    juce::String lastCabKey;
    juce::String liveCabOver;   // the state's choice key a live preview plays over
    std::shared_ptr<const CabParts> liveCabParts;   // the hand-over's current parts
    // The impulse the cabinet plays, as its bytes, choice key and (for a synthesised pair) parts;
    // generation counts publications. Message thread.
    struct CurrentCabIr
    {
        IrBytes bytes;
        int generation = 0;
        bool valid = false;
        std::shared_ptr<const CabParts> parts;
        juce::String key;
    } currentCabIr;
    juce::String adoptedCabKey;   // the embedded key of the last adopted synthesis
    // Replaces currentCabIr unless it is valid and already holds `key`.
    void publishCabIr (IrBytes bytes, const juce::String& key, std::shared_ptr<const CabParts> parts);
    int cabHandOverVersion = 0;
    int restoreCount = 0;
    juce::String cabIrError;

    state::EmbeddedIrStore embeddedIrs;
    // The embedded impulses that restores and preset loads refused (the cabinet cannot read their
    // bytes): every one by its key, for the missing-file banner while a state names it, and those
    // of the last restore or load. Message thread.
    std::map<juce::String, state::RefusedIr> refusedIrs;
    std::vector<state::RefusedIr> lastRefusedIrs;

    // Demo player: the loop's samples and the chain's loop record change only while the
    // message thread holds the record's lock word; the audio thread only tries it.
    int demoIndex = -1;
    juce::AudioBuffer<float> demoBuffer;
    double demoRate = 0.0;
    std::atomic<bool> demoPlaying { false };
    juce::String demoError;

    // The signal chain and the cell through which it sees the bypass parameter.
    dsp::SignalChain chain;
    std::atomic<float> bypassCell { 0.0f };   // audio thread mirrors bypassParameter into it

    juce::AudioBuffer<float> workBuffer;
    double preparedRate = 48000.0;
    bool limiterReady = false;
    std::atomic<int> limiterLatency { 0 };
    int reportedLatency = -1;
    // The amplifier equaliser's parameter cells, in the order updatePreampEq reads them.
    std::array<std::atomic<float>*, 20> eqParams {};
    struct Preparation
    {
        int lookAhead = 0, cabMaxSamples = 0, cabPartition = 0, alignmentDelay = 0, workChannels = 0;
        bool cabReady = false;
    } preparation;
    float inputGain = 1.0f, outputGain = 1.0f;
    std::atomic<std::int64_t> silentSamples { 0 };   // the delay/reverb clock of channel-less blocks

    state::SavedBlock savedBlock;   // the host's state block; its own mutex

    std::unique_ptr<ProductEngine> engine;
    JUCE_DECLARE_WEAK_REFERENCEABLE (AmpProcessor)

protected:
    // One sub-block of at most preparedBlockSize samples through the chain (audio thread).
    virtual void runChain (juce::AudioBuffer<float>& block);
    // A channel-less sub-block: time-based stages keep advancing on silence (audio thread).
    virtual void runSilent (juce::AudioBuffer<float>& silence);
    void guardParameters() noexcept;

private:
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
    void resizeBypassWire();
    void installCab (std::vector<float> samples, double rate);   // caller holds cabIrMutex
    void noteCabLoaded();                                          // caller holds cabIrMutex
    void loadCabIrBytes (const juce::MemoryBlock& bytes);
    void syncCabinet();
    // A non-real-time render's first block after a preparation: waits (at most a few seconds,
    // never on the message thread) until the cabinet the state chooses is in place, completing
    // the convolver's switches on silence, so the render has its cabinet from the first sample.
    void awaitCabinetForOfflineRender();
    // The saved state road (AmpProcessorState.cpp).
    void installStateHooks();
    // The tree of a host block this product restores; an invalid tree for any other block.
    juce::ValueTree acceptedRestoreTree (const void* data, int sizeInBytes) const;
    // Applies an accepted restore; one that a later restore has superseded only counts itself done.
    void applyState (juce::ValueTree root, int generation);
    // Sets the parameters to a restored live state's values on the calling thread.
    void publishRestoredValues (const juce::ValueTree& live);
    std::atomic<int> restoreGeneration { 0 };   // accepted restores so far; any thread
    void reloadRestoredCabinet (const juce::ValueTree& root);
public:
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
private:
    void syncAfterRestore();
    void adoptCabIr (const cabir::State&, const juce::MemoryBlock& wav, std::shared_ptr<const CabParts>);
    void requestRestoredCabinets (const juce::ValueTree& node);
    void handleCabResult (int generation, bool live, int requestRestoreCount, std::shared_ptr<juce::MemoryBlock> wav,
                          std::shared_ptr<const CabParts> parts, const cabir::State& state);
    // The saved state names a device the library lacks: keep the name and leave the block
    // without a rig; and the reverse, once the library has it (or the state names none).
    void recordMissingDevice (const std::string& name);
    void forgetMissingDevice();
};
} // namespace veldra
