// The services around the cabinet and the demo player: the cabinet impulse that follows the
// parameters and the state, user impulse import, cabinet synthesis requests (whose committed
// result the pool's thread puts in the cabinet itself) and a bounce's wait for it, and the demo
// loop loader. Message thread, except where a function says otherwise.
#include "processor/AmpProcessor.h"
#include "channels/impulses/CabIrLibrary.h"
#include "channels/impulses/FileBytes.h"
#include "channels/impulses/GuardedReader.h"

#include "appkit/Paths.h"
#include "audiofile/ByteSource.h"
#include "processor/PrepareSizes.h"
#include "processor/SharedConstants.h"

#include <chrono>

namespace veldra
{
namespace
{
CabIrLibrary::ProductKey irProduct (const Product& product) { return { product.id, product.isBass() }; }

// Placeholder impulses: their keys name no choice, so a choice is never taken as already playing.
const juce::String silenceKey { "silence" }, unityKey { "unity" };

struct CabSynthJob final : juce::ThreadPoolJob
{
    using Deliver = std::function<void (int, bool, int, std::shared_ptr<juce::MemoryBlock>, std::shared_ptr<const AmpProcessor::CabParts>,
                                        const cabir::State&)>;
    using Arrive = std::function<void (int, const std::shared_ptr<juce::MemoryBlock>&)>;

    CabSynthJob (AmpProcessor& p, std::weak_ptr<int> a, int g, cabir::State s, bool l, int r, Arrive made, Deliver deliver)
        : juce::ThreadPoolJob ("lambda"), processor (p), alive (std::move (a)), generation (g), state (std::move (s)),
          live (l), restores (r), onMade (std::move (made)), onResult (std::move (deliver))
    {
    }

    JobStatus runJob() override
    {
        if (processor.cabJobs.cabSynthGeneration.load() != generation)
            return jobHasFinished;   // superseded before it started: no render
        // A failed or stopped synthesis posts nothing; no exception leaves the pool job.
        AmpProcessor::CabHandover h;
        try
        {
            h = processor.synthCabParts (state, live, [this] { return shouldExit(); });
        }
        catch (...)
        {
            h = {};
        }
        if (shouldExit())
            return jobHasFinished;
        // A committed synthesis goes to the cabinet from here, so a bounce waiting for it never
        // waits for the message thread; the state adopts it when the result arrives there.
        if (! live)
            onMade (generation, h.wav);
        if (h.wav == nullptr || h.wav->isEmpty())
            return jobHasFinished;
        juce::MessageManager::callAsync ([alive = alive, deliver = onResult, g = generation, l = live, r = restores,
                                          wav = h.wav, parts = h.parts, s = state] {
            if (alive.lock() != nullptr)
                deliver (g, l, r, wav, parts, s);
        });
        return jobHasFinished;
    }

