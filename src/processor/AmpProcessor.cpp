/*
 * Builds the processor around one product definition and answers the host's and the editor's
 * questions about it: name, bus layouts, editor and the text for anything that cannot play. The
 * constructor scans the devices, creates the parameters from them, caches the parameters' raw
 * cells for the chain and the sanitiser, selects the first device, and only then starts listening
 * and ticking. Teardown goes the other way, stopping the timer before the jobs are closed. The
 * stereo default and the user message are worked out again later, as the bus layout and the loaded
 * files change.
 */
#include "processor/AmpProcessor.h"

#include "appkit/ProductInfo.h"
#include "processor/SettingsStore.h"
#include "processor/SharedConstants.h"
#include "processor/WrapperSeam.h"
#include "processor/DeviceDefaults.h"
#include "processor/ParameterLayout.h"
#include "processor/ParameterLayoutBuilder.h"
#include "appkit/Paths.h"
#include "processor/PrepareSizes.h"

#include <iomanip>
#include <map>
#include <sstream>

namespace veldra
{
namespace
{
// Matches whole ids, so a related parameter is not covered by its prefix. The answer becomes a
// flag in the parameter's sanitiser entry.
bool keepsLastGood (const juce::String& id)
{
    return id == "octave" || id == "filter" || id == "chorus" || id == "comp" || id == "comp_threshold"
           || id == "comp_ratio";
}

// The order of the tests decides: a bass product gets 0 even when standalone, another standalone
// gets 2, and a plug-in gets 1 with two or more input channels or 0 with fewer.
int stereoDefaultFor (const Product& product, const juce::AudioProcessor& processor)
{
    if (product.kind == ProductKind::bass)
        return 0;
    if (isStandalone (processor))
        return 2;
    return processor.getTotalNumInputChannels() >= 2 ? 1 : 0;
}

} // namespace

AmpProcessor::LayoutOptions AmpProcessor::layoutOptionsFor (const Product& p, int stereo)
{
    LayoutOptions o;
    if (p.applyLineupDefaults != nullptr)
        p.applyLineupDefaults (o);
    // Written after the product's own hook has run, so a lineup default cannot override these two
    // options.
    o.stereoMode = stereo;
    o.knobsFromDevice = true;
    return o;
}

juce::AudioProcessorValueTreeState::ParameterLayout AmpProcessor::createParameterLayout (const Product& p,
                                                                                         const LayoutOptions& o,
                                                                                         const device::DeviceLibrary& library)
{
    auto layout = veldra::createParameterLayout (p.id, o, library);
    // The product's additions; this product's definition leaves the slot to the processor build.
    if (p.addParameters != nullptr)
        p.addParameters (layout);
    else if (p.isBass())
        ::quen::addParameters (layout);
    return layout;
}

// The layout is built from deviceLibrary, so that member has to be declared before `parameters`:
// C++ initialises members in declaration order, whatever order is written here.
AmpProcessor::AmpProcessor (const Product& definition)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      product (&definition),
      deviceLibrary (device::DeviceLibrary::scan (deviceScanRoots (definition.id))),
      parameters (*this, nullptr, "state",
                  createParameterLayout (definition, layoutOptionsFor (definition, stereoDefaultFor (definition, *this)),
                                         deviceLibrary))
{
    // The same value the layout was built with. processorLayoutsChanged compares against it to
    // tell an untouched stereo mode from a chosen one.
    fromHost.stereoDefault = stereoDefaultFor (definition, *this);
    fromHost.inputChannels.store (getTotalNumInputChannels());
    impulse.cabSlot.bassMode = definition.kind == ProductKind::bass ? 1 : 0;   // the level weighting of the chain's cabinet

    installStateHooks();

    updateStore = prefs::UpdateStore::forProduct (definition.id);
    {
        auto query = kestrune::appkit::UpdateChecker::Query::forProduct (definition.id, definition.version,
                                                                       isStandalone (*this));
        auto store = updateStore;
        // The callbacks hold their own copy of the store pointer and not `this`, so they do not
        // reach into the processor when the checker calls them.
        query.settings = [store] { return &store->checkedFile(); };
        query.saveSettings = [store] { return store->save(); };
        updateChecker = std::make_unique<kestrune::appkit::UpdateChecker> (std::move (query));
    }

    // The host's bypass reads typed text as the layout's switches do: the framework's own switch
    // took junk and "nan" as off and any non-zero whole number, "-1" among them, as on.
    bypassParameter = new detail::Switch (juce::ParameterID { "bypass", 1 }, "Bypass", false);
    // addParameter hands ownership to the processor. This parameter is not part of the value tree
    // state, so looking up its raw value there gives null and the sanitiser loop below passes over
    // it.
    addParameter (bypassParameter);

    toAudio.scopeExponent.exchange (11);
    // MIDI data bytes run from 0 to 127, so -1 cannot be confused with a received one.
    for (auto& cc : fromAudio.midiControllers)
        cc.exchange (-1);

    inTrim = parameters.getRawParameterValue ("in_trim");
    outTrim = parameters.getRawParameterValue ("out_trim");
    stereoModeParam = parameters.getRawParameterValue ("stereo_mode");
    // Keeps pointers to the raw cells, which live as long as `parameters`, so later reads need no
    // lookup by name. A row without an id leaves null, and readers have to expect that.
    for (int k = 0; k < stageCount; ++k)
    {
        const auto& row = stageRows[static_cast<size_t> (k)];
        stageOnSwitch[static_cast<size_t> (k)] = row.onSwitchId != nullptr ? parameters.getRawParameterValue (row.onSwitchId) : nullptr;
        stageInStrip[static_cast<size_t> (k)] = row.inStripId != nullptr ? parameters.getRawParameterValue (row.inStripId) : nullptr;
    }
    if (! definition.hasTuner)
        stageOnSwitch[1] = nullptr;

    auto& ctx = chain.context;
    // The values are matched by position and nearly all are flags, so two swapped entries would
    // still compile.
    ctx.product = { definition.kind == ProductKind::bass ? 1 : 0, definition.hasTuner, definition.hasComp,
                    definition.hasOctave, definition.hasDrive, definition.hasPhaser, definition.blendFullBand };
    ctx.cells.bind ([this] (const char* id) { return parameters.getRawParameterValue (id); }, definition.hasTuner);
    ctx.cells.hostBypass = &audio.bypassCell;
    ctx.gateLearner.listening = &toAudio.gateLearnListening;
    rack.attach (ctx.modules);
    {
        // The order of filling fixes the index of each cell: the ten plain ids take 0 to 9, b3_on
        // takes 10, and each band adds db, hz and q from 11 on. The q of band 1 is therefore at 11
        // + 3 + 2 = 16, and the last cell is 19. Inserting an id shifts every index after it.
        const char* plainIds[] = { "hpf_on", "hpf_hz", "hpf_slope", "lo_db", "lo_hz", "hi_db", "hi_hz", "lpf_on", "lpf_hz", "lpf_slope" };
        size_t k = 0;
        for (auto* id : plainIds)
            eqParams[k++] = parameters.getRawParameterValue (juce::String ("preamp_eq_") + id);
        eqParams[k++] = parameters.getRawParameterValue ("preamp_eq_b3_on");
        for (int b = 0; b < 3; ++b)
            for (auto* suffix : { "_db", "_hz", "_q" })
                eqParams[k++] = parameters.getRawParameterValue (preampEqBandId (b, suffix));
    }
    // Array positions start at 0 but the ids at 1, so cell 0 reads "preamp_meas1".
    for (size_t k = 0; k < measCells.size(); ++k)
        measCells[k] = parameters.getRawParameterValue ("preamp_meas" + juce::String (static_cast<int> (k) + 1));
    ctx.modules.amp = &rigBlock.player;
    rigBlock.packs = deviceLibrary.entries();
    rigBlock.onCaptureLoaded = [this] { resizeBypassWire(); };

    // A failed search gives a negative index, which becomes 0, the first device.
    defaultDeviceIndex = std::max (0, findDeviceByName (deviceLibrary, namedDefaultDevice));
    for (auto* p : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (auto* raw = parameters.getRawParameterValue (ranged->getParameterID()))
            {
                // The raw cells hold plain units, so the normalised fallback is converted before
                // it is stored next to them.
                const float fallback = ranged->convertFrom0to1 (nonFiniteFallback (*ranged, defaultDeviceIndex));
                audio.sanitiser.push_back ({ raw, fallback, keepsLastGood (ranged->getParameterID()), fallback });
                ctx.guard.add (ranged->getParameterID().toRawUTF8(), raw, fallback);
            }

    // The initial device: the one the layout's default device index names.
    rigBlock.select (static_cast<int> (std::nearbyint (plain ("preamp_device"))));
    // The engine receives a processor still under construction, so whatever it reads at this point
    // must have been set up above.
    if (definition.makeEngine != nullptr)
        engine = definition.makeEngine (*this);
    setPreampDevice (false);
    selection.deviceSyncPrimed = true;

    // Set before the listener is added below, so this write does not come back as a change made by
    // the user.
    parameters.state.setProperty ("cab_opening", 29, nullptr);
    state::resetWorkspace (workspace);
    // A fresh workspace counts as saved, unless it is busy.
    if (! workspace.busy)
        workspace.savedRevision = workspace.revision;
    parameters.state.addListener (this);
    refreshSavedState (true);
    readHostTempo();
    litByInstrument = sharedRegistry (definition);
    chain.context.listening.lit = litByInstrument;   // before any block runs
    // Started last: on a host that constructs the processor off the message thread, a tick could
    // otherwise run while members are still being set.
    startTimerHz (30);
}

AmpProcessor::~AmpProcessor()
{
    // Some hosts (LV2 among them) destroy the processor on their own thread while the
    // framework's message thread keeps ticking: stop the timer and wait out a tick in flight,
    // so no tick can reach members being destroyed.
    stopTimer();
    // The lock is released as soon as it is gained; waiting for it is the whole purpose. With the
    // timer already stopped, gaining it means that a running tick has returned. On the message
    // thread itself no tick can be in flight, and without a message manager there is nothing to
    // wait for.
    if (! juce::MessageManager::existsAndIsCurrentThread())
        if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
            const juce::MessageManagerLock waitForTheMessageThread;
    rigJobs.close();
    parameters.state.removeListener (this);
    // Cabinet jobs read members below; wait for every one of them (they honour the exit request).
    cabJobs.cabPool.removeAllJobs (true, -1);
}

// Ends the background work while the processor still exists, then writes the update settings. The
// waits have no time limit (-1), so a job that is slow to notice the exit request holds up the
// exit.
void AmpProcessor::finishForExit()
{
    stopTimer();
    rigJobs.close();
    rigPool.removeAllJobs (true, -1);
    cabJobs.cabPool.removeAllJobs (true, -1);
    if (updateStore != nullptr)
        updateStore->save();
}

const juce::String AmpProcessor::getName() const
{
    // The name is passed with its length, so it need not end in a null character. A product
    // without a row is shown by its id.
    if (auto* row = kestrune::appkit::productInfo (product->id))
        return juce::String (row->productName.data(), row->productName.size());
    return product->id;
}

juce::String AmpProcessor::productWebLink (const char* productId, bool standalone)
{
    return veldra::productWebLink (productId, standalone);
}

// Gives every instance of a product in this process the same flag, so a change made through one is
// seen by the others. The stored setting is read only when the first instance asks. The mutex
// covers instances created on different threads, and the unique_ptr keeps the flag's address fixed
// while the map grows. Callers must not delete the result.
std::atomic<bool>* AmpProcessor::sharedRegistry (const Product& p)
{
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<std::atomic<bool>>> flags;
    std::lock_guard lock (mutex);
    auto& flag = flags[p.id];
    if (flag == nullptr)
    {
        const auto value = kestrune::appkit::SettingsStore::forProduct (p).getValue ("view_lit_by_guitar",
                                                                                    p.litByInstrumentDefault);
        flag = std::make_unique<std::atomic<bool>> (static_cast<bool> (value));
    }
    return flag.get();
}

juce::AudioProcessorEditor* AmpProcessor::makeFallbackEditor (AmpProcessor& processor)
{
    return new juce::GenericAudioProcessorEditor (processor);
}

juce::AudioProcessorEditor* AmpProcessor::createEditor()
{
    // A product hook may return null, in which case the generic editor is used. The dressing is
    // applied only to editors of products that have an engine.
    if (product->createEditor != nullptr)
        if (auto* editor = product->createEditor (*this))
        {
            if (product->makeEngine != nullptr && editorDressing != nullptr)
                editorDressing (*editor, *this);
            return editor;
        }
    return makeFallbackEditor (*this);
}

juce::String AmpProcessor::missingFileMessage (const juce::String& name, const juce::String& word)
{
    // The quotation marks are written as UTF-8 bytes, so they do not depend on the source file's
    // encoding. With "Room" and "cabinet" the text begins: This project uses “Room”, and it ends:
    // choose another cabinet.
    return juce::String (juce::CharPointer_UTF8 ("This project uses \xe2\x80\x9c")) + name
           + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x9d, which is not on this computer. Ask whoever sent the "
                                                   "project for it, or choose another "))
           + word + ".";
}

