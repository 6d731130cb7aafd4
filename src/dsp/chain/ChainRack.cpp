/*
 * Turns the chain's stage calls into calls on the concrete effect modules. The constructor gives
 * each adapter raw pointers to members of this rack, or to the rack itself, so the rack must stay
 * at its address while adapters are in use. prepare sizes the buffers and has to run before the
 * first block; after that the adapters convert the block's settings into each module's own form
 * and process in place. Settings last applied, the side-chain flag and the insert states carry
 * over from block to block.
 */
#include "dsp/chain/ChainRack.h"

#include "dsp/chain/SignalChain.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <mutex>

namespace veldra::dsp
{
ChainRack::ChainRack()
{
    // The order matters: attach maps index 0 to 3 to the input, compressor, octave and output
    // slots and 4 to the cabinet slot, and runSilent treats the first four as mono.
    CutFilterPair* pairs[5] = { &inputFilter, &compFilter, &octaveFilter, &outputFilter, &cabFilter };
    for (int i = 0; i < 5; ++i)
        cuts[i].pair = pairs[i];
    gateStage.gate = &gate;
    compStage.comp = &compressor;
    compStage.history = &compressorHistory;
    compStage.wanted = &compressorHistoryWanted;
    octaveStage.octave = &octave;
    octaveStage.activity = &activity;
    envelopeStage.envelope = &envelope;
    eqStage.eq = &preampEq;
    chorusStage.chorus = &chorus;
    chorusStage.feed = &chorusFeed;
    chorusStage.activity = &activity;
    delayStage.rack = this;
    reverbStage.rack = this;
    cabStage.cab = &cab;
    limitStage.limiter = &limiter;
    limitStage.line = &lookaheadLine;
}

bool ChainRack::prepare (const ChainSetup& setup, const StageParams& p)
{
    // A rate of zero or below falls back to 48000, a block size of 0 becomes 1, and the channel
    // count is held to 1 or 2, so 6 work channels give 2.
    const double rate = setup.sampleRate > 0.0 ? setup.sampleRate : 48000.0;
    const int block = std::max (1, setup.maxBlock);
    const int channels = setup.workChannels < 2 ? 1 : 2;

    // The cabinet's convolver, whose buffers and transforms take most of a preparation's time,
    // is prepared on a thread of its own while the other modules are prepared here; nothing
    // else here touches it.
    auto cabinet = std::async (std::launch::async, [this, rate, block, channels] {
        // Held for the whole preparation, so no impulse can be committed under this lock while the
        // convolver is being rebuilt.
        const std::lock_guard<std::mutex> hold (cab.libraryLock);
        cab.prepare (rate, block, channels);
    });

    for (auto* pair : { &inputFilter, &compFilter, &octaveFilter, &outputFilter, &cabFilter })
        pair->prepare (rate);

    gate.prepare (rate > 1000.0 ? rate : 48000.0, 1, block);
    gateSettings = NoiseGate::Settings {};
    // Zero or below picks table entry 0, any positive decay entry 1.
    gateSettings.closeMs = NoiseGate::decayTableMs[p.gateDecay > 0 ? 1 : 0];
    gate.setup (gateSettings);
    gate.setOnImmediately (p.gateOn);

    compressor.prepare (rate, block);
    // A compressor that is switched off is primed as amount 0, whatever its knob says.
    compressor.primeMix (p.compOn ? p.compAmount : 0.0f);
    compressorHistory.prepare (rate);
    octave.prepare (block, channels, rate);
    octave.update (p);
    envelope.prepare (rate, block, 1);
    envelope.applySettings (p);
    // Sized here so that sideChainBuffer can hand it out on the audio thread without allocating.
    envelopeStage.side.assign ((size_t) block, 0.0f);

    preampEq.sampleRate = rate;
    preampEq.numChannels = channels;
    preampEq.design (preampEq.settings, true);

    // Clearing setUp makes the first block pass its settings on even when they equal the applied
    // ones left from an earlier preparation.
    chorusStage.setUp = false;
    chorusStage.updates = 0;
    const Chorus::Settings chorusNow = Chorus::fromAmount (p.chorusOn ? p.chorusAmount : 0.0f, p.chorusRateHz, p.chorusCrossoverHz);
    chorus.update (chorusNow);
    chorus.prepare (rate, block, channels);
    chorusFeed.prepare (rate, chorusNow.rateHz);
    activity.refresh (p);

    insertRack.prepare (rate, block, channels);
    const bool delayReady = delay.prepare (block, channels, rate);
    const bool reverbReady = reverb.prepare (block, channels, rate);
    delayInsert.prepare (rate, p.delayPresent, delayReady);
    reverbInsert.prepare (rate, p.reverbPresent, reverbReady);
    delay.update (p);
    reverb.update (p);
    delayRing.setRate (rate);
    reverbRing.setRate (rate);

    const bool limiterReady = limiter.prepare (rate, block, std::max (2, setup.totalOutputChannels));
    if (limiterReady)
    {
        limiter.setup (Limiter::Settings {});
        limiter.reset();
    }
    // The line is as long as the limiter's latency, so a signal sent around the limiter stays
    // aligned with one sent through it. If the limiter could not be prepared, the length is 0.
    lookaheadLine.prepare (std::max (2, channels), limiterReady ? limiter.latency() : 0);
    // Waits for the cabinet thread, and rethrows here anything it threw, so no block can start on
    // a half-prepared convolver.
    cabinet.get();
    return true;
}

// The slots receive pointers into this rack, not copies, so the rack must outlive their use.
void ChainRack::attach (ChainModules& m) noexcept
{
    m.inputFilter = &cuts[0];
    m.compFilter = &cuts[1];
    m.octaveFilter = &cuts[2];
    m.outputFilter = &cuts[3];
    m.cabFilter = &cuts[4];
    m.gate = &gateStage;
    m.comp = &compStage;
    m.octave = &octaveStage;
    m.envelope = &envelopeStage;
    m.preampEq = &eqStage;
    m.chorus = &chorusStage;
    m.delay = &delayStage;
    m.reverb = &reverbStage;
    m.cab = &cabStage;
    m.limiter = &limitStage;
}

void ChainRack::runSilent (float* const* ch, int nch, int n, const StageParams& p) noexcept
{
    if (nch < 1 || n < 1)
        return;
    const auto clear = [&] (int channels) {
        for (int c = 0; c < channels; ++c)
            std::fill (ch[c], ch[c] + n, 0.0f);
    };
    // The mono filter pairs of the front, each on a freshly cleared first channel.
    const CutSettings bassCut { p.bassHpfOn, p.bassHpfHz() / 3.0f, false, p.bassLpfHz() };
    // bassCut has the low-pass off and the high-pass at a third of its set frequency, so 30 Hz
    // becomes 10 Hz. Clearing before each pair keeps one filter's tail out of the next.
    for (auto* pair : { &cuts[0], &cuts[1], &cuts[2], &cuts[3] })
    {
        clear (1);
        pair->process (ch, 1, n, bassCut);
    }
    // The cabinet pair runs on all channels with the full high-pass frequency. The buffers are not
    // cleared again, so the stages below work in series on what is left in them.
    clear (nch);
    cuts[4].process (ch, nch, n, CutSettings { p.bassHpfOn, p.bassHpfHz(), p.bassLpfOn, p.bassLpfHz() });
    octaveStage.process (ch, 1, n, p);
    envelopeStage.process (ch, 1, n, p);
    chorusStage.process (ch, nch, n, p);
    // Calls the module directly instead of through DelayStage, so runInsert is bypassed and the
    // adapter's running flag keeps its value.
    if (delay.isPrepared())
    {
        delay.update (p);
        delay.process (ch, std::min (nch, 2), n, true);
    }
    if (reverb.isPrepared())
    {
        reverb.update (p);
        reverb.process (ch, std::min (nch, 2), n, true);
    }
}

void ChainRack::Cut::process (float* const* ch, int nch, int n, const CutSettings& s) noexcept
{
    pair->process (ch, nch, n, CutFilterPair::Settings { s.highPassOn, s.highPassHz, s.lowPassOn, s.lowPassHz });
}

void ChainRack::Gate::setDecay (int decayIndex) noexcept
{
    // Starting from the current settings changes the closing time alone. The index is clamped, so
    // a negative one uses the first entry and one past the end the last.
    NoiseGate::Settings s = gate->currentSettings();
    s.closeMs = NoiseGate::decayTableMs[std::clamp (decayIndex, 0, NoiseGate::decayTableSize - 1)];
    gate->setup (s);
}

void ChainRack::Gate::run (float* const* ch, int nch, int n, bool on, float thresholdDb) noexcept
{
    gate->process (ch, nch, n, on, thresholdDb);
}

const float* ChainRack::Gate::gainCurve (int n) const noexcept
{
    // Null tells the caller that the curve is shorter than the block, so it never reads beyond the
    // valid gains.
    return gate->validCount() >= n ? gate->gains() : nullptr;
}

float ChainRack::Gate::currentGain() const noexcept { return gate->meterGain(); }

void ChainRack::Comp::process (float* x, int n, const CompSettings& s, const RampSpan& ramp) noexcept
{
    const Compressor::SwitchFade fade { ramp.from, ramp.to, ramp.moving, ramp.samples };
    comp->setHistoryWanted (wanted->load (std::memory_order_relaxed));
    comp->process (x, n, fade, s.attack, s.release, s.amount, s.thresholdDb, s.ratio, s.character);
    // The display history takes the block the compressor handed over (restart flag included).
    if (comp->historyReady())
    {
        // Recorded before the ready flag is cleared; were the flag left set, the same hand-over
        // could be recorded again next block.
        history->record (comp->handOver());
        comp->clearHistoryReady();
    }
}

float ChainRack::Comp::gainReduction() const noexcept { return comp->lastReduction(); }

void ChainRack::StageActivity::refresh (const StageParams& p) noexcept
{
    // A stage that is switched on with amount 0 counts as silent, and so does a NaN amount, since
    // the comparison is then false.
    octave.store (p.octaveOn && p.octaveAmount > 0.0f, std::memory_order_relaxed);
    envelope.store (p.filterPresent && p.filterOn && p.filterAmount > 0.0f, std::memory_order_relaxed);
    chorus.store (p.chorusOn && p.chorusAmount > 0.0f, std::memory_order_relaxed);
}

void ChainRack::OctaveStage::process (float* const* ch, int nch, int n, const StageParams& p) noexcept
{
    if (! octave->isPrepared())
        return;
    activity->refresh (p);
    octave->update (p);
    octave->process (ch, nch, n);
}

float* ChainRack::EnvelopeStage::sideChainBuffer (int n) noexcept
{
    // A block longer than the prepared size gets null and leaves sideTaken unset.
    if (n > (int) side.size())
        return nullptr;
    // Tells the next process call to use the buffer, which the caller must fill before then.
    sideTaken = true;
    return side.data();
}

void ChainRack::EnvelopeStage::process (float* const* ch, int nch, int n, const StageParams& p) noexcept
{
    envelope->applySettings (p);
    envelope->process (ch, nch, n, sideTaken ? side.data() : nullptr);
    // The request lasts for one block; without a new sideChainBuffer call the next block passes a
    // null detector input.
    sideTaken = false;
}

void ChainRack::Eq::process (float* const* ch, int nch, int n, const StageParams&) noexcept
{
    eq->process (ch, nch, n);
}

void ChainRack::ChorusStage::process (float* const* ch, int nch, int n, const StageParams& p) noexcept
{
    if (! chorus->isPrepared())
        return;
    activity->refresh (p);
    const float a = p.chorusOn ? p.chorusAmount : 0.0f;
    // Starting from the applied settings lets a non-finite amount keep the last good
    // amount-derived values while the rate and crossover still follow the snapshot.
    Chorus::Settings s = applied;
    if (std::isfinite (a))
        s = Chorus::fromAmount (a, p.chorusRateHz, p.chorusCrossoverHz);
    else
    {
        s.rateHz = p.chorusRateHz;
        s.crossoverHz = p.chorusCrossoverHz;
    }
    // Unchanged settings skip the update, so updates counts real changes plus the first block
    // after prepare.
    if (! setUp || ! (s == applied))
    {
        chorus->update (s);
        applied = s;
        setUp = true;
        ++updates;
    }
    // When the chorus did not run, the feed is advanced by 0 samples.
    const bool ran = chorus->process (ch, nch, n);
    // The feed keeps the LFO phase a modulation view would draw; nothing in this product draws
    // it, so it follows the phase without publishing entries.
    feed->advance (chorus->resetPending(), ran ? n : 0, false, applied.mix, applied.rateHz);
}

void ChainRack::DelayStage::process (float* const* ch, int nch, int n, const StageParams& p) noexcept
{
    auto& r = *rack;
    r.delay.update (p);
    // The insert gets the mix as a yes or no, so a mix of 0 is reported like an absent one. The
    // result is kept for ranLastBlock.
    running = Delay::runInsert (r.delay, r.delayInsert, r.insertRack, r.delayInsert.insertPrepared, p.delayPresent, p.delayOn,
                      p.delayMix > 0.0f, ch, nch, n, r.delayRing, r.publishDelayRing.load (std::memory_order_relaxed));
}

void ChainRack::ReverbStage::process (float* const* ch, int nch, int n, const StageParams& p) noexcept
{
    auto& r = *rack;
    r.reverb.update (p);
    running = Reverb::runInsert (r.reverb, r.reverbInsert, r.insertRack, r.reverbInsert.insertPrepared, p.reverbPresent, p.reverbOn,
                       p.reverbMix > 0.0f, ch, nch, n, r.reverbRing, r.publishReverbRing.load (std::memory_order_relaxed));
}

void ChainRack::Cabinet::process (float* const* ch, int nch, int n, bool on) noexcept { cab->process (ch, nch, n, on); }
void ChainRack::Cabinet::idle (int n) noexcept { cab->idle (n); }
int ChainRack::Cabinet::leadSamples() const noexcept { return cab->dryLead.load (std::memory_order_relaxed); }

bool ChainRack::Limit::isPrepared() const noexcept { return limiter->prepared; }
int ChainRack::Limit::latencySamples() const noexcept { return limiter->prepared ? limiter->latency() : 0; }

void ChainRack::Limit::setCeiling (float ceilingDb) noexcept
{
    // Copies the current settings so that a new ceiling leaves the limiter's other settings as
    // they were.
    Limiter::Settings s = limiter->settings;
    s.ceilingDb = ceilingDb;
    limiter->setup (s);
}

void ChainRack::Limit::limit (float* const* ch, int nch, int n) noexcept { limiter->process (ch, nch, n); }

void ChainRack::Limit::delayThrough (const float* const* in, float* const* out, int nch, int n) noexcept
{
    line->process (in, out, nch, n);
}

void ChainRack::Limit::pushHistory (const float* const* in, int nch, int n) noexcept
{
    // With a null output the line only takes samples in, so a later delayThrough continues from
    // recent input instead of stale samples.
    line->process (in, nullptr, nch, n);
}

float ChainRack::Limit::gainDb() const noexcept { return limiter->gainDb; }
} // namespace veldra::dsp
