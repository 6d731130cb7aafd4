// The 30 Hz service timer and what it drives on the message thread: the amplifier device
// choice and its recorded positions, and the engine synchronisation that turns parameters into
// device settings, starts load jobs and keeps the cabinet impulse current.
#include "processor/AmpProcessor.h"

#include "processor/GainMapping.h"

namespace veldra
{
namespace
{
bool changed (float a, float b) { return ! juce::approximatelyEqual (a, b); }

int roundEven (float v) { return static_cast<int> (std::nearbyint (v)); }

juce::String measId (int n) { return "preamp_meas" + juce::String (n); }
juce::String posId (int n) { return "preamp_meas" + juce::String (n) + "_pos"; }

struct LoadJobRunner final : juce::ThreadPoolJob
{
    LoadJobRunner (interim::CapturedBlock* b, std::weak_ptr<int> token, veldra::interim::LoadJob j, int generation)
        : juce::ThreadPoolJob ("capture load"), block (b), life (std::move (token)), job (std::move (j)), gen (generation)
    {
    }

    JobStatus runJob() override
    {
        auto loaded = veldra::interim::RigControls::runLoadJob (job, [this] { return shouldExit(); });
        if (shouldExit())
            return jobHasFinished;
        juce::MessageManager::callAsync ([b = block, life = life, loaded, g = gen] {
            if (life.lock() != nullptr)
                b->takeLoaded (loaded, g);
        });
        return jobHasFinished;
    }