juce::String AmpProcessor::missingFileText() const
{
    // A bounce may install captures from its own thread, in the service turn: while another
    // thread holds the turn the text read last stands, rather than this thread waiting.
    const std::unique_lock turn (serviceMutex, std::try_to_lock);
    if (turn.owns_lock())
        lastMissingFileText = readMissingFileText();
    return lastMissingFileText;
}

namespace
{
// A rate as a person writes it: "3100000", "3000000.5", "1e+300".
juce::String hzText (double rate)
{
    // Twelve significant digits keep 3100000 from being shortened to 3.1e+06, as the stream's
    // default of six would do.
    std::ostringstream text;
    text << std::setprecision (12) << rate;
    return text.str();
}
} // namespace

// Reports one problem at a time, and the first match wins: host rate, refused restore, missing
// device, device that cannot load, cabinet, then the last bounce. A missing device therefore hides
// a missing cabinet until it is resolved. Call it only with serviceMutex held, as missingFileText
// does.
juce::String AmpProcessor::readMissingFileText() const
{
    if (const double rate = audio.hostRate.load(); prep::rateBeyondChain (rate))
        return "The host runs this instance at " + (std::isfinite (rate) ? hzText (rate) + " Hz" : juce::String ("an infinite rate"))
               + ", past the 3 MHz it can process, so the sound passes through it untouched. Choose a rate of 3 MHz or less.";
    if (auto refused = restoreNotice.text(); refused.isNotEmpty())
        return refused;
    if (! rigBlock.missingDevice.empty())
        return missingFileMessage (rigBlock.missingDevice, "channel");
    // The chosen device is in the library but none of the captures its knobs ask for loads.
    if (const auto failure = rigBlock.rig.loadFailure(); ! failure.empty() && rigBlock.pack != nullptr)
        return juce::String (juce::CharPointer_UTF8 ("The device \xe2\x80\x9c")) + juce::String::fromUTF8 (rigBlock.pack->displayName().c_str())
               + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x9d cannot play: ")) + juce::String::fromUTF8 (failure.c_str())
               + ". Choose another channel, or replace the file.";
    // A non-empty id that is not among the embedded cabinets is a problem. If the file was
    // refused, the reason is given; otherwise it is reported as missing. The stored name is
    // preferred, with the id standing in when it is empty.
    const auto user = parameters.state.getProperty ("cab_ir_user").toString();
    if (user.isNotEmpty() && embeddedIrs.find (user) == nullptr)
    {
        const auto name = parameters.state.getProperty ("cab_ir_name").toString();
        if (const auto refused = refusedIrs.find (user); refused != refusedIrs.end())
            return juce::String (juce::CharPointer_UTF8 ("This project\xe2\x80\x99s cabinet \xe2\x80\x9c")) + (name.isNotEmpty() ? name : user)
                   + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x9d cannot be played: its file ")) + refused->second.why
                   + ". Choose another cabinet.";
        return missingFileMessage (name.isNotEmpty() ? name : user, "cabinet");
    }
    if (fromAudio.bounceWithoutAmplifier.load() || fromAudio.bounceWithoutCabinet.load())
        return bounceNotReadyMessage();
    return {};
}

