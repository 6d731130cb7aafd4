#include "rigs/CapturedBlock.h"

#include "rigs/ControlDefaults.h"

#include <algorithm>
#include <cmath>

namespace veldra::core
{
using namespace kestrune::rigplayer;
using veldra::device::ChainStage;
using veldra::device::RigControl;
using LoadJob = RigPlayerMessageSide::LoadJob;
using Loaded = RigPlayerMessageSide::Loaded;

namespace
{
    const ChainStage* captureStageOf (const Pack& p)
    {
        for (const auto& s : p.manifest.chain)
            if (s.kind == ChainStage::capture)
                return &s;
        return nullptr;
    }

    std::vector<std::string> namedFiles (const veldra::device::CaptureSet& set)
    {
        std::vector<std::string> out;
        for (const auto& f : set.files)
            if (! f.file.empty() && std::find (out.begin(), out.end(), f.file) == out.end())
                out.push_back (f.file);
        return out;
    }
} // namespace

CapturedBlock::CapturedBlock (JobPool& pool)
    : rig (*new RigPlayerMessageSide (player)), jobs (pool)
{
    player.messageSide.reset (&rig);
    player.messageSide.get_deleter().destroy = [] (RigPlayerMessageSide* p) { delete p; };
}

CapturedBlock::~CapturedBlock()
{
    // Results still on their way find the token expired and are dropped where they land.
    lifetime.reset();
}

CaptureLoader CapturedBlock::loaderFor (std::shared_ptr<const Pack> p)
{
    return [p] (const std::string& name) { return p != nullptr ? p->read (name) : std::vector<std::byte>(); };
}

void CapturedBlock::clearRig()
{
    selectedName.clear();
    pack.reset();
    ++fitGeneration;
    fitQueue.clear();
    rig.clear();
    dropLoads();
    shapesTone = sectionsShapeTone (rig.effectiveSections());
}

void CapturedBlock::dropLoads()
{
    ++loadGeneration;
    early.reset();
    wantedFile[0].clear();
    wantedFile[1].clear();
    slotGain[0].store (1.0f);
    slotGain[1].store (1.0f);
}

void CapturedBlock::select (int index)
{
    selectEntry (index);
    // The new rig (or none) is in: a fade-out asked for by changeDevice ends here.
    player.fadeOutRequest.store (false, std::memory_order_release);
}

int CapturedBlock::entryFor (int index) const
{
    if (index >= 0 && index < (int) packs.size())
        return index;
    return packs.empty() ? -1 : 0;
}

void CapturedBlock::selectEntry (int index)
{
    selected = index;
    if (! missingDevice.empty())
    {
        wasMissing = false;
        clearRig();
        showsMissing = true;
        return;
    }
    wasMissing = showsMissing;
    const int e = entryFor (index);
    const Pack* entry = e >= 0 ? &packs[(size_t) e] : nullptr;
    if (entry == nullptr)
    {
        showsMissing = wasMissing = false;
        clearRig();
        return;
    }
    selectedName = entry->displayName();
    auto copy = std::make_shared<const Pack> (*entry);

    rig.clear();
    if (const ChainStage* stage = captureStageOf (*copy); stage != nullptr && ! stage->captures.files.empty())
        rig.installRig (*stage, loaderFor (copy));

    dropLoads();
    rig.switchPoint = 0.5;
    rig.blendWidth = smooth ? 1.0 : 0.0;
    if (rig.loaded)
        rig.updateModels();

    pack = std::move (copy);
    ++fitGeneration;
    queueFits();
    if (positionsFromChoices)
        reapplyPositions();

    std::fill (std::begin (lastKnob), std::end (lastKnob), -1.0f);
    lastChoice[0] = lastChoice[1] = -1;
    lastSweep = -1.0f;
    shapesTone = sectionsShapeTone (rig.effectiveSections());
}

std::vector<SectionChoice> CapturedBlock::sectionChoices() const
{
    std::vector<SectionChoice> out;
    if (! rig.loaded)
        return out;
    for (const auto& c : rig.stage.captures.controls)
    {
        if (c.role == RigControl::gain || c.values.size() < 2)
            continue;
        SectionChoice choice { c.name, c.values, 0 };
        const std::string d = defaultSetting (c);
        if (const auto it = std::find (c.values.begin(), c.values.end(), d); it != c.values.end())
            choice.defaultIndex = (int) (it - c.values.begin());
        out.push_back (std::move (choice));
    }
    return out;
}

std::string CapturedBlock::choiceId (const std::string& prefix, int index)
{
    return prefix + "_sel" + std::to_string (index + 1);
}

void CapturedBlock::reapplyPositions()
{
    for (const auto& s : rig.effectiveSections())
        rig.setPosition (s.name, s.reference);
}

void CapturedBlock::syncSelection()
{
    if (! rig.loaded)
        return;
    const auto& files = rig.stage.captures.files;
    for (int s = 0; s < 2; ++s)
    {
        const int c = rig.slotCapture[s];
        if (c >= 0 && c < (int) files.size() && files[(size_t) c].file == wantedFile[s])
            slotGain[s].store ((float) std::pow (10.0, files[(size_t) c].outputDb / 20.0));
    }
}

void CapturedBlock::prepareToPlay (double hostRate, int blockSize, int channels)
{
    early.reset();   // built for the old rate and block
    rig.prepareToPlay (hostRate, blockSize, channels);
}

void CapturedBlock::refreshBlend (double wet, double hz)
{
    if (! fittingEnabled)
    {
        fittingEnabled = true;
        queueFits();
    }
    const double dry = 1.0 - wet;
    if (std::isfinite (dry))
        player.blend.dryAmount.store ((float) std::clamp (dry, 0.0, 1.0));
    if (std::isfinite (hz))
        player.blend.crossoverHz.store ((float) (hz >= 20000.0 ? 20000.0 : hz < 20.0 ? 20.0 : std::min (hz, 2000.0)));
}

void CapturedBlock::setSmooth (bool on)
{
    smooth = on;
    rig.switchPoint = 0.5;
    rig.blendWidth = on ? 1.0 : 0.0;
    if (rig.loaded)
        rig.updateModels();
}

bool CapturedBlock::changeDevice (int index)
{
    auto& a = player;
    if (a.prepared.load (std::memory_order_acquire) && a.audibleOut.load (std::memory_order_acquire)
        && ! a.fadedOut.load (std::memory_order_acquire))
    {
        const std::uint64_t calls = a.processCalls();
        if (! a.fadeOutRequest.exchange (true, std::memory_order_acq_rel))
            fadeIdleTicks = 0;
        else
            fadeIdleTicks = calls == fadeCallsSeen ? fadeIdleTicks + 1 : 0;
        fadeCallsSeen = calls;
        if (fadeIdleTicks < 8)
            return false;
    }
    select (index);
    return true;
}

void CapturedBlock::tick()
{
    rig.collectRetired();
    for (auto* holder : { &player.preCurveHolder, &player.postCurveHolder, &player.dryCurveHolder })
        holder->convolver.commitPending();

    if (! rig.loadInFlight && ! earlyBusy)
    {
        if (auto job = rig.takeLoadJob())
        {
            if (early != nullptr && RigPlayerMessageSide::answers (early->job, *job))
            {
                auto result = std::move (*early);
                early.reset();
                result.job = std::move (*job);   // the side that asked
                arrive (std::move (result), loadGeneration);
            }
            else
                pump (std::make_shared<LoadJob> (std::move (*job)), loadGeneration);
        }
        else if (auto ahead = rig.earlyLoadJob (early != nullptr ? early->job.model : 0))
        {
            early.reset();
            earlyBusy = true;
            pump (std::make_shared<LoadJob> (std::move (*ahead)), loadGeneration, true);
        }
    }

    if (! fitBusy && ! fitQueue.empty())
    {
        auto ask = std::make_shared<FitAsk> (std::move (fitQueue.front()));
        fitQueue.erase (fitQueue.begin());
        fitBusy = true;
        serveFit (std::move (ask), fitGeneration);
    }
}

void CapturedBlock::pump (std::shared_ptr<LoadJob> job, int generation, bool ahead)
{
    std::weak_ptr<int> token = lifetime;
    JobPool* pool = &jobs;
    jobs.addJob ([this, token, pool, job = std::move (job), generation, ahead] {
        auto result = std::make_shared<Loaded> (
            RigPlayerMessageSide::runLoadJob (std::move (*job), [pool] { return pool->exitRequested(); }));
        if (result->cancelled)
            return;   // the pool is going: the block goes with it and waits for no result
        pool->postToMessageThread ([this, token, result, generation, ahead] {
            if (token.expired())
                return;   // the block is gone: the runner is freed with the result
            if (! ahead)
                arrive (std::move (*result), generation);
            else
            {
                earlyBusy = false;
                if (generation == loadGeneration)
                    early = result;   // kept until the audio half asks for it
            }
        });
    });
}

void CapturedBlock::arrive (Loaded&& result, int generation)
{
    takeLoaded (std::move (result), generation);
    if (wasMissing)
        wasMissing = showsMissing = false;
    if (onCaptureLoaded)
        onCaptureLoaded();
}

void CapturedBlock::takeLoaded (Loaded&& result, int generation)
{
    ++loadsTaken;
    const bool named = generation == loadGeneration && result.prepared != nullptr;
    const std::string file = result.job.file;
    const int slot = result.job.slot & 1;
    rig.applyLoaded (result);
    if (named)
    {
        wantedFile[slot] = file;
        syncSelection();
    }
}

void CapturedBlock::queueFits()
{
    fitQueue.clear();
    cleanMatches.clear();
    manifestMatches.clear();
    const ChainStage* stage = pack != nullptr ? captureStageOf (*pack) : nullptr;
    if (! fittingEnabled || pack == nullptr || ! rig.loaded || stage == nullptr)
        return;
    manifestMatches = buildAlignmentSpec (stage->captures).cleanMatchTable;
    const auto files = namedFiles (stage->captures);
    if (std::all_of (files.begin(), files.end(), [&] (const std::string& f) { return manifestMatches.count (f) != 0; }))
        return;
    fitKey = pack->file.string() + "|" + std::to_string (pack->modified);
    if (const auto cached = fitCache.find (fitKey); cached != fitCache.end() && ! cached->second.empty())
    {
        applyCleanMatches (cached->second);
        return;
    }
    for (const auto& name : files)
    {
        if (manifestMatches.count (name) != 0)
            continue;
        FitAsk ask { pack, stage->captures, stage->inputDb, rig.alignment.spec };
        ask.set.files.clear();
        for (const auto& f : stage->captures.files)
            if (f.file == name)
            {
                ask.set.files.push_back (f);
                break;
            }
        fitQueue.push_back (std::move (ask));
    }
}

CleanMatchMap CapturedBlock::fitOne (const FitAsk& ask, const std::function<bool()>& cancelled)
{
    return fitCaptures (ask.set, ask.inputDb, ask.spec, loaderFor (ask.pack), cancelled);
}

void CapturedBlock::serveFit (std::shared_ptr<FitAsk> ask, int generation)
{
    std::weak_ptr<int> token = lifetime;
    JobPool* pool = &jobs;
    jobs.addJob ([this, token, pool, ask = std::move (ask), generation] {
        auto fits = std::make_shared<CleanMatchMap> (fitOne (*ask, [pool] { return pool->exitRequested(); }));
        if (pool->exitRequested())
            return;   // the pool is going: the block goes with it and waits for no result
        pool->postToMessageThread ([this, token, fits, generation] {
            if (token.expired())
                return;
            fitBusy = false;
            applyFits (generation, std::move (*fits));
        });
    });
}

void CapturedBlock::applyFits (int generation, CleanMatchMap&& fits)
{
    if (generation != fitGeneration)
        return;
    for (auto& [file, m] : fits)
        cleanMatches[file] = m;
    if (! fits.empty())
        applyCleanMatches (cleanMatches);
    if (fitQueue.empty() && ! fitBusy)
        fitCache[fitKey] = cleanMatches;
}

void CapturedBlock::applyCleanMatches (const CleanMatchMap& fits)
{
    AlignmentSpec spec = rig.alignment.spec;
    spec.cleanMatchTable = manifestMatches;
    for (const auto& [file, m] : fits)
        spec.cleanMatchTable.emplace (file, m);
    rig.alignment.carryBase (spec, false, rig.rigKey);
    rig.alignment.spec = std::move (spec);
    if (rig.loaded)
        rig.recomputeSlotDelays();
    rig.rebuildAlignment();
}
} // namespace veldra::core

// The audio half's message-side entry points, forwarded to the message half when one exists.
namespace kestrune::rigplayer
{
void RigPlayer::rebuildBands (int set) { if (messageSide) messageSide->rebuildBands (set); }
void RigPlayer::rebuildCurves (int set) { if (messageSide) messageSide->rebuildCurves (set); }
void RigPlayer::finishBands() { if (messageSide) messageSide->finishBands(); }
} // namespace kestrune::rigplayer