    AmpProcessor& processor;
    std::weak_ptr<int> alive;
    int generation;
    cabir::State state;
    bool live;
    int restores;
    Arrive onMade;
    Deliver onResult;
};
} // namespace

void AmpProcessor::installCab (std::vector<float> samples, double rate, const juce::String& key)
{
    // The slot conditions it for the convolver, which takes it into its inactive slot; the
    // commit finishes on a later tick when a switch is still running.
    const std::lock_guard stageLock (impulse.cabStage.libraryLock);
    impulse.cabSlot.load (std::move (samples), rate > 0.0 ? rate : 48000.0);
    impulse.playingKey = key;
    noteCabLoaded();
}

void AmpProcessor::noteCabLoaded()
{
    impulse.cabSeconds.store (impulse.cabSlot.irSeconds);
    if (impulse.cabSlot.ready)
    {
        // A converted impulse keeps its kernel's ringing ahead of the first sample: the dry mix
        // waits as long.
        impulse.cabStage.dryLead.store (impulse.cabSlot.lead);
        impulse.cabStage.irSeconds.store (impulse.cabSlot.irSeconds);
        impulse.cabStage.irChanged.store (true);
    }
}

bool AmpProcessor::loadCabIrBytes (const juce::MemoryBlock& bytes, const juce::String& key)
{
    auto decoded = cabir_bytes::decode (bytes);
    if (decoded.samples.empty())
        return false;
    installCab (std::move (decoded.samples), decoded.sampleRate, key);
    return true;
}

void AmpProcessor::setCabinetAwaiting (bool awaiting)
{
    impulse.awaitingRender = awaiting;
    toAudio.cabAwaitingRender.store (awaiting);
    if (! awaiting)
        impulse.arrived.notify_all();
}

void AmpProcessor::placeArrival()
{
    // A render that made nothing leaves the cabinet passing the sound, as an unreadable factory
    // impulse does; a made one is copied in, since a later preparation may need it again.
    if (impulse.arrival.samples.empty())
        installCab ({ 1.0f }, 48000.0, impulse.arrival.key);
    else
        installCab (impulse.arrival.samples, impulse.arrival.rate, impulse.arrival.key);
    setCabinetAwaiting (false);
}

void AmpProcessor::syncCabinet()
{
    const bool bass = product->kind == ProductKind::bass;
    // Cabinet filters (the bass product plays its cabinets without them), set before the choice so
    // an impulse loaded below is shaped with them.
    {
        channels::CabIrShaping now;
        now.trimOn = ! bass && plain ("cab_trim_on") > 0.5f;
        now.trim = plain ("cab_trim");
        now.hpfOn = ! bass && plain ("cab_hpf_on") > 0.5f;
        now.hpfHz = plain ("cab_hpf_hz");
        now.hpfSlope = channels::cabSlopeFromChoice (plain ("cab_hpf_slope"));
        now.lpfOn = ! bass && plain ("cab_lpf_on") > 0.5f;
        now.lpfHz = plain ("cab_lpf_hz");
        now.lpfSlope = channels::cabSlopeFromChoice (plain ("cab_lpf_slope"));
        now.phaseInvert = plain ("cab_phase") > 0.5f;
        std::lock_guard lock (impulse.cabIrMutex);
        const std::lock_guard stageLock (impulse.cabStage.libraryLock);
        if (impulse.cabSlot.setShaping (now) && ! impulse.cabSlot.ir.empty())
            noteCabLoaded();
    }

    // The impulse the state chooses.
    auto* cabIr = parameters.getParameter ("cab_ir");
    const int idx = cabIr != nullptr ? static_cast<int> (std::nearbyint (cabIr->convertFrom0to1 (cabIr->getValue()))) : 29;
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        if (impulse.cabReloadRequested.exchange (false))
            reloadCabinetOffMessageThread (idx);
        return;
    }

    if (! cabinet.skipCabIndexChange && idx != cabinet.lastCabIrIndex)
    {
        for (auto id : { "cab_ir_user", "cab_ir_name", "cab_ir_from" })
            parameters.state.removeProperty (id, nullptr);
        restoreCabIr (parameters.state);
    }
    cabinet.skipCabIndexChange = false;
    cabinet.lastCabIrIndex = idx;

    const auto choice = cabIrChoice();
    const auto& missing = choice.missing;
    const auto& userBytes = choice.embedded;
    const auto key = choice.key();
    {
        std::lock_guard lock (impulse.cabIrMutex);
        impulse.chosenBytes = userBytes;
        impulse.chosenKey = key;
    }
    toAudio.cabIrMissing.store (missing.isNotEmpty());

    // A pending impulse is committed once the convolver's switch has finished.
    auto commitPending = [this] {
        std::lock_guard lock (impulse.cabIrMutex);
        const std::lock_guard stageLock (impulse.cabStage.libraryLock);
        if (! impulse.cabSlot.ready && impulse.cabSlot.commit())
            noteCabLoaded();
    };
    // A live preview plays on until the state's own choice changes.
    const bool unchanged = key == cabinet.lastCabKey || (cabinet.cabIsSynthesised && key == cabinet.liveCabOver);
    if (! impulse.cabReloadRequested.exchange (false) && unchanged)
    {
        commitPending();
        return;
    }
    cabinet.lastCabKey = key;
    cabinet.cabIsSynthesised = false;

