#include "dsp/amp/RigPlayer.h"

#include "capture/SincResampler.h"
#include "dsp/core/DelayRing.h"

#include <algorithm>
#include <cmath>

namespace kestrune::rigplayer
{
namespace
{
    constexpr std::uint64_t lowWord (std::uint64_t v) noexcept { return v & 0xffffffffull; }
} // namespace

RigPlayer::RigPlayer()
    : stageA (std::make_unique<NamStageSide>()), stageB (std::make_unique<NamStageSide>())
{
    sideStage[0].store (stageA.get(), std::memory_order_relaxed);
    sideStage[1].store (stageB.get(), std::memory_order_relaxed);
    for (auto& g : captureGainTarget)
        g.store (1.0f, std::memory_order_relaxed);
    for (auto& w : sideDelayWanted)
        w.store (0, std::memory_order_relaxed);
}

RigPlayer::~RigPlayer() = default;

kestrune::nam::NamStage* RigPlayer::ownedStage (int index) noexcept
{
    auto* side = dynamic_cast<NamStageSide*> ((index == 0 ? stageA : stageB).get());
    return side != nullptr ? &side->stage : nullptr;
}

bool RigPlayer::prepare (double rate, int block, int numChannels)
{
    prepared.store (false, std::memory_order_release);
    if (block < 1 || numChannels < 1 || numChannels > 2 || ! (rate >= 0.0) || rate > 3.0e6)
        return false;
    hostRate = rate > 0.0 ? rate : 48000.0;
    blockSize = block;
    channels = numChannels;
    alignFadeSamples = std::max (1, (int) (0.01 * hostRate));

    tap.tapChannels = std::max (1, channels);
    tap.length = std::max (1, kestrune::nam::NamStage::maxLatencySamples (hostRate)) + 1;
    tap.stride = std::max (1, blockSize);
    tap.writeIndex = 0;
    tap.ring.assign ((size_t) tap.length * (size_t) tap.tapChannels, 0.0f);
    tap.output.assign ((size_t) tap.stride * (size_t) tap.tapChannels, 0.0f);

    for (int c = 0; c < 2; ++c)
    {
        scratch[c].assign ((size_t) blockSize, 0.0f);
        sideOneIn[c].assign ((size_t) blockSize, 0.0f);
        dry[c].assign ((size_t) blockSize, 0.0f);
        curveDry[c].assign ((size_t) blockSize, 0.0f);
    }
    curveFadeSamples = std::max (1, (int) std::lround (0.05 * hostRate));
    alignScratch.assign ((size_t) blockSize, 0.0f);
    for (int c = 0; c < 2; ++c)
    {
        catchUpBuf[c].assign ((size_t) blockSize, 0.0f);
        for (auto& ring : parkRing)
            ring[c].assign ((size_t) parkRingLength, 0.0f);
    }

    stageA->prepare (hostRate, blockSize, channels);
    stageB->prepare (hostRate, blockSize, channels);
    blend.prepare (blockSize, channels, hostRate);
    // Each curve holder only when the one before it could be prepared. The three engines start
    // at different points of their blocks (a third of the 2048-sample period apart, off the
    // 128-sample grid the cabinet's engine starts on), so their block boundaries, where their
    // transforms run, fall in different calls instead of piling into one.
    bool curvesOk = true;
    std::int32_t curvePhase = 32;
    for (auto* holder : { &preCurveHolder, &postCurveHolder, &dryCurveHolder })
    {
        curvesOk = curvesOk && holder->convolver.prepare (hostRate, channels, blockSize, 0.1);
        holder->convolver.engine.setPhase (curvePhase);
        curvePhase += 672;
    }
    for (int s = 0; s < 2; ++s)
    {
        bands[s].empty();
        bandMailbox[s].clear();
    }
    filterForce.store (true, std::memory_order_relaxed);
    resetAudio();

    inputGain = inputGainTarget.load (std::memory_order_relaxed);
    outputGain = outputGainTarget.load (std::memory_order_relaxed);
    trimGain = trimGainTarget.load (std::memory_order_relaxed);
    const bool comp = levelCompensation.load (std::memory_order_relaxed);
    for (int s = 0; s < 2; ++s)
        captureGain[s] = comp ? captureGainTarget[s].load (std::memory_order_relaxed) : 1.0f;
    dryGainState = dryMixGain.load (std::memory_order_relaxed);
    wetGainState = wetMixGain.load (std::memory_order_relaxed);
    deviceFade = fadeOutRequest.load (std::memory_order_relaxed) ? 0.0f : 1.0f;
    blend.design();
    prepared.store (true, std::memory_order_release);
    return true;
}

void RigPlayer::setHoldSeconds (double seconds) noexcept
{
    holdSamples.store (seconds > 0.0 ? (std::int64_t) std::llround (seconds * hostRate) : 0, std::memory_order_relaxed);
}

void RigPlayer::resetAudio() noexcept
{
    for (auto& a : align)
        a.jumpTo (a.target);
    for (auto& b : bands)
        b.reset();
    lastChannels = 0;
    for (auto& b : curveBypass)
        b = CurveBypass {};
    blend.reset();
    for (int s = 0; s < 2; ++s)
    {
        parked[s] = Parked {};
        parkWrite[s] = 0;
    }
    for (int c = 0; c < 2; ++c)
    {
        std::fill (sideOneIn[c].begin(), sideOneIn[c].end(), 0.0f);
        std::fill (dry[c].begin(), dry[c].end(), 0.0f);
        std::fill (scratch[c].begin(), scratch[c].end(), 0.0f);
    }
}

int RigPlayer::restartResamplingCaptures() noexcept
{
    int latency = 0;
    for (int s = 0; s < 2; ++s)
        if (auto* stage = ownedStage (s); stage != nullptr && stage->latencySamples() > 0)
        {
            stage->reset();
            latency = std::max (latency, stage->latencySamples());
        }
    if (latency == 0)
        return 0;
    // A block's worth of silence past the histories, as a fixed count: a count in whole host
    // blocks left the resamplers at a phase that followed the block size.
    constexpr int margin = 512;
    return latency + 2 * kestrune::nam::detail::SincResampler::history + margin;
}

int RigPlayer::latencySamples() const noexcept
{
    const CaptureSide* a = sideStage[0].load (std::memory_order_acquire);
    const CaptureSide* b = sideStage[1].load (std::memory_order_acquire);
    return std::max (a != nullptr ? a->latencySamples() : 0, b != nullptr ? b->latencySamples() : 0);
}

void RigPlayer::setWanted (std::uint64_t keyA, std::uint64_t keyB, float position) noexcept
{
    wanted.publish ({ keyA, keyB, std::clamp (position, 0.0f, 1.0f) });
}

void RigPlayer::postInstall (int side, std::uint64_t key, std::int64_t warmup, std::int32_t delay) noexcept
{
    const int s = side & 1;
    installNote[s].publish ({ key, warmup, delay });
    installPending[s].store (true, std::memory_order_release);
}

void RigPlayer::rescaleSides (double ratio, const std::int64_t (&warmup)[2], const std::int32_t (&delay)[2]) noexcept
{
    if (blendResetRequest.load (std::memory_order_acquire))
        return;
    for (int s = 0; s < 2; ++s)
    {
        if (installPending[s].load (std::memory_order_acquire))
        {
            InstallNote note;
            installNote[s].read (note);
            installNote[s].publish ({ note.key, warmup[s], delay[s] });
        }
        if (xf.loadedKey[s] == 0)
            continue;
        const std::int64_t length = std::max<std::int64_t> (warmup[s], 0);
        xf.warmCount[s] = xf.warmCount[s] < xf.warmLength[s] ? 0 : length;
        xf.warmLength[s] = length;
        if (ratio > 0.0 && ratio < 1.0e9)
            xf.holdCount[s] = (std::int64_t) std::llround ((double) xf.holdCount[s] * ratio);
    }
}

void RigPlayer::setSideDelay (int side, std::uint64_t key, std::int32_t delay) noexcept
{
    sideDelayWanted[side & 1].store ((key << 32) | lowWord ((std::uint64_t) (std::uint32_t) delay), std::memory_order_release);
}

void RigPlayer::redesignFiltersIfChanged() noexcept
{
    const std::uint32_t generation = filterSettings.sequence();
    const bool force = filterForce.load (std::memory_order_relaxed);
    if (generation == filterGenerationSeen && ! force)
        return;
    RigFilterSettings s;
    if (! filterSettings.read (s))
        return;   // a publication is in progress: keep the design in use, try next sub-block
    filterGenerationSeen = generation;
    filterForce.store (false, std::memory_order_relaxed);
    filtersInUse = s;

    designButterworth (hpCascade, true, s.hpOrder, s.hpHz, hostRate);
    const int hpPlace = hpCascade.count > 0 ? s.hpPlace : 0;
    if (hpPlace != 0 && hpPlaceInUse == 0)
        hpCascade.clearState();
    hpPlaceInUse = hpPlace;

    designButterworth (lpCascade, false, s.lpOrder, s.lpHz, hostRate);
    const int lpPlace = lpCascade.count > 0 ? s.lpPlace : 0;
    if (lpPlace != 0 && lpPlaceInUse == 0)
        lpCascade.clearState();
    lpPlaceInUse = lpPlace;
}

void RigPlayer::applyFilters (int placement, float** ch, int numChannels, int numSamples) noexcept
{
    if (numChannels <= 0 || numSamples <= 0 || ch == nullptr)
        return;
    if (hpPlaceInUse == placement)
        runCascade (hpCascade, ch, numChannels, numSamples);
    if (lpPlaceInUse == placement)
        runCascade (lpCascade, ch, numChannels, numSamples);
}

void RigPlayer::applyBands (int set, float** ch, int numSamples) noexcept
{
    bands[set & 1].apply (ch, channels, numSamples, hostRate);
}

void RigPlayer::runCurve (int which, CurveConvolver* holder, bool off, float** ch, int n) noexcept
{
    CurveBypass& b = curveBypass[which];
    const bool runnable = holder != nullptr && n > 0 && holder->runnableFor (channels);
    if (! runnable || holder != b.holder)
    {
        b = CurveBypass {};
        b.holder = holder;
    }
    if (! runnable || (off && ! b.running))
        return;
    if (! b.running)
    {
        holder->clearHistory();
        b.running = true;
    }
    const std::int32_t target = off ? 0 : curveFadeSamples;
    const bool fading = b.wet != target;
    if (fading)
        for (int c = 0; c < channels; ++c)
            std::copy (ch[c], ch[c] + n, curveDry[c].data());
    holder->run (ch, n);
    if (fading)
    {
        // Smoothstep weight of the convolved signal, one step per sample toward the target.
        const std::int32_t step = off ? -1 : 1;
        std::int32_t w = b.wet;
        for (int c = 0; c < channels; ++c)
        {
            w = b.wet;
            const float* d = curveDry[c].data();
            float* out = ch[c];
            for (int i = 0; i < n; ++i)
            {
                if (w != target)
                    w += step;
                const double x = (double) w / (double) curveFadeSamples;
                const float g = (float) (x * x * (3.0 - 2.0 * x));
                out[i] = d[i] + g * (out[i] - d[i]);
            }
        }
        b.wet = w;
    }
    // Fully bypassed once faded out, unless an impulse switch still needs the engine.
    if (b.wet == 0 && off && ! holder->switching())
        b.running = false;
}

void RigPlayer::process (float** host, int numChannels, int numSamples) noexcept
{
    processCount.fetch_add (1, std::memory_order_acq_rel);
    if (numChannels < 0 || numSamples < 0 || host == nullptr || ! prepared.load (std::memory_order_acquire)
        || numChannels > channels || numSamples == 0)
        return;

    if (numChannels < lastChannels)
    {
        // A parked side is brought up to date on the channels it was parked with first.
        unpark (0);
        unpark (1);
    }
    if (numChannels < lastChannels)
        for (int c = numChannels; c < std::min (lastChannels, 2); ++c)
        {
            align[0].clearChannel (c);
            align[1].clearChannel (c);
            if (blend.isActive())
                blend.clearChannelState (c);
        }
    lastChannels = numChannels;

    for (int offset = 0; offset < numSamples; offset += blockSize)
    {
        const int n = std::min (blockSize, numSamples - offset);
        float* ch[2] = { nullptr, nullptr };
        for (int c = 0; c < channels; ++c)
        {
            if (c < numChannels && host[c] != nullptr)
                ch[c] = host[c] + offset;
            else
            {
                ch[c] = scratch[c].data();
                std::fill (ch[c], ch[c] + n, 0.0f);
            }
        }
        processSubBlock (ch, numChannels, n);
    }
}

bool RigPlayer::parkIfSilent (int s, CaptureSide* stage, float** bufs, int numChannels, int n, bool silent) noexcept
{
    Parked& pk = parked[s];
    const void* runner = stage != nullptr ? stage->runnerInUse() : nullptr;
    if (pk.on && (pk.stage != stage || pk.runner != runner))
        pk = Parked {};   // the parked runner has left the side: there is nothing to bring up to date
    const int length = silent && skipSilentSides && runner != nullptr ? stage->rebuildLength() : 0;
    const bool fits = length > 0 && (std::int64_t) length + AlignDelay::historyLength <= parkRingLength && numChannels >= 1
                      && numChannels <= 2 && n <= blockSize;
    if (pk.on && (! fits || pk.channels != numChannels || pk.length != length))
        unpark (s);
    if (! fits)
        return false;
    if (! pk.on)
    {
        pk = Parked {};
        pk.on = true;
        pk.runner = runner;
        pk.stage = stage;
        pk.channels = numChannels;
        pk.length = length;
        pk.clearsSeen = align[s].clears;
    }
    // A history cleared while parked (a delay jump on the silent side) holds only what the side
    // produced since.
    if (align[s].clears != pk.clearsSeen)
    {
        pk.sinceClear = 0;
        pk.clearsSeen = align[s].clears;
    }
    // The ring keeps the side's last parkRingLength input samples: of a longer sub-block only
    // its end is written, each sample where the running position puts it.
    const int w = parkWrite[s];
    const int skipped = std::max (0, n - parkRingLength);
    const int at = (w + skipped) & (parkRingLength - 1);
    const int first = std::min (n - skipped, parkRingLength - at);
    for (int c = 0; c < numChannels; ++c)
    {
        float* ring = parkRing[s][c].data();
        std::copy (bufs[c] + skipped, bufs[c] + skipped + first, ring + at);
        std::copy (bufs[c] + skipped + first, bufs[c] + n, ring);
    }
    parkWrite[s] = (w + n) & (parkRingLength - 1);
    pk.count += n;
    if (pk.sinceClear >= 0)
        pk.sinceClear += n;
    // No samples: the runner stays as it is, while the stage still counts the call for its
    // retire list.
    stage->process (bufs, 0, 0, true);
    return true;
}

void RigPlayer::unpark (int s) noexcept
{
    Parked pk = parked[s];
    parked[s] = Parked {};
    if (! pk.on || pk.count <= 0)
        return;
    CaptureSide* stage = sideStage[s].load (std::memory_order_acquire);
    if (stage == nullptr || stage != pk.stage || stage->runnerInUse() != pk.runner)
        return;
    if (align[s].clears != pk.clearsSeen)
        pk.sinceClear = 0;
    // The runner's state depends on its last `length` inputs; the alignment history holds the
    // outputs of the last 128 (those since its clearing, when it was cleared while parked).
    const std::int64_t replay = std::min<std::int64_t> (pk.count, (std::int64_t) pk.length + AlignDelay::historyLength);
    const std::int64_t kept = std::min<std::int64_t> (AlignDelay::historyLength, pk.sinceClear >= 0 ? pk.sinceClear : replay);
    const std::int64_t keepFrom = replay - kept;
    const float g = slotGain[s].load (std::memory_order_relaxed);
    float* bufs[2] = { catchUpBuf[0].data(), catchUpBuf[1].data() };
    int read = (int) (((std::int64_t) parkWrite[s] - replay) & (parkRingLength - 1));
    for (std::int64_t done = 0; done < replay;)
    {
        const int k = (int) std::min<std::int64_t> ({ (std::int64_t) blockSize, replay - done, (std::int64_t) (parkRingLength - read) });
        for (int c = 0; c < pk.channels; ++c)
            std::copy (parkRing[s][c].data() + read, parkRing[s][c].data() + read + k, bufs[c]);
        stage->process (bufs, pk.channels, k, true);
        const std::int64_t from = std::max (done, keepFrom);
        if (from < done + k)
            for (int c = 0; c < std::min (pk.channels, 2); ++c)
            {
                float* out = bufs[c] + (from - done);
                const int m = (int) (done + k - from);
                applyRamp (out, m, g, g);
                align[s].keep (c, out, m);
            }
        read = (read + k) & (parkRingLength - 1);
        done += k;
    }
}

void RigPlayer::crossfadeController (int n, Transition& t, LoadAsk& ask) noexcept
{
    t.positionFrom = xf.position;
    t.levelFrom = xf.level;
    const Wanted& w = wantedInUse;

    // Change detection revives retired sides and forgets refused keys.
    const bool changedA = w.keyA != xf.lastWantA;
    const bool changedB = w.keyB != xf.lastWantB;
    const bool changed = changedA || changedB || (double) w.position != xf.lastWantPosition;
    if (changed)
    {
        for (int s = 0; s < 2; ++s)
            if (xf.retired[s])
            {
                xf.warmLength[s] = std::max<std::int64_t> (xf.warmLength[s], 0);
                xf.warmCount[s] = 0;
                xf.requested[s] = xf.retired[s] = false;
                xf.holdCount[s] = 0;
                xf.requestedKey[s] = xf.refusedKey[s] = 0;
            }
        if (changedA)
            xf.refusedKey[0] = 0;
        if (changedB)
            xf.refusedKey[1] = 0;
        xf.lastWantA = w.keyA;
        xf.lastWantB = w.keyB;
        xf.lastWantPosition = w.position;
    }

    // Readiness: a side is ready once it holds a capture that has warmed up.
    bool ready[2], usable[2];
    for (int s = 0; s < 2; ++s)
    {
        usable[s] = ! (xf.retired[s] || xf.requested[s] || xf.loadedKey[s] == 0);
        const std::int64_t before = xf.warmCount[s];
        if (usable[s])
            xf.warmCount[s] += n;
        ready[s] = usable[s] && before >= xf.warmLength[s];
    }

    // Target position. A side whose wanted capture failed (or which wants none) has nothing
    // coming; when the other side still needs its capture, the position moves over to the side
    // with nothing coming, so that the other side falls silent and can take its load.
    const std::uint64_t wantKey[2] { w.keyA, w.keyB };
    bool nothingComing[2], needsLoad[2];
    for (int s = 0; s < 2; ++s)
    {
        nothingComing[s] = ! xf.requested[s] && (wantKey[s] == 0 || wantKey[s] == xf.refusedKey[s]);
        needsLoad[s] = wantKey[s] != 0 && wantKey[s] != xf.loadedKey[s] && wantKey[s] != xf.refusedKey[s];
    }
    double d;
    if (nothingComing[1] && needsLoad[0])
        d = 1.0;
    else if (nothingComing[0] && needsLoad[1])
        d = 0.0;
    else if (! ready[0] && ! ready[1])
        d = xf.position;
    else if (! ready[0])
        d = 1.0;
    else if (! ready[1])
        d = 0.0;
    else
    {
        const bool holdsA = w.keyA == xf.loadedKey[0];
        const bool holdsB = w.keyB == xf.loadedKey[1];
        if (holdsA && holdsB)
            d = std::clamp ((double) w.position, 0.0, 1.0);
        else if (holdsA)
            d = 0.0;
        else if (holdsB)
            d = 1.0;
        else
            d = xf.position <= 0.5 ? 0.0 : 1.0;
    }

    // At most a quarter of the way per sub-block.
    t.positionTo = std::clamp (xf.position + std::clamp (d - xf.position, -0.25, 0.25), 0.0, 1.0);

    // Level: fade out while a side that would be heard is not ready.
    const double w0 = std::max (1.0 - t.positionTo, 1.0 - t.positionFrom);
    const double w1 = std::max (t.positionTo, t.positionFrom);
    double levelTarget = 1.0;
    if (! ready[0] && w0 > 0.0)
        levelTarget = 0.0;
    else if (! ready[1])
        levelTarget = w1 > 0.0 ? 0.0 : 1.0;
    t.levelTo = std::clamp (xf.level + std::clamp (levelTarget - xf.level, -0.25, 0.25), 0.0, 1.0);

    // Load requests, one at a time, only onto a silent side.
    if (! xf.requested[0] && ! xf.requested[1])
    {
        if (w.keyA != 0 && w.keyA != xf.loadedKey[0] && w.keyA != xf.refusedKey[0] && t.positionTo >= 1.0)
            ask = { true, 0, w.keyA };
        else if (w.keyB != 0 && w.keyB != xf.loadedKey[1] && w.keyB != xf.refusedKey[1] && t.positionTo <= 0.0)
            ask = { true, 1, w.keyB };
        if (ask.flag)
        {
            xf.requested[ask.side] = true;
            xf.requestedKey[ask.side] = ask.key;
        }
    }

    // Retire a silent side holding a capture nobody wants any more.
    const std::int64_t hold = holdSamples.load (std::memory_order_relaxed);
    for (int s = 0; s < 2; ++s)
    {
        if (changed)
        {
            xf.holdCount[s] = 0;
            continue;
        }
        const bool warming = xf.warmCount[s] < xf.warmLength[s];
        if (xf.retired[s] || xf.requested[s] || warming || xf.loadedKey[s] == 0)
        {
            xf.holdCount[s] = 0;
            continue;
        }
        const std::uint64_t want = s == 0 ? w.keyA : w.keyB;
        const double weight = s == 0 ? w0 : w1;
        if ((want == xf.loadedKey[s] || want == 0 || want == xf.refusedKey[s]) && weight <= 0.0)
        {
            if (hold > 0 && xf.holdCount[s] >= hold)
                xf.retired[s] = true;
            xf.holdCount[s] += n;
        }
        else
            xf.holdCount[s] = 0;
    }
}

void RigPlayer::processSubBlock (float** ch, int numChannels, int n) noexcept
{
    // Band sets posted by the message thread.
    for (int set = 0; set < 2; ++set)
        if (bandMailbox[set].take (incoming))
            bands[set].install (incoming);

    // Input gain.
    {
        const float next = smoothTowards (inputGain, inputGainTarget.load (std::memory_order_relaxed), n, hostRate);
        for (int c = 0; c < numChannels; ++c)
            applyRamp (ch[c], n, inputGain, next);
        inputGain = next;
    }

    // Rig filters before the captures.
    redesignFiltersIfChanged();
    applyFilters (1, ch, numChannels, n);

    // Dry tap: the processed input, delayed by the capture latency.
    float* dryPtr[2] = { dry[0].data(), dry[1].data() };
    for (int c = 0; c < channels; ++c)
        std::copy (ch[c], ch[c] + n, dryPtr[c]);
    {
        const int d = std::clamp (latencySamples(), 0, tap.length - 1);
        const int taps = std::min (tap.tapChannels, channels);
        const int m = std::min (n, tap.stride);
        for (int c = 0; c < taps; ++c)
        {
            float* ring = tap.ring.data() + (size_t) c * (size_t) tap.length;
            float* out = tap.output.data() + (size_t) c * (size_t) tap.stride;
            veldra::dsp::delayThroughRing (ring, tap.length, tap.writeIndex, d, dryPtr[c], out, m);
            std::copy (out, out + m, dryPtr[c]);
        }
        tap.writeIndex = (tap.writeIndex + m) % tap.length;
    }

    // Blend input: the dry tap, aligned with the captures.
    const bool resetTaken = blendResetRequest.exchange (false, std::memory_order_acq_rel);
    if (resetTaken && blend.isActive())
        blend.reset();
    if (blend.activateIfWanted())
        blend.feed (dryPtr, n);

    // Pre-capture bands, curve and trim.
    applyBands (0, ch, n);
    runCurve (0, preCurve.load (std::memory_order_acquire), preCurveOff.load (std::memory_order_relaxed), ch, n);
    {
        const float next = smoothTowards (trimGain, trimGainTarget.load (std::memory_order_relaxed), n, hostRate);
        for (int c = 0; c < channels; ++c)
            applyRamp (ch[c], n, trimGain, next);
        trimGain = next;
    }

    // A rig set-up restarts the controller, before the notices below land on it.
    if (resetTaken)
        xf = Crossfade {};

    // Clear notice: the requested capture could not be loaded.
    const std::int32_t cleared = clearNotice.exchange (0, std::memory_order_acq_rel);
    if (cleared == 1 || cleared == 2)
    {
        const int s = cleared - 1;
        xf.refusedKey[s] = xf.requestedKey[s];
        xf.requestedKey[s] = 0;
        xf.requested[s] = false;
    }

    // Install notices, one per side (a record caught mid-rewrite is taken next block: its
    // writer raises the flag again when it finishes).
    for (int s = 0; s < 2; ++s)
    {
        InstallNote note;
        if (! installPending[s].exchange (false, std::memory_order_acq_rel))
            continue;
        if (! installNote[s].read (note))
        {
            installPending[s].store (true, std::memory_order_relaxed);
            continue;
        }
        const std::uint64_t key = note.key;
        const std::int32_t delay = note.delay;
        const int dc = std::clamp (delay, 0, AlignDelay::historyLength);
        sideDelayInUse[s] = delay;
        sideDelayWanted[s].store ((key << 32) + (std::uint64_t) dc, std::memory_order_relaxed);
        align[s].jumpTo (dc);
        if (blend.isActive())
            blend.jumpSideDelay (s, dc);
        xf.loadedKey[s] = key;
        xf.warmLength[s] = std::max<std::int64_t> (note.warmup, 0);
        xf.warmCount[s] = 0;
        xf.requested[s] = xf.retired[s] = false;
        xf.holdCount[s] = xf.requestedKey[s] = xf.refusedKey[s] = 0;
    }

    // Crossfade controller, on the newest wanted captures.
    Wanted w;
    if (wanted.read (w))
        wantedInUse = w;
    Transition t;
    LoadAsk ask;
    crossfadeController (n, t, ask);
    xf.position = t.positionTo;
    xf.level = t.levelTo;

    // Newly retired sides drop their alignment history.
    for (int s = 0; s < 2; ++s)
    {
        if (xf.retired[s] && ! xf.retiredSeen[s])
        {
            align[s].jumpTo (align[s].target);
            if (blend.isActive())
                blend.jumpSideDelay (s, blend.alignOf (s).target);
        }
        xf.retiredSeen[s] = xf.retired[s];
    }

    // Alignment delay changes: at once on a silent side, crossfaded on a sounding one.
    for (int s = 0; s < 2; ++s)
    {
        const std::uint64_t word = sideDelayWanted[s].load (std::memory_order_acquire);
        const auto wantDelay = (std::int32_t) (std::uint32_t) lowWord (word);
        if (wantDelay == sideDelayInUse[s])
            continue;
        const int dc = std::clamp (wantDelay, 0, AlignDelay::historyLength);
        const bool silent = s == 0 ? (t.positionFrom >= 1.0 && t.positionTo >= 1.0) : (t.positionFrom <= 0.0 && t.positionTo <= 0.0);
        if (silent)
        {
            sideDelayInUse[s] = wantDelay;
            align[s].jumpTo (dc);
            if (blend.isActive())
                blend.jumpSideDelay (s, dc);
        }
        else if ((word >> 32) == lowWord (xf.loadedKey[s]))
        {
            sideDelayInUse[s] = wantDelay;
            align[s].retarget (dc, alignFadeSamples);
            if (blend.isActive())
                blend.alignOf (s).retarget (dc, alignFadeSamples);
        }
    }

    // The position the editor shows, and which sides run.
    positionOut.store ((float) t.positionTo, std::memory_order_relaxed);
    const bool runs[2] = { ! xf.retired[0], ! xf.retired[1] };

    // Side-1 input and the per-side capture gains.
    float* one[2] = { sideOneIn[0].data(), sideOneIn[1].data() };
    if (runs[1])
        for (int c = 0; c < channels; ++c)
            std::copy (ch[c], ch[c] + n, one[c]);
    const bool comp = levelCompensation.load (std::memory_order_relaxed);
    for (int s = 0; s < 2; ++s)
    {
        if (! runs[s])
            continue;
        const float target = comp ? captureGainTarget[s].load (std::memory_order_relaxed) : 1.0f;
        const float next = smoothTowards (captureGain[s], target, n, hostRate);
        float** bufs = s == 0 ? ch : one;
        for (int c = 0; c < channels; ++c)
            applyRamp (bufs[c], n, captureGain[s], next);
        captureGain[s] = next;
    }

    // Run the captures; a retired side runs with no channels so its tails drain, and a side
    // that cannot be heard over the whole sub-block is parked when its runner allows it.
    const bool silent[2] = { t.positionFrom >= 1.0 && t.positionTo >= 1.0, t.positionFrom <= 0.0 && t.positionTo <= 0.0 };
    bool ran[2] = { false, false };
    for (int s = 0; s < 2; ++s)
    {
        CaptureSide* stage = sideStage[s].load (std::memory_order_acquire);
        float** bufs = s == 0 ? ch : one;
        if (runs[s] && parkIfSilent (s, stage, bufs, numChannels, n, silent[s]))
            continue;
        unpark (s);
        if (stage != nullptr)
            stage->process (bufs, runs[s] ? numChannels : 0, n, true);
        ran[s] = runs[s];
    }
    for (int s = 0; s < 2; ++s)
    {
        if (! ran[s])
            continue;
        // A constant gain: a ramp from g to g (nothing is done at 1).
        const float g = slotGain[s].load (std::memory_order_relaxed);
        float** bufs = s == 0 ? ch : one;
        for (int c = 0; c < channels; ++c)
            applyRamp (bufs[c], n, g, g);
    }

    // Post the load request while the word is free.
    if (ask.flag)
    {
        std::uint64_t expected = 0;
        loadRequest.compare_exchange_strong (expected, ask.key * 2 + (std::uint64_t) ask.side, std::memory_order_acq_rel);
    }

    // Align, mix and level.
    for (int c = 0; c < numChannels; ++c)
    {
        if (c < 2)
        {
            if (ran[0])
                align[0].process (c, ch[c], n, alignScratch.data());
            if (ran[1])
                align[1].process (c, one[c], n, alignScratch.data());
        }
        float* out = ch[c];
        const float* b = one[c];
        if (silent[1] && ! ran[1])
        {
        }
        else if (! ran[0] && silent[0])
            std::copy (b, b + n, out);
        else
        {
            const double step = (t.positionTo - t.positionFrom) / n;
            for (int i = 0; i < n; ++i)
            {
                const double g = t.positionFrom + (double) (i + 1) * step;
                out[i] = (float) ((1.0 - g) * out[i] + g * b[i]);
            }
        }
        if (t.levelFrom < 1.0 || t.levelTo < 1.0)
        {
            const double step = (t.levelTo - t.levelFrom) / n;
            for (int i = 0; i < n; ++i)
                out[i] = (float) (out[i] * (t.levelFrom + (double) (i + 1) * step));
        }
    }
    // Both alignment delays move on by the sub-block.
    align[0].advance (n);
    align[1].advance (n);

    // Clean path of the blend.
    if (blend.isActive())
        blend.cleanPath (cleanMatch.load (std::memory_order_acquire), xf.loadedKey, runs, t, n);

    // Post-capture bands and curve.
    applyBands (1, ch, n);
    runCurve (1, postCurve.load (std::memory_order_acquire), postCurveOff.load (std::memory_order_relaxed), ch, n);

    // The device's own dry/wet mix.
    if (dryMixOn.load (std::memory_order_relaxed))
    {
        runCurve (2, dryCurve.load (std::memory_order_acquire), dryCurveOff.load (std::memory_order_relaxed), dryPtr, n);
        const float dryNext = smoothTowards (dryGainState, dryMixGain.load (std::memory_order_relaxed), n, hostRate);
        const float wetNext = smoothTowards (wetGainState, wetMixGain.load (std::memory_order_relaxed), n, hostRate);
        const float dStep = (dryNext - dryGainState) / (float) n;
        const float wStep = (wetNext - wetGainState) / (float) n;
        for (int c = 0; c < channels; ++c)
        {
            float* out = ch[c];
            float* cleanBuf = blend.isActive() ? blend.cleanOut (c) : nullptr;
            for (int i = 0; i < n; ++i)
            {
                const float dg = dryGainState + (float) (i + 1) * dStep;
                const float wg = wetGainState + (float) (i + 1) * wStep;
                out[i] = wg * out[i] + dg * dryPtr[c][i];
                if (cleanBuf != nullptr)
                    cleanBuf[i] = wg * cleanBuf[i] + dg * dryPtr[c][i];
            }
        }
        dryGainState = dryNext;
        wetGainState = wetNext;
    }

    // Crossover mix, filters after the captures, output gain.
    if (blend.isActive())
        blend.crossoverMix (ch, channels, n);
    applyFilters (2, ch, numChannels, n);
    {
        const float next = smoothTowards (outputGain, outputGainTarget.load (std::memory_order_relaxed), n, hostRate);
        for (int c = 0; c < numChannels; ++c)
            applyRamp (ch[c], n, outputGain, next);
        outputGain = next;
    }

    // A device change fades the whole stage out (and back in afterwards) at the chain's
    // stage-switch rate, so clearing the old rig never cuts the sound within a sample.
    {
        const bool fadeOut = fadeOutRequest.load (std::memory_order_acquire);
        const float target = fadeOut ? 0.0f : 1.0f;
        if (deviceFade != target)
        {
            const float step = (float) (1.0 / (0.015 * hostRate));
            for (int c = 0; c < numChannels; ++c)
            {
                float g = deviceFade;
                for (int i = 0; i < n; ++i)
                {
                    g = fadeOut ? std::max (0.0f, g - step) : std::min (1.0f, g + step);
                    ch[c][i] *= g;
                }
            }
            deviceFade = std::clamp (deviceFade + (fadeOut ? -step : step) * (float) n, 0.0f, 1.0f);
        }
        else if (deviceFade == 0.0f)
            for (int c = 0; c < numChannels; ++c)
                std::fill (ch[c], ch[c] + n, 0.0f);
        fadedOut.store (fadeOut && deviceFade == 0.0f, std::memory_order_release);
        audibleOut.store (deviceFade > 0.0f && (xf.level > 0.0 || dryMixOn.load (std::memory_order_relaxed) || blend.isActive()),
                          std::memory_order_release);
    }
}

// The rig library's message half defines these; until it is linked they do nothing.
__attribute__ ((weak)) void RigPlayer::rebuildBands (int) {}
__attribute__ ((weak)) void RigPlayer::rebuildCurves (int) {}
__attribute__ ((weak)) void RigPlayer::finishBands() {}
__attribute__ ((weak)) void RigPlayer::takeLoadJob() {}
__attribute__ ((weak)) void RigPlayer::applyIfReady() {}
} // namespace kestrune::rigplayer
