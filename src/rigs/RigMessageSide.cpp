/*
 * Keeps the message thread's view of a loaded rig and publishes wanted models, gains, delays,
 * bands and curves to the audio half. A change of a capture control ends in updateModels, which
 * takes two neighbouring captures from blendAt and assigns them to the two slots. Load requests
 * come back from the audio half: takeLoadJob turns one into a job, runLoadJob does the slow work
 * and applyLoaded installs the result or marks the model as failed. Model ids are 1-based indices
 * into models, with 0 for none, and loadSerial ties a job to its rig.
 */
#include "rigs/RigMessageSide.h"

#include "rigs/ControlDefaults.h"
#include "rigs/StageFilters.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrune::rigplayer
{
using namespace veldra::device;
using kestrune::nam::NamStage;

namespace
{
    constexpr std::uint64_t lowWord = 0xffffffffull;
    // NaN marks a model whose sample rate is not known yet; installIntoSlot fills in the real one.
    const double unknownRate = std::numeric_limits<double>::quiet_NaN();

    std::uint64_t slotWord (std::uint64_t model, std::int32_t delay)
    {
        // Model id in the high half, delay bits in the low half. The delay is cut to its 32 bits,
        // so the sign of a negative one cannot spread into the id: model 3 with delay -1 is
        // 0x00000003ffffffff.
        return (model << 32) | ((std::uint64_t) (std::uint32_t) delay & lowWord);
    }
} // namespace

RigPlayerMessageSide::RigPlayerMessageSide (RigPlayer& audioHalf) : audio (audioHalf)
{
    rebuildAlignment();
}

RigPlayerMessageSide::~RigPlayerMessageSide()
{
    // The audio half may still hold the table's address: take it back before the table goes.
    audio.exchangeCleanMatch (nullptr);
}

// ---- Host settings ------------------------------------------------------------------------------

void RigPlayerMessageSide::prepareToPlay (double rate, int block, int numChannels)
{
    // Cleared first, so a failed prepare leaves the object unprepared and later calls hold back
    // the work that needs a rate.
    prepared = false;
    if (! audio.prepare (rate, block, numChannels))
        return;
    hostRate = audio.hostRate;
    blockSize = block;
    channels = numChannels;
    // Set before the bands are rebuilt, because loadCurve refuses to load an impulse while this is
    // false.
    prepared = true;
    publishStageFilters (stageFilterSettings (stage));
    if (loaded)
        rebuildAllBands();
    rescaleForRate();
    if (loaded)
    {
        rebuildAlignment();
        updateModels();
    }
}

void RigPlayerMessageSide::rescaleForRate()
{
    // Going from 44100 to 48000 gives about 1.088; the first prepare gives 1. previousRate is
    // updated even with no rig, so the next change is measured from the right rate.
    const double ratio = previousRate > 0.0 ? hostRate / previousRate : 1.0;
    previousRate = hostRate;
    if (! loaded)
        return;
    // The audio half moves its running alignment to the published slot delays; the warm-up
    // lengths and any install notice not yet taken are given for the new rate here, while the
    // audio thread is stopped.
    recomputeSlotDelays();
    std::int64_t warmup[2] {};
    std::int32_t delay[2] {};
    for (int s = 0; s < 2; ++s)
        if (const NamStage* st = ownStage (s); st != nullptr)
        {
            warmup[s] = holdFor (*st);
            delay[s] = delayOfModel (installedModel[s], st);
        }
    // The hold contains the block size and the host rate, so the value from the last install no
    // longer applies.
    pendingHold = warmup[pendingSlot & 1];
    audio.rescaleSides (ratio, warmup, delay);
}

// ---- The rig ------------------------------------------------------------------------------------

std::vector<ToneSection> RigPlayerMessageSide::effectiveSections() const
{
    return collectRigSections (stage.sections, replacementSections);
}

std::vector<std::string> RigPlayerMessageSide::modelFiles() const
{
    std::vector<std::string> files;
    files.reserve (models.size());
    for (const auto& m : models)
        files.push_back (m.file);
    return files;
}

void RigPlayerMessageSide::installRig (const ChainStage& captureStage, CaptureLoader rigLoader)
{
    stage = captureStage;
    loader = std::move (rigLoader);
    publishStageFilters (stageFilterSettings (stage));

    const auto& set = stage.captures;
    // Captures that name the same file share one model entry, so its bytes are held once. Entries
    // are appended to models here; emptying the list between rigs is clearSelection's part.
    modelOfCapture.assign (set.files.size(), -1);
    for (std::size_t i = 0; i < set.files.size(); ++i)
    {
        const auto& name = set.files[i].file;
        auto it = std::find_if (models.begin(), models.end(), [&] (const ModelRef& m) { return m.file == name; });
        if (it == models.end())
        {
            models.push_back ({ name, nullptr });
            it = models.end() - 1;
        }
        modelOfCapture[i] = (std::int32_t) (it - models.begin());
    }

    settings.clear();
    for (const auto& c : set.controls)
        settings[c.name] = defaultSetting (c);
    sweepName.clear();
    sweepSteps = 0;
    sweepPosition = 0.0;
    // The first gain control with steps and at least one numeric value becomes the sweep; the
    // other controls stay discrete choices.
    for (const auto& c : set.controls)
    {
        const bool numeric = std::any_of (c.values.begin(), c.values.end(), [] (const std::string& v) { return numericKey (v) >= 0; });
        if (c.role == RigControl::gain && c.sweep > 0 && numeric)
        {
            sweepName = c.name;
            sweepSteps = c.sweep;
            sweepPosition = (double) std::max<std::int64_t> (0, numericKey (settings[c.name]));
            break;
        }
    }
    const BlendState start = blendAt (set, settings, sweepName, sweepPosition, switchPoint, blendWidth, beyondSlopeDb);
    // The defaults may match no recorded capture. Each control is then tried in turn, and the
    // first that finds a file carrying its value moves the settings onto that file.
    if (start.lowerCapture < 0)
        for (const auto& c : set.controls)
            if (chooseCapture (set, settings, c.name, settings[c.name]) >= 0)
                break;

    sectionPositions.clear();
    for (const auto& s : effectiveSections())
        sectionPositions[s.name] = ! s.defaultValue.empty() ? s.defaultValue : s.reference;
    blendPositions.clear();
    for (const auto& b : stage.blends)
        blendPositions[b.name] = ! b.defaultValue.empty() ? b.defaultValue : b.reference;

    AlignmentSpec spec = buildAlignmentSpec (set);
    // One rate per model, all unknown until installed; the list must have its size before
    // rebuildAlignment passes it on.
    modelRates.assign (models.size(), unknownRate);
    rigKey = ! set.rigId.empty() ? "rig:" + set.rigId : "load:" + std::to_string (loadSerial);
    // Called while alignment still holds the previous spec; the new one replaces it just
    // afterwards.
    alignment.carryBase (spec, true, rigKey);
    alignment.spec = std::move (spec);
    rebuildAlignment();
    loaded = true;
    if (prepared)
        rebuildAllBands();
    updateModels();
}

void RigPlayerMessageSide::clear()
{
    clearPlayer (*this);
}

void RigPlayerMessageSide::markUnloaded()
{
    loaded = false;
    // Every new rig starts a new serial, so a load still in flight for the old one is dropped.
    ++loadSerial;
    // Both are keyed by model id, which means another file in the next rig.
    failedModels.clear();
    failureOf.clear();
}

void RigPlayerMessageSide::emptySlots()
{
    slotModel[0] = slotModel[1] = 0;
    installedModel[0] = installedModel[1] = 0;
    slotCapture[0] = slotCapture[1] = -1;
    slotMix = 0.0;
    slotMixOut = 0.0f;
    // A request taken earlier but not yet answered names a model of the old rig.
    request = 0;
    audio.setWanted (0, 0, 0.0f);
}

void RigPlayerMessageSide::restoreOwnStages()
{
    audio.exchangeSide (0, audio.stageA.get());
    audio.exchangeSide (1, audio.stageB.get());
}

void RigPlayerMessageSide::requestAudioReset()
{
    audio.requestBlendReset();
    audio.takeLoadRequest();
}

void RigPlayerMessageSide::clearStageModels()
{
    for (int s = 0; s < 2; ++s)
        if (auto* st = ownStage (s))
            st->clearModel();
}

void RigPlayerMessageSide::clearSelection()
{
    models.clear();
    modelOfCapture.clear();
    settings.clear();
    sweepName.clear();
    sweepSteps = 0;
    sweepPosition = 0.0;
    sectionPositions.clear();
    blendPositions.clear();
    replacementSections.clear();
    blend = {};
    storedModels = 0;
}

void RigPlayerMessageSide::installStage (const ChainStage& s)
{
    stage = s;
}

void RigPlayerMessageSide::dropCaptureLoader()
{
    loader = nullptr;
}

void RigPlayerMessageSide::clearAlignmentTables()
{
    alignment.spec = {};
    modelRates.clear();
    rebuildAlignment();
}

void RigPlayerMessageSide::publishIdentityBands()
{
    for (int side = 0; side < 2; ++side)
    {
        bandList[side].clear();
        sideCurveDb[side].clear();
        sideCurveIr[side].clear();
        if (! audio.postBands (side, BandSet {}))
            ++bandSetsDropped;
        curveOff[side] = true;
    }
    audio.preCurveOff.store (true, std::memory_order_relaxed);
    audio.postCurveOff.store (true, std::memory_order_relaxed);
    dryCurveIr.clear();
    dryCurveOff = true;
    blendActive = false;
    audio.dryCurveOff.store (true, std::memory_order_relaxed);
    audio.dryMixOn.store (false, std::memory_order_relaxed);
}

void RigPlayerMessageSide::resetLevels()
{
    inputGain = outputGain = 1.0f;
    publishLevels();
}

void RigPlayerMessageSide::publishStageFilters (const StageFilterSettings& f)
{
    RigFilterSettings r;
    r.hpHz = f.highPass.hz;
    r.hpOrder = f.highPass.order;
    r.hpPlace = f.highPass.placementCode;
    r.lpHz = f.lowPass.hz;
    r.lpOrder = f.lowPass.order;
    r.lpPlace = f.lowPass.placementCode;
    audio.publishFilters (r);
}

void RigPlayerMessageSide::resetDelaysAndStatus()
{
    slotInputGain[0] = slotInputGain[1] = 1.0f;
    beyondGain = 1.0f;
    dryGain = 0.0f;
    wetGain = 1.0f;
    slotDelay[0] = slotDelay[1] = 0;
    for (int s = 0; s < 2; ++s)
        audio.setSideDelay (s, 0, 0);
    modelRates.clear();
    alignment.alignFits = alignment.rawFits = true;
    publishLevels();
    publishBlendGains();
}

// ---- Positions and blending ---------------------------------------------------------------------

bool RigPlayerMessageSide::setSection (const std::string& name, double value)
{
    // Names are looked up in a fixed order: sweep, capture control, tone section, blend section.
    // The first hit decides, so a section named like a control cannot be reached.
    if (! loaded)
        return false;
    if (! sweepName.empty() && sweepName == name)
    {
        // The sweep keeps fractions, since blendAt places it between captures: 4.5 lies halfway
        // between points 4 and 5.
        sweepPosition = std::clamp (value, 0.0, (double) std::max (0, sweepSteps));
        updateModels();
        return true;
    }
    const auto& controls = stage.captures.controls;
    if (const auto c = std::find_if (controls.begin(), controls.end(), [&] (const RigControl& x) { return x.name == name; });
        c != controls.end())
    {
        // A stepped control snaps to its nearest numeric value; on a tie the one listed first
        // stays, and a control with no numeric value returns false. With 1, 3 and 6, a value of 4
        // picks 3.
        const std::string* nearest = nullptr;
        double distance = 1e300;
        for (const auto& v : c->values)
        {
            const std::int64_t n = numericKey (v);
            if (n >= 0 && std::abs ((double) n - value) < distance)
            {
                distance = std::abs ((double) n - value);
                nearest = &v;
            }
        }
        // setPosition comes back here just for the sweep control, which was handled above, so the
        // two cannot call each other endlessly.
        return nearest != nullptr && setPosition (name, *nearest);
    }
    for (const auto& s : effectiveSections())
        if (s.name == name && s.sweep > 0)
        {
            // Stored as a whole step in text form, the form positionOfKey reads: 3.6 becomes 4.
            sectionPositions[name] = std::to_string (std::lround (std::clamp (value, 0.0, (double) s.sweep)));
            if (prepared)
                refreshSectionBands (s);
            return true;
        }
    for (const auto& b : stage.blends)
        if (b.name == name && b.sweep > 0)
        {
            blendPositions[name] = std::to_string (std::lround (std::clamp (value, 0.0, (double) b.sweep)));
            publishBlendGains();
            return true;
        }
    return false;
}

bool RigPlayerMessageSide::setPosition (const std::string& name, const std::string& key)
{
    if (! loaded)
        return false;
    const auto& controls = stage.captures.controls;
    if (std::any_of (controls.begin(), controls.end(), [&] (const RigControl& x) { return x.name == name; }))
    {
        if (! sweepName.empty() && sweepName == name)
        {
            const std::int64_t n = numericKey (key);
            return n >= 0 && setSection (name, (double) n);
        }
        if (chooseCapture (stage.captures, settings, name, key) < 0)
            return false;
        updateModels();
        return true;
    }
    const auto sections = effectiveSections();
    if (const auto s = std::find_if (sections.begin(), sections.end(), [&] (const ToneSection& x) { return x.name == name; });
        s != sections.end())
    {
        // A stepped section accepts only a listed value. A swept one, or one without positions,
        // takes the key unchecked.
        if (s->sweep <= 0 && ! s->positions.empty()
            && std::none_of (s->positions.begin(), s->positions.end(), [&] (const TonePosition& p) { return p.value == key; }))
            return false;
        sectionPositions[name] = key;
        if (prepared)
            refreshSectionBands (*s);
        return true;
    }
    if (std::any_of (stage.blends.begin(), stage.blends.end(), [&] (const BlendSection& b) { return b.name == name; }))
    {
        blendPositions[name] = key;
        publishBlendGains();
        return true;
    }
    return false;
}

void RigPlayerMessageSide::publishBlendGains()
{
    if (stage.blends.empty())
    {
        dryGain = 0.0f;
        wetGain = 1.0f;
    }
    else
    {
        // Only the first blend section sets the gains; the positions of others are stored without
        // effect here.
        const auto& first = stage.blends.front();
        const auto it = blendPositions.find (first.name);
        const auto [dry, wet] = blendGainsAt (first, it != blendPositions.end() ? it->second : std::string());
        // Dry may be negative because blendGainsAt puts the polarity in its sign. A gain of 4 is
        // about +12 dB.
        dryGain = (float) std::clamp (dry, -4.0, 4.0);
        wetGain = (float) std::clamp (wet, 0.0, 4.0);
    }
    audio.dryMixGain.store (dryGain, std::memory_order_relaxed);
    audio.wetMixGain.store (wetGain, std::memory_order_relaxed);
}

void RigPlayerMessageSide::publishLevels()
{
    audio.inputGainTarget.store (inputGain, std::memory_order_relaxed);
    audio.outputGainTarget.store (outputGain, std::memory_order_relaxed);
    audio.trimGainTarget.store (beyondGain, std::memory_order_relaxed);
    for (int s = 0; s < 2; ++s)
        audio.captureGainTarget[s].store (slotInputGain[s], std::memory_order_relaxed);
}

void RigPlayerMessageSide::updateModels()
{
    const bool captureStage = stage.kind == ChainStage::capture;
    inputGain = captureStage ? levelGain (stage.inputDb) : 1.0f;
    outputGain = captureStage ? levelGain (stage.outputDb) : 1.0f;
    const auto& files = stage.captures.files;
    blend = blendAt (stage.captures, settings, sweepName, sweepPosition, switchPoint, blendWidth, beyondSlopeDb);
    // No capture fits: both slots are emptied and the audio half is told to want nothing.
    // Returning here also keeps the indexing of files below valid.
    if (blend.lowerCapture < 0)
    {
        slotCapture[0] = slotCapture[1] = -1;
        slotMix = slotPosition[0] = slotPosition[1] = slotLevelDb[0] = slotLevelDb[1] = 0.0;
        slotModel[0] = slotModel[1] = 0;
        slotMixOut = 0.0f;
        publishLevels();
        audio.setWanted (0, 0, 0.0f);
        return;
    }
    // Within the captured range even points go to slot 0 and odd points to slot 1, so crossing a
    // point changes just one slot. Between points 0 and 1 the slots hold 0 and 1; between 1 and 2
    // they hold 2 and 1, so slot 1 keeps its model. The mix is the share of slot 1, hence the
    // flip: a blend mix of 0.25 becomes 0.75.
    const bool odd = blend.lowerPoint > 0 && blend.lowerPoint % 2 == 1;
    slotMix = odd ? 1.0 - blend.mix : blend.mix;
    slotCapture[0] = odd ? blend.upperCapture : blend.lowerCapture;
    slotCapture[1] = odd ? blend.lowerCapture : blend.upperCapture;
    const auto pointPosition = [&] (int p) { return p >= 0 && p < (int) blend.points.size() ? blend.points[(size_t) p].position : 0.0; };
    slotPosition[0] = pointPosition (odd ? blend.upperPoint : blend.lowerPoint);
    slotPosition[1] = pointPosition (odd ? blend.lowerPoint : blend.upperPoint);
    for (int i = 0; i < 2; ++i)
    {
        const int c = slotCapture[i];
        const bool valid = c >= 0 && c < (int) files.size();
        slotLevelDb[i] = valid ? files[(size_t) c].inputDb : 0.0;
        const std::int32_t m = valid && c < (int) modelOfCapture.size() ? modelOfCapture[(size_t) c] : -1;
        slotModel[i] = m >= 0 && m < (std::int32_t) models.size() ? (std::uint64_t) m + 1 : 0;
        slotInputGain[i] = levelGain (slotLevelDb[i]);
    }
    slotMixOut = (float) std::clamp (slotMix, 0.0, 1.0);
    beyondGain = levelGain (blend.beyondDb);
    // Uses slotCapture, so it has to follow the assignment above; like the levels it goes out
    // before setWanted names the new models.
    recomputeSlotDelays();
    if (! sweepName.empty())
    {
        // Writes back the sweep text of a capture that exists, so chooseCapture later compares
        // files against a recorded value and not against one between two points.
        const auto& lower = files[(size_t) blend.lowerCapture].settings;
        if (const auto it = lower.find (sweepName); it != lower.end())
            settings[sweepName] = it->second;
    }
    publishLevels();
    audio.setWanted (slotModel[0], slotModel[1], slotMixOut);
}

// ---- Correction bands and curves ----------------------------------------------------------------

void RigPlayerMessageSide::rebuildBands (int side)
{
    side &= 1;
    auto made = sideBands (effectiveSections(), sectionPositions, side, hostRate);
    bandList[side] = std::move (made.list);
    droppedBands = made.dropped;
    if (! audio.postBands (side, made.set))
        ++bandSetsDropped;   // every slot busy: the set in effect stays
}

void RigPlayerMessageSide::loadCurve (int holder, const std::vector<float>& ir, bool& off)
{
    ConvolverCurve& h = holder == 0 ? audio.preCurveHolder : holder == 1 ? audio.postCurveHolder : audio.dryCurveHolder;
    // Off is the result unless an impulse is accepted, whether at once or as pending, so an empty
    // curve or a missing prepare leaves the curve off.
    off = true;
    if (! ir.empty() && prepared)
    {
        using Load = veldra::dsp::Convolver::ImpulseLoad;
        const Load r = h.convolver.setImpulse (ir.data(), (std::int32_t) ir.size(), hostRate);
        off = ! (r == Load::committed || r == Load::pending);
    }
    std::atomic<bool>& cell = holder == 0 ? audio.preCurveOff : holder == 1 ? audio.postCurveOff : audio.dryCurveOff;
    // Stored after the impulse with release order, so a reader that acquires the flag also sees
    // the writes made before it.
    cell.store (off, std::memory_order_release);
}

void RigPlayerMessageSide::rebuildCurves (int side)
{
    side &= 1;
    const auto total = sideCurve (effectiveSections(), sectionPositions, side, curveGrid);
    sideCurveDb[side] = total ? *total : std::vector<double>();
    sideCurveIr[side] = total ? minimumPhaseFir (*total, curveGrid, hostRate) : std::vector<float>();
    loadCurve (side, sideCurveIr[side], curveOff[side]);
}

void RigPlayerMessageSide::finishBands()
{
    dryCurveIr.clear();
    blendActive = ! stage.blends.empty();
    if (blendActive)
    {
        std::vector<double> grid;
        const auto curve = dryPathCurve (stage.blends.front(), grid);
        dryCurveIr = minimumPhaseFir (curve, grid, hostRate);
    }
    loadCurve (2, dryCurveIr, dryCurveOff);
    audio.dryMixOn.store (blendActive, std::memory_order_relaxed);
    publishBlendGains();
}

void RigPlayerMessageSide::refreshSectionBands (const ToneSection& section)
{
    if (isFrequencySection (section))
    {
        rebuildBands (0);
        rebuildBands (1);
        return;
    }
    const int side = sideOf (section);
    if (side < 0)
        return;
    // A section with bands needs its band set remade; one without is a curve and needs a new
    // filter impulse. Doing just one of them avoids recomputing an FIR for a change that touches
    // bands alone.
    if (! section.bands.empty() || hasPositionBands (section))
        rebuildBands (side);
    else
        rebuildCurves (side);
}

void RigPlayerMessageSide::rebuildAllBands()
{
    rebuildCurves (0);
    rebuildBands (0);
    rebuildCurves (1);
    rebuildBands (1);
    finishBands();
}

// ---- Alignment ----------------------------------------------------------------------------------

std::int32_t RigPlayerMessageSide::delayOfModel (std::uint64_t id, const NamStage* st) const
{
    const double live = st != nullptr ? st->modelSampleRate() : 0.0;
    return alignment.delayOfModel (id, live, modelFiles(), modelRates, hostRate);
}

void RigPlayerMessageSide::rebuildAlignment()
{
    // Always a new table: the audio thread may be reading the old one, which is retired whole.
    auto table = alignment.buildTable (modelFiles(), modelRates, hostRate, prepared);
    // The new view is published before the old table is retired, and the call count is taken after
    // the swap. A block running during the swap may still read the old table, so it has to stay
    // alive for now.
    audio.exchangeCleanMatch (&table->view);
    if (alignTable)
        retiredTables.push_back ({ std::move (alignTable), audio.processCalls() });
    alignTable = std::move (table);
}

void RigPlayerMessageSide::recomputeSlotDelays()
{
    for (int s = 0; s < 2; ++s)
    {
        const int c = slotCapture[s];
        const std::int32_t m = c >= 0 && c < (int) modelOfCapture.size() ? modelOfCapture[(size_t) c] : -1;
        const std::uint64_t id = m >= 0 && m < (std::int32_t) models.size() ? (std::uint64_t) m + 1 : 0;
        const std::int32_t d = delayOfModel (id, ownStage (s));
        slotDelay[s] = slotWord (id, d);
        audio.setSideDelay (s, id, d);
    }
}

void RigPlayerMessageSide::collectRetired()
{
    for (int s = 0; s < 2; ++s)
        if (auto* st = ownStage (s))
            st->collectGarbage();
    const std::uint64_t now = audio.processCalls();
    // A table stamped 500 stays until the count reads 501 or more.
    std::erase_if (retiredTables, [now] (const RetiredTable& r) { return now > r.stamp; });
}

// ---- Capture loading ----------------------------------------------------------------------------

std::optional<RigPlayerMessageSide::LoadJob> RigPlayerMessageSide::takeLoadJob()
{
    // One load at a time; applyLoaded clears the flag.
    if (loadInFlight || ! loaded)
        return std::nullopt;
    // A request stays in the member until installIntoSlot or failSlot answers it, so it is known
    // for the whole length of the load.
    if (request == 0)
        request = audio.takeLoadRequest();
    const std::uint64_t r = request;
    if (r == 0)
        return std::nullopt;
    // The request packs slot and model as model * 2 + slot: 7 is model 3 for slot 1. The value 0
    // is left for no request.
    const int slot = (int) (r % 2);
    const std::uint64_t model = r / 2;
    if (r == 1 || model > models.size() || model == 0)
    {
        failSlot (slot, model);
        return std::nullopt;
    }
    if (failedModels.count (model) != 0)
    {
        // Already failed for this rig: answer at once instead of reading the pack again.
        failSlot (slot, model);
        return std::nullopt;
    }
    const ModelRef& ref = models[(size_t) model - 1];
    // The job carries all that runLoadJob reads, together with the serial, so the work does not
    // touch this object's members and a stale result can be recognised.
    LoadJob job { slot, model, ref.file, ref.bytes, loader, hostRate, blockSize, channels, loadSerial };
    loadInFlight = true;
    return job;
}

std::optional<RigPlayerMessageSide::LoadJob> RigPlayerMessageSide::earlyLoadJob (std::uint64_t held) const
{
    if (loadInFlight || ! loaded || request != 0)
        return std::nullopt;
    // Not before a side holds its capture: until then the audio half's first request would
    // wait behind the early load on the pool's one thread.
    const auto holds = [this] (int slot) { return slotModel[slot] != 0 && installedModel[slot] == slotModel[slot]; };
    if (! holds (0) && ! holds (1))
        return std::nullopt;
    for (int slot = 0; slot < 2; ++slot)
    {
        const std::uint64_t model = slotModel[slot];
        // Skips what needs no early load: an empty slot, the model the caller already holds, one
        // already installed and one that failed.
        if (model == 0 || model > models.size() || model == held || installedModel[slot] == model || failedModels.count (model) != 0)
            continue;
        const ModelRef& ref = models[(size_t) model - 1];
        return LoadJob { slot, model, ref.file, ref.bytes, loader, hostRate, blockSize, channels, loadSerial };
    }
    return std::nullopt;
}

bool RigPlayerMessageSide::answers (const LoadJob& early, const LoadJob& job)
{
    // The slot is left out because preparing a model does not depend on it; the stamp and the
    // model id together settle the file.
    return early.model == job.model && early.stamp == job.stamp && early.sampleRate == job.sampleRate
           && early.blockSize == job.blockSize && early.channels == job.channels;
}

RigPlayerMessageSide::Loaded RigPlayerMessageSide::runLoadJob (LoadJob job, const std::function<bool()>& cancelled)
{
    Loaded out;
    // Once true, the result sticks, so a callback that later returns false cannot revive the job.
    // An empty callback means no cancelling.
    const auto stop = [&] {
        if (! out.cancelled && cancelled && cancelled())
            out.cancelled = true;
        return out.cancelled;
    };
    out.bytes = job.bytes;
    if (! stop() && out.bytes == nullptr && job.loader)
    {
        out.bytes = std::make_shared<const std::vector<std::byte>> (job.loader (job.file));
        out.fetched = true;
    }
    if (! stop() && out.bytes != nullptr && ! out.bytes->empty())
        out.prepared = NamStage::prepareModel (out.bytes, job.sampleRate, job.blockSize, 0.0f, job.channels, NamStage::Warm::Quick,
                                               &out.failure);
    else if (! out.cancelled)
        out.failure = "it is missing, empty or cannot be read";
    if (stop())
    {
        out.prepared.reset();   // built, but nobody is left to install it
        out.failure.clear();
    }
    out.job = std::move (job);
    return out;
}

void RigPlayerMessageSide::failSlot (int slot, std::uint64_t model)
{
    // Frees the request only if it is for this slot, so that a failure on one side does not drop
    // the other side's request.
    if (request != 0 && (int) (request % 2) == slot)
        request = 0;
    if (model >= 1 && model <= models.size())
        failedModels.insert (model);
    audio.postClear (slot);
}

bool RigPlayerMessageSide::applyLoaded (Loaded& result)
{
    // Cleared before the stale check: otherwise a result for an old rig would block later loads.
    loadInFlight = false;
    const LoadJob& job = result.job;
    // After a rig change the id would name another file, so the result is dropped without failing
    // a slot.
    if (job.stamp != loadSerial || ! loaded || job.model < 1 || job.model > models.size())
        return false;
    ModelRef& model = models[(size_t) job.model - 1];
    // The bytes are stored once per model, so a later job for either slot skips the read.
    if (result.fetched && result.bytes != nullptr && ! result.bytes->empty() && model.bytes == nullptr)
    {
        model.bytes = result.bytes;
        ++storedModels;
    }
    NamStage* st = ownStage (job.slot);
    if (result.prepared && st != nullptr && st->install (std::move (result.prepared)))
    {
        installIntoSlot (job.slot, job.model);
        return true;
    }
    if (! result.failure.empty())
        failureOf[job.model] = result.failure;
    failSlot (job.slot, job.model);
    return false;
}

std::string RigPlayerMessageSide::loadFailure() const
{
    // A message appears only when no load is under way and every wanted model has failed; one
    // model that is loaded or still to come suppresses it. The file named is that of the first
    // slot wanting a model.
    if (! loaded || loadInFlight || request != 0)
        return {};
    std::uint64_t first = 0;
    for (const auto model : slotModel)
    {
        if (model == 0)
            continue;
        if (failedModels.count (model) == 0)
            return {};
        if (first == 0)
            first = model;
    }
    if (first == 0 || first > models.size())
        return {};
    const auto why = failureOf.find (first);
    return "capture '" + models[(size_t) first - 1].file + "': " + (why != failureOf.end() ? why->second : std::string ("it could not be loaded"));
}

std::int64_t RigPlayerMessageSide::holdFor (const NamStage& st) const
{
    const int p = st.prewarmSamples();
    if (p < 1)
        return 0;
    const double modelRate = st.modelSampleRate();
    const auto match = NamStage::rateMatch (hostRate, modelRate);
    // Warm-up is counted in model samples and converted to host samples: 4800 at a matched model
    // rate of 48000 become 9600 on a 96000 host. Rounding up, the latency and one block keep the
    // hold from ending early.
    const double k = hostRate > 0.0 && match.modelRate > 0.0 ? hostRate / match.modelRate : 1.0;
    return (std::int64_t) std::ceil (p * k) + st.latencySamples() + blockSize;
}

void RigPlayerMessageSide::installIntoSlot (int slot, std::uint64_t model)
{
    slot &= 1;
    audio.exchangeSide (slot, slot == 0 ? audio.stageA.get() : audio.stageB.get());
    NamStage* st = ownStage (slot);
    const bool valid = model >= 1 && model <= models.size();
    // The real rate is known only now, and both delayOfModel and rebuildAlignment use this list.
    if (valid && st != nullptr)
        modelRates[(size_t) model - 1] = st->modelSampleRate();
    const std::int32_t d = delayOfModel (model, st);
    if (request != 0 && (int) (request % 2) == slot)
        request = 0;
    // Kept in members so rescaleForRate can correct a notice the audio half has not taken yet.
    pendingHold = st != nullptr ? holdFor (*st) : 0;
    pendingSlot = slot;
    installedModel[slot] = model;
    if (valid)
    {
        rebuildAlignment();
        if (alignment.spec.lagsAtModelRate)
            recomputeSlotDelays();
    }
    // Sent last, when the alignment table and the delays already fit the new model.
    audio.postInstall (slot, model, pendingHold, d);
}
} // namespace kestrune::rigplayer