    IrBytes published;
    std::shared_ptr<const CabParts> parts;
    {
        std::lock_guard lock (impulse.cabIrMutex);
        bool awaiting = false;
        if (missing.isNotEmpty())
            installCab ({ 0.0f }, 48000.0, key);   // a missing user file plays silence until chosen again
        else if (userBytes != nullptr)
        {
            // An impulse the slot already plays (a synthesis the pool put in place) stays as it is.
            if (impulse.playingKey != key)
                loadCabIrBytes (*userBytes, key);
            published = userBytes;
            parts = choice.user == cabinet.adoptedCabKey ? cabinet.liveCabParts : nullptr;
        }
        else if (const auto factory = CabIrLibrary::factoryIr (irProduct (*product), idx); factory.data != nullptr)
        {
            published = std::make_shared<const juce::MemoryBlock> (factory.data, static_cast<size_t> (factory.size));
            loadCabIrBytes (*published, key);
        }
        else if (bass)
        {
            // With drawn cabinets the impulse is a render: the pool's, when it has arrived and no
            // newer request was made; silence while one is on its way, so the raw amplifier is
            // never heard, and the convolver's switch fades the cabinet in. Otherwise the factory
            // impulse could not be read and the cabinet passes the sound.
            const auto& arrival = impulse.arrival;
            if (arrival.generation > 0 && arrival.generation == cabJobs.cabSynthGeneration.load())
            {
                if (impulse.playingKey != arrival.key)
                    placeArrival();
            }
            else
            {
                awaiting = engine != nullptr && engine->fixedCabinets() && cabinet.cabSynthAnswered < cabJobs.cabSynthGeneration.load();
                installCab ({ awaiting ? 0.0f : 1.0f }, 48000.0, awaiting ? silenceKey : unityKey);
            }
        }
        setCabinetAwaiting (awaiting);
    }
    publishCabIr (std::move (published), key, std::move (parts));
    commitPending();
}

void AmpProcessor::reloadCabinetOffMessageThread (int factoryIndex)
{
    std::lock_guard lock (impulse.cabIrMutex);
    if (toAudio.cabIrMissing.load())
        installCab ({ 0.0f }, 48000.0, impulse.chosenKey);
    else if (impulse.chosenBytes != nullptr)
        loadCabIrBytes (*impulse.chosenBytes, impulse.chosenKey);
    else if (const auto factory = CabIrLibrary::factoryIr (irProduct (*product), factoryIndex); factory.data != nullptr)
        loadCabIrBytes (juce::MemoryBlock (factory.data, static_cast<size_t> (factory.size)), "factory:" + juce::String (factoryIndex));
    else if (product->kind == ProductKind::bass && engine != nullptr && engine->fixedCabinets())
    {
        // The drawn cabinet: the render that arrived for the newest request, or silence while
        // the one the state asked for is on its way (the pool puts it in place when it comes).
        const int newest = cabJobs.cabSynthGeneration.load();
        if (impulse.arrival.generation > 0 && impulse.arrival.generation == newest)
            placeArrival();
        else if (impulse.committedGeneration == newest && impulse.arrival.generation < newest)
        {
            installCab ({ 0.0f }, 48000.0, silenceKey);
            setCabinetAwaiting (true);
        }
    }
}

void AmpProcessor::publishCabIr (IrBytes bytes, const juce::String& key, std::shared_ptr<const CabParts> parts)
{
    if (cabinet.currentCabIr.valid && cabinet.currentCabIr.key == key)
        return;
    cabinet.currentCabIr.bytes = std::move (bytes);
    cabinet.currentCabIr.parts = std::move (parts);
    cabinet.currentCabIr.key = key;
    cabinet.currentCabIr.valid = true;
    ++cabinet.currentCabIr.generation;
}

CabIrLibrary::CabIrChoice AmpProcessor::cabIrChoice() const
{
    const auto* cabIr = parameters.getParameter ("cab_ir");
    const float row = cabIr != nullptr ? cabIr->convertFrom0to1 (cabIr->getValue()) : static_cast<float> (shared::defaultFactoryCabIr);
    return { parameters.state, row, embeddedIrs, engine != nullptr && engine->fixedCabinets(), irProduct (*product) };
}

void AmpProcessor::restoreCabIr (juce::ValueTree node)
{
    // Only where the cabinet plays files: with fixed cabinets a stray file in the user's folder
    // must not replace a restored cabinet whose render is still on its way.
    if (! node.isValid() || product->kind != ProductKind::bass || engine == nullptr || engine->fixedCabinets())
        return;
    if (! node.hasType ("state"))
    {
        for (auto child : node)
            restoreCabIr (child);
        return;
    }
    if (node.getProperty ("cab_ir_user").toString().isNotEmpty())
        return;
    const auto folder = CabIrLibrary::userIrFolder (product->id);
    juce::Array<juce::File> files;
    CabIrLibrary::flattenIrTree (CabIrLibrary::scanIrFiles (folder), files);
    for (const auto& f : files)
    {
        juce::MemoryBlock bytes;
        if (file_bytes::read (f, static_cast<juce::int64> (CabIrLibrary::maxIrBytes), bytes).isNotEmpty()
            || CabIrLibrary::readerFor (bytes.getData(), bytes.getSize()) == nullptr)
            continue;
        const auto key = CabIrLibrary::storeEmbeddedIr (embeddedIrs, bytes);
        if (key.isEmpty())
            continue;
        CabIrLibrary::noteUserIr (node, f, folder, key);
        return;
    }
}

