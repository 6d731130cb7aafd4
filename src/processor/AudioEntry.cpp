// The audio side of the processor: preparation, the block entry and its sub-block split, the
// parameter guard, demo playback and the figures the host is given (latency, tail).
#include "processor/AmpProcessor.h"

#include "processor/OfflineHost.h"
#include "processor/PrepareSizes.h"

#include <iostream>
#include <thread>

namespace veldra
{
namespace
{

bool switchOn (const std::atomic<float>* p) { return p == nullptr || p->load (std::memory_order_relaxed) > 0.5f; }

float dbToGain (float db) { return db <= -100.0f ? 0.0f : juce::Decibels::decibelsToGain (db, -1000.0f); }
} // namespace

void AmpProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const std::lock_guard turn (serviceMutex);   // a host thread may prepare while the timer ticks
    const double rate = sampleRate;
    const double ratePrime = rate > 0.0 ? rate : 48000.0;
    const int n = std::max (getTotalNumInputChannels(), getTotalNumOutputChannels());
    const int ch = n < 2 ? 1 : 2;
    const int B = std::clamp (maximumExpectedSamplesPerBlock, 1, prep::largestSubBlock);
    const bool bass = product->kind == ProductKind::bass;

    audio.preparedBlockSize = B;
    audio.preparedRate = ratePrime;
    audio.hostRate.store (rate);
    fromHost.preparedBlock.store (maximumExpectedSamplesPerBlock);
    audio.firstBlockDue.store (true);
    // A bounce at a rate the chain cannot run at waits for nothing: nothing will come.
    audio.cabinetWaitGivenUp = prep::rateBeyondChain (rate);
    audio.amplifierWaitGivenUp = prep::rateBeyondChain (rate);

    audio.inputGain = switchOn (stageOnSwitch[rowIn]) && inTrim != nullptr ? dbToGain (inTrim->load()) : 1.0f;
    audio.outputGain = switchOn (stageOnSwitch[rowOut]) && outTrim != nullptr ? dbToGain (outTrim->load()) : 1.0f;

    audio.preparation = {};
    audio.preparation.lookAhead = prep::rateUsable (rate) ? prep::limiterLookAhead (rate) : 0;

    if (prep::rateUsable (rate))
    {
        audio.preparation.cabMaxSamples = prep::cabConvolverMaxSamples (rate);
        audio.preparation.cabPartition = prep::cabPartitionSamples (rate);
        audio.preparation.cabReady = true;
    }

    audio.preparation.alignmentDelay = prep::alignmentDelaySamples (rate);
    juce::ignoreUnused (ch);

    if (bass)
    {
        readHostTempo();
        const int W = n >= 2 ? 2 : 1;
        audio.workBuffer.setSize (W, B, false, false, true);
        audio.workBuffer.clear();
    }
    else
        audio.workBuffer.setSize (0, 0);
    audio.preparation.workChannels = audio.workBuffer.getNumChannels();

    // The amplifier stage: the rig player prepared for the rate (its captures are built again for
    // it as the audio half asks for them). The bass chain's amplifier is mono (its front
    // channel), so one network per side is enough.
    rigBlock.prepareToPlay (ratePrime, B, bass || n < 2 ? 1 : 2);
    audio.preRollSilence.setSize (bass || n < 2 ? 1 : 2, B);
    // A capture that cannot be heard is parked and brought up to date in one burst when it is
    // heard again (about 3 ms of work): within the budget of a live block of 256 samples or
    // more, and of any offline render; a shorter live block runs both sides every block.
    rigBlock.player.skipSilentSides = isNonRealtime() || B >= 256;
    refreshAmpBlend();

