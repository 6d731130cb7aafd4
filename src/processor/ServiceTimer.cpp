// The 30 Hz service timer and what it drives on the message thread: the amplifier device
// choice and its recorded positions, and the engine synchronisation that turns parameters into
// device settings, starts load jobs and keeps the cabinet impulse current.
#include "processor/AmpProcessor.h"
#include "processor/FloatChange.h"
#include "processor/ParameterLayout.h"
#include "processor/TunerSettings.h"

#include "processor/GainMapping.h"
#include "processor/ParameterLayoutBuilder.h"


namespace veldra
{
namespace
{
bool changed (float a, float b) { return floatChanged (a, b); }

int roundEven (float v) { return static_cast<int> (std::nearbyint (v)); }

float read (const std::atomic<float>* cell) { return cell != nullptr ? cell->load() : 0.0f; }

juce::String measId (int n) { return "preamp_meas" + juce::String (n); }
juce::String posId (int n) { return "preamp_meas" + juce::String (n) + "_pos"; }

// The numeric values of the rig's gain sweep control, ascending: the knob positions it was
// captured at.
std::vector<double> sweepValues (const kestrune::rigplayer::RigPlayerMessageSide& rig)
{
    std::vector<double> out;
    for (const auto& c : rig.stage.captures.controls)
        if (c.name == rig.sweepName)
        {
            for (const auto& v : c.values)
                if (const auto n = kestrune::rigplayer::numericKey (v); n >= 0)
                    out.push_back (static_cast<double> (n));
            break;
        }
    std::sort (out.begin(), out.end());
    return out;
}

// The position text of stepped section `section` of `sections` nearest to the knob value.
juce::String labelIn (const std::vector<veldra::device::ToneSection>& sections, int section, float value)
{
    if (section < 0 || section >= static_cast<int> (sections.size()))
        return {};
    const auto& s = sections[static_cast<size_t> (section)];
    if (s.sweep > 0 || s.positions.empty())
        return {};
    const int n = static_cast<int> (s.positions.size());
    const float scaled = value * static_cast<float> (n - 1);
    const int index = std::clamp (roundEven (scaled), 0, n - 1);
    return s.positions[static_cast<size_t> (index)].value;
}

const std::vector<std::string> noLabels;
const std::vector<double> noSteps;
} // namespace

void RigJobs::addJob (std::function<void()> job)
{
    pool.addJob (std::function<juce::ThreadPoolJob::JobStatus()> ([job = std::move (job)] {
        job();
        return juce::ThreadPoolJob::jobHasFinished;
    }));
}

void RigJobs::postToMessageThread (std::function<void()> call)
{
    std::weak_ptr<int> life;
    {
        const std::lock_guard queueing (aliveMutex);   // close() may reset it on the message thread now
        if (alive == nullptr)
            return;
        life = alive;
        arrivals.push_back (std::move (call));
    }
    arrived.notify_all();
    // Whoever comes first runs it: this message, or a bounce waiting for the amplifier.
    juce::MessageManager::callAsync ([life = std::move (life), jobs = this, turn = &serviceTurn] {
        if (life.expired())
            return;
        const std::lock_guard inTurn (*turn);
        if (! life.expired())
            jobs->runArrivals();
    });
}

void RigJobs::runArrivals()
{
    std::vector<std::function<void()>> calls;
    {
        const std::lock_guard taking (aliveMutex);
        if (alive == nullptr)
            return;
        if (arrivals.empty())
            return;
        calls.swap (arrivals);
        ++taken;
    }
    arrived.notify_all();
    for (auto& call : calls)
        call();
}

std::uint64_t RigJobs::arrivalsTaken()
{
    const std::lock_guard reading (aliveMutex);
    return taken;
}

bool RigJobs::awaitArrival (std::uint64_t seen, std::chrono::steady_clock::time_point until)
{
    std::unique_lock waiting (aliveMutex);
    return arrived.wait_until (waiting, until, [&] { return ! arrivals.empty() || taken != seen || alive == nullptr; })
           && alive != nullptr;
}

bool RigJobs::exitRequested() const
{
    const auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
    return job != nullptr && job->shouldExit();
}

void RigJobs::close()
{
    const std::lock_guard inTurn (serviceTurn);
    std::vector<std::function<void()>> dropped;
    {
        const std::lock_guard resetting (aliveMutex);
        alive.reset();
        dropped.swap (arrivals);
    }
    arrived.notify_all();
}

void AmpProcessor::timerCallback()
{
    {
        const std::lock_guard turn (serviceMutex);
        settleNonFiniteParameters();
        if (engine != nullptr)
            engine->syncChannel();
        workspace.pollHistory();
        settleRestoredDevice();
        syncEngine();
        serviceTuner();
        syncPreampDevice();
        refreshSavedState (false);
    }
    // A host that keeps the parameters' texts reads them again when told their information
    // changed: once per change of what they name, from the message thread, outside the service
    // turn (a host may call back into the processor from its listener).
    if (selection.hostTextsChanged.exchange (false))
        updateHostDisplay (juce::AudioProcessor::ChangeDetails().withParameterInfoChanged (true));
}

void AmpProcessor::settleNonFiniteParameters()
{
    for (auto* p : getParameters())
    {
        if (std::isfinite (p->getValue()))
            continue;
        // The guarded value once a block has run (the last finite one or the fallback),
        // else the fallback the guard will play; the host's own bypass its default.
        float target = p->getDefaultValue();
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (auto* raw = parameters.getRawParameterValue (ranged->getParameterID()))
            {
                const float played = raw->load();
                target = std::isfinite (played) ? ranged->convertTo0to1 (played) : nonFiniteFallback (*ranged, defaultDeviceIndex);
            }
        p->setValueNotifyingHost (target);
    }
}

void AmpProcessor::serviceTuner()
{
    TunerTickInputs in;
    in.display = tunerDisplay (*product);
    in.tuningRow = tunerTuning (*product);
    in.referenceHz = tunerReferenceHz (*product);
    in.floorDb = tunerFloorDb (*product);
    in.lowestHz = product->tunerLowestHz;
    in.hostRate = audio.hostRate.load();
    in.editorOpen = tunerEditorOpen ? tunerEditorOpen() : getActiveEditor() != nullptr;
    in.tunerOn = stageOnSwitch[1] != nullptr && stageOnSwitch[1]->load() > 0.5f;
    in.nowMs = tunerClock ? tunerClock() : juce::Time::getMillisecondCounter();
    tuner.tick (chain.context.tuner, in);
}

juce::String AmpProcessor::readPreampDeviceChoice() const
{
    return parameters.state.getProperty ("preamp_device_dev").toString();
}

void AmpProcessor::writePreampDeviceChoice (const juce::String& name)
{
    if (name.isEmpty())
        parameters.state.removeProperty ("preamp_device_dev", nullptr);
    else
        parameters.state.setProperty ("preamp_device_dev", name, nullptr);
}

std::vector<device::ToneSection> AmpProcessor::collectRigSections (const kestrune::rigplayer::RigPlayerMessageSide& rig)
{
    return rig.effectiveSections();
}

std::optional<AmpProcessor::CaptureFile> AmpProcessor::nearestCapture()
{
    // A preparation on a host thread and a bounce's block change the rig in the turn.
    const ServiceTurn turn (*this);
    const auto& block = turn.rigBlock();
    const auto& rig = block.rig;
    CaptureFile capture { block.pack, {} };
    if (capture.pack == nullptr && ! block.packs.empty())
        capture.pack = std::make_shared<const device::DeviceLibrary::Pack> (block.packs.front());
    if (capture.pack == nullptr || ! rig.loaded)
        return std::nullopt;
    const auto& files = rig.stage.captures.files;
    const int index = rig.blend.mix <= 0.5 ? rig.blend.lowerCapture : rig.blend.upperCapture;
    if (index < 0 || index >= static_cast<int> (files.size()))
        return std::nullopt;
    capture.file = files[static_cast<size_t> (index)].file;
    return capture;
}

int AmpProcessor::findDevice (const std::string& name) const
{
    const auto& packs = rigBlock.packs;
    for (size_t i = 0; i < packs.size(); ++i)
        if (packs[i].displayName() == name)
            return static_cast<int> (i);
    for (size_t i = 0; i < packs.size(); ++i)
        if (! packs[i].rigId.empty() && packs[i].rigId == name)
            return static_cast<int> (i);
    return -1;
}

juce::String AmpProcessor::positionLabel (const core::CapturedBlock& block, int section, float value)
{
    return labelIn (collectRigSections (block.rig), section, value);
}

std::shared_ptr<const AmpProcessor::DeviceSelection::RigTables> AmpProcessor::rigTables()
{
    const std::lock_guard turn (serviceMutex);
    auto& tables = selection.rigTables;
    if (tables == nullptr || tables->generation != rigBlock.loadGeneration)
    {
        auto fresh = std::make_shared<DeviceSelection::RigTables>();
        fresh->generation = rigBlock.loadGeneration;
        fresh->choices = rigBlock.sectionChoices();
        const auto isBoost = [&] (size_t k) {
            return k < fresh->choices.size() && juce::String (fresh->choices[k].name).trim().equalsIgnoreCase ("boost");
        };
        fresh->boostIndex = isBoost (0) ? 0 : isBoost (1) ? 1 : -1;
        fresh->sweep = sweepValues (rigBlock.rig);
        fresh->sections = collectRigSections (rigBlock.rig);
        tables = std::move (fresh);
    }
    return tables;
}

void AmpProcessor::syncMeasPosition (int i)
{
    const float x = read (measCells[static_cast<size_t> (i)]);
    const auto label = labelIn (rigTables()->sections, i, x);
    if (label.isNotEmpty())
        parameters.state.setProperty (posId (i + 1), label, nullptr);
    else
        parameters.state.removeProperty (posId (i + 1), nullptr);
    selection.lastMeasRaw[i] = x;
}

bool AmpProcessor::setPreampDevice (bool clearPositions)
{
    const std::lock_guard turn (serviceMutex);
    const float raw = plain ("preamp_device");
    if (rigBlock.selected != roundEven (raw))
    {
        // The playing rig fades out before the new one is selected, a tick or more later. The
        // choice names the device the value plays from now on, so a state saved meanwhile
        // restores that device rather than taking the old name over the new value; the positions
        // are labelled once its rig is in.
        if (const int entry = rigBlock.entryFor (roundEven (raw)); entry >= 0 && rigBlock.missingDevice.empty())
        {
            writePreampDeviceChoice (rigBlock.packs[static_cast<size_t> (entry)].displayName());
            if (clearPositions)
                for (int i = 0; i < 6; ++i)
                    parameters.state.removeProperty (posId (i + 1), nullptr);
        }
        return false;
    }
    if (! rigBlock.missingDevice.empty())
    {
        writePreampDeviceChoice (rigBlock.missingDevice);
        selection.lastDeviceRaw = raw;
        for (int i = 0; i < 6; ++i)
            selection.lastMeasRaw[i] = read (measCells[static_cast<size_t> (i)]);
        return true;
    }
    writePreampDeviceChoice (rigBlock.selectedName);
    selection.lastDeviceRaw = raw;
    for (int i = 0; i < 6; ++i)
    {
        if (clearPositions)
            parameters.state.removeProperty (posId (i + 1), nullptr);
        syncMeasPosition (i);
    }
    return true;
}

void AmpProcessor::syncPreampDevice()
{
    const std::lock_guard turn (serviceMutex);
    if (selection.deviceRestoreTicks > 0 || ! selection.deviceSyncPrimed)
    {
        selection.lastDeviceRaw = plain ("preamp_device");
        for (int i = 0; i < 6; ++i)
            selection.lastMeasRaw[i] = read (measCells[static_cast<size_t> (i)]);
    }
    else if (changed (plain ("preamp_device"), selection.lastDeviceRaw))
        setPreampDevice (true);
    else
    {
        selection.lastDeviceRaw = plain ("preamp_device");
        for (int i = 0; i < 6; ++i)
        {
            const float x = read (measCells[static_cast<size_t> (i)]);
            if (changed (x, selection.lastMeasRaw[i]))
                syncMeasPosition (i);
            else
                selection.lastMeasRaw[i] = x;
        }
    }
    selection.deviceSyncPrimed = true;
}

void AmpProcessor::settleRestoredDevice()
{
    if (selection.deviceRestoreTicks <= 0)
        return;
    --selection.deviceRestoreTicks;

    std::vector<std::pair<juce::RangedAudioParameter*, float>> queue;
    auto applyQueue = [&] {
        if (queue.empty())
            return;
        const Workspace::Group group (workspace);   // the restore's knob moves make at most one step
        for (auto& [param, value] : queue)
            param->setValueNotifyingHost (value);
    };
    auto* device = parameters.getParameter ("preamp_device");
    const auto want = readPreampDeviceChoice();

    if (want.isNotEmpty())
    {
        if (device != nullptr && changed (device->getValue(), selection.lastDeviceNorm))
        {
            if (! setPreampDevice (true))
                return;
            selection.lastDeviceNorm = device->getValue();
        }
        else
        {
            const int idx = findDevice (want.toStdString());
            if (idx < 0)
            {
                recordMissingDevice (want.toStdString());
                return;
            }
            forgetMissingDevice();
            // An index past the library plays its first entry: when that is the named device the
            // index stays as the host set it, and reads back as the state holds it.
            if (device != nullptr && rigBlock.entryFor (roundEven (device->convertFrom0to1 (device->getValue()))) != idx)
            {
                const float target = device->convertTo0to1 (static_cast<float> (idx));
                if (changed (device->getValue(), target))
                {
                    queue.emplace_back (device, target);
                    selection.lastDeviceNorm = target;
                }
            }
            const bool shown = rigBlock.selectedName == want.toStdString()
                               || (rigBlock.pack != nullptr && ! rigBlock.pack->rigId.empty() && rigBlock.pack->rigId == want.toStdString());
            if (! shown)
            {
                applyQueue();
                return;
            }
        }
    }
    else
        forgetMissingDevice();

    bool settled = true;
    for (int n = 1; n <= 6; ++n)
    {
        const auto label = parameters.state.getProperty (posId (n)).toString();
        if (label.isEmpty())
            continue;
        auto* knob = parameters.getParameter (measId (n));
        if (knob == nullptr)
            continue;
        if (changed (knob->getValue(), selection.lastMeasNorm[n - 1]))
        {
            syncMeasPosition (n - 1);
            selection.lastMeasNorm[n - 1] = knob->getValue();
            continue;
        }
        const auto tables = rigTables();
        const auto& sections = tables->sections;
        if (rigBlock.rig.loaded && labelIn (sections, n - 1, knob->getValue()) == label)
            continue;
        std::optional<float> target;
        if (n - 1 < static_cast<int> (sections.size()))
        {
            const auto& s = sections[static_cast<size_t> (n - 1)];
            if (s.sweep <= 0 && ! s.positions.empty())
                for (size_t k = 0; k < s.positions.size(); ++k)
                    if (s.positions[k].value == label.toStdString())
                    {
                        target = s.positions.size() == 1 ? 0.0f : static_cast<float> (k) / static_cast<float> (s.positions.size() - 1);
                        break;
                    }
        }
        if (! target)
        {
            if (! rigBlock.rig.loaded)
                settled = false;
            continue;
        }
        if (changed (knob->getValue(), *target))
        {
            queue.emplace_back (knob, *target);
            selection.lastMeasNorm[n - 1] = knob->convertTo0to1 (knob->convertFrom0to1 (*target));
        }
    }
    applyQueue();
    if (settled)
        selection.deviceRestoreTicks = 0;
}

void AmpProcessor::recordMissingDevice (const std::string& name)
{
    const int d = roundEven (plain ("preamp_device"));
    if (rigBlock.missingDevice != name || rigBlock.selected != d)
    {
        rigBlock.missingDevice = name;
        rigBlock.select (d);
    }
}

void AmpProcessor::forgetMissingDevice()
{
    if (rigBlock.missingDevice.empty())
        return;
    rigBlock.missingDevice.clear();
    rigBlock.selected = -1;   // the next engine sync selects the device again
}

void AmpProcessor::refreshAmpBlend()
{
    // The clean share is the rest of the wet share; a full-band product mixes it over the whole
    // band, otherwise below the blend corner. The block keeps both in atomics the audio half reads.
    // A channel with a fixed blend plays it in place of the parameter.
    const auto fixed = engine != nullptr ? engine->channelBlend() : std::nullopt;
    const double wet = fixed ? static_cast<double> (*fixed) : plain ("amp_blend_wet");
    const double hz = product->blendFullBand ? 20000.0 : plain ("amp_blend_hz");
    rigBlock.refreshBlend (wet, hz);
}

void AmpProcessor::syncEngine()
{
    const std::lock_guard turn (serviceMutex);
    auto& block = rigBlock;
    auto& rig = block.rig;
    const bool bass = product->kind == ProductKind::bass;

    // Device (faded out first while it plays); the steps below work on the rig it selects.
    if (const int d = roundEven (plain ("preamp_device")); block.selected != d)
        block.changeDevice (d);
    const auto tables = rigTables();

    // Boost control: a rig section named "boost", else the engine's own boost, which the gain
    // step below folds into the sweep.
    const auto& choices = tables->choices;
    const int boostIndex = tables->boostIndex;
    toAudio.boostSectionIndex.store (boostIndex);
    const bool engineBoost = boostIndex == -1 && plain ("preamp_boost") > 0.5f && ! bass;

    // Section positions from the choices (a rig whose sections shape no tone has no
    // section knobs), else from the six knobs.
    const bool fromChoices = bass ? ! block.shapesTone : roundEven (plain ("preamp_eq_mode")) == 1;
    if (fromChoices != block.positionsFromChoices)
    {
        block.positionsFromChoices = fromChoices;
        if (fromChoices)
            block.reapplyPositions();
        else
            std::fill (std::begin (block.lastKnob), std::end (block.lastKnob), -1.0f);
    }

    // Control options.
    auto applyOption = [&] (const core::SectionChoice& c, const char* id, int& last) {
        const int options = static_cast<int> (c.labels.size());
        const int i = std::clamp (roundEven (plain (id)), 0, std::max (0, options - 1));
        if (i != last)
        {
            last = i;
            rig.setPosition (c.name, c.labels[static_cast<size_t> (i)]);
        }
    };
    if (! choices.empty())
        applyOption (choices[0], "preamp_sel1", block.lastChoice[0]);
    if (choices.size() >= 2)
        applyOption (choices[1], "preamp_sel2", block.lastChoice[1]);

    // On a sparse capture grid one switch can move another (no capture has both options): the
    // moved switch is set where the rig now plays, so the host's value, its text and the
    // switch's next move start from what plays. Only the message thread moves a parameter;
    // elsewhere the next service tick does.
    if (juce::MessageManager::existsAndIsCurrentThread())
        for (size_t k = 0; k < std::min<size_t> (2, choices.size()); ++k)
        {
            const auto played = rig.settings.find (choices[k].name);
            if (played == rig.settings.end())
                continue;
            const auto& labels = choices[k].labels;
            const auto at = std::find (labels.begin(), labels.end(), played->second);
            const int i = at == labels.end() ? -1 : static_cast<int> (at - labels.begin());
            if (i < 0 || i == block.lastChoice[k])
                continue;
            block.lastChoice[k] = i;
            if (auto* option = parameters.getParameter (k == 0 ? "preamp_sel1" : "preamp_sel2"))
                option->setValueNotifyingHost (option->convertTo0to1 (static_cast<float> (i)));
        }
    block.syncSelection();

    // The option switches' texts name the selected device's options (past the last, the last,
    // where the switch holds); a device without the option shows the step's number.
    for (size_t k = 0; k < 2; ++k)
    {
        const auto& labels = k < choices.size() ? choices[k].labels : noLabels;
        if (labels == selection.shownOptions[k])
            continue;
        if (auto* option = dynamic_cast<detail::Whole*> (parameters.getParameter (k == 0 ? "preamp_sel1" : "preamp_sel2")))
        {
            detail::StepNames shown { {}, true };
            for (const auto& label : labels)
                shown.names.push_back (juce::String::fromUTF8 (label.c_str()));
            option->setStepNames (std::move (shown));
            selection.hostTextsChanged.store (true);
        }
        selection.shownOptions[k] = labels;
    }

    // Smooth switch: blend the captures either side of the knob, or step between them. The
    // gain is mapped again, as snapping depends on it.
    if (const bool smooth = plain ("preamp_smooth") > 0.5f; smooth != block.smooth)
    {
        block.setSmooth (smooth);
        block.lastSweep = -1.0f;
    }

    // Gain: the rig's gain sweep when it has one, else a level trim. An unchanged gain only
    // skips the rest of this step.
    const float g = plain ("preamp_gain");
    if (! rig.loaded)
        toAudio.boostDb.store (0.0f);
    else if (rig.sweepName.empty())
    {
        toAudio.gainTrim.exchange (gain::levelTrim (g));
        toAudio.boostDb.store (engineBoost ? 6.0f : 0.0f);
    }
    else
    {
        toAudio.gainTrim.exchange (1.0f);
        if (changed (g, block.lastSweep) || engineBoost != selection.lastBoost)
        {
            block.lastSweep = g;
            selection.lastBoost = engineBoost;
            const auto& captured = tables->sweep;
            double v = std::clamp (g / 10.0, 0.0, 1.0) * rig.sweepSteps;
            if (! block.smooth)
                v = gain::snapToCaptured (v, captured);
            double boost = 0.0;
            if (engineBoost)
            {
                const auto b = gain::boostTwoSteps (v, captured);
                v = b.value;
                boost = b.boostDb;
            }
            toAudio.boostDb.store (static_cast<float> (boost));
            selection.gainValue = v;
            rig.setSection (rig.sweepName, v);
            block.syncSelection();
        }
    }

    // The gain's text names what the knob plays: stepping between captures (smooth off), the
    // captured setting nearest the knob (before the engine boost, which the boost switch shows).
    {
        const auto& steps = rig.loaded && ! rig.sweepName.empty() && ! block.smooth && rig.sweepSteps > 0 ? tables->sweep : noSteps;
        const std::int32_t sweep = steps.empty() ? 0 : rig.sweepSteps;
        if (steps != selection.shownGainSteps || sweep != selection.shownGainSweep)
        {
            if (auto* knob = dynamic_cast<detail::Number*> (parameters.getParameter ("preamp_gain")))
            {
                knob->setPlayed (steps.empty() ? nullptr
                                               : std::make_shared<const detail::Number::Played> ([steps, sweep] (float position) {
                                                     const double v = gain::snapToCaptured (std::clamp (position / 10.0, 0.0, 1.0) * sweep, steps);
                                                     return static_cast<float> (v * 10.0 / sweep);
                                                 }));
                selection.hostTextsChanged.store (true);
            }
            selection.shownGainSteps = steps;
            selection.shownGainSweep = sweep;
        }
    }

    // Section knobs.
    if (! block.positionsFromChoices && rig.loaded)
    {
        const auto& sections = tables->sections;
        for (int k = 0; k < 6 && k < static_cast<int> (sections.size()); ++k)
        {
            const float knob = read (measCells[static_cast<size_t> (k)]);
            if (! changed (knob, block.lastKnob[k]))
                continue;
            block.lastKnob[k] = knob;
            const auto& s = sections[static_cast<size_t> (k)];
            if (s.sweep > 0)
                rig.setSection (s.name, s.sweep * std::clamp (static_cast<double> (knob), 0.0, 1.0));
            else if (! s.positions.empty())
            {
                const int n = static_cast<int> (s.positions.size());
                const int idx = std::clamp (roundEven (knob * static_cast<float> (n - 1)), 0, n - 1);
                rig.setPosition (s.name, s.positions[static_cast<size_t> (idx)].value);
            }
        }
        block.syncSelection();
    }

    // Retired runners and tables, the capture the audio half asked for, the next fit.
    block.tick();
    refreshAmpBlend();

    // Cabinet.
    syncCabinet();

    // The latency the host is told follows the rig just selected and the cabinet impulse just
    // committed (whose lead the chain plays).
    resizeBypassWire();
}
} // namespace veldra