// ---- user impulse import

bool AmpProcessor::loadUserCabIr (const juce::File& file)
{
    auto refuse = [this, &file] (const juce::String& why) {
        cabinet.cabIrError = "'" + file.getFileName() + "' " + why;
        return false;
    };
    if (! file.exists() || file.isDirectory())
        return refuse ("was not found");
    if (file.getSize() == 0 && file_bytes::isRegular (file))
        return refuse ("is empty");
    juce::MemoryBlock bytes;
    if (const auto why = file_bytes::read (file, static_cast<juce::int64> (cabir_bytes::maxEmbeddedBytes), bytes); why.isNotEmpty())
        return refuse (why.startsWith ("is larger") ? juce::String ("is larger than 8 MiB, the most a project can embed") : why);
    juce::String unreadable;
    auto reader = cabir_bytes::readerFor (bytes, &unreadable);
    if (reader == nullptr)
        return refuse (unreadable);
    // A file whose samples are all NaN or infinite would only silence the cabinet.
    if (cabir_bytes::readFirstChannel (*reader, &unreadable).empty())
        return refuse (unreadable);
    // Stored whatever its length; the cabinet's convolver holds at most 5 seconds and keeps the
    // impulse it had for a longer one, which the notice says.
    const double rate = reader->sampleRate > 0 ? reader->sampleRate : 48000.0;
    const bool tooLong = reader->lengthInSamples > prep::cabConvolverMaxSamples (rate);
    reader.reset();
    const auto key = embeddedIrs.store (bytes.getData(), bytes.getSize());
    if (key.isEmpty())
        return refuse ("could not be stored");
    parameters.state.setProperty ("cab_ir_user", key, nullptr);
    parameters.state.setProperty ("cab_ir_name", file.getFileNameWithoutExtension(), nullptr);
    parameters.state.setProperty ("cab_ir_from", file.getFileName(), nullptr);
    cabinet.cabIrError.clear();
    if (tooLong)
        cabinet.cabIrError = "'" + file.getFileName() + "' is stored with the project, but it is longer than the 5 seconds the cabinet's "
                     "convolver holds, so the cabinet keeps playing the impulse it had";
    updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
    return true;
}

// ---- cabinet synthesis

void AmpProcessor::requestCabSynth (const cabir::State& state, bool live)
{
    const int g = ++cabJobs.cabSynthGeneration;
    if (! live)
    {
        std::lock_guard lock (impulse.cabIrMutex);
        impulse.committedGeneration = g;
    }
    juce::WeakReference<AmpProcessor> self (this);
    cabJobs.cabPool.addJob (new CabSynthJob (*this, cabJobs.cabSynthAlive, g, state, live, restoreCount,
                                             [this] (int gen, const std::shared_ptr<juce::MemoryBlock>& wav) {
                                                 receiveCommittedRender (gen, wav);
                                             },
                                             [self] (int gen, bool l, int r, std::shared_ptr<juce::MemoryBlock> wav,
                                                     std::shared_ptr<const CabParts> parts, const cabir::State& s) {
                                                 if (auto* p = self.get())
                                                     p->handleCabResult (gen, l, r, std::move (wav), std::move (parts), s);
                                             }),
                            true);
}

void AmpProcessor::receiveCommittedRender (int g, const std::shared_ptr<juce::MemoryBlock>& wav)
{
    // The job runs while the processor lives: the destructor drains the pool first.
    cabir_bytes::Decoded decoded;
    if (wav != nullptr && ! wav->isEmpty())
        decoded = cabir_bytes::decode (*wav);
    std::lock_guard lock (impulse.cabIrMutex);
    if (g != cabJobs.cabSynthGeneration.load() || g != impulse.committedGeneration)
        return;   // a newer request was made: its own result will do
    // A render that made nothing arrives too (as no samples), so nothing waits for it again.
    impulse.arrival.generation = g;
    impulse.arrival.samples = std::move (decoded.samples);
    impulse.arrival.rate = decoded.sampleRate > 0.0 ? decoded.sampleRate : 48000.0;
    impulse.arrival.key = impulse.arrival.samples.empty()
                              ? unityKey
                              : "user:" + state::EmbeddedIrStore::contentHash (wav->getData(), wav->getSize());
    if (impulse.awaitingRender)
        placeArrival();
}