    // Every module of the bass set, for the rate and the current stage snapshot; the output
    // limiter only for usable rates.
    readHostTempo();
    rack.prepare ({ ratePrime, B, n >= 2 ? 2 : 1, getTotalNumInputChannels(), getTotalNumOutputChannels() },
                  dsp::readStageParams (chain.context.cells, chain.context.product, audio.hostBpm));
    updatePreampEq();
    {
        // The cabinet's convolver was prepared empty: the slot is emptied for the new rate, after
        // it, so an impulse the cabinet pool put in meanwhile is not taken as playing; the
        // synchronisation below loads the impulse again.
        std::lock_guard lock (impulse.cabIrMutex);
        const std::lock_guard stageLock (impulse.cabStage.libraryLock);
        impulse.cabSlot.ready = false;
        impulse.cabSlot.ir.clear();
        impulse.cabSlot.resampled.clear();
        impulse.playingKey.clear();
        impulse.cabSlot.setBassMode (bass ? 1 : 0);
        // A rate the convolver is not prepared for conditions the impulse at 48 kHz: converted
        // to an absurd rate its resampling lead and length overflow.
        impulse.cabSlot.hostRate = prep::rateUsable (rate) ? rate : 48000.0;
    }
    impulse.cabReloadRequested.exchange (true);
    if (! prep::rateUsable (rate))
        rack.limiter.prepared = false;   // no usable rate: the limiter stays out and adds no latency
    audio.limiterReady = rack.limiter.prepared;
    audio.limiterLatency.exchange (audio.limiterReady ? rack.limiter.latency() : 0);

    audio.bypassCell.store (bypassParameter->get() ? 1.0f : 0.0f);   // the bypass crossfade starts where the switch is
    chain.prepare ({ ratePrime, B, n >= 2 ? 2 : 1, getTotalNumInputChannels(), getTotalNumOutputChannels(), rate > 0.0 ? rate : 0.0 });
    withDemoLocked ([&] (dsp::DemoLoop& demo) {
        demo.hostRate = ratePrime;
        demo.readPosition = 0.0;
    });

    syncEngine();
    resizeBypassWire();
}

void AmpProcessor::resizeBypassWire()
{
    // The shortfall line goes to the installed logger, else to the standard error stream, in
    // every build.
    const auto log = [] (const std::string& line) {
        if (juce::Logger::getCurrentLogger() != nullptr)
            juce::Logger::writeToLog (juce::String (line));
        else
            std::cerr << line << std::endl;
    };
    const int latency = chain.isPrepared() ? chain.resizeBypassWire (log) : audio.limiterLatency.load();
    if (latency != reportedLatency)
    {
        reportedLatency = latency;
        setLatencySamples (latency);
    }
}

double AmpProcessor::getTailLengthSeconds() const
{
    return prep::tailSeconds (rack.delay.tailSeconds(), rack.reverb.tailSeconds(), impulse.cabSeconds.load(),
                              product->kind == ProductKind::bass);
}

void AmpProcessor::readHostTempo() noexcept
{
    float bpm = 0.0f;
    if (auto* head = getPlayHead())
        if (auto position = head->getPosition())
            if (auto tempo = position->getBpm())
                bpm = static_cast<float> (std::max (*tempo, 0.0));
    audio.hostBpm = bpm;
}

void AmpProcessor::guardParameters() noexcept
{
    for (auto& e : audio.sanitiser)
    {
        const float v = e.value->load (std::memory_order_relaxed);
        if (! std::isfinite (v))
            e.value->store (e.keepLast ? e.lastGood : e.fallback, std::memory_order_relaxed);
        else if (e.keepLast)
            e.lastGood = v;
    }
}

void AmpProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    for (const auto event : midi)
    {
        const auto* d = event.data;
        if (event.numBytes == 3 && (d[0] & 0xF0) == 0xB0)
            fromAudio.midiControllers[static_cast<size_t> (d[1] & 0x7F)].store (d[2] & 0x7F);
        else if (event.numBytes == 2 && (d[0] & 0xF0) == 0xC0)
            fromAudio.lastProgramChange.store (d[1] & 0x7F);
    }

    const int N = buffer.getNumSamples();
    const int C = buffer.getNumChannels();
    const int B = audio.preparedBlockSize;
    const int W = audio.workBuffer.getNumChannels();

    // Before the first preparation no stage is sized: the host's audio passes untouched.
    if (B <= 0)
        return;
    fromAudio.blocks.fetch_add (1, std::memory_order_relaxed);
    const bool firstBlock = audio.firstBlockDue.exchange (false);
    if (isNonRealtime())
    {
        awaitAmplifierForBounce (firstBlock);
        awaitCabinetForBounce (firstBlock);
    }

    if (W > 0 && C < W)
    {
        if (N <= 0)
            return;
        if (C == 0)
        {
            guardParameters();
            readHostTempo();
            const int chunk = std::max (1, std::min (B, audio.workBuffer.getNumSamples()));
            for (int p = 0; p < N; p += chunk)
            {
                const int L = std::min (N - p, chunk);
                audio.workBuffer.clear();
                juce::AudioBuffer<float> view (audio.workBuffer.getArrayOfWritePointers(), W, 0, L);
                runSilent (view);
            }
            return;
        }
        const bool hostClear = buffer.hasBeenCleared();
        for (int p = 0; p < N; p += B)
        {
            const int L = std::min (N - p, B);
            for (int c = 0; c < W; ++c)
            {
                if (hostClear)
                    juce::FloatVectorOperations::clear (audio.workBuffer.getWritePointer (c), L);
                else
                    juce::FloatVectorOperations::copy (audio.workBuffer.getWritePointer (c),
                                                       buffer.getReadPointer (std::min (c, C - 1), p), L);
            }
            juce::AudioBuffer<float> view (audio.workBuffer.getArrayOfWritePointers(), W, 0, L);
            runChain (view);
            for (int c = 0; c < C; ++c)
                juce::FloatVectorOperations::copy (buffer.getWritePointer (c, p), audio.workBuffer.getReadPointer (c), L);
        }
        return;
    }

    if (N > B)
    {
        for (int p = 0; p < N; p += B)
        {
            const int L = std::min (N - p, B);
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), C, p, L);
            runChain (view);
        }
        return;
    }
    runChain (buffer);
}

// The bass chain's filters, octave, envelope filter, chorus, delay and reverb keep running on
// silence, so their modulation, glides and tails move on while a host sends blocks without
// channels.
void AmpProcessor::runSilent (juce::AudioBuffer<float>& silence)
{
    const auto p = dsp::readStageParams (chain.context.cells, chain.context.product, audio.hostBpm);
    rack.runSilent (silence.getArrayOfWritePointers(), std::min (silence.getNumChannels(), 2), silence.getNumSamples(), p);
    fromAudio.silentSamples.fetch_add (silence.getNumSamples(), std::memory_order_relaxed);
}

// One sub-block through the signal chain (which guards the parameters, flushes denormals,
// plays the demo loop and publishes meters and load figures).
juce::String AmpProcessor::preampEqBandId (int band, const char* suffix)
{
    return "preamp_eq_b" + juce::String (band + 1) + suffix;
}

void AmpProcessor::updatePreampEq() noexcept
{
    // A cell the layout lacks reads as the equaliser's own default.
    dsp::PreampEq::Settings s;
    auto read = [this] (size_t k, double fallback) {
        return eqParams[k] != nullptr ? static_cast<double> (eqParams[k]->load (std::memory_order_relaxed)) : fallback;
    };
    s.hpOn = read (0, 0.0) > 0.5;
    s.hpHz = read (1, s.hpHz);
    s.hpSlope = dsp::PreampEq::slopeFromChoice (read (2, 1.0));
    s.loDb = read (3, s.loDb);
    s.loHz = read (4, s.loHz);
    s.hiDb = read (5, s.hiDb);
    s.hiHz = read (6, s.hiHz);
    s.lpOn = read (7, 0.0) > 0.5;
    s.lpHz = read (8, s.lpHz);
    s.lpSlope = dsp::PreampEq::slopeFromChoice (read (9, 1.0));
    s.band3On = read (10, 0.0) > 0.5;
    for (size_t b = 0; b < 3; ++b)
    {
        auto& band = s.band[b];
        band.db = read (11 + 3 * b, band.db);
        band.hz = read (12 + 3 * b, band.hz);
        band.q = read (13 + 3 * b, band.q);
    }
    rack.preampEq.update (s, product->kind == ProductKind::bass);
}

void AmpProcessor::publishBlockCells() noexcept
{
    audio.bypassCell.store (bypassParameter->get() ? 1.0f : 0.0f, std::memory_order_relaxed);
    chain.context.demo.active.store (toAudio.demoPlaying.load (std::memory_order_relaxed), std::memory_order_release);
    chain.context.inputMode.store (fromHost.inputChannel.load (std::memory_order_relaxed), std::memory_order_relaxed);
    chain.context.captureTrimDb.store (toAudio.boostDb.load (std::memory_order_relaxed), std::memory_order_relaxed);
    chain.context.captureInputGain.store (toAudio.gainTrim.load (std::memory_order_relaxed), std::memory_order_relaxed);
    const bool noImpulse = toAudio.cabIrMissing.load (std::memory_order_relaxed) || toAudio.cabAwaitingRender.load (std::memory_order_relaxed);
    chain.context.cabMissingImpulse.store (noImpulse ? 1 : 0, std::memory_order_relaxed);
}

