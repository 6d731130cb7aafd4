// Message-thread services around the cabinet and the demo player: the cabinet impulse that
// follows the parameters and the state, user impulse import, cabinet synthesis requests and
// the demo loop loader.
#include "processor/AmpProcessor.h"
#include "channels/impulses/CabIrLibrary.h"
#include "channels/impulses/FileBytes.h"
#include "channels/impulses/GuardedReader.h"

#include "appkit/Paths.h"
#include "audiofile/ByteSource.h"
#include "processor/PrepareSizes.h"
#include "processor/SharedConstants.h"

#include <chrono>
#include <thread>

namespace veldra
{
namespace
{
CabIrLibrary::ProductKey irProduct (const Product& product) { return { product.id, product.isBass() }; }

struct CabSynthJob final : juce::ThreadPoolJob
{
    CabSynthJob (AmpProcessor& p, std::weak_ptr<int> a, int g, cabir::State s, bool l, int r,
                 std::function<void (int, bool, int, std::shared_ptr<juce::MemoryBlock>,
                                     std::shared_ptr<const AmpProcessor::CabParts>, const cabir::State&)> deliver)
        : juce::ThreadPoolJob ("lambda"), processor (p), alive (std::move (a)), generation (g), state (std::move (s)),
          live (l), restores (r), onResult (std::move (deliver))
    {
    }

    JobStatus runJob() override
    {
        if (processor.cabSynthGeneration.load() != generation)
            return jobHasFinished;   // superseded before it started: no render
        // A failed or stopped synthesis posts nothing; no exception leaves the pool job.
        AmpProcessor::CabHandover h;
        try
        {
            h = processor.synthCabParts (state, live, [this] { return shouldExit(); });
        }
        catch (...)
        {
            return jobHasFinished;
        }
        if (shouldExit() || h.wav == nullptr || h.wav->isEmpty())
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
    std::function<void (int, bool, int, std::shared_ptr<juce::MemoryBlock>, std::shared_ptr<const AmpProcessor::CabParts>,
                        const cabir::State&)>
        onResult;
};
} // namespace

void AmpProcessor::installCab (std::vector<float> samples, double rate)
{
    // The slot conditions it for the convolver, which takes it into its inactive slot; the
    // commit finishes on a later tick when a switch is still running.
    const std::lock_guard stageLock (cabStage.libraryLock);
    cabSlot.load (std::move (samples), rate > 0.0 ? rate : 48000.0);
    noteCabLoaded();
}

void AmpProcessor::noteCabLoaded()
{
    cabSeconds.store (cabSlot.irSeconds);
    if (cabSlot.ready)
    {
        // A converted impulse keeps its kernel's ringing ahead of the first sample: the dry mix
        // waits as long.
        cabStage.dryLead.store (cabSlot.lead);
        cabStage.irSeconds = cabSlot.irSeconds;
        cabStage.irChanged.store (true);
    }
}

void AmpProcessor::loadCabIrBytes (const juce::MemoryBlock& bytes)
{
    auto decoded = cabir_bytes::decode (bytes);
    if (decoded.samples.empty())
        return;
    std::lock_guard lock (cabIrMutex);
    installCab (std::move (decoded.samples), decoded.sampleRate);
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
        std::lock_guard lock (cabIrMutex);
        const std::lock_guard stageLock (cabStage.libraryLock);
        if (cabSlot.setShaping (now) && ! cabSlot.ir.empty())
            noteCabLoaded();
    }

    // Cabinet impulse choice.
    auto* cabIr = parameters.getParameter ("cab_ir");
    const int idx = cabIr != nullptr ? static_cast<int> (std::nearbyint (cabIr->convertFrom0to1 (cabIr->getValue()))) : 29;
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        if (! cabReloadRequested.exchange (false))
            return;
        if (cabIrMissing.load())
        {
            std::lock_guard lock (cabIrMutex);
            installCab ({ 0.0f }, 48000.0);
        }
        else if (auto* bytes = currentUserIrBytes.load())
            loadCabIrBytes (*bytes);
        else if (const auto factory = CabIrLibrary::factoryIr (irProduct (*product), idx); factory.data != nullptr)
            loadCabIrBytes (juce::MemoryBlock (factory.data, static_cast<size_t> (factory.size)));
        return;
    }

    if (! skipCabIndexChange && idx != lastCabIrIndex)
    {
        for (auto id : { "cab_ir_user", "cab_ir_name", "cab_ir_from" })
            parameters.state.removeProperty (id, nullptr);
        restoreCabIr (parameters.state);
    }
    skipCabIndexChange = false;
    lastCabIrIndex = idx;

    const auto choice = cabIrChoice();
    const auto& missing = choice.missing;
    const auto& userBytes = choice.embedded;
    const auto key = choice.key();
    currentUserIrHold = userBytes;
    currentUserIrBytes.store (userBytes.get());
    cabIrMissing.store (missing.isNotEmpty());

    // A pending impulse is committed once the convolver's switch has finished.
    auto commitPending = [this] {
        std::lock_guard lock (cabIrMutex);
        const std::lock_guard stageLock (cabStage.libraryLock);
        if (! cabSlot.ready && cabSlot.commit())
            noteCabLoaded();
        cabinetInPlace.store (cabSlot.ready && cabSynthAnswered >= cabSynthGeneration.load());
    };
    // A live preview plays on until the state's own choice changes.
    const bool unchanged = key == lastCabKey || (cabIsSynthesised && key == liveCabOver);
    if (! cabReloadRequested.exchange (false) && unchanged)
    {
        commitPending();
        return;
    }
    lastCabKey = key;
    cabIsSynthesised = false;
    cabAwaitingRender.store (false);