void AmpProcessor::handleCabResult (int g, bool live, int requestRestores, std::shared_ptr<juce::MemoryBlock> wav,
                                    std::shared_ptr<const CabParts> parts, const cabir::State& state)
{
    cabinet.cabSynthAnswered = std::max (cabinet.cabSynthAnswered, g);
    if (wav == nullptr || wav->isEmpty())
        return;
    if (live)
    {
        if (g <= cabinet.cabSynthApplied || requestRestores != restoreCount)
            return;
        cabinet.cabSynthApplied = g;
        auto decoded = cabir_bytes::decode (*wav);
        {
            std::lock_guard lock (impulse.cabIrMutex);
            installCab (std::move (decoded.samples), decoded.sampleRate, "live:" + juce::String (g));
        }
        cabinet.liveCabParts = std::move (parts);
        if (! cabinet.cabIsSynthesised)
            cabinet.liveCabOver = cabinet.lastCabKey;
        cabinet.lastCabKey = "live:" + juce::String (g);
        ++cabinet.cabHandOverVersion;
        cabinet.cabIsSynthesised = true;
        return;
    }
    if (g != cabJobs.cabSynthGeneration.load())
        return;
    const bool hasUser = parameters.state.getProperty ("cab_ir_user").toString().isNotEmpty();
    const bool fixed = engine != nullptr && engine->fixedCabinets();
    const bool accept = requestRestores == restoreCount || (fixed && ! hasUser && ! toAudio.cabIrMissing.load());
    if (! accept)
    {
        if (engine != nullptr)
            engine->forgetCabText();
        // Taken back from the cabinet too, should it already play it: the next engine step loads
        // what the restored state chooses.
        std::lock_guard lock (impulse.cabIrMutex);
        if (impulse.arrival.generation == g)
        {
            if (impulse.playingKey == impulse.arrival.key)
                impulse.cabReloadRequested.store (true);
            impulse.arrival = {};
        }
        return;
    }
    cabinet.cabSynthApplied = g;
    adoptCabIr (state, *wav, std::move (parts));
    updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
}

// ---- demo loops

const AmpProcessor::DemoLoopSet& AmpProcessor::demoLoops (bool bass)
{
    static const DemoLoopSet guitar { { "Eleven Light Years 1", "Eleven Light Years 2", "Eleven Light Years 3",
                                        "Eleven Light Years 4", "Deep Space Is My Home 1", "Deep Space Is My Home 2",
                                        "Tamble's Hard Day", "I Am Projection", "Fifth Dimension" },
                                      { "eleven-light-years-1.wav", "eleven-light-years-2.wav", "eleven-light-years-3.wav",
                                        "eleven-light-years-4.wav", "deep-space-is-my-home-1.wav",
                                        "deep-space-is-my-home-2.wav", "tambles-hard-day.wav", "i-am-projection.wav",
                                        "fifth-dimension.wav" },
                                      "" };
    static const DemoLoopSet bassSet { { "Eleven Light Years 1", "Eleven Light Years 2", "Fifth Dimension",
                                         "Deep Space is My Home", "I am Projection" },
                                       { "eleven-light-years-1.wav", "eleven-light-years-2.wav", "fifth-dimension.wav",
                                         "deep-space-is-my-home.wav", "i-am-projection.wav" },
                                       "bass-clean" };
    return bass ? bassSet : guitar;
}

bool AmpProcessor::loadDemoLoop (int n)
{
    return installDemoLoop (readDemoLoop (*product, n));
}