void AmpProcessor::runChain (juce::AudioBuffer<float>& block)
{
    publishBlockCells();
    if (! chain.isPrepared())
        return;
    updatePreampEq();
    dsp::ChainBuffer view { block.getArrayOfWritePointers(), block.getNumChannels(), block.getNumSamples(),
                            block.hasBeenCleared(), static_cast<double> (audio.hostBpm) };
    chain.runChain (view);
}

bool AmpProcessor::preRollAmplifier (int samples) noexcept
{
    auto& player = rigBlock.player;
    auto& silence = audio.preRollSilence;
    if (! player.prepared.load() || silence.getNumChannels() < player.channels || silence.getNumSamples() < player.blockSize)
        return false;
    const int n = samples > 0 ? std::min<int> (samples, player.blockSize) : static_cast<int> (player.blockSize);
    silence.clear();
    player.process (const_cast<float**> (silence.getArrayOfWritePointers()), static_cast<int> (player.channels), n);
    return true;
}

void AmpProcessor::preRollRestartedCaptures() noexcept
{
    for (int left = rigBlock.player.restartResamplingCaptures(); left > 0; left -= rigBlock.player.blockSize)
        if (! preRollAmplifier (left))
            return;
}

void AmpProcessor::awaitAmplifierForBounce (bool firstBlock)
{
    if (audio.amplifierWaitGivenUp)
        return;
    const auto until = std::chrono::steady_clock::now()
                       + std::chrono::duration_cast<std::chrono::steady_clock::duration> (std::chrono::duration<double> (cabinetWaitSeconds));
    bool preRolled = false;
    for (;;)
    {
        bool ready = false, loading = false, turnBusy = false;
        std::uint64_t taken = 0;
        {
            // The message thread's part, taken here: the loads that came back are installed and
            // the capture the player asked for goes to the pool. The block never blocks on the
            // turn: its holder may be calling into the host, and a host may hold its processing
            // lock, which that call waits for, while it runs this block.
            std::unique_lock turn (serviceMutex, std::try_to_lock);
            turnBusy = ! turn.owns_lock();
            if (turnBusy && ! firstBlock)
                return;   // the next block serves the loads
            if (! turnBusy)
            {
                rigJobs.runArrivals();
                rigBlock.tick();
                loading = rigBlock.rig.loadInFlight;
                ready = firstBlock ? amplifierReady (*this) : ! loading;
            }
            taken = rigJobs.arrivalsTaken();   // the message thread may run a result before this thread waits
        }
        if (ready)
            break;
        const auto now = std::chrono::steady_clock::now();
        if (now >= until)
        {
            // Said where it can be seen (the editor's banner, the offline host's notice); the
            // capture comes in as it does live.
            audio.amplifierWaitGivenUp = true;
            fromAudio.bounceWithoutAmplifier.store (true);
            return;
        }
        if (turnBusy)
            rigJobs.awaitArrival (taken, std::min (until, now + std::chrono::milliseconds (1)));   // a tick takes about that
        else if (loading)
            rigJobs.awaitArrival (taken, until);
        else if (firstBlock)
        {
            // Nothing has been heard yet: a block of silence asks for what is missing, or warms
            // or fades in what has come. A player that cannot run has nothing to wait for.
            if (! preRollAmplifier())
                return;
            preRolled = true;
        }
    }
    if (! firstBlock)
        return;
    fromAudio.bounceWithoutAmplifier.store (false);
    // As after the offline host's wait: what follows does not depend on how long it took.
    if (preRolled)
        preRollRestartedCaptures();
}

bool AmpProcessor::rigJobsPending() { return rigPool.getNumJobs() > 0; }

std::string AmpProcessor::loadReport() const
{
    return formatLoadReport (chain.context.load, chain.context.chainChannels.load() >= 2);
}
} // namespace veldra