    if (missing.isNotEmpty())
    {
        {
            std::lock_guard lock (cabIrMutex);
            installCab ({ 0.0f }, 48000.0);   // a missing user file plays silence until chosen again
        }
        publishCabIr ({}, key, {});
    }
    else if (userBytes != nullptr)
    {
        loadCabIrBytes (*userBytes);
        publishCabIr (userBytes, key, choice.user == adoptedCabKey ? liveCabParts : nullptr);
    }
    else if (const auto factory = CabIrLibrary::factoryIr (irProduct (*product), idx); factory.data != nullptr)
    {
        auto bytes = std::make_shared<const juce::MemoryBlock> (factory.data, static_cast<size_t> (factory.size));
        loadCabIrBytes (*bytes);
        publishCabIr (std::move (bytes), key, {});
    }
    else if (bass)
    {
        {
            std::lock_guard lock (cabIrMutex);
            // With drawn cabinets the impulse is a render on its way: silence until it lands, so
            // the raw amplifier is never heard, and the convolver's switch fades the cabinet in.
            // Otherwise the factory impulse could not be read and the cabinet passes the sound.
            const bool renderComing = engine != nullptr && engine->fixedCabinets() && cabSynthAnswered < cabSynthGeneration.load();
            installCab ({ renderComing ? 0.0f : 1.0f }, 48000.0);
            cabAwaitingRender.store (renderComing);
        }
        publishCabIr ({}, key, {});
    }
    commitPending();
}

void AmpProcessor::publishCabIr (IrBytes bytes, const juce::String& key, std::shared_ptr<const CabParts> parts)
{
    if (currentCabIr.valid && currentCabIr.key == key)
        return;
    currentCabIr.bytes = std::move (bytes);
    currentCabIr.parts = std::move (parts);
    currentCabIr.key = key;
    currentCabIr.valid = true;
    ++currentCabIr.generation;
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
        cabIrError = "'" + file.getFileName() + "' " + why;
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
    cabIrError.clear();
    if (tooLong)
        cabIrError = "'" + file.getFileName() + "' is stored with the project, but it is longer than the 5 seconds the cabinet's "
                     "convolver holds, so the cabinet keeps playing the impulse it had";
    updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
    return true;
}

// ---- cabinet synthesis

void AmpProcessor::requestCabSynth (const cabir::State& state, bool live)
{
    const int g = ++cabSynthGeneration;
    cabinetInPlace.store (false);
    juce::WeakReference<AmpProcessor> self (this);
    cabPool.addJob (new CabSynthJob (*this, cabSynthAlive, g, state, live, restoreCount,
                                     [self] (int gen, bool l, int r, std::shared_ptr<juce::MemoryBlock> wav,
                                             std::shared_ptr<const CabParts> parts, const cabir::State& s) {
                                         if (auto* p = self.get())
                                             p->handleCabResult (gen, l, r, std::move (wav), std::move (parts), s);
                                     }),
                    true);
}

void AmpProcessor::handleCabResult (int g, bool live, int requestRestores, std::shared_ptr<juce::MemoryBlock> wav,
                                    std::shared_ptr<const CabParts> parts, const cabir::State& state)
{
    cabSynthAnswered = std::max (cabSynthAnswered, g);
    if (wav == nullptr || wav->isEmpty())
    {
        // A render that made nothing: a cabinet left silent while it was awaited passes the
        // sound again, as an unreadable factory impulse does.
        if (! live && cabAwaitingRender.load())
        {
            cabAwaitingRender.store (false);
            std::lock_guard lock (cabIrMutex);
            installCab ({ 1.0f }, 48000.0);
        }
        return;
    }
    if (live)
    {
        if (g <= cabSynthApplied || requestRestores != restoreCount)
            return;
        cabSynthApplied = g;
        auto decoded = cabir_bytes::decode (*wav);
        {
            std::lock_guard lock (cabIrMutex);
            installCab (std::move (decoded.samples), decoded.sampleRate);
        }
        liveCabParts = std::move (parts);
        if (! cabIsSynthesised)
            liveCabOver = lastCabKey;
        lastCabKey = "live:" + juce::String (g);
        ++cabHandOverVersion;
        cabIsSynthesised = true;
        return;
    }
    if (g != cabSynthGeneration.load())
        return;
    const bool hasUser = parameters.state.getProperty ("cab_ir_user").toString().isNotEmpty();
    const bool fixed = engine != nullptr && engine->fixedCabinets();
    const bool accept = requestRestores == restoreCount || (fixed && ! hasUser && ! cabIrMissing.load());
    if (! accept)
    {
        if (engine != nullptr)
            engine->forgetCabText();
        return;
    }
    cabSynthApplied = g;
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
        demoError = read.error;
        return false;
    }
    const double rate = read.rate > 0 ? read.rate : getSampleRate();
    withDemoLocked ([&] (dsp::DemoLoop& demo) {
        std::swap (demoBuffer, read.loop);
        demoRate = rate;
        demo.channels = demoBuffer.getArrayOfReadPointers();
        demo.numChannels = demoBuffer.getNumChannels();
        demo.length = demoBuffer.getNumSamples();
        demo.loopRate = rate;
        demo.readPosition = 0.0;
    });
    demoIndex = read.index;   // only once the new loop is in place
    demoError.clear();
    return true;
}
void AmpProcessor::awaitCabinetForOfflineRender()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        return;   // the cabinet lands through the message thread: waiting here would block it
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (5);
    for (;;)
    {
        const bool switched = cabStage.finishSwitchOnSilence();
        if (switched && cabinetInPlace.load())
            return;
        if (std::chrono::steady_clock::now() >= until)
            return;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
}
} // namespace veldra