AmpProcessor::DemoLoopRead AmpProcessor::readDemoLoop (const Product& product, int n)
{
    DemoLoopRead read;
    const bool bass = product.kind == ProductKind::bass;
    const auto& set = demoLoops (bass);
    read.index = std::clamp (n, 0, set.files.size() - 1);
    // The first loop folder that holds the file: the user's own, then the shipped one.
    const auto folders = paths::demoLoopFolders (bass);
    if (folders.isEmpty())
    {
        read.error = "no demo loop folder was found; the current loop stays";
        return read;
    }
    auto file = folders.getLast().getChildFile (set.files[read.index]);
    for (const auto& folder : folders)
        if (folder.getChildFile (set.files[read.index]).existsAsFile())
        {
            file = folder.getChildFile (set.files[read.index]);
            break;
        }
    auto fail = [&read, &file] (const juce::String& why) {
        read.error = "demo loop '" + file.getFullPathName() + "' " + why + "; the current loop stays";
        return read;
    };
    if (! file.existsAsFile())
        return fail ("was not found");
    std::string cannot;
    juce::String why;
    auto reader = GuardedReader::open (audiofile::FileSource::open (file.getFullPathName().toStdString(), cannot), &why);
    if (reader == nullptr)
        return fail (why.isNotEmpty() ? why : juce::String (cannot));
    // A damaged header can claim any length; a loop is at most about 23 minutes at 48 kHz.
    if (reader->lengthInSamples <= 0 || reader->numChannels == 0 || reader->numChannels > 8
        || reader->lengthInSamples > (1 << 26))
        return fail ("holds no usable samples");
    const auto length = static_cast<int> (reader->lengthInSamples);
    read.loop.setSize (static_cast<int> (reader->numChannels), length);
    if (! reader->read (&read.loop, 0, length, 0, true, true))
    {
        read.loop.setSize (0, 0);
        return fail ("could not be read");
    }
    read.rate = reader->sampleRate > 0 ? reader->sampleRate : 0.0;
    return read;
}

bool AmpProcessor::installDemoLoop (DemoLoopRead read)
{
    if (read.error.isNotEmpty())
    {
        demoPlayer.demoError = read.error;
        return false;
    }
    const double rate = read.rate > 0 ? read.rate : audio.hostRate.load();
    withDemoLocked ([&] (dsp::DemoLoop& demo) {
        std::swap (demoPlayer.demoBuffer, read.loop);
        demoPlayer.demoRate = rate;
        demo.channels = demoPlayer.demoBuffer.getArrayOfReadPointers();
        demo.numChannels = demoPlayer.demoBuffer.getNumChannels();
        demo.length = demoPlayer.demoBuffer.getNumSamples();
        demo.loopRate = rate;
        demo.readPosition = 0.0;
    });
    demoPlayer.demoIndex = read.index;   // only once the new loop is in place
    demoPlayer.demoError.clear();
    return true;
}
// ---- waiting for the cabinet in a bounce

void AmpProcessor::awaitCabinetForBounce (bool firstBlock)
{
    if (! firstBlock && (audio.cabinetWaitGivenUp || ! toAudio.cabAwaitingRender.load (std::memory_order_relaxed)))
        return;
    std::unique_lock lock (impulse.cabIrMutex);
    if (impulse.awaitingRender && ! audio.cabinetWaitGivenUp)
    {
        impulse.arrived.wait_for (lock, std::chrono::duration<double> (cabinetWaitSeconds), [this] { return ! impulse.awaitingRender; });
        if (impulse.awaitingRender)
        {
            // Said where it can be seen (the editor's banner, the offline host's notice); the
            // cabinet stays muted until its render lands, as it does live.
            audio.cabinetWaitGivenUp = true;
            fromAudio.bounceWithoutCabinet.store (true);
        }
    }
    if (! firstBlock)
        return;
    if (! impulse.awaitingRender)
        fromAudio.bounceWithoutCabinet.store (false);
    finishCabinetOnSilence();
}

bool AmpProcessor::finishCabinetOnSilence()
{
    // The stage has heard nothing since its preparation: running it on silence until its
    // switch completes leaves the chosen impulse playing as if it had always been loaded.
    for (int round = 0; round < 3; ++round)
    {
        const bool switched = impulse.cabStage.finishSwitchOnSilence();
        const std::lock_guard stageLock (impulse.cabStage.libraryLock);
        if (! impulse.cabSlot.ready && impulse.cabSlot.commit())
        {
            noteCabLoaded();
            continue;
        }
        if (switched)
            return impulse.cabSlot.ready;
    }
    return false;
}

bool AmpProcessor::settleCabinetForBounce()
{
    bool settled = false;
    {
        std::lock_guard lock (impulse.cabIrMutex);
        settled = ! impulse.awaitingRender && finishCabinetOnSilence();
    }
    // The impulse now in place sets the lead the latency counts: the render is aligned by it.
    if (settled)
    {
        const std::lock_guard inTurn (serviceMutex);
        resizeBypassWire();
    }
    return settled;
}
} // namespace veldra