juce::String AmpProcessor::bounceNotReadyMessage() const
{
    // Both flags choose the noun and the verb: "amplifier and its cabinet were", but "cabinet was"
    // for one alone.
    const bool amplifier = fromAudio.bounceWithoutAmplifier.load(), cabinet = fromAudio.bounceWithoutCabinet.load();
    const juce::String what = amplifier && cabinet ? "amplifier and its cabinet" : amplifier ? "amplifier" : "cabinet";
    return "The last bounce began before its " + what + " " + (amplifier && cabinet ? "were" : "was") + " ready (it waited "
           + juce::String (cabinetWaitSeconds, 1) + " seconds), so it starts without the " + what
           + ". Bounce again to have it from the first sample.";
}

// Accepts mono to mono and stereo to stereo; a mono input with a stereo output is refused.
bool AmpProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    return layouts.inputBuses.size() > 0 && layouts.getMainInputChannelSet() == out;
}

void AmpProcessor::processorLayoutsChanged()
{
    fromHost.inputChannels.store (getTotalNumInputChannels());
    // Once the host has delivered a state, its stereo mode stands and is not adjusted to the
    // layout.
    if (fromHost.stateReceived)
        return;
    auto* param = parameters.getParameter ("stereo_mode");
    if (param == nullptr)
        return;
    const int automatic = stereoDefaultFor (*product, *this);
    const int current = static_cast<int> (std::nearbyint (plain ("stereo_mode")));
    // Follows the layout only while the parameter still has the last automatic value. If that was
    // 1 and the host switches to mono, 1 becomes 0; a user's 2 differs from 1 and is left alone.
    if (current == fromHost.stereoDefault && automatic != fromHost.stereoDefault)
    {
        // The host is notified in normalised values, so the mode is converted first.
        param->setValueNotifyingHost (param->convertTo0to1 (static_cast<float> (automatic)));
        fromHost.stereoDefault = automatic;
    }
}

// Reads the value in the parameter's own units, such as a device index. An unknown id gives 0,
// which looks the same as a real zero.
float AmpProcessor::plain (const char* id) const
{
    auto* raw = parameters.getRawParameterValue (id);
    return raw != nullptr ? raw->load() : 0.0f;
}

// The same lookup for the host's 0 to 1 scale, again with 0 for an unknown id.
float AmpProcessor::norm (const char* id) const
{
    auto* p = parameters.getParameter (id);
    return p != nullptr ? p->getValue() : 0.0f;
}
} // namespace veldra