    interim::CapturedBlock* block;   // reached only while `life` can be locked
    std::weak_ptr<int> life;
    veldra::interim::LoadJob job;
    int gen;
};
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
    juce::MessageManager::callAsync ([life = std::weak_ptr<int> (alive), turn = &serviceTurn, call = std::move (call)] {
        if (life.expired())
            return;
        const std::lock_guard inTurn (*turn);
        if (! life.expired())
            call();
    });
}

bool RigJobs::exitRequested() const
{
    const auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
    return job != nullptr && job->shouldExit();
}

void RigJobs::close()
{
    const std::lock_guard inTurn (serviceTurn);
    alive.reset();
}

void AmpProcessor::timerCallback()
{
    const std::lock_guard turn (serviceMutex);
    if (engine != nullptr)
        engine->syncChannel();
    workspace.pollHistory();
    settleRestoredDevice();
    syncEngine();
    // The tuner analysis tick arrives with the tuner work.
    syncPreampDevice();
    refreshSavedState (false);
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

std::vector<veldra::interim::Section> AmpProcessor::collectRigSections (const veldra::interim::RigControls& player)
{
    std::vector<veldra::interim::Section> out;
    for (const auto& base : player.baseSections)
    {
        auto it = std::find_if (player.overrideSections.begin(), player.overrideSections.end(),
                                [&] (const auto& o) { return o.name == base.name; });
        out.push_back (it != player.overrideSections.end() ? *it : base);
    }
    for (const auto& o : player.overrideSections)
        if (std::none_of (player.baseSections.begin(), player.baseSections.end(),
                          [&] (const auto& b) { return b.name == o.name; }))
            out.push_back (o);
    return out;
}

juce::String AmpProcessor::positionLabel (const interim::CapturedBlock& block, int section, float value)
{
    const auto sections = collectRigSections (block.player);
    if (section < 0 || section >= static_cast<int> (sections.size()))
        return {};
    const auto& s = sections[static_cast<size_t> (section)];
    if (s.knobMax > 0 || s.positions.empty())
        return {};
    const int n = static_cast<int> (s.positions.size());
    const float scaled = value * static_cast<float> (n - 1);
    const int index = std::clamp (roundEven (scaled), 0, n - 1);
    return s.positions[static_cast<size_t> (index)];
}

void AmpProcessor::syncMeasPosition (int i)
{
    const float x = plain (measId (i + 1).toRawUTF8());
    const auto label = positionLabel (capturedBlock, i, x);
    if (label.isNotEmpty())
        parameters.state.setProperty (posId (i + 1), label, nullptr);
    else
        parameters.state.removeProperty (posId (i + 1), nullptr);
    lastMeasRaw[i] = x;
}

bool AmpProcessor::setPreampDevice (bool clearPositions)
{
    const float raw = plain ("preamp_device");
    if (capturedBlock.selectedIndex != roundEven (raw))
        return false;
    if (! capturedBlock.missingName.empty())
    {
        writePreampDeviceChoice (capturedBlock.missingName);
        lastDeviceRaw = raw;
        for (int i = 0; i < 6; ++i)
            lastMeasRaw[i] = plain (measId (i + 1).toRawUTF8());
        return true;
    }
    writePreampDeviceChoice (capturedBlock.selectedName);
    lastDeviceRaw = raw;
    for (int i = 0; i < 6; ++i)
    {
        const float x = plain (measId (i + 1).toRawUTF8());
        if (clearPositions)
            parameters.state.removeProperty (posId (i + 1), nullptr);
        const auto label = positionLabel (capturedBlock, i, x);
        if (label.isNotEmpty())
            parameters.state.setProperty (posId (i + 1), label, nullptr);
        else
            parameters.state.removeProperty (posId (i + 1), nullptr);
        lastMeasRaw[i] = x;
    }
    return true;
}

void AmpProcessor::syncPreampDevice()
{
    if (deviceRestoreTicks > 0 || ! deviceSyncPrimed)
    {
        lastDeviceRaw = plain ("preamp_device");
        for (int i = 0; i < 6; ++i)
            lastMeasRaw[i] = plain (measId (i + 1).toRawUTF8());
    }
    else if (changed (plain ("preamp_device"), lastDeviceRaw))
        setPreampDevice (true);
    else
    {
        lastDeviceRaw = plain ("preamp_device");
        for (int i = 0; i < 6; ++i)
        {
            const float x = plain (measId (i + 1).toRawUTF8());
            if (changed (x, lastMeasRaw[i]))
                syncMeasPosition (i);
            else
                lastMeasRaw[i] = x;
        }
    }
    deviceSyncPrimed = true;
}

void AmpProcessor::settleRestoredDevice()
{
    if (deviceRestoreTicks <= 0)
        return;
    --deviceRestoreTicks;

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
        if (device != nullptr && changed (device->getValue(), lastDeviceNorm))
        {
            if (! setPreampDevice (true))
                return;
            lastDeviceNorm = device->getValue();
        }
        else
        {
            const int idx = capturedBlock.findEntry (want.toStdString());
            if (idx < 0)
            {
                const int d = roundEven (plain ("preamp_device"));
                if (capturedBlock.missingName != want.toStdString() || capturedBlock.selectedIndex != d)
                {
                    capturedBlock.missingName = want.toStdString();
                    capturedBlock.select (d);
                }
                return;
            }
            if (! capturedBlock.missingName.empty())
            {
                capturedBlock.missingName.clear();
                capturedBlock.selectedIndex = -1;
            }
            if (device != nullptr)
            {
                const float target = device->convertTo0to1 (static_cast<float> (idx));
                if (changed (device->getValue(), target))
                {
                    queue.emplace_back (device, target);
                    lastDeviceNorm = target;
                }
            }
            if (capturedBlock.selectedName != want.toStdString() && capturedBlock.loadedAlias != want.toStdString())
            {
                applyQueue();
                return;
            }
        }
    }
    else if (! capturedBlock.missingName.empty())
    {
        capturedBlock.missingName.clear();
        capturedBlock.selectedIndex = -1;
    }

    bool settled = true;
    for (int n = 1; n <= 6; ++n)
    {
        const auto label = parameters.state.getProperty (posId (n)).toString();
        if (label.isEmpty())
            continue;
        auto* knob = parameters.getParameter (measId (n));
        if (knob == nullptr)
            continue;
        if (changed (knob->getValue(), lastMeasNorm[n - 1]))
        {
            syncMeasPosition (n - 1);
            lastMeasNorm[n - 1] = knob->getValue();
            continue;
        }
        if (capturedBlock.player.active && positionLabel (capturedBlock, n - 1, knob->getValue()) == label)
            continue;
        std::optional<float> target;
        const auto sections = collectRigSections (capturedBlock.player);
        if (n - 1 < static_cast<int> (sections.size()))
        {
            const auto& s = sections[static_cast<size_t> (n - 1)];
            if (s.knobMax <= 0 && ! s.positions.empty())
                for (size_t k = 0; k < s.positions.size(); ++k)
                    if (s.positions[k] == label.toStdString())
                    {
                        target = s.positions.size() == 1 ? 0.0f : static_cast<float> (k) / static_cast<float> (s.positions.size() - 1);
                        break;
                    }
        }
        if (! target)
        {
            if (! capturedBlock.player.active)
                settled = false;
            continue;
        }
        if (changed (knob->getValue(), *target))
        {
            queue.emplace_back (knob, *target);
            lastMeasNorm[n - 1] = knob->convertTo0to1 (knob->convertFrom0to1 (*target));
        }
    }
    applyQueue();
    if (settled)
        deviceRestoreTicks = 0;
}

void AmpProcessor::syncEngine()
{
    const std::lock_guard turn (serviceMutex);
    auto& block = capturedBlock;
    auto& player = block.player;
    const bool bass = product->kind == ProductKind::bass;

    // 1. Device.
    if (const int d = roundEven (plain ("preamp_device")); block.selectedIndex != d)
        block.select (d);
    if (const int d = roundEven (plain ("preamp_device")); rigBlock.selected != d || rigBlock.missingDevice != block.missingName)
    {
        rigBlock.missingDevice = block.missingName;
        rigBlock.select (d);
        rigGainApplied = -1.0;
    }

    // 2. Boost control.
    auto isBoost = [] (const std::string& name) {
        return juce::String (name).trim().equalsIgnoreCase ("boost");
    };
    auto choices = block.sectionChoices();
    int boostIndex = -1;
    if (! choices.empty() && isBoost (choices[0].name))
        boostIndex = 0;
    else if (choices.size() >= 2 && isBoost (choices[1].name))
        boostIndex = 1;
    boostSectionIndex.store (boostIndex);
    const bool engineBoost = boostIndex == -1 && plain ("preamp_boost") > 0.5f && ! bass;

    // 3. Position lock.
    const bool lock = bass ? ! block.hasAdjustableSections : roundEven (plain ("preamp_eq_mode")) == 1;
    if (lock != block.positionsLocked)
    {
        block.positionsLocked = lock;
        if (lock)
            block.reapplyPositions();
        else
            for (auto& m : block.lastAppliedMeas)
                m = -1.0f;
    }

    // 4. Control options.
    choices = block.sectionChoices();
    if (! choices.empty())
    {
        auto applyOption = [&] (const interim::SectionChoice& c, const char* id, int& last) {
            const int options = static_cast<int> (c.options.size());
            const int i = std::clamp (roundEven (plain (id)), 0, std::max (0, options - 1));
            if (i != last)
            {
                last = i;
                player.setPosition (c.name, c.options[static_cast<size_t> (i)]);
            }
        };
        applyOption (choices[0], "preamp_sel1", block.sel1Index);
        if (choices.size() >= 2)
            applyOption (choices[1], "preamp_sel2", block.sel2Index);
    }
    block.syncSelection();

    // 5. Smooth switch.
    if (const bool smooth = plain ("preamp_smooth") > 0.5f; smooth != block.smooth)
    {
        block.smooth = smooth;
        player.blend[0] = 0.5;
        player.blend[1] = smooth ? 1.0 : 0.0;
        if (player.active)
            player.updateModels();
        block.lastGain = -1.0f;
    }
    if (const bool smooth = plain ("preamp_smooth") > 0.5f; smooth != rigBlock.smooth)
        rigBlock.setSmooth (smooth);

    // 6. Gain. An unchanged gain only skips the rest of this step.
    const float g = plain ("preamp_gain");
    if (! player.active)
        boostDb.store (0.0f);
    else if (player.gainControl.empty())
    {
        block.gainTrim.exchange (gain::levelTrim (g));
        boostDb.store (engineBoost ? 6.0f : 0.0f);
    }
    else
    {
        block.gainTrim.exchange (1.0f);
        if (changed (g, block.lastGain) || engineBoost != block.lastBoost)
        {
            block.lastGain = g;
            block.lastBoost = engineBoost;
            double v = std::clamp (g / 10.0, 0.0, 1.0) * player.gainKnobMax;
            if (! block.smooth)
                v = gain::snapToCaptured (v, player.gainValues);
            double boost = 0.0;
            if (engineBoost)
            {
                const auto b = gain::boostTwoSteps (v, player.gainValues);
                v = b.value;
                boost = b.boostDb;
            }
            boostDb.store (static_cast<float> (boost));
            block.gainValue = v;
            player.setSection (player.gainControl, v);
            block.syncSelection();
        }
        // The rig player blends the two captures either side of the knob's value.
        if (rigBlock.rig.loaded && block.gainValue != rigGainApplied)
        {
            rigGainApplied = block.gainValue;
            rigBlock.rig.setSection (player.gainControl, block.gainValue);
            rigBlock.syncSelection();
        }
    }

    // 7. Measurement knobs.
    if (! block.positionsLocked && player.active)
    {
        const auto sections = collectRigSections (player);
        for (int k = 0; k < 6 && k < static_cast<int> (sections.size()); ++k)
        {
            const float knob = plain (measId (k + 1).toRawUTF8());
            if (! changed (knob, block.lastAppliedMeas[k]))
                continue;
            block.lastAppliedMeas[k] = knob;
            const auto& s = sections[static_cast<size_t> (k)];
            if (s.knobMax > 0)
                player.setSection (s.name, s.knobMax * std::clamp (static_cast<double> (knob), 0.0, 1.0));
            else if (! s.positions.empty())
            {
                const int n = static_cast<int> (s.positions.size());
                const int idx = std::clamp (roundEven (knob * static_cast<float> (n - 1)), 0, n - 1);
                player.setPosition (s.name, s.positions[static_cast<size_t> (idx)]);
            }
        }
        block.syncSelection();
    }

    // 8. Load pump.
    pumpLoads();

    // 9. Fit service arrives with the device library's clean-path fitting.
    // 10. Block refresh, latency.
    resizeBypassWire();

    // 11.-13. Cabinet.
    syncCabinet();
}

void AmpProcessor::pumpLoads()
{
    auto& player = capturedBlock.player;
    player.applyIfReady();
    capturedBlock.syncSelection();
    auto job = player.takeLoadJob();
    if (job.valid)
        rigPool.addJob (new LoadJobRunner (&capturedBlock, capturedBlock.lifeToken, std::move (job),
                                           capturedBlock.loadGeneration),
                        true);

    // The amplifier's rig: retirement, the capture the audio half asked for, the next fit.
    rigBlock.tick();
}
} // namespace veldra
